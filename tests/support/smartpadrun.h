#pragma once

// The real program on the X server with its SmartPad hotkey (Ctrl+Shift+Q) on and no date
// lines, in a fresh home (data folder home/daten); the SmartPad opened by the hotkey.

#include <app/settings.h>

#include <support/commandwindowrun.h>

#include <QProcess>
#include <QThread>

namespace zvtest {

class TSmartPadRun
{
public:
    ~TSmartPadRun()
    {
        FKeeper.kill();
        FKeeper.waitForFinished(5000);
    }

    /// Writes the settings and starts program; false when something failed.
    bool Start(const QString &program, const QString &home)
    {
        Data = QDir(home).filePath(QStringLiteral("daten"));
        QDir().mkpath(Data);
        ziven::TSettings settings(Data + QStringLiteral("/ziven.cfg"), QStringLiteral("4.0.0.1"));
        settings.Load();
        settings.SmartPad().HotKey = true;
        settings.SmartPad().InsertDateTime = false;
        if (!settings.Save())
            return false;
        // Xvfb resets whenever its last client leaves, refusing connections meanwhile: one
        // client stays connected for the whole test (the short xdotool calls come and go).
        FKeeper.start(QStringLiteral("xprop"), {QStringLiteral("-root"), QStringLiteral("-spy"), QStringLiteral("_NET_ACTIVE_WINDOW")});
        if (!FKeeper.waitForStarted() || !FKeeper.waitForReadyRead(10000))
            return false;
        return Run.Start(program, home);
    }

    /// Presses the hotkey (grabbed once the program runs) until the SmartPad has the focus.
    bool OpenSmartPad(int timeoutMs = 30000)
    {
        QString pad;
        return WaitFor([&pad] {
            CommandOutput("xdotool", {"key", "--clearmodifiers", "ctrl+shift+q"});
            QThread::msleep(300);
            pad = CommandOutput("xdotool", {"search", "--onlyvisible", "--name", "^SmartPad$"}).section('\n', 0, 0);
            return !pad.isEmpty();
        }, timeoutMs) && WaitFor([&pad] { return CommandOutput("xdotool", {"getwindowfocus"}) == pad; }, 5000);
    }

    QString Data;
    TCommandWindowRun Run;

private:
    QProcess FKeeper;
};

} // namespace zvtest
