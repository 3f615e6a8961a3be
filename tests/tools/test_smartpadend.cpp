// The real program on a real X server: the SmartPad opened by its hotkey, text typed into it,
// then the process is told to end (SIGTERM, as a session logout does). The text is in the file.
#include <app/settings.h>

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>

#include <gtest/gtest.h>

#include <functional>

#include <support/smartpadrun.h>


TEST(SmartPadEnd, TerminationWhileTheSmartPadIsOpenSavesWhatWasTyped)
{
    if (qEnvironmentVariableIsEmpty("DISPLAY"))
        GTEST_SKIP() << "needs an X server (run under xvfb-run -a)";
    QTemporaryDir home;
    ASSERT_TRUE(home.isValid());
    zvtest::TSmartPadRun run;
    ASSERT_TRUE(run.Start(QStringLiteral(ZIVEN_EXE), home.path())) << "settings, X server or program failed";
    QProcess &ziven = run.Run.Process;
    const QString data = run.Data;
    ASSERT_TRUE(run.OpenSmartPad()) << "the SmartPad hotkey opened no focused window (a cold start can be slow)";
    zvtest::CommandOutput("xdotool", {"type", "--delay", "20", "Notiz vor dem Ende"});
    QThread::msleep(300);

    ziven.terminate(); // SIGTERM
    ASSERT_TRUE(ziven.waitForFinished(15000)) << "SIGTERM did not end the program";
    EXPECT_EQ(ziven.exitStatus(), QProcess::NormalExit);
    QFile file(data + QStringLiteral("/ziven.txt"));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly)) << "nothing saved";
    EXPECT_EQ(QString::fromUtf8(file.readAll()), QStringLiteral("Notiz vor dem Ende"));
}
