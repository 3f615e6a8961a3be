#pragma once

#include <korvel/kvexception.h>

#include <QList>
#include <QObject>
#include <QPointer>

#include <cstdint>
#include <memory>
#include <vector>

namespace korvel {

/// Notification types and actions agreed between senders and receivers.
/// ORDER OBSERVER-IDS: the numbers are stored in nothing but must match every sender and receiver.
enum TKVObServerType : int {
    otApplication = 1, ///< application events between windows
    otScript = 2,      ///< script host to macro editor
};

enum TKVObServerAppAction : int {
    oaSkinApplied = 1,    ///< a new skin was applied; DataPtr 0
    oaInstanceAdded = 2,  ///< a held browser instance was added; DataPtr 0
    oaToDoChanged = 3,    ///< the to-do list was saved or a check mark changed; DataPtr 0
    oaMacroCommand = 4,   ///< a macro started from a command begins (DataPtr 0) / ends (1)
    oaBusyBegin = 5,      ///< a background process starts; DataPtr 0
    oaBusyEnd = 6,        ///< the background process ended; DataPtr 0
    oaExecuteCommand = 7, ///< run this command line; DataPtr = address of a QString
    oaImageModified = 10, ///< an image was marked modified; DataPtr 0
};

enum TKVObServerScriptAction : int {
    osIdle = -2,        ///< idle tick of the compiler or debugger
    osFailed = -1,      ///< compiling or running failed
    osFinished = 0,     ///< finished, engine idle
    osCompiling = 1,    ///< compiling started
    osCompiled = 2,     ///< compiled successfully
    osRunning = 3,      ///< execution started
    osExecuted = 4,     ///< executed successfully
    osMessage = 5,      ///< compiler message or run-time error; DataPtr = address of a QString
    osDebugOutput = 6,  ///< debug output of a macro; DataPtr = address of a QString
    osVariables = 7,    ///< variable listing at a break; DataPtr = address of a QString
};

/// What a receiver of the bus implements. DataPtr carries 0, a small number or the address of
/// a text owned by the sender and valid only during the call.
class IKVObServerClient
{
public:
    virtual void ObServerNotification(int typeId, int actionId, std::intptr_t dataPtr) = 0;

protected:
    ~IKVObServerClient() = default;
};

/// The bus's own exception; deliberately not an EKVException.
class EKVObServer : public TKVMessageException
{
public:
    using TKVMessageException::TKVMessageException;
};

/// Synchronous notification bus: Notify calls every registered receiver of the type at once,
/// in registration order, on the caller's thread (the GUI thread).
///
/// Receivers are QObjects that implement IKVObServerClient. A receiver destroyed without
/// unregistering is dropped at the next delivery. Receivers may register and unregister
/// receivers while being notified: delivery walks a snapshot, skips entries unregistered
/// meanwhile, and entries added meanwhile get the next notification.
class TKVObServer : public QObject
{
    Q_OBJECT

public:
    explicit TKVObServer(QObject *parent = nullptr);
    ~TKVObServer() override;

    /// Registers receiver for typeIds (empty = every type); registering again replaces the
    /// type list. False for a null receiver; EKVObServer when it lacks the interface.
    bool RegisterNotifications(QObject *receiver, const QList<int> &typeIds = {});
    /// False for a null receiver; EKVObServer "Class not registered!" when unknown.
    bool UnregisterNotifications(QObject *receiver);
    /// Delivers to every matching receiver. An exception from a receiver ends the delivery;
    /// with RemapExceptions it is raised again as EKVObServer with the same message.
    void Notify(int typeId, int actionId, std::intptr_t dataPtr = 0);

    bool RemapExceptions() const { return FRemapExceptions; }
    void SetRemapExceptions(bool value) { FRemapExceptions = value; }
    bool IsRegistered(const QObject *receiver) const;

private:
    struct TKVObServerClient
    {
        QPointer<QObject> FClass;
        IKVObServerClient *FInterface = nullptr;
        QList<int> FTypes;
        bool FRemoved = false;
    };
    using ClientPtr = std::shared_ptr<TKVObServerClient>;

    std::vector<ClientPtr>::iterator FindClient(const QObject *receiver);
    void RemoveClient(std::vector<ClientPtr>::iterator it);

    std::vector<ClientPtr> FClients;
    bool FRemapExceptions = true;
};

} // namespace korvel
