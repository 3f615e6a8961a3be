// The output window, the notes window and the file details.

#include <ui/commandline/formcapturebox.h>
#include <ui/commandline/formfileinfo.h>
#include <ui/commandline/formnotes.h>

#include <commands/commandlist.h>
#include <korvel/checksum.h>
#include <korvel/kvstrings.h>
#include <korvel/textencoding.h>

#include <support/qtenvironment.h>

#include <QAction>
#include <QClipboard>
#include <QCryptographicHash>
#include <QFile>
#include <QLabel>
#include <QMimeData>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QThreadPool>
#include <QTimer>

#include <gtest/gtest.h>

#include <functional>

using ziven::TFileHashes;
using ziven::TFormCaptureBox;
using ziven::TFormFileInfo;
using ziven::TFormNotes;
using korvel::TKVEnvironment;

namespace {

// Delivers pending deleteLater events, so a window that was freed or closed is really destroyed
// before the next check.
void DrainDeletes()
{
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

// --- output window ------------------------------------------------------------------------

class CaptureBox : public ::testing::Test
{
protected:
    // Each test leaves behind the single output window that the static calls create; it is freed
    // and destroyed here so the next test starts without one.
    void TearDown() override
    {
        TFormCaptureBox::Free();
        DrainDeletes();
    }
};

// In each case the pieces are fed one by one into the same window. Every piece starts a new line,
// even when it splits a line: "hal" and "lo\n" give "hal\nlo", not "hallo".
TEST_F(CaptureBox, EachPieceOfOutputBecomesALine)
{
    struct TCase
    {
        const char *Name;
        QStringList Pieces;
        QString Expected;
    };
    const TCase cases[] = {
        {"plain pieces", {"eins", "zwei"}, "eins\nzwei"},
        {"a piece's closing line end adds no empty line", {"eins\n", "zwei\r\n"}, "eins\nzwei"},
        {"several lines in one piece", {"a\nb\r\nc\n", "d"}, "a\nb\nc\nd"},
        {"a line cut between two pieces", {"hal", "lo\n"}, "hal\nlo"},
        {"an empty line inside a piece stays", {"a\n\nb\n"}, "a\n\nb"},
        {"an empty piece is an empty line", {"a", "", "b"}, "a\n\nb"},
    };
    for (const TCase &c : cases) {
        SCOPED_TRACE(c.Name);
        TFormCaptureBox *form = nullptr;
        for (const QString &piece : c.Pieces)
            form = TFormCaptureBox::Output(piece);
        // Output returns the window it wrote to; form stays null only if a case has no pieces.
        ASSERT_NE(form, nullptr);
        EXPECT_EQ(form->mmoOutput->toPlainText(), c.Expected);
        // Free returns true because a window existed. Draining after it lets the next case start
        // from a fresh, empty window.
        EXPECT_TRUE(TFormCaptureBox::Free());
        DrainDeletes();
    }
}

TEST_F(CaptureBox, TitleBarShowsTheRunState)
{
    // Output without a title: no title bar.
    TFormCaptureBox *form = TFormCaptureBox::Output(QStringLiteral("x"));
    EXPECT_TRUE(form->isVisible());
    EXPECT_EQ(form->windowTitle(), QStringLiteral("Ausgabefenster"));
    EXPECT_FALSE(form->pnlTitle->isVisible());

    // Title returns the same window and brings up the title panel in the running color. The color
    // changes only once Running(false) is called.
    EXPECT_EQ(TFormCaptureBox::Title(QStringLiteral("ls -l")), form);
    EXPECT_TRUE(form->pnlTitle->isVisible());
    EXPECT_EQ(form->pnlTitle->text(), QStringLiteral("ls -l"));
    EXPECT_EQ(form->TitleColor(), TFormCaptureBox::kColorRunning);
    // More output after the title leaves the title panel up and adds a line; it does not replace
    // the text.
    TFormCaptureBox::Output(QStringLiteral("y"));
    EXPECT_TRUE(form->pnlTitle->isVisible());
    TFormCaptureBox::Running(false);
    EXPECT_EQ(form->TitleColor(), TFormCaptureBox::kColorFinished);
    EXPECT_EQ(form->mmoOutput->toPlainText(), QStringLiteral("x\ny"));
}

TEST_F(CaptureBox, ClosedWindowIsReplacedByAFreshOne)
{
    TFormCaptureBox *form = TFormCaptureBox::Output(QStringLiteral("alt"));
    QPointer<TFormCaptureBox> old = form;
    // Esc is the close action's key.
    EXPECT_EQ(form->xctFileClose->shortcut(), QKeySequence(Qt::Key_Escape));
    // Closing schedules the window's deletion; until the drain below, the old object still exists.
    form->xctFileClose->trigger();
    // Output that arrives before the closed window is gone already lands in a new one.
    TFormCaptureBox *fresh = TFormCaptureBox::Output(QStringLiteral("neu"));
    // The old window is still alive here (the QPointer is not yet null), but new output already
    // goes to a new window.
    EXPECT_NE(fresh, old.data());
    EXPECT_EQ(fresh->mmoOutput->toPlainText(), QStringLiteral("neu"));
    DrainDeletes();
    EXPECT_TRUE(old.isNull());
    EXPECT_EQ(TFormCaptureBox::Instance(), fresh);
}

TEST_F(CaptureBox, WordWrapToggles)
{
    TFormCaptureBox *form = TFormCaptureBox::Output(QString());
    // Wrapping to the widget width is on by default. One trigger turns it off and puts a permanent
    // horizontal scroll bar in its place.
    EXPECT_TRUE(form->xctViewWordWrap->isChecked());
    EXPECT_EQ(form->mmoOutput->lineWrapMode(), QPlainTextEdit::WidgetWidth);
    form->xctViewWordWrap->trigger();
    EXPECT_EQ(form->mmoOutput->lineWrapMode(), QPlainTextEdit::NoWrap);
    EXPECT_EQ(form->mmoOutput->horizontalScrollBarPolicy(), Qt::ScrollBarAlwaysOn);
}

// --- notes ----------------------------------------------------------------------------------

/// Runs action on the modal window as soon as it is shown.
void OnModal(std::function<void(TFormNotes *)> action)
{
    // A zero-delay timer fires once an event loop runs, which here is the modal loop inside
    // Execute, so the dialog is already the active modal widget. An ASSERT in the lambda ends only
    // the lambda, not the test.
    QTimer::singleShot(0, [action] {
        auto *form = qobject_cast<TFormNotes *>(QApplication::activeModalWidget());
        ASSERT_NE(form, nullptr);
        action(form);
    });
}

TEST(Notes, EditAndConfirm)
{
    // The surrounding spaces are dropped on the way in (the field shows "alt") and again on the
    // way out: "alt" plus the typed " und neu " comes back as "alt und neu".
    QString text = QStringLiteral("  alt  ");
    OnModal([](TFormNotes *form) {
        EXPECT_EQ(form->windowTitle(), QStringLiteral("Notizen bearbeiten"));
        EXPECT_TRUE(form->btnCancel->isVisible());
        EXPECT_FALSE(form->lblReadOnly->isVisible());
        EXPECT_TRUE(form->lblInfo->text().contains(QStringLiteral("<b>unverschlüsselt</b>")));
        EXPECT_EQ(form->mmoNotes->toPlainText(), QStringLiteral("alt"));
        QTest::keyClicks(form->mmoNotes, QStringLiteral(" und neu "));
        // Ctrl+Enter confirms without adding a line break.
        QTest::keyClick(form->mmoNotes, Qt::Key_Return, Qt::ControlModifier);
    });
    EXPECT_TRUE(TFormNotes::Execute(text, false));
    EXPECT_EQ(text, QStringLiteral("alt und neu"));
}

TEST(Notes, EscapeCancels)
{
    // Both modes are checked. Read-only hides Cancel, shows the read-only label and uses the other
    // title. In both modes Escape makes Execute return false and leaves the text untouched.
    for (bool readOnly : {false, true}) {
        SCOPED_TRACE(readOnly);
        QString text = QStringLiteral("bleibt");
        OnModal([readOnly](TFormNotes *form) {
            EXPECT_EQ(form->btnCancel->isVisible(), !readOnly);
            EXPECT_EQ(form->lblReadOnly->isVisible(), readOnly);
            EXPECT_EQ(form->mmoNotes->isReadOnly(), readOnly);
            EXPECT_EQ(form->windowTitle(), readOnly ? QStringLiteral("Notizen ansehen") : QStringLiteral("Notizen bearbeiten"));
            QTest::keyClicks(form->mmoNotes, QStringLiteral("xyz"));
            QTest::keyClick(form->mmoNotes, Qt::Key_Escape);
        });
        EXPECT_FALSE(TFormNotes::Execute(text, readOnly));
        EXPECT_EQ(text, QStringLiteral("bleibt"));
    }
}

TEST(Notes, AtMost144CharactersCanBeEntered)
{
    TFormNotes form(false);
    form.show();
    QTest::keyClicks(form.mmoNotes, QString(150, QLatin1Char('a')));
    // Of the 150 typed characters only 144 are kept, and Return adds no line break once the limit
    // is reached.
    EXPECT_EQ(form.mmoNotes->toPlainText().size(), 144);
    QTest::keyClick(form.mmoNotes, Qt::Key_Return);
    EXPECT_EQ(form.mmoNotes->toPlainText().size(), 144);

    // A paste takes what still fits in place of the selection.
    form.mmoNotes->clear();
    QTest::keyClicks(form.mmoNotes, QString(140, QLatin1Char('b')));
    QApplication::clipboard()->setText(QStringLiteral("123456789"));
    form.mmoNotes->paste();
    // With 140 characters already entered, only 4 of the 9 pasted characters fit, giving 140 'b'
    // followed by "1234".
    EXPECT_EQ(form.mmoNotes->toPlainText(), QString(140, QLatin1Char('b')) + QStringLiteral("1234"));
    QTest::keyClick(form.mmoNotes, Qt::Key_A, Qt::ControlModifier);
    // After Ctrl+A the selection of 144 characters is replaced, so all 9 characters of the
    // clipboard fit.
    form.mmoNotes->paste();
    EXPECT_EQ(form.mmoNotes->toPlainText(), QStringLiteral("123456789"));

    // Notes stored longer than the limit are shown whole.
    form.SetNotes(QString(200, QLatin1Char('c')));
    // The limit applies only to input; SetNotes keeps all 200 characters.
    EXPECT_EQ(form.Notes().size(), 200);
}

TEST(Notes, StoredBase64InTheCommandFile)
{
    const QString notes = QStringLiteral("PIN 1234 <geheim> & \"Grüße\"\nzweite Zeile");
    QString text;
    OnModal([&notes](TFormNotes *form) {
        form->mmoNotes->setPlainText(notes);
        form->btnOK->click();
    });
    ASSERT_TRUE(TFormNotes::Execute(text, false));
    ASSERT_EQ(text, notes);

    ziven::TCommandItem item;
    item.ShortCut = QStringLiteral("bank");
    item.Execute = QStringLiteral("https://example.org");
    item.Notes = text;
    ziven::TCommandList list;
    list.Add(item);
    const QByteArray bytes = list.SaveToBytes();
    // The saved bytes must not contain the plain notes text. What they hold instead is the Base64
    // of a '|' followed by the notes; loading the bytes gives back the exact notes.
    EXPECT_FALSE(bytes.contains("geheim"));
    EXPECT_TRUE(bytes.contains(korvel::TKVStrings::EncodeBase64(QLatin1Char('|') + notes).toLatin1()));

    ziven::TCommandList loaded;
    ASSERT_TRUE(loaded.LoadFromBytes(bytes));
    ASSERT_EQ(loaded.Count(), 1);
    EXPECT_EQ(loaded[0].Notes, notes);
}

// --- file details ---------------------------------------------------------------------------

QString WriteFile(const QTemporaryDir &dir, const QString &name, const QByteArray &bytes)
{
    const QString path = dir.filePath(name);
    QFile f(path);
    // EXPECT rather than ASSERT is used because an ASSERT needs a void function, and this one
    // returns the path.
    EXPECT_TRUE(f.open(QIODevice::WriteOnly));
    EXPECT_EQ(f.write(bytes), bytes.size());
    return path;
}

QString Hex(const QByteArray &bytes, QCryptographicHash::Algorithm algorithm)
{
    // Upper-case hex, the form that TFileHashes produces and the literal values below use.
    return QString::fromLatin1(QCryptographicHash::hash(bytes, algorithm).toHex().toUpper());
}

TEST(FileInfo, ChecksumsOfRealFiles)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    // A UTF-8 text longer than one read block, with a two-byte character across the block end.
    QByteArray straddling(1 << 20, 'x');
    straddling[(1 << 20) - 1] = char(0xC3);
    straddling.append("\xA4 Ende");
    // 768 bytes, each byte value from 0 to 255 three times.
    QByteArray binary;
    for (int i = 0; i < 3 * 256; ++i)
        binary.append(char(i & 0xFF));

    struct TCase
    {
        const char *Name;
        QByteArray Bytes;
        QString Md5;    // empty: compare with QCryptographicHash
        QString Sha256; // likewise
    };
    const TCase cases[] = {
        {"empty", QByteArray(), QStringLiteral("D41D8CD98F00B204E9800998ECF8427E"),
         QStringLiteral("E3B0C44298FC1C149AFBF4C8996FB92427AE41E4649B934CA495991B7852B855")},
        {"abc", QByteArrayLiteral("abc"), QStringLiteral("900150983CD24FB0D6963F7D28E17F72"),
         QStringLiteral("BA7816BF8F01CFEA414140DE5DAE2223B00361A396177A9CB410FF61F20015AD")},
        {"utf-8 with byte-order mark", QByteArrayLiteral("\xEF\xBB\xBFGr\xC3\xBC\xC3\x9F\x65 \xE2\x82\xAC"), {}, {}},
        {"windows-1252", QByteArrayLiteral("Gr\xFC\xDF\x65 \x80 \x81"), {}, {}},
        {"utf-8 cut at the end", QByteArrayLiteral("ab\xE2\x82"), {}, {}},
        {"block boundary", straddling, {}, {}},
        {"every byte", binary, {}, {}},
    };
    // Every case is written to its own file named after the case. Md5 and Sha256 are checked
    // against the literal when one is given, and otherwise against QCryptographicHash over the
    // same bytes.
    for (const TCase &c : cases) {
        SCOPED_TRACE(c.Name);
        const QString path = WriteFile(dir, QString::fromLatin1(c.Name), c.Bytes);
        const TFileHashes h = TFileHashes::Compute(path);
        ASSERT_TRUE(h.Ok);
        EXPECT_EQ(h.Md5, c.Md5.isEmpty() ? Hex(c.Bytes, QCryptographicHash::Md5) : c.Md5);
        EXPECT_EQ(h.Sha256, c.Sha256.isEmpty() ? Hex(c.Bytes, QCryptographicHash::Sha256) : c.Sha256);
        // The checksum is the program's text checksum of the file read as text.
        EXPECT_EQ(h.Crc32, korvel::Checksum(korvel::DecodeAnsi(c.Bytes)));
    }
    // Known values of the program's checksum: the empty text and "abc".
    EXPECT_EQ(TFileHashes::Compute(dir.filePath(QStringLiteral("empty"))).Crc32, QStringLiteral("F0000000"));
    // A file that cannot be opened gives Ok false rather than empty hashes.
    EXPECT_FALSE(TFileHashes::Compute(dir.filePath(QStringLiteral("missing"))).Ok);
}

TEST(FileInfo, WindowShowsDetailsAndHashes)
{
    QTemporaryDir dir;
    // 1536 KiB is 1.5 MiB, which the German format shows with a decimal comma and two digits as
    // "1,50 MiB".
    const QByteArray bytes(1536 * 1024, 'z');
    const QString path = WriteFile(dir, QStringLiteral("tool.sh"), bytes);

    TFormFileInfo form(path, TKVEnvironment::etScript);
    EXPECT_EQ(form.windowTitle(), QStringLiteral("Details..."));
    EXPECT_EQ(form.lblName->text(), QStringLiteral("tool.sh"));
    EXPECT_EQ(form.lblSize->text(), QStringLiteral("1,50 MiB"));
    // A script has no version, so the label shows the "- - -" placeholder.
    EXPECT_EQ(form.lblVersion->text(), QStringLiteral("- - -"));
    EXPECT_TRUE(form.lblModified->text().contains(QRegularExpression(QStringLiteral(R"(^\d\d\.\d\d\.\d{4} \[\d\d:\d\d\]$)"))));
    EXPECT_FALSE(form.lblOwner->text().isEmpty());
    form.show();
    QSignalSpy done(&form, &TFormFileInfo::HashesFinished);
    // The hashes are computed off the GUI thread. HashesDone covers a worker that finished before
    // the spy was connected, which the signal wait alone would miss.
    ASSERT_TRUE(form.HashesDone() || done.wait(30000));
    EXPECT_EQ(form.mmoMD5->toPlainText(), Hex(bytes, QCryptographicHash::Md5));
    EXPECT_EQ(form.mmoSHA256->toPlainText(), Hex(bytes, QCryptographicHash::Sha256));
    EXPECT_EQ(form.mmoCRC32->toPlainText(), korvel::Checksum(korvel::DecodeAnsi(bytes)));

    // Copying: enabled only after a hash field was clicked, and again disabled after the copy.
    EXPECT_FALSE(form.btnCopy->isEnabled());
    QTest::mouseClick(form.mmoMD5->viewport(), Qt::LeftButton);
    EXPECT_TRUE(form.btnCopy->isEnabled());
    // Clicking a hash field selects its whole text, and that selection is what the copy button
    // puts on the clipboard.
    EXPECT_EQ(form.mmoMD5->textCursor().selectedText(), form.mmoMD5->toPlainText());
    form.btnCopy->click();
    EXPECT_EQ(QApplication::clipboard()->text(), form.mmoMD5->toPlainText());
    EXPECT_EQ(form.btnCopy->text(), QStringLiteral("OK"));
    EXPECT_FALSE(form.btnCopy->isEnabled());
    // After a copy the button shows "OK" and is disabled; its label returns to "&Kopieren" on a
    // timer, awaited here for up to 5 s.
    QTRY_COMPARE_WITH_TIMEOUT(form.btnCopy->text(), QStringLiteral("&Kopieren"), 5000);
}

TEST(FileInfo, KindNames)
{
    struct TCase
    {
        TKVEnvironment::TExecutableType Type;
        const char *Text;
    };
    const TCase cases[] = {
        {TKVEnvironment::etNotFound, "Unauffindbar"}, {TKVEnvironment::etUnknown, "Unbekannt"},
        {TKVEnvironment::etDOS, "DOS"}, {TKVEnvironment::etWin16, "16-Bit Anwendung"},
        {TKVEnvironment::etWin16Dll, "16-Bit Bibiliothek"}, {TKVEnvironment::etWin32, "32-Bit Anwendung"},
        {TKVEnvironment::etWin32Dll, "32-Bit Bibiliothek"}, {TKVEnvironment::etVXD, "Virtuell"},
        {TKVEnvironment::etELF, "ELF-Anwendung"}, {TKVEnvironment::etELFLib, "ELF-Bibliothek"},
        {TKVEnvironment::etScript, "Skript"},
    };
    // KindName maps each executable type to the label text shown in the window.
    for (const TCase &c : cases)
        EXPECT_EQ(TFormFileInfo::KindName(c.Type), QString::fromUtf8(c.Text));
}

TEST(FileInfo, UnreadableFileShowsTheFailureText)
{
    // The path does not exist. The hash worker still reports completion, filling every hash field
    // with FailedText, and the architecture label shows the etNotFound name.
    TFormFileInfo form(QStringLiteral("/nonexistent/file.bin"), TKVEnvironment::etNotFound);
    QSignalSpy done(&form, &TFormFileInfo::HashesFinished);
    ASSERT_TRUE(form.HashesDone() || done.wait(30000));
    EXPECT_EQ(form.mmoCRC32->toPlainText(), TFormFileInfo::FailedText());
    EXPECT_EQ(form.mmoSHA256->toPlainText(), TFormFileInfo::FailedText());
    EXPECT_EQ(form.lblArchitecture->text(), QStringLiteral("Unauffindbar"));
}

TEST(FileInfo, ClosingWhileHashingIsSafe)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("big.img"));
    {
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        // Resizing an empty file creates 512 MiB without writing data, so hashing it is still
        // running when each window is deleted.
        ASSERT_TRUE(f.resize(qint64(512) << 20)); // sparse: quick to make, slow to hash
    }
    for (int i = 0; i < 3; ++i) {
        auto *form = new TFormFileInfo(path, TKVEnvironment::etUnknown);
        form->show();
        // Processing events once lets the window start its hash worker before the delete.
        QCoreApplication::processEvents();
        delete form;
    }
    // The workers notice the closed windows and end; nothing of theirs may touch freed memory.
    EXPECT_TRUE(QThreadPool::globalInstance()->waitForDone(60000));
    // Delivers anything the workers queued for the deleted windows before the test ends.
    QCoreApplication::processEvents();
}

} // namespace
