/*
 * Gives scripts a blocking FTP client built on libcurl and a line-based TCP client built on raw
 * sockets, each writing status lines to a capped TNetLog. Each client keeps its connection in a
 * State object held by shared_ptr. Each public call checks Busy, takes a TBusyGuard and hands the
 * network work to a TNetRunner, which reports whether it ran that work. The work lambdas capture
 * the state by shared_ptr, so disconnecting or destroying the client during a call only sets
 * ClosePending, and the guard closes the connection when the call ends. Connect must succeed
 * before Get, Put, Load, Save or Command do anything.
 */
#include "netclients.h"

#include <korvel/kvenvironment.h>

#define CURL_DISABLE_TYPECHECK
#include <curl/curl.h>

#include <QBuffer>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

#include <fcntl.h>
#include <netdb.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstring>
#include <mutex>

namespace ziven {

// --- log -----------------------------------------------------------------------------------------

struct TNetLog::TData
{
    // Add is called from libcurl's debug callback and from socket code inside the runner's work,
    // so each access to Lines takes this lock.
    std::mutex Mutex;
    QStringList Lines;
};

// The data sits behind a shared_ptr, so copies of a TNetLog share one line list; the clients rely
// on this when they copy FLog into their state.
TNetLog::TNetLog() : FData(std::make_shared<TData>()) {}

void TNetLog::Add(const QString &line)
{
    std::lock_guard lock(FData->Mutex);
    FData->Lines.append(line);
    // After each append the oldest lines are dropped until MaxLines remain, so the log keeps the
    // newest lines.
    while (FData->Lines.size() > MaxLines)
        FData->Lines.removeFirst();
}

void TNetLog::Clear()
{
    std::lock_guard lock(FData->Mutex);
    FData->Lines.clear();
}

QStringList TNetLog::Lines() const
{
    std::lock_guard lock(FData->Mutex);
    // Returns a copy taken under the lock, so the caller can iterate over it while other code
    // keeps adding lines.
    return FData->Lines;
}

namespace {

// Any of these characters in a value sent on a protocol command line would end that line early or
// split it into a second command.
bool HasLineBreakOrNul(const QString &s)
{
    return s.contains(QLatin1Char('\r')) || s.contains(QLatin1Char('\n')) || s.contains(QChar(0));
}

// Holds the connection for one call on the GUI thread; a pending close runs when it ends.
template <class State>
class TBusyGuard
{
public:
    // Shares the state: the connection object may go while the call waits.
    explicit TBusyGuard(const std::shared_ptr<State> &state) : FState(state), FOwned(!state->Busy)
    {
        // A guard made while Busy is already set owns nothing, and its destructor does nothing, so
        // only the outermost guard clears Busy and runs a deferred close.
        state->Busy = true;
    }
    ~TBusyGuard()
    {
        if (!FOwned)
            return;
        FState->Busy = false;
        // A close requested during the call, by Disconnect or by the client's destructor, runs
        // here after the work has finished with the connection.
        if (FState->ClosePending) {
            FState->ClosePending = false;
            FState->Close();
        }
    }

private:
    std::shared_ptr<State> FState;
    bool FOwned;
};

// Closes now, or, while a call holds the connection, when that call ends; the log empties now.
template <class State>
bool CloseOrDefer(State &state, bool wasOpen)
{
    // While a call is running the connection is left to it; Connected() already reports false
    // because ClosePending is set.
    if (state.Busy) {
        state.ClosePending = true;
        state.Log.Clear();
    } else {
        state.Close();
    }
    // Returns whether a connection was open before the request, not whether it has closed yet.
    return wasOpen;
}

} // namespace

// --- FTP -----------------------------------------------------------------------------------------

struct TFTPClient::TState
{
    // Created by the first FtpPerform and kept, so later transfers run on the same handle as the
    // login.
    CURL *Curl = nullptr;
    // FtpPerform appends "/" and the path from RemotePath.
    QByteArray BaseUrl; // "ftp://host"
    std::string User;
    std::string Password;
    bool Connected = false;
    bool Busy = false;
    bool ClosePending = false;
    TNetLog Log;

    void Close()
    {
        if (Curl) {
            // libcurl's "Closing connection" goes nowhere: the log is emptied with the close.
            curl_easy_setopt(Curl, CURLOPT_VERBOSE, 0L);
            curl_easy_cleanup(Curl);
            Curl = nullptr;
        }
        // The bytes are overwritten before clear() so the password text does not stay in the
        // string's storage.
        std::fill(Password.begin(), Password.end(), '\0');
        Password.clear();
        Connected = false;
        Log.Clear();
    }
};

namespace {

// Status texts only: protocol lines (which carry PASS) never reach the log.
int FtpDebug(CURL *, curl_infotype type, char *data, size_t size, void *userp)
{
    // Only libcurl's informational text is logged; headers, which carry the protocol exchange, and
    // data blocks are dropped.
    if (type != CURLINFO_TEXT)
        return 0;
    auto *log = static_cast<TNetLog *>(userp);
    // One block may hold several lines; each trimmed, non-empty line becomes its own entry.
    for (const QString &line : QString::fromUtf8(data, qsizetype(size)).split(QLatin1Char('\n'))) {
        const QString text = line.trimmed();
        if (text.isEmpty())
            continue;
        // Should libcurl ever echo a command, its secret stays out.
        if (text.startsWith(QLatin1String("PASS "), Qt::CaseInsensitive)
            || text.startsWith(QLatin1String("ACCT "), Qt::CaseInsensitive))
            log->Add(text.left(5) + QStringLiteral("****"));
        else
            log->Add(text);
    }
    // Returning 0 tells libcurl the callback succeeded.
    return 0;
}

// Target of FtpWrite for downloaded bytes, with an optional cap and a flag the caller reads after
// the transfer.
struct TSink
{
    QIODevice *Device = nullptr;
    qint64 Limit = -1; // bytes; -1 none
    qint64 Written = 0;
    bool Failed = false;
};

size_t FtpWrite(char *data, size_t size, size_t count, void *userp)
{
    auto *sink = static_cast<TSink *>(userp);
    const qint64 n = qint64(size * count);
    // Going over the cap or a short device write returns 0, which libcurl treats as a write error
    // that aborts the transfer. For example, with a 256 MiB limit, Written 10 bytes short of it
    // and a 16-byte block arriving, the check fails.
    if (sink->Limit >= 0 && sink->Written + n > sink->Limit) {
        sink->Failed = true;
        return 0;
    }
    if (sink->Device->write(data, n) != n) {
        sink->Failed = true;
        return 0;
    }
    sink->Written += n;
    return size_t(n);
}

size_t FtpRead(char *data, size_t size, size_t count, void *userp)
{
    auto *source = static_cast<QIODevice *>(userp);
    // A read of 0 bytes ends the upload; a negative read aborts it.
    const qint64 n = source->read(data, qint64(size * count));
    return n < 0 ? CURL_READFUNC_ABORT : size_t(n);
}

// Hosts as names, IPv4, bracketed IPv6, each with an optional port: nothing that could add a
// user, a path or a query to the URL.
bool ValidFtpHost(const QString &host)
{
    // The allowed set has no '@', '/', '?', '#' or '%', so "[::1]:21" passes while "a@b" or "h/x"
    // fail; more than 255 characters fails too.
    if (host.isEmpty() || host.size() > 255)
        return false;
    for (const QChar ch : host) {
        const char16_t u = ch.unicode();
        const bool ok = (u >= 'a' && u <= 'z') || (u >= 'A' && u <= 'Z') || (u >= '0' && u <= '9') || u == '.'
                        || u == '-' || u == '_' || u == ':' || u == '[' || u == ']';
        if (!ok)
            return false;
    }
    return true;
}

// A download into memory stops here (FromFTP reads text).
constexpr qint64 KMaxGetBytes = 256 * 1024 * 1024;

enum class TFtpOp { Login, Download, Upload };

CURLcode FtpPerform(TFTPClient::TState &s, TFtpOp op, const QByteArray &path, TSink *sink, QIODevice *source,
                    qint64 sourceSize)
{
    if (!s.Curl)
        s.Curl = curl_easy_init();
    if (!s.Curl)
        return CURLE_FAILED_INIT;
    CURL *c = s.Curl;
    const QByteArray url = s.BaseUrl + '/' + path;
    curl_easy_setopt(c, CURLOPT_URL, url.constData());
    // Limits the handle to FTP, so the URL cannot switch libcurl to another protocol.
    curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, "ftp");
    curl_easy_setopt(c, CURLOPT_USERNAME, s.User.c_str());
    curl_easy_setopt(c, CURLOPT_PASSWORD, s.Password.c_str());
    curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(c, CURLOPT_CONNECTTIMEOUT, long(TFTPClient::ConnectTimeoutS));
    // The reply timeout and the low-speed window share StallTimeoutS: staying below 1 byte per
    // second for that long aborts the transfer.
    curl_easy_setopt(c, CURLOPT_SERVER_RESPONSE_TIMEOUT, long(TFTPClient::StallTimeoutS));
    curl_easy_setopt(c, CURLOPT_LOW_SPEED_LIMIT, 1L);
    curl_easy_setopt(c, CURLOPT_LOW_SPEED_TIME, long(TFTPClient::StallTimeoutS));
    // With NOCWD libcurl sends no CWD commands and gives the server the whole path at once.
    curl_easy_setopt(c, CURLOPT_FTP_FILEMETHOD, long(CURLFTPMETHOD_NOCWD));
    // Large blocks: far fewer callbacks and writes on big files.
    curl_easy_setopt(c, CURLOPT_BUFFERSIZE, 256L * 1024);
    curl_easy_setopt(c, CURLOPT_UPLOAD_BUFFERSIZE, 256L * 1024);
    // Verbose mode is what feeds libcurl's text to FtpDebug, which filters it.
    curl_easy_setopt(c, CURLOPT_VERBOSE, 1L);
    curl_easy_setopt(c, CURLOPT_DEBUGFUNCTION, &FtpDebug);
    curl_easy_setopt(c, CURLOPT_DEBUGDATA, &s.Log);
    // Every option is set again on each call because the reused handle keeps the previous
    // operation's settings; for Login no body is transferred, so the call only connects and logs
    // in.
    curl_easy_setopt(c, CURLOPT_NOBODY, op == TFtpOp::Login ? 1L : 0L);
    curl_easy_setopt(c, CURLOPT_UPLOAD, op == TFtpOp::Upload ? 1L : 0L);
    curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, &FtpWrite);
    curl_easy_setopt(c, CURLOPT_WRITEDATA, sink);
    curl_easy_setopt(c, CURLOPT_READFUNCTION, &FtpRead);
    curl_easy_setopt(c, CURLOPT_READDATA, source);
    // -1 tells libcurl the size is unknown; uploads pass their real size.
    curl_easy_setopt(c, CURLOPT_INFILESIZE_LARGE, curl_off_t(op == TFtpOp::Upload ? sourceSize : -1));
    const CURLcode rc = curl_easy_perform(c);
    // On failure libcurl's error text is added after its own status lines.
    if (rc != CURLE_OK)
        s.Log.Add(QString::fromUtf8(curl_easy_strerror(rc)));
    return rc;
}

} // namespace

TFTPClient::TFTPClient() : FState(std::make_shared<TState>())
{
    // Copies the client's log into the state; since copies share one list, lines added on the
    // state side also show in FLog.
    FState->Log = FLog;
}

TFTPClient::~TFTPClient()
{
    // The result is ignored; if a call is running, the close waits for that call's guard.
    CloseOrDefer(*FState, false);
}

bool TFTPClient::Connected() const
{
    // A deferred close already counts as disconnected, so new calls are refused while the running
    // one finishes.
    return FState->Connected && !FState->ClosePending;
}

bool TFTPClient::Disconnect()
{
    return CloseOrDefer(*FState, Connected());
}

std::optional<QByteArray> TFTPClient::RemotePath(const QString &remoteFile)
{
    QString name = remoteFile;
    // Backslashes become separators; any control character rejects the whole name.
    name.replace(QLatin1Char('\\'), QLatin1Char('/'));
    for (const QChar ch : name) {
        if (ch.unicode() < 0x20 || ch.unicode() == 0x7F)
            return std::nullopt;
    }
    // "/" stays a separator for the URL; a leading one belongs to the name (absolute path).
    QByteArray path = name.toUtf8().toPercentEncoding("/");
    if (path.startsWith('/'))
        path = "%2F" + path.mid(1);
    return path;
}

TNetConnectResult TFTPClient::Connect(const QString &host, const QString &user, const QString &password,
                                      const TNetRunner &runner)
{
    // Refused before Disconnect, so a running call keeps its connection.
    if (FState->Busy)
        return ncBusy;
    // Any earlier connection closes right away, since nothing is busy, and that also empties the
    // log.
    Disconnect();
    TBusyGuard<TState> guard(FState);
    if (!ValidFtpHost(host)) {
        FLog.Add(QStringLiteral("Invalid host name: %1").arg(host));
        return ncError;
    }
    if (HasLineBreakOrNul(user) || HasLineBreakOrNul(password)) {
        FLog.Add(QStringLiteral("User name or password holds a line break"));
        return ncRefused;
    }
    // The host has passed ValidFtpHost, so it can add no user info or path to the URL.
    FState->BaseUrl = "ftp://" + host.toUtf8();
    FState->User = user.toStdString();
    FState->Password = password.toStdString();
    auto state = FState;
    CURLcode rc = CURLE_FAILED_INIT;
    // rc is captured by reference and read after runner returns; if the work did not run, rc stays
    // CURLE_FAILED_INIT and the result is ncError.
    const bool ran = runner([state, &rc] { rc = FtpPerform(*state, TFtpOp::Login, {}, nullptr, nullptr, 0); });
    if (ran && rc == CURLE_OK) {
        FState->Connected = true;
        return ncConnected;
    }
    // A close from the log's point of view keeps the lines of the failure.
    const QStringList lines = FLog.Lines();
    FState->Close();
    for (const QString &line : lines)
        FLog.Add(line);
    // Setup errors give ncError; anything else, such as a rejected login, an unreachable host or a
    // timeout, gives ncRefused.
    switch (rc) {
    case CURLE_URL_MALFORMAT:
    case CURLE_UNSUPPORTED_PROTOCOL:
    case CURLE_FAILED_INIT:
        return ncError;
    default:
        return ncRefused;
    }
}

std::optional<QByteArray> TFTPClient::Get(const QString &remoteFile, const TNetRunner &runner)
{
    const auto path = RemotePath(remoteFile);
    // A call made while another holds the connection is refused rather than made to wait.
    if (!path || !Connected() || FState->Busy)
        return std::nullopt;
    TBusyGuard<TState> guard(FState);
    auto state = FState;
    auto buffer = std::make_shared<QBuffer>();
    buffer->open(QIODevice::WriteOnly);
    CURLcode rc = CURLE_FAILED_INIT;
    const bool ran = runner([state, buffer, p = *path, &rc] {
        // Downloads into memory stop at KMaxGetBytes; a larger file makes FtpWrite fail, so Get
        // returns nullopt.
        TSink sink{buffer.get(), KMaxGetBytes};
        rc = FtpPerform(*state, TFtpOp::Download, p, &sink, nullptr, 0);
    });
    if (!ran || rc != CURLE_OK)
        return std::nullopt;
    return buffer->data();
}

bool TFTPClient::Put(const QString &remoteFile, const QByteArray &bytes, const TNetRunner &runner)
{
    const auto path = RemotePath(remoteFile);
    if (!path || !Connected() || FState->Busy)
        return false;
    TBusyGuard<TState> guard(FState);
    auto state = FState;
    auto buffer = std::make_shared<QBuffer>();
    // The data is set before open, so reading starts at offset 0 and size() equals the byte count.
    buffer->setData(bytes);
    buffer->open(QIODevice::ReadOnly);
    CURLcode rc = CURLE_FAILED_INIT;
    const bool ran = runner([state, buffer, p = *path, &rc] {
        rc = FtpPerform(*state, TFtpOp::Upload, p, nullptr, buffer.get(), buffer->size());
    });
    return ran && rc == CURLE_OK;
}

bool TFTPClient::Load(const QString &remoteFile, const QString &localFile, const TNetRunner &runner)
{
    const auto path = RemotePath(remoteFile);
    if (!path || localFile.isEmpty() || !Connected() || FState->Busy)
        return false;
    TBusyGuard<TState> guard(FState);
    const QString target = korvel::TKVEnvironment::ExpandHome(localFile);
    // QSaveFile writes to a temporary file, so the target is replaced only by commit() and is left
    // as it was on any failure.
    auto file = std::make_shared<QSaveFile>(target);
    // Unbuffered: a short write (full disk) shows in write(), not in a flush commit() ignores.
    if (!file->open(QIODevice::WriteOnly | QIODevice::Unbuffered)) {
        FLog.Add(QStringLiteral("Cannot write %1: %2").arg(target, file->errorString()));
        return false;
    }
    auto state = FState;
    CURLcode rc = CURLE_FAILED_INIT;
    bool writeFailed = false;
    const bool ran = runner([state, file, p = *path, &rc, &writeFailed] {
        // File downloads have no cap: Limit keeps its default of -1.
        TSink sink{file.get()};
        rc = FtpPerform(*state, TFtpOp::Download, p, &sink, nullptr, 0);
        writeFailed = sink.Failed;
    });
    // Any failure discards the temporary file.
    if (!ran || rc != CURLE_OK || writeFailed) {
        file->cancelWriting();
        return false;
    }
    // An existing target is handed to TKVEnvironment::FileBackup before commit() replaces it.
    if (QFileInfo(target).isFile())
        korvel::TKVEnvironment::FileBackup(target, false);
    return file->commit();
}

bool TFTPClient::Save(const QString &localFile, const QString &remoteFile, const TNetRunner &runner)
{
    const auto path = RemotePath(remoteFile);
    if (!path || !Connected() || FState->Busy)
        return false;
    auto file = std::make_shared<QFile>(korvel::TKVEnvironment::ExpandHome(localFile));
    // Checked before the guard, so a missing or unreadable file returns false without touching
    // Busy.
    if (!QFileInfo(file->fileName()).isFile() || !file->open(QIODevice::ReadOnly))
        return false;
    TBusyGuard<TState> guard(FState);
    auto state = FState;
    CURLcode rc = CURLE_FAILED_INIT;
    const bool ran = runner([state, file, p = *path, &rc] {
        // The file size is passed to libcurl as the upload size.
        rc = FtpPerform(*state, TFtpOp::Upload, p, nullptr, file.get(), file->size());
    });
    return ran && rc == CURLE_OK;
}

// --- TCP -----------------------------------------------------------------------------------------

struct TTCPClient::TState
{
    int Fd = -1;
    bool Busy = false;
    bool ClosePending = false;
    // A recv may bring more than one reply; the rest stays here for the next Command's ReadReply.
    QByteArray Pending; // bytes after the last reply line
    TNetLog Log;

    void Close()
    {
        if (Fd >= 0) {
            ::close(Fd);
            Fd = -1;
        }
        Pending.clear();
        Log.Clear();
    }
};

namespace {

int RemainingMs(const QElapsedTimer &timer, int limitMs)
{
    // Clamped at 0 so poll never gets a negative wait, which would mean an endless one, once the
    // limit has passed.
    return int(std::max<qint64>(0, limitMs - timer.elapsed()));
}

// A non-blocking connect to each address of host in turn, within the limit; the socket or -1.
int ConnectSocket(const QString &host, int port, TNetLog &log)
{
    log.Add(QStringLiteral("Resolving hostname %1.").arg(host));
    addrinfo hints{};
    // AF_UNSPEC returns both IPv4 and IPv6 addresses, tried in the resolver's order.
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo *found = nullptr;
    const QByteArray service = QByteArray::number(port);
    if (const int rc = ::getaddrinfo(host.toUtf8().constData(), service.constData(), &hints, &found); rc != 0) {
        log.Add(QStringLiteral("Could not resolve %1: %2").arg(host, QString::fromUtf8(gai_strerror(rc))));
        return -1;
    }
    // One timer covers all addresses: TimeoutMs caps the whole attempt, and later addresses get
    // only what remains, down to 0.
    QElapsedTimer timer;
    timer.start();
    int result = -1;
    // The loop stops at the first address that connects.
    for (addrinfo *a = found; a && result < 0; a = a->ai_next) {
        log.Add(QStringLiteral("Connecting to %1:%2.").arg(host).arg(port));
        // The socket is non-blocking so connect returns at once with EINPROGRESS and poll can
        // bound the wait; it stays non-blocking for SendAll and ReadReply.
        const int fd = ::socket(a->ai_family, a->ai_socktype | SOCK_NONBLOCK | SOCK_CLOEXEC, a->ai_protocol);
        if (fd < 0)
            continue;
        int error = 0;
        if (::connect(fd, a->ai_addr, a->ai_addrlen) != 0) {
            error = errno;
            if (error == EINPROGRESS) {
                // Writable means the connect finished; SO_ERROR then gives 0 for success or the
                // reason it failed.
                pollfd p{fd, POLLOUT, 0};
                const int ready = ::poll(&p, 1, RemainingMs(timer, TTCPClient::TimeoutMs));
                socklen_t len = sizeof error;
                if (ready <= 0)
                    error = ETIMEDOUT;
                else if (::getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &len) != 0)
                    error = errno;
            }
        }
        if (error == 0) {
            result = fd;
            log.Add(QStringLiteral("Connected."));
        } else {
            log.Add(QStringLiteral("Connect failed: %1").arg(QString::fromLocal8Bit(std::strerror(error))));
            ::close(fd);
        }
    }
    ::freeaddrinfo(found);
    return result;
}

bool SendAll(int fd, const QByteArray &data)
{
    qsizetype sent = 0;
    while (sent < data.size()) {
        pollfd p{fd, POLLOUT, 0};
        // Each wait gets the full TimeoutMs, so a slow peer that keeps accepting data is not cut
        // off; a timeout or poll error fails the send.
        if (::poll(&p, 1, TTCPClient::TimeoutMs) <= 0)
            return false;
        // MSG_NOSIGNAL makes a closed peer give an error instead of raising SIGPIPE; partial sends
        // advance sent.
        const ssize_t n = ::send(fd, data.constData() + sent, size_t(data.size() - sent), MSG_NOSIGNAL);
        if (n < 0 && errno != EAGAIN && errno != EINTR)
            return false;
        if (n > 0)
            sent += n;
    }
    return true;
}

// Reads reply lines until a final one; its code, -1 when the connection failed or stalled.
int ReadReply(int fd, QByteArray &pending, TNetLog &log)
{
    for (;;) {
        // Lines already buffered are used before anything more is read.
        const qsizetype end = pending.indexOf('\n');
        if (end >= 0) {
            QByteArray line = pending.left(end);
            pending.remove(0, end + 1);
            if (line.endsWith('\r'))
                line.chop(1);
            // Continuation lines such as "250-Hello" give -2 and are skipped; "250 OK" returns
            // 250, and a line that is not a reply returns 0.
            const int code = TTCPClient::ReplyCode(line);
            if (code != -2)
                return code;
            continue;
        }
        pollfd p{fd, POLLIN, 0};
        // Waits at most TimeoutMs for each block.
        if (::poll(&p, 1, TTCPClient::TimeoutMs) <= 0) {
            log.Add(QStringLiteral("Read timed out."));
            return -1;
        }
        char block[4096];
        const ssize_t n = ::recv(fd, block, sizeof block, 0);
        if (n == 0) {
            // The last line may come without its line break.
            if (!pending.isEmpty()) {
                // A continuation line at the close counts as failure and gives -1.
                const int code = TTCPClient::ReplyCode(pending);
                pending.clear();
                return code == -2 ? -1 : code;
            }
            log.Add(QStringLiteral("Connection closed by peer."));
            return -1;
        }
        if (n < 0) {
            if (errno == EAGAIN || errno == EINTR)
                continue;
            return -1;
        }
        pending.append(block, n);
        // Over 1 MiB of buffered text without a final reply, reading gives up.
        if (pending.size() > 1024 * 1024)
            return -1;
    }
}

} // namespace

TTCPClient::TTCPClient() : FState(std::make_shared<TState>())
{
    FState->Log = FLog;
}

TTCPClient::~TTCPClient()
{
    CloseOrDefer(*FState, false);
}

int TTCPClient::ReplyCode(const QByteArray &line)
{
    // Three leading digits followed by the end or a blank make a final reply and "-" a
    // continuation (-2); anything else gives 0. "220" and "220 ready" give 220, "220-hi" gives -2,
    // "22" and "220x" give 0.
    if (line.size() < 3 || !std::isdigit(uchar(line[0])) || !std::isdigit(uchar(line[1]))
        || !std::isdigit(uchar(line[2])))
        return 0;
    if (line.size() == 3 || line[3] == ' ')
        return line.left(3).toInt();
    return line[3] == '-' ? -2 : 0;
}

bool TTCPClient::Connected() const
{
    return FState->Fd >= 0 && !FState->ClosePending;
}

bool TTCPClient::Disconnect()
{
    return CloseOrDefer(*FState, Connected());
}

TNetConnectResult TTCPClient::Connect(const QString &host, int port, const TNetRunner &runner)
{
    if (FState->Busy)
        return ncBusy;
    Disconnect();
    // Validation comes after Disconnect, so an invalid address still closes the previous
    // connection.
    if (port < 1 || port > 65535 || host.trimmed().isEmpty()) {
        FLog.Add(QStringLiteral("Invalid address %1:%2").arg(host).arg(port));
        return ncRefused;
    }
    TBusyGuard<TState> guard(FState);
    auto state = FState;
    int fd = -1;
    // Status lines go to state->Log, which shares FLog's list.
    const bool ran = runner([state, host, port, &fd] { fd = ConnectSocket(host, port, state->Log); });
    if (!ran || fd < 0)
        return ncRefused;
    // The socket is stored only once the work has returned it.
    FState->Fd = fd;
    return ncConnected;
}

int TTCPClient::Command(const QString &command, const TNetRunner &runner)
{
    if (!Connected() || FState->Busy)
        return -1;
    TBusyGuard<TState> guard(FState);
    auto state = FState;
    int code = -1;
    // The command is sent as UTF-8 with CR LF appended.
    const QByteArray line = command.toUtf8() + "\r\n";
    const bool ran = runner([state, line, &code] {
        if (!SendAll(state->Fd, line)) {
            state->Log.Add(QStringLiteral("Send failed."));
            return;
        }
        code = ReadReply(state->Fd, state->Pending, state->Log);
    });
    // -1 covers no connection, a busy connection, work the runner did not run, a failed send and a
    // failed or timed-out read.
    return ran ? code : -1;
}

TNetConnectResult TTCPClient::Knock(const QString &host, const QStringList &ports, const TNetRunner &runner)
{
    // Each Connect disconnects first, so only one knock connection is open at a time. An entry
    // that does not parse becomes port 0, which Connect rejects with ncRefused, ending the
    // sequence.
    for (const QString &item : ports) {
        bool ok = false;
        const int port = item.trimmed().toInt(&ok);
        const TNetConnectResult r = Connect(host, ok ? port : 0, runner);
        if (r != ncConnected)
            return r;
    }
    // Disconnect returns true only if the last knock left a connection, so an empty list on an
    // unconnected client gives ncError.
    return Disconnect() ? ncConnected : ncError;
}

} // namespace ziven
