/*
 * Runs a local HTTP test server on its own thread. The constructor starts the thread and blocks on
 * FReady until run() has tried to listen and set FPort. run() owns the QTcpServer, or a QSslServer
 * when TLS is configured, and its event loop. Each connection's bytes are buffered until a whole
 * request has arrived; the request is recorded under FMutex and answered with the responder's
 * reply, after its delay, and the connection is then closed. The accessors copy the recorded data
 * under the same mutex, because the test thread reads it while the server thread writes it.
 */
#include "httptestserver.h"

#include <QCoreApplication>
#include <QHostAddress>
#include <QPointer>
#include <QSslConfiguration>
#include <QSslServer>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>

#include <memory>

void EnsureCoreApplication()
{
    // The static locals outlive the application object, because QCoreApplication keeps references
    // to argc and argv; the function-local static means at most one application is created, and
    // only when none exists yet.
    static int argc = 1;
    static char name[] = "test";
    static char *argv[] = {name, nullptr};
    static QCoreApplication *app = QCoreApplication::instance() ? nullptr : new QCoreApplication(argc, argv);
    (void)app;
}

namespace {

QByteArray ReasonOf(int status)
{
    // Codes not listed get the generic reason "Status"; for example 201 yields the status line
    // "HTTP/1.1 201 Status".
    switch (status) {
    case 200: return "OK";
    case 302: return "Found";
    case 404: return "Not Found";
    case 500: return "Internal Server Error";
    default: return "Status";
    }
}

// Length of a complete request in `data` (head and Content-Length body), or -1 while incomplete.
qsizetype CompleteRequestLength(const QByteArray &data)
{
    // Example: "POST / HTTP/1.1\r\nContent-Length: 3\r\n\r\nabc" has its blank line at index 34,
    // so total = 34 + 4 + 3 = 41, which equals the data size, and 41 is returned. Without a
    // Content-Length header the body length stays 0.
    const qsizetype headEnd = data.indexOf("\r\n\r\n");
    if (headEnd < 0)
        return -1;
    qsizetype bodyLength = 0;
    for (const QByteArray &line : data.left(headEnd).split('\n')) {
        const QByteArray trimmed = line.trimmed();
        // The header name is matched case-insensitively; mid(15) skips the 15 characters of
        // "content-length:", and trimming removes the '\r' left by splitting on '\n'.
        if (trimmed.toLower().startsWith("content-length:"))
            bodyLength = trimmed.mid(15).trimmed().toLongLong();
    }
    const qsizetype total = headEnd + 4 + bodyLength;
    return data.size() >= total ? total : -1;
}

} // namespace

TTestHttpServer::TTestHttpServer(quint16 port, const QSslConfiguration *tls)
    : FRequestedPort(port)
    , FTls(tls ? std::make_unique<QSslConfiguration>(*tls) : nullptr)
{
    EnsureCoreApplication();
    // The default reply is 200 with an empty body, used until SetResponder replaces it.
    FResponder = [](const QByteArray &) { return TTestReply{200, "OK", {}, 0, -1}; };
    start();
    // This blocks until run() releases FReady, so Port() is already final when the constructor
    // returns, and 0 if listening failed.
    FReady.acquire();
}

TTestHttpServer::~TTestHttpServer()
{
    // Ends the event loop, then joins the thread before the members it uses are destroyed.
    quit();
    wait();
}

QString TTestHttpServer::Url(const QString &path) const
{
    return QStringLiteral("http://127.0.0.1:%1%2").arg(FPort).arg(path);
}

void TTestHttpServer::SetResponder(TResponder responder)
{
    // run() copies FResponder under this same lock, so a replacement never races with a request
    // being answered.
    std::lock_guard lock(FMutex);
    FResponder = std::move(responder);
}

QList<QByteArray> TTestHttpServer::Requests() const
{
    std::lock_guard lock(FMutex);
    return FRequests;
}

QByteArray TTestHttpServer::LastRequestLine() const
{
    const QList<QByteArray> all = Requests();
    if (all.isEmpty())
        return {};
    const QByteArray &last = all.last();
    // The request line is everything up to the first CRLF.
    return last.left(last.indexOf("\r\n"));
}

QList<QByteArray> TTestHttpServer::LastHeaderLines() const
{
    const QList<QByteArray> all = Requests();
    if (all.isEmpty())
        return {};
    const QByteArray &last = all.last();
    const QByteArray head = last.left(last.indexOf("\r\n\r\n"));
    QList<QByteArray> lines = head.split('\n');
    // This drops the request line; the chop removes the '\r' that splitting on '\n' leaves at the
    // end of each header line.
    lines.removeFirst();
    for (QByteArray &line : lines)
        line.chop(line.endsWith('\r') ? 1 : 0);
    return lines;
}

QByteArray TTestHttpServer::LastBody() const
{
    const QList<QByteArray> all = Requests();
    if (all.isEmpty())
        return {};
    const QByteArray &last = all.last();
    // The body starts after the four bytes of the blank line that ends the head.
    return last.mid(last.indexOf("\r\n\r\n") + 4);
}

QByteArray TTestHttpServer::FirstBytesSeen() const
{
    std::lock_guard lock(FMutex);
    return FFirstBytes;
}

void TTestHttpServer::run()
{
    // The server is created inside run(), so it and its sockets belong to this thread and their
    // handlers run in this thread's event loop.
    std::unique_ptr<QTcpServer> owned;
    if (FTls) {
        auto sslServer = std::make_unique<QSslServer>();
        sslServer->setSslConfiguration(*FTls);
        owned = std::move(sslServer);
    } else {
        owned = std::make_unique<QTcpServer>();
    }
    QTcpServer &server = *owned;
    const bool listening = server.listen(QHostAddress::LocalHost, FRequestedPort);
    FPort = listening ? server.serverPort() : 0;
    // FReady is released even when listening failed, so the constructor never waits forever.
    FReady.release();
    if (!listening)
        return;

    QObject::connect(&server, &QTcpServer::newConnection, &server, [this, &server] {
        while (QTcpSocket *socket = server.nextPendingConnection()) {
            // Each connection gets its own buffer and answered flag; shared_ptr keeps them alive
            // for as long as the readyRead handler holding them.
            auto pending = std::make_shared<QByteArray>();
            auto answered = std::make_shared<bool>(false);
            QObject::connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
            QObject::connect(socket, &QTcpSocket::readyRead, socket, [this, socket, pending, answered] {
                pending->append(socket->readAll());
                // After the reply has been scheduled, further bytes are only collected and never
                // answered again.
                if (*answered)
                    return;
                // Bytes that start with no known method, such as a TLS hello sent to the plain
                // server, are stored as FFirstBytes; each new read replaces them with everything
                // buffered so far.
                if (!pending->startsWith("GET ") && !pending->startsWith("POST ") && !pending->startsWith("PATCH ")) {
                    std::lock_guard lock(FMutex);
                    FFirstBytes = *pending;
                    return;
                }
                const qsizetype length = CompleteRequestLength(*pending);
                if (length < 0)
                    return;
                *answered = true;
                const QByteArray request = pending->left(length);
                TResponder responder;
                {
                    std::lock_guard lock(FMutex);
                    FRequests.append(request);
                    // The responder is copied under the lock and called outside it, so a responder
                    // that calls Requests() does not lock the non-recursive mutex twice on the
                    // same thread.
                    responder = FResponder;
                }
                const TTestReply reply = responder(request);
                // Content-Length always counts the whole body, even when CutAfter shortens what is
                // sent, so the client sees a truncated body.
                QByteArray head = "HTTP/1.1 " + QByteArray::number(reply.Status) + ' ' + ReasonOf(reply.Status)
                                  + "\r\nContent-Length: " + QByteArray::number(reply.Body.size())
                                  + "\r\nConnection: close\r\n";
                for (const QByteArray &line : reply.Headers)
                    head += line + "\r\n";
                head += "\r\n";
                // Example: with Body "hello" and CutAfter 2, only "he" is sent, while the header
                // still says 5.
                const QByteArray body = reply.CutAfter < 0 ? reply.Body : reply.Body.left(reply.CutAfter);
                // The socket may already have been deleted through deleteLater on disconnect when
                // the delay ends; the QPointer turns that case into a no-op.
                QPointer<QTcpSocket> guard(socket);
                QTimer::singleShot(reply.DelayMs, socket, [guard, head, body] {
                    if (!guard)
                        return;
                    guard->write(head + body);
                    guard->disconnectFromHost();
                });
            });
        }
    });
    // The loop runs until the destructor calls quit(); the server is destroyed when run() returns.
    exec();
}
