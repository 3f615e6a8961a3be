// The program as a user meets it: started on a real X server with a tray host, it shows its
// icon in the tray, and "Ziven! beenden" from the icon's menu ends it.
#include <gtest/gtest.h>

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>

#include <functional>
#include <string>

#include <support/programenvironment.h>
#include <support/waitfor.h>

namespace {


// Polls until check() gives a non-empty text or the deadline passes.
QString WaitFor(const std::function<QString()> &check, int ms = 15000)
{
    QDeadlineTimer deadline(ms);
    while (!deadline.hasExpired()) {
        const QString value = check();
        if (!value.isEmpty())
            return value;
        QThread::msleep(100);
    }
    return {};
}

class ProcessGuard
{
public:
    explicit ProcessGuard(QProcess &p) : FProcess(p) {}
    ~ProcessGuard()
    {
        if (FProcess.state() != QProcess::NotRunning) {
            FProcess.kill();
            FProcess.waitForFinished(5000);
        }
    }

private:
    QProcess &FProcess;
};

} // namespace

TEST(Tray, IconShowsAndMenuEndsTheProgram)
{
    if (qEnvironmentVariableIsEmpty("DISPLAY"))
        GTEST_SKIP() << "needs an X server (run under xvfb-run -a)";
    QTemporaryDir home;
    ASSERT_TRUE(home.isValid());

    QProcess trayer;
    ProcessGuard trayerGuard(trayer);
    trayer.start(QStringLiteral("trayer"), {"--edge", "top", "--align", "right", "--widthtype", "pixel",
                                             "--width", "120", "--height", "32"});
    // Its output goes with the test's: a tray host that never shows should say why.
    trayer.setProcessChannelMode(QProcess::ForwardedChannels);
    ASSERT_TRUE(trayer.waitForStarted());
    ASSERT_FALSE(WaitFor([] { return zvtest::CommandOutput("xdotool", {"search", "--class", "trayer"}); }).isEmpty())
        << "trayer " << (trayer.state() == QProcess::NotRunning ? "ended with " + std::to_string(trayer.exitCode()) : "runs")
        << "; windows:\n" << qPrintable(zvtest::CommandOutput("xwininfo", {"-root", "-tree"}));

    // One command: a first start would show its hint balloon, a window of the program's own.
    QDir().mkpath(home.filePath(QStringLiteral("Documents/Ziven")));
    QFile commands(home.filePath(QStringLiteral("Documents/Ziven/ziven.xml")));
    ASSERT_TRUE(commands.open(QIODevice::WriteOnly));
    commands.write("<commands><command shortcut=\"t\" description=\"Test\" execute=\"true\"/></commands>");
    commands.close();

    QProcess ziven;
    ProcessGuard zivenGuard(ziven);
    ziven.setProcessEnvironment(zvtest::ProgramEnvironment(home.path()));
    ziven.setProcessChannelMode(QProcess::ForwardedChannels);
    ziven.start(QStringLiteral(ZIVEN_EXE), {"/standalone"});
    ASSERT_TRUE(ziven.waitForStarted());

    // The tray icon is the program's window embedded in the tray host.
    const QString icon = WaitFor([] {
        return zvtest::CommandOutput("xdotool", {"search", "--onlyvisible", "--classname", "ziven"}).section('\n', 0, 0);
    });
    ASSERT_FALSE(icon.isEmpty()) << "no tray icon appeared";
    const QString parentTree = zvtest::CommandOutput("xwininfo", {"-root", "-tree"});
    const qsizetype panel = parentTree.indexOf(QStringLiteral("\"trayer\")"));
    const qsizetype iconAt = parentTree.indexOf(QStringLiteral("0x%1").arg(icon.toULongLong(), 0, 16));
    ASSERT_GE(panel, 0);
    EXPECT_GT(iconAt, panel) << "icon window is not inside the tray host:\n" << qPrintable(parentTree);

    zvtest::CommandOutput("xdotool", {"mousemove", "--window", icon, "8", "8", "click", "3"});
    const QString menu = WaitFor([&icon] {
        const QStringList windows = zvtest::CommandOutput("xdotool", {"search", "--onlyvisible", "--classname", "ziven"}).split('\n');
        for (const QString &w : windows)
            if (!w.isEmpty() && w != icon)
                return w;
        return QString();
    });
    ASSERT_FALSE(menu.isEmpty()) << "the tray menu did not open";
    zvtest::CommandOutput("xdotool", {"key", "--clearmodifiers", "Up", "Return"}); // the shutdown item is the last

    ASSERT_TRUE(ziven.waitForFinished(15000)) << "Ziven! beenden did not end the program";
    EXPECT_EQ(ziven.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(ziven.exitCode(), 0);
}
