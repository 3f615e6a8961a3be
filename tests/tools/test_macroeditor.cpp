// The macro editor on the real script host, vocabulary and bus: loading and saving, checks and
// runs with their logs, the debugger driven by its keys, the completion list, the HTML export
// and encrypted text.
#include "macroeditortest.h"
#include "toolstestenv.h"

#include <app/settings.h>
#include <korvel/observer.h>
#include <script/api/zvtext.h>
#include <script/host/datamodscript.h>
#include <script/host/scriptglobals.h>
#include <tools/macroeditor/formmacroeditor.h>
#include <tools/macroeditor/macrocompletion.h>
#include <tools/macroeditor/macrologs.h>
#include <tools/toolservices.h>
#include <ui/scriptforms/scriptforms.h>

#include <Qsci/qsciscintilla.h>

#include <QClipboard>
#include <QDialog>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QListView>
#include <QPointer>
#include <QSplitter>
#include <QSplitterHandle>
#include <QTabBar>
#include <QTemporaryDir>
#include <QTest>
#include <QTreeWidget>

#include <functional>
#include <vector>

using namespace ziven;
using ziventest::AnswerBox;
using ziventest::ButtonOf;
using ziventest::MacroEditorTest;
using ziventest::ShownForm;
using ziventest::TDuringRun;

// Hands argc and argv to the shared tool-test runner, which sets up and runs every test in this
// file.
int main(int argc, char **argv)
{
    return ziventest::RunToolTests(argc, argv);
}

namespace {

// The debugging example: a global, a routine and a loop that calls it.
const char *const KDebugMacro = "var total, i: Integer;\n"
                                "procedure Add(n: Integer);\n"
                                "begin\n"
                                "  total := total + n;\n"
                                "end;\n"
                                "\n"
                                "begin\n"
                                "  total := 0;\n"
                                "  for i := 1 to 3 do\n"
                                "    Add(i);\n"
                                "end.";
constexpr int KCallLine = 10;

} // namespace

// Each case writes raw bytes to the macro file and opens it. It then checks the decoded text,
// where the caret lands, that loading alone leaves the form unmodified, and the caption naming the
// file.
TEST_F(MacroEditorTest, LoadsTemplatesMarksAndEncodings)
{
    // CaretLine and CaretColumn are 1-based. For the template `begin\n\nend.`, (2, 3) is the empty
    // middle line, indented by two columns.
    struct TCase
    {
        const char *Name;
        QByteArray Bytes;
        QString Text;
        int CaretLine;
        int CaretColumn;
    };
    // A line with a non-ASCII character, so that each encoding case has bytes that only decode
    // correctly under the right encoding.
    const QString umlaut = QStringLiteral("  S := 'M\u00e4rz';");
    const std::vector<TCase> cases = {
        {"empty", "", QStringLiteral("begin\n\nend."), 2, 3},
        {"only a line break", "\n", QStringLiteral("begin\n\nend."), 2, 3},
        {"begin on line 5", "// a\n// b\nvar x: Integer;\n\nBEGIN\n  x := 1;\nend.\n",
         QStringLiteral("// a\n// b\nvar x: Integer;\n\nBEGIN\n  x := 1;\nend."), 6, 3},
        {"UTF-8 mark", QByteArray("\xEF\xBB\xBF") + "begin\n" + umlaut.toUtf8() + "\nend.",
         QStringLiteral("begin\n") + umlaut + QStringLiteral("\nend."), 2, 3},
        {"UTF-16 mark", QByteArray("\xFF\xFE") + QByteArray(reinterpret_cast<const char *>(umlaut.utf16()), umlaut.size() * 2),
         umlaut, 1, 1},
        {"Windows-1252", "begin\n  S := 'M\xE4rz';\nend.", QStringLiteral("begin\n") + umlaut + QStringLiteral("\nend."), 2, 3},
    };
    for (const TCase &c : cases) {
        // Names the failing case in gtest's output, since all cases share one loop.
        SCOPED_TRACE(c.Name);
        // A fresh form per case, so caret and modified state cannot carry over from the previous
        // case.
        auto form = Open(c.Bytes);
        EXPECT_EQ(form->Editor()->text(), c.Text);
        EXPECT_EQ(Caret(*form).first, c.CaretLine);
        // Column 3 may lie past the end of an empty line.
        const long caret = form->Editor()->SendScintilla(QsciScintillaBase::SCI_GETCURRENTPOS);
        // An empty line has no real column past 0, so the two-column indent exists only as virtual
        // space. The column is SCI_GETCOLUMN at the caret plus the caret's virtual space: 0 + 2 =
        // 2.
        const long column = form->Editor()->SendScintilla(QsciScintillaBase::SCI_GETCOLUMN, caret)
                            + form->Editor()->SendScintilla(QsciScintillaBase::SCI_GETSELECTIONNCARETVIRTUALSPACE, 0L);
        // The +1 turns the 0-based Scintilla column into the 1-based column of the case: 2 + 1 =
        // 3.
        EXPECT_EQ(column + 1, c.CaretColumn);
        // Putting the template in place of an empty file must not count as an edit, or closing
        // would ask to save.
        EXPECT_FALSE(form->IsModified());
        EXPECT_EQ(form->windowTitle(), QStringLiteral("Makro-Editor [m.zvm]"));
    }

    // A missing file opens as the template under its name; a bare name is a macro of the data folder.
    QDir(FDir.path()).mkdir(QStringLiteral("Macros"));
    // Built directly rather than through Open, so the missing file is never written beforehand.
    TFormMacroEditor form;
    // A file that does not exist still loads successfully, as the template.
    ASSERT_TRUE(form.LoadFile(QStringLiteral("neu.zvm")));
    EXPECT_EQ(form.Editor()->text(), QStringLiteral("begin\n\nend."));
    // The bare name resolves into the Macros folder of the data folder created just above.
    EXPECT_EQ(form.FileName(), Path(QStringLiteral("Macros/neu.zvm")));
}

// A file with a NUL byte and a folder named like a macro both fail to load. In each case Execute
// reports false after one error box, and no editor instance is left behind.
TEST_F(MacroEditorTest, AFileThatCannotBeReadOpensNoWindow)
{
    // The explicit length 10 keeps the embedded NUL; built from the literal alone, the array would
    // end at `begin`.
    WriteFile(Path(QStringLiteral("nul.zvm")), QByteArray("begin\0end.", 10));
    // A path with the macro extension that exists but is a directory, so opening it as a file
    // fails.
    QDir(FDir.path()).mkdir(QStringLiteral("folder.zvm"));
    for (const QString &name : {QStringLiteral("nul.zvm"), QStringLiteral("folder.zvm")}) {
        SCOPED_TRACE(name.toStdString());
        QString message;
        // Answers the next message box with Ok and stores its text in `message`. `ok` must live
        // across the Execute call.
        auto ok = AnswerBox(QMessageBox::Ok, &message);
        EXPECT_FALSE(TFormMacroEditor::Execute(Path(name)));
        EXPECT_TRUE(ok->Answered());
        EXPECT_TRUE(message.startsWith(QStringLiteral("Die Datei %1 konnte nicht geöffnet werden: ").arg(Path(name))))
            << message.toStdString();
        // The failed load must not leave a registered instance that a later Execute would reuse.
        EXPECT_EQ(TFormMacroEditor::Instance(), nullptr);
    }
    // The failed read must not write the file back.
    EXPECT_EQ(ReadFile(Path(QStringLiteral("nul.zvm"))), QByteArray("begin\0end.", 10));
}

TEST_F(MacroEditorTest, SavesUtf8WithoutTheLastLineBreakAndKeepsCrLf)
{
    // Every line ends in CRLF, including the last, so the save can be checked for keeping CRLF
    // while dropping the final break.
    auto form = Open("begin\r\n  x := 1;\r\nend.\r\n");
    form->Editor()->insertAt(QStringLiteral("// \u00e4 "), 1, 0);
    ASSERT_TRUE(form->IsModified());
    Key(*form, Qt::Key_S, Qt::ControlModifier);
    EXPECT_FALSE(form->IsModified());
    // The umlaut is saved as UTF-8 (C3 A4), the inner CRLFs stay, and the final CRLF is gone.
    EXPECT_EQ(ReadFile(Path(QStringLiteral("m.zvm"))), QByteArray("begin\r\n// \xC3\xA4   x := 1;\r\nend."));

    // A new file gets LF.
    TFormMacroEditor fresh;
    // The missing file loads as the template; nothing exists on disk until SaveText.
    ASSERT_TRUE(fresh.LoadFile(Path(QStringLiteral("neu.zvm"))));
    // Appending a line break both marks the text changed and adds a trailing break that the save
    // must drop.
    fresh.Editor()->append(QStringLiteral("\n"));
    ASSERT_TRUE(fresh.SaveText());
    // A text that never had CR is saved with LF.
    EXPECT_EQ(ReadFile(Path(QStringLiteral("neu.zvm"))), QByteArray("begin\n\nend."));
}

TEST_F(MacroEditorTest, AFailedSaveKeepsTheTextAndTheWindow)
{
    // A folder of its own, so that removing it makes the save target vanish without touching the
    // shared test folder.
    QTemporaryDir folder;
    const QString file = folder.filePath(QStringLiteral("m.zvm"));
    WriteFile(file, "begin\nend.");
    // Shown, because the close question below comes from rejecting a visible form.
    auto form = std::make_unique<TFormMacroEditor>();
    ASSERT_TRUE(form->LoadFile(file));
    form->show();
    form->Editor()->append(QStringLiteral("\n// mehr"));
    ASSERT_TRUE(folder.remove()); // works as root too
    QString message;
    {
        auto ok = AnswerBox(QMessageBox::Ok, &message);
        // The answerer lives only in this block, so it cannot also catch the boxes of the close
        // test below.
        form->xctSave->trigger();
    }
    EXPECT_TRUE(message.startsWith(QStringLiteral("Die Datei konnte nicht gespeichert werden: "))) << message.toStdString();
    // The failed save must leave the changed state, so that the text is not lost on close.
    EXPECT_TRUE(form->IsModified());

    // "Ja" in the close question: the window stays with its text.
    QStringList boxes;
    // Keeps the answerer alive while reject() runs its modal boxes.
    std::vector<std::unique_ptr<ziventest::TModalAnswer>> answers;
    // Records each message box. It answers Yes to the save question and Ok to anything else, and
    // it returns true once both boxes have been seen.
    answers.push_back(std::make_unique<ziventest::TModalAnswer>([&](QWidget *w) {
        auto *box = qobject_cast<QMessageBox *>(w);
        if (!box)
            return false;
        boxes << box->text();
        // Yes starts another save, which fails again because the folder is gone, so a second box
        // with the error follows.
        box->button(box->text() == QStringLiteral("Änderungen speichern?") ? QMessageBox::Yes : QMessageBox::Ok)->click();
        return boxes.size() == 2;
    }));
    // Closing as Esc would; with unsaved changes this brings up the question.
    form->reject();
    EXPECT_EQ(boxes.value(0), QStringLiteral("Änderungen speichern?"));
    EXPECT_TRUE(boxes.value(1).startsWith(QStringLiteral("Die Datei konnte nicht gespeichert werden: ")));
    // Since the save after Yes failed, the window must stay open with the appended text.
    EXPECT_TRUE(form->isVisible());
    EXPECT_TRUE(form->Editor()->text().endsWith(QStringLiteral("// mehr")));
}

TEST_F(MacroEditorTest, CompileErrorsRunTimeErrorsAndTheirLogLines)
{
    auto form = Open("var x: Integer;\nbegin\n  x := := 1;\nend.");
    Key(*form, Qt::Key_End, Qt::ControlModifier);
    Key(*form, Qt::Key_F9, Qt::ControlModifier);
    const QStringList output = form->Logs().Lines(TMacroLogs::lgOutput);
    ASSERT_FALSE(output.isEmpty());
    EXPECT_EQ(output.value(0), QStringLiteral("Compiling...failed"));
    // Finds the error line of the form `[Error] (3:column)`; its column is read below rather than
    // fixed here.
    const qsizetype error = output.indexOf(QRegularExpression(QStringLiteral("^\\[Error\\] \\(3:\\d+\\).*")));
    ASSERT_GE(error, 0) << output.join(u'\n').toStdString();
    int line = 0;
    int column = 0;
    ASSERT_TRUE(LogLinePosition(output.value(error), &line, &column));
    // The caret must sit at the line and column that the log line reports.
    EXPECT_EQ(Caret(*form), std::make_pair(3, column));
    EXPECT_TRUE(form->Editor()->hasFocus());
    EXPECT_EQ(form->StatusText(0), QStringLiteral("Failed!"));

    // A run-time error: its line, the caret there.
    form->Editor()->setText(QStringLiteral("var i: Integer;\nbegin\n  i := 0;\n  i := 1 div i;\nend."));
    form->Editor()->setCursorPosition(0, 0);
    // Plain F9 compiles and runs; the error then comes from execution rather than compilation.
    Key(*form, Qt::Key_F9);
    const QStringList run = form->Logs().Lines(TMacroLogs::lgOutput);
    const qsizetype runtime = run.indexOf(QRegularExpression(QStringLiteral("^\\[Runtime error\\] \\(4:.*")));
    ASSERT_GE(runtime, 0) << run.join(u'\n').toStdString();
    EXPECT_EQ(Caret(*form).first, 4);

    // A double click on either line takes the caret there; a line without parentheses does nothing.
    form->Editor()->setCursorPosition(0, 0);
    form->lbxLogs->scrollTo(form->Logs().index(int(runtime)));
    const QRect rect = form->lbxLogs->visualRect(form->Logs().index(int(runtime)));
    // Guards that the click really lands on the log item after scrolling.
    ASSERT_TRUE(form->lbxLogs->viewport()->rect().contains(rect.center()));
    // A single click first, then the double click, as a user would do on the item.
    QTest::mouseClick(form->lbxLogs->viewport(), Qt::LeftButton, {}, rect.center());
    QTest::mouseDClick(form->lbxLogs->viewport(), Qt::LeftButton, {}, rect.center());
    EXPECT_EQ(Caret(*form).first, 4);
    form->Editor()->setCursorPosition(1, 1);
    // `Compiling...` has no parenthesised position, so the caret stays put. The 0-based (1, 1) set
    // above reads back 1-based as (2, 2).
    form->JumpToLogLine(0); // "Compiling..."
    EXPECT_EQ(Caret(*form), std::make_pair(2, 2));
    // Positions beyond the text: the caret stays inside it.
    form->Logs().Append(TMacroLogs::lgOutput, QStringLiteral("x (999:abc) y"));
    form->JumpToLogLine(form->Logs().Count(TMacroLogs::lgOutput) - 1);
    EXPECT_EQ(Caret(*form), std::make_pair(form->Editor()->lines(), 1));

    // A clean run.
    form->Editor()->setText(QStringLiteral("begin\nend."));
    Key(*form, Qt::Key_F9);
    // The exact four lines of a successful run, spelled as the program writes them.
    EXPECT_EQ(form->Logs().Lines(TMacroLogs::lgOutput),
              (QStringList{QStringLiteral("Compiling..."), QStringLiteral("Succesfully compiled"), QStringLiteral("Executing..."),
                           QStringLiteral("Succesfully executed")}));
    EXPECT_EQ(form->StatusText(0), QStringLiteral("Idle."));
}

TEST_F(MacroEditorTest, DebugsWithBreakpointsStepsAndStop)
{
    auto form = Open(KDebugMacro);
    QsciScintilla *e = form->Editor();
    TDataModScript &host = form->ScriptEngine();

    // Ctrl+F8 twice on a line: no mark, no breakpoint.
    e->setCursorPosition(3, 2);
    Key(*form, Qt::Key_F8, Qt::ControlModifier);
    EXPECT_EQ(MarkedLine(*form, TFormMacroEditor::BreakpointMarker), 4);
    EXPECT_TRUE(host.HasBreakpoint(4));
    Key(*form, Qt::Key_F8, Qt::ControlModifier);
    // 0 from MarkedLine means that no line carries the marker.
    EXPECT_EQ(MarkedLine(*form, TFormMacroEditor::BreakpointMarker), 0);
    EXPECT_FALSE(host.HasBreakpoint(4));

    e->setCursorPosition(KCallLine - 1, 4);
    Key(*form, Qt::Key_F8, Qt::ControlModifier);
    EXPECT_EQ(MarkedLine(*form, TFormMacroEditor::BreakpointMarker), KCallLine);
    EXPECT_TRUE(host.HasBreakpoint(KCallLine));

    // Builds a condition for a given line. `line` is captured by value because the returned lambda
    // outlives the call that received it.
    const auto pausedAt = [&](int line) { return [&, line] { return host.Executing() && host.ActiveLine() == line; }; };
    const auto debuggerLines = [&] { return form->Logs().Lines(TMacroLogs::lgDebugger); };
    // Counts debugger lines starting with `prefix`. It is used to show that a watched variable
    // gets one line that is updated, not a new line per pause.
    const auto countStarting = [&](const QString &prefix) {
        int n = 0;
        for (const QString &l : debuggerLines())
            n += l.startsWith(prefix) ? 1 : 0;
        return n;
    };
    // ORed at every pause; the compile action must stay disabled for the whole paused run.
    bool compileEverEnabled = false;
    // Which line of Add the step into reached; only its range 3–5 is fixed.
    int insideAdd = 0;
    // Counts F8 presses needed to get from inside Add back to the call.
    int stepsBack = 0;
    // The steps are listed in the order the paused run should reach them, each with the keys to
    // press there.
    TDuringRun during;
    // First stop, at the breakpoint. The debugger tab is the second of two tabs and shows i = 1
    // and total = 0. F7 then steps into Add.
    during.Steps.push_back({pausedAt(KCallLine), [&] {
                                EXPECT_EQ(MarkedLine(*form, TFormMacroEditor::ActiveLineMarker), KCallLine);
                                EXPECT_EQ(form->StatusText(0), QStringLiteral("Running.."));
                                EXPECT_EQ(form->tbcLogs->count(), 2);
                                EXPECT_EQ(form->tbcLogs->currentIndex(), 1);
                                EXPECT_EQ(form->tbcLogs->tabText(1), QStringLiteral("Debugger"));
                                EXPECT_TRUE(debuggerLines().contains(QStringLiteral("i = 1")))
                                    << debuggerLines().join(u'|').toStdString();
                                EXPECT_TRUE(debuggerLines().contains(QStringLiteral("total = 0")));
                                compileEverEnabled |= form->xctCompile->isEnabled();
                                Key(*form, Qt::Key_F7);
                            }});
    // Any line from 3 to 5 counts as inside Add. F8 then steps over from there.
    during.Steps.push_back({[&] { return host.Executing() && host.ActiveLine() >= 3 && host.ActiveLine() <= 5; },
                            [&] {
                                insideAdd = host.ActiveLine();
                                EXPECT_EQ(MarkedLine(*form, TFormMacroEditor::ActiveLineMarker), insideAdd);
                                Key(*form, Qt::Key_F8);
                            }});
    // F8 until the run stands at the call again.
    for (int n = 0; n < 4; ++n)
        during.Steps.push_back({[&] { return host.Executing() && host.ActiveLine() != 0; },
                                [&] {
                                    // Steps over the rest of Add. Once back at the call line, the
                                    // remaining copies of this step press nothing.
                                    if (host.ActiveLine() != KCallLine) {
                                        ++stepsBack;
                                        Key(*form, Qt::Key_F8);
                                    }
                                }});
    // Back at the call after one pass through Add, total shows 1 with its previous value [0],
    // still on a single line. F9 resumes without a new compile.
    during.Steps.push_back({pausedAt(KCallLine), [&] {
                                EXPECT_TRUE(debuggerLines().contains(QStringLiteral("total = 1 [0]")))
                                    << debuggerLines().join(u'|').toStdString();
                                EXPECT_EQ(countStarting(QStringLiteral("total =")), 1);
                                compileEverEnabled |= form->xctCompile->isEnabled();
                                Key(*form, Qt::Key_F9); // resumes, no compile
                            }});
    // The next stop at the call, after i became 2. Only one `Compiling...` line in the output
    // proves that the resume did not compile again. Ctrl+F2 stops the run.
    during.Steps.push_back({[&] { return pausedAt(KCallLine)() && debuggerLines().contains(QStringLiteral("i = 2 [1]")); },
                            [&] {
                                EXPECT_EQ(form->Logs().Lines(TMacroLogs::lgOutput).count(QStringLiteral("Compiling...")), 1);
                                compileEverEnabled |= form->xctCompile->isEnabled();
                                Key(*form, Qt::Key_F2, Qt::ControlModifier);
                            }});
    EXPECT_TRUE(during.Run([&] { Key(*form, Qt::Key_F9); }));
    EXPECT_GE(insideAdd, 3);
    EXPECT_GE(stepsBack, 1);
    // Checked only after the run, from the values gathered at each pause.
    EXPECT_FALSE(compileEverEnabled);
    EXPECT_FALSE(host.Executing());
    EXPECT_EQ(MarkedLine(*form, TFormMacroEditor::ActiveLineMarker), 0);
    // After the stop, the compile action is available again.
    EXPECT_TRUE(form->xctCompile->isEnabled());

    // The next F9 compiles afresh and stops at the breakpoint again.
    TDuringRun again;
    again.Steps.push_back({pausedAt(KCallLine), [&] { Key(*form, Qt::Key_F2, Qt::ControlModifier); }});
    EXPECT_TRUE(again.Run([&] { Key(*form, Qt::Key_F9); }));
    // The output log of the new run begins with its own compile line, expected as
    // `Compiling...failed`.
    EXPECT_EQ(form->Logs().Lines(TMacroLogs::lgOutput).value(0), QStringLiteral("Compiling...failed"));
}

TEST_F(MacroEditorTest, BreakpointsFollowTheirLinesWhenTextIsInserted)
{
    auto form = Open(KDebugMacro);
    form->Editor()->setCursorPosition(KCallLine - 1, 4);
    Key(*form, Qt::Key_F8, Qt::ControlModifier);
    form->Editor()->setCursorPosition(0, 0);
    QTest::keyClicks(form->Editor(), QStringLiteral("// oben"));
    // Return after the typed comment puts a new line at the top, which moves every later line down
    // by one.
    Key(*form, Qt::Key_Return);
    TDuringRun during;
    int stoppedAt = 0;
    // Records the first line the run pauses on and stops there.
    during.Steps.push_back({[&] { return form->ScriptEngine().ActiveLine() != 0; }, [&] {
                                stoppedAt = form->ScriptEngine().ActiveLine();
                                form->xctStop->trigger();
                            }});
    EXPECT_TRUE(during.Run([&] { Key(*form, Qt::Key_F9); }));
    // The breakpoint moved with its text: 10 + 1 = 11.
    EXPECT_EQ(stoppedAt, KCallLine + 1);
}

TEST_F(MacroEditorTest, EscWhilePausedStopsTheRunThenCloses)
{
    auto form = Open(KDebugMacro);
    form->Editor()->setCursorPosition(KCallLine - 1, 4);
    Key(*form, Qt::Key_F8, Qt::ControlModifier);
    TDuringRun during;
    // Esc at the pause, with the run still active.
    during.Steps.push_back({[&] { return form->ScriptEngine().ActiveLine() == KCallLine; },
                            [&] { Key(*form, Qt::Key_Escape); }});
    EXPECT_TRUE(during.Run([&] { Key(*form, Qt::Key_F9); }));
    EXPECT_FALSE(form->ScriptEngine().Executing());
    // Waited for, because the window goes only after the run has wound down.
    EXPECT_TRUE(QTest::qWaitFor([&] { return !form->isVisible(); }));
}

TEST_F(MacroEditorTest, ProgramEndWhilePausedStopsTheRunAndSavesUnasked)
{
    // The macro exists on disk, so the later save has something to overwrite.
    WriteFile(Path(QStringLiteral("m.zvm")), KDebugMacro);
    QStringList boxes;
    // Catches every message box, records its text and rejects it. It returns false so that it
    // keeps answering; the test expects that no box appears at all.
    ziventest::TModalAnswer anyBox([&](QWidget *w) {
        if (auto *box = qobject_cast<QMessageBox *>(w)) {
            boxes.append(box->text());
            box->reject();
        }
        return false;
    });
    bool paused = false;
    // Started from the event loop that exec() runs below, so that Execute and the run happen
    // inside it.
    QTimer::singleShot(0, [&] { TFormMacroEditor::Execute(Path(QStringLiteral("m.zvm"))); });
    QTimer::singleShot(100, [&] {
        TFormMacroEditor *form = TFormMacroEditor::Instance();
        ASSERT_NE(form, nullptr);
        form->Editor()->insertAt(QStringLiteral("// geändert\n"), 0, 0);
        form->Editor()->setCursorPosition(KCallLine, 4);
        form->xctToogleBreakpoint->trigger();
        TDuringRun during;
        // At the pause, every run is stopped and the application is asked to quit, as at program
        // end.
        during.Steps.push_back({[form] { return form->ScriptEngine().ActiveLine() == KCallLine + 1; }, [&] {
                                    paused = true;
                                    TDataModScript::StopAllRuns();
                                    QApplication::quit();
                                }});
        during.Run([form] { form->xctExecute->trigger(); });
    });
    // Ends the loop with 1 if nothing quits within 10 seconds, so that a hang fails the test
    // instead of blocking it.
    QTimer watchdog;
    watchdog.setSingleShot(true);
    QObject::connect(&watchdog, &QTimer::timeout, [] { QCoreApplication::exit(1); });
    watchdog.start(10000);
    // Only the quit from the paused step returns 0.
    EXPECT_EQ(QApplication::exec(), 0);
    EXPECT_TRUE(paused);
    EXPECT_EQ(TFormMacroEditor::Instance(), nullptr);
    EXPECT_EQ(boxes, QStringList());
    // The saved file starts with the inserted comment, encoded in UTF-8, followed by the original
    // macro.
    EXPECT_TRUE(ReadFile(Path(QStringLiteral("m.zvm"))).startsWith("// ge\xC3\xA4ndert\nvar total"));
}

TEST_F(MacroEditorTest, ListingAndDebugOutputGoToTheDebuggerLog)
{
    // A million debug messages, far more than the debugger log keeps.
    auto form = Open("var i: Integer;\nbegin\n  for i := 1 to 1000000 do\n    DebugMessage('Zeile ' + IntToStr(i));\nend.");
    // Ctrl+Alt+F9 switches to the debugger tab and fills it with more than three lines, without
    // starting a run.
    Key(*form, Qt::Key_F9, Qt::ControlModifier | Qt::AltModifier);
    EXPECT_EQ(form->tbcLogs->currentIndex(), 1);
    EXPECT_GT(form->Logs().Count(TMacroLogs::lgDebugger), 3);
    EXPECT_FALSE(form->ScriptEngine().Executing());

    Key(*form, Qt::Key_F9);
    // The fourth output line, index 3, is the last of the four lines of a successful run.
    EXPECT_EQ(form->Logs().Lines(TMacroLogs::lgOutput).value(3), QStringLiteral("Succesfully executed"));
    const TMacroLogs &logs = form->Logs();
    EXPECT_LE(logs.Count(TMacroLogs::lgDebugger), TMacroLogs::MaxLines);
    // The newest message is kept; older ones are discarded.
    EXPECT_EQ(logs.Line(TMacroLogs::lgDebugger, logs.Count(TMacroLogs::lgDebugger) - 1), QStringLiteral("Zeile 1000000"));
    // The first line notes how many earlier lines were discarded.
    EXPECT_TRUE(logs.Line(TMacroLogs::lgDebugger, 0).endsWith(QStringLiteral("frühere Zeilen verworfen")));
    // The note line is not a message, hence the −1. Dropped plus kept must equal every one of the
    // 1,000,000 messages.
    EXPECT_EQ(logs.Dropped(TMacroLogs::lgDebugger) + logs.Count(TMacroLogs::lgDebugger) - 1, 1000000);
}

TEST_F(MacroEditorTest, TheLogPaneKeepsAReadableHeight)
{
    auto form = Open("begin\nend.");
    // A fixed size, so that the drag distances below mean the same thing on every run.
    form->resize(800, 600);
    QSplitter *splitter = form->splDebug;
    // Handle 1 is the one between the editor and the log pane, the one a drag resizes.
    QSplitterHandle *handle = splitter->handle(1);
    const int before = form->LogsHeight();
    ASSERT_GT(before, 105);
    const auto drag = [&](int dy) {
        const QPoint start = handle->rect().center();
        QTest::mousePress(handle, Qt::LeftButton, {}, start);
        QTest::mouseMove(handle, start + QPoint(0, dy));
        QTest::mouseRelease(handle, Qt::LeftButton, {}, start + QPoint(0, dy));
    };
    // Dragging down by before − 100 would leave the pane 100 pixels high, which is refused, so the
    // height stays where it was.
    drag(before - 100); // the log pane would be 100 pixels high
    EXPECT_EQ(form->LogsHeight(), before);
    // Dragging up by 50 is allowed and grows the pane by exactly 50.
    drag(-50);
    EXPECT_EQ(form->LogsHeight(), before + 50);
}

TEST_F(MacroEditorTest, CompletionListsTheGlobalObjects)
{
    auto form = Open("begin\n\nend.");
    // Typing the dot opens the list of global objects, while the editor keeps the focus.
    QTest::keyClicks(form->Editor(), QStringLiteral("x."));
    ASSERT_TRUE(form->synCplProposal->IsOpen());
    EXPECT_TRUE(form->Editor()->hasFocus());
    // Return takes the first entry, which is ZVApp.
    Key(*form, Qt::Key_Return);
    EXPECT_FALSE(form->synCplProposal->IsOpen());
    EXPECT_EQ(form->Editor()->text(1).trimmed(), QStringLiteral("x.ZVApp."));

    // Filtered by the word; Tab completes; Esc closes only the list.
    QTest::keyClicks(form->Editor(), QStringLiteral(" ZVN"));
    // Ctrl+Space reopens the list filtered by the word `ZVN`. The first entry is hidden, and the
    // second stays visible with its description and a bold name.
    Key(*form, Qt::Key_Space, Qt::ControlModifier);
    ASSERT_TRUE(form->synCplProposal->IsOpen());
    QTreeWidget *list = form->synCplProposal->List();
    EXPECT_TRUE(list->topLevelItem(0)->isHidden());
    EXPECT_FALSE(list->topLevelItem(1)->isHidden());
    EXPECT_EQ(list->topLevelItem(1)->text(1), QStringLiteral("Zugriff auf das Netzwerk"));
    EXPECT_TRUE(list->topLevelItem(1)->font(0).bold());
    // Esc must close only the list, not the editor window.
    Key(*form, Qt::Key_Escape);
    EXPECT_FALSE(form->synCplProposal->IsOpen());
    EXPECT_TRUE(form->isVisible());
    Key(*form, Qt::Key_Space, Qt::ControlModifier);
    // Tab completes the filtered word to ZVNetwork.
    Key(*form, Qt::Key_Tab);
    EXPECT_EQ(form->Editor()->text(1).trimmed(), QStringLiteral("x.ZVApp. ZVNetwork."));
}

TEST_F(MacroEditorTest, EncryptedTextIsTheMacrosEncryptInOneUndo)
{
    auto form = Open("begin\n  S := 'geheim';\nend.");
    QsciScintilla *e = form->Editor();
    e->setSelection(1, 8, 1, 14);
    ASSERT_EQ(e->selectedText(), QStringLiteral("geheim"));
    ASSERT_TRUE(form->EncryptText(QStringLiteral("geheim")));
    TTextCipher cipher;
    // Builds the macro cipher separately from the globals' text services, to compute the expected
    // ciphertext independently of the form.
    ASSERT_TRUE(InitMacroCipher(FGlobals.TextServices(), cipher, nullptr));
    const QString expected = cipher.Encrypt(QStringLiteral("geheim"));
    EXPECT_EQ(e->text(1).trimmed(), QStringLiteral("S := '%1';").arg(expected));
    EXPECT_EQ(QApplication::clipboard()->text(), expected);
    // One undo brings back the plain text, so the replacement was a single undo step.
    e->undo();
    EXPECT_EQ(e->text(1).trimmed(), QStringLiteral("S := 'geheim';"));
}

TEST_F(MacroEditorTest, ExportsColouredHtml)
{
    // `<` and `&` in the macro are there to check that the export escapes them.
    auto form = Open("begin\n  if a < b then S := 'x & y'; // c\nend.");
    const QString page = Path(QStringLiteral("m.html"));
    QString error;
    ASSERT_TRUE(form->ExportHtmlTo(page, &error)) << error.toStdString();
    const QString html = QString::fromUtf8(ReadFile(page));
    EXPECT_TRUE(html.contains(QStringLiteral("<title>Macro</title>")));
    EXPECT_TRUE(html.contains(QStringLiteral("font-size: 13px")));
    // The keyword `begin` is written as a bold blue span.
    EXPECT_TRUE(html.contains(QStringLiteral("<span style=\"color: #0000ff; font-weight: bold;\">begin</span>"))) << html.toStdString();
    EXPECT_TRUE(html.contains(QStringLiteral("&lt;"))) << html.toStdString();
    EXPECT_TRUE(html.contains(QStringLiteral("x &amp; y")));
    // The raw `<` must not survive into the HTML.
    EXPECT_FALSE(html.contains(QStringLiteral("a < b")));

    // A target in a folder that does not exist fails and fills in the error text.
    EXPECT_FALSE(form->ExportHtmlTo(Path(QStringLiteral("fehlt/m.html")), &error));
    EXPECT_FALSE(error.isEmpty());
}

namespace {
// A form with an edit, a label and two buttons that share the Klick handler. OK has mrOk and is
// the default; Abbrechen has mrCancel and is the cancel button. The last debug line reads
// `result:edit text:label caption`.
const char *const KFormMacro = "var F: TForm; E: TEdit; L: TLabel; B, X: TButton; R: Integer;\n"
                               "procedure Klick(Sender: TObject);\n"
                               "begin\n"
                               "  L.Caption := 'geklickt';\n"
                               "  if Sender = B then DebugMessage('Sender ist OK');\n"
                               "end;\n"
                               "begin\n"
                               "  F := TForm.Create(nil);\n"
                               "  F.Caption := 'Eingabe';\n"
                               "  E := TEdit.Create(F); E.Parent := F; E.Left := 8; E.Top := 8;\n"
                               "  L := TLabel.Create(F); L.Parent := F; L.Top := 40;\n"
                               "  B := TButton.Create(F); B.Parent := F; B.Caption := 'OK'; B.Top := 80;\n"
                               "  B.ModalResult := mrOk; B.Default := True; B.OnClick := Klick;\n"
                               "  X := TButton.Create(F); X.Parent := F; X.Caption := 'Abbrechen'; X.Left := 100;\n"
                               "  X.ModalResult := mrCancel; X.Cancel := True; X.OnClick := Klick;\n"
                               "  R := F.ShowModal;\n"
                               "  DebugMessage(IntToStr(R) + ':' + E.Text + ':' + L.Caption);\n"
                               "  F.Free;\n"
                               "end.";

} // namespace

TEST_F(MacroEditorTest, FormsWaitInShowModalAndRunTheirHandlers)
{
    struct TCase
    {
        const char *Name;
        std::function<void(QDialog *)> Drive;
        QStringList Debug;
    };
    // Expected lines: OK gives 1 and the handler's `Sender ist OK`; Esc gives `2::`, since no
    // handler ran and the label is empty; Abbrechen gives 2 with `geklickt`, but no sender line.
    const std::vector<TCase> cases = {
        {"type and click OK",
         [](QDialog *form) {
             QTest::keyClicks(form->findChild<QLineEdit *>(), QStringLiteral("hallo"));
             QTest::mouseClick(ButtonOf(form, QStringLiteral("OK")), Qt::LeftButton);
         },
         {QStringLiteral("Sender ist OK"), QStringLiteral("1:hallo:geklickt")}},
        {"Enter takes the default button",
         [](QDialog *form) {
             QTest::keyClicks(form->findChild<QLineEdit *>(), QStringLiteral("x"));
             QTest::keyClick(form->findChild<QLineEdit *>(), Qt::Key_Return);
         },
         {QStringLiteral("Sender ist OK"), QStringLiteral("1:x:geklickt")}},
        {"Esc cancels without a handler",
         [](QDialog *form) { QTest::keyClick(form->findChild<QLineEdit *>(), Qt::Key_Escape); },
         {QStringLiteral("2::")}},
        {"the Cancel button runs its handler",
         [](QDialog *form) { QTest::mouseClick(ButtonOf(form, QStringLiteral("Abbrechen")), Qt::LeftButton); },
         {QStringLiteral("2::geklickt")}},
    };
    // One form for all cases; each case starts a new run of the same macro.
    auto form = Open(KFormMacro);
    for (const TCase &c : cases) {
        SCOPED_TRACE(c.Name);
        TDuringRun during;
        // Waits until ShowModal has put the form up, then drives it from inside the run.
        during.Steps.push_back({[] { return ShownForm() != nullptr; }, [&] {
                                    QDialog *shown = ShownForm();
                                    EXPECT_EQ(shown->windowTitle(), QStringLiteral("Eingabe"));
                                    // Activated so that keys typed into the edit reach the form.
                                    shown->activateWindow();
                                    EXPECT_TRUE(QTest::qWaitForWindowActive(shown));
                                    c.Drive(shown);
                                }});
        EXPECT_TRUE(during.Run([&] { form->xctExecute->trigger(); }));
        EXPECT_EQ(form->Logs().Lines(TMacroLogs::lgDebugger), c.Debug)
            << form->Logs().Lines(TMacroLogs::lgOutput).join(u'|').toStdString();
        // No form may remain after the run ends.
        EXPECT_EQ(ShownForm(), nullptr);
    }
}

TEST_F(MacroEditorTest, FormErrorsEndTheRunWithoutACrash)
{
    struct TCase
    {
        const char *Name;
        const char *Handler;
        const char *Error;
    };
    const std::vector<TCase> cases = {
        {"division by zero", "  R := 1 div (R - R);\n", "[Runtime error] (4:"},
        {"the handler frees the form", "  F.Free;\n  DebugMessage(E.Text);\n", "[Runtime error] (5:"},
    };
    for (const TCase &c : cases) {
        SCOPED_TRACE(c.Name);
        // The handler body of the case is spliced between the fixed beginning and end of the
        // macro.
        const QByteArray macro = QByteArray("var F: TForm; E: TEdit; B: TButton; R: Integer;\n"
                                            "procedure Klick(Sender: TObject);\n"
                                            "begin\n")
                                 + c.Handler
                                 + "end;\n"
                                   "begin\n"
                                   "  F := TForm.Create(nil);\n"
                                   "  E := TEdit.Create(F); E.Parent := F;\n"
                                   "  B := TButton.Create(F); B.Parent := F; B.Caption := 'OK'; B.OnClick := Klick;\n"
                                   "  R := F.ShowModal;\n"
                                   "end.";
        auto form = Open(macro);
        TDuringRun during;
        // Clicking OK fires the handler that raises the error.
        during.Steps.push_back({[] { return ShownForm() != nullptr; },
                                [] { QTest::mouseClick(ButtonOf(ShownForm(), QStringLiteral("OK")), Qt::LeftButton); }});
        EXPECT_TRUE(during.Run([&] { form->xctExecute->trigger(); }));
        const QStringList output = form->Logs().Lines(TMacroLogs::lgOutput);
        // The first output line ends in `failed` once the run has ended with the error.
        EXPECT_TRUE(output.value(0).endsWith(QStringLiteral("failed"))) << output.join(u'|').toStdString();
        EXPECT_TRUE(std::any_of(output.cbegin(), output.cend(), [&](const QString &l) { return l.startsWith(QLatin1String(c.Error)); }))
            << output.join(u'|').toStdString();
        EXPECT_EQ(ShownForm(), nullptr);
    }
}

TEST_F(MacroEditorTest, AShownFormClosesWhenTheRunEnds)
{
    auto form = Open("var F: TForm; B: TButton;\nbegin\n  F := TForm.Create(nil);\n  B := TButton.Create(F); B.Parent := F;\n"
                     "  F.Show;\nend.");
    // F9 runs a macro that shows its form non-modally and ends at once.
    Key(*form, Qt::Key_F9);
    EXPECT_EQ(form->Logs().Lines(TMacroLogs::lgOutput).value(3), QStringLiteral("Succesfully executed"));
    EXPECT_EQ(ShownForm(), nullptr);
    // QPointer turns to null when its widget is deleted, so the deletion can be checked
    // afterwards.
    QList<QPointer<QWidget>> made;
    // Collects the macro's form: a top-level dialog with a button that is not the editor itself.
    for (QWidget *w : QApplication::topLevelWidgets())
        if (qobject_cast<QDialog *>(w) && w->findChild<QPushButton *>() && !qobject_cast<TFormMacroEditor *>(w))
            made << w;
    ASSERT_FALSE(made.isEmpty());
    // Its objects go with the run's machine (at the next run).
    Key(*form, Qt::Key_F9);
    // Deletions posted with deleteLater happen only when deferred-delete events are delivered, so
    // they are flushed here.
    QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(std::all_of(made.cbegin(), made.cend(), [](const QPointer<QWidget> &w) { return w.isNull(); }));
}

TEST_F(MacroEditorTest, ABreakpointInAHandlerPausesWhileTheFormWaits)
{
    auto form = Open(KFormMacro);
    form->Editor()->setCursorPosition(3, 2);
    Key(*form, Qt::Key_F8, Qt::ControlModifier);
    TDataModScript &host = form->ScriptEngine();
    int afterStep = 0;
    TDuringRun during;
    // The click from a timer of its own: the handler pauses inside it, and the steps go on.
    during.Steps.push_back({[] { return ShownForm() != nullptr; }, [] {
                                QTimer::singleShot(0, [] { QTest::mouseClick(ButtonOf(ShownForm(), QStringLiteral("OK")), Qt::LeftButton); });
                            }});
    // Paused inside the handler at its breakpoint, the modal form is still up.
    during.Steps.push_back({[&] { return host.ActiveLine() == 4; }, [&] {
                                EXPECT_NE(ShownForm(), nullptr);
                                // The editor takes its keys while the form waits.
                                form->activateWindow();
                                EXPECT_TRUE(QTest::qWaitForWindowActive(form.get()));
                                Key(*form, Qt::Key_F8);
                            }});
    during.Steps.push_back({[&] { return host.ActiveLine() == 5; }, [&] {
                                afterStep = host.ActiveLine();
                                // F9 lets the handler and the rest of the macro finish.
                                Key(*form, Qt::Key_F9);
                            }});
    EXPECT_TRUE(during.Run([&] { form->xctExecute->trigger(); }));
    EXPECT_EQ(afterStep, 5);
    // Filtering on `:` leaves only the final line, since `Sender ist OK` has no colon. OK gives 1,
    // the edit stays empty, and the label shows `geklickt`.
    EXPECT_EQ(form->Logs().Lines(TMacroLogs::lgDebugger).filter(QStringLiteral(":")),
              QStringList{QStringLiteral("1::geklickt")});
    EXPECT_FALSE(host.Executing());
}
