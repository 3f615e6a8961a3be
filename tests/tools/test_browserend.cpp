// The real program with browser windows on a real X server: a command with the built-in browser
// opens its window in the program ziven-browser; the main hotkey closes it; a held instance
// (Shift) and a modal window are both gone when the program is asked to shut down, and the
// program ends with code 0 at once.
#include <app/singleinstance.h>
#include <commands/commandlist.h>
#include <support/httptestserver.h>
#include <support/programenvironment.h>
#include <support/waitfor.h>
#include <support/windowmanager.h>

#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QProcess>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QThread>

#include <gtest/gtest.h>

#include <cstdio>

using zvtest::CommandOutput;
using zvtest::WaitFor;

namespace {

// The ziven-browser processes running now.
QList<qint64> BrowserProcesses()
{
    QList<qint64> found;
    const QString program = QFileInfo(QStringLiteral(ZIVEN_BROWSER_EXE)).canonicalFilePath();
    for (const QString &entry : QDir(QStringLiteral("/proc")).entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        bool number = false;
        const qint64 pid = entry.toLongLong(&number);
        if (number && QFileInfo(QStringLiteral("/proc/%1/exe").arg(pid)).canonicalFilePath() == program)
            found << pid;
    }
    return found;
}

QString VisibleBrowserWindow()
{
    return CommandOutput(QStringLiteral("xdotool"), {QStringLiteral("search"), QStringLiteral("--onlyvisible"),
                                                     QStringLiteral("--name"), QStringLiteral("^WebBrowser$")})
        .section(QLatin1Char('\n'), 0, 0);
}

} // namespace

TEST(BrowserEnd, HotkeyClosesTheModalWindowAndShutdownEndsEveryBrowser)
{
    if (qEnvironmentVariableIsEmpty("DISPLAY"))
        GTEST_SKIP() << "needs an X server (run under xvfb-run -a)";
    EnsureCoreApplication();
    zvtest::TWindowManager windowManager;
    ASSERT_TRUE(windowManager.Start());
    ASSERT_TRUE(BrowserProcesses().isEmpty());

    TTestHttpServer server;
    ASSERT_NE(server.Port(), 0);
    server.SetResponder([](const QByteArray &) {
        TTestReply reply;
        reply.Headers << "Content-Type: text/html; charset=utf-8";
        reply.Body = "<html><head><title>Seite</title></head><body><p>Inhalt</p></body></html>";
        return reply;
    });

    QTemporaryDir home;
    const QString data = home.filePath(QStringLiteral("daten"));
    ASSERT_TRUE(QDir().mkpath(data));
    ziven::TCommandList commands;
    ziven::TCommandItem page;
    page.ShortCut = QStringLiteral("seite");
    page.Execute = server.Url(QStringLiteral("/seite"));
    page.Flags = 2;
    commands.Add(page);
    ASSERT_TRUE(commands.Save(data + QStringLiteral("/ziven.xml")));

    QProcessEnvironment env = zvtest::ProgramEnvironment(home.path());
    env.insert(QStringLiteral("ZIVEN_BROWSER"), QStringLiteral(ZIVEN_BROWSER_EXE));
    const QStringList base = {QStringLiteral("/standalone"), QStringLiteral("/datafolder=") + data};
    const auto start = [&env, &base](QProcess &p, const QString &run) {
        p.setProcessEnvironment(env);
        p.setProcessChannelMode(QProcess::ForwardedChannels);
        p.start(QStringLiteral(ZIVEN_EXE), base + QStringList{QStringLiteral("/run=") + run});
        return p.waitForStarted();
    };
    QProcess ziven;
    ASSERT_TRUE(start(ziven, QStringLiteral("seite")));
    const auto guard = qScopeGuard([&ziven] {
        if (ziven.state() != QProcess::NotRunning) {
            ziven.kill();
            ziven.waitForFinished(5000);
        }
    });

    // The command opened a modal window; the main hotkey closes it like any tool window.
    ASSERT_TRUE(WaitFor([] { return !VisibleBrowserWindow().isEmpty(); }, 60000)) << "no browser window";
    ASSERT_EQ(BrowserProcesses().size(), 1);
    CommandOutput(QStringLiteral("xdotool"), {QStringLiteral("key"), QStringLiteral("--clearmodifiers"), QStringLiteral("ctrl+alt+space")});
    EXPECT_TRUE(WaitFor([] { return BrowserProcesses().isEmpty(); }, 10000)) << "the hotkey left the browser open";

    // With Shift held the window becomes a held instance: its process stays, its window hides.
    CommandOutput(QStringLiteral("xdotool"), {QStringLiteral("keydown"), QStringLiteral("shift")});
    QProcess second;
    ASSERT_TRUE(start(second, QStringLiteral("seite")));
    const bool heldStarted = WaitFor([] { return BrowserProcesses().size() == 1; }, 30000);
    QThread::msleep(200);
    CommandOutput(QStringLiteral("xdotool"), {QStringLiteral("keyup"), QStringLiteral("shift")});
    ASSERT_TRUE(heldStarted);
    second.waitForFinished(10000);
    EXPECT_TRUE(WaitFor([] { return VisibleBrowserWindow().isEmpty(); }, 30000)) << "the held window stayed visible";

    // And a modal one on top of it.
    QProcess third;
    ASSERT_TRUE(start(third, QStringLiteral("seite")));
    ASSERT_TRUE(WaitFor([] { return !VisibleBrowserWindow().isEmpty(); }, 60000)) << "no modal browser window";
    EXPECT_EQ(BrowserProcesses().size(), 2);
    third.waitForFinished(10000);

    // The shutdown request unwinds the modal wait and ends everything.
    QElapsedTimer timer;
    timer.start();
    ASSERT_TRUE(ziven::TSingleInstance::ShutdownRunning(home.filePath(QStringLiteral("run/Ziven/ziven.socket")), 5000));
    ASSERT_TRUE(ziven.waitForFinished(10000));
    std::printf("shutdown took %lld ms\n", timer.elapsed());
    EXPECT_EQ(ziven.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(ziven.exitCode(), 0);
    EXPECT_LT(timer.elapsed(), 5000);
    EXPECT_TRUE(WaitFor([] { return BrowserProcesses().isEmpty(); }, 3000)) << "a browser outlived the program";
}
