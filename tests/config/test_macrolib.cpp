// The macro library against a local HTTP server: the index, the rows' states, the name rule, the
// download into "Macros/", and the window.

#include "commandstestenv.h"

#include "../support/httptestserver.h"
#include "../support/waitfor.h"

#include <app/scaling.h>
#include <config/formmacrolib.h>
#include <config/macrolibrary.h>
#include <ui/commandline/infoline.h>

#include <QDesktopServices>
#include <QDir>
#include <QDirIterator>
#include <QHeaderView>
#include <QTableWidget>
#include <QThreadPool>
#include <QUrl>

#include <mutex>

using namespace ziven;
using ziventest::CommandsTest;
using ziventest::TModalAnswer;

int main(int argc, char **argv)
{
    return ziventest::RunToolTests(argc, argv);
}

namespace {

/// Records the addresses QDesktopServices is asked to open.
class TUrlRecorder : public QObject
{
    Q_OBJECT

public:
    QList<QUrl> Opened;

public slots:
    // setUrlHandler finds this member by the name "Open" and calls it with the URL, so it has to
    // stay a slot taking one const QUrl reference.
    void Open(const QUrl &url) { Opened.append(url); }
};

// The arguments go into TTestReply unchanged; the cases below use delayMs to hold an answer back
// and cutAfter, such as half the body's size, to stop it partway.
TTestReply Reply(int status, const QByteArray &body, int delayMs = 0, int cutAfter = -1)
{
    TTestReply reply;
    reply.Status = status;
    reply.Body = body;
    reply.DelayMs = delayMs;
    reply.CutAfter = cutAfter;
    return reply;
}

QByteArray ReadAll(const QString &fileName)
{
    QFile file(fileName);
    // A file that can't be opened reads as an empty array, so tests that need to tell "missing"
    // from "empty" also check QFileInfo::exists.
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

void WriteAll(const QString &fileName, const QByteArray &bytes)
{
    // The parent folders are made first, so a test can write into "Macros/" before anything else
    // has created it.
    QDir().mkpath(QFileInfo(fileName).absolutePath());
    QFile file(fileName);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(bytes);
}

/// Every file below folder with its bytes, for "nothing else changed".
QMap<QString, QByteArray> Snapshot(const QString &folder)
{
    QMap<QString, QByteArray> files;
    // Hidden files and subfolders are included, and the keys are full paths, so a new, removed,
    // moved or rewritten file anywhere below the folder makes two snapshots differ.
    QDirIterator it(folder, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        files.insert(path, ReadAll(path));
    }
    return files;
}

TMacroLibEntry Entry(const QString &caption, const QString &shortCut = QStringLiteral("m"),
                     const QString &version = QStringLiteral("1.0.0.0"))
{
    TMacroLibEntry entry;
    entry.Name = caption + QStringLiteral(".zvm");
    entry.Caption = caption;
    entry.ShortCut = shortCut;
    entry.Version = version;
    return entry;
}

// Fixture with a local HTTP server whose answers each test sets; the responder and the setters all
// lock FMutex, so a test can change an answer while the server is answering.
class MacroLibTest : public CommandsTest
{
protected:
    void SetUp() override
    {
        CommandsTest::SetUp();
        // A zero port fails setup before any test sends a request.
        ASSERT_NE(FServer.Port(), 0);
        // Requests are routed by the start of the request line: the index only for exactly "GET
        // /macros.xml " with its trailing space, FMacro for any download query, and a 404 for
        // anything else; the answer is returned as a copy made under the lock.
        FServer.SetResponder([this](const QByteArray &request) {
            const std::lock_guard<std::mutex> lock(FMutex);
            if (request.startsWith("GET /macros.xml "))
                return FIndex;
            if (request.startsWith("GET /download.php?"))
                return FMacro;
            return Reply(404, "nicht da");
        });
    }
    void Serve(const QByteArray &index, int delayMs = 0)
    {
        const std::lock_guard<std::mutex> lock(FMutex);
        // A delay keeps the window in its loading state long enough for a test to look at it.
        FIndex = Reply(200, index, delayMs);
    }
    void ServeMacro(const TTestReply &reply)
    {
        const std::lock_guard<std::mutex> lock(FMutex);
        FMacro = reply;
    }
    QString Server() const { return FServer.Url(QString()); }
    // The path a macro takes inside the "Macros" folder of the test directory.
    QString MacroFile(const QString &name) const { return FDir.filePath(QStringLiteral("Macros/") + name); }
    // Keeps only each download request's first line, for example "GET
    // /download.php?macro=a%20b%26c HTTP/1.1", so tests can check both the exact query encoding
    // and whether any download was asked for at all.
    QList<QByteArray> DownloadRequests() const
    {
        QList<QByteArray> lines;
        for (const QByteArray &request : FServer.Requests())
            if (request.startsWith("GET /download.php"))
                lines.append(request.left(request.indexOf("\r\n")));
        return lines;
    }
    /// A window over FShared, shown and filled from the served index.
    std::unique_ptr<TFormMacroLib> OpenLibrary()
    {
        auto form = std::make_unique<TFormMacroLib>(FShared, Server());
        form->show();
        // This is EXPECT, not ASSERT, so the form is returned even if loading took longer than
        // 8000 ms, and the failure is still recorded.
        EXPECT_TRUE(zvtest::WaitFor([&] { return !form->Updating(); }, 8000));
        return form;
    }
    /// Selects row and takes it over, answering a message box with button; returns its text.
    QString TakeOver(TFormMacroLib &form, int row, const QString &button = QString())
    {
        form.lvMacros->selectRow(row);
        QString text;
        // answer stays alive until TakeOver has returned, so the box that TakeOver opens is the
        // one it answers and whose text lands in text.
        auto answer = AnswerBox(button, &text);
        form.TakeOver();
        return text;
    }

    TTestHttpServer FServer;
    std::mutex FMutex;
    TTestReply FIndex;  // guarded by FMutex
    TTestReply FMacro;  // guarded by FMutex
};

// --- the index and the states -------------------------------------------------------------------

TEST(MacroIndexTest, OneRowPerChildInDocumentOrder)
{
    const QList<TMacroLibEntry> entries = TMacroLibrary::ParseIndex(
        "<macros>\n"
        "  <m name=\"Wetter.ZVM\" title=\"Das Wetter\" shortcut=\"wet\" aliases=\"w\" params=\"{1}\" version=\"1.2.0.0\">\n"
        "    Zeigt das Wetter.\n   Quelle: \\~wetter.example\\~\n  </m>\n"
        "  <x name=\"a]b'c\" title=\"ohne Version\"/>\n"
        "</macros>");
    ASSERT_EQ(entries.size(), 2);
    EXPECT_EQ(entries[0].Caption, QStringLiteral("Wetter"));
    EXPECT_EQ(entries[0].Title, QStringLiteral("Das Wetter"));
    EXPECT_EQ(entries[0].ShortCut, QStringLiteral("wet"));
    EXPECT_EQ(entries[0].Aliases, QStringLiteral("w"));
    EXPECT_EQ(entries[0].Params, QStringLiteral("{1}"));
    EXPECT_EQ(entries[0].Version, QStringLiteral("1.2.0.0"));
    EXPECT_EQ(TMacroLibrary::LinkUrl(entries[0].Text), QStringLiteral("https://wetter.example"));
    // A name a path query would trip over keeps its own element.
    EXPECT_EQ(entries[1].Caption, QStringLiteral("a]b'c"));
    EXPECT_EQ(entries[1].Title, QStringLiteral("ohne Version"));
    EXPECT_EQ(entries[1].Version, QStringLiteral("1.0.0.0"));
    // An empty body, a body that is not XML, and a root with no children all give an empty list
    // rather than an error.
    for (const QByteArray &bad : {QByteArray(), QByteArray("kein XML"), QByteArray("<leer/>")})
        EXPECT_TRUE(TMacroLibrary::ParseIndex(bad).isEmpty()) << bad.constData();
}

TEST(MacroIndexTest, ServerAddressAndLinks)
{
    // The address is trimmed and loses its trailing slash, and it gets https only when it has no
    // scheme. An explicit http scheme and port are kept, and a blank address gives an empty
    // string.
    EXPECT_EQ(TMacroLibrary::ServerAddress(QStringLiteral(" macros.example/ ")), QStringLiteral("https://macros.example"));
    EXPECT_EQ(TMacroLibrary::ServerAddress(QStringLiteral("http://127.0.0.1:8080")), QStringLiteral("http://127.0.0.1:8080"));
    EXPECT_EQ(TMacroLibrary::ServerAddress(QStringLiteral("  ")), QString());
    // Only the first \~…\~ pair counts, and a scheme already present is kept as written, uppercase
    // included. A marker with no partner gives no link.
    EXPECT_EQ(TMacroLibrary::LinkUrl(QStringLiteral("a \\~HTTPS://x.de/p\\~ b \\~y\\~")), QStringLiteral("HTTPS://x.de/p"));
    EXPECT_EQ(TMacroLibrary::LinkUrl(QStringLiteral("ohne Link")), QString());
    EXPECT_EQ(TMacroLibrary::LinkUrl(QStringLiteral("nur \\~ein Zeichen")), QString());
}

TEST_F(MacroLibTest, StateComparesTheInstalledHeaderWithTheServer)
{
    struct Case
    {
        const char *name;
        QByteArray file;      // the installed macro; empty: no file
        const char *server;
        bool command;         // a command with the row's shortcut exists
        TMacroLibState state;
    };
    // The state needs both a file and a command: a file without a command counts as not installed,
    // and a command whose file is missing counts as needing an update.
    const Case cases[] = {
        {"older build", "// @VERSION: 1.0.1.9\nbegin end.", "1.0.2.0", true, mlsUpdate},
        {"newer installed", "// @VERSION: 1.2.0.0\n", "1.1.9.0", true, mlsCurrent},
        {"release beats build", "// @VERSION: 1.0.2.0\n", "1.0.1.5", true, mlsCurrent},
        {"ten after nine", "// @VERSION: 1.10.0.0\n", "2.0.0.0", true, mlsUpdate},
        {"no header, same", "begin end.", "1.0.0.0", true, mlsCurrent},
        {"no header, newer", "begin end.", "1.0.0.1", true, mlsUpdate},
        {"header case and blanks", "program x;\n// @version:  1.0.1.0  \r\n", "1.0.1.0", true, mlsCurrent},
        {"file without command", "// @VERSION: 1.0.0.0\n", "1.0.0.0", false, mlsNotInstalled},
        {"command without file", "", "1.0.0.0", true, mlsUpdate},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Each case starts without the file, so a file from the case before can't change the
        // result.
        QFile::remove(MacroFile(QStringLiteral("m.zvm")));
        if (!c.file.isEmpty())
            WriteAll(MacroFile(QStringLiteral("m.zvm")), c.file);
        TCommandList commands;
        if (c.command)
            commands.Add(Item("m", {}, "m.zvm {1}"));
        commands.Add(Item("other", {}, "other.zvm"));
        EXPECT_EQ(TMacroLibrary::StateOf(Entry(QStringLiteral("m"), QStringLiteral("M"), QString::fromLatin1(c.server)),
                                         commands),
                  c.state);
    }
}

TEST(MacroTakeOverTest, VersionsAndNames)
{
    struct Case
    {
        const char *program;
        const char *macro;
        const char *caption;
        TMacroLibrary::TTakeOverCheck check;
    };
    // A macro version above the program's blocks the take-over even in the fourth part, while an
    // equal or lower one is allowed, again compared numerically. An empty version on either side,
    // or an unsafe caption, makes the row not downloadable.
    const Case cases[] = {
        {"2.0.9.0", "2.1.0.0", "x", TMacroLibrary::tcIncompatible},
        {"2.0.9.0", "2.0.9.1", "x", TMacroLibrary::tcIncompatible},
        {"2.0.9.0", "2.0.9.0", "x", TMacroLibrary::tcAllowed},
        {"2.0.10.0", "2.0.9.0", "x", TMacroLibrary::tcAllowed},
        {"2.0.9.0", "", "x", TMacroLibrary::tcNotDownloadable},
        {"", "1.0.0.0", "x", TMacroLibrary::tcNotDownloadable},
        {"2.0.9.0", "1.0.0.0", "../evil", TMacroLibrary::tcNotDownloadable},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.macro);
        EXPECT_EQ(TMacroLibrary::CheckTakeOver(QString::fromLatin1(c.program),
                                               Entry(QString::fromLatin1(c.caption), QStringLiteral("m"),
                                                     QString::fromLatin1(c.macro))),
                  c.check);
    }
}

// --- names and downloads ------------------------------------------------------------------------

TEST_F(MacroLibTest, NamesThatAreNoBareFileNameAreRefused)
{
    ServeMacro(Reply(200, "begin end."));
    QTemporaryDir outside;
    const QString absolute = outside.filePath(QStringLiteral("evil"));
    // The names cover a parent folder with either slash, an absolute path, a subfolder, a quote,
    // braces, empty and dot names, a control character, and a 300-character name.
    const QStringList names = {QStringLiteral("../evil"), absolute, QStringLiteral("..\\evil"), QStringLiteral("sub/x"),
                               QStringLiteral("a\"b"), QStringLiteral("x{1}"), QString(), QStringLiteral("."),
                               QStringLiteral(".."), QStringLiteral("a\tb"), QString(300, u'x')};
    // The snapshot taken before the loop proves that none of these names created or changed any
    // file under the test directory, and the temporary folder is checked to stay empty too.
    const auto before = Snapshot(FDir.path());
    for (const QString &name : names) {
        SCOPED_TRACE(name.toStdString());
        EXPECT_FALSE(TMacroLibrary::IsSafeName(name));
        EXPECT_EQ(TMacroLibrary::CheckTakeOver(QStringLiteral("9.0.0.0"), Entry(name)), TMacroLibrary::tcNotDownloadable);
        EXPECT_FALSE(TMacroLibrary::Download(Server(), Entry(name)));
    }
    // A name refused here is never sent to the server.
    EXPECT_TRUE(DownloadRequests().isEmpty());
    EXPECT_EQ(Snapshot(FDir.path()), before);
    EXPECT_TRUE(Snapshot(outside.path()).isEmpty());
    EXPECT_FALSE(QFileInfo::exists(FDir.filePath(QStringLiteral("evil.zvm"))));
}

TEST_F(MacroLibTest, NamesAreSentAsQueryValuesAndWrittenIntoMacros)
{
    struct Case
    {
        QString caption;
        QByteArray request;
    };
    // The caption travels as a UTF-8 percent-encoded query value, with a space as %20 and not "+",
    // and "&" escaped so it can't start a second parameter.
    const Case cases[] = {
        {QStringLiteral("a b&c"), "GET /download.php?macro=a%20b%26c HTTP/1.1"},
        {QStringLiteral("Grüße"), "GET /download.php?macro=Gr%C3%BC%C3%9Fe HTTP/1.1"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.request.constData());
        ServeMacro(Reply(200, "// @VERSION: 1.0.0.0\nbegin ShowMessage('Grüße'); end."));
        QString written;
        // written receives the full path of the stored file, which must lie in "Macros/" and be
        // named after the caption.
        ASSERT_TRUE(TMacroLibrary::Download(Server(), Entry(c.caption), &written));
        EXPECT_EQ(DownloadRequests().last(), c.request);
        EXPECT_EQ(written, MacroFile(c.caption + QStringLiteral(".zvm")));
        EXPECT_EQ(ReadAll(written), QStringLiteral("// @VERSION: 1.0.0.0\nbegin ShowMessage('Grüße'); end.").toUtf8());
    }
    // Windows-1252 is written as UTF-8, without a byte-order mark.
    ServeMacro(Reply(200, "\xEF\xBB\xBF" "a"));
    ASSERT_TRUE(TMacroLibrary::Download(Server(), Entry(QStringLiteral("bom"))));
    EXPECT_EQ(ReadAll(MacroFile(QStringLiteral("bom.zvm"))), QByteArray("a"));
    ServeMacro(Reply(200, "Gr\xFC\xDF" "e"));
    ASSERT_TRUE(TMacroLibrary::Download(Server(), Entry(QStringLiteral("ansi"))));
    EXPECT_EQ(ReadAll(MacroFile(QStringLiteral("ansi.zvm"))), QStringLiteral("Grüße").toUtf8());
}

TEST_F(MacroLibTest, AFailedDownloadKeepsTheInstalledFile)
{
    const QByteArray installed = "// @VERSION: 1.0.0.0\nbegin end.";
    WriteAll(MacroFile(QStringLiteral("m.zvm")), installed);
    struct Case
    {
        const char *name;
        TTestReply reply;
    };
    // The padding makes the page large enough that cutting it in half still leaves a sizeable
    // partial answer.
    const QByteArray page = "<html><body>Fehler</body></html>" + QByteArray(4000, ' ');
    // An error status with a body, a body cut halfway, an empty body, and a body one byte over
    // MaxMacroBytes are each treated as a failure.
    const Case cases[] = {
        {"404 with a page", Reply(404, page)},
        {"cut halfway", Reply(200, page, 0, int(page.size() / 2))},
        {"empty", Reply(200, {})},
        {"over the cap", Reply(200, QByteArray(TMacroLibrary::MaxMacroBytes + 1, 'x'))},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        ServeMacro(c.reply);
        EXPECT_FALSE(TMacroLibrary::Download(Server(), Entry(QStringLiteral("m"))));
        // After every failure the installed file must still be byte for byte the same.
        EXPECT_EQ(ReadAll(MacroFile(QStringLiteral("m.zvm"))), installed);
    }
    // Only the original file may remain, so a failed download leaves no partial or temporary file
    // beside it.
    EXPECT_EQ(QDir(FDir.filePath(QStringLiteral("Macros"))).entryList(QDir::Files), QStringList{QStringLiteral("m.zvm")});
}

TEST_F(MacroLibTest, AnIndexThatIsNoWholeAnswerGivesNoRows)
{
    const QByteArray index = "<macros><m name=\"a.zvm\"/></macros>";
    // An empty server address gives no rows at all.
    EXPECT_EQ(TMacroLibrary::FetchIndex(QString()).size(), 0);
    Serve(index);
    EXPECT_EQ(TMacroLibrary::FetchIndex(Server()).size(), 1);
    {
        const std::lock_guard<std::mutex> lock(FMutex);
        FIndex = Reply(200, index, 0, int(index.size() / 2));
    }
    // Half of the index is a broken document, so it yields no rows.
    EXPECT_EQ(TMacroLibrary::FetchIndex(Server()).size(), 0);
    {
        const std::lock_guard<std::mutex> lock(FMutex);
        FIndex = Reply(500, index);
    }
    // A full, valid index sent with status 500 also yields no rows, so the status is checked and
    // not only the body.
    EXPECT_EQ(TMacroLibrary::FetchIndex(Server()).size(), 0);
}

// --- the window ---------------------------------------------------------------------------------

TEST(MacroPanelTest, GapLinesAreAsHighAsTheirGapsAndLinesCentre)
{
    TInfoLine line;
    line.resize(300, 200);
    line.SetAlignment(Qt::AlignLeft | Qt::AlignTop);
    // The gap line takes 12 pixels instead of a line spacing: with a spacing of 16, the content is
    // 2×16+12 = 44 high and the link line starts at 16+12 = 28.
    line.SetText(QStringLiteral("a\r\\v-12\\v\r\\~b\\~"));
    const int spacing = line.fontMetrics().lineSpacing();
    EXPECT_EQ(line.LineCount(), 3);
    EXPECT_EQ(line.ContentHeight(), 2 * spacing + 12);
    EXPECT_EQ(line.LinkRect(0).top(), spacing + 12);
    EXPECT_EQ(line.LinkRect(0).left(), 0);
    line.SetAlignment(Qt::AlignHCenter | Qt::AlignTop);
    // Centred in the 300-pixel line, the link's middle must land within 2 pixels of x = 150.
    EXPECT_NEAR(line.LinkRect(0).center().x(), 150, 2);
}

// Six entries: with the files and commands from SetUp, rows 0 to 2 are current, update and not
// installed, row 3 is too new, row 4 has an explicitly empty version, and row 5 has an unsafe name
// but is still listed.
const QByteArray ThreeStates =
    "<macros>"
    "<m name=\"Aktuell.zvm\" title=\"Ist aktuell\" shortcut=\"akt\" version=\"1.0.0.0\">Erste Zeile\n"
    "   Mehr auf \\~macros.example/akt\\~  </m>"
    "<m name=\"Neuer.zvm\" title=\"Hat ein Update\" shortcut=\"neu\" version=\"1.1.0.0\">Neu</m>"
    "<m name=\"Fremd.zvm\" title=\"Nicht da\" shortcut=\"fre\" aliases=\"f\" params=\"{1}\">Fremd</m>"
    "<m name=\"Zukunft.zvm\" title=\"Zu neu\" shortcut=\"zuk\" version=\"999.0.0.0\">Zukunft</m>"
    "<m name=\"Leer.zvm\" title=\"Ohne Version\" shortcut=\"lee\" version=\"\">Leer</m>"
    "<m name=\"../evil.zvm\" title=\"Böse\" shortcut=\"bös\">Böse</m>"
    "</macros>";

class MacroLibWindowTest : public MacroLibTest
{
protected:
    void SetUp() override
    {
        MacroLibTest::SetUp();
        WriteAll(MacroFile(QStringLiteral("Aktuell.zvm")), "// @VERSION: 1.0.0.0\n");
        WriteAll(MacroFile(QStringLiteral("Neuer.zvm")), "// @VERSION: 1.0.5.0\n");
        Store({Item("akt", {}, "Aktuell.zvm"), Item("neu", {}, "Neuer.zvm {1}")});
    }
};

TEST_F(MacroLibWindowTest, RowsShowTheirStatesAfterTheWaitingText)
{
    // The 300 ms delay lets one round of events show the window while it is still loading: the
    // waiting text, no rows, and a disabled button.
    Serve(ThreeStates, 300);
    TFormMacroLib form(FShared, Server());
    form.show();
    QApplication::processEvents();
    EXPECT_EQ(form.cntInfo->Text(), TMacroLibrary::WaitingText);
    EXPECT_EQ(form.lvMacros->rowCount(), 0);
    EXPECT_FALSE(form.btnTakeOver->isEnabled());
    ASSERT_TRUE(zvtest::WaitFor([&] { return !form.Updating(); }, 8000));
    ASSERT_EQ(form.lvMacros->rowCount(), 6);
    const int states[] = {mlsCurrent, mlsUpdate, mlsNotInstalled};
    for (int row = 0; row < 3; ++row)
        EXPECT_EQ(form.lvMacros->item(row, TFormMacroLib::colName)->data(Qt::UserRole).toInt(), states[row]);
    EXPECT_EQ(form.lvMacros->item(0, TFormMacroLib::colName)->text(), QStringLiteral("Aktuell"));
    EXPECT_EQ(form.lvMacros->item(1, TFormMacroLib::colDescription)->text(), QStringLiteral("Hat ein Update"));
    EXPECT_EQ(form.lvMacros->item(2, TFormMacroLib::colShortCut)->text(), QStringLiteral("fre"));
    EXPECT_EQ(form.lvMacros->item(2, TFormMacroLib::colVersion)->text(), QStringLiteral("1.0.0.0"));

    // The first row is selected and its panel shows the five lines.
    EXPECT_EQ(form.SelectedRow(), 0);
    EXPECT_TRUE(form.btnTakeOver->isEnabled());
    // The panel shows the caption, a gap, the description lines with their indentation and
    // trailing blanks removed, another gap, and the warning line.
    EXPECT_EQ(form.cntInfo->Text(),
              QStringLiteral("\\*\\+Aktuell\\*\r\\v-12\\v\rErste Zeile\rMehr auf \\~macros.example/akt\\~\r\\v8\\v\r"
                             "\\*\\$0000FF\\$Der Einsatz dieses Makros erfolgt auf eigene Gefahr!"));

    TUrlRecorder recorder;
    // Both schemes are routed to the recorder instead of the system browser, then unset right
    // after the click so nothing else is affected.
    QDesktopServices::setUrlHandler(QStringLiteral("https"), &recorder, "Open");
    QDesktopServices::setUrlHandler(QStringLiteral("http"), &recorder, "Open");
    QApplication::processEvents();
    const QRect link = form.cntInfo->LinkRect(0);
    ASSERT_FALSE(link.isEmpty());
    QTest::mouseClick(form.cntInfo, Qt::LeftButton, {}, link.center());
    QDesktopServices::unsetUrlHandler(QStringLiteral("https"));
    QDesktopServices::unsetUrlHandler(QStringLiteral("http"));
    // The link text has no scheme, so clicking it opens the https address made by LinkUrl.
    EXPECT_EQ(recorder.Opened, QList<QUrl>{QUrl(QStringLiteral("https://macros.example/akt"))});

    // With nothing selected, the take-over button is disabled again.
    form.lvMacros->clearSelection();
    EXPECT_FALSE(form.btnTakeOver->isEnabled());
}

TEST_F(MacroLibWindowTest, DescriptionTakesTheRestOfTheWidth)
{
    Serve(ThreeStates);
    auto form = OpenLibrary();
    QHeaderView *header = form->lvMacros->horizontalHeader();
    // The first pass checks the starting width, and the second widens the form by 200. Each time,
    // the description column takes what is left after the other three columns and a scaled
    // 16-pixel margin.
    for (const int width : {0, 200}) {
        if (width)
            form->setFixedWidth(form->width() + width);
        QApplication::processEvents();
        const int rest = form->lvMacros->viewport()->width() - header->sectionSize(TFormMacroLib::colName)
                         - header->sectionSize(TFormMacroLib::colShortCut)
                         - header->sectionSize(TFormMacroLib::colVersion) - ScaleSize(16);
        EXPECT_EQ(header->sectionSize(TFormMacroLib::colDescription), rest) << width;
        EXPECT_EQ(header->sectionSize(TFormMacroLib::colShortCut), ScaleSize(70));
        EXPECT_GE(header->sectionSize(TFormMacroLib::colName), ScaleSize(160));
    }
}

TEST_F(MacroLibWindowTest, TakingOverWarnsAsksAndKeepsTheWindowOpen)
{
    Serve(ThreeStates);
    ServeMacro(Reply(200, "begin end."));
    auto form = OpenLibrary();
    // The warning is compared with its CR line breaks turned into LF, so it matches the text the
    // box returns.
    const QString incompatible = QString(TMacroLibrary::IncompatibleText).replace(u'\r', u'\n');
    // Rows 3 to 5 only warn, and row 2 asks first. "&Nein" keeps the window open, leaves its
    // result Rejected and sends no download request, while "&Ja" accepts it.
    EXPECT_EQ(TakeOver(*form, 3), incompatible);
    EXPECT_EQ(TakeOver(*form, 4), TMacroLibrary::NotDownloadableText);
    EXPECT_EQ(TakeOver(*form, 5), TMacroLibrary::NotDownloadableText);
    EXPECT_EQ(TakeOver(*form, 2, QStringLiteral("&Nein")), TMacroLibrary::ConfirmText);
    EXPECT_TRUE(form->isVisible());
    EXPECT_EQ(form->result(), QDialog::Rejected);
    EXPECT_TRUE(DownloadRequests().isEmpty());
    EXPECT_EQ(TakeOver(*form, 2, QStringLiteral("&Ja")), TMacroLibrary::ConfirmText);
    EXPECT_EQ(form->result(), QDialog::Accepted);
    // The row named "../evil.zvm" never writes a file outside "Macros".
    EXPECT_FALSE(QFileInfo::exists(FDir.filePath(QStringLiteral("evil.zvm"))));
}

TEST_F(MacroLibWindowTest, ExecuteDownloadsTheChosenMacro)
{
    Serve(ThreeStates);
    const QByteArray source = "// @VERSION: 1.1.0.0\nbegin end.";
    ServeMacro(Reply(200, source));
    // The library, then the question: the row of "Neuer" is taken over.
    TModalAnswer library([](QWidget *modal) {
        auto *form = qobject_cast<TFormMacroLib *>(modal);
        if (!form || form->Updating())
            return false;
        form->lvMacros->selectRow(1);
        QTimer::singleShot(0, form->btnTakeOver, &QPushButton::click);
        return true;
    }, 10000);
    auto question = AnswerBox(QStringLiteral("&Ja"));
    TMacroLibItem item;
    // On success Execute returns true, and item describes the row that was taken over, marked as
    // installed.
    ASSERT_TRUE(TFormMacroLib::Execute(FShared, Server(), item));
    EXPECT_EQ(ReadAll(MacroFile(QStringLiteral("Neuer.zvm"))), source);
    EXPECT_EQ(item.MacroName, QStringLiteral("Neuer.zvm"));
    EXPECT_EQ(item.Description, QStringLiteral("Hat ein Update"));
    EXPECT_EQ(item.ShortCut, QStringLiteral("neu"));
    EXPECT_EQ(item.Version, QStringLiteral("1.1.0.0"));
    EXPECT_TRUE(item.Installed);
}

TEST_F(MacroLibWindowTest, ExecuteWithAFailedDownloadWarnsAndAnswersFalse)
{
    Serve(ThreeStates);
    ServeMacro(Reply(404, "<html>weg</html>"));
    TModalAnswer library([](QWidget *modal) {
        auto *form = qobject_cast<TFormMacroLib *>(modal);
        if (!form || form->Updating())
            return false;
        form->lvMacros->selectRow(2);
        QTimer::singleShot(0, form->btnTakeOver, &QPushButton::click);
        return true;
    }, 10000);
    QString confirm;
    auto question = AnswerBox(QStringLiteral("&Ja"), &confirm);
    QString warning;
    // The warning comes after the library has closed.
    TModalAnswer failed([&warning, &question](QWidget *modal) {
        auto *box = qobject_cast<QMessageBox *>(modal);
        // Only a box with an Ok button, and only after the question was answered, is taken as the
        // warning, so the Ja/Nein question is never mistaken for it.
        if (!box || !question->Answered() || !box->button(QMessageBox::Ok))
            return false;
        warning = box->text();
        box->button(QMessageBox::Ok)->click();
        return true;
    }, 10000);
    TMacroLibItem item;
    EXPECT_FALSE(TFormMacroLib::Execute(FShared, Server(), item));
    EXPECT_EQ(confirm, TMacroLibrary::ConfirmText);
    // A failed download reports the same text that a row which can't be downloaded gets.
    EXPECT_EQ(warning, TMacroLibrary::NotDownloadableText);
    EXPECT_FALSE(QFileInfo::exists(MacroFile(QStringLiteral("Fremd.zvm"))));
    // On failure item keeps its empty name.
    EXPECT_TRUE(item.MacroName.isEmpty());
}

TEST_F(MacroLibWindowTest, CancelAnswersFalse)
{
    Serve(ThreeStates);
    TModalAnswer library([](QWidget *modal) {
        auto *form = qobject_cast<TFormMacroLib *>(modal);
        if (!form || form->Updating())
            return false;
        QTimer::singleShot(0, form->btnCancel, &QPushButton::click);
        return true;
    }, 10000);
    TMacroLibItem item;
    EXPECT_FALSE(TFormMacroLib::Execute(FShared, Server(), item));
    // Answered shows that the library really did open before Cancel was clicked.
    EXPECT_TRUE(library.Answered());
    EXPECT_TRUE(DownloadRequests().isEmpty());
}

TEST_F(MacroLibWindowTest, AnUnreachableServerLeavesTheListEmpty)
{
    // An empty address and one that gives no answer both finish loading with no rows, the waiting
    // text still shown, and the button disabled.
    for (const QString &server : {QString(), QStringLiteral("http://127.0.0.1:1")}) {
        TFormMacroLib form(FShared, server);
        form.show();
        ASSERT_TRUE(zvtest::WaitFor([&] { return !form.Updating(); }, 8000));
        EXPECT_EQ(form.lvMacros->rowCount(), 0);
        EXPECT_EQ(form.cntInfo->Text(), TMacroLibrary::WaitingText);
        EXPECT_FALSE(form.btnTakeOver->isEnabled());
    }
}

TEST_F(MacroLibWindowTest, ALateIndexGoesNowhereOnceTheWindowIsClosed)
{
    // The index comes 8000 ms late, and the window is destroyed after 100 ms while the fetch is
    // still pending.
    Serve(ThreeStates, 8000);
    {
        TFormMacroLib form(FShared, Server());
        form.show();
        QTest::qWait(100);
    }
    // The worker ends on its own; what it posts finds no window.
    EXPECT_TRUE(QThreadPool::globalInstance()->waitForDone(15000));
    QApplication::processEvents();
    QTest::qWait(50);
}

} // namespace

#include "test_macrolib.moc"
