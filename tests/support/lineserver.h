/*
 * Runs a TCP line server on its own thread. The constructor starts the thread and waits until
 * run() has listened on a free port. For each complete received line, run() records the trimmed
 * text and writes back the responder's bytes after the reply's delay. Lines() and Connections()
 * copy their data under FMutex, because the test thread reads what the server thread writes.
 * Without a responder every line is still recorded, and an empty reply is written for it.
 */
#pragma once

// A line server on 127.0.0.1 for TCP clients: runs its own event loop on a thread of its own,
// answers each received line with what the responder returns (after its delay) and records the
// lines and the connections it accepted.

#include <QByteArray>
#include <QList>
#include <QSemaphore>
#include <QTcpServer>
#include <QTcpSocket>
#include <QThread>
#include <QTimer>

#include <functional>
#include <mutex>

namespace ziventest {

// Bytes are written exactly as given; no line end is added.
struct TLineReply
{
    QByteArray Bytes;
    int DelayMs = 0;
};

class TTestLineServer : public QThread
{
public:
    using TResponder = std::function<TLineReply(const QByteArray &line)>;

    explicit TTestLineServer(TResponder responder = {}) : FResponder(std::move(responder))
    {
        start();
        // This blocks until run() has set FPort, and 0 is a failure.
        FReady.acquire();
    }
    ~TTestLineServer() override
    {
        // Ends the event loop, then joins the thread before members are destroyed.
        quit();
        wait();
    }

    quint16 Port() const { return FPort; }
    QList<QByteArray> Lines() const
    {
        std::lock_guard lock(FMutex);
        return FLines;
    }
    int Connections() const
    {
        std::lock_guard lock(FMutex);
        return FConnections;
    }

protected:
    void run() override
    {
        QTcpServer server;
        // Port 0 lets the system pick a free port, and serverPort() reports which one was chosen.
        FPort = server.listen(QHostAddress::LocalHost, 0) ? server.serverPort() : 0;
        FReady.release();
        // FReady is released before this check, so the constructor returns even when listening
        // failed.
        if (!FPort)
            return;
        QObject::connect(&server, &QTcpServer::newConnection, &server, [this, &server] {
            while (QTcpSocket *socket = server.nextPendingConnection()) {
                {
                    std::lock_guard lock(FMutex);
                    ++FConnections;
                }
                QObject::connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
                QObject::connect(socket, &QTcpSocket::readyRead, socket, [this, socket] {
                    // Only complete lines are read; a partial line stays buffered until a later
                    // readyRead completes it.
                    while (socket->canReadLine()) {
                        const QByteArray line = socket->readLine().trimmed();
                        {
                            std::lock_guard lock(FMutex);
                            FLines << line;
                        }
                        // The responder runs on the server thread, outside the lock.
                        const TLineReply reply = FResponder ? FResponder(line) : TLineReply{};
                        // The socket is the timer's context, so a socket deleted before the delay
                        // ends cancels the write; replies with different delays can go out in a
                        // different order than their lines arrived.
                        QTimer::singleShot(reply.DelayMs, socket, [socket, bytes = reply.Bytes] { socket->write(bytes); });
                    }
                });
            }
        });
        exec();
    }

private:
    TResponder FResponder;
    quint16 FPort = 0;
    QSemaphore FReady;
    mutable std::mutex FMutex;
    QList<QByteArray> FLines;
    int FConnections = 0;
};

} // namespace ziventest
