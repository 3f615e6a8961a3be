// In a Wayland session the program runs on Xwayland by itself: under weston's headless back end
// with Xwayland it starts without a word on its output, and a second start shows the window.
#include <app/singleinstance.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <support/programenvironment.h>
#include <support/waitfor.h>

using namespace ziven;
using zvtest::WaitFor;

namespace {

// Fixture: a temporary home whose environment says Wayland session with no DISPLAY. Tests add
// WAYLAND_DISPLAY and DISPLAY as each case needs them.
class Wayland : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(FHome.isValid());
        FEnv = zvtest::ProgramEnvironment(FHome.path());
        FEnv.remove(QStringLiteral("DISPLAY"));
        FEnv.insert(QStringLiteral("XDG_SESSION_TYPE"), QStringLiteral("wayland"));
        // The single-instance socket under the home; Answers and TearDown use it.
        FSocket = FHome.filePath(QStringLiteral("run/Ziven/ziven.socket"));
    }

    void TearDown() override
    {
        // The program is asked to end before weston stops, so it does not lose its display while
        // still running. Any leftover process then gets terminate, and kill if it does not end in
        // five seconds.
        TSingleInstance::ShutdownRunning(FSocket, 10000);
        for (QProcess *p : {&FFirst, &FWeston}) {
            if (p->state() == QProcess::NotRunning)
                continue;
            p->terminate();
            if (!p->waitForFinished(5000))
                p->kill();
            p->waitForFinished(2000);
        }
    }

    // True when the socket file exists and an empty argument message gets through within 500 ms.
    // The program treats such a message as a second start.
    bool Answers() const { return QFileInfo::exists(FSocket) && TSingleInstance::SendArguments({}, FSocket, 500); }

    // The Xwayland display weston announces in its log, e.g. ":1"; empty when it does not come.
    QString StartWeston()
    {
        const QString log = FHome.filePath(QStringLiteral("weston.log"));
        FWeston.setProcessEnvironment(FEnv);
        FWeston.setProcessChannelMode(QProcess::MergedChannels);
        FWeston.start(QStringLiteral("weston"),
                      {QStringLiteral("--backend=headless-backend.so"), QStringLiteral("--xwayland"),
                       QStringLiteral("--socket=wayland-zvtest"), QStringLiteral("--idle-time=0"),
                       QStringLiteral("--log=") + log});
        if (!FWeston.waitForStarted(5000))
            return {};
        // Captures the display text, e.g. ":1" from "xserver listening on display :1".
        static const QRegularExpression listening(QStringLiteral("xserver listening on display (:\\d+)"));
        QString display;
        WaitFor([&] {
            QFile file(log);
            if (file.open(QIODevice::ReadOnly))
                display = listening.match(QString::fromUtf8(file.readAll())).captured(1);
            // The whole log is read again on each poll. Polling stops when a display shows up or
            // weston has ended, so a failed weston does not cost the full 30 seconds.
            return !display.isEmpty() || FWeston.state() == QProcess::NotRunning;
        }, 30000);
        return display;
    }

    // Which Qt platform plug-in a process has loaded.
    static bool Loaded(qint64 pid, const QString &plugin)
    {
        // /proc/<pid>/maps lists the files mapped into the process, so a loaded plug-in shows its
        // library path. A substring match lets "libqwayland" cover any Wayland plug-in library.
        QFile maps(QStringLiteral("/proc/%1/maps").arg(pid));
        return maps.open(QIODevice::ReadOnly) && maps.readAll().contains(plugin.toUtf8());
    }

    QTemporaryDir FHome;
    QProcessEnvironment FEnv;
    QString FSocket;
    QProcess FWeston;
    QProcess FFirst;
};

} // namespace

TEST_F(Wayland, RunsOnXwaylandSilentlyAndASecondStartShowsTheWindow)
{
    if (QStandardPaths::findExecutable(QStringLiteral("weston")).isEmpty()
        || QStandardPaths::findExecutable(QStringLiteral("Xwayland")).isEmpty()
        || QStandardPaths::findExecutable(QStringLiteral("xdotool")).isEmpty())
        GTEST_SKIP() << "weston, Xwayland or xdotool missing (scripts/install-deps.sh)";
    const QString display = StartWeston();
    ASSERT_FALSE(display.isEmpty()) << "weston did not start Xwayland";
    // With both variables set, as in a real Wayland session with Xwayland, the program is expected
    // to choose xcb by itself.
    FEnv.insert(QStringLiteral("WAYLAND_DISPLAY"), QStringLiteral("wayland-zvtest"));
    FEnv.insert(QStringLiteral("DISPLAY"), display);

    // One command: a first start would show its hint balloon, a window of the program's own.
    QDir(FHome.path()).mkpath(QStringLiteral("Documents/Ziven"));
    QFile commands(FHome.filePath(QStringLiteral("Documents/Ziven/ziven.xml")));
    ASSERT_TRUE(commands.open(QIODevice::WriteOnly));
    commands.write("<commands><command shortcut=\"t\" description=\"Test\" execute=\"true\"/></commands>");
    commands.close();

    FFirst.setProcessEnvironment(FEnv);
    FFirst.start(QStringLiteral(ZIVEN_EXE), {QStringLiteral("/standalone")});
    ASSERT_TRUE(FFirst.waitForStarted(5000));
    // xdotool runs with FEnv so it searches the Xwayland display. visibleOnly puts --onlyvisible
    // right after "search".
    const auto windows = [&](bool visibleOnly) {
        QProcess search;
        search.setProcessEnvironment(FEnv);
        QStringList args{QStringLiteral("search"), QStringLiteral("--class"), QStringLiteral("ziven")};
        if (visibleOnly)
            args.insert(1, QStringLiteral("--onlyvisible"));
        search.start(QStringLiteral("xdotool"), args);
        search.waitForFinished(10000);
        return QString::fromUtf8(search.readAllStandardOutput()).trimmed();
    };
    const auto visibleWindows = [&] { return windows(true); };
    // Ready without asking the instance: a message on its socket is a second start.
    ASSERT_TRUE(WaitFor([&] { return QFileInfo::exists(FSocket) && !windows(false).isEmpty(); }, 60000))
        << FFirst.readAllStandardError().toStdString();
    EXPECT_TRUE(Loaded(FFirst.processId(), QStringLiteral("libqxcb.so")));
    EXPECT_FALSE(Loaded(FFirst.processId(), QStringLiteral("libqwayland")));
    EXPECT_TRUE(visibleWindows().isEmpty()) << "shown before it was called";

    QProcess second;
    second.setProcessEnvironment(FEnv);
    second.start(QStringLiteral(ZIVEN_EXE), {QStringLiteral("/standalone")});
    // The second start hands its arguments over and ends with 0; the first must then show its
    // window.
    ASSERT_TRUE(second.waitForFinished(30000));
    EXPECT_EQ(second.exitCode(), 0);
    EXPECT_TRUE(WaitFor([&] { return !visibleWindows().isEmpty(); }, 20000)) << "the second start did not show the window";
    // readAll reads the current read channel, standard output by default, and the second start
    // must print nothing.
    EXPECT_EQ(second.readAll(), QByteArray());
    EXPECT_EQ(FFirst.readAllStandardError(), QByteArray());
    EXPECT_EQ(FFirst.readAllStandardOutput(), QByteArray());
}

// A platform the user chose stays; without an X display the start ends with one line.
TEST_F(Wayland, ChosenPlatformStaysAndNoXDisplayIsOneLine)
{
    // SetUp removed DISPLAY, and this Wayland display does not exist. The start must end with a
    // non-zero code, a single line on stderr and no socket.
    FEnv.insert(QStringLiteral("WAYLAND_DISPLAY"), QStringLiteral("wayland-nowhere"));
    QProcess noX;
    noX.setProcessEnvironment(FEnv);
    noX.start(QStringLiteral(ZIVEN_EXE), {QStringLiteral("/standalone")});
    ASSERT_TRUE(noX.waitForFinished(30000));
    EXPECT_NE(noX.exitCode(), 0);
    EXPECT_EQ(noX.readAllStandardError(),
              QByteArray("ziven: no X display (DISPLAY is not set); start it in a desktop session or under xvfb-run.\n"));
    EXPECT_FALSE(QFileInfo::exists(FSocket));

    // A platform set in QT_QPA_PLATFORM is kept. Answers is used here since no window check
    // follows.
    FEnv.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    FFirst.setProcessEnvironment(FEnv);
    FFirst.start(QStringLiteral(ZIVEN_EXE), {QStringLiteral("/standalone")});
    ASSERT_TRUE(FFirst.waitForStarted(5000));
    ASSERT_TRUE(WaitFor([&] { return Answers(); }, 30000));
    EXPECT_TRUE(Loaded(FFirst.processId(), QStringLiteral("libqoffscreen.so")));
    EXPECT_FALSE(Loaded(FFirst.processId(), QStringLiteral("libqxcb.so")));
}

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
