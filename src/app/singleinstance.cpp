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

#include <cerrno>

namespace ziven {

namespace {

constexpr qint64 MaxMessage = 1024 * 1024;

// A folder only we may enter: created with 0700, else accepted only when it is a real folder
// of ours that nobody else can reach.
bool PrivateFolder(const QString &folder)
{
    const QByteArray path = QFile::encodeName(folder);
    if (::mkdir(path.constData(), 0700) != 0 && errno != EEXIST)
        return false;
    struct stat st {};
    if (::lstat(path.constData(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != ::geteuid())
        return false;
    if ((st.st_mode & 0077) != 0 && ::chmod(path.constData(), 0700) != 0)
        return false;
    return true;
}

QByteArray Encode(const QString &kind, const QStringList &lines)
{
    QByteArray message = kind.toUtf8() + '\n';
    for (const QString &line : lines)
        message += line.toUtf8() + '\n';
    return message;
}

QString DefaultOr(const QString &socketPath)
{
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
    if (pid <= 0 || (::kill(pid, 0) != 0 && errno != EPERM))
        return false;
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!stat.open(QIODevice::ReadOnly))
        return true;
    const QByteArray text = stat.readAll();
    const qsizetype close = text.lastIndexOf(')');
    return close < 0 || close + 2 >= text.size() || text.at(close + 2) != 'Z';
}

} // namespace

TSingleInstance::TSingleInstance(const QString &socketPath, QObject *parent)
    : QObject(parent), FPath(DefaultOr(socketPath))
{
}

TSingleInstance::~TSingleInstance() = default;

QString TSingleInstance::SocketPath()
{
    QString base = qEnvironmentVariable("XDG_RUNTIME_DIR");
    QString folder;
    if (!base.isEmpty() && QFileInfo(base).isDir())
        folder = base + QStringLiteral("/Ziven");
    else
        folder = QDir::tempPath() + QStringLiteral("/ziven-") + QString::number(::geteuid());
    if (!PrivateFolder(folder))
        return {};
    return folder + QStringLiteral("/ziven.socket");
}

bool TSingleInstance::Listen()
{
    if (FServer && FServer->isListening())
        return true;
    if (FPath.isEmpty())
        return false;
    {
        QLocalSocket probe;
        if (ConnectTo(probe, FPath, 1000)) {
            probe.disconnectFromServer();
            return false; // another instance answers
        }
    }
    QLocalServer::removeServer(FPath); // stale socket of an instance that died
    FServer = new QLocalServer(this);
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
    while (QLocalSocket *socket = FServer->nextPendingConnection()) {
        if (!PeerAllowed(socket->socketDescriptor())) {
            // Another user: not a byte is read, the connection is dropped.
            socket->abort();
            socket->deleteLater();
            continue;
        }
        auto buffer = std::make_shared<QByteArray>();
        connect(socket, &QLocalSocket::readyRead, this, [socket, buffer] {
            *buffer += socket->readAll();
            if (buffer->size() > MaxMessage)
                socket->abort();
        });
        connect(socket, &QLocalSocket::disconnected, this, [this, socket, buffer] {
            *buffer += socket->readAll();
            socket->deleteLater();
            if (buffer->size() <= MaxMessage)
                Handle(*buffer);
        });
    }
}

void TSingleInstance::Handle(const QByteArray &message)
{
    QStringList lines = QString::fromUtf8(message).split(QLatin1Char('\n'));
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
    if (!socket.waitForBytesWritten(timeoutMs) && socket.bytesToWrite() > 0)
        return false;
    socket.disconnectFromServer();
    if (socket.state() != QLocalSocket::UnconnectedState)
        socket.waitForDisconnected(timeoutMs);
    return true;
}

bool TSingleInstance::ShutdownRunning(const QString &socketPath, int timeoutMs)
{
    const QString path = DefaultOr(socketPath);
    QLocalSocket socket;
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
