#pragma once

#include <QObject>
#include <QStringList>

#include <sys/types.h>

#include <functional>
#include <optional>

class QLocalServer;
class QLocalSocket;

namespace ziven {

/// What a macro run outside the program (zvmrun) hands to it, so that the program's SmartPad and
/// to-do list are changed where the program keeps them.
struct TMacroRequest
{
    enum TKind { mrSmartPadInsert, mrSmartPadAppend, mrToDoAdd, mrToDoClear };
    TKind Kind = mrSmartPadInsert;
    QString Text;
    int Priority = 0;
};

/// The single-instance channel: the first instance listens on a local socket of its own user;
/// a second start hands over its arguments (one per line) or asks it to shut down.
///
/// The socket lies in a folder only its owner may enter ($XDG_RUNTIME_DIR/Ziven, mode 0700),
/// never in the abstract namespace, and the server reads nothing from a peer whose user id
/// differs from its own. Messages are UTF-8: a first line "ARGS" followed by the arguments,
/// or the single line "SHUTDOWN"; the sender closes its end when done. A "MACRO" message
/// (TMacroRequest) carries its text length-framed and is answered with one line, "OK" or
/// "ERROR <text>"; any other first line is dropped.
class TSingleInstance : public QObject
{
    Q_OBJECT

public:
    /// socketPath empty: the user's default (SocketPath()).
    explicit TSingleInstance(const QString &socketPath = {}, QObject *parent = nullptr);
    ~TSingleInstance() override;

    /// The default socket of this user; creates its folder with mode 0700 and refuses (empty
    /// result) a folder that another user owns, that is a symbolic link, or that others may enter.
    static QString SocketPath();

    /// Starts listening. False when another instance already answers on the socket (or the
    /// socket cannot be set up). A stale socket of a dead instance is replaced.
    bool Listen();
    bool IsListening() const;
    QString Path() const { return FPath; }

    /// The receiving side's check: only our own user may talk to us.
    static bool PeerAllowed(qintptr socketDescriptor);
    /// The peer's process id and user id (SO_PEERCRED), nullopt when unknown.
    static std::optional<std::pair<pid_t, uid_t>> PeerCredentials(qintptr socketDescriptor);

    /// Hands arguments over to the running instance. False when none answers.
    static bool SendArguments(const QStringList &arguments, const QString &socketPath = {}, int timeoutMs = 3000);
    /// The socket of the running instance without creating anything: in $XDG_RUNTIME_DIR, or
    /// when that is unset (as under cron) in /run/user/<uid>, else the temporary folder.
    static QStringList RunningSocketPaths();

    /// Whether an instance answers on one of socketPaths.
    static bool Running(const QStringList &socketPaths = RunningSocketPaths());

    enum THandOverResult { hoNotRunning, hoDone, hoFailed };
    /// Hands a macro request to the running instance and waits for its answer. hoNotRunning
    /// when none answers on the socket (nothing was sent); hoFailed with *error when it took the
    /// request but refused it or gave no answer within timeoutMs.
    static THandOverResult SendMacroRequest(const TMacroRequest &request, QString *error,
                                            const QStringList &socketPaths = RunningSocketPaths(), int timeoutMs = 10000);

    /// Carries out a macro request in the program: empty when done, else the error text.
    /// Unset: every request is refused.
    std::function<QString(const TMacroRequest &request)> MacroHandler;

    /// Asks the running instance to shut down and waits, polling every 100 ms, until it no
    /// longer answers and its process is gone, for at most timeoutMs. True when it is gone (or
    /// none ran).
    static bool ShutdownRunning(const QString &socketPath = {}, int timeoutMs = 10000);

signals:
    /// A second start handed over its arguments (bring the window to the front).
    void ArgumentsReceived(const QStringList &arguments);
    /// The value of the "/run=" line of a hand-over, when not empty.
    void RunRequested(const QString &commandText);
    void ShutdownRequested();

private:
    void Accept();
    void Handle(const QByteArray &message);
    /// True once the message was answered or dropped; false while it is incomplete.
    bool AnswerMacro(QLocalSocket *socket, const QByteArray &message);

    QString FPath;
    QLocalServer *FServer = nullptr;
};

} // namespace ziven
