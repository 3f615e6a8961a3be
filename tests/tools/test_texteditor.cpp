/*
 * Drives the text editor window through its public members inside a running Qt application. Each
 * test opens a TFormTextEditor through the TextEditorTest fixture, writes files into the fixture's
 * folder with Path and WriteFile, loads or edits them, and checks window titles, status panels,
 * bytes on disk and message texts. Modal questions are answered ahead of time by TModalAnswer
 * objects from AnswerBox, and file dialogs by TTestUI, which SetUp installs as ToolServices().UI.
 * Static editor state that single tests change (maximum file size, load worker hook, preview
 * browser hook) is reset in TearDown, so later tests start from the defaults.
 */
#include <tools/texteditor/formtexteditor.h>
#include <tools/texteditor/reformat.h>
#include <tools/texteditor/textpreview.h>

#include <app/settings.h>
#include <korvel/observer.h>
#include <tools/toolservices.h>
#include <ui/widgets/widgetservices.h>

#include "toolstestenv.h"
#include "toolwindowtest.h"

#include <Qsci/qsciscintilla.h>

#include <QAbstractButton>
#include <QAction>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMenu>
#include <QPushButton>
#include <QMessageBox>
#include <QMimeData>
#include <QToolButton>
#include <QUrl>
#include <Qsci/qscilexer.h>
#include <QThread>
#include <QTest>

#include <atomic>
#include <sys/stat.h>
#include <unistd.h>

using namespace ziven;
using ziventest::TModalAnswer;

int main(int argc, char **argv)
{
    return ziventest::RunToolTests(argc, argv);
}

namespace {

// The real dialogs' services, with the file dialogs answered by the test.
class TTestUI : public TWidgetServices
{
public:
    // Records each request as "title|suffix" in Asked, so tests can check which dialog appeared
    // and with which default suffix. An empty Answer acts as Cancel: the call returns false and
    // leaves fileName untouched. Otherwise Answer becomes the chosen file.
    bool OpenFileDialog(const QString &title, const QStringList &, const QString &suffix, const QString &,
                        QString &fileName) override
    {
        Asked << title + u'|' + suffix;
        if (Answer.isEmpty())
            return false;
        fileName = Answer;
        return true;
    }
    // Save dialogs share the same record and answer, so one Answer serves whichever dialog comes
    // next. A test must set or clear it before each action that may ask.
    bool SaveFileDialog(const QString &title, const QStringList &filters, const QString &suffix, const QString &folder,
                        QString &fileName) override
    {
        return OpenFileDialog(title, filters, suffix, folder, fileName);
    }
    // Grows across calls; tests clear it before the step whose dialogs they compare.
    QStringList Asked;
    QString Answer;
};

class TextEditorTest : public ziventest::TToolWindowTest
{
protected:
    void SetUp() override
    {
        TToolWindowTest::SetUp();
        // Set after the base SetUp, so the editor's file dialogs reach FUI rather than real
        // dialogs; FUI lives as long as the fixture.
        ToolServices().UI = &FUI;
    }
    void TearDown() override
    {
        // Restores the hooks that tests change, so that a 50-byte limit or a blocking load hook
        // cannot leak into a later test; 0 is the value this fixture resets the limit to.
        TToolWindowTest::TearDown();
        PreviewBrowser() = {};
        TFormTextEditor::SetMaxFileSize(0);
        TFormTextEditor::LoadWorkerHook() = {};
    }
    std::unique_ptr<TFormTextEditor> Open()
    {
        // The form is shown and awaited as the active window, and the editor is focused, because
        // the tests send key clicks and shortcuts straight to the editor.
        auto form = std::make_unique<TFormTextEditor>();
        form->show();
        form->activateWindow();
        EXPECT_TRUE(QTest::qWaitForWindowActive(form.get()));
        form->Editor()->setFocus();
        return form;
    }
    static void Append(TFormTextEditor &form, const QByteArray &utf8)
    {
        QsciScintilla *e = form.Editor();
        // Inserts at the end through SCI_INSERTTEXT instead of typing, and the form still counts
        // it as a user change (IsModified turns true, as later tests expect). length() is the
        // document length in bytes, the end position Scintilla wants; callers therefore pass
        // UTF-8.
        e->SendScintilla(QsciScintillaBase::SCI_INSERTTEXT, static_cast<unsigned long>(e->length()), utf8.constData());
    }
    // Answers the next message box with button; its title and text go to *text.
    static std::unique_ptr<TModalAnswer> AnswerBox(QMessageBox::StandardButton button, QString *text = nullptr)
    {
        // The captured text takes the form "title|text", as the expectations below show.
        return ziventest::AnswerBox(button, text, true);
    }

    TTestUI FUI;
};

} // namespace

TEST_F(TextEditorTest, HighlighterTable)
{
    const struct
    {
        const char *File;
        const char *Caption;
    } rows[] = {
        {"a.c", "Text"}, // ".c" is part of "*.cfg"
        {"a.h", "HTML"},
        {"a.cpp", "C/C++"},
        {"A.CPP", "Text"}, // exact case
        {"a.inc", "PHP"},
        {"a.iss", "Inno Setup Script"},
        {"/x.d/README", "Text"},
        {"a.json", "JSON"},
        {"a.bas", "Visual Basic"},
    };
    // The rows show that ForLoadedFile matches suffixes case-sensitively, and that ".c" alone does
    // not choose C/C++ but falls to the text entry, whose patterns include "*.cfg".
    for (const auto &row : rows)
        EXPECT_STREQ(TTextHighlighters::Info(TTextHighlighters::ForLoadedFile(QString::fromUtf8(row.File))).Caption,
                     row.Caption)
            << row.File;
    // Unlike the highlighter lookup, IsSupportedFile accepts an upper-case suffix, while a name
    // without a suffix or with an unlisted one is refused.
    EXPECT_TRUE(TFormTextEditor::IsSupportedFile(QStringLiteral("x.JSON")));
    EXPECT_FALSE(TFormTextEditor::IsSupportedFile(QStringLiteral("x")));
    EXPECT_FALSE(TFormTextEditor::IsSupportedFile(QStringLiteral("x.gz")));
    EXPECT_EQ(TTextHighlighters::ForSavedFile(QStringLiteral("x.json")), TTextHighlighter::Json);
    // Each filter reads "caption|patterns"; DialogFilter joins every pattern into one leading
    // entry and ends with the catch-all entry.
    EXPECT_STREQ(TTextHighlighters::Info(0).Filter, "Textdateien  (*.txt;*.ini;*.cfg;*.csv)|*.txt;*.ini;*.cfg;*.csv");
    EXPECT_STREQ(TTextHighlighters::Info(1).Filter, "JavasSript Dateien (*.js)|*.js");
    EXPECT_TRUE(TTextHighlighters::DialogFilter().startsWith(
        QStringLiteral("Alle unterstützten Dateien|*.txt;*.ini;*.cfg;*.csv;*.js;*.htm;")));
    EXPECT_TRUE(TTextHighlighters::DialogFilter().endsWith(QStringLiteral("|*.iss;*.isd|Alle Dateien (*.*)|*.*")));

    // Loading a file checks its highlighter in the menu and shows it; every lexer can be set.
    auto form = Open();
    const QString file = Path(QStringLiteral("a.h"));
    WriteFile(file, "<b>x</b>\n");
    ASSERT_TRUE(form->LoadFile(file));
    EXPECT_EQ(form->StatusText(1), QStringLiteral("HTML"));
    // The test expects the third menu action, index 2, to be the HTML entry, matching Info(0) for
    // text and Info(1) for JavaScript.
    EXPECT_EQ(form->ppmHighlighter->actions().at(2)->isChecked(), true);
    // The text is styled by the HTML lexer once it is shown ("<b>" is a tag).
    form->Editor()->viewport()->repaint();
    // Position 1 lies inside "<b>". The repaint forces styling, and any style other than the
    // default style 0 shows that the HTML lexer ran.
    EXPECT_NE(form->Editor()->SendScintilla(QsciScintillaBase::SCI_GETSTYLEAT, 1UL), 0);
    // Each action in turn must switch status panel 1 to its own caption and become checked.
    for (QAction *item : form->ppmHighlighter->actions()) {
        item->trigger();
        EXPECT_EQ(form->StatusText(1), item->text());
        EXPECT_TRUE(item->isChecked());
    }
}

// Each row loads File, appends Added if given, saves, then compares the disk bytes with Saved and
// status panel 0 with Panel. By the row names, a Windows-1252 file keeps its single-byte encoding
// (shown as "ASCII") while every added character fits it, and is rewritten as UTF-8 once one does
// not. A UTF-8 mark is dropped, UTF-16LE is written as UTF-8, line breaks and a missing last break
// are kept, and trailing blanks are removed only on modified lines.
TEST_F(TextEditorTest, EncodingsRoundTrip)
{
    const struct
    {
        const char *Name;
        QByteArray File;
        QByteArray Added; // UTF-8, at the end
        const char *Panel;
        QByteArray Saved;
    } rows[] = {
        {"UTF-8", "Gr\xC3\xBC\xC3\x9F" "e", "", "UTF-8", "Gr\xC3\xBC\xC3\x9F" "e"},
        {"Windows-1252 unchanged", "Gr\xFC\xDF" "e", "", "ASCII", "Gr\xFC\xDF" "e"},
        {"a 1252 character added", "Gr\xFC\xDF" "e", "\xC3\xB6", "ASCII", "Gr\xFC\xDF" "e\xF6"},
        {"one beyond 1252 added", "Gr\xFC\xDF" "e", "\xCE\xA9", "UTF-8", "Gr\xC3\xBC\xC3\x9F" "e\xCE\xA9"},
        {"UTF-8 mark dropped", "\xEF\xBB\xBF" "a\xC3\xA4", "", "UTF-8", "a\xC3\xA4"},
        {"UTF-16LE read, UTF-8 written", QByteArray("\xFF\xFE" "a\0\xE4\0", 6), "", "UTF-8", "a\xC3\xA4"},
        {"CR LF and the last line break", "a\r\nb\r\n", "", "UTF-8", "a\r\nb\r\n"},
        {"no last line break", "a\nb", "", "UTF-8", "a\nb"},
        {"control bytes", QByteArray("x\0\x81\x8D\x8F\x90\x9D" "y", 8), "", "ASCII", QByteArray("x\0\x81\x8D\x8F\x90\x9D" "y", 8)},
        {"blanks of untouched lines stay, of modified ones go", "a  \nb", "c  ", "UTF-8", "a  \nbc"},
        {"empty file", "", "", "UTF-8", ""},
    };
    auto form = Open();
    // One form serves all rows, so each LoadFile must fully replace the previous text, encoding
    // and modified state.
    for (const auto &row : rows) {
        SCOPED_TRACE(row.Name);
        const QString file = Path(QStringLiteral("enc.txt"));
        WriteFile(file, row.File);
        ASSERT_TRUE(form->LoadFile(file));
        EXPECT_FALSE(form->IsModified());
        // Rows without Added are saved unchanged, which checks that a plain save writes back
        // exactly what was read.
        if (!row.Added.isEmpty())
            Append(*form, row.Added);
        ASSERT_TRUE(form->Save());
        EXPECT_EQ(ReadFile(file), row.Saved);
        EXPECT_EQ(form->StatusText(0), QString::fromLatin1(row.Panel));
    }
}

TEST_F(TextEditorTest, TitleAndStatus)
{
    auto form = Open();
    EXPECT_EQ(form->windowTitle(), QStringLiteral("Text-Editor [Neu]"));
    // Status panel 2 counts lines; an empty text already counts as one line.
    EXPECT_EQ(form->StatusText(2), QStringLiteral("1 Zeile"));
    const QString file = Path(QStringLiteral("a.txt"));
    WriteFile(file, "eins\n");
    ASSERT_TRUE(form->LoadFile(file));
    EXPECT_EQ(form->windowTitle(), QStringLiteral("Text-Editor [a.txt]"));
    EXPECT_EQ(form->StatusText(2), QStringLiteral("1 Zeile"));
    QTest::keyClicks(form->Editor(), QStringLiteral("x"));
    EXPECT_EQ(form->windowTitle(), QStringLiteral("Text-Editor [a.txt*]"));
    // The star goes once undo brings the text back to its loaded state, not only after a save.
    form->xctUndo->trigger();
    EXPECT_EQ(form->windowTitle(), QStringLiteral("Text-Editor [a.txt]"));
    Append(*form, "zwei\n\tdrei und vier");
    EXPECT_EQ(form->StatusText(2), QStringLiteral("3 Zeilen"));
    // (The editor tells a new caret position when it paints.)
    const auto caretShown = [&](int line, int index) {
        form->Editor()->setCursorPosition(line, index);
        form->Editor()->viewport()->repaint();
        return form->StatusText(3);
    };
    EXPECT_EQ(caretShown(2, 2), QStringLiteral("3, 4     ")); // after the tab (width 2) and "d"
    EXPECT_EQ(caretShown(2, 3), QStringLiteral("3, 5     "));

    // New: after the question, empty, UTF-8, no name; the highlighter stays.
    form->SetHighlighter(TTextHighlighter::Python);
    // No discards the edits: the earlier file keeps its loaded content, as the last check shows.
    auto answer = AnswerBox(QMessageBox::No);
    form->xctNew->trigger();
    EXPECT_TRUE(answer->Answered());
    EXPECT_EQ(form->windowTitle(), QStringLiteral("Text-Editor [Neu]"));
    EXPECT_EQ(form->Highlighter(), TTextHighlighter::Python);
    EXPECT_EQ(ReadFile(file), "eins\n");
}

TEST_F(TextEditorTest, WritingAndTheSaveQuestion)
{
    auto form = Open();
    const QString file = Path(QStringLiteral("b.txt"));
    WriteFile(file, "alt\n");
    ASSERT_TRUE(form->LoadFile(file));
    Append(*form, "neu\n");
    ASSERT_TRUE(form->Save());
    // The previous content is kept in a .bak file with the same base name, next to the saved file.
    EXPECT_EQ(ReadFile(Path(QStringLiteral("b.bak"))), "alt\n");
    EXPECT_EQ(ReadFile(file), "alt\nneu\n");

    // A new text saved as ".json" takes the JSON highlighter and can be re-formatted.
    form->NewText();
    // Reformatting is disabled for the text highlighter of a new text, and enabled once the save
    // picks JSON from the chosen name.
    EXPECT_FALSE(form->xctReformatCode->isEnabled());
    Append(*form, "{\"a\":1}");
    FUI.Answer = Path(QStringLiteral("x.json"));
    ASSERT_TRUE(form->Save());
    // An unnamed text needs the save dialog, whose default suffix stays txt even though the answer
    // ends in .json.
    EXPECT_EQ(FUI.Asked.value(0), QStringLiteral("Textdatei speichern...|txt"));
    EXPECT_EQ(form->Highlighter(), TTextHighlighter::Json);
    EXPECT_TRUE(form->xctReformatCode->isEnabled());
    EXPECT_EQ(form->windowTitle(), QStringLiteral("Text-Editor [x.json]"));

    // Yes before Load saves, then asks for the file to open.
    Append(*form, " ");
    Append(*form, "\n");
    FUI.Asked.clear();
    FUI.Answer = file;
    auto yes = AnswerBox(QMessageBox::Yes);
    form->xctLoad->trigger();
    EXPECT_TRUE(yes->Answered());
    EXPECT_EQ(ReadFile(Path(QStringLiteral("x.json"))), "{\"a\":1}\n");
    // Only the load dialog appears: the text already has a name, so saving needs no dialog.
    EXPECT_EQ(FUI.Asked, QStringList{QStringLiteral("Textdatei laden...|txt")});
    EXPECT_EQ(form->FileName(), file);

    // Cancelling the save dialog of a new text cancels the Load.
    form->NewText();
    Append(*form, "ungespeichert");
    FUI.Asked.clear();
    FUI.Answer.clear();
    // Yes with an empty Answer cancels the save dialog. The whole Load must then stop: no load
    // dialog, and the text stays modified and unnamed.
    auto again = AnswerBox(QMessageBox::Yes);
    form->xctLoad->trigger();
    EXPECT_EQ(FUI.Asked, QStringList{QStringLiteral("Textdatei speichern...|txt")});
    EXPECT_TRUE(form->IsModified());
    EXPECT_TRUE(form->FileName().isEmpty());
}

TEST_F(TextEditorTest, FailedSaveKeepsTheTextAndTheWindow)
{
    QTemporaryDir folder;
    const QString file = folder.filePath(QStringLiteral("c.txt"));
    WriteFile(file, "Text\n");
    auto form = Open();
    ASSERT_TRUE(form->LoadFile(file));
    Append(*form, "mehr");
    ASSERT_TRUE(folder.remove()); // works as root too
    QString message;
    auto ok = AnswerBox(QMessageBox::Ok, &message);
    // Ctrl+S goes through the editor's shortcut. The failure is reported in a box titled Hinweis,
    // and the text stays modified.
    QTest::keyClick(form->Editor(), Qt::Key_S, Qt::ControlModifier);
    EXPECT_TRUE(message.startsWith(QStringLiteral("Hinweis|Die Datei konnte nicht gespeichert werden: "))) << message.toStdString();
    EXPECT_TRUE(form->IsModified());

    // Yes in the close question: the failed save keeps the window open.
    QStringList boxes;
    // Answers every message box with Yes if it has one, else Ok. It returns true only after the
    // second box, so it covers both the close question and the error that follows.
    TModalAnswer answers([&boxes](QWidget *w) {
        auto *box = qobject_cast<QMessageBox *>(w);
        if (!box)
            return false;
        boxes << box->text();
        (box->button(QMessageBox::Yes) ? box->button(QMessageBox::Yes) : box->button(QMessageBox::Ok))->click();
        return boxes.size() == 2;
    });
    // The expected order is the save question, then the save error, and the window must remain
    // visible.
    form->reject();
    EXPECT_EQ(boxes.value(0), QStringLiteral("Änderungen speichern?"));
    EXPECT_TRUE(boxes.value(1).startsWith(QStringLiteral("Die Datei konnte nicht gespeichert werden: ")));
    EXPECT_TRUE(form->isVisible());
    EXPECT_TRUE(form->IsModified());
}

TEST_F(TextEditorTest, LoadFailuresKeepTextAndName)
{
    auto form = Open();
    const QString good = Path(QStringLiteral("gut.txt"));
    WriteFile(good, "bleibt");
    ASSERT_TRUE(form->LoadFile(good));
    const QString fifo = Path(QStringLiteral("pipe.txt"));
    // A FIFO is not a regular file; it must be refused with the same reason as the directory,
    // before anything is read from it.
    ASSERT_EQ(mkfifo(fifo.toLocal8Bit().constData(), 0600), 0);
    const QString big = Path(QStringLiteral("gross.txt"));
    WriteFile(big, QByteArray(100, 'x'));
    const QString locked = Path(QStringLiteral("gesperrt.txt"));
    WriteFile(locked, "geheim");
    // Only the owner's write bit remains, so a non-root process cannot read the file.
    QFile::setPermissions(locked, QFileDevice::WriteOwner);
    const struct
    {
        QString File;
        const char *Reason;
    } rows[] = {
        {FDir.path(), "Es ist keine normale Datei."},
        {fifo, "Es ist keine normale Datei."},
        {big, "Die Datei ist zu groß für den Text-Editor."},
        {locked, "Zugriff verweigert."},
    };
    // The limit is set below the 100-byte file, so only that row hits it; TearDown puts it back to
    // 0.
    TFormTextEditor::SetMaxFileSize(50);
    for (const auto &row : rows) {
        if (row.File == locked && geteuid() == 0)
            continue; // modes stop no root
        SCOPED_TRACE(row.File.toStdString());
        QString message;
        auto ok = AnswerBox(QMessageBox::Ok, &message);
        // Every failure must leave the earlier file's name, title and text in place.
        EXPECT_FALSE(form->LoadFile(row.File));
        EXPECT_EQ(message, QStringLiteral("Hinweis|Die Datei konnte nicht geladen werden: ") + QString::fromUtf8(row.Reason));
        EXPECT_EQ(form->FileName(), good);
        EXPECT_EQ(form->windowTitle(), QStringLiteral("Text-Editor [gut.txt]"));
        EXPECT_EQ(form->Editor()->text(), QStringLiteral("bleibt"));
    }
    // A name that does not exist yet (macros) opens empty under that name.
    EXPECT_TRUE(form->LoadFile(Path(QStringLiteral("neu.xml"))));
    EXPECT_EQ(form->windowTitle(), QStringLiteral("Text-Editor [neu.xml]"));
    // The highlighter is still chosen from the .xml suffix, even though nothing was read.
    EXPECT_EQ(form->Highlighter(), TTextHighlighter::Xml);
}

TEST_F(TextEditorTest, Reformatting)
{
    auto form = Open();
    const QString file = Path(QStringLiteral("r.json"));
    WriteFile(file, "{\"a\":1,\"b\":[1,2]}\r\n");
    ASSERT_TRUE(form->LoadFile(file));
    QString question;
    auto yes = AnswerBox(QMessageBox::Yes, &question);
    // ReformatCode asks first. With Yes, the JSON is indented by four spaces and uses the file's
    // CR LF breaks, and the file's last line break is not kept.
    ASSERT_TRUE(form->ReformatCode());
    EXPECT_EQ(question, QStringLiteral("Text-Editor|Möchten Sie den Code wirklich neu formatieren?\n\nWichtiger Hinweis: "
                                       "Diese Funktion ist noch experimentell und\nkann zu unerwünschten Resultaten führen."));
    EXPECT_EQ(form->Editor()->text(), QStringLiteral("{\r\n    \"a\": 1,\r\n    \"b\": [\r\n        1,\r\n        2\r\n    ]\r\n}"));
    // The reformat is a single undo step: one Undo restores the original text, CR LF included.
    form->xctUndo->trigger();
    EXPECT_EQ(form->Editor()->text(), QStringLiteral("{\"a\":1,\"b\":[1,2]}\r\n"));

    // Texts the documents would change: the message, and nothing changes.
    for (const QByteArray &text : {QByteArray("{\"a\":[]}"), QByteArray("{\"s\":\" x \"}")}) {
        WriteFile(file, text);
        ASSERT_TRUE(form->LoadFile(file));
        QString message;
        auto ok = AnswerBox(QMessageBox::Ok, &message);
        EXPECT_FALSE(form->ReformatCode());
        EXPECT_EQ(message, QStringLiteral("Text-Editor|Der Code kann nicht neu formatiert werden, ohne Daten zu verändern."));
        EXPECT_EQ(form->Editor()->text().toUtf8(), text);
    }
    // A text that does not parse: nothing, silently.
    WriteFile(file, "{");
    ASSERT_TRUE(form->LoadFile(file));
    EXPECT_FALSE(form->ReformatCode());
    EXPECT_EQ(form->Editor()->text(), QStringLiteral("{"));

    // XML: an entity reference stays one.
    QString formatted;
    // The free function returns the text through the pointer. With these arguments it adds an XML
    // declaration, indents nesting by two spaces and writes "&amp;" back as an entity.
    EXPECT_EQ(ReformatCode(QStringLiteral("<a><b>x &amp; y</b></a>"), true, true, QStringLiteral("\n"), &formatted),
              TReformatResult::Formatted);
    EXPECT_EQ(formatted.toStdString(), "<?xml version=\"1.0\" encoding=\"UTF-8\" ?>\n<a>\n  <b>x &amp; y</b>\n</a>");
}

TEST_F(TextEditorTest, PreviewWritesItsOwnFile)
{
    QStringList shown;
    QByteArrayList contents;
    // Stands in for the browser. It reads the file during the call, because the file is expected
    // to be gone once Preview returns.
    PreviewBrowser() = [&](const TPreviewRequest &request) {
        shown << request.FileName;
        contents << ReadFile(request.FileName);
        EXPECT_EQ(request.WSize, QStringLiteral("600|800"));
        EXPECT_TRUE(request.Temporary);
        return true;
    };
    auto form = Open();
    EXPECT_TRUE(form->xctPreview->isVisible());
    form->SetHighlighter(TTextHighlighter::Html);
    // Preview needs the HTML highlighter and some text; the empty text keeps it disabled.
    EXPECT_FALSE(form->xctPreview->isEnabled()); // empty text
    Append(*form, "<p>ungespeichert</p>");
    EXPECT_TRUE(form->xctPreview->isEnabled());
    ASSERT_TRUE(form->Preview());
    ASSERT_EQ(shown.size(), 1);
    EXPECT_EQ(contents.at(0), "<p>ungespeichert</p>");
    EXPECT_TRUE(shown.at(0).endsWith(QStringLiteral("/preview.html")));
    // For an unnamed text, both the preview file and its folder are removed afterwards, and the
    // text stays modified.
    EXPECT_FALSE(QFileInfo::exists(shown.at(0)));
    EXPECT_FALSE(QFileInfo::exists(QFileInfo(shown.at(0)).absolutePath()));
    EXPECT_TRUE(form->IsModified());

    // A saved file and a file named like the old preview stay as they are.
    const QString page = Path(QStringLiteral("a.html"));
    const QString old = Path(QStringLiteral("a.preview"));
    WriteFile(page, "<p>gespeichert</p>");
    WriteFile(old, "fremd");
    ASSERT_TRUE(form->LoadFile(page));
    Append(*form, "<p>neu</p>");
    ASSERT_TRUE(form->Preview());
    ASSERT_EQ(shown.size(), 2);
    // For a named file, the preview is written to the file's own folder and holds the unsaved
    // edits. Neither the page on disk nor an existing a.preview is touched, and the preview file
    // is deleted after the call.
    EXPECT_EQ(QFileInfo(shown.at(1)).absolutePath(), FDir.path());
    EXPECT_EQ(contents.at(1), "<p>gespeichert</p><p>neu</p>");
    EXPECT_FALSE(QFileInfo::exists(shown.at(1)));
    EXPECT_EQ(ReadFile(page), "<p>gespeichert</p>");
    EXPECT_EQ(ReadFile(old), "fremd");

    // The browser fails (its process ended, say): nothing shown, nothing left, the page as it was.
    PreviewBrowser() = [&](const TPreviewRequest &request) {
        shown << request.FileName;
        return false;
    };
    EXPECT_FALSE(form->Preview());
    ASSERT_EQ(shown.size(), 3);
    EXPECT_FALSE(QFileInfo::exists(shown.at(2)));
    EXPECT_EQ(ReadFile(page), "<p>gespeichert</p>");
    EXPECT_EQ(QDir(FDir.path()).entryList({QStringLiteral("a.*")}, QDir::Files),
              QStringList({QStringLiteral("a.html"), QStringLiteral("a.preview")}));
    EXPECT_TRUE(form->IsModified());

    // Preview is disabled for highlighters other than HTML, here XML.
    form->SetHighlighter(TTextHighlighter::Xml);
    EXPECT_FALSE(form->xctPreview->isEnabled());
}

TEST_F(TextEditorTest, ExecuteStoresSizeOnlyWithoutARequest)
{
    const QString file = Path(QStringLiteral("s.txt"));
    WriteFile(file, "x");
    const auto run = [&](int width, int height) {
        // Execute runs the window modally, so a zero-delay timer acts inside its event loop. It
        // waits until the instance has loaded s.txt, resizes it, sets the font size and accepts.
        QTimer::singleShot(0, [] {
            EXPECT_TRUE(QTest::qWaitFor([] { return TFormTextEditor::Instance() && !TFormTextEditor::Instance()->IsLoading()
                                        && TFormTextEditor::Instance()->FileName().endsWith(QLatin1String("s.txt")); }));
            TFormTextEditor *form = TFormTextEditor::Instance();
            form->resize(700, 500);
            form->SetFontSize(15);
            form->accept();
        });
        return TFormTextEditor::Execute(file, width, height);
    };
    // Without a requested size (0, 0), the window size on close is stored in the settings.
    EXPECT_TRUE(run(0, 0));
    EXPECT_EQ(FSettings->TextEditor().Width, 700u);
    EXPECT_EQ(FSettings->TextEditor().Height, 500u);
    EXPECT_EQ(FSettings->TextEditor().FontSize, 15u);
    FSettings->TextEditor().Width = 1;
    FSettings->TextEditor().Height = 2;
    FSettings->TextEditor().FontSize = 9;
    // With an explicit size, the stored width and height stay as set, but the font size is still
    // stored.
    EXPECT_TRUE(run(800, 600));
    EXPECT_EQ(FSettings->TextEditor().Width, 1u);
    EXPECT_EQ(FSettings->TextEditor().Height, 2u);
    EXPECT_EQ(FSettings->TextEditor().FontSize, 15u);
}

TEST_F(TextEditorTest, ClosingDuringALoadDropsIt)
{
    // Escape in the window, and the program's shutdown closing every window.
    for (const bool shutdown : {false, true}) {
    SCOPED_TRACE(shutdown ? "shutdown" : "Escape");
    const QString file = Path(QStringLiteral("lang.txt"));
    WriteFile(file, "Inhalt");
    std::atomic<bool> release{false};
    std::atomic<bool> entered{false};
    // Runs in the load worker and blocks it until release is set, so the window stays in its
    // loading state while the timer acts.
    TFormTextEditor::LoadWorkerHook() = [&] {
        entered = true;
        while (!release)
            QThread::msleep(5);
    };
    // Polled, not waited for: the load's own wait runs above this timer's.
    QTimer poll;
    poll.callOnTimeout([&] {
        if (!entered)
            return;
        poll.stop();
        TFormTextEditor *form = TFormTextEditor::Instance();
        // While a load runs, Load is disabled and the editor is read-only.
        EXPECT_TRUE(form->IsLoading());
        EXPECT_FALSE(form->xctLoad->isEnabled());
        EXPECT_TRUE(form->Editor()->isReadOnly());
        if (shutdown)
            QApplication::closeAllWindows();
        else
            QTest::keyClick(form->Editor(), Qt::Key_Escape);
        // The worker is released only after the close, so the load finishes after the window is
        // gone and its result must be dropped.
        release = true;
    });
    poll.start(10);
    // After a close during a load, Execute returns false, the instance pointer is cleared and the
    // file is unchanged.
    EXPECT_FALSE(TFormTextEditor::Execute(file));
    EXPECT_EQ(TFormTextEditor::Instance(), nullptr);
    EXPECT_EQ(ReadFile(file), "Inhalt");
    // Reset inside the loop so the hook never outlives this iteration's atomics, which it captures
    // by reference.
    TFormTextEditor::LoadWorkerHook() = {};
    }
}

TEST_F(TextEditorTest, DroppedFileLoadsDraggedTextStaysEditing)
{
    auto form = Open();
    const QString file = Path(QStringLiteral("gezogen.txt"));
    WriteFile(file, "aus der Datei");
    Append(*form, "alt");
    QWidget *viewport = form->Editor()->viewport();
    const QPoint at(20, 10);
    // The enter event is marked unaccepted before sending, so its accepted flag reflects only the
    // viewport's decision.
    const auto drag = [&](QEvent::Type type, QMimeData *mime) {
        if (type == QEvent::Drop) {
            QDropEvent event(QPointF(at), Qt::CopyAction, mime, Qt::LeftButton, Qt::NoModifier);
            QApplication::sendEvent(viewport, &event);
            return event.isAccepted();
        }
        QDragEnterEvent event(at, Qt::CopyAction, mime, Qt::LeftButton, Qt::NoModifier);
        event.setAccepted(false);
        QApplication::sendEvent(viewport, &event);
        return event.isAccepted();
    };
    QMimeData text;
    text.setText(QStringLiteral("nur Text"));
    // Plain text offers no file, so no load starts and no name is set.
    drag(QEvent::DragEnter, &text);
    EXPECT_FALSE(form->IsLoading());
    EXPECT_TRUE(form->FileName().isEmpty());

    QMimeData files;
    // Only the first URL is expected to load; zweite.txt is never written.
    files.setUrls({QUrl::fromLocalFile(file), QUrl::fromLocalFile(Path(QStringLiteral("zweite.txt")))});
    EXPECT_TRUE(drag(QEvent::DragEnter, &files));
    // The changed text is asked about first; "No" drops it, the first file loads.
    const auto answer = AnswerBox(QMessageBox::No);
    EXPECT_TRUE(drag(QEvent::Drop, &files));
    ASSERT_TRUE(QTest::qWaitFor([&] { return form->FileName() == file && !form->IsLoading(); }));
    EXPECT_EQ(form->Editor()->text(), QStringLiteral("aus der Datei"));
    EXPECT_FALSE(form->IsModified());
}

TEST_F(TextEditorTest, HighlighterMenuPositions)
{
    auto form = Open();
    form->move(0, 0);
    Append(*form, "eins\nzwei drei");
    QsciScintilla *e = form->Editor();
    e->setCursorPosition(1, 5);
    // Waits until the menu is shown, reads its position and hides it, so the next opening starts
    // hidden.
    const auto menuAt = [&](const std::function<void()> &open) {
        open();
        EXPECT_TRUE(QTest::qWaitFor([&] { return form->ppmHighlighter->isVisible(); }));
        const QPoint where = form->ppmHighlighter->pos();
        form->ppmHighlighter->hide();
        return where;
    };
    // The shortcut in the text: at the caret.
    const long caret = e->SendScintilla(QsciScintillaBase::SCI_GETCURRENTPOS);
    const QPoint caretPoint(int(e->SendScintilla(QsciScintillaBase::SCI_POINTXFROMPOSITION, 0UL, caret)),
                            int(e->SendScintilla(QsciScintillaBase::SCI_POINTYFROMPOSITION, 0UL, caret)));
    EXPECT_EQ(menuAt([&] { QTest::keyClick(e, Qt::Key_H, Qt::ControlModifier | Qt::AltModifier); }),
              e->viewport()->mapToGlobal(caretPoint));
    // The button: below it, 8 pixels in.
    EXPECT_EQ(menuAt([&] { form->btnCodingTools->click(); }),
              form->btnCodingTools->mapToGlobal(QPoint(8, form->btnCodingTools->height())));
    // The action elsewhere: at the mouse.
    QCursor::setPos(QPoint(60, 70));
    // With focus taken from the editor, the action falls back to the mouse position set just
    // before.
    e->clearFocus();
    ASSERT_FALSE(e->hasFocus());
    EXPECT_EQ(menuAt([&] { form->xctHighlighter->trigger(); }), QCursor::pos());
}

TEST_F(TextEditorTest, PrintingUsesTheFilesHighlighter)
{
    auto form = Open();
    Append(*form, "int main() { return 0; }");
    // Even the Text highlighter gives the print copy a lexer, one that reports language "Text".
    EXPECT_STREQ(form->CreatePrintEditor()->lexer()->language(), "Text");
    form->SetHighlighter(TTextHighlighter::Cpp);
    // CreatePrintEditor hands a new editor to the caller, and the unique_ptr deletes it.
    const std::unique_ptr<QsciScintilla> copy = form->CreatePrintEditor();
    ASSERT_NE(copy->lexer(), nullptr);
    EXPECT_STREQ(copy->lexer()->language(), "C++");
    // Style 5 is the C++ lexer's keyword style; its point size must equal the form's font size.
    EXPECT_EQ(copy->lexer()->font(5 /* keyword */).pointSize(), form->FontSize());
    EXPECT_EQ(copy->text(), form->Editor()->text());
}
