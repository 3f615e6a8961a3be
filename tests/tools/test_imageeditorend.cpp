// The real program on a real X server with a window manager: Shift+Enter on a typed image path
// opens the image editor with that file; Esc closes it again.
#include <QImage>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QThread>

#include <gtest/gtest.h>

#include <support/commandwindowrun.h>
#include <support/windowmanager.h>

using zvtest::WaitFor;

TEST(ImageEditorEnd, ShiftEnterOnATypedImagePathOpensTheEditorAndEscClosesIt)
{
    if (!zvtest::TCommandWindowRun::Available())
        GTEST_SKIP() << "needs an X display, openbox and xdotool";
    zvtest::TWindowManager windowManager;
    ASSERT_TRUE(windowManager.Start());
    QTemporaryDir home;
    ASSERT_TRUE(home.isValid());
    const QString file = home.filePath(QStringLiteral("a.png"));
    QImage picture(100, 50, QImage::Format_RGB32);
    picture.fill(qRgb(255, 128, 0));
    ASSERT_TRUE(picture.save(file));

    zvtest::TCommandWindowRun ziven;
    ASSERT_TRUE(ziven.Start(QStringLiteral(ZIVEN_EXE), home.path()));
    ASSERT_TRUE(ziven.OpenCommandWindow()) << "the command window did not come up";
    ziven.TypeThenPress(file, "shift+Return");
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

    ziven.Process.terminate();
    ASSERT_TRUE(ziven.Process.waitForFinished(15000)) << "SIGTERM did not end the program";
    EXPECT_EQ(ziven.Process.exitStatus(), QProcess::NormalExit);
}
