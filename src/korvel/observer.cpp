/*
 * Keeps a list of shared client entries, one per registered receiver. Each entry holds a guarded
 * pointer to the receiving QObject, its IKVObServerClient interface, a type filter and a removed
 * flag. RegisterNotifications adds or updates an entry, UnregisterNotifications marks an entry
 * removed and erases it, and Notify walks a copy of the list calling each matching interface.
 * Entries whose QObject was destroyed are collected during delivery and erased afterwards, and
 * only when delivery ended without an exception. Errors leave as EKVObServer, with the receiver's
 * class name and the operation at the front of the message.
 */
#include "observer.h"

#include <algorithm>

namespace korvel {

namespace {

QString ClassName(const QObject *object)
{
    return QString::fromLatin1(object->metaObject()->className());
}

// The message reads "[Class.Operation]", then a carriage return, then the text, e.g.
// "[TForm.UnregisterNotifications]\rClass not registered!".
[[noreturn]] void Fail(const QObject *receiver, const char *operation, const QString &message)
{
    throw EKVObServer(QStringLiteral("[%1.%2]\r%3").arg(ClassName(receiver), QLatin1String(operation), message));
}

} // namespace

TKVObServer::TKVObServer(QObject *parent)
    : QObject(parent)
{
}

TKVObServer::~TKVObServer() = default;

// Matches by object identity through the QPointer. An entry whose object was destroyed holds null,
// so a non-null receiver never matches it.
std::vector<TKVObServer::ClientPtr>::iterator TKVObServer::FindClient(const QObject *receiver)
{
    return std::find_if(FClients.begin(), FClients.end(),
                        [receiver](const ClientPtr &c) { return c->FClass.data() == receiver; });
}

// FRemoved is set before erasing because a running Notify still owns the entry through its
// snapshot, and that loop checks the flag to skip the entry.
void TKVObServer::RemoveClient(std::vector<ClientPtr>::iterator it)
{
    (*it)->FRemoved = true;
    FClients.erase(it);
}

bool TKVObServer::IsRegistered(const QObject *receiver) const
{
    return receiver && std::any_of(FClients.begin(), FClients.end(),
                                   [receiver](const ClientPtr &c) { return c->FClass.data() == receiver; });
}

bool TKVObServer::RegisterNotifications(QObject *receiver, const QList<int> &typeIds)
{
    if (!receiver)
        return false;
    // The cast finds the interface through the object's dynamic type. Fail throws, so the code
    // below only runs with a client.
    auto *client = dynamic_cast<IKVObServerClient *>(receiver);
    if (!client)
        Fail(receiver, "RegisterNotifications", QStringLiteral("Interface \"IKVObServerClient\" not supported!"));
    auto it = FindClient(receiver);
    // A second registration keeps the entry's place in delivery order and only replaces its type
    // list below.
    if (it == FClients.end()) {
        auto entry = std::make_shared<TKVObServerClient>();
        entry->FClass = receiver;
        entry->FInterface = client;
        FClients.push_back(entry);
        it = std::prev(FClients.end());
    }
    (*it)->FTypes = typeIds;
    return true;
}

bool TKVObServer::UnregisterNotifications(QObject *receiver)
{
    if (!receiver)
        return false;
    auto it = FindClient(receiver);
    // A receiver that is unknown throws here, and so does one whose entry was already dropped as
    // destroyed.
    if (it == FClients.end())
        Fail(receiver, "UnregisterNotifications", QStringLiteral("Class not registered!"));
    RemoveClient(it);
    return true;
}

void TKVObServer::Notify(int typeId, int actionId, std::intptr_t dataPtr)
{
    // A receiver may run whole commands (and with them open or close windows that register):
    // walk a snapshot so the live list can change under us.
    const std::vector<ClientPtr> snapshot = FClients;
    // Dead entries are gathered here and erased from the live list only after the walk.
    std::vector<ClientPtr> gone;
    try {
        for (const ClientPtr &entry : snapshot) {
            if (entry->FRemoved)
                continue;
            // An empty FTypes means every type, e.g. an entry registered for {otScript} is skipped
            // when typeId is otApplication.
            if (!entry->FTypes.isEmpty() && !entry->FTypes.contains(typeId))
                continue;
            // The QPointer turns null once the receiver is destroyed; FInterface points into that
            // object, so it is not called.
            if (!entry->FClass) {
                gone.push_back(entry);
                continue;
            }
            entry->FInterface->ObServerNotification(typeId, actionId, dataPtr);
        }
    } catch (const std::exception &e) {
        // With remapping off, the receiver's exception passes on unchanged, and entries gathered
        // in gone stay listed until a later delivery.
        if (!FRemapExceptions)
            throw;
        // The message is taken from TKVMessageException when available. An EKVObServer from a
        // nested Notify is wrapped again with the same message. Any other exception uses what()
        // read as UTF-8.
        if (auto *own = dynamic_cast<const TKVMessageException *>(&e))
            throw EKVObServer(own->Message());
        throw EKVObServer(QString::fromUtf8(e.what()));
    }
    for (const ClientPtr &entry : gone) {
        // The search is by shared-pointer identity. A receiver may already have unregistered the
        // entry during delivery, and then it is not found.
        auto it = std::find(FClients.begin(), FClients.end(), entry);
        if (it != FClients.end())
            RemoveClient(it);
    }
}

} // namespace korvel
