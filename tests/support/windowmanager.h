#pragma once

// openbox on the X server of `xvfb-run`, for the tests that need a window manager.
//
// Waiting for the root window's _NET_SUPPORTING_WM_CHECK is not enough: openbox sets it early in
// its start-up, and a window mapped between then and the end of the start-up is never managed,
// so it never shows (a test then waits in vain for its exposure). A window manager that was
// killed also leaves the property behind for the next test on the same display. So openbox runs
// a command of ours once its start-up is complete, and Start() waits for that.

#include <QDeadlineTimer>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QThread>

namespace zvtest {

class TWindowManager
{
public:
    TWindowManager() = default;
    ~TWindowManager() { Stop(); }
    TWindowManager(const TWindowManager &) = delete;
    TWindowManager &operator=(const TWindowManager &) = delete;

    static bool Available() { return !QStandardPaths::findExecutable(QStringLiteral("openbox")).isEmpty(); }

    /// Starts openbox, replacing a window manager that runs, and returns once it manages every
    /// window mapped from now on; false when it did not get there within timeoutMs.
    bool Start(int timeoutMs = 20000)
    {
        Stop();
        if (!FDir.isValid() || !Available())
            return false;
        const QString marker = FDir.filePath(QStringLiteral("started"));
        QFile::remove(marker);
        FProcess.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        FProcess.start(QStandardPaths::findExecutable(QStringLiteral("openbox")),
                       {QStringLiteral("--sm-disable"), QStringLiteral("--replace"), QStringLiteral("--startup"),
                        QStringLiteral("touch '%1'").arg(marker)});
        if (!FProcess.waitForStarted(5000))
            return false;
        const QDeadlineTimer deadline(timeoutMs);
        while (!QFile::exists(marker)) {
            if (deadline.hasExpired() || FProcess.state() == QProcess::NotRunning)
                return false;
            QThread::msleep(5);
        }
        return true;
    }

    /// Ends openbox the way a session would, so that it hands its windows back to the root.
    void Stop()
    {
        if (FProcess.state() == QProcess::NotRunning)
            return;
        FProcess.terminate();
        if (!FProcess.waitForFinished(5000)) {
            FProcess.kill();
            FProcess.waitForFinished(5000);
        }
    }

private:
    QTemporaryDir FDir;
    QProcess FProcess;
};

} // namespace zvtest
