#pragma once

// The one FTP and the one TCP connection the macros share. Each operation runs its blocking
// part through a runner (a worker while the caller's events keep flowing) and takes the
// connection for itself: a call that finds it taken by a waiting one answers False at once
// instead of using the connection under it.

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <optional>

namespace ziven {

/// Runs work on a worker and waits for it; true when it finished without an exception.
using TNetRunner = std::function<bool(const std::function<void()> &work)>;

/// Status lines of one connection, the newest 1000. Any thread.
class TNetLog
{
public:
    static constexpr int MaxLines = 1000;
    /// Copies share their lines.
    TNetLog();
    void Add(const QString &line);
    void Clear();
    QStringList Lines() const;

private:
    struct TData;
    std::shared_ptr<TData> FData;
};

/// How a connect ended.
enum TNetConnectResult : int {
    ncConnected,
    ncRefused, ///< not connected: the caller shows its warning
    ncError,   ///< an error on the way, kept in the log; no warning
    ncBusy,    ///< another call holds the connection
};

/// The FTP connection on libcurl: one easy handle kept for reuse, so the control connection
/// stays open from one transfer to the next. Passive mode, no TLS; connecting may take 20 s
/// and a transfer fails after 30 s without a byte. GUI thread.
class TFTPClient
{
public:
    static constexpr int ConnectTimeoutS = 20;
    static constexpr int StallTimeoutS = 30;

    TFTPClient();
    ~TFTPClient();
    TFTPClient(const TFTPClient &) = delete;
    TFTPClient &operator=(const TFTPClient &) = delete;

    /// Closes, then logs in to host ("name" or "name:port") with user and password (never in
    /// the URL). A user or password with CR, LF or NUL is never sent: ncRefused.
    TNetConnectResult Connect(const QString &host, const QString &user, const QString &password,
                              const TNetRunner &runner);
    /// Closes the connection and empties the log; true when one was open. During a transfer
    /// the close takes effect when the transfer ends.
    bool Disconnect();
    bool Connected() const;

    /// The bytes of remoteFile (backslashes read as slashes); nullopt when not connected,
    /// busy, for a remote name with a control character, or when the transfer failed.
    std::optional<QByteArray> Get(const QString &remoteFile, const TNetRunner &runner);
    bool Put(const QString &remoteFile, const QByteArray &bytes, const TNetRunner &runner);
    /// Streams remoteFile into a file written beside localFile; after the transfer the old
    /// localFile is kept as its ".bak" copy and the new one takes its place. False when the
    /// download failed or the file could not be written (the old file stays whole).
    bool Load(const QString &remoteFile, const QString &localFile, const TNetRunner &runner);
    /// Uploads localFile; false when it does not exist or the upload failed.
    bool Save(const QString &localFile, const QString &remoteFile, const TNetRunner &runner);

    TNetLog &Log() { return FLog; }

    /// The path part of the URL for a remote name: percent-encoded, a leading "/" as "%2F" (so
    /// the server gets the one path the macro wrote); nullopt for a control character.
    static std::optional<QByteArray> RemotePath(const QString &remoteFile);

    /// What the connection shares with its worker (netclients.cpp).
    struct TState;

private:
    std::shared_ptr<TState> FState;
    TNetLog FLog;
};

/// The raw TCP connection: a plain socket, connect limited to 20 s, a command's reply to 20 s
/// without a byte. GUI thread.
class TTCPClient
{
public:
    static constexpr int TimeoutMs = 20000;

    TTCPClient();
    ~TTCPClient();
    TTCPClient(const TTCPClient &) = delete;
    TTCPClient &operator=(const TTCPClient &) = delete;

    /// Closes, then connects; a port outside 1 to 65535 fails (ncRefused).
    TNetConnectResult Connect(const QString &host, int port, const TNetRunner &runner);
    /// Closes and empties the log; true when a connection was open.
    bool Disconnect();
    bool Connected() const;
    /// Sends command + CR LF and reads lines until one starts with a code and a blank; the
    /// reply code, 0 for a reply that starts with no code, -1 when not connected, busy or the
    /// connection failed.
    int Command(const QString &command, const TNetRunner &runner);
    /// Connects to each port in turn (each connection replacing the last), then closes. The
    /// first port that does not connect (or is no number) ends it with ncRefused.
    TNetConnectResult Knock(const QString &host, const QStringList &ports, const TNetRunner &runner);

    TNetLog &Log() { return FLog; }

    /// The reply code of a reply line: the code for "NNN " or "NNN", -2 for "NNN-" (more lines
    /// follow), 0 for anything else.
    static int ReplyCode(const QByteArray &line);

private:
    struct TState;
    std::shared_ptr<TState> FState;
    TNetLog FLog;
};

/// Both connections, as the macros share them.
struct TNetConnections
{
    TFTPClient FTP;
    TTCPClient TCP;
    /// After a run from the command window and at the end: both closed, both logs empty.
    void CloseAll()
    {
        FTP.Disconnect();
        TCP.Disconnect();
    }
};

} // namespace ziven
