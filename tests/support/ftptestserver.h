#pragma once

// A real FTP server on 127.0.0.1: Debian's pyftpdlib as a child process, one user with write
// rights on a folder of its own.

#include <support/localports.h>

#include <QDir>
#include <QProcess>
#include <QString>
#include <QTemporaryDir>
#include <QThread>

namespace ziventest {

class TTestFtpServer
{
public:
    /// Starts the server for user/password; check Port() (0: it did not start).
    TTestFtpServer(const QString &user, const QString &password)
    {
        if (!FDir.isValid())
            return;
        const int port = FreePort();
        FServer.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        FServer.setStandardOutputFile(QProcess::nullDevice());
        // Debian's module imports only under the system's interpreter.
        FServer.start(QStringLiteral("/usr/bin/python3"),
                      {QStringLiteral("-m"), QStringLiteral("pyftpdlib"), QStringLiteral("-i"), QStringLiteral("127.0.0.1"),
                       QStringLiteral("-p"), QString::number(port), QStringLiteral("-u"), user, QStringLiteral("-P"),
                       password, QStringLiteral("-d"), FDir.path(), QStringLiteral("-w")});
        if (!FServer.waitForStarted())
            return;
        for (int i = 0; i < 200 && FServer.state() == QProcess::Running; ++i) {
            if (Accepts(port)) {
                FPort = port;
                return;
            }
            QThread::msleep(50);
        }
    }
    ~TTestFtpServer()
    {
        FServer.terminate();
        FServer.waitForFinished();
    }

    int Port() const { return FPort; }
    /// "127.0.0.1:<port>", as a macro names the host.
    QString Host() const { return QStringLiteral("127.0.0.1:%1").arg(FPort); }
    /// The server's root folder.
    QString Root() const { return FDir.path(); }
    QString FilePath(const QString &name) const { return QDir(FDir.path()).filePath(name); }

private:
    QTemporaryDir FDir;
    QProcess FServer;
    int FPort = 0;
};

} // namespace ziventest
