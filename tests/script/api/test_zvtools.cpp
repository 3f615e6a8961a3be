// The macro objects of the text editor and the browser window, run by the real host: the text
// editor's window itself, the browser through services that record the request; and zvmrun,
// which has no windows.
#include <tools/texteditor/formtexteditor.h>

#include <app/settings.h>
#include <tools/todo/todolist.h>

#include <support/macrorunner.h>
#include <support/testfiles.h>
#include <support/zvmrunmacro.h>
#include <tools/toolstestenv.h>

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTest>
#include <QTimer>

using namespace ziven;
using zvtest::TMacroRunner;

// Hands control to the tool-test runner, which supplies the application that the window tests
// need.
int main(int argc, char **argv)
{
    return ziventest::RunToolTests(argc, argv);
}

namespace {

// Macros here have no global functions: Booleans are written by this one.
const QString BoolText = QStringLiteral("function B(V: Boolean): string; begin if V then Result := 'True' else Result := 'False'; end;\n");

// Makes a macro string literal by doubling the inner quotes: it's becomes 'it''s'.
QString Quoted(const QString &text)
{
    return u'\'' + QString(text).replace(u'\'', QStringLiteral("''")) + u'\'';
}

// Services that open the real editor form, for the test that checks the window itself.
TSystemServices EditorServices()
{
    TSystemServices services;
    services.OpenTextEditor = [](const QString &fileName, int width, int height) {
        return TFormTextEditor::Execute(fileName, width, height);
    };
    return services;
}

} // namespace

// The first run opens the editor as a modal window. The singleShot callback runs inside that
// window's event loop, starts a second macro, and closes the form with accept, which lets the
// first run return True.
TEST(ZVTools, TextEditorOpensItsWindowAndASecondOpenComesToTheFront)
{
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("notiz.txt"));
    {
        QFile text(file);
        ASSERT_TRUE(text.open(QIODevice::WriteOnly));
        text.write("Inhalt\n");
    }
    TScriptGlobals globals(EditorServices());
    TMacroRunner runner(globals);
    // Separate globals, so the second macro is an independent run and not a nested call on the
    // first runner.
    TScriptGlobals secondGlobals(EditorServices());
    TMacroRunner second(secondGlobals);
    QSize size;
    QString name;
    QStringList secondOut;
    QTimer::singleShot(0, [&] {
        // The form is only inspected once it exists, has finished loading and has a file name.
        // Before that, size and FileName could still be empty.
        EXPECT_TRUE(QTest::qWaitFor([] { return TFormTextEditor::Instance() && !TFormTextEditor::Instance()->IsLoading()
                                                && !TFormTextEditor::Instance()->FileName().isEmpty(); }));
        TFormTextEditor *form = TFormTextEditor::Instance();
        if (!form)
            return;
        size = form->size();
        name = form->FileName();
        // A second macro while the window is open: False, the window in front.
        secondOut = second.Run(QStringLiteral("WriteLn(B(ZVApp.TextEditor.Open('')))"), BoolText);
        EXPECT_TRUE(form->isActiveWindow());
        form->accept();
    });
    EXPECT_EQ(runner.Run(QStringLiteral("WriteLn(B(ZVApp.TextEditor.OpenEx(%1, 700, 500)))").arg(Quoted(file)), BoolText),
              QStringList({QStringLiteral("True")}));
    EXPECT_EQ(secondOut, QStringList({QStringLiteral("False")}));
    EXPECT_EQ(size, QSize(700, 500));
    EXPECT_EQ(name, file);
    // Closing the form clears the instance, so a later Open would create a new window.
    EXPECT_EQ(TFormTextEditor::Instance(), nullptr);
}

// The recorded requests show what each Browser member passed: Open uses the work area as its size,
// OpenEx passes its own pattern and size, and Show passes the text with the pattern "@PLAINTEXT@".
TEST(ZVTools, BrowserMembersHandTheWindowItsRequest)
{
    struct TRequest
    {
        QString Value, Pattern;
        int Width, Height;
    };
    QList<TRequest> requests;
    // Starts at 0x0, so GetLastSize before any open answers False with 0x0.
    QSize lastSize(0, 0);
    TSystemServices services;
    services.OpenBrowser = [&](const QString &value, const QString &pattern, int width, int height) {
        requests.append({value, pattern, width, height});
        // Each open updates the size that GetLastSize reports later. After Show(…, 400, 300) it
        // reads 400x300.
        lastSize = QSize(width, height);
        return true;
    };
    services.WorkArea = [] { return QSize(1200, 900); };
    services.LastBrowserSize = [&] { return lastSize; };
    TScriptGlobals globals(services);
    TMacroRunner runner(globals);
    EXPECT_EQ(runner.Run(QStringLiteral("WriteLn(B(ZVApp.Browser.GetLastSize(w, h)) + ' ' + IntToStr(w) + 'x' + IntToStr(h));"
                                        "WriteLn(B(ZVApp.Browser.UseDefaultStyle));"
                                        "ZVApp.Browser.UseDefaultStyle := True;"
                                        "WriteLn(B(ZVApp.Browser.Open('https://example.org/')));"
                                        "ZVApp.Browser.OpenEx('http://127.0.0.1/x', '<h1>(.*)</h1>', 800, 600);"
                                        "ZVApp.Browser.Show('<h1>Hallo</h1>', 400, 300);"
                                        "WriteLn(B(ZVApp.Browser.GetLastSize(w, h)) + ' ' + IntToStr(w) + 'x' + IntToStr(h));"),
                         BoolText + QStringLiteral("var w, h: Integer;\n")),
              QStringList({QStringLiteral("False 0x0"), QStringLiteral("False"), QStringLiteral("True"),
                           QStringLiteral("True 400x300")}));
    ASSERT_EQ(requests.size(), 3);
    EXPECT_EQ(requests[0].Value, QStringLiteral("https://example.org/"));
    EXPECT_EQ(requests[0].Pattern, QString());
    EXPECT_EQ(QSize(requests[0].Width, requests[0].Height), QSize(1200, 900));
    EXPECT_EQ(requests[1].Pattern, QStringLiteral("<h1>(.*)</h1>"));
    EXPECT_EQ(QSize(requests[1].Width, requests[1].Height), QSize(800, 600));
    EXPECT_EQ(requests[2].Value, QStringLiteral("<h1>Hallo</h1>"));
    EXPECT_EQ(requests[2].Pattern, QStringLiteral("@PLAINTEXT@"));
    // The switch is the program's object's: it is kept from one run to the next.
    EXPECT_EQ(runner.Run(QStringLiteral("WriteLn(B(ZVApp.Browser.UseDefaultStyle))"), BoolText), QStringList({QStringLiteral("True")}));
}

// For each member, a macro file is written and run in a separate zvmrun process. The members that
// open a window must print "vorher" first and then stop with exit code 2 and a message naming the
// member.
TEST(ZVTools, ZvmrunStopsAtMembersThatOpenAWindow)
{
    QTemporaryDir dir;
    const struct
    {
        const char *Call;
        const char *Error; ///< null: the member answers False (no browser window is there)
    } rows[] = {
        {"ZVApp.TextEditor.Open('x.txt')", "ZVApp.TextEditor.Open"},
        {"ZVApp.TextEditor.OpenEx('x.txt', 10, 10)", "ZVApp.TextEditor.OpenEx"},
        {"ZVApp.Browser.Open('https://example.org/')", "ZVApp.Browser.Open"},
        {"ZVApp.Browser.Show('x', 10, 10)", "ZVApp.Browser.Show"},
        {"ZVApp.SmartPad.Open", "ZVApp.SmartPad.Open"},
        {"ZVApp.ToDoList.Open", "ZVApp.ToDoList.Open"},
        {"ZVApp.Browser.GetLastSize(w, h)", nullptr},
        {"ZVApp.Browser.CurrentPage(u, t)", nullptr},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.Call);
        // The same file name is used for every row. The Truncate flag on open replaces the
        // previous row's macro.
        const QString macro = dir.filePath(QStringLiteral("m.zvm"));
        {
            QFile file(macro);
            ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
            file.write((BoolText + QStringLiteral("var w, h: Integer; u, t: string; begin WriteLn('vorher'); WriteLn(B(%1)); end.")
                                       .arg(QLatin1String(row.Call))).toUtf8());
        }
        QProcess run;
        // ZVMRUN_PATH is a build-time path to the zvmrun binary under test.
        run.start(QStringLiteral(ZVMRUN_PATH), {macro});
        // A run that takes longer than 30 s fails the row instead of blocking the suite.
        ASSERT_TRUE(run.waitForFinished(30000));
        const QString out = QString::fromUtf8(run.readAllStandardOutput());
        // Rows without an error name expect a normal exit with "False" after "vorher".
        if (!row.Error) {
            EXPECT_EQ(run.exitCode(), 0);
            EXPECT_EQ(out, QStringLiteral("vorher\nFalse\n"));
            continue;
        }
        EXPECT_EQ(run.exitCode(), 2) << qPrintable(out);
        EXPECT_TRUE(out.startsWith(QStringLiteral("vorher\n"))) << qPrintable(out);
        EXPECT_TRUE(out.contains(QStringLiteral("%1: windows are not available in zvmrun").arg(QLatin1String(row.Error))))
            << qPrintable(out);
    }
}

// A helper made by a macro: its objects work as the globals of their classes do; its ZVApp
// opens the program's windows, its storages are a list of its own.
TEST(ZVTools, SynEditHelperObjectsWorkAsTheGlobals)
{
    // Records every OpenTextEditor request, so the test can check that the helper's ZVApp reached
    // the program's service with its own arguments.
    QStringList opened;
    TSystemServices services;
    services.OpenTextEditor = [&opened](const QString &fileName, int width, int height) {
        opened << QStringLiteral("%1 %2x%3").arg(fileName).arg(width).arg(height);
        return true;
    };
    TScriptGlobals globals(services);
    TMacroRunner runner(globals);
    // The storage named 'eigen' is created through the helper, so the helper finds it ("True")
    // while the global ZVApp.Storages does not ("False").
    EXPECT_EQ(runner.Run(QStringLiteral("h := TZVSynEditHelper.Create(nil);"
                                        "WriteLn(B(h.ZVApp.TextEditor.OpenEx('a.txt', 10, 20)));"
                                        "WriteLn(IntToStr(h.ZVMath.MaxInt(3, 7)));"
                                        "WriteLn(h.ZVSystem.Path.Combine('a', 'b'));"
                                        "h.ZVStorages.New('eigen');"
                                        "WriteLn(B(h.ZVStorages.FindByName('eigen') <> nil) + ' ' + B(ZVApp.Storages.FindByName('eigen') <> nil));"
                                        "WriteLn(B((h.ZVNetwork.FTP <> nil) and (h.ZVDialog <> nil)));"
                                        "h.Free;"),
                         BoolText + QStringLiteral("var h: TZVSynEditHelper;\n")),
              QStringList({QStringLiteral("True"), QStringLiteral("7"), QStringLiteral("a/b"), QStringLiteral("True False"),
                           QStringLiteral("True")}));
    // Exactly one editor request, with the file name and the 10x20 size passed to OpenEx.
    EXPECT_EQ(opened, QStringList(QStringLiteral("a.txt 10x20")));
}

// Speech works in zvmrun: it returns once spoken, or at once without a sound card.
TEST(ZVTools, ZvmrunSpeaks)
{
    QTemporaryDir dir;
    const QString macro = dir.filePath(QStringLiteral("speech.zvm"));
    QFile file(macro);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("begin ZVString.Text := 'Hallo'; ZVString.ToSpeech; ZVString.Text := '-v en'; ZVString.ToSpeech; WriteLn('fertig'); end.");
    file.close();
    QProcess run;
    run.start(QStringLiteral(ZVMRUN_PATH), {macro});
    // The limit is longer than in the other zvmrun tests, because the speech calls return only
    // once they have finished speaking.
    ASSERT_TRUE(run.waitForFinished(60000));
    EXPECT_EQ(run.exitCode(), 0);
    // Only 'fertig' is printed, so neither ToSpeech call writes to standard output.
    EXPECT_EQ(QString::fromUtf8(run.readAllStandardOutput()), QStringLiteral("fertig\n"));
}

namespace {

// zvmrun in a home of its own, where no program runs.
QPair<QString, int> RunZvmrun(const QString &home, const QString &body, const QStringList &options = {})
{
    // ZVMRUN_PATH selects the binary; home, the body and any options are passed on to the shared
    // runner. The pair is the output and the exit code.
    return zvtest::RunZvmrunMacro(QStringLiteral(ZVMRUN_PATH), home, body, options);
}

} // namespace

// Without the program, zvmrun works on the program's own files: the to-do list keeps its
// entries, the SmartPad its blank lines; "/datafolder=" moves the SmartPad's file.
TEST(ZVTools, ZvmrunWorksOnTheProgramsFilesWhenItDoesNotRun)
{
    QTemporaryDir home;
    ASSERT_TRUE(home.isValid());
    // The tests below expect the program's data files in this folder under the given home.
    const QString folder = home.path() + QStringLiteral("/Documents/Ziven");
    ASSERT_TRUE(QDir().mkpath(folder));
    {
        // The list goes out of scope at the end of the block, so its entry is on disk before
        // zvmrun runs.
        ziven::TZVToDoList list(folder + QStringLiteral("/ziven.tdl"));
        ASSERT_TRUE(list.AddItem(QStringLiteral("Vorher"), HighPriority));
    }
    // The program's setting: no date line.
    {
        // The date line is turned off here so that the SmartPad check below can compare exact
        // bytes.
        TSettings settings(folder + QStringLiteral("/ziven.cfg"), QStringLiteral("4.0.0.1"));
        settings.Load();
        settings.SmartPad().InsertDateTime = false;
        ASSERT_TRUE(settings.Save());
    }
    // Contains single and double blank lines. Those blank lines must still be there after zvmrun
    // writes to the file.
    const QByteArray old = "Absatz eins\n\nAbsatz zwei\n\n\nEnde";
    ziventest::WriteBytes(folder + QStringLiteral("/ziven.txt"), old);

    auto result = RunZvmrun(home.path(), QStringLiteral("ZVApp.ToDoList.AddItem('Neu', LowPriority);\n"
                                                        "ZVString.Text := 'Dazu'; ZVString.ToToDoList(NormalPriority);\n"
                                                        "ZVString.Text := 'x'; ZVString.ToSmartPad;\n"
                                                        "ZVApp.SmartPad.Append('y');\n"
                                                        "WriteLn(IntToStr(ZVApp.ToDoList.Items.Count));"));
    // The output "3\n" counts the existing entry and the two added ones, and exit code 0 means no
    // member failed.
    EXPECT_EQ(result, qMakePair(QStringLiteral("3\n"), 0));
    ziven::TZVToDoList list(folder + QStringLiteral("/ziven.tdl"));
    ASSERT_TRUE(list.Load());
    ASSERT_EQ(list.Count(), 3);
    EXPECT_EQ(list.Item(0).Text, QStringLiteral("Vorher"));
    EXPECT_EQ(list.Item(1).Text, QStringLiteral("Neu"));
    EXPECT_EQ(list.Item(2).Text, QStringLiteral("Dazu"));
    // ToSmartPad puts "x\n" before the old text, and Append adds "\ny" after it. The blank lines
    // in between are unchanged.
    EXPECT_EQ(ziventest::ReadBytes(folder + QStringLiteral("/ziven.txt")), "x\n" + old + "\ny");
    // zvmrun wrote to the program's to-do file and did not create a file of its own.
    EXPECT_FALSE(QFile::exists(folder + QStringLiteral("/zvmrun.tdl")));

    const QString data = home.path() + QStringLiteral("/daten");
    ASSERT_TRUE(QDir().mkpath(data));
    // With /datafolder, the SmartPad file is looked up in the given folder instead of the one
    // under home.
    result = RunZvmrun(home.path(), QStringLiteral("ZVApp.SmartPad.Insert('anderswo');"),
                       {QStringLiteral("/datafolder=") + data});
    EXPECT_EQ(result.second, 0) << qPrintable(result.first);
    EXPECT_TRUE(ziventest::ReadBytes(data + QStringLiteral("/ziven.txt")).endsWith("anderswo"));

    // Priority 7 makes AddItem fail, so the run exits with code 2 and the message names the value.
    result = RunZvmrun(home.path(), QStringLiteral("ZVApp.ToDoList.AddItem('x', TZVToDoPriority(7));"));
    EXPECT_EQ(result.second, 2);
    EXPECT_TRUE(result.first.contains(QStringLiteral("Invalid to-do priority (7)"))) << qPrintable(result.first);
}
