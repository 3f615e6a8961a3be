// The real program on a real X server with a window manager: a file path typed into the command
// window and Shift+Enter pressed (through XTest) open the text editor with that file.
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QThread>

#include <gtest/gtest.h>

#include <support/programenvironment.h>
#include <support/waitfor.h>
#include <support/windowmanager.h>

using zvtest::WaitFor;

TEST(TextEditorEnd, ShiftEnterOnATypedPathOpensTheEditor)
{
    if (qEnvironmentVariableIsEmpty("DISPLAY") || !zvtest::TWindowManager::Available()
        || QStandardPaths::findExecutable(QStringLiteral("xdotool")).isEmpty())
        GTEST_SKIP() << "needs an X display, openbox and xdotool";
    zvtest::TWindowManager windowManager;
    ASSERT_TRUE(windowManager.Start());
    QTemporaryDir home;
    ASSERT_TRUE(home.isValid());
    const QString data = home.filePath(QStringLiteral("daten"));
    ASSERT_TRUE(QDir().mkpath(data));
    const QString file = home.filePath(QStringLiteral("notiz.txt"));
    {
        QFile text(file);
        ASSERT_TRUE(text.open(QIODevice::WriteOnly));
        text.write("Inhalt\n");
    }

    QProcess ziven;
    ziven.setProcessEnvironment(zvtest::ProgramEnvironment(home.path()));
    ziven.setProcessChannelMode(QProcess::ForwardedChannels);
    ziven.start(QStringLiteral(ZIVEN_EXE), {QStringLiteral("/standalone"), QStringLiteral("/datafolder=") + data});
    ASSERT_TRUE(ziven.waitForStarted());
    const auto guard = qScopeGuard([&ziven] {
        if (ziven.state() != QProcess::NotRunning) {
            ziven.kill();
            ziven.waitForFinished(5000);
        }
    });

    // The hotkey is grabbed once the program runs; press it until the command window has the focus.
    ASSERT_TRUE(WaitFor([] {
        zvtest::CommandOutput("xdotool", {"key", "--clearmodifiers", "ctrl+alt+space"});
        QThread::msleep(300);
        const QString window = zvtest::CommandOutput("xdotool", {"search", "--onlyvisible", "--name", "^Ziven!"}).section('\n', 0, 0);
        return !window.isEmpty() && zvtest::CommandOutput("xdotool", {"getwindowfocus"}) == window;
    }, 30000)) << "the command window did not come up";
    zvtest::CommandOutput("xdotool", {"type", "--delay", "10", file});
    QThread::msleep(200);
    zvtest::CommandOutput("xdotool", {"key", "--clearmodifiers", "shift+Return"});
    QString editor;
    EXPECT_TRUE(WaitFor([&editor] {
        editor = zvtest::CommandOutput("xdotool", {"search", "--onlyvisible", "--name", "^Text-Editor \\[notiz.txt\\]$"});
        return !editor.isEmpty();
    }, 15000)) << "no mapped window \"Text-Editor [notiz.txt]\"";

    ziven.terminate();
    ASSERT_TRUE(ziven.waitForFinished(15000)) << "SIGTERM did not end the program";
    EXPECT_EQ(ziven.exitStatus(), QProcess::NormalExit);
    QFile text(file);
    ASSERT_TRUE(text.open(QIODevice::ReadOnly));
    EXPECT_EQ(text.readAll(), "Inhalt\n");
}
