/*
 * Keeps one running instance per user and lets later starts talk to it over a local socket inside
 * a private per-user folder. Listen claims the socket unless another instance already answers on
 * it. Accept checks each peer's user id before reading anything, buffers each connection's bytes,
 * answers macro frames as soon as they are complete, and passes every other message to Handle when
 * the sender disconnects. Handle turns messages into signals. The client calls SendArguments,
 * SendMacroRequest and ShutdownRunning each open their own connection and send UTF-8 text that
 * starts with a kind line.
 */
#include "singleinstance.h"

#include <korvel/kvenvironment.h>

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QLocalServer>
#include <QLocalSocket>
#include <QPointer>
#include <QThread>

#include <sys/socket.h>
#include <sys/stat.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <iterator>

namespace ziven {

namespace {

// Limit on the bytes buffered per connection and on where a macro frame may end; a connection that
// goes past it is aborted.
constexpr qint64 MaxMessage = 1024 * 1024;

// A folder only we may enter: created with 0700, else accepted only when it is a real folder
// of ours that nobody else can reach.
bool PrivateFolder(const QString &folder)
{
    const QByteArray path = QFile::encodeName(folder);
    // EEXIST lets an existing folder through to the checks below. lstat does not follow links, so
    // a symlink fails S_ISDIR and is refused.
    if (::mkdir(path.constData(), 0700) != 0 && errno != EEXIST)
        return false;
    struct stat st {};
    if (::lstat(path.constData(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != ::geteuid())
        return false;
    // Group or other permission bits on our own folder are removed rather than refused.
    if ((st.st_mode & 0077) != 0 && ::chmod(path.constData(), 0700) != 0)
        return false;
    return true;
}

// Each entry becomes one line, so an entry that holds '\n' arrives as several lines.
QByteArray Encode(const QString &kind, const QStringList &lines)
{
    QByteArray message = kind.toUtf8() + '\n';
    for (const QString &line : lines)
        message += line.toUtf8() + '\n';
    return message;
}

const QByteArray MacroKind = QByteArrayLiteral("MACRO");
// The array index is the TKind value in both directions (EncodeMacro indexes it, DecodeMacro
// converts the found position back), so its order must follow TKind.
const char *const MacroOperations[] = {"SMARTPAD-INSERT", "SMARTPAD-APPEND", "TODO-ADD", "TODO-CLEAR"};

// "MACRO\n" operation "\n" priority "\n" length "\n" text: the text's bytes arrive unchanged.
QByteArray EncodeMacro(const TMacroRequest &request)
{
    const QByteArray text = request.Text.toUtf8();
    // The length counts UTF-8 bytes. For example, kind 2, priority 5 and text "hi" give
    // "MACRO\nTODO-ADD\n5\n2\nhi".
    return MacroKind + '\n' + MacroOperations[request.Kind] + '\n' + QByteArray::number(request.Priority) + '\n'
           + QByteArray::number(text.size()) + '\n' + text;
}

enum TFrame { tfIncomplete, tfComplete, tfInvalid };

// Expects message to start with "MACRO\n", which Accept checks. With "MACRO\nTODO-ADD\n5\n2\n" the
// text starts at 19, so a length of 2 needs exactly 21 bytes: 20 is incomplete and 22 is invalid.
TFrame DecodeMacro(const QByteArray &message, TMacroRequest *request)
{
    qsizetype at = MacroKind.size() + 1;
    QByteArray fields[3];
    for (QByteArray &field : fields) {
        const qsizetype end = message.indexOf('\n', at);
        if (end < 0)
            return message.size() - at > 32 ? tfInvalid : tfIncomplete;
        field = message.mid(at, end - at);
        at = end + 1;
    }
    bool priorityOk = false;
    bool lengthOk = false;
    const int priority = fields[1].toInt(&priorityOk);
    const qint64 length = fields[2].toLongLong(&lengthOk);
    const auto *kind = std::find(std::begin(MacroOperations), std::end(MacroOperations), fields[0]);
    // The size limit is checked against the declared length, so an oversized frame is refused
    // before its text arrives.
    if (kind == std::end(MacroOperations) || !priorityOk || !lengthOk || length < 0 || at + length > MaxMessage)
        return tfInvalid;
    if (message.size() < at + length)
        return tfIncomplete;
    if (message.size() > at + length)
        return tfInvalid;
    request->Kind = TMacroRequest::TKind(kind - std::begin(MacroOperations));
    request->Priority = priority;
    request->Text = QString::fromUtf8(message.mid(at, length));
    return tfComplete;
}

QString DefaultOr(const QString &socketPath)
{
    // SocketPath can itself be empty when the private folder fails, and every caller then fails to
    // connect or listen.
    return socketPath.isEmpty() ? TSingleInstance::SocketPath() : socketPath;
}

// Connects to a running instance; the socket is ready for writing when true.
bool ConnectTo(QLocalSocket &socket, const QString &path, int timeoutMs)
{
    if (path.isEmpty())
        return false;
    socket.connectToServer(path);
    return socket.waitForConnected(timeoutMs);
}

// A process that has ended but was not yet reaped by its parent (a zombie) counts as gone.
bool ProcessAlive(pid_t pid)
{
    // EPERM from kill means the process exists but belongs to someone else. If /proc cannot be
    // read, the process is taken to be alive.
    if (pid <= 0 || (::kill(pid, 0) != 0 && errno != EPERM))
        return false;
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!stat.open(QIODevice::ReadOnly))
        return true;
    const QByteArray text = stat.readAll();
    // The state letter follows the last ')' and a blank; the last one is used because the command
    // name in parentheses may contain ')'.
    const qsizetype close = text.lastIndexOf(')');
    return close < 0 || close + 2 >= text.size() || text.at(close + 2) != 'Z';
}

const QString SocketName = QStringLiteral("/ziven.socket");

// The channel's folder for a given runtime folder (none or missing: the temporary folder).
QString SocketFolder(const QString &runtimeDir)
{
    // Only the temporary folder is shared between users, so the user id in the name keeps each
    // user's folder apart.
    if (!runtimeDir.isEmpty() && QFileInfo(runtimeDir).isDir())
        return runtimeDir + QStringLiteral("/Ziven");
    return QDir::tempPath() + QStringLiteral("/ziven-") + QString::number(::geteuid());
}

} // namespace

TSingleInstance::TSingleInstance(const QString &socketPath, QObject *parent)
    : QObject(parent), FPath(DefaultOr(socketPath))
{
}

TSingleInstance::~TSingleInstance() = default;

QString TSingleInstance::SocketPath()
{
    // Unlike RunningSocketPaths, this creates the folder and secures it, and it returns empty when
    // that fails.
    const QString folder = SocketFolder(qEnvironmentVariable("XDG_RUNTIME_DIR"));
    if (!PrivateFolder(folder))
        return {};
    return folder + SocketName;
}

bool TSingleInstance::Listen()
{
    if (FServer && FServer->isListening())
        return true;
    if (FPath.isEmpty())
        return false;
    {
        QLocalSocket probe;
        // A live answer means another instance holds the socket. Only a file nobody answers on is
        // removed below.
        if (ConnectTo(probe, FPath, 1000)) {
            probe.disconnectFromServer();
            return false; // another instance answers
        }
    }
    QLocalServer::removeServer(FPath); // stale socket of an instance that died
    FServer = new QLocalServer(this);
    // UserAccessOption limits access to the socket file to the owning user; Accept still checks
    // each peer.
    FServer->setSocketOptions(QLocalServer::UserAccessOption);
    if (!FServer->listen(FPath)) {
        delete FServer;
        FServer = nullptr;
        return false;
    }
    korvel::TKVEnvironment::RegisterLockFile(FPath);
    connect(FServer, &QLocalServer::newConnection, this, &TSingleInstance::Accept);
    return true;
}

bool TSingleInstance::IsListening() const
{
    return FServer && FServer->isListening();
}

std::optional<std::pair<pid_t, uid_t>> TSingleInstance::PeerCredentials(qintptr socketDescriptor)
{
    // SO_PEERCRED gives the pid and uid of the process at the other end as of connect time. A bad
    // descriptor or a failed call gives nullopt.
    struct ucred credentials {};
    socklen_t length = sizeof credentials;
    if (socketDescriptor < 0
        || ::getsockopt(static_cast<int>(socketDescriptor), SOL_SOCKET, SO_PEERCRED, &credentials, &length) != 0
        || length != sizeof credentials)
        return std::nullopt;
    return std::make_pair(credentials.pid, credentials.uid);
}

bool TSingleInstance::PeerAllowed(qintptr socketDescriptor)
{
    const auto credentials = PeerCredentials(socketDescriptor);
    return credentials && credentials->second == ::geteuid();
}

void TSingleInstance::Accept()
{
    // Drains all pending connections, since one newConnection signal may stand for several.
    while (QLocalSocket *socket = FServer->nextPendingConnection()) {
        if (!PeerAllowed(socket->socketDescriptor())) {
            // Another user: not a byte is read, the connection is dropped.
            socket->abort();
            socket->deleteLater();
            continue;
        }
        // The buffer and the answered flag are shared by both lambdas through shared_ptr, so they
        // live as long as either handler.
        auto buffer = std::make_shared<QByteArray>();
        auto answered = std::make_shared<bool>(false);
        connect(socket, &QLocalSocket::readyRead, this, [this, socket, buffer, answered] {
            *buffer += socket->readAll();
            if (buffer->size() > MaxMessage)
                socket->abort();
            else if (!*answered && buffer->startsWith(MacroKind + '\n'))
                *answered = AnswerMacro(socket, *buffer);
        });
        connect(socket, &QLocalSocket::disconnected, this, [this, socket, buffer, answered] {
            *buffer += socket->readAll();
            socket->deleteLater();
            // An incomplete macro frame reaches Handle here and is ignored there, because its kind
            // is neither SHUTDOWN nor ARGS.
            if (buffer->size() <= MaxMessage && !*answered)
                Handle(*buffer);
        });
    }
}

// Returns true once the connection is finished with, whether it was answered or aborted; false
// means wait for more bytes.
bool TSingleInstance::AnswerMacro(QLocalSocket *socket, const QByteArray &message)
{
    TMacroRequest request;
    switch (DecodeMacro(message, &request)) {
    case tfIncomplete:
        return false;
    case tfInvalid:
        socket->abort(); // dropped: no answer
        return true;
    case tfComplete:
        break;
    }
    // With no MacroHandler set, the client gets "ERROR not accepted".
    const QString error = MacroHandler ? MacroHandler(request) : QStringLiteral("not accepted");
    QString reply = error.isEmpty() ? QStringLiteral("OK") : QStringLiteral("ERROR ") + error;
    // The client reads only up to the first '\n', so the reply must stay one line.
    reply.replace(u'\n', u' ');
    socket->write(reply.toUtf8() + '\n');
    socket->flush();
    return true;
}

void TSingleInstance::Handle(const QByteArray &message)
{
    QStringList lines = QString::fromUtf8(message).split(QLatin1Char('\n'));
    // Removes the empty entry that the final '\n' leaves. For example, "ARGS\n/run=x\n" gives the
    // lines ["/run=x"], which emit ArgumentsReceived and then RunRequested("x").
    if (!lines.isEmpty() && lines.last().isEmpty())
        lines.removeLast();
    if (lines.isEmpty())
        return;
    const QString kind = lines.takeFirst();
    if (kind == QLatin1String("SHUTDOWN")) {
        emit ShutdownRequested();
        return;
    }
    if (kind != QLatin1String("ARGS"))
        return;
    emit ArgumentsReceived(lines);
    // The name/value lookup of the lines: the first line named "/run" gives the command text.
    for (const QString &line : std::as_const(lines)) {
        const qsizetype eq = line.indexOf(QLatin1Char('='));
        if (eq >= 0 && QStringView(line).left(eq).compare(QLatin1String("/run"), Qt::CaseInsensitive) == 0) {
            const QString value = line.mid(eq + 1);
            if (!value.isEmpty())
                emit RunRequested(value);
            // Only the first "/run=" line counts, even when its value is empty and no signal
            // follows.
            break;
        }
    }
}

bool TSingleInstance::SendArguments(const QStringList &arguments, const QString &socketPath, int timeoutMs)
{
    QLocalSocket socket;
    if (!ConnectTo(socket, DefaultOr(socketPath), timeoutMs))
        return false;
    socket.write(Encode(QStringLiteral("ARGS"), arguments));
    // A timeout with nothing left to write still counts as sent. No answer is awaited.
    if (!socket.waitForBytesWritten(timeoutMs) && socket.bytesToWrite() > 0)
        return false;
    socket.disconnectFromServer();
    if (socket.state() != QLocalSocket::UnconnectedState)
        socket.waitForDisconnected(timeoutMs);
    return true;
}

QStringList TSingleInstance::RunningSocketPaths()
{
    const QString base = qEnvironmentVariable("XDG_RUNTIME_DIR");
    // This path is not created or checked here; callers only try to connect to it.
    if (!base.isEmpty())
        return {SocketFolder(base) + SocketName};
    // Started without the session's environment (cron, a terminal without it): the program's
    // folder is then the usual runtime folder, if it has one.
    return {SocketFolder(QStringLiteral("/run/user/%1").arg(::geteuid())) + SocketName, SocketFolder({}) + SocketName};
}

namespace {

// Connects socket to the first of paths that answers.
bool ConnectToAny(QLocalSocket &socket, const QStringList &paths)
{
    return std::any_of(paths.begin(), paths.end(), [&socket](const QString &path) {
        // Skipping missing files avoids a one-second connect attempt on each one.
        return QFileInfo::exists(path) && ConnectTo(socket, path, 1000);
    });
}

} // namespace

bool TSingleInstance::Running(const QStringList &socketPaths)
{
    QLocalSocket socket;
    const bool answers = ConnectToAny(socket, socketPaths);
    // The server receives an empty message from this probe, and Handle ignores it.
    socket.abort();
    return answers;
}

TSingleInstance::THandOverResult TSingleInstance::SendMacroRequest(const TMacroRequest &request, QString *error,
                                                                   const QStringList &socketPaths, int timeoutMs)
{
    QLocalSocket socket;
    if (!ConnectToAny(socket, socketPaths))
        return hoNotRunning;
    // Here the credentials are the server's, so a socket set up by another user gets no request
    // text.
    const auto credentials = PeerCredentials(socket.socketDescriptor());
    if (!credentials || credentials->second != ::geteuid()) {
        *error = QStringLiteral("the program's socket belongs to another user");
        return hoFailed;
    }
    socket.write(EncodeMacro(request));
    QByteArray reply;
    QElapsedTimer timer;
    timer.start();
    // Waits for a full reply line, giving up at 64 KiB, at the timeout, or when the server closes
    // the connection.
    while (!reply.contains('\n') && reply.size() < 64 * 1024 && timer.elapsed() < timeoutMs
           && socket.state() == QLocalSocket::ConnectedState) {
        socket.waitForBytesWritten(50);
        if (socket.waitForReadyRead(100))
            reply += socket.readAll();
    }
    reply += socket.readAll();
    socket.abort();
    // Anything other than a complete "OK" or "ERROR " line, including no answer at all, is
    // reported as failed.
    const QString line = QString::fromUtf8(reply.left(reply.indexOf('\n')));
    if (reply.contains('\n') && line == QLatin1String("OK"))
        return hoDone;
    *error = reply.contains('\n') && line.startsWith(QLatin1String("ERROR "))
                 ? line.mid(6)
                 : QStringLiteral("the running program gave no answer; nothing was changed");
    return hoFailed;
}

bool TSingleInstance::ShutdownRunning(const QString &socketPath, int timeoutMs)
{
    const QString path = DefaultOr(socketPath);
    QLocalSocket socket;
    // Nothing answering means nothing is running, so the call counts as a success.
    if (!ConnectTo(socket, path, 1000))
        return true;
    const auto credentials = PeerCredentials(socket.socketDescriptor());
    if (!credentials || credentials->second != ::geteuid())
        return false; // not ours to stop
    socket.write(Encode(QStringLiteral("SHUTDOWN"), {}));
    socket.waitForBytesWritten(1000);
    socket.disconnectFromServer();
    QElapsedTimer timer;
    timer.start();
    while (timer.elapsed() < timeoutMs) {
        QLocalSocket again;
        const bool answers = ConnectTo(again, path, 100);
        again.abort();
        // Done only when the socket no longer answers and the server's pid, taken from the
        // credentials, is gone or a zombie; it polls every 100 ms until timeoutMs.
        if (!answers && !ProcessAlive(credentials->first))
            return true;
        QThread::msleep(100);
    }
    return false;
}

} // namespace ziven

// Compiled here, not in the library's shared moc unit, so programs that use none of this
// (zvmrun) do not link it in.
#include "moc_singleinstance.cpp"
