// The script host: runs from the command window, the editor-facing operations with their
// notifications, the debugger behind them, and runs that meet each other on one stack.
#include <script/host/datamodscript.h>
#include <script/host/scriptglobals.h>

#include <script/api/zvcommandwindow.h>

#include <korvel/kvspeech.h>
#include <korvel/observer.h>

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <QTimer>

#include <atomic>
#include <functional>
#include <thread>

using namespace ziven;

namespace {

// Records caret moves and what the host asked of the editor.
class TFakeEditor : public IZVScriptEditor
{
public:
    // The text the host reads as the editor's content. Each test puts its macro source here before
    // compiling or stepping.
    QString Source;
    QStringList Moves; // "line:column"
    int Top = 1;
    // Counts the FocusEditor calls. The run-time error test expects the host to call it at least
    // once.
    int Focused = 0;
    QString Text() const override { return Source; }
    int TopLine() const override { return Top; }
    int VisibleLines() const override { return 20; }
    void SetTopLine(int line) override { Top = line; }
    // Each caret move is recorded in the order the host makes it, so tests can compare the exact
    // sequence of positions.
    void SetCaret(int line, int column) override { Moves << QStringLiteral("%1:%2").arg(line).arg(column); }
    void EnsureCaretVisible() override {}
    void FocusEditor() override { ++Focused; }
    void Repaint() override {}
};

// The command window's input text, all a macro here touches of it.
class TFakeWindow : public IZVCommandWindow
{
public:
    // The command window's input line. The fixture's FCommandText refers to this same string, so a
    // macro's writes to ZVApp.CommandLine.Text can be checked through it.
    QString Text;
    QString CommandText() const override { return Text; }
    void SetCommandText(const QString &text) override { Text = text; }
    QString InfoText() const override { return {}; }
    void SetInfoText(const QString &) override {}
    QString Title() const override { return {}; }
    void SetTitle(const QString &) override {}
    void SetTrayAnimation(bool) override {}
    void TrayMessage(const QString &) override {}
    void SetTrayHint(const QString &) override {}
};

// Records notifications as "type,action[,text]" and runs the next scripted step at each idle tick.
class TRecorder : public QObject
{
public:
    QStringList Seen;
    // Steps queued by a test. Each script idle tick removes the front step and runs it, and once
    // the queue is empty idle ticks do nothing.
    std::vector<std::function<void()>> OnIdle;
    // Off by default, so idle ticks stay out of Seen and out of the exact lists the tests compare
    // against.
    bool RecordIdle = false;

    void Notification(int typeId, int actionId, std::intptr_t data)
    {
        if (actionId == korvel::osIdle && typeId == korvel::otScript) {
            if (RecordIdle)
                Seen << QStringLiteral("2,-2");
            if (!OnIdle.empty()) {
                // The step is copied and removed before it runs. A step that causes further idle
                // ticks, by stepping or resuming, then finds the queue already advanced and cannot
                // run itself twice.
                auto step = OnIdle.front();
                OnIdle.erase(OnIdle.begin());
                step();
            }
            return;
        }
        QString line = QStringLiteral("%1,%2").arg(typeId).arg(actionId);
        // For message, variables and debug-output notifications, data points at a QString and its
        // text is appended. Any other nonzero data is appended as a number, and zero adds nothing,
        // which is how "1,4,1" differs from "1,4".
        const bool text = typeId == korvel::otScript &&
                          (actionId == korvel::osMessage || actionId == korvel::osVariables || actionId == korvel::osDebugOutput);
        if (text)
            line += QLatin1Char(',') + *reinterpret_cast<const QString *>(data);
        else if (data)
            line += QStringLiteral(",%1").arg(data);
        Seen << line;
    }
};

class TBusClient : public QObject, public korvel::IKVObServerClient
{
public:
    // Only a reference is kept, so the recorder must outlive the client. The fixture guarantees
    // this by declaring FRecorder before FClient.
    explicit TBusClient(TRecorder &r) : FRecorder(r) {}
    void ObServerNotification(int typeId, int actionId, std::intptr_t dataPtr) override
    {
        FRecorder.Notification(typeId, actionId, dataPtr);
    }

private:
    TRecorder &FRecorder;
};

class ScriptHost : public testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        // argc and argv are static because QCoreApplication keeps references to them for its whole
        // life. The application is made once for the suite, only if none exists, and never
        // deleted.
        static int argc = 1;
        static char name[] = "test_datamodscript";
        static char *argv[] = {name, nullptr};
        // Later tests rely on an application instance for QTimer::singleShot and processEvents.
        if (!QCoreApplication::instance())
            new QCoreApplication(argc, argv);
    }

    void SetUp() override
    {
        ASSERT_TRUE(FDir.isValid());
        // Bare macro names resolve under DataFolder/Macros, which is also where WriteMacro puts
        // files.
        QDir(FDir.path()).mkdir(QStringLiteral("Macros"));
        // The client is registered before the services are set, so notifications from a test's
        // very first run are recorded.
        FBus.RegisterNotifications(&FClient);
        TScriptHostServices services;
        services.Globals = &FGlobals;
        services.ObServer = &FBus;
        services.DataFolder = FDir.path();
        // The services are static and shared by every TDataModScript. TearDown has to reset them.
        TDataModScript::SetServices(services);
        SetCommandWindow(&FWindow);
    }

    void TearDown() override
    {
        FBus.UnregisterNotifications(&FClient);
        // Clearing the command window and the services keeps later tests from reaching this
        // fixture's members after they are destroyed.
        SetCommandWindow(nullptr);
        TDataModScript::SetServices({});
    }

    QString WriteMacro(const QString &name, const QString &text)
    {
        QFile f(FDir.filePath(QStringLiteral("Macros/") + name));
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(text.toUtf8());
        // Returns the bare name, which Execute then resolves through LocateFullPath.
        return name;
    }

    QTemporaryDir FDir;
    TScriptGlobals FGlobals;
    korvel::TKVObServer FBus;
    TRecorder FRecorder;
    TBusClient FClient{FRecorder};
    TFakeWindow FWindow;
    // A reference to FWindow.Text, so it must be declared after FWindow.
    QString &FCommandText = FWindow.Text;
};

} // namespace

// A bare name ending in ".zvm", in any letter case, resolves into the Macros folder and keeps its
// case, with userPath false. Absolute paths, paths with a folder, and other suffixes come back
// unchanged with userPath true.
TEST_F(ScriptHost, LocateFullPath)
{
    const struct {
        const char *Name;
        QString Expected;
        bool UserPath;
    } cases[] = {
        {"tools.zvm", FDir.path() + QStringLiteral("/Macros/tools.zvm"), false},
        {"TOOLS.ZVM", FDir.path() + QStringLiteral("/Macros/TOOLS.ZVM"), false},
        {"/home/u/m/tools.zvm", QStringLiteral("/home/u/m/tools.zvm"), true},
        {"sub/tools.zvm", QStringLiteral("sub/tools.zvm"), true},
        {"tools.txt", QStringLiteral("tools.txt"), true},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.Name);
        // userPath starts at the opposite of the expected value, so the check below proves that
        // LocateFullPath sets it in every case.
        bool userPath = !c.UserPath;
        EXPECT_EQ(TDataModScript::LocateFullPath(QLatin1String(c.Name), userPath), c.Expected);
        EXPECT_EQ(userPath, c.UserPath);
    }
}

TEST_F(ScriptHost, RunFromTheCommandWindow)
{
    // A clean run keeps the action it set, 2 here. A run-time error or a compile failure returns
    // false with action 0. All three cases send the same two notifications.
    const struct {
        const char *Name;
        const char *Body;
        bool Ok;
        int Action;
        QStringList Notifications;
    } cases[] = {
        {"clean run keeps the action", "ZVApp.CommandLine.SelectAll;", true, 2, {"1,4", "1,4,1"}},
        {"run-time error gives Default", "ZVApp.CommandLine.SelectAll;\n  RaiseException(erCustomError, 'x');", false,
         0, {"1,4", "1,4,1"}},
        {"compile failure changes nothing", "ZVApp.CommandLine.StayOnTop;\n  Undefined;", false, 0, {"1,4", "1,4,1"}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.Name);
        FRecorder.Seen.clear();
        WriteMacro(QStringLiteral("m.zvm"), QStringLiteral("begin\n  %1\nend.").arg(QLatin1String(c.Body)));
        // No case expects -1, so the checks show that Execute sets the action every time.
        int action = -1;
        EXPECT_EQ(TDataModScript::Execute(QStringLiteral("m.zvm"), QStringLiteral("a b"), action), c.Ok);
        EXPECT_EQ(action, c.Action);
        EXPECT_EQ(FRecorder.Seen, c.Notifications);
    }

    FRecorder.Seen.clear();
    int action = -1;
    // A missing file returns false with action 0, and no notification is sent.
    EXPECT_FALSE(TDataModScript::Execute(QStringLiteral("missing.zvm"), QString(), action));
    EXPECT_EQ(action, 0);
    EXPECT_TRUE(FRecorder.Seen.isEmpty()) << "a missing file sends no (1, 4)";
}

TEST_F(ScriptHost, MacroReadsItsParametersAndSetsTheCommandText)
{
    // Called with "eins zwei", Params.First gives "eins" and Params.Params gives the whole string
    // "eins zwei".
    WriteMacro(QStringLiteral("p.zvm"), QStringLiteral("begin\n  ZVApp.CommandLine.Text := 'got ' + "
                                                       "ZVApp.CommandLine.Params.First + '|' + ZVApp.CommandLine.Params.Params;\n"
                                                       "end."));
    int action = -1;
    ASSERT_TRUE(TDataModScript::Execute(QStringLiteral("p.zvm"), QStringLiteral("eins zwei"), action));
    EXPECT_EQ(FCommandText, QStringLiteral("got eins|eins zwei"));
}

TEST_F(ScriptHost, EditorCompileFailureAndRunTimeError)
{
    TDataModScript host;
    EXPECT_FALSE(host.Compile(true)) << "no editor bound";
    TFakeEditor editor;
    host.SetEditor(&editor);

    editor.Source = QStringLiteral("begin\n  x := 1;\nend.");
    host.StepInto(); // compiles first; the failure is reported as for Compile
    EXPECT_FALSE(host.Executing());
    // The failed compile sends three notifications; the middle one carries the error text. The
    // caret then moves to 2:3, where the unknown 'x' stands.
    ASSERT_EQ(FRecorder.Seen.size(), 3) << FRecorder.Seen.join(u'\n').toStdString();
    EXPECT_EQ(FRecorder.Seen[0], QStringLiteral("2,1"));
    EXPECT_TRUE(FRecorder.Seen[1].startsWith(QStringLiteral("2,5,"))) << FRecorder.Seen[1].toStdString();
    EXPECT_EQ(FRecorder.Seen[2], QStringLiteral("2,-1"));
    EXPECT_EQ(editor.Moves, QStringList{QStringLiteral("2:3")});

    FRecorder.Seen.clear();
    editor.Moves.clear();
    editor.Source = QStringLiteral("var i: Integer;\nbegin\n  i := 0;\n  i := 10 div i;\nend.");
    EXPECT_FALSE(host.Compile(true));
    // Six notifications: four as the compile and run proceed, then the run-time error message with
    // its line and bytecode position, then "2,0".
    ASSERT_EQ(FRecorder.Seen.size(), 6) << FRecorder.Seen.join(u'\n').toStdString();
    EXPECT_EQ(FRecorder.Seen.mid(0, 4), (QStringList{"2,1", "2,2", "2,3", "2,-1"}));
    EXPECT_TRUE(FRecorder.Seen[4].startsWith(QStringLiteral("2,5,[Runtime error] (4:"))) << FRecorder.Seen[4].toStdString();
    EXPECT_TRUE(FRecorder.Seen[4].contains(QStringLiteral("), bytecode("))) << FRecorder.Seen[4].toStdString();
    EXPECT_EQ(FRecorder.Seen[5], QStringLiteral("2,0"));
    ASSERT_EQ(editor.Moves.size(), 1);
    EXPECT_TRUE(editor.Moves[0].startsWith(QStringLiteral("4:")));
    EXPECT_GT(editor.Focused, 0);
}

TEST_F(ScriptHost, SteppingShowsChangedVariables)
{
    TDataModScript host;
    TFakeEditor editor;
    host.SetEditor(&editor);
    editor.Source = QStringLiteral("var i: Integer; s: string;\nbegin\n  i := 1;\n  s := 'tzv hidden';\n  i := 2;\n"
                                   "  i := 3;\nend.");
    // Records ActiveLine at each break. The ten queued steps are more than this program needs, so
    // it runs to its end.
    QList<int> lines;
    // Every break waits for the next step; the run ends after the last.
    for (int k = 0; k < 10; ++k)
        FRecorder.OnIdle.push_back([&] {
            lines << host.ActiveLine();
            host.StepInto();
        });
    // The first StepInto compiles and breaks. After that, each idle tick records the line and
    // steps again until the program ends, when ActiveLine returns to 0.
    host.StepInto();
    EXPECT_FALSE(host.Executing());
    EXPECT_EQ(host.ActiveLine(), 0);
    QStringList watch;
    for (const QString &s : FRecorder.Seen)
        if (s.startsWith(QStringLiteral("2,7,")))
            watch << s.mid(4);
    EXPECT_TRUE(watch.contains(QStringLiteral("i = 2 [1]"))) << watch.join(u'|').toStdString();
    EXPECT_TRUE(watch.contains(QStringLiteral("i = 3 [2]"))) << watch.join(u'|').toStdString();
    // s holds 'tzv hidden', and none of the variable reports may show it.
    for (const QString &w : watch)
        EXPECT_FALSE(w.contains(QStringLiteral("tzv"))) << "a value starting with tzv is hidden";
    EXPECT_TRUE(lines.contains(3) && lines.contains(5)) << "the editor stood at each line";
    EXPECT_TRUE(editor.Moves.contains(QStringLiteral("5:1")));
    // Variables still holds the last values after the run has ended.
    EXPECT_TRUE(host.Variables().contains(QStringLiteral("i = 3")));
    EXPECT_TRUE(FRecorder.Seen.contains(QStringLiteral("2,4")));
}

TEST_F(ScriptHost, ResumeWhilePausedAndBreakpointsSurviveRecompiles)
{
    TDataModScript host;
    TFakeEditor editor;
    host.SetEditor(&editor);
    editor.Source = QStringLiteral("var i: Integer;\nbegin\n  i := 1;\n  i := 2;\nend.");
    // The breakpoint is set before any compile and stays set across both compiles below.
    EXPECT_TRUE(host.ToogleBreakpoint(4));
    EXPECT_TRUE(host.HasBreakpoint(4));
    // Compile(false) compiles without running, so no idle steps are consumed here.
    ASSERT_TRUE(host.Compile(false));
    ASSERT_TRUE(host.Compile(false)) << "a recompile keeps the breakpoint";
    EXPECT_TRUE(host.HasBreakpoint(4));

    int pausedAt = 0;
    bool resumed = false;
    FRecorder.OnIdle.push_back([&] {
        pausedAt = host.ActiveLine();
        // While paused, Execute(true) only asks for a resume and returns true at once. The run
        // continues after this step returns.
        resumed = host.Execute(true); // returns at once; the next idle round resumes
        EXPECT_TRUE(host.Executing());
    });
    FRecorder.Seen.clear();
    EXPECT_TRUE(host.Execute(false));
    EXPECT_EQ(pausedAt, 4);
    EXPECT_TRUE(resumed);
    EXPECT_EQ(FRecorder.Seen, (QStringList{"2,3", "2,7,i = 1", "2,4", "2,0"}));

    // Toggling the same line a second time removes the breakpoint.
    EXPECT_TRUE(host.ToogleBreakpoint(4));
    EXPECT_FALSE(host.HasBreakpoint(4));
}

// An editor macro paused with a list of its own; a command-window macro makes and ends its own
// lists meanwhile; the editor macro resumes and still uses its list.
TEST_F(ScriptHost, CommandRunFreesOnlyItsOwnLists)
{
    WriteMacro(QStringLiteral("lists.zvm"), QStringLiteral("var l: TZVStrings;\nbegin\n  l := ZVStrings.New;\n"
                                                           "  l.Add.Text := 'command';\nend."));
    TDataModScript host;
    TFakeEditor editor;
    host.SetEditor(&editor);
    editor.Source = QStringLiteral("var l: TZVStrings;\nbegin\n  l := ZVStrings.New;\n  l.Add.Text := 'mine';\n"
                                   "  ZVApp.CommandLine.Text := l.Items[0].Text + IntToStr(l.Count);\nend.");
    host.ToogleBreakpoint(5);
    bool commandOk = false;
    FRecorder.OnIdle.push_back([&] {
        int action = 0;
        commandOk = TDataModScript::Execute(QStringLiteral("lists.zvm"), QString(), action);
        // The command macro has ended, and the host still holds only the editor's one list. The
        // command run freed its own list, not this one.
        EXPECT_EQ(host.RunObjects().Count(), 1);
        host.Execute(true);
    });
    EXPECT_TRUE(host.Compile(true));
    EXPECT_TRUE(commandOk);
    // "mine1" shows that, after resuming, the editor's list still has its item and a count of 1.
    EXPECT_EQ(FCommandText, QStringLiteral("mine1"));
    EXPECT_EQ(host.RunObjects().Count(), 1) << "the editor's lists stay until its host goes";
}

TEST_F(ScriptHost, StopAllRunsEndsAnEndlessMacro)
{
    WriteMacro(QStringLiteral("loop.zvm"), QStringLiteral("var i, j: Integer;\nbegin\n  while True do\n  begin\n    i := i + 1;\n    j := i;\n  end;\nend."));
    // The timer fires from the event loop while Execute is running, so a run must keep processing
    // events. The stop makes Execute return false.
    QTimer::singleShot(100, [] { TDataModScript::StopAllRuns(); });
    int action = 0;
    EXPECT_FALSE(TDataModScript::Execute(QStringLiteral("loop.zvm"), QString(), action));
    EXPECT_FALSE(TDataModScript::AnyExecuting());
}

TEST_F(ScriptHost, StopWhilePaused)
{
    TDataModScript host;
    TFakeEditor editor;
    host.SetEditor(&editor);
    editor.Source = QStringLiteral("var i: Integer;\nbegin\n  i := 1;\n  i := 2;\nend.");
    host.ToogleBreakpoint(3);
    FRecorder.OnIdle.push_back([&] { TDataModScript::StopAllRuns(); });
    // A stopped run makes Compile(true) return false, and it leaves no active line.
    EXPECT_FALSE(host.Compile(true));
    EXPECT_FALSE(host.Executing());
    EXPECT_EQ(host.ActiveLine(), 0);
    EXPECT_EQ(editor.Moves, QStringList{QStringLiteral("3:1")}) << "a stopped run has no error position";
}

// The macro waits for its speech with events flowing; a stop while it speaks ends the speech,
// so the run ends at once and not when the text has been spoken.
TEST_F(ScriptHost, StopCancelsTheSpeech)
{
    QVector<qint16> probe;
    int rate = 0;
    // A test synthesis checks that speech is available and sets rate, which the duration check
    // below needs.
    if (!korvel::TKVSpeech::Synthesize(QStringLiteral("Hallo"), &probe, &rate))
        GTEST_SKIP() << "libespeak-ng or its voice data missing";
    QVector<qint16> spoken;
    TTextServices text;
    // Synthesis stands in for the sound card, which test machines lack.
    text.Speak = [&](const QString &value) {
        std::atomic<bool> done{false};
        // Synthesis runs on its own thread, so this thread keeps processing events and can call
        // StopAllRuns while speech is under way.
        std::thread speaker([&] {
            korvel::TKVSpeech::Synthesize(value, &spoken, &rate);
            done = true;
        });
        while (!done) {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
            // The user presses stop (again, until it lands) while the macro speaks; at once,
            // since an idle machine synthesises the whole text in well under 100 ms.
            TDataModScript::StopAllRuns();
        }
        speaker.join();
    };
    TScriptGlobals globals({}, text);
    // Copies the current services and replaces only Globals, keeping the ObServer and DataFolder
    // set in SetUp.
    TScriptHostServices services = TDataModScript::Services();
    services.Globals = &globals;
    TDataModScript::SetServices(services);
    WriteMacro(QStringLiteral("speak.zvm"),
               QStringLiteral("begin\n  ZVString.Text := '%1';\n  ZVString.ToSpeech;\n"
                              "  ZVApp.CommandLine.Text := 'spoken';\nend.")
                   .arg(QStringLiteral("Eins zwei drei vier fünf sechs sieben acht neun zehn. ").repeated(60)));
    int action = 0;
    EXPECT_FALSE(TDataModScript::Execute(QStringLiteral("speak.zvm"), QString(), action));
    // spoken.size() divided by rate is the length of the synthesized audio in seconds. It must
    // stay under 20, far short of the full sixty sentences.
    EXPECT_LT(double(spoken.size()) / rate, 20.0) << "sixty sentences take minutes to speak";
    EXPECT_NE(FCommandText, QStringLiteral("spoken")) << "the stopped run does not go on";
}
