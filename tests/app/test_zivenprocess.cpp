// Real ziven processes with a temporary home: a second start hands over and ends; a start
// from outside the install folder installs a copy and starts it.
#include <app/singleinstance.h>

#include <korvel/desktopentry.h>

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>

#include <gtest/gtest.h>

#include <functional>

#include <support/programenvironment.h>
#include <support/waitfor.h>

using namespace ziven;

using zvtest::WaitFor;

namespace {

class ZivenProcess : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(FHome.isValid());
        FEnv = zvtest::ProgramEnvironment(FHome.path(), QStringLiteral("offscreen"));
        FSocket = FHome.filePath(QStringLiteral("run/Ziven/ziven.socket"));
    }

    void TearDown() override
    {
        // Whatever still runs from this home is asked to end.
        TSingleInstance::ShutdownRunning(FSocket, 10000);
    }

    bool Answers() const
    {
        return QFileInfo::exists(FSocket) && TSingleInstance::SendArguments({}, FSocket, 500);
    }

    void Start(QProcess &process, const QString &program, const QStringList &args)
    {
        process.setProcessEnvironment(FEnv);
        process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        process.start(program, args);
    }

    QTemporaryDir FHome;
    QProcessEnvironment FEnv;
    QString FSocket;
};

} // namespace

TEST_F(ZivenProcess, SecondStartHandsOverAndEnds)
{
    QProcess first;
    Start(first, QStringLiteral(ZIVEN_EXE), {QStringLiteral("/standalone")});
    ASSERT_TRUE(first.waitForStarted(5000));
    ASSERT_TRUE(WaitFor([&] { return Answers(); }, 10000));
    QProcess second;
    Start(second, QStringLiteral(ZIVEN_EXE), {QStringLiteral("/standalone"), QStringLiteral("/run=notiz hallo")});
    ASSERT_TRUE(second.waitForFinished(10000));
    EXPECT_EQ(second.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(second.exitCode(), 0);
    EXPECT_FALSE(first.waitForFinished(0)); // still running
    // The autostart entry of a normal start names the switch it was started with.
    const auto exec = korvel::desktopentry::SplitExec(korvel::desktopentry::Value(
        korvel::desktopentry::ReadGroup(FHome.filePath(QStringLiteral(".config/autostart/ziven.desktop"))),
        QStringLiteral("Exec")));
    ASSERT_TRUE(exec.has_value());
    EXPECT_EQ(exec->value(1), QStringLiteral("/standalone"));
    // The shutdown request ends it.
    EXPECT_TRUE(TSingleInstance::ShutdownRunning(FSocket, 10000));
    EXPECT_TRUE(first.waitForFinished(5000));
}

TEST_F(ZivenProcess, StartOutsideTheInstallFolderInstallsACopy)
{
    const QString build = FHome.filePath(QStringLiteral("build"));
    QDir().mkpath(build);
    ASSERT_TRUE(QFile::copy(QStringLiteral(ZIVEN_EXE), build + QStringLiteral("/ziven")));
    QFile::setPermissions(build + QStringLiteral("/ziven"), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    const QString data = FHome.filePath(QStringLiteral("a b%c"));
    QDir().mkpath(data);
    QProcess start;
    Start(start, build + QStringLiteral("/ziven"), {QStringLiteral("/datafolder=") + data});
    ASSERT_TRUE(start.waitForFinished(20000));
    EXPECT_EQ(start.exitCode(), 1);
    const QString installed = FHome.filePath(QStringLiteral(".local/share/Tessarin/Ziven/ziven"));
    EXPECT_TRUE(QFileInfo(installed).isExecutable());
    // The copy runs from the install folder and got the data folder as one argument.
    ASSERT_TRUE(WaitFor([&] { return Answers(); }, 10000));
    const QString entry = FHome.filePath(QStringLiteral(".config/autostart/ziven.desktop"));
    ASSERT_TRUE(WaitFor([&] { return QFileInfo::exists(entry); }, 10000));
    const auto exec = korvel::desktopentry::SplitExec(
        korvel::desktopentry::Value(korvel::desktopentry::ReadGroup(entry), QStringLiteral("Exec")));
    ASSERT_TRUE(exec.has_value());
    EXPECT_EQ(korvel::desktopentry::ExpandExec(*exec, {}), (QStringList{installed, QStringLiteral("/datafolder=") + data}));
}

// A "/run=" macro reaches the command line of the window it was started in; one that never ends
// does not keep the program alive after the shutdown request.
TEST_F(ZivenProcess, RunMacroReachesTheCommandLineAndShutdownStopsIt)
{
    const QString data = FHome.filePath(QStringLiteral("daten"));
    const QString out = FHome.filePath(QStringLiteral("gelesen.txt"));
    QDir().mkpath(data + QStringLiteral("/Macros"));
    {
        QFile commands(data + QStringLiteral("/ziven.xml"));
        ASSERT_TRUE(commands.open(QIODevice::WriteOnly));
        commands.write("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<commands><command shortcut=\"endlos\" "
                       "description=\"Endlos\" execute=\"endlos.zvm\"/></commands>\n");
        QFile macro(data + QStringLiteral("/Macros/endlos.zvm"));
        ASSERT_TRUE(macro.open(QIODevice::WriteOnly));
        macro.write(QStringLiteral("var i: Integer;\nbegin\n  ZVString.FromText(ZVApp.CommandLine.Text).ToFile('%1');\n"
                                   "  while True do\n    i := i + 1;\nend.\n")
                        .arg(out)
                        .toUtf8());
    }
    QProcess program;
    Start(program, QStringLiteral(ZIVEN_EXE),
          {QStringLiteral("/standalone"), QStringLiteral("/datafolder=") + data, QStringLiteral("/run=endlos eins zwei")});
    ASSERT_TRUE(program.waitForStarted(5000));
    ASSERT_TRUE(WaitFor([&] { return QFileInfo(out).size() > 0; }, 10000)) << "the macro did not run";
    QFile read(out);
    ASSERT_TRUE(read.open(QIODevice::ReadOnly));
    EXPECT_EQ(QString::fromUtf8(read.readAll()).trimmed(), QStringLiteral("endlos eins zwei"));

    QElapsedTimer sinceShutdown;
    sinceShutdown.start();
    EXPECT_TRUE(TSingleInstance::ShutdownRunning(FSocket, 10000));
    ASSERT_TRUE(program.waitForFinished(10000));
    EXPECT_LT(sinceShutdown.elapsed(), 1000);
    EXPECT_EQ(program.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(program.exitCode(), 0);
}

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
