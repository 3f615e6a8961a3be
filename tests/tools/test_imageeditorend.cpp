// The real program on a real X server with a window manager: Shift+Enter on a typed image path
// opens the image editor with that file; Esc closes it again.
#include <QDir>
#include <QImage>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QThread>

#include <gtest/gtest.h>

#include <support/programenvironment.h>
#include <support/waitfor.h>
#include <support/windowmanager.h>

using zvtest::WaitFor;

TEST(ImageEditorEnd, ShiftEnterOnATypedImagePathOpensTheEditorAndEscClosesIt)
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
    const QString file = home.filePath(QStringLiteral("a.png"));
    QImage picture(100, 50, QImage::Format_RGB32);
    picture.fill(qRgb(255, 128, 0));
    ASSERT_TRUE(picture.save(file));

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
    ASSERT_TRUE(WaitFor([&editor] {
        editor = zvtest::CommandOutput("xdotool", {"search", "--onlyvisible", "--name", "^Bild-Editor \\[a.png\\]$"});
        return !editor.isEmpty();
    }, 15000)) << "no mapped window \"Bild-Editor [a.png]\"";

    // Esc in the editor (no selection, nothing changed) closes it.
    EXPECT_TRUE(WaitFor([&editor] {
        zvtest::CommandOutput("xdotool", {"windowactivate", "--sync", editor.section('\n', 0, 0)});
        zvtest::CommandOutput("xdotool", {"key", "--clearmodifiers", "Escape"});
        QThread::msleep(300);
        return zvtest::CommandOutput("xdotool", {"search", "--onlyvisible", "--name", "^Bild-Editor"}).isEmpty();
    }, 15000)) << "Esc did not close the editor";

    ziven.terminate();
    ASSERT_TRUE(ziven.waitForFinished(15000)) << "SIGTERM did not end the program";
    EXPECT_EQ(ziven.exitStatus(), QProcess::NormalExit);
}
