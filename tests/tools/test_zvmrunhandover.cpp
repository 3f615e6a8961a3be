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

#include <support/smartpadrun.h>
#include <support/zvmrunmacro.h>

using zvtest::CommandOutput;
using zvtest::WaitFor;

namespace {

QPair<QString, int> RunMacro(const QString &home, const QString &data, const QString &body)
{
    return zvtest::RunZvmrunMacro(QStringLiteral(ZVMRUN_PATH), home, body, {QStringLiteral("/datafolder=") + data});
}

} // namespace

TEST(ZvmrunHandOver, TheRunningProgramTakesSmartPadAndToDoChanges)
{
    if (qEnvironmentVariableIsEmpty("DISPLAY") || QStandardPaths::findExecutable(QStringLiteral("xdotool")).isEmpty())
        GTEST_SKIP() << "needs an X server (run under xvfb-run -a) and xdotool";
    QTemporaryDir home;
    ASSERT_TRUE(home.isValid());
    zvtest::TSmartPadRun run;
    ASSERT_TRUE(run.Start(QStringLiteral(ZIVEN_EXE), home.path())) << "settings, X server or program failed";
    QProcess &ziven = run.Run.Process;
    const QString data = run.Data;
    const QString toDoFile = home.filePath(QStringLiteral("Documents/Ziven/ziven.tdl"));
    ASSERT_TRUE(run.OpenSmartPad()) << "the SmartPad hotkey opened no focused window (a cold start can be slow)";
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
