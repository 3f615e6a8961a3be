/*
 * Tests the start-up path: parsing of the switches, the choice of data folder, the autostart
 * entry, background tasks that keep the event loop turning, the list of open windows, handing over
 * to an installed copy, and a second start that hands its run switch to the first and ends.
 * Several functions take their folders from HOME and the XDG variables, so tests point these at
 * temporary folders before calling. Initialize ties the pieces together: it creates the data
 * folder, writes the autostart entry and either listens on the socket or hands over to the
 * instance already running.
 */
#include <app/autostart.h>
#include <app/backgroundprocess.h>
#include <app/instancelist.h>
#include <app/selfinstall.h>
#include <app/singleinstance.h>
#include <app/startup.h>
#include <app/startoptions.h>

#include <korvel/desktopentry.h>

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <QThread>
#include <QThreadPool>

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <stdexcept>

using namespace ziven;

TEST(Startup, SwitchesMatchByPrefixIgnoringCase)
{
    // Parse skips the first element as the program name and matches switches by prefix in any
    // case; the first "/run=" wins and values are trimmed, so " /tmp/x " becomes "/tmp/x".
    const TStartOptions options = TStartOptions::Parse({QStringLiteral("ziven"), QStringLiteral("/RUN=calc 1+1 "),
                                                        QStringLiteral("/run=second"), QStringLiteral("/StandAlone"),
                                                        QStringLiteral("/datafolder= /tmp/x ")});
    ASSERT_TRUE(options.Run.has_value());
    EXPECT_EQ(*options.Run, QStringLiteral("calc 1+1")); // first match, trimmed
    EXPECT_TRUE(options.Standalone);
    EXPECT_EQ(options.DataFolder.value_or(QString()), QStringLiteral("/tmp/x"));
    EXPECT_FALSE(options.NoShadows);
    EXPECT_FALSE(options.UpdateInfo);

    // "/run" without "=" is not the run switch; the program name is no argument.
    const TStartOptions bare = TStartOptions::Parse({QStringLiteral("/run=x"), QStringLiteral("/run"), QStringLiteral("/updateinfo")});
    EXPECT_FALSE(bare.Run.has_value());
    EXPECT_TRUE(bare.UpdateInfo);
    // An empty value is still a present switch ("/run=?" included).
    EXPECT_EQ(SwitchValue({QStringLiteral("z"), QStringLiteral("/run=?")}, QStringLiteral("/run=")).value_or(QStringLiteral("-")),
              QStringLiteral("?"));
}

TEST(Startup, DataFolderRule)
{
    QTemporaryDir dir;
    // HOME and XDG_CONFIG_HOME point into the temporary folder, so the fallback ends up there.
    qputenv("HOME", dir.path().toUtf8());
    qputenv("XDG_CONFIG_HOME", dir.filePath(QStringLiteral(".config")).toUtf8());
    const QString fallback = ResolveDataFolder(std::nullopt);
    EXPECT_TRUE(fallback.endsWith(QStringLiteral("/Ziven")));
    EXPECT_TRUE(fallback.startsWith(dir.path()));
    QDir().mkpath(dir.filePath(QStringLiteral("daten")));
    struct Row { const char *name; std::optional<QString> value; QString expected; };
    // A folder that exists is used with any trailing slash dropped, and "~" is read against HOME;
    // a missing folder, an empty value or no value all give the fallback.
    const Row rows[] = {
        {"existing", dir.filePath(QStringLiteral("daten")), dir.filePath(QStringLiteral("daten"))},
        {"trailing delimiter", dir.filePath(QStringLiteral("daten/")), dir.filePath(QStringLiteral("daten"))},
        {"home relative", QStringLiteral("~/daten"), dir.filePath(QStringLiteral("daten"))},
        {"missing folder is ignored", dir.filePath(QStringLiteral("fehlt")), fallback},
        {"empty", QString(), fallback},
        {"absent", std::nullopt, fallback},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(ResolveDataFolder(row.value), row.expected);
    }
    EXPECT_TRUE(InstallFolder().endsWith(QStringLiteral("/Tessarin/Ziven")));
}

TEST(Startup, AutostartEntryQuotesEachArgument)
{
    QTemporaryDir dir;
    qputenv("XDG_CONFIG_HOME", dir.filePath(QStringLiteral("config")).toUtf8());
    // A space and "%" in the value test quoting, since "%" starts a field code in a desktop
    // entry's Exec line.
    TStartOptions options = TStartOptions::Parse({QStringLiteral("ziven"), QStringLiteral("/standalone"),
                                                  QStringLiteral("/datafolder=/tmp/a b%c")});
    // The switches are rebuilt as separate arguments with the data folder given; the program name
    // is left out.
    const QStringList arguments = AutostartArguments(options, QStringLiteral("/tmp/a b%c"));
    EXPECT_EQ(arguments, (QStringList{QStringLiteral("/standalone"), QStringLiteral("/datafolder=/tmp/a b%c")}));
    // The program path holds a space, quotes and "$" so that every quoting rule is exercised.
    const QString program = QStringLiteral("/opt/my \"tools\"/$ziven");
    ASSERT_TRUE(WriteAutostartEntry(program, arguments));
    // The entry is named after the program's base name and placed under XDG_CONFIG_HOME/autostart.
    const QString file = dir.filePath(QStringLiteral("config/autostart/$ziven.desktop"));
    ASSERT_EQ(AutostartFile(program), file);
    QFile entry(file);
    ASSERT_TRUE(entry.open(QIODevice::ReadOnly));
    QString exec;
    for (const QByteArray &line : entry.readAll().split('\n')) {
        if (line.startsWith("Exec="))
            exec = QString::fromUtf8(line.mid(5));
    }
    // Split by the Desktop Entry rules, the line gives back every argument unchanged.
    const auto argv = korvel::desktopentry::SplitExec(exec);
    ASSERT_TRUE(argv.has_value());
    EXPECT_EQ(korvel::desktopentry::ExpandExec(*argv, {}), QStringList{program} + arguments);
    // Rewritten on every start: without switches the entry carries no arguments.
    ASSERT_TRUE(WriteAutostartEntry(program, AutostartArguments(TStartOptions::Parse({QStringLiteral("z")}), {})));
    const auto plain = korvel::desktopentry::SplitExec(
        korvel::desktopentry::Value(korvel::desktopentry::ReadGroup(file), QStringLiteral("Exec")));
    EXPECT_EQ(plain.value_or(QStringList()).size(), 1);
}

TEST(Startup, BackgroundProcess)
{
    int starts = 0, stops = 0;
    // Building the runner makes it Current; the two callbacks are counted around each background
    // task.
    TBackgroundRunner runner([&] { ++starts; }, [&] { ++stops; });
    ASSERT_EQ(TBackgroundRunner::Current(), &runner);

    std::atomic<int> value{0};
    // The task runs elsewhere and true comes back once it has finished; a task that throws gives
    // false.
    EXPECT_TRUE(runner.CreateBackgroundProcess([&] { value = 42; }));
    EXPECT_EQ(value.load(), 42);
    EXPECT_FALSE(runner.CreateBackgroundProcess([] { throw std::runtime_error("boom"); }));

    // At the time-out the waiter returns at once; the late task writes only into what it owns.
    auto late = std::make_shared<std::atomic<bool>>(false);
    QElapsedTimer timer;
    timer.start();
    // The task sleeps 1500 ms against a 200 ms limit, so false comes back early; the lambda holds
    // a copy of the shared pointer, so the flag outlives this stack frame. Start and stop are
    // counted for all three tasks.
    EXPECT_FALSE(runner.CreateBackgroundProcess(
        [late] {
            QThread::msleep(1500);
            *late = true;
        },
        200));
    EXPECT_LT(timer.elapsed(), 1200);
    EXPECT_FALSE(late->load());
    EXPECT_EQ(starts, 3);
    EXPECT_EQ(stops, 3);

    // Events keep flowing while it waits.
    bool delivered = false;
    QMetaObject::invokeMethod(QCoreApplication::instance(), [&] { delivered = true; }, Qt::QueuedConnection);
    // ThreadSleep keeps delivering events, so the queued call has run after 100 ms.
    ThreadSleep(100);
    EXPECT_TRUE(delivered);
    // Waits for the late task as well, after which its flag is set.
    TBackgroundRunner::WaitForDone();
    EXPECT_TRUE(late->load());
}

TEST(Startup, InstanceListOwnsItsWindows)
{
    TInstanceList list;
    int changes = 0;
    // Five changes are expected: two adds, one rename, one removal and one window destroyed;
    // renaming with nullptr changes nothing.
    QObject::connect(&list, &TInstanceList::Changed, &list, [&] { ++changes; });
    auto *first = new QObject;
    auto *second = new QObject;
    QPointer<QObject> firstGuard(first);
    list.Add(QStringLiteral("WebBrowser"), QStringLiteral("Seite 1"), first);
    list.Add(QStringLiteral("WebBrowser"), QStringLiteral("Seite 2"), second);
    ASSERT_EQ(list.Count(), 2);
    EXPECT_EQ(list.Item(1).Description, QStringLiteral("Seite 2"));
    // A window that learns its title later renames its own entry only.
    list.SetDescription(second, QStringLiteral("Titel"));
    list.SetDescription(nullptr, QStringLiteral("niemand"));
    EXPECT_EQ(list.Item(0).Description, QStringLiteral("Seite 1"));
    EXPECT_EQ(list.Item(1).Description, QStringLiteral("Titel"));

    list.Remove(0); // frees the window
    // The removed window is deleted as a deferred delete, so those events are handled before the
    // guard is checked.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(firstGuard.isNull());
    ASSERT_EQ(list.Count(), 1);

    delete second; // closed elsewhere: the entry goes by itself
    // The list notices the destroyed window and drops its entry without a call.
    EXPECT_EQ(list.Count(), 0);
    EXPECT_EQ(changes, 5);
}

TEST(Startup, HandOverInstallsACopyAndStartsIt)
{
    QTemporaryDir dir;
    qputenv("XDG_RUNTIME_DIR", dir.path().toUtf8());
    // The "program": a script that records the arguments it was started with.
    const QString program = dir.filePath(QStringLiteral("build/ziven"));
    const QString record = dir.filePath(QStringLiteral("record"));
    QDir().mkpath(dir.filePath(QStringLiteral("build")));
    {
        QFile script(program);
        ASSERT_TRUE(script.open(QIODevice::WriteOnly));
        // The script writes to a temporary file and then renames it, so the polling loop never
        // reads a half-written record.
        script.write("#!/bin/sh\nfor a in \"$@\"; do printf '[%s]' \"$a\"; done > " + record.toUtf8() + ".tmp\n"
                     "mv " + record.toUtf8() + ".tmp " + record.toUtf8() + "\n");
    }
    QFile::setPermissions(program, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    // The browser window's program beside it goes along.
    ASSERT_TRUE(QFile::copy(program, dir.filePath(QStringLiteral("build/ziven-browser"))));
    const QString install = dir.filePath(QStringLiteral("share/Tessarin/Ziven"));
    const TStartOptions options = TStartOptions::Parse({program});
    // Started from the build folder without switches, this is not a normal start; /standalone
    // makes it one.
    EXPECT_FALSE(IsNormalStart(options, program, install));
    EXPECT_TRUE(IsNormalStart(TStartOptions::Parse({program, QStringLiteral("/standalone")}), program, install));

    QString installed;
    // HandOver copies the program and the browser program beside it into the install folder,
    // starts the copy, and reports the installed path.
    ASSERT_EQ(HandOver(program, {program, QStringLiteral("/datafolder=/tmp/a b%c"), QStringLiteral("/second")},
                       install, dir.filePath(QStringLiteral("none.socket")), 0, &installed),
              hoStarted);
    EXPECT_EQ(installed, install + QStringLiteral("/ziven"));
    EXPECT_TRUE(QFileInfo(installed).isExecutable());
    EXPECT_TRUE(QFileInfo(install + QStringLiteral("/ziven-browser")).isExecutable());
    EXPECT_TRUE(IsNormalStart(options, installed, install));
    QElapsedTimer timer;
    timer.start();
    while (!QFile::exists(record) && timer.elapsed() < 5000)
        QThread::msleep(20);
    QFile result(record);
    ASSERT_TRUE(result.open(QIODevice::ReadOnly));
    EXPECT_EQ(result.readAll(), QByteArray("[/datafolder=/tmp/a b%c]")); // the first argument, unchanged
    // Replacing the installed copy works while it exists (a running program cannot be written over).
    result.close();
    QFile::remove(record);
    // A second hand-over writes over the installed copy that is already there and starts it again.
    EXPECT_EQ(HandOver(program, {program}, install, dir.filePath(QStringLiteral("none.socket")), 0), hoStarted);
    timer.restart();
    while (!QFile::exists(record) && timer.elapsed() < 5000)
        QThread::msleep(20);
    EXPECT_TRUE(QFile::exists(record));
    // The install folder cannot be created under /proc, so the result is hoFolderFailed.
    EXPECT_EQ(HandOver(program, {program}, QStringLiteral("/proc/none"), {}, 0), hoFolderFailed);
}

TEST(Startup, SecondStartHandsOverAndEnds)
{
    QTemporaryDir dir;
    qputenv("XDG_CONFIG_HOME", dir.filePath(QStringLiteral("config")).toUtf8());
    const QString socket = dir.filePath(QStringLiteral("s.socket"));
    const QString program = dir.filePath(QStringLiteral("bin/ziven"));
    const QString data = dir.filePath(QStringLiteral("daten"));
    TSingleInstance first(socket);
    // The first start listens, creates the data folder and writes the autostart entry.
    const TStartupDecision one = Initialize({program, QStringLiteral("/standalone")}, program, data,
                                            dir.filePath(QStringLiteral("install")), first);
    EXPECT_TRUE(one.Continue);
    EXPECT_TRUE(first.IsListening());
    EXPECT_TRUE(QFileInfo(data).isDir());
    EXPECT_TRUE(QFileInfo::exists(AutostartFile(program)));
    EXPECT_EQ(ConfigXmlPath(data, program), data + QStringLiteral("/ziven.xml"));

    QStringList runs;
    QObject::connect(&first, &TSingleInstance::RunRequested, &first, [&](const QString &t) { runs << t; });
    TSingleInstance second(socket);
    // The second start finds the first listening, hands over its arguments and returns Continue
    // false with exit code 0.
    const TStartupDecision two = Initialize({program, QStringLiteral("/standalone"), QStringLiteral("/Run=notiz hallo")},
                                            program, data, dir.filePath(QStringLiteral("install")), second);
    EXPECT_FALSE(two.Continue);
    EXPECT_EQ(two.ExitCode, 0);
    QElapsedTimer timer;
    timer.start();
    // The first instance handles the handed-over run switch only while events are processed.
    while (runs.isEmpty() && timer.elapsed() < 3000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    EXPECT_EQ(runs, QStringList{QStringLiteral("notiz hallo")});
}

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
