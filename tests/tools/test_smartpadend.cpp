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

#include <support/programenvironment.h>
#include <support/waitfor.h>

using zvtest::WaitFor;


TEST(SmartPadEnd, TerminationWhileTheSmartPadIsOpenSavesWhatWasTyped)
{
    if (qEnvironmentVariableIsEmpty("DISPLAY"))
        GTEST_SKIP() << "needs an X server (run under xvfb-run -a)";
    QTemporaryDir home;
    ASSERT_TRUE(home.isValid());
    const QString data = home.filePath(QStringLiteral("daten"));
    ASSERT_TRUE(QDir().mkpath(data));
    {
        ziven::TSettings settings(data + QStringLiteral("/ziven.cfg"), QStringLiteral("4.0.0.1"));
        settings.Load();
        settings.SmartPad().HotKey = true; // Ctrl+Shift+Q by default
        settings.SmartPad().InsertDateTime = false;
        ASSERT_TRUE(settings.Save()) << qPrintable(settings.SaveError());
    }

    // Xvfb resets whenever its last client leaves, refusing connections meanwhile: one client
    // stays connected for the whole test (the short xdotool calls come and go).
    QProcess keeper;
    keeper.start(QStringLiteral("xprop"), {QStringLiteral("-root"), QStringLiteral("-spy"), QStringLiteral("_NET_ACTIVE_WINDOW")});
    ASSERT_TRUE(keeper.waitForStarted());
    ASSERT_TRUE(keeper.waitForReadyRead(10000)) << "xprop could not connect to the X server";
    const auto keeperGuard = qScopeGuard([&keeper] {
        keeper.kill();
        keeper.waitForFinished(5000);
    });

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

    // The hotkey is grabbed once the program runs; press it until the window is there.
    QString pad;
    ASSERT_TRUE(WaitFor([&pad] {
        zvtest::CommandOutput("xdotool", {"key", "--clearmodifiers", "ctrl+shift+q"});
        QThread::msleep(300);
        pad = zvtest::CommandOutput("xdotool", {"search", "--onlyvisible", "--name", "^SmartPad$"}).section('\n', 0, 0);
        return !pad.isEmpty();
    }, 30000)) << "the SmartPad hotkey opened no window (a cold start can be slow)";
    ASSERT_TRUE(WaitFor([&pad] { return zvtest::CommandOutput("xdotool", {"getwindowfocus"}) == pad; }, 5000))
        << "the SmartPad did not get the focus";
    zvtest::CommandOutput("xdotool", {"type", "--delay", "20", "Notiz vor dem Ende"});
    QThread::msleep(300);

    ziven.terminate(); // SIGTERM
    ASSERT_TRUE(ziven.waitForFinished(15000)) << "SIGTERM did not end the program";
    EXPECT_EQ(ziven.exitStatus(), QProcess::NormalExit);
    QFile file(data + QStringLiteral("/ziven.txt"));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly)) << "nothing saved";
    EXPECT_EQ(QString::fromUtf8(file.readAll()), QStringLiteral("Notiz vor dem Ende"));
}
