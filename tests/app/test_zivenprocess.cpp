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

#include <support/httptestserver.h>
#include <support/programenvironment.h>
#include <support/updatesigning.h>
#include <support/waitfor.h>

#include <atomic>

using namespace ziven;

using zvtest::WaitFor;

namespace {

// Fixture: a temporary home and its environment on the offscreen platform, shared by every process
// a test starts. The single-instance socket lies under that home.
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
        // True when the socket file exists and an empty argument message is accepted within 500
        // ms.
        return QFileInfo::exists(FSocket) && TSingleInstance::SendArguments({}, FSocket, 500);
    }

    void Start(QProcess &process, const QString &program, const QStringList &args)
    {
        process.setProcessEnvironment(FEnv);
        // The program's stderr goes along with the test's output, while its stdout stays readable
        // through the QProcess.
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
    // The second start must find a running instance, so the first has to answer before the second
    // starts.
    ASSERT_TRUE(WaitFor([&] { return Answers(); }, 10000));
    QProcess second;
    Start(second, QStringLiteral(ZIVEN_EXE), {QStringLiteral("/standalone"), QStringLiteral("/run=notiz hallo")});
    ASSERT_TRUE(second.waitForFinished(10000));
    EXPECT_EQ(second.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(second.exitCode(), 0);
    // waitForFinished(0) returns false at once while the process is still running.
    EXPECT_FALSE(first.waitForFinished(0)); // still running
    // The autostart entry of a normal start names the switch it was started with.
    const auto exec = korvel::desktopentry::SplitExec(korvel::desktopentry::Value(
        korvel::desktopentry::ReadGroup(FHome.filePath(QStringLiteral(".config/autostart/ziven.desktop"))),
        QStringLiteral("Exec")));
    ASSERT_TRUE(exec.has_value());
    // Item 0 of the split Exec is the program; item 1 is the first switch.
    EXPECT_EQ(exec->value(1), QStringLiteral("/standalone"));
    // The shutdown request ends it.
    EXPECT_TRUE(TSingleInstance::ShutdownRunning(FSocket, 10000));
    // ShutdownRunning has returned by now; the five seconds cover the process itself ending.
    EXPECT_TRUE(first.waitForFinished(5000));
}

TEST_F(ZivenProcess, StartOutsideTheInstallFolderInstallsACopy)
{
    // A build folder outside the install folder; a start from there installs a copy.
    const QString build = FHome.filePath(QStringLiteral("build"));
    QDir().mkpath(build);
    ASSERT_TRUE(QFile::copy(QStringLiteral(ZIVEN_EXE), build + QStringLiteral("/ziven")));
    QFile::setPermissions(build + QStringLiteral("/ziven"), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    // A space and a percent sign are special in a desktop entry Exec line. The check at the end
    // shows the path still comes back as one argument.
    const QString data = FHome.filePath(QStringLiteral("a b%c"));
    QDir().mkpath(data);
    QProcess start;
    Start(start, build + QStringLiteral("/ziven"), {QStringLiteral("/datafolder=") + data});
    ASSERT_TRUE(start.waitForFinished(20000));
    // The started file ends with 1 after it installs and starts the copy, and the copy keeps
    // running.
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
    // Traced: ExpandExec with no files gives the installed path followed by "/datafolder=" plus
    // the path with "a b%c" whole.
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
        // The macro writes the command line text it sees into gelesen.txt, then loops forever.
        macro.write(QStringLiteral("var i: Integer;\nbegin\n  ZVString.FromText(ZVApp.CommandLine.Text).ToFile('%1');\n"
                                   "  while True do\n    i := i + 1;\nend.\n")
                        .arg(out)
                        .toUtf8());
    }
    QProcess program;
    Start(program, QStringLiteral(ZIVEN_EXE),
          {QStringLiteral("/standalone"), QStringLiteral("/datafolder=") + data, QStringLiteral("/run=endlos eins zwei")});
    ASSERT_TRUE(program.waitForStarted(5000));
    // The file gets content only once the macro has run.
    ASSERT_TRUE(WaitFor([&] { return QFileInfo(out).size() > 0; }, 10000)) << "the macro did not run";
    QFile read(out);
    ASSERT_TRUE(read.open(QIODevice::ReadOnly));
    // "/run=endlos eins zwei" gives the macro the command line "endlos eins zwei".
    EXPECT_EQ(QString::fromUtf8(read.readAll()).trimmed(), QStringLiteral("endlos eins zwei"));

    QElapsedTimer sinceShutdown;
    sinceShutdown.start();
    EXPECT_TRUE(TSingleInstance::ShutdownRunning(FSocket, 10000));
    ASSERT_TRUE(program.waitForFinished(10000));
    // The endless loop must not hold the program: it has to end within a second of the request.
    EXPECT_LT(sinceShutdown.elapsed(), 1000);
    EXPECT_EQ(program.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(program.exitCode(), 0);
}

// The command lines of the processes running a program file.
QList<QStringList> RunningCommandLines(const QString &program)
{
    QList<QStringList> found;
    // Entries that do not run the program, including names that are not process ids, drop out at
    // the canonical path comparison.
    for (const QString &pid : QDir(QStringLiteral("/proc")).entryList(QDir::Dirs)) {
        if (QFileInfo(QStringLiteral("/proc/%1/exe").arg(pid)).canonicalFilePath() != QFileInfo(program).canonicalFilePath())
            continue;
        QFile cmdline(QStringLiteral("/proc/%1/cmdline").arg(pid));
        if (!cmdline.open(QIODevice::ReadOnly))
            continue;
        QStringList args;
        // cmdline separates arguments with NUL bytes and ends with one, so splitting gives a
        // trailing empty piece, which is skipped here.
        for (const QByteArray &arg : cmdline.readAll().split('\0'))
            if (!arg.isEmpty())
                args << QString::fromLocal8Bit(arg);
        // Item 0 is the program itself, so only its arguments are kept.
        found << args.mid(1);
    }
    return found;
}

// An installed copy with AutoUpdate on finds a newer signed program: it downloads and starts
// it, and that one installs itself and runs with the greeting.
TEST_F(ZivenProcess, InstalledCopyUpdatesItselfFromASignedDownload)
{
    const QString keys = FHome.filePath(QStringLiteral("keys"));
    QDir().mkpath(keys);
    const QString key = ziventest::MakeUpdateKey(keys, QStringLiteral("key.pem"));
    ASSERT_FALSE(key.isEmpty());
    QFile built(QStringLiteral(ZIVEN_EXE));
    ASSERT_TRUE(built.open(QIODevice::ReadOnly));
    const QByteArray marker("--update-marker-");
    // The appended marker lets the installed file be told from the original by its size and its
    // last bytes.
    const QByteArray payload = built.readAll() + marker;
    const QByteArray signature = ziventest::SignUpdate(keys, QStringLiteral("key.pem"), payload);
    // A signature for this key is 64 bytes; any other size means signing failed.
    ASSERT_EQ(signature.size(), 64);

    TTestHttpServer server;
    ASSERT_NE(server.Port(), 0);
    std::atomic<int> infoRequests{0};
    server.SetResponder([&](const QByteArray &request) {
        TTestReply reply;
        if (request.startsWith("GET /update.xml ")) {
            // Offered once: the new copies find nothing newer.
            if (infoRequests++ == 0)
                reply.Body = "<Ziven version=\"99.0.0.0\" file=\"/ziven\"/>";
            else
                reply.Status = 404;
        } else if (request.startsWith("GET /ziven ")) {
            reply.Body = payload;
        } else if (request.startsWith("GET /ziven.sig ")) {
            reply.Body = signature;
        } else {
            reply.Status = 404;
        }
        return reply;
    });

    const QString data = FHome.filePath(QStringLiteral("daten"));
    QDir().mkpath(data);
    {
        QFile cfg(data + QStringLiteral("/ziven.cfg"));
        ASSERT_TRUE(cfg.open(QIODevice::WriteOnly));
        cfg.write(QStringLiteral("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<settings><version>4.0.0.1</version>"
                                 "<enviroment><updateserver>%1</updateserver><updatekey>%2</updatekey></enviroment>"
                                 "</settings>\n")
                      .arg(server.Url(QString()), key)
                      .toUtf8());
    }
    const QString installFolder = FHome.filePath(QStringLiteral(".local/share/Tessarin/Ziven"));
    const QString installed = installFolder + QStringLiteral("/ziven");
    QDir().mkpath(installFolder);
    ASSERT_TRUE(QFile::copy(QStringLiteral(ZIVEN_EXE), installed));
    QFile::setPermissions(installed, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    const QString temp = FHome.filePath(QStringLiteral("tmp"));
    QDir().mkpath(temp);
    // TMPDIR in the home lets the test see the update folders and check that they go away.
    FEnv.insert(QStringLiteral("TMPDIR"), temp);

    QProcess start;
    Start(start, installed, {QStringLiteral("/datafolder=") + data});
    // The start itself ends; the update then runs in other processes, so the checks below poll.
    ASSERT_TRUE(start.waitForFinished(30000));
    ASSERT_TRUE(WaitFor([&] { return QFileInfo(installed).size() == payload.size() && Answers(); }, 30000))
        << "the update was not installed";
    QFile result(installed);
    ASSERT_TRUE(result.open(QIODevice::ReadOnly));
    EXPECT_TRUE(result.readAll().endsWith(marker));
    EXPECT_TRUE(WaitFor([&] { return QDir(temp).entryList(QDir::Dirs | QDir::NoDotAndDotDot).isEmpty(); }, 10000))
        << QDir(temp).entryList(QDir::Dirs | QDir::NoDotAndDotDot).join(u',').toStdString();
    // Exactly one process runs the installed file: the updated copy, started with the data folder
    // and /updateinfo.
    const QList<QStringList> running = RunningCommandLines(installed);
    ASSERT_EQ(running.size(), 1);
    EXPECT_EQ(running.first(), QStringList({QStringLiteral("/datafolder=") + data, QStringLiteral("/updateinfo")}));
}

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
