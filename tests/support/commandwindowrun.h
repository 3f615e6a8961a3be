#pragma once

// The real program started for an end-to-end test on the X server: in a fresh home with its own
// data folder, killed at the end when it is still running; the command window brought up by
// the main hotkey (through xdotool) and text typed into it.

#include <support/programenvironment.h>
#include <support/windowmanager.h>
#include <support/waitfor.h>

#include <QDir>
#include <QProcess>
#include <QStandardPaths>
#include <QThread>

namespace zvtest {

class TCommandWindowRun
{
public:
    TCommandWindowRun() = default;
    TCommandWindowRun(const TCommandWindowRun &) = delete;
    TCommandWindowRun &operator=(const TCommandWindowRun &) = delete;
    ~TCommandWindowRun()
    {
        if (Process.state() != QProcess::NotRunning) {
            Process.kill();
            Process.waitForFinished(5000);
        }
    }

    /// An X display, the window manager and xdotool, which these runs need.
    static bool Available()
    {
        return !qEnvironmentVariableIsEmpty("DISPLAY") && TWindowManager::Available()
               && !QStandardPaths::findExecutable(QStringLiteral("xdotool")).isEmpty();
    }

    /// Starts program standalone with home as its home and home/daten as its data folder.
    bool Start(const QString &program, const QString &home)
    {
        const QString data = QDir(home).filePath(QStringLiteral("daten"));
        if (!QDir().mkpath(data))
            return false;
        Process.setProcessEnvironment(ProgramEnvironment(home));
        Process.setProcessChannelMode(QProcess::ForwardedChannels);
        Process.start(program, {QStringLiteral("/standalone"), QStringLiteral("/datafolder=") + data});
        return Process.waitForStarted();
    }

    /// Presses the main hotkey until the command window has the focus (the hotkey is grabbed
    /// once the program runs).
    bool OpenCommandWindow(int timeoutMs = 30000)
    {
        return WaitFor([] {
            CommandOutput("xdotool", {"key", "--clearmodifiers", "ctrl+alt+space"});
            QThread::msleep(300);
            const QString window = CommandOutput("xdotool", {"search", "--onlyvisible", "--name", "^Ziven!"}).section('\n', 0, 0);
            return !window.isEmpty() && CommandOutput("xdotool", {"getwindowfocus"}) == window;
        }, timeoutMs);
    }

    /// Types text into the focused window, then presses keys (xdotool names, "shift+Return").
    static void TypeThenPress(const QString &text, const char *keys)
    {
        CommandOutput("xdotool", {"type", "--delay", "10", text});
        QThread::msleep(200);
        CommandOutput("xdotool", {"key", "--clearmodifiers", keys});
    }

    QProcess Process;
};

} // namespace zvtest
