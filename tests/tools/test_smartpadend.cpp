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

namespace {

QString Cmd(const QString &program, const QStringList &args)
{
    QProcess p;
    p.start(program, args);
    p.waitForFinished(10000);
    return QString::fromLocal8Bit(p.readAllStandardOutput()).trimmed();
}

bool WaitFor(const std::function<bool()> &done, int ms = 15000)
{
    QDeadlineTimer deadline(ms);
    while (!done()) {
        if (deadline.hasExpired())
            return false;
        QThread::msleep(100);
    }
    return true;
}

} // namespace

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

    QProcess ziven;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("HOME", home.path());
    env.insert("XDG_RUNTIME_DIR", home.path());
    env.remove("QT_QPA_PLATFORM");
    ziven.setProcessEnvironment(env);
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
        Cmd("xdotool", {"key", "--clearmodifiers", "ctrl+shift+q"});
        QThread::msleep(300);
        pad = Cmd("xdotool", {"search", "--onlyvisible", "--name", "^SmartPad$"}).section('\n', 0, 0);
        return !pad.isEmpty();
    }, 30000)) << "the SmartPad hotkey opened no window (a cold start can be slow)";
    ASSERT_TRUE(WaitFor([&pad] { return Cmd("xdotool", {"getwindowfocus"}) == pad; }, 5000))
        << "the SmartPad did not get the focus";
    Cmd("xdotool", {"type", "--delay", "20", "Notiz vor dem Ende"});
    QThread::msleep(300);

    ziven.terminate(); // SIGTERM
    ASSERT_TRUE(ziven.waitForFinished(15000)) << "SIGTERM did not end the program";
    EXPECT_EQ(ziven.exitStatus(), QProcess::NormalExit);
    QFile file(data + QStringLiteral("/ziven.txt"));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly)) << "nothing saved";
    EXPECT_EQ(QString::fromUtf8(file.readAll()), QStringLiteral("Notiz vor dem Ende"));
}
