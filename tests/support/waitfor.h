#pragma once

// Waiting in tests that watch something outside themselves: another process, the X server, a
// window manager. Polls, letting the test's own event loop run in between.

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QProcess>
#include <QString>
#include <QStringList>
#include <QThread>

#include <functional>

namespace zvtest {

/// True as soon as done() is; false when `milliseconds` passed first.
inline bool WaitFor(const std::function<bool()> &done, int milliseconds = 5000)
{
    QDeadlineTimer deadline(milliseconds);
    while (!done()) {
        if (deadline.hasExpired())
            return false;
        if (QCoreApplication::instance())
            QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        QThread::msleep(10);
    }
    return true;
}

/// What a short command (xdotool, xwininfo, …) prints, trimmed; empty when it failed to run.
inline QString CommandOutput(const QString &program, const QStringList &args)
{
    QProcess p;
    p.start(program, args);
    p.waitForFinished(10000);
    return QString::fromLocal8Bit(p.readAllStandardOutput()).trimmed();
}

} // namespace zvtest
