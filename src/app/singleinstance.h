#pragma once

#include <QObject>
#include <QStringList>

#include <sys/types.h>

#include <optional>

class QLocalServer;
class QLocalSocket;

namespace ziven {

/// The single-instance channel: the first instance listens on a local socket of its own user;
/// a second start hands over its arguments (one per line) or asks it to shut down.
///
/// The socket lies in a folder only its owner may enter ($XDG_RUNTIME_DIR/Ziven, mode 0700),
/// never in the abstract namespace, and the server reads nothing from a peer whose user id
/// differs from its own. Messages are UTF-8: a first line "ARGS" followed by the arguments,
/// or the single line "SHUTDOWN"; the sender closes its end when done.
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

    QString FPath;
    QLocalServer *FServer = nullptr;
};

} // namespace ziven
