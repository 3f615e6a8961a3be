// The command manager over a real command file: editing, saving, cancelling, the keys and
// rules, and the files it touches.

#include "commandstestenv.h"

#include <config/commandsmodel.h>
#include <config/formapplications.h>
#include <config/limitedlineedit.h>
#include <ui/commandline/formnotes.h>

#include <QCheckBox>
#include <QClipboard>
#include <QDir>
#include <QStandardPaths>
#include <QAbstractItemView>
#include <QFileDialog>
#include <QLineEdit>
#include <QInputDialog>
#include <QLabel>
#include <QPlainTextEdit>
#include <QToolButton>
#include <QTreeWidget>

using namespace ziven;
using ziventest::CommandsTest;
using ziventest::TModalAnswer;

int main(int argc, char **argv)
{
    return ziventest::RunToolTests(argc, argv);
}

namespace {

class FormCommandsTest : public CommandsTest
{
protected:
    // The command line is a plain-text field, so these helpers go through setPlainText and
    // toPlainText.
    void SetExecute(const QString &text) { FForm->edtExecute->setPlainText(text); }
    QString Execute() const { return FForm->edtExecute->toPlainText(); }
    // Set only by the trash test, to the generic data location whose Trash folder receives deleted
    // macros.
    QString FTrash;
};

TEST_F(FormCommandsTest, CreateAndChangeThenOkSavesBoth)
{
    Store({Item("a", "alt")});
    Open();
    // A new command through "Neu" and "Erstellen".
    FForm->Proceed();
    // In browse mode Proceed opens an empty entry rather than applying anything; the second
    // Proceed below creates the command.
    EXPECT_EQ(FForm->EditMode(), TFormCommands::emInsert);
    EXPECT_EQ(FForm->btnProceed->text(), QStringLiteral("&Erstellen"));
    FForm->edtShortCut->setText(QStringLiteral("neu"));
    FForm->edtDescription->setText(QStringLiteral("Neuer Befehl"));
    SetExecute(QStringLiteral("/bin/ls"));
    ASSERT_TRUE(FForm->Proceed());
    // The created command becomes the selection.
    EXPECT_EQ(Selected(), QStringLiteral("neu"));
    // A change of "a" left pending: OK applies it.
    Select(QStringLiteral("a"));
    FForm->edtDescription->setText(QStringLiteral("geändert"));
    // Editing a field of the selected command switches the mode to emApply without any button
    // being pressed.
    EXPECT_EQ(FForm->EditMode(), TFormCommands::emApply);
    EXPECT_EQ(FForm->btnProceed->text(), QStringLiteral("Über&nehmen"));
    // OK first applies the pending change and then saves, so the file holds both the new and the
    // changed command.
    FForm->btnOK->click();
    EXPECT_EQ(FForm->result(), QDialog::Accepted);

    const TCommandList saved = Reloaded();
    ASSERT_EQ(saved.Count(), 2);
    EXPECT_EQ(saved[saved.FindByShortCut(QStringLiteral("a"))].Description, QStringLiteral("geändert"));
    EXPECT_EQ(saved[saved.FindByShortCut(QStringLiteral("neu"))].Execute, QStringLiteral("/bin/ls"));
    // FShared is updated on OK as well, to the same two commands.
    EXPECT_EQ(FShared.Count(), 2);
}

TEST_F(FormCommandsTest, ChangingKeepsWhatTheFieldsDoNotShow)
{
    TCommandItem item = Item("web", "Seite", "https://x.de");
    // WSize and the flags, including bit 64 that no box shows, must pass through an edit
    // unchanged.
    item.WSize = QStringLiteral("800|600");
    item.Flags = cfInternalBrowser | 64;
    Store({item});
    Open();
    Select(QStringLiteral("web"));
    FForm->edtDescription->setText(QStringLiteral("Andere"));
    ASSERT_TRUE(FForm->Proceed());
    const TCommandItem &changed = FForm->TempCommands()[0];
    EXPECT_EQ(changed.WSize, QStringLiteral("800|600"));
    EXPECT_EQ(changed.Flags, std::uint32_t(cfInternalBrowser | 64));
}

TEST_F(FormCommandsTest, DuplicateFindsTheFirstFreeSuffixAndKeepsItWhole)
{
    // x_1 is taken, so the copy of x becomes x_2; abcdefgh already has the eight characters the
    // field allows to be typed, yet its copy keeps the whole name abcdefgh_1.
    Store({Item("x", "eins"), Item("x_1"), Item("abcdefgh", "lang")});
    Open();
    for (const auto &[source, copy] : {std::pair{QStringLiteral("x"), QStringLiteral("x_2")},
                                       std::pair{QStringLiteral("abcdefgh"), QStringLiteral("abcdefgh_1")}}) {
        Select(source);
        QString question;
        // The question is answered Ja and must name the source in quotes.
        auto answer = AnswerBox(QStringLiteral("&Ja"), &question);
        FForm->Duplicate();
        EXPECT_TRUE(question.contains(u'"' + source + u'"')) << question.toStdString();
        const int index = FForm->TempCommands().FindByShortCut(copy);
        ASSERT_GE(index, 0) << copy.toStdString();
        // The copy takes over the source's description.
        EXPECT_EQ(FForm->TempCommands()[index].Description,
                  FForm->TempCommands()[FForm->TempCommands().FindByShortCut(source)].Description);
    }
    EXPECT_TRUE(FForm->Modified());
}

TEST_F(FormCommandsTest, TakenShortCutInAnyCaseIsRefused)
{
    Store({Item("g", "Google")});
    Open();
    FForm->Proceed();
    // G clashes with g because shortcuts compare without case; the refusal leaves both the list
    // and the modified state untouched.
    FForm->edtShortCut->setText(QStringLiteral("G"));
    QString message;
    auto answer = AnswerBox(QString(), &message);
    EXPECT_FALSE(FForm->Proceed());
    EXPECT_EQ(message, QStringLiteral("Entschuldigung, aber dieser Befehl wird bereits verwendet!"));
    EXPECT_EQ(FForm->TempCommands().Count(), 1);
    EXPECT_FALSE(FForm->Modified());
}

TEST_F(FormCommandsTest, ShortCutWithBracketAndQuoteSurvivesSaveAndReload)
{
    Store({});
    Open();
    FForm->Proceed();
    // A ] and a double quote in the shortcut must survive writing and reading the file.
    FForm->edtShortCut->setText(QStringLiteral("a]\"b"));
    SetExecute(QStringLiteral("/bin/true"));
    ASSERT_TRUE(FForm->Proceed());
    FForm->btnOK->click();
    EXPECT_GE(Reloaded().FindByShortCut(QStringLiteral("a]\"b")), 0);
}

TEST_F(FormCommandsTest, DeletingTheFirstSelectsTheNewFirst)
{
    Store({Item("a"), Item("b"), Item("c")});
    Open();
    Select(QStringLiteral("a"));
    auto answer = AnswerBox(QStringLiteral("&Ja"));
    // Delete in the list asks first; after the first row is removed, the next one, b, is selected.
    QTest::keyClick(FForm->lvCommands, Qt::Key_Delete);
    EXPECT_TRUE(answer->Answered());
    EXPECT_EQ(FForm->TempCommands().Count(), 2);
    EXPECT_EQ(Selected(), QStringLiteral("b"));
    // "Nein" keeps the command.
    auto no = AnswerBox(QStringLiteral("&Nein"));
    // With Nein, both remaining commands stay.
    FForm->Delete();
    EXPECT_EQ(FForm->TempCommands().Count(), 2);
}

TEST_F(FormCommandsTest, CancelWithChangesAsksAndLosesNothing)
{
    Store({Item("a"), Item("b")});
    const QByteArray before = FileBytes();
    Open();
    Select(QStringLiteral("a"));
    auto yes = AnswerBox(QStringLiteral("&Ja"));
    // The deletion makes the form modified, which is why cancelling asks below.
    FForm->Delete();
    // "Nein": the window stays.
    QString question;
    auto no = AnswerBox(QStringLiteral("&Nein"), &question);
    // Escape in the list takes the same path as Cancel.
    QTest::keyClick(FForm->lvCommands, Qt::Key_Escape);
    EXPECT_EQ(question, QStringLiteral("Änderungen verwerfen?"));
    EXPECT_TRUE(FForm->isVisible());
    // "Ja": closed, file and shared list untouched.
    auto discard = AnswerBox(QStringLiteral("&Ja"));
    FForm->btnCancel->click();
    EXPECT_FALSE(FForm->isVisible());
    EXPECT_EQ(FForm->result(), QDialog::Rejected);
    // Nothing was written and FShared still has both commands, because the deletion lived only in
    // the form's temporary list.
    EXPECT_EQ(FileBytes(), before);
    EXPECT_EQ(FShared.Count(), 2);
}

TEST_F(FormCommandsTest, FailedSaveKeepsWindowAndList)
{
    Store({Item("a")});
    Open();
    Select(QStringLiteral("a"));
    FForm->edtDescription->setText(QStringLiteral("neu"));
    ASSERT_TRUE(FForm->Proceed());
    // A folder where the file was: nothing can replace it (not even as root).
    ASSERT_TRUE(QFile::remove(FFile));
    ASSERT_TRUE(QDir().mkdir(FFile));
    QString message;
    auto answer = AnswerBox(QString(), &message);
    // OK reports the failure and keeps the window open and modified; FShared keeps the old empty
    // description.
    FForm->btnOK->click();
    EXPECT_TRUE(message.startsWith(QStringLiteral("Die Befehle konnten nicht gespeichert werden: "))) << message.toStdString();
    EXPECT_TRUE(FForm->isVisible());
    EXPECT_TRUE(FForm->Modified());
    EXPECT_TRUE(QFileInfo(FFile).isDir());
    EXPECT_EQ(FShared[0].Description, QString());
}

TEST_F(FormCommandsTest, PresetsStartANewEntryOrSelect)
{
    Store({Item("g", "Google"), Item("h")});
    // # with blanks around it starts a new entry whose shortcut is the trimmed word, with focus in
    // the command line; $ selects an existing command in browse mode.
    Open(QStringLiteral(" #neu "));
    EXPECT_EQ(FForm->EditMode(), TFormCommands::emInsert);
    EXPECT_EQ(FForm->edtShortCut->text(), QStringLiteral("neu"));
    EXPECT_EQ(QApplication::focusWidget(), FForm->edtExecute);
    // The first form is destroyed before the second Open builds a new one.
    FForm.reset();

    Open(QStringLiteral("$g"));
    EXPECT_EQ(Selected(), QStringLiteral("g"));
    EXPECT_EQ(FForm->EditMode(), TFormCommands::emBrowse);
    EXPECT_EQ(FForm->edtDescription->text(), QStringLiteral("Google"));
}

TEST_F(FormCommandsTest, HeaderClicksSortNaturallyAndFlip)
{
    // Descriptions compare naturally, numbers by value: ascending gives x1, x2, x10 rather than
    // the character order x1, x10, x2.
    Store({Item("a", "x10"), Item("b", "x2"), Item("c", "x1")});
    Open();
    auto order = [this] {
        QStringList texts;
        for (const TCommandItem &item : FForm->FilterCommands())
            texts << item.Description;
        return texts;
    };
    auto *model = FForm->lvCommands->model();
    FForm->SortByColumn(1);
    EXPECT_EQ(order(), (QStringList{"x1", "x2", "x10"}));
    // Only the sorted column's header carries an icon, and its cache key tells ascending from
    // descending.
    const qint64 up = model->headerData(1, Qt::Horizontal, Qt::DecorationRole).value<QIcon>().cacheKey();
    EXPECT_TRUE(model->headerData(0, Qt::Horizontal, Qt::DecorationRole).isNull());
    FForm->SortByColumn(1);
    EXPECT_EQ(order(), (QStringList{"x10", "x2", "x1"}));
    const qint64 down = model->headerData(1, Qt::Horizontal, Qt::DecorationRole).value<QIcon>().cacheKey();
    EXPECT_NE(up, down);
    // The descending icon is the shared sort glyph.
    EXPECT_EQ(down, CommandGlyphIcon(cgSortDescending).cacheKey());
}

TEST_F(FormCommandsTest, RowGlyphsInTheirOrder)
{
    // Invalid wins over every other rule, even for a web address.
    TCommandItem invalid = Item("i", {}, "https://x.de");
    invalid.Invalid = true;
    const struct
    {
        TCommandItem Item;
        TCommandGlyph Glyph;
    } cases[] = {
        {invalid, cgInvalid},
        {Item("w", {}, "HTTPS://x.de/a.zvm"), cgWeb},
        {Item("m", {}, "tool.zvm"), cgMacro},
        {Item("m2", {}, "tool.ZVM"), cgNone},
        {Item("p", {}, "www.x.de"), cgNone},
    };
    // The scheme compares without case but the .zvm extension with case, and a bare www address
    // gets no web glyph.
    for (const auto &c : cases)
        EXPECT_EQ(CommandGlyph(c.Item), c.Glyph) << c.Item.Execute.toStdString();
}

TEST_F(FormCommandsTest, LocateKeepsQuotingAndParameters)
{
    // An existing file, so the first two cases name a program that is really there.
    const QString existing = FDir.filePath(QStringLiteral("tool"));
    QFile file(existing);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.close();
    // When the old program exists, Locate replaces only the program part and keeps the quotes and
    // parameters; a line whose program is missing is replaced whole by the chosen file.
    const struct
    {
        QString Before;
        QString After;
    } cases[] = {
        {u'"' + existing + QStringLiteral("\" -x {1}"), QStringLiteral("\"/usr/bin/ls\" -x {1}")},
        {existing + QStringLiteral(" -x {1}"), QStringLiteral("/usr/bin/ls -x {1}")},
        {QStringLiteral("/nicht/da -x {1}"), QStringLiteral("/usr/bin/ls")},
    };
    Store({Item("a")});
    Open();
    for (const auto &c : cases) {
        SetExecute(c.Before);
        TModalAnswer answer([](QWidget *) {
            // Looked for among the top-level windows: after another test a window it left
            // behind can stand above the dialog in the modal stack.
            QFileDialog *dialog = nullptr;
            for (QWidget *w : QApplication::topLevelWidgets()) {
                if (auto *d = qobject_cast<QFileDialog *>(w); d && d->isVisible())
                    dialog = d;
            }
            if (!dialog)
                return false;
            EXPECT_EQ(dialog->windowTitle(), QStringLiteral("Datei lokalisieren..."));
            // As a user types it: no row selected (a selected row wins over the typed name) and
            // the full path in the name field, then closed with done(Accepted), as accept() checks
            // the name against a folder model that may still be loading and then stays open.
            for (auto *view : dialog->findChildren<QAbstractItemView *>())
                view->clearSelection();
            auto *edit = dialog->findChild<QLineEdit *>(QStringLiteral("fileNameEdit"));
            if (!edit)
                return false;
            edit->setText(QStringLiteral("/usr/bin/ls"));
            static_cast<QDialog *>(dialog)->done(QDialog::Accepted);
            return true;
        });
        FForm->edtExecute->setFocus();
        // Ctrl+O in the command line opens the locate dialog.
        QTest::keyClick(FForm->edtExecute, Qt::Key_O, Qt::ControlModifier);
        EXPECT_TRUE(answer.Answered());
        EXPECT_EQ(Execute(), c.After) << c.Before.toStdString();
        // The cursor ends up after the inserted text.
        EXPECT_EQ(FForm->edtExecute->textCursor().position(), Execute().size());
    }
}

TEST_F(FormCommandsTest, NewMacroNamesAFileInTheMacroFolder)
{
    QString opened;
    // The hook records the path instead of opening an editor.
    TFormCommands::Hooks().MacroEditor = [&opened](const QString &path) { opened = path; };
    Store({});
    Open();
    // Blanks become underscores and .zvm is appended; a name containing a slash, a backslash or ..
    // is refused.
    const struct
    {
        QString Name;
        QString CommandLine; // empty: refused
    } cases[] = {
        {QStringLiteral("mein makro"), QStringLiteral("mein_makro.zvm")},
        {QStringLiteral("a/b"), QString()},
        {QStringLiteral("a\\b"), QString()},
        {QStringLiteral(".."), QString()},
    };
    for (const auto &c : cases) {
        opened.clear();
        SetExecute(QString());
        FForm->edtExecute->setFocus();
        QString message;
        TModalAnswer name([&c](QWidget *modal) {
            auto *dialog = qobject_cast<QInputDialog *>(modal);
            if (!dialog)
                return false;
            EXPECT_EQ(dialog->windowTitle(), QStringLiteral("Neues Makro erstellen..."));
            dialog->setTextValue(c.Name);
            dialog->accept();
            return true;
        });
        auto refused = AnswerBox(QString(), &message);
        // Ctrl+Return in the command line asks for the macro name.
        QTest::keyClick(FForm->edtExecute, Qt::Key_Return, Qt::ControlModifier);
        EXPECT_TRUE(name.Answered());
        if (c.CommandLine.isEmpty()) {
            EXPECT_EQ(message, QStringLiteral("Bitte nur einen Dateinamen ohne Ordner angeben.")) << c.Name.toStdString();
            EXPECT_TRUE(opened.isEmpty());
            EXPECT_TRUE(Execute().isEmpty());
        } else {
            EXPECT_EQ(Execute(), c.CommandLine);
            // The editor hook gets the full path in Macros under the data folder, and that folder
            // is created when needed.
            EXPECT_EQ(opened, FDir.filePath(QStringLiteral("Macros/")) + c.CommandLine);
            EXPECT_TRUE(QFileInfo(FDir.filePath(QStringLiteral("Macros"))).isDir());
        }
    }
    // The refused name a/b must not have created a folder a.
    EXPECT_FALSE(QFileInfo::exists(FDir.filePath(QStringLiteral("Macros/a"))));
}

TEST_F(FormCommandsTest, EnablingRulesFollowTheCommandLine)
{
    // With the macro editor hook set, its button takes part in the rules.
    TFormCommands::Hooks().MacroEditor = [](const QString &) {};
    Store({Item("a")});
    Open();
    Select(QStringLiteral("a"));
    // flag boxes 1..3, locate, title, macro editor, regular expression
    const struct
    {
        QString Text;
        bool States[7];
    } cases[] = {
        {QString(), {false, false, true, true, false, true, false}},
        {QStringLiteral("www.x.de"), {false, true, false, true, true, false, false}},
        {QStringLiteral("https://x.de/?q={1}"), {true, true, false, true, true, false, false}},
        {QStringLiteral("tool.zvm"), {false, false, false, false, false, true, false}},
        {QStringLiteral("/usr/bin/ls -l"), {false, false, true, true, false, false, false}},
    };
    // Per the table: the empty line enables box 3, locate and the macro editor; a www address
    // enables box 2, locate and the title; a {1} in a web address adds box 1; a macro enables only
    // the macro editor; a local program enables box 3 and locate.
    for (const auto &c : cases) {
        SetExecute(c.Text);
        FForm->UpdateActions();
        const bool states[7] = {FForm->chkFlag01->isEnabled(),       FForm->chkFlag02->isEnabled(),
                                FForm->chkFlag03->isEnabled(),       FForm->btnLocateExecutable->isEnabled(),
                                FForm->btnExtractTitle->isEnabled(), FForm->btnMacroEditor->isEnabled(),
                                FForm->btnRegExEditor->isEnabled()};
        for (int i = 0; i < 7; ++i)
            EXPECT_EQ(states[i], c.States[i]) << c.Text.toStdString() << " control " << i;
    }
    SetExecute(QStringLiteral("www.x.de"));
    // Checking box 2 on a web address enables the regular-expression editor.
    FForm->chkFlag02->click();
    FForm->UpdateActions();
    EXPECT_TRUE(FForm->btnRegExEditor->isEnabled());
    // A box that becomes disabled is unchecked.
    SetExecute(QStringLiteral("tool.zvm"));
    FForm->UpdateActions();
    EXPECT_FALSE(FForm->chkFlag02->isChecked());
}

TEST_F(FormCommandsTest, LaterWindowsStayHiddenWithoutTheirHooks)
{
    Store({Item("a")});
    Open();
    // Without hooks, the macro editor button and the library action are both hidden and disabled.
    EXPECT_FALSE(FForm->btnMacroEditor->isVisible());
    EXPECT_FALSE(FForm->btnMacroEditor->isEnabled());
    EXPECT_FALSE(FForm->xctMacroLib->isVisible());
    EXPECT_FALSE(FForm->xctMacroLib->isEnabled());
}

TEST_F(FormCommandsTest, MacroLibraryChoiceBecomesANewEntry)
{
    TFormCommands::Hooks().MacroLibrary = [](const TCommandList &, TMacroLibChoice &choice) {
        choice.ShortCut = QStringLiteral("wet");
        choice.Description = QStringLiteral("Wetter");
        choice.MacroName = QStringLiteral("wetter.zvm");
        choice.Params = QStringLiteral("{1}");
        choice.Installed = true;
        return true;
    };
    Store({Item("wet", "alt"), Item("b")});
    Open();
    Select(QStringLiteral("b"));
    FForm->UpdateActions();
    ASSERT_TRUE(FForm->xctMacroLib->isEnabled());
    // The library choice fills a new entry, with macro name plus parameters as the command line
    // and box 1 checked; the library action stays off while that entry is open.
    FForm->xctMacroLib->trigger();
    EXPECT_EQ(FForm->EditMode(), TFormCommands::emInsert);
    EXPECT_EQ(Execute(), QStringLiteral("wetter.zvm {1}"));
    EXPECT_TRUE(FForm->chkFlag01->isChecked());
    EXPECT_FALSE(FForm->xctMacroLib->isEnabled());
    ASSERT_TRUE(FForm->Proceed());
    EXPECT_EQ(FForm->TempCommands()[FForm->TempCommands().FindByShortCut(QStringLiteral("wet"))].Description,
              QStringLiteral("Wetter"));
}

TEST_F(FormCommandsTest, DeletedMacroGoesToTheTrashOnlyAfterOk)
{
    ASSERT_TRUE(QDir().mkpath(FDir.filePath(QStringLiteral("Macros"))));
    // The home trash lives in the data folder, which must exist (the test mode moves it).
    FTrash = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
    ASSERT_TRUE(QDir().mkpath(FTrash));
    const QString macro = FDir.filePath(QStringLiteral("Macros/tool.zvm"));
    auto write = [&macro] {
        QFile file(macro);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("begin end.");
    };
    write();
    // The macro file exists before the list is stored, so command t refers to a real file.
    Store({Item("t", {}, "tool.zvm"), Item("b")});

    // Cancel: the file stays.
    Open();
    Select(QStringLiteral("t"));
    {
        auto yes = AnswerBox(QStringLiteral("&Ja"));
        FForm->Delete();
    }
    EXPECT_TRUE(QFileInfo::exists(macro));
    // Deleting t only queues the macro for the trash; the file is untouched until OK.
    EXPECT_EQ(FForm->PendingMacroDeletes(), QStringList{macro});
    {
        auto discard = AnswerBox(QStringLiteral("&Ja"));
        // reject asks whether to discard, and with Ja the queue is dropped and the file stays.
        FForm->reject();
    }
    EXPECT_TRUE(QFileInfo::exists(macro));

    // Deleted, then named again by a new command: the file stays.
    Open();
    Select(QStringLiteral("t"));
    {
        auto yes = AnswerBox(QStringLiteral("&Ja"));
        FForm->Delete();
    }
    FForm->Proceed();
    FForm->edtShortCut->setText(QStringLiteral("t2"));
    // A new command naming tool.zvm again, before OK, takes the file off the queue, so OK leaves
    // it in place.
    SetExecute(QStringLiteral("tool.zvm"));
    ASSERT_TRUE(FForm->Proceed());
    FForm->btnOK->click();
    EXPECT_TRUE(QFileInfo::exists(macro));

    // OK: in the trash.
    ASSERT_TRUE(FShared.Load(FFile));
    // FShared was reloaded from the saved file just before, so this form lists t2.
    Open();
    Select(QStringLiteral("t2"));
    {
        auto yes = AnswerBox(QStringLiteral("&Ja"));
        FForm->Delete();
    }
    FForm->btnOK->click();
    EXPECT_FALSE(QFileInfo::exists(macro));
    // After OK the file is moved to Trash/files under the generic data location.
    EXPECT_TRUE(QFileInfo::exists(FTrash + QStringLiteral("/Trash/files/tool.zvm")));
}

TEST_F(FormCommandsTest, ConsoleBoxOnlyForConsolePrograms)
{
    Store({Item("a")});
    Open();
    Select(QStringLiteral("a"));
    // The running test binary is expected to fail the console check, while /bin/ls passes it.
    for (const auto &[program, stays] : {std::pair{QCoreApplication::applicationFilePath(), false},
                                         std::pair{QStringLiteral("/bin/ls"), true}}) {
        SetExecute(program);
        // The box is cleared and the rules are updated first, so the click below checks the box
        // and runs the console check.
        FForm->chkFlag03->setChecked(false);
        FForm->UpdateActions();
        QString message;
        auto answer = AnswerBox(QString(), &message);
        FForm->chkFlag03->click();
        EXPECT_EQ(FForm->chkFlag03->isChecked(), stays) << program.toStdString();
        if (!stays) {
            EXPECT_EQ(message, QStringLiteral("Bei dieser Applikation scheint es sich nicht um eine Konsolen-Anwendung zu handeln!"));
        }
    }
}

TEST_F(FormCommandsTest, LimitsBindTypingAndPastingOnly)
{
    Store({});
    Open();
    FForm->edtShortCut->setFocus();
    // Typing stops at eight characters, while setText is not limited and Backspace removes one
    // character from a longer text.
    QTest::keyClicks(FForm->edtShortCut, QStringLiteral("abcdefghij"));
    EXPECT_EQ(FForm->edtShortCut->text(), QStringLiteral("abcdefgh"));
    FForm->edtShortCut->setText(QStringLiteral("abcdefgh_1"));
    EXPECT_EQ(FForm->edtShortCut->text(), QStringLiteral("abcdefgh_1"));
    QTest::keyClick(FForm->edtShortCut, Qt::Key_Backspace);
    EXPECT_EQ(FForm->edtShortCut->text(), QStringLiteral("abcdefgh_"));
    // Pasting: cut to the room, line breaks as blanks.
    FForm->edtShortCut->clear();
    // The pasted line break becomes a blank and the text is cut to eight characters, giving "ab
    // cdefg".
    QApplication::clipboard()->setText(QStringLiteral("ab\ncdefghijk"));
    QTest::keyClick(FForm->edtShortCut, Qt::Key_V, Qt::ControlModifier);
    EXPECT_EQ(FForm->edtShortCut->text(), QStringLiteral("ab cdefg"));
    // A CR LF pair becomes a single blank.
    QApplication::clipboard()->setText(QStringLiteral("eins\r\nzwei"));
    FForm->edtDescription->setFocus();
    QTest::keyClick(FForm->edtDescription, Qt::Key_V, Qt::ControlModifier);
    EXPECT_EQ(FForm->edtDescription->text(), QStringLiteral("eins zwei"));
    FForm->edtExecute->clear();
    QApplication::clipboard()->setText(QStringLiteral("/bin/ls\n-l"));
    FForm->edtExecute->setFocus();
    FForm->edtExecute->paste();
    EXPECT_EQ(Execute(), QStringLiteral("/bin/ls -l"));
    // Return in the command line inserts no line break.
    QTest::keyClick(FForm->edtExecute, Qt::Key_Return);
    EXPECT_EQ(Execute(), QStringLiteral("/bin/ls -l"));
}

TEST_F(FormCommandsTest, EnterMovesThroughTheFields)
{
    Store({Item("a", "A")});
    Open();
    Select(QStringLiteral("a"));
    // Return moves focus from the list to the command line, then on to OK.
    QTest::keyClick(FForm->lvCommands, Qt::Key_Return);
    EXPECT_EQ(QApplication::focusWidget(), FForm->edtExecute);
    QTest::keyClick(FForm->edtExecute, Qt::Key_Return);
    EXPECT_EQ(QApplication::focusWidget(), FForm->btnOK);
    FForm->edtFilter->setFocus();
    // Typing in the filter switches to emInsert; Escape then clears the filter, returns to the
    // list and leaves the form open.
    QTest::keyClicks(FForm->edtFilter, QStringLiteral("zz"));
    EXPECT_EQ(FForm->EditMode(), TFormCommands::emInsert);
    QTest::keyClick(FForm->edtFilter, Qt::Key_Escape);
    EXPECT_TRUE(FForm->edtFilter->text().isEmpty());
    EXPECT_EQ(QApplication::focusWidget(), FForm->lvCommands);
    EXPECT_TRUE(FForm->isVisible());
    // Ctrl+F in the list moves focus to the filter.
    QTest::keyClick(FForm->lvCommands, Qt::Key_F, Qt::ControlModifier);
    EXPECT_EQ(QApplication::focusWidget(), FForm->edtFilter);
}

TEST_F(FormCommandsTest, HotKeyCloseSavesOnlyChanges)
{
    Store({Item("a"), Item("b")});
    const QByteArray before = FileBytes();
    Open();
    // Without changes, the hot key closes the form and leaves the file exactly as it was.
    FForm->CloseByHotKey();
    EXPECT_FALSE(FForm->isVisible());
    EXPECT_EQ(FileBytes(), before);

    Open();
    Select(QStringLiteral("a"));
    FForm->edtDescription->setText(QStringLiteral("per Hotkey"));
    ASSERT_TRUE(FForm->Proceed());
    FForm->CloseByHotKey();
    // With an applied change, closing by hot key counts as OK and saves the file.
    EXPECT_EQ(FForm->result(), QDialog::Accepted);
    EXPECT_EQ(Reloaded()[Reloaded().FindByShortCut(QStringLiteral("a"))].Description, QStringLiteral("per Hotkey"));
}

TEST_F(FormCommandsTest, FileNotFoundLabelForLocalTargetsOnly)
{
    Store({Item("ok", {}, "/usr/bin/ls -l"), Item("gone", {}, "\"/nicht/da\" -x"), Item("web", {}, "https://nicht.da"),
           Item("mac", {}, "fehlt.zvm"), Item("path", {}, "ls"), Item("inv", {}, "/usr/bin/ls")});
    // The validation marks a program missing (never stored in the file).
    TCommandItem invalid = FShared[FShared.FindByShortCut(QStringLiteral("inv"))];
    invalid.Invalid = true;
    FShared.SetItem(FShared.FindByShortCut(QStringLiteral("inv")), invalid);
    Open();
    // The label appears for a missing local file, a missing macro and an invalid command, but not
    // for web addresses or a bare program name such as ls.
    for (const auto &[shortCut, shown] : {std::pair{"ok", false}, std::pair{"gone", true}, std::pair{"web", false},
                                          std::pair{"mac", true}, std::pair{"path", false}, std::pair{"inv", true}}) {
        Select(QString::fromLatin1(shortCut));
        EXPECT_EQ(FForm->lblFileNotExists->isVisible(), shown) << shortCut;
    }
}

// The desktop's applications that no command starts yet are offered; the checked ones become
// commands with unique shortcuts, saved with the list on OK.
TEST_F(FormCommandsTest, ApplicationsBecomeCommands)
{
    QTemporaryDir data;
    const QByteArray oldDirs = qgetenv("XDG_DATA_DIRS");
    // XDG_DATA_DIRS points at a temporary folder, so only the three entries written here are
    // found; it is restored right after the dialog closes.
    qputenv("XDG_DATA_DIRS", data.path().toLocal8Bit());
    const auto write = [&data](const QString &name, const QByteArray &text) {
        QDir().mkpath(data.filePath(QStringLiteral("applications")));
        QFile file(data.filePath(QStringLiteral("applications/") + name));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("[Desktop Entry]\nType=Application\n" + text);
    };
    write(QStringLiteral("editor.desktop"), "Name=Editor\nComment=Texte\nExec=gedit %F\n");
    write(QStringLiteral("viewer.desktop"), "Name=Bilder\nExec=eog\n");
    write(QStringLiteral("known.desktop"), "Name=Bekannt\nExec=known\n");
    // known is already started by command k, so only Bilder and Editor are offered; the shortcut
    // editor is taken, so the new command becomes editor2.
    Store({Item("editor", "alt", "\"other\""), Item("k", "Bekannt", "\"known\"")});
    Open();

    QStringList offered;
    TModalAnswer dialog([&offered](QWidget *modal) {
        auto *form = qobject_cast<TFormApplications *>(modal);
        if (!form || !form->Loaded())
            return false;
        for (int i = 0; i < form->lvApplications->topLevelItemCount(); ++i)
            offered << form->lvApplications->topLevelItem(i)->text(TFormApplications::colName);
        // The filter text matches only the Editor entry, and only rows that stay visible are
        // checked.
        form->edtFilter->setText(QStringLiteral("gedit"));
        for (int i = 0; i < form->lvApplications->topLevelItemCount(); ++i) {
            QTreeWidgetItem *row = form->lvApplications->topLevelItem(i);
            if (!row->isHidden())
                row->setCheckState(TFormApplications::colName, Qt::Checked);
        }
        // A zero-time timer clicks OK from the event loop, after the handler has returned.
        QTimer::singleShot(0, form->btnOK, &QPushButton::click);
        return true;
    }, 10000);
    ASSERT_TRUE(FForm->xctApplications->isEnabled());
    FForm->xctApplications->trigger();
    qputenv("XDG_DATA_DIRS", oldDirs);
    ASSERT_TRUE(dialog.Answered());
    EXPECT_EQ(offered, (QStringList{QStringLiteral("Bilder"), QStringLiteral("Editor")}));
    EXPECT_EQ(Selected(), QStringLiteral("editor2"));
    EXPECT_TRUE(FForm->Modified());

    FForm->btnOK->click();
    const TCommandList saved = Reloaded();
    ASSERT_EQ(saved.Count(), 3);
    const int added = saved.FindByShortCut(QStringLiteral("editor2"));
    ASSERT_GE(added, 0);
    // Name and comment are joined with a dash, the program is quoted, and %F becomes the {1}
    // parameter.
    EXPECT_EQ(saved[added].Description, QStringLiteral("Editor – Texte"));
    EXPECT_EQ(saved[added].Execute, QStringLiteral("\"gedit\" {1}"));
}

} // namespace
