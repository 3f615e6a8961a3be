#pragma once

#include <QByteArray>
#include <QList>
#include <QSemaphore>
#include <QThread>

#include <functional>
#include <memory>
#include <mutex>

class QSslConfiguration;
class QTcpServer;

/// What the test server sends back for one request.
struct TTestReply
{
    int Status = 200;
    QByteArray Body;
    QList<QByteArray> Headers;  ///< further header lines, without CR LF
    int DelayMs = 0;            ///< wait this long before sending anything
    int CutAfter = -1;          ///< send only this many body bytes, then close (Content-Length stays)
};

/// A small HTTP/1.1 server on 127.0.0.1 that runs its own event loop on a thread of its own, so
/// a test can make blocking requests against it. It records every raw request (head and body)
/// and answers each with what the responder returns (200 "OK" by default), then closes.
class TTestHttpServer : public QThread
{
public:
    using TResponder = std::function<TTestReply(const QByteArray &request)>;

    /// Listens on `port` (0: any free port). Check `Port()`: 0 when listening failed. With `tls`
    /// the server speaks HTTPS with that configuration's certificate and key.
    explicit TTestHttpServer(quint16 port = 0, const QSslConfiguration *tls = nullptr);
    ~TTestHttpServer() override;

    quint16 Port() const { return FPort; }
    /// "http://127.0.0.1:<port>" + path.
    QString Url(const QString &path) const;

    /// Called on the server thread; set it before the request is made.
    void SetResponder(TResponder responder);
    QList<QByteArray> Requests() const;
    /// The first line of the last request ("GET /p HTTP/1.1"), empty when there was none.
    QByteArray LastRequestLine() const;
    /// The header lines of the last request, without the request line.
    QList<QByteArray> LastHeaderLines() const;
    /// Bytes of the last request after its head.
    QByteArray LastBody() const;
    /// Raw bytes of connections that did not start with a readable request (e.g. a TLS hello).
    QByteArray FirstBytesSeen() const;

protected:
    void run() override;

private:
    quint16 FRequestedPort;
    std::unique_ptr<QSslConfiguration> FTls;
    quint16 FPort = 0;               // written by run() before FReady is released
    QSemaphore FReady;
    mutable std::mutex FMutex;
    TResponder FResponder;           // guarded by FMutex
    QList<QByteArray> FRequests;     // guarded by FMutex
    QByteArray FFirstBytes;          // guarded by FMutex
};

/// A QCoreApplication for the whole test program (the server's event loop needs one).
void EnsureCoreApplication();
