/*
 * Exercises the SmartPad notes window through a Google Test fixture that writes the content file,
 * opens a form and drives it with simulated keys, action triggers and answered dialogs. Each test
 * then checks the editor text, the caret, the file on disk and the shared settings in FSettings.
 * Dialogs are answered by TModalAnswer or AnswerBox callbacks that must exist before the call that
 * opens the dialog. Tests about the program's end run TFormSmartPad::Execute inside
 * QApplication::exec, driven by single-shot timers and bounded by a watchdog timer.
 */
#include <tools/smartpad/formsmartpad.h>

#include <app/scaling.h>
#include <app/settings.h>
#include <app/terminationsignals.h>
#include <korvel/observer.h>
#include <tools/search/formconfirmreplace.h>
#include <tools/search/formsearchtext.h>
#include <tools/toolservices.h>

#include "toolstestenv.h"
#include "toolwindowtest.h"

#include <Qsci/qsciprinter.h>
#include <Qsci/qsciscintilla.h>

#include <QAbstractButton>
#include <QAction>
#include <QLabel>
#include <QComboBox>
#include <QFile>
#include <QFileInfo>
#include <QMessageBox>
#include <QRegularExpression>
#include <QScrollBar>
#include <QTest>

#include <csignal>

using namespace ziven;
using ziventest::AnswerBox;
using ziventest::TModalAnswer;

namespace {

// Anchored at both ends, so it matches only a string that is exactly one separator line. Callers
// either cut the content at the first newline or match an editor holding nothing but the
// separator.
const QRegularExpression SeparatorLine(QStringLiteral(R"(^<----------\d\d\.\d\d\.\d{4} \d\d:\d\d:\d\d---------->$)"));

class SmartPadTest : public ziventest::TToolWindowTest
{
protected:
    // Clears per-test state before every test, so that no test sees another test's save hook or
    // caret.
    void SetUp() override
    {
        TToolWindowTest::SetUp();
        // Empties the SaveSettings service entry, so no test inherits one set by an earlier test.
        ToolServices().SaveSettings = {};
        // Resets the static caret position that is remembered across windows. Without this, the
        // caret rule tested in CaretOnLineTwoAfterSeparatorUnlessRememberedInThisRun would depend
        // on which tests ran first.
        TFormSmartPad::SetLastCaretPosition(QPoint());
    }
    static QString ReadFile(const QString &name)
    {
        QFile file(name);
        // A file that cannot be opened, including a folder at that path, yields "<missing>", so a
        // comparison with the expected text fails visibly instead of matching an empty string.
        return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QStringLiteral("<missing>");
    }
    // A SmartPad shown as a normal window (the tests drive it without its modal loop).
    std::unique_ptr<TFormSmartPad> Open()
    {
        // The content is loaded before the form is shown, so the editor already holds the file
        // text when the first key arrives.
        auto form = std::make_unique<TFormSmartPad>();
        form->LoadContent();
        form->show();
        form->activateWindow();
        // Shortcuts such as Ctrl+S and F3 only reach an active window with a focused editor.
        // EXPECT is used here because ASSERT cannot return from a function that returns a value.
        EXPECT_TRUE(QTest::qWaitForWindowActive(form.get()));
        form->Editor()->setFocus();
        return form;
    }
};

TEST_F(SmartPadTest, DateSeparatorLineFormat)
{
    const QDateTime when(QDate(2026, 3, 4), QTime(5, 6, 7));
    // Worked example: 4 March 2026, 05:06:07 gives day first, then month and year, each field zero
    // padded, between ten dashes in angle brackets.
    EXPECT_EQ(TSmartPadFile::DateSeparatorLine(when), QStringLiteral("<----------04.03.2026 05:06:07---------->"));
    // The overload without an argument uses the current time, so only the format is checked here.
    EXPECT_TRUE(SeparatorLine.match(TSmartPadFile::DateSeparatorLine()).hasMatch());
}

TEST_F(SmartPadTest, SaveContentFileSeparatorRules)
{
    // Each row holds the text to save, the InsertDateTime setting, whether a separator is expected
    // (which is also the return value), and the expected file content after any separator line.
    struct TRow { const char *Name; const char *Text; bool InsertDateTime; bool Separator; const char *Body; };
    const TRow rows[] = {
        {"new text gets a separator", "Notiz\n", true, true, "Notiz"},
        {"only one trailing line break goes", "Notiz\n\n", true, true, "Notiz\n"},
        {"a separator in front stays alone", "<----------01.01.2020 00:00:00---------->\nalt", true, false,
         "<----------01.01.2020 00:00:00---------->\nalt"},
        {"the separator test ignores case", "<----------X", true, false, "<----------X"},
        {"empty text: empty file, no separator", "", true, false, ""},
        {"setting off", "Notiz", false, false, "Notiz"},
    };
    // All rows write the same content file, and each row overwrites the result of the previous
    // one.
    for (const TRow &row : rows) {
        SCOPED_TRACE(row.Name);
        FSettings->SmartPad().InsertDateTime = row.InsertDateTime;
        // SaveContentFile returns true exactly when it put a date separator in front of the text.
        EXPECT_EQ(TFormSmartPad::SaveContentFile(QString::fromUtf8(row.Text)), row.Separator);
        QString content = ReadFile(TFormSmartPad::GetContentFile());
        if (row.Separator) {
            // The separator is the file's first line, so the check splits at the first newline and
            // compares the rest with Body. For example, "Notiz\n\n" leaves "Notiz\n": only one
            // trailing line break is dropped.
            const qsizetype eol = content.indexOf(QLatin1Char('\n'));
            EXPECT_TRUE(SeparatorLine.match(content.left(eol)).hasMatch()) << content.toStdString();
            content = content.mid(eol + 1);
        }
        EXPECT_EQ(content, QString::fromUtf8(row.Body));
    }
    // The content file is named after the application, with a ".txt" extension.
    EXPECT_EQ(QFileInfo(TFormSmartPad::GetContentFile()).fileName(),
              QCoreApplication::applicationName() + QStringLiteral(".txt"));
}

TEST_F(SmartPadTest, BookmarksSurviveARestartAndCountTheNewSeparatorLine)
{
    // Four lines with no separator; the save below adds one on top, which moves every line down by
    // one.
    WriteFile(TFormSmartPad::GetContentFile(), "eins\nzwei\ndrei\nvier");
    {
        auto form = Open();
        form->Editor()->setCursorPosition(2, 1); // "drei", file line 3
        QTest::keyClick(form->Editor(), Qt::Key_3, Qt::ControlModifier | Qt::ShiftModifier);
        // BookmarkLine returns the editor line of a numbered bookmark, or -1 when that number is
        // unset (see the end of this test).
        EXPECT_EQ(form->BookmarkLine(3), 2);
        EXPECT_TRUE(form->IsModified()); // placing a bookmark is a change
        form->Editor()->setCursorPosition(0, 0);
        QTest::keyClick(form->Editor(), Qt::Key_S, Qt::ControlModifier);
        EXPECT_FALSE(form->IsModified());
    }
    ASSERT_EQ(FSettings->SmartPad().Bookmarks.size(), 1);
    EXPECT_EQ(FSettings->SmartPad().Bookmarks[0].Number, 3u);
    EXPECT_EQ(FSettings->SmartPad().Bookmarks[0].Position, QPoint(2, 4)); // one line lower: the separator
    ASSERT_TRUE(FSettings->Save()); // the window saved it too; the file now holds the bookmark

    // A second TSettings loaded from the same config file stands in for a program restart, so the
    // bookmark must come from disk and not from memory.
    TSettings restarted(FDir.filePath(QStringLiteral("ziven.cfg")), QStringLiteral("4.0.0.1"));
    restarted.Load();
    ASSERT_EQ(restarted.SmartPad().Bookmarks.size(), 1);
    // The next window reads its settings through ToolServices, so it must point at the reloaded
    // settings.
    ToolServices().Settings = &restarted;
    auto form = Open();
    const int line = form->BookmarkLine(3);
    ASSERT_GE(line, 0);
    EXPECT_EQ(form->Editor()->text(line).trimmed(), QStringLiteral("drei"));
    EXPECT_FALSE(form->IsModified()); // restoring is no change
    form->Editor()->setCursorPosition(0, 0);
    // Ctrl+3 jumps to bookmark 3 and restores its stored column, which is index 1.
    QTest::keyClick(form->Editor(), Qt::Key_3, Qt::ControlModifier);
    int caretLine = 0, caretIndex = 0;
    form->Editor()->getCursorPosition(&caretLine, &caretIndex);
    EXPECT_EQ(caretLine, line);
    EXPECT_EQ(caretIndex, 1);
    QTest::keyClick(form->Editor(), Qt::Key_3, Qt::ControlModifier | Qt::ShiftModifier); // on its line: clears
    EXPECT_EQ(form->BookmarkLine(3), -1);
    // Both the editor's flag and the window's own flag are cleared, so the form is destroyed at
    // scope end with nothing unsaved.
    form->Editor()->setModified(false);
    form->SetExtraModified(false);
}

// A file that starts with a separator opens with the caret on the second line. A caret that
// FinishRun stored earlier in the same run overrides that rule for the next window.
TEST_F(SmartPadTest, CaretOnLineTwoAfterSeparatorUnlessRememberedInThisRun)
{
    WriteFile(TFormSmartPad::GetContentFile(), "<----------01.01.2020 00:00:00---------->\na\nb\nc");
    int line = -1, index = -1;
    {
        auto form = Open();
        form->Editor()->getCursorPosition(&line, &index);
        EXPECT_EQ(line, 1);
        form->Editor()->setCursorPosition(3, 1);
        form->FinishRun();
    }
    EXPECT_EQ(TFormSmartPad::LastCaretPosition(), QPoint(2, 4));
    auto form = Open();
    form->Editor()->getCursorPosition(&line, &index);
    EXPECT_EQ(line, 3);
    EXPECT_EQ(index, 1);
}

// Thirty steps in each direction are enough to hit both limits. Keypad Ctrl+0 resets the size to
// 12, and FinishRun writes the size into the settings.
TEST_F(SmartPadTest, FontSizeStaysBetweenSevenAndThirtyTwo)
{
    auto form = Open();
    for (int i = 0; i < 30; ++i)
        QTest::keyClick(form->Editor(), Qt::Key_Plus, Qt::ControlModifier | Qt::KeypadModifier);
    EXPECT_EQ(form->FontSize(), 32);
    for (int i = 0; i < 30; ++i)
        form->xctViewFontDec->trigger();
    EXPECT_EQ(form->FontSize(), 7);
    QTest::keyClick(form->Editor(), Qt::Key_0, Qt::ControlModifier | Qt::KeypadModifier);
    EXPECT_EQ(form->FontSize(), 12);
    form->FinishRun();
    EXPECT_EQ(FSettings->SmartPad().FontSize, 12u);
}

TEST_F(SmartPadTest, MinimumSizeFollowsTheScalingFactor)
{
    // The factor is read while the form is built, so setting it back to 1.0 afterwards does not
    // change the minimum size.
    SetScalingFactor(1.5);
    auto form = Open();
    SetScalingFactor(1.0);
    EXPECT_EQ(form->minimumSize(), QSize(900, 600));
}

TEST_F(SmartPadTest, ActionsCaptionsHintsAndViewToggles)
{
    auto form = Open();
    // Tooltips join the caption and the shortcut with a line break and show the shortcut in bold.
    EXPECT_EQ(form->xctSave->toolTip(), QStringLiteral("Änderungen speichern<br><b>(Strg+S)</b>"));
    EXPECT_EQ(form->xctSearchPrev->toolTip(), QStringLiteral("Vorherigen Treffer finden<br><b>(Umschalt+F3)</b>"));
    EXPECT_EQ(form->xctUndo->statusTip(), QStringLiteral("Letzte Aktion rückgängig machen"));
    EXPECT_EQ(form->xctReplace->shortcuts().size(), 2);
    EXPECT_FALSE(form->xctSave->isEnabled());
    // Searching needs text, so with an empty file the search and search-next actions start
    // disabled.
    EXPECT_FALSE(form->xctSearch->isEnabled()); // no text
    EXPECT_FALSE(form->xctSearchNext->isEnabled());

    FSettings->HighlightActiveLine = true;
    // The action is set to checked to match the setting, so that trigger() unchecks it and the
    // handler writes false into FSettings.
    form->xctViewHightlightActiveLine->setChecked(true);
    form->xctViewHightlightActiveLine->trigger();
    EXPECT_FALSE(FSettings->HighlightActiveLine);
    form->xctViewWordWrap->trigger();
    EXPECT_EQ(form->Editor()->wrapMode(), QsciScintilla::WrapWord);
    form->xctViewStayOnTop->trigger();
    EXPECT_TRUE(form->windowFlags() & Qt::WindowStaysOnTopHint);

    form->xctPasteSeparator->trigger();
    // The editor was empty, so its whole text is the pasted separator line, which the anchored
    // pattern requires. The paste counts as a change and enables Save.
    EXPECT_TRUE(SeparatorLine.match(form->Editor()->text()).hasMatch()) << form->Editor()->text().toStdString();
    EXPECT_TRUE(form->xctSave->isEnabled());
    form->Editor()->setModified(false);
}

TEST_F(SmartPadTest, SearchDialogPresetsHistoryAndNext)
{
    WriteFile(TFormSmartPad::GetContentFile(), "alpha Beta\nbeta gamma beta");
    auto form = Open();
    // The history is one string. The new search text is put in front of it, joined with "-|-", as
    // checked below.
    FSettings->SmartPad().SearchTextHistory = QStringLiteral("alt");
    form->Editor()->setSelection(0, 6, 0, 10); // "Beta" on one line: becomes the search text
    QString preset;
    bool selectionPreset = false;
    // The callback receives every modal widget. Returning true marks this dialog as handled, while
    // returning false keeps the answerer waiting for later dialogs.
    TModalAnswer answer([&](QWidget *w) {
        auto *dialog = qobject_cast<TFormSearchText *>(w);
        if (!dialog)
            return false;
        preset = dialog->SearchText();
        selectionPreset = dialog->SearchInSelectionOnly();
        dialog->SetSearchInSelectionOnly(false);
        dialog->SetSearchCaseSensitive(true);
        dialog->SetSearchText(QStringLiteral("beta"));
        dialog->accept();
        return true;
    });
    form->xctSearch->trigger();
    EXPECT_EQ(preset, QStringLiteral("Beta"));
    EXPECT_TRUE(selectionPreset);
    const TSmartPadSettings &sp = FSettings->SmartPad();
    EXPECT_EQ(sp.SearchText, QStringLiteral("beta"));
    EXPECT_EQ(sp.SearchTextHistory, QStringLiteral("beta-|-alt"));
    EXPECT_TRUE(sp.SearchCaseSensitive);
    EXPECT_TRUE(sp.SearchFromCursor); // switched on after the search: enables next and previous
    int line = 0, index = 0;
    form->Editor()->getCursorPosition(&line, &index);
    EXPECT_EQ(line, 1);
    EXPECT_EQ(index, 4);
    EXPECT_TRUE(form->xctSearchNext->isEnabled());
    // The dialog took the activation, so the window must be active again before the F3 shortcut
    // can reach it.
    form->activateWindow(); // back from the dialog
    ASSERT_TRUE(QTest::qWaitForWindowActive(form.get()));
    QTest::keyClick(form->Editor(), Qt::Key_F3);
    form->Editor()->getCursorPosition(&line, &index);
    // F3 finds the next "beta" at columns 11 to 15.
    EXPECT_EQ(index, 15);
    QTest::keyClick(form->Editor(), Qt::Key_F3); // no further hit: selection collapses at its end
    EXPECT_FALSE(form->Editor()->hasSelectedText());
    form->Editor()->getCursorPosition(&line, &index);
    EXPECT_EQ(index, 15);
    // Searching backwards selects the hit that ends at the caret (columns 11 to 15) and leaves the
    // caret at the hit's start, 11.
    QTest::keyClick(form->Editor(), Qt::Key_F3, Qt::ShiftModifier);
    EXPECT_EQ(form->Editor()->selectedText(), QStringLiteral("beta"));
    form->Editor()->getCursorPosition(&line, &index);
    EXPECT_EQ(index, 11);
    QTest::keyClick(form->Editor(), Qt::Key_F3, Qt::ShiftModifier);
    int lineFrom = 0, indexFrom = 0, lineTo = 0, indexTo = 0;
    form->Editor()->getSelection(&lineFrom, &indexFrom, &lineTo, &indexTo);
    EXPECT_EQ(QList<int>({lineFrom, indexFrom, lineTo, indexTo}), QList<int>({1, 0, 1, 4}));
    // No earlier hit ("Beta" differs in case): the caret goes to the former selection's start.
    QTest::keyClick(form->Editor(), Qt::Key_F3, Qt::ShiftModifier);
    EXPECT_FALSE(form->Editor()->hasSelectedText());
    form->Editor()->getCursorPosition(&line, &index);
    EXPECT_EQ(QList<int>({line, index}), QList<int>({1, 0}));
}

TEST_F(SmartPadTest, ReplaceWithConfirmationSkipsEqualHitsAndReplacesAll)
{
    // Hits for "haus" without case sensitivity: "Haus" equals the replacement and is skipped
    // without asking; then "haus" is answered No, "HAUS" is answered Yes to all, and the last
    // "haus" is replaced without asking.
    WriteFile(TFormSmartPad::GetContentFile(), "Haus haus HAUS Maus haus");
    auto form = Open();
    QStringList asked;
    TModalAnswer dialogs([&](QWidget *w) {
        if (auto *confirm = qobject_cast<TFormConfirmReplace *>(w)) {
            asked.append(confirm->lblConfirmation->text());
            // The first confirmation is answered No and every later one Yes to all, so exactly two
            // questions are expected.
            confirm->done(asked.size() == 1 ? TFormConfirmReplace::mrNo : TFormConfirmReplace::mrYesToAll);
            return false; // keep answering
        }
        auto *dialog = qobject_cast<TFormReplaceText *>(w);
        // The callback ignores any widget that is not a visible replace dialog, and also one whose
        // search text is "done".
        if (!dialog || !dialog->isVisible() || dialog->SearchText() == QStringLiteral("done"))
            return false;
        dialog->SetSearchText(QStringLiteral("haus"));
        dialog->SetReplaceText(QStringLiteral("Haus"));
        dialog->accept();
        return false;
    });
    form->xctReplace->trigger();
    // "Haus" equals the replacement: skipped unasked; "haus" No; "HAUS" all; the rest unasked.
    ASSERT_EQ(asked.size(), 2);
    EXPECT_EQ(asked[0], QStringLiteral("Dieses Vorkommen von \"haus\" ersetzen?"));
    EXPECT_EQ(form->Editor()->text(), QStringLiteral("Haus haus Haus Maus Haus"));
    EXPECT_EQ(FSettings->SmartPad().ReplaceTextHistory, QStringLiteral("Haus"));
    // A single undo brings back the original text, so the whole replace run forms one undo step.
    form->Editor()->undo();
    EXPECT_EQ(form->Editor()->text(), QStringLiteral("Haus haus HAUS Maus haus"));
    form->Editor()->setModified(false);
}

// A failed save is reported, keeps the text modified and keeps the window open.
TEST_F(SmartPadTest, FailedSaveReportsAndKeepsWindowOpen)
{
    auto form = Open();
    QTest::keyClicks(form->Editor(), QStringLiteral("wichtig"));
    // A directory at the file's path makes opening the file for writing fail, which produces the
    // error report.
    ASSERT_TRUE(QDir().mkpath(TFormSmartPad::GetContentFile())); // a folder where the file belongs
    QString message;
    {
        // AnswerBox answers the next message box with Ok and captures its text. The inner scope
        // ends this answerer before the close test below.
        auto box = AnswerBox(QMessageBox::Ok, &message);
        QTest::keyClick(form->Editor(), Qt::Key_S, Qt::ControlModifier);
        EXPECT_TRUE(box->Answered());
    }
    EXPECT_TRUE(message.startsWith(QStringLiteral("Die Datei konnte nicht gespeichert werden: "))) << message.toStdString();
    EXPECT_TRUE(form->IsModified());

    QString question;
    // Yes answers the close question. The second answerer clicks Ok on any other box, which here
    // is the save error raised by that Yes.
    auto yes = AnswerBox(QMessageBox::Yes, &question);
    auto ok = std::make_unique<TModalAnswer>([&](QWidget *w) {
        auto *box = qobject_cast<QMessageBox *>(w);
        if (!box || box->text() == QStringLiteral("Änderungen speichern?"))
            return false;
        box->button(QMessageBox::Ok)->click();
        return true;
    });
    // Escape asks whether to save; the save fails again, so the window stays open, modified and
    // with its text.
    QTest::keyClick(form->Editor(), Qt::Key_Escape);
    EXPECT_EQ(question, QStringLiteral("Änderungen speichern?"));
    EXPECT_TRUE(ok->Answered());
    EXPECT_TRUE(form->isVisible());
    EXPECT_TRUE(form->IsModified());
    EXPECT_EQ(form->Editor()->text(), QStringLiteral("wichtig"));

    // With the folder removed, the next save succeeds. The file ends with "\nwichtig" because the
    // date separator line comes first.
    QDir().rmdir(TFormSmartPad::GetContentFile()); // the fault is gone: Yes saves and closes
    auto yesAgain = AnswerBox(QMessageBox::Yes);
    QTest::keyClick(form->Editor(), Qt::Key_Escape);
    EXPECT_FALSE(form->isVisible());
    EXPECT_TRUE(ReadFile(TFormSmartPad::GetContentFile()).endsWith(QStringLiteral("\nwichtig")));
}

TEST_F(SmartPadTest, CloseQuestionNoDiscardsCancelStays)
{
    WriteFile(TFormSmartPad::GetContentFile(), "alt");
    auto form = Open();
    QTest::keyClicks(form->Editor(), QStringLiteral("neu "));
    {
        // Cancel on the close question keeps the window open.
        auto cancel = AnswerBox(QMessageBox::Cancel);
        form->reject();
        EXPECT_TRUE(form->isVisible());
    }
    // No closes the window without saving, so the file still holds its old text.
    auto no = AnswerBox(QMessageBox::No);
    form->reject();
    EXPECT_FALSE(form->isVisible());
    EXPECT_EQ(ReadFile(TFormSmartPad::GetContentFile()), QStringLiteral("alt"));
}

// Text put into the file while the window is open reaches the editor too.
TEST_F(SmartPadTest, InsertWhileOpenSurvivesTheWindowsSave)
{
    FSettings->SmartPad().InsertDateTime = false;
    WriteFile(TFormSmartPad::GetContentFile(), "alt");
    auto form = Open();
    form->Editor()->setCursorPosition(0, 3);
    QTest::keyClicks(form->Editor(), QStringLiteral(" getippt"));
    // InsertAtTop trims the blanks and writes "x" in front of the file's saved text, not the typed
    // text. The same line also appears at the top of the open editor, where the typing is kept.
    TFormSmartPad::InsertAtTop(QStringLiteral("  x  "));
    EXPECT_EQ(ReadFile(TFormSmartPad::GetContentFile()), QStringLiteral("x\nalt"));
    EXPECT_EQ(form->Editor()->text(), QStringLiteral("x\nalt getippt"));
    TSmartPadFile::Append(QStringLiteral("ende"));
    EXPECT_EQ(form->Editor()->text(), QStringLiteral("x\nalt getippt\nende"));
    // InsertAtTop and Append each form one undo step, so one undo removes only "ende". The redo
    // puts it back before saving.
    form->Editor()->undo(); // one undoable edit each
    EXPECT_EQ(form->Editor()->text(), QStringLiteral("x\nalt getippt"));
    form->Editor()->redo();
    auto yes = AnswerBox(QMessageBox::Yes);
    form->reject();
    EXPECT_FALSE(form->isVisible());
    EXPECT_EQ(ReadFile(TFormSmartPad::GetContentFile()), QStringLiteral("x\nalt getippt\nende"));
}

// Nothing typed may be lost when the program ends with the window open.
TEST_F(SmartPadTest, ProgramEndWithOpenWindowSavesTheText)
{
    FSettings->SmartPad().InsertDateTime = false;
    bool secondOpen = true;
    // Runs inside the loop that Execute starts below. By then the window exists, so Instance
    // returns it.
    QTimer::singleShot(100, [&] {
        TFormSmartPad *form = TFormSmartPad::Instance();
        ASSERT_NE(form, nullptr);
        // A second Execute while the window is open returns false. Per the comment on this line,
        // it brings the open window to the front.
        secondOpen = TFormSmartPad::Execute(); // the hotkey again: brings the open one to the front
        form->Editor()->setFocus();
        QTest::keyClicks(form->Editor(), QStringLiteral("kurz vor Schluss"));
        // Ending the event loop while the window is open must still save the typed text. With
        // InsertDateTime off, the file then holds just that text.
        QCoreApplication::exit(0);
    });
    EXPECT_FALSE(TFormSmartPad::Execute());
    EXPECT_FALSE(secondOpen);
    EXPECT_EQ(TFormSmartPad::Instance(), nullptr);
    EXPECT_EQ(ReadFile(TFormSmartPad::GetContentFile()), QStringLiteral("kurz vor Schluss"));
}

// The tray menu's end (QApplication::quit) and a termination signal close the open SmartPad:
// what was typed is saved without the close question.
TEST_F(SmartPadTest, QuitAndTerminationSignalSaveWithoutAsking)
{
    struct TRow { const char *Name; std::function<void()> End; };
    const TRow rows[] = {
        {"tray menu", [] { QApplication::quit(); }},
        {"SIGTERM", [] { std::raise(SIGTERM); }},
    };
    FSettings->SmartPad().InsertDateTime = false;
    for (const TRow &row : rows) {
        SCOPED_TRACE(row.Name);
        // One signal handler object per row, connected so that a termination request quits the
        // application just like the tray menu does.
        TTerminationSignals termination;
        QObject::connect(&termination, &TTerminationSignals::Requested, qApp, &QApplication::quit);
        QStringList boxes;
        // Every message box is recorded and rejected. The test expects none, because closing at
        // the program's end saves without asking.
        TModalAnswer anyBox([&](QWidget *w) {
            if (auto *box = qobject_cast<QMessageBox *>(w)) {
                boxes.append(box->text());
                box->reject();
            }
            return false;
        });
        bool result = true;
        // Execute is started from inside exec, so the window runs within the event loop that this
        // test owns.
        QTimer::singleShot(0, [&] { result = TFormSmartPad::Execute(); });
        QTimer::singleShot(100, [&] {
            TFormSmartPad *form = TFormSmartPad::Instance();
            ASSERT_NE(form, nullptr);
            form->Editor()->setFocus();
            QTest::keyClicks(form->Editor(), QString::fromUtf8(row.Name));
            row.End();
        });
        // If the window blocks the shutdown, the watchdog exits with 1 after ten seconds, so the
        // test fails instead of hanging.
        QTimer watchdog;
        watchdog.setSingleShot(true);
        QObject::connect(&watchdog, &QTimer::timeout, [] { QCoreApplication::exit(1); });
        watchdog.start(10000);
        EXPECT_EQ(QApplication::exec(), 0);
        EXPECT_FALSE(result);
        EXPECT_EQ(TFormSmartPad::Instance(), nullptr);
        EXPECT_EQ(boxes, QStringList());
        EXPECT_EQ(ReadFile(TFormSmartPad::GetContentFile()), QString::fromUtf8(row.Name));
        // Removes the file so that the next row starts without content.
        QFile::remove(TFormSmartPad::GetContentFile());
    }
}

// At the program's end a failed save keeps the window (and the program) open.
TEST_F(SmartPadTest, QuitWhenTheSaveFailsKeepsTheWindowOpen)
{
    FSettings->SmartPad().InsertDateTime = false;
    QStringList messages;
    TModalAnswer answer([&](QWidget *w) {
        if (auto *box = qobject_cast<QMessageBox *>(w)) {
            messages.append(box->text());
            box->button(QMessageBox::Ok)->click();
        }
        return false;
    });
    bool stillOpen = false;
    QTimer::singleShot(0, [] { TFormSmartPad::Execute(); });
    QTimer::singleShot(100, [&] {
        TFormSmartPad *form = TFormSmartPad::Instance();
        ASSERT_NE(form, nullptr);
        form->Editor()->setFocus();
        QTest::keyClicks(form->Editor(), QStringLiteral("bleibt"));
        // The folder created just before the quit makes that save fail.
        ASSERT_TRUE(QDir().mkpath(TFormSmartPad::GetContentFile())); // a folder where the file belongs
        QApplication::quit();
    });
    // Runs after the failed save's message has been answered. It checks that the window is still
    // open and modified, then removes the folder and quits again so the save can succeed.
    QTimer::singleShot(400, [&] {
        TFormSmartPad *form = TFormSmartPad::Instance();
        stillOpen = form && form->isVisible() && form->IsModified();
        QDir().rmdir(TFormSmartPad::GetContentFile());
        QApplication::quit(); // now it can be saved
    });
    QTimer watchdog;
    watchdog.setSingleShot(true);
    QObject::connect(&watchdog, &QTimer::timeout, [] { QCoreApplication::exit(1); });
    watchdog.start(10000);
    EXPECT_EQ(QApplication::exec(), 0);
    EXPECT_TRUE(stillOpen);
    // Exactly one error message appears; the second quit saves without any box.
    ASSERT_EQ(messages.size(), 1);
    EXPECT_TRUE(messages[0].startsWith(QStringLiteral("Die Datei konnte nicht gespeichert werden: ")));
    EXPECT_EQ(ReadFile(TFormSmartPad::GetContentFile()), QStringLiteral("bleibt"));
}

TEST_F(SmartPadTest, PrintsToPdf)
{
    WriteFile(TFormSmartPad::GetContentFile(), "Zeile 1\nZeile 2\nZeile 3");
    auto form = Open();
    const auto print = [&](const QString &name) {
        std::unique_ptr<QsciPrinter> printer = form->CreatePrinter();
        const QString pdf = FDir.filePath(name);
        printer->setOutputFormat(QPrinter::PdfFormat);
        printer->setOutputFileName(pdf);
        form->PrintDocument(*printer);
        return QFileInfo(pdf).size();
    };
    // A size above 500 bytes only shows that the PDF holds some rendered content.
    EXPECT_GT(print(QStringLiteral("all.pdf")), 500);
    form->Editor()->setSelection(1, 0, 2, 0); // line 2 only
    EXPECT_GT(print(QStringLiteral("selection.pdf")), 500);
}

// The printout has tab stops every 8 characters and line numbers; the window's editor keeps
// its own tab width.
TEST_F(SmartPadTest, PrintCopyHasTabWidthEightAndLineNumbers)
{
    WriteFile(TFormSmartPad::GetContentFile(), "\tX\n        Y\n       Z");
    auto form = Open();
    const std::unique_ptr<QsciScintilla> copy = form->CreatePrintEditor();
    EXPECT_EQ(copy->text(), form->Editor()->text());
    EXPECT_EQ(copy->tabWidth(), 8);
    EXPECT_EQ(form->Editor()->tabWidth(), 2);
    EXPECT_EQ(copy->marginType(0), QsciScintilla::NumberMargin);
    EXPECT_GT(copy->marginWidth(0), 0);
    // Pixel positions need a laid-out widget, so the copy is given a size first.
    copy->resize(600, 200);
    const auto x = [&](int line, int index) {
        return copy->SendScintilla(QsciScintillaBase::SCI_POINTXFROMPOSITION, 0UL,
                                   long(copy->positionFromLineIndex(line, index)));
    };
    // Worked example: with tab width 8, the x position after the tab equals the x position after
    // eight blanks and is greater than after seven.
    EXPECT_EQ(x(0, 1), x(1, 8)); // the tab reaches as far as eight blanks
    EXPECT_GT(x(0, 1), x(2, 7));
}

TEST_F(SmartPadTest, SaveTrimsTrailingBlanksAndKeepsTheCaretColumn)
{
    FSettings->SmartPad().InsertDateTime = false;
    // Each line ends in blanks or a tab, and all of them must go on save.
    WriteFile(TFormSmartPad::GetContentFile(), "eins  \nzwei\t\n  drei  ");
    auto form = Open();
    // Column 8 is the end of "  drei  ". The typed blank moves the caret to column 9.
    form->Editor()->setCursorPosition(2, 8);
    QTest::keyClicks(form->Editor(), QStringLiteral(" "));
    ASSERT_EQ(form->Editor()->text(), QStringLiteral("eins  \nzwei\t\n  drei   "));
    QTest::keyClick(form->Editor(), Qt::Key_S, Qt::ControlModifier);
    EXPECT_EQ(ReadFile(TFormSmartPad::GetContentFile()), QStringLiteral("eins\nzwei\n  drei"));
    EXPECT_EQ(form->Editor()->text(), QStringLiteral("eins\nzwei\n  drei"));
    EXPECT_FALSE(form->IsModified());
    // The caret is still at column 9 after the save trimmed the line to six characters, so typing
    // fills the blanks back in before the "x".
    QTest::keyClicks(form->Editor(), QStringLiteral("x")); // the caret stayed behind the blanks
    EXPECT_EQ(form->Editor()->text(), QStringLiteral("eins\nzwei\n  drei   x"));
    form->Editor()->setModified(false);
}

TEST_F(SmartPadTest, ScrollHintShowsTheVisibleLinesWhileTheBarIsDragged)
{
    QByteArray text;
    for (int i = 1; i <= 300; ++i)
        text += "Zeile " + QByteArray::number(i) + '\n';
    WriteFile(TFormSmartPad::GetContentFile(), text);
    auto form = Open();
    QScrollBar *bar = form->Editor()->verticalScrollBar();
    const long onScreen = form->Editor()->SendScintilla(QsciScintillaBase::SCI_LINESONSCREEN);
    ASSERT_GT(onScreen, 1);
    bar->setSliderDown(true);
    // Dragging to position 100 makes the hint show the first and last visible lines, one-based.
    // For example, with 30 lines on screen it shows "101 - 130".
    bar->setSliderPosition(100);
    ASSERT_NE(form->ScrollHint(), nullptr);
    EXPECT_TRUE(form->ScrollHint()->isVisible());
    EXPECT_EQ(form->ScrollHint()->text(), QStringLiteral("101 - %1").arg(100 + onScreen));
    // The hint's right edge is left of the scroll bar's global x position.
    EXPECT_LT(form->ScrollHint()->geometry().right(), bar->mapToGlobal(QPoint(0, 0)).x()); // beside the bar
    bar->setSliderDown(false);
    EXPECT_FALSE(form->ScrollHint()->isVisible());
    EXPECT_EQ(form->Editor()->firstVisibleLine(), 100);
}

// Tab goes to the start of the next word of the nearest non-empty line above; without one
// it is an ordinary tab (blanks to the next stop of 2).
TEST_F(SmartPadTest, SmartTabsFollowTheWordsOfTheLineAbove)
{
    WriteFile(TFormSmartPad::GetContentFile(), "Name    Wert\tEinheit\n\n");
    auto form = Open();
    QsciScintilla *editor = form->Editor();
    editor->setCursorPosition(2, 0);
    // Tab goes to column 8 (eight blanks) and "x" ends at 9; Tab goes to 14 (five blanks) and "y"
    // ends at 15.
    for (const char *typed : {"x", "y"}) {
        QTest::keyClick(editor, Qt::Key_Tab);
        QTest::keyClicks(editor, QString::fromLatin1(typed));
    }
    // No word starts after column 15, so this is an ordinary tab: one blank to stop 16.
    QTest::keyClick(editor, Qt::Key_Tab);
    // "Wert" + the tab reach column 14 (stops of 2).
    EXPECT_EQ(editor->text(2), QStringLiteral("        x     y "));
    editor->setCursorPosition(2, 0);
    editor->setSelection(2, 0, 2, 3);
    // With a selection, Tab is left to the editor, so the line must differ from the smart tab
    // result.
    QTest::keyClick(editor, Qt::Key_Tab); // with a selection: the editor's own tab
    EXPECT_NE(editor->text(2), QStringLiteral("        x     y "));
    editor->setModified(false);
}

// Page Down and Page Up move half a page less one line; the view moves with the caret.
TEST_F(SmartPadTest, PageKeysScrollHalfAPageLessOneLine)
{
    QByteArray text;
    for (int i = 1; i <= 300; ++i)
        text += "Zeile " + QByteArray::number(i) + '\n';
    WriteFile(TFormSmartPad::GetContentFile(), text);
    auto form = Open();
    QsciScintilla *editor = form->Editor();
    // Worked example: with 40 lines on screen the step is 40 / 2 - 1 = 19 lines.
    const int step = int(editor->SendScintilla(QsciScintillaBase::SCI_LINESONSCREEN)) / 2 - 1;
    ASSERT_GT(step, 2);
    // Column 3 must survive the page moves, which shows that the caret keeps its column.
    for (int i = 0; i < 3; ++i)
        QTest::keyClick(editor, Qt::Key_Right);
    QTest::keyClick(editor, Qt::Key_PageDown);
    QTest::keyClick(editor, Qt::Key_PageDown);
    int line = 0, index = 0;
    editor->getCursorPosition(&line, &index);
    EXPECT_EQ(QList<int>({line, index}), QList<int>({2 * step, 3}));
    EXPECT_EQ(editor->firstVisibleLine(), 2 * step);
    QTest::keyClick(editor, Qt::Key_PageUp, Qt::ShiftModifier);
    int lineFrom = 0, indexFrom = 0, lineTo = 0, indexTo = 0;
    editor->getSelection(&lineFrom, &indexFrom, &lineTo, &indexTo);
    EXPECT_EQ(QList<int>({lineFrom, indexFrom, lineTo, indexTo}), QList<int>({step, 3, 2 * step, 3}));
    EXPECT_EQ(editor->firstVisibleLine(), step);
}

// The active line takes the shared active-line colour, opaque; switched off it is white.
TEST_F(SmartPadTest, ActiveLineUsesTheSharedColour)
{
    // The value is read as blue, green, red from high to low byte, so the low byte 0xFF becomes
    // red in the pixel checked below.
    ToolServices().ActiveLineColor = [] { return std::uint32_t(0xC8F0FF); }; // blue-green-red
    FSettings->HighlightActiveLine = true;
    WriteFile(TFormSmartPad::GetContentFile(), "eins\nzwei\ndrei");
    auto form = Open();
    QsciScintilla *editor = form->Editor();
    editor->setCursorPosition(1, 0);
    // Samples the pixel 20 pixels right of the line's end and 2 pixels below its top, where only
    // the line background is painted.
    const auto pixelRightOfLine = [&](int line) {
        const long end = editor->SendScintilla(QsciScintillaBase::SCI_GETLINEENDPOSITION, long(line));
        const int x = int(editor->SendScintilla(QsciScintillaBase::SCI_POINTXFROMPOSITION, 0UL, end)) + 20;
        const int y = int(editor->SendScintilla(QsciScintillaBase::SCI_POINTYFROMPOSITION, 0UL, end)) + 2;
        return editor->viewport()->grab().toImage().pixelColor(x, y);
    };
    EXPECT_EQ(pixelRightOfLine(1), QColor(0xFF, 0xF0, 0xC8));
    EXPECT_EQ(pixelRightOfLine(0), QColor(Qt::white));
    // Switching the highlight off writes false into the setting and paints the caret line white as
    // well.
    form->xctViewHightlightActiveLine->trigger();
    EXPECT_FALSE(FSettings->HighlightActiveLine);
    EXPECT_EQ(pixelRightOfLine(1), QColor(Qt::white));
}

} // namespace

int main(int argc, char **argv)
{
    // All setup and the test run are handed to the shared tool test runner.
    return ziventest::RunToolTests(argc, argv);
}
