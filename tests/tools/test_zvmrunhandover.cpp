// zvmrun beside the real program on a real X server: SmartPad inserts and to-do entries are
// handed to the program, which puts them into its open SmartPad and its list; other changes of
// the program's to-do list stop the macro.
#include <app/settings.h>
#include <tools/todo/todolist.h>

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QThread>

#include <gtest/gtest.h>

#include <support/programenvironment.h>
#include <support/waitfor.h>

using zvtest::CommandOutput;
using zvtest::WaitFor;

namespace {

QPair<QString, int> RunMacro(const QString &home, const QString &data, const QString &body)
{
    const QString macro = home + QStringLiteral("/m.zvm");
    QFile file(macro);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return {QStringLiteral("<no macro>"), -1};
    file.write((QStringLiteral("begin\n") + body + QStringLiteral("\nend.")).toUtf8());
    file.close();
    QProcess run;
    run.setProcessEnvironment(zvtest::ProgramEnvironment(home));
    run.start(QStringLiteral(ZVMRUN_PATH), {QStringLiteral("/datafolder=") + data, macro});
    if (!run.waitForFinished(60000))
        return {QStringLiteral("<hangs>"), -1};
    return {QString::fromUtf8(run.readAllStandardOutput()), run.exitCode()};
}

} // namespace

TEST(ZvmrunHandOver, TheRunningProgramTakesSmartPadAndToDoChanges)
{
    if (qEnvironmentVariableIsEmpty("DISPLAY") || QStandardPaths::findExecutable(QStringLiteral("xdotool")).isEmpty())
        GTEST_SKIP() << "needs an X server (run under xvfb-run -a) and xdotool";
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
    const QString toDoFile = home.filePath(QStringLiteral("Documents/Ziven/ziven.tdl"));

    // Xvfb resets whenever its last client leaves: one client stays for the whole test.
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

    QString pad;
    ASSERT_TRUE(WaitFor([&pad] {
        CommandOutput("xdotool", {"key", "--clearmodifiers", "ctrl+shift+q"});
        QThread::msleep(300);
        pad = CommandOutput("xdotool", {"search", "--onlyvisible", "--name", "^SmartPad$"}).section('\n', 0, 0);
        return !pad.isEmpty();
    }, 30000)) << "the SmartPad hotkey opened no window (a cold start can be slow)";
    ASSERT_TRUE(WaitFor([&pad] { return CommandOutput("xdotool", {"getwindowfocus"}) == pad; }, 5000));
    CommandOutput("xdotool", {"type", "--delay", "20", "Notiz"});
    QThread::msleep(300);

    EXPECT_EQ(RunMacro(home.path(), data,
                       QStringLiteral("ZVApp.SmartPad.Insert('Von zvmrun');\n"
                                      "ZVString.Text := 'Aufgabe eins'; ZVString.ToToDoList(HighPriority);\n"
                                      "ZVApp.ToDoList.AddItem('Aufgabe zwei', LowPriority);\nWriteLn('ok');")),
              qMakePair(QStringLiteral("ok\n"), 0));
    // The command window's title counts the open entries.
    EXPECT_TRUE(WaitFor([] { return !CommandOutput("xdotool", {"search", "--name", "2 Aufgaben unerledigt"}).isEmpty(); }, 10000));

    // Changes the program's next save would drop stop the macro.
    for (const char *change : {"ZVApp.ToDoList.Sort;", "ZVApp.ToDoList.Save;", "ZVApp.ToDoList.Items.Items[0].Done := True;",
                               "ZVApp.ToDoList.AddItem('x', TZVToDoPriority(5));"}) {
        SCOPED_TRACE(change);
        const auto result = RunMacro(home.path(), data, QString::fromLatin1(change));
        EXPECT_EQ(result.second, 2) << qPrintable(result.first);
        EXPECT_TRUE(result.first.contains(QStringLiteral("belongs to the running program"))
                    || result.first.contains(QStringLiteral("Invalid to-do priority (5)")))
            << qPrintable(result.first);
    }

    // The program's own next save keeps what zvmrun handed over.
    EXPECT_EQ(RunMacro(home.path(), data, QStringLiteral("ZVString.Text := 'Aufgabe drei'; ZVString.ToToDoList(NormalPriority);")),
              qMakePair(QString(), 0));
    EXPECT_TRUE(WaitFor([] { return !CommandOutput("xdotool", {"search", "--name", "3 Aufgaben unerledigt"}).isEmpty(); }, 10000));
    ziven::TZVToDoList list(toDoFile);
    ASSERT_TRUE(list.Load());
    QStringList texts;
    for (int i = 0; i < list.Count(); ++i)
        texts << list.Item(i).Text;
    EXPECT_EQ(texts, QStringList({QStringLiteral("Aufgabe eins"), QStringLiteral("Aufgabe zwei"), QStringLiteral("Aufgabe drei")}));
    EXPECT_FALSE(list.Item(0).Done);

    // The open SmartPad got the insert: its save at the end keeps both texts.
    ziven.terminate();
    ASSERT_TRUE(ziven.waitForFinished(15000)) << "SIGTERM did not end the program";
    QFile padFile(data + QStringLiteral("/ziven.txt"));
    ASSERT_TRUE(padFile.open(QIODevice::ReadOnly));
    EXPECT_EQ(QString::fromUtf8(padFile.readAll()), QStringLiteral("Von zvmrun\nNotiz"));

    // Without the program zvmrun works on the files again.
    EXPECT_EQ(RunMacro(home.path(), data, QStringLiteral("ZVApp.ToDoList.Sort; WriteLn(IntToStr(ZVApp.ToDoList.Items.Count));")),
              qMakePair(QStringLiteral("3\n"), 0));
}
