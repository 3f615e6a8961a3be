// The real program on a real X server with a window manager: a file path typed into the command
// window and Shift+Enter pressed (through XTest) open the text editor with that file.
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QThread>

#include <gtest/gtest.h>

#include <support/commandwindowrun.h>
#include <support/windowmanager.h>

using zvtest::WaitFor;

TEST(TextEditorEnd, ShiftEnterOnATypedPathOpensTheEditor)
{
    if (!zvtest::TCommandWindowRun::Available())
        GTEST_SKIP() << "needs an X display, openbox and xdotool";
    zvtest::TWindowManager windowManager;
    ASSERT_TRUE(windowManager.Start());
    QTemporaryDir home;
    ASSERT_TRUE(home.isValid());
    const QString file = home.filePath(QStringLiteral("notiz.txt"));
    {
        QFile text(file);
        ASSERT_TRUE(text.open(QIODevice::WriteOnly));
        text.write("Inhalt\n");
    }

    zvtest::TCommandWindowRun ziven;
    ASSERT_TRUE(ziven.Start(QStringLiteral(ZIVEN_EXE), home.path()));
    ASSERT_TRUE(ziven.OpenCommandWindow()) << "the command window did not come up";
    ziven.TypeThenPress(file, "shift+Return");
    QString editor;
    EXPECT_TRUE(WaitFor([&editor] {
        editor = zvtest::CommandOutput("xdotool", {"search", "--onlyvisible", "--name", "^Text-Editor \\[notiz.txt\\]$"});
        return !editor.isEmpty();
    }, 15000)) << "no mapped window \"Text-Editor [notiz.txt]\"";

    ziven.Process.terminate();
    ASSERT_TRUE(ziven.Process.waitForFinished(15000)) << "SIGTERM did not end the program";
    EXPECT_EQ(ziven.Process.exitStatus(), QProcess::NormalExit);
    QFile text(file);
    ASSERT_TRUE(text.open(QIODevice::ReadOnly));
    EXPECT_EQ(text.readAll(), "Inhalt\n");
}
