// The browser window as it runs: the real ziven-browser program on an X server with a window
// manager, pages from a local HTTP server, keys pressed by another X client (xdotool), the
// command file in a temporary folder, external opening through a recording default handler.
// Each test opens one browser process and checks as much as it can through it.
#include <tools/browser/formwebbrowser.h>
#include <tools/texteditor/formtexteditor.h>

#include <app/instancelist.h>
#include <commands/commandlist.h>
#include <korvel/desktopentry.h>
#include <korvel/dialogs/kvdialog.h>
#include <korvel/kvenvironment.h>
#include <korvel/observer.h>
#include <platform/platform.h>
#include <script/api/zvlater.h>
#include <support/httptestserver.h>
#include <support/macrorunner.h>
#include <support/waitfor.h>
#include <support/windowmanager.h>

#include <QApplication>
#include <Qsci/qsciscintilla.h>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QScreen>
#include <QTemporaryDir>
#include <QTemporaryFile>
#include <QThread>
#include <QTimer>
#include <QWidget>

#include <gtest/gtest.h>

#include <csignal>
#include <functional>
#include <unistd.h>

using namespace ziven;
using zvtest::CommandOutput;
using zvtest::WaitFor;

namespace {

// Set by main to the temporary folder that also serves as HOME and every XDG base for the whole
// run. Every helper path below hangs off it, so none of them may run before main has set it.
QTemporaryDir *GHome = nullptr;

QString HomePath(const QString &name)
{
    return QDir(GHome->path()).filePath(name);
}

// Creates the parent folder first. Returns true only when the file opened and every byte was
// written.
bool WriteFile(const QString &name, const QByteArray &data)
{
    QDir().mkpath(QFileInfo(name).absolutePath());
    QFile f(name);
    return f.open(QIODevice::WriteOnly | QIODevice::Truncate) && f.write(data) == data.size();
}

// Returns the lines the recorder has received so far, one per opening. It is empty when the file
// does not exist, which SetUp ensures at the start of each test.
QString Opened()
{
    QFile f(HomePath(QStringLiteral("opened")));
    return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
}

// The tests' default application for web addresses, files and documents: it writes what it got.
void RegisterRecorder()
{
    const QString recorder = HomePath(QStringLiteral("recorder"));
    // The script appends its first argument as one line to the file named by ZV_OUT. The next line
    // points ZV_OUT at the file that Opened reads.
    WriteFile(recorder, "#!/bin/sh\nprintf '%s\\n' \"$1\" >> \"$ZV_OUT\"\n");
    QFile::setPermissions(recorder, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    qputenv("ZV_OUT", HomePath(QStringLiteral("opened")).toUtf8());
    // The desktop entry passes the opened address as %u. The mimeapps.list written below makes it
    // the default for web schemes, file URLs, plain text, HTML, unknown files and the ziventest
    // scheme, so every external opening ends up in the record rather than in another program.
    korvel::desktopentry::Write(HomePath(QStringLiteral(".local/share/applications/recorder.desktop")),
                                {{QStringLiteral("Type"), QStringLiteral("Application")},
                                 {QStringLiteral("Name"), QStringLiteral("Recorder")},
                                 {QStringLiteral("Exec"), korvel::desktopentry::QuoteExec({recorder}) + QStringLiteral(" %u")}});
    QByteArray list = "[Default Applications]\n";
    for (const char *type : {"x-scheme-handler/http", "x-scheme-handler/https", "x-scheme-handler/file", "text/plain",
                             "application/octet-stream", "text/html", "x-scheme-handler/ziventest"})
        list += QByteArray(type) + "=recorder.desktop\n";
    WriteFile(HomePath(QStringLiteral(".config/mimeapps.list")), list);
}

// Presses keys as another client would; the browser window has the focus.
void Keys(const QStringList &keys)
{
    // An 80 ms delay between keys gives the browser process time to handle each key before the
    // next one arrives.
    CommandOutput(QStringLiteral("xdotool"), QStringList{QStringLiteral("key"), QStringLiteral("--delay"), QStringLiteral("80")} + keys);
}

// Answers the next message dialog of ours and keeps its title and text.
class TDialogCatcher
{
public:
    // Polls every 20 ms for as long as the catcher lives, so it answers each modal TKVDialog, not
    // only the first. Rejecting the dialog lets a blocked Execute or Preview go on, while its
    // title, its text and whether it was a warning are kept for the checks.
    TDialogCatcher()
    {
        FTimer.setInterval(20);
        QObject::connect(&FTimer, &QTimer::timeout, [this] {
            auto *dialog = qobject_cast<korvel::TKVDialog *>(QApplication::activeModalWidget());
            if (!dialog || !dialog->isVisible())
                return;
            Titles << dialog->Title();
            Warnings += dialog->DialogType() == korvel::dtWarning ? 1 : 0;
            Texts << dialog->Text();
            dialog->reject();
        });
        FTimer.start();
    }
    QStringList Titles;
    QStringList Texts;
    int Warnings = 0;

private:
    QTimer FTimer;
};

// Keeps each notification as "type,action,data", so a test can compare the exact sequence it
// received.
class TNotifications : public QObject, public korvel::IKVObServerClient
{
public:
    void ObServerNotification(int typeId, int actionId, std::intptr_t dataPtr) override
    {
        Received << QStringLiteral("%1,%2,%3").arg(typeId).arg(actionId).arg(qint64(dataPtr));
    }
    QStringList Received;
};

// Counts GET requests whose request line names path exactly. The trailing space keeps /page from
// also counting /pages or /page?x.
int CountRequests(const TTestHttpServer &server, const QByteArray &path)
{
    int n = 0;
    for (const QByteArray &request : server.Requests())
        n += request.startsWith("GET " + path + " ") ? 1 : 0;
    return n;
}

// Reads a local file into the title when the page may.
const QByteArray LeakScript =
    "<script>try { var x = new XMLHttpRequest(); x.open('GET', 'file:///etc/hostname', false); x.send();"
    " if (x.responseText) document.title = 'LEAK ' + x.responseText; } catch (e) {}</script>";

class BrowserWindow : public ::testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        // One server serves the whole suite. The responder picks the page by the start of the
        // request line, and any other path gets the "Einfach" page.
        Server = new TTestHttpServer;
        Server->SetResponder([](const QByteArray &request) {
            TTestReply reply;
            reply.Headers << "Content-Type: text/html; charset=utf-8";
            if (request.startsWith("GET /page ")) {
                // /page and /big carry LeakScript. Its synchronous request would change the title
                // before loading ends if reading the local file succeeded, so tests that expect
                // the page's own title catch that case.
                reply.Body = "<html><head><title>Testseite</title>" + LeakScript
                             + "</head><body><p>oben</p><div id=\"x\">Mitte</div><p>unten</p></body></html>";
            } else if (request.startsWith("GET /links ")) {
                reply.Body = "<html><head><title>Links</title></head><body>"
                             "<a target=\"_blank\" href=\"file:///usr/bin/xterm\">eins</a> "
                             "<a target=\"_blank\" href=\"ziventest:/etc/passwd\">zwei</a> "
                             "<a target=\"_blank\" href=\"https://example.org/\">drei</a>"
                             "<script>window.open('https://example.org/auto');</script></body></html>";
            } else if (request.startsWith("GET /big ")) {
                // Three MiB of filler before the marker paragraph check that the whole page
                // reaches the pattern, not only its start.
                reply.Body = "<html><head><title>Gross</title>" + LeakScript + "</head><body><div>"
                             + QByteArray(3 * 1024 * 1024, 'x') + "</div><p id=\"e\">Ende</p></body></html>";
            } else {
                reply.Body = "<html><head><title>Einfach</title></head><body><p>einfach</p></body></html>";
            }
            return reply;
        });
    }
    static void TearDownTestSuite()
    {
        delete Server;
        Server = nullptr;
    }

    void SetUp() override
    {
        // Each test starts from the same command file. Item 0 is the pattern command "seite",
        // followed by one command without a shortcut and then "zz", so a stored size can be
        // checked against the others.
        QFile::remove(HomePath(QStringLiteral("opened")));
        CommandFile = HomePath(QStringLiteral("ziven.xml"));
        Commands.Clear();
        TCommandItem page;
        page.ShortCut = QStringLiteral("seite");
        page.Description = QStringLiteral("Testseite");
        page.Execute = Server->Url(QStringLiteral("/page"));
        page.Properties = QStringLiteral("<div id=\"x\">(.*?)</div>");
        page.Flags = 2;
        Commands.Add(page);
        TCommandItem noShortCut;
        noShortCut.Description = QStringLiteral("ohne Kürzel");
        noShortCut.Execute = QStringLiteral("true");
        Commands.Add(noShortCut);
        TCommandItem other;
        other.ShortCut = QStringLiteral("zz");
        other.Execute = QStringLiteral("true");
        Commands.Add(other);
        ASSERT_TRUE(Commands.Save(CommandFile));

        // The services point at members of this fixture, which gtest creates anew for each test.
        // TearDown therefore clears them before those members are destroyed.
        TBrowserServices services;
        services.Commands = &Commands;
        services.CommandFile = CommandFile;
        services.Instances = &Instances;
        services.ObServer = &ObServer;
        services.LastBrowserSize = &LastSize;
        services.DataFolder = GHome->path();
        services.UseDefaultStyle = &MacroBrowser.UseDefaultStyle;
        TFormWebBrowser::SetServices(services);
        // A null point means no size has been stored, and several tests check for exactly that.
        LastSize = {};
    }

    void TearDown() override { TFormWebBrowser::SetServices({}); }

    // Runs job once the modal window has shown its first page, while Execute waits.
    static void WhenLoaded(std::function<void(TFormWebBrowser *)> job)
    {
        // Queued with zero delay, so the job runs from the event loop that the modal Execute
        // starts. If no window loads within a minute, the modal window is closed so that Execute
        // returns and the test fails instead of hanging.
        QTimer::singleShot(0, [job] {
            TFormWebBrowser *form = nullptr;
            const bool shown = WaitFor([&form] { return (form = TFormWebBrowser::ModalForm()) && form->Loaded(); }, 60000);
            EXPECT_TRUE(shown) << "no browser window loaded its page";
            if (shown)
                job(form);
            else
                TFormWebBrowser::CloseModal();
        });
    }

    static bool FocusBrowser(TFormWebBrowser *form)
    {
        // Finds the visible window named WebBrowser that belongs to this browser process and
        // activates it. It retries until the window manager reports that window as active, for at
        // most ten seconds.
        const QString pid = QString::number(form->ProcessId());
        return WaitFor([&pid] {
            const QString window = CommandOutput(QStringLiteral("xdotool"),
                                                 {QStringLiteral("search"), QStringLiteral("--onlyvisible"),
                                                  QStringLiteral("--pid"), pid, QStringLiteral("--name"), QStringLiteral("^WebBrowser$")})
                                       .section(QLatin1Char('\n'), 0, 0);
            if (window.isEmpty())
                return false;
            CommandOutput(QStringLiteral("xdotool"), {QStringLiteral("windowactivate"), QStringLiteral("--sync"), window});
            return CommandOutput(QStringLiteral("xdotool"), {QStringLiteral("getactivewindow")}) == window;
        }, 10000);
    }

    // Shared by all tests and made in SetUpTestSuite, so request counts accumulate across tests;
    // the checks compare counts taken before and after.
    static inline TTestHttpServer *Server = nullptr;
    TCommandList Commands;
    QString CommandFile;
    TInstanceList Instances;
    korvel::TKVObServer ObServer;
    QPoint LastSize;
    // Only its UseDefaultStyle flag is handed to the browser services.
    TZVBrowser MacroBrowser;
};

TEST_F(BrowserWindow, PatternCommandShowsItsPartAndStoresTheSizeOnEsc)
{
    // A copy of "seite" with a size the stored command lacks. The window is expected to write this
    // size back to the file on Esc.
    TCommandItem command = Commands.Item(0);
    command.WSize = QStringLiteral("800|600");
    QString html, title;
    int requestsBeforeReturn = 0;
    int requestsAfterReturn = 0;
    WhenLoaded([&](TFormWebBrowser *form) {
        EXPECT_TRUE(form->RequestContent(html, title));
        // Returning to the window downloads the page again.
        WaitFor([] { return false; }, 300);
        requestsBeforeReturn = CountRequests(*Server, "/page");
        QWidget other;
        other.setWindowTitle(QStringLiteral("anderes Fenster"));
        other.resize(200, 100);
        // Another of our own windows, activated through xdotool so the window manager switches
        // windows as a click would. Only then does focusing the browser again count as returning
        // to it.
        other.show();
        // Activated by the window manager, as a click would: another client asks for it.
        EXPECT_TRUE(WaitFor([&other] {
            CommandOutput(QStringLiteral("xdotool"), {QStringLiteral("windowactivate"), QStringLiteral("--sync"),
                                                      QString::number(other.winId())});
            return other.isActiveWindow();
        }, 10000));
        EXPECT_TRUE(FocusBrowser(form));
        // Waits for the reload that returning to the window is expected to cause, then counts
        // again for the check after Execute.
        WaitFor([&] { return CountRequests(*Server, "/page") > requestsBeforeReturn; }, 10000);
        requestsAfterReturn = CountRequests(*Server, "/page");
        // Edited in the command manager meanwhile: kept when the window stores its size.
        const int index = Commands.FindByShortCut(QStringLiteral("seite"));
        TCommandItem edited = Commands.Item(index);
        edited.Description = QStringLiteral("geändert");
        Commands.SetItem(index, edited);
        EXPECT_TRUE(FocusBrowser(form));
        Keys({QStringLiteral("Escape")});
    });
    // Execute blocks while the modal window is open. The job above closes it with Esc, after which
    // false is expected.
    EXPECT_FALSE(TFormWebBrowser::Execute(command.Execute, command));

    // The head and the selected element only; the page's script reads no local file.
    EXPECT_TRUE(html.contains(QLatin1String("Mitte"))) << qPrintable(html);
    EXPECT_FALSE(html.contains(QLatin1String("oben")));
    EXPECT_FALSE(html.contains(QLatin1String("unten")));
    EXPECT_EQ(title, QStringLiteral("Testseite"));
    EXPECT_GT(requestsAfterReturn, requestsBeforeReturn);

    TCommandList stored;
    ASSERT_TRUE(stored.Load(CommandFile));
    // The stored file still holds three commands. The size has gone into "seite", which the saved
    // list now has last, together with the description changed while the window was open; the
    // command without a shortcut comes first.
    ASSERT_EQ(stored.Count(), 3);
    const TCommandItem &last = stored.Item(2);
    EXPECT_EQ(last.ShortCut, QStringLiteral("seite"));
    EXPECT_EQ(last.WSize, QStringLiteral("800|600"));
    EXPECT_EQ(last.Description, QStringLiteral("geändert"));
    EXPECT_EQ(stored.Item(0).Description, QStringLiteral("ohne Kürzel"));
    // Besides the file, the last size reaches the fixture's LastSize through the services.
    EXPECT_EQ(LastSize, QPoint(800, 600));
}

TEST_F(BrowserWindow, PlainTextWithDefaultStyleAndNoShortCutStoresNoCommand)
{
    // A command with no shortcut has nothing to store its size in, so the list and the file must
    // stay byte for byte the same.
    TCommandItem command;
    command.Properties = QStringLiteral("@PlainText@");
    command.WSize = QStringLiteral("5000|5000");
    // Set before opening. The job expects the flag to be false once the page has loaded, so
    // opening takes the flag and resets it.
    MacroBrowser.UseDefaultStyle = true;
    const QByteArray fileBefore = Commands.SaveToBytes();
    QString html, title;
    bool openAfterKeys = false;
    WhenLoaded([&](TFormWebBrowser *form) {
        EXPECT_TRUE(form->RequestContent(html, title));
        EXPECT_FALSE(MacroBrowser.UseDefaultStyle);
        EXPECT_TRUE(FocusBrowser(form));
        // Neither reload nor external opening is there for a macro's own text.
        Keys({QStringLiteral("ctrl+e"), QStringLiteral("ctrl+r")});
        // A plain sleep and then a pause that runs the event loop give the keys time to act. The
        // window must still be open afterwards.
        QThread::msleep(300);
        WaitFor([] { return false; }, 500);
        openAfterKeys = TFormWebBrowser::ModalOpen();
        Keys({QStringLiteral("Escape")});
    });
    const QString value = QStringLiteral("<html><head><title>Eigen</title></head><body><p>Grüße</p></body></html>");
    EXPECT_FALSE(TFormWebBrowser::Execute(value, command));

    EXPECT_TRUE(openAfterKeys);
    // Segoe UI comes from the header template, so the macro's full page was wrapped in it because
    // of the default-style flag.
    EXPECT_TRUE(html.contains(QLatin1String("Segoe UI"))) << qPrintable(html);
    EXPECT_TRUE(html.contains(QStringLiteral("Grüße")));
    EXPECT_TRUE(Opened().isEmpty());
    // The size is the screen's at most; the list and the file stay as they were.
    const QSize screen = QGuiApplication::primaryScreen()->size();
    // 5000 by 5000 was cut to the screen, and the width is still above the minimum of 422.
    EXPECT_GT(LastSize.x(), 422);
    EXPECT_LE(LastSize.x(), screen.width());
    EXPECT_LE(LastSize.y(), screen.height());
    EXPECT_EQ(Commands.SaveToBytes(), fileBefore);
    TCommandList stored;
    ASSERT_TRUE(stored.Load(CommandFile));
    EXPECT_EQ(stored.SaveToBytes(), fileBefore);
}

TEST_F(BrowserWindow, OnlyWebLinksTheUserClickedLeaveAndCtrlEOpensTheValue)
{
    TCommandItem command;
    // Only a shortcut and no pattern, so the page is shown whole.
    command.ShortCut = QStringLiteral("links");
    const QString url = Server->Url(QStringLiteral("/links"));
    WhenLoaded([&](TFormWebBrowser *form) {
        EXPECT_TRUE(FocusBrowser(form));
        // Real key presses count as the user's: each link in turn.
        Keys({QStringLiteral("Tab"), QStringLiteral("Return"), QStringLiteral("Tab"), QStringLiteral("Return"),
              QStringLiteral("Tab"), QStringLiteral("Return")});
        // Of the three links and the script's own window.open, only the https link clicked by the
        // user is expected to reach the recorder.
        WaitFor([] { return Opened().contains(QLatin1String("example.org")); }, 10000);
        EXPECT_TRUE(FocusBrowser(form));
        // Ctrl+E hands the command's value to the default handler and ends the window, for which
        // Execute returns true.
        Keys({QStringLiteral("ctrl+e")});
    });
    EXPECT_TRUE(TFormWebBrowser::Execute(url, command));
    WaitFor([&url] { return Opened().contains(url); }, 10000);
    // Exactly two openings are expected, in order: the clicked web link, then the value. The file
    // link, the ziventest link and the scripted window leave no line.
    EXPECT_EQ(Opened(), QStringLiteral("https://example.org/\n") + url + QLatin1Char('\n'));
    // Leaving through Ctrl+E stores no size.
    EXPECT_EQ(LastSize, QPoint());
}

TEST_F(BrowserWindow, PreviewOfATemporaryFileHasNoExternalOpening)
{
    // The file lies in the program's temporary folder. For such a file the test expects Ctrl+E to
    // do nothing and the window to stay open.
    QTemporaryFile file(QDir(korvel::TKVEnvironment::TempFolder()).filePath(QStringLiteral("preview-XXXXXX.html")));
    ASSERT_TRUE(file.open());
    file.write("<html><head><title>Vorschau</title></head><body><h1>Vorschau</h1></body></html>");
    file.close();
    const QByteArray fileBefore = Commands.SaveToBytes();
    QString html, title;
    bool openAfterKeys = false;
    WhenLoaded([&](TFormWebBrowser *form) {
        EXPECT_TRUE(form->RequestContent(html, title));
        EXPECT_TRUE(FocusBrowser(form));
        Keys({QStringLiteral("ctrl+e")});
        WaitFor([] { return false; }, 800);
        openAfterKeys = TFormWebBrowser::ModalOpen();
        Keys({QStringLiteral("Escape")});
    });
    // Width 700 and height 500 are passed directly. After Esc they are expected in LastSize, while
    // the command list stays unchanged.
    EXPECT_FALSE(TFormWebBrowser::ExecutePreview(file.fileName(), 700, 500, false));
    EXPECT_TRUE(openAfterKeys);
    EXPECT_EQ(title, QStringLiteral("Vorschau"));
    EXPECT_TRUE(Opened().isEmpty());
    EXPECT_EQ(LastSize, QPoint(700, 500));
    EXPECT_EQ(Commands.SaveToBytes(), fileBefore);
}

TEST_F(BrowserWindow, TextEditorPreviewShowsTheTextAndAKilledWindowLeavesThePage)
{
    TDialogCatcher dialogs;
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    const QString page = folder.filePath(QStringLiteral("a.html"));
    // A file named like a preview already exists with foreign content, and it must survive the
    // preview untouched.
    const QString old = folder.filePath(QStringLiteral("a.preview"));
    const QByteArray pageBytes = "<html><head><title>Seite</title></head><body><h1>Alt</h1>\n";
    for (const auto &[name, bytes] : {std::pair{page, pageBytes}, std::pair{old, QByteArray("fremd")}}) {
        QFile file(name);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(bytes);
    }
    // The editor reaches the browser only through this hook. The scope guard clears it again so
    // later tests see no hook.
    PreviewBrowser() = [](const TPreviewRequest &request) { return TFormWebBrowser::ExecutePreview(request); };
    const auto reset = qScopeGuard([] { PreviewBrowser() = {}; });
    TFormTextEditor editor;
    editor.show();
    ASSERT_TRUE(editor.LoadFile(page));
    QsciScintilla *e = editor.Editor();
    // Appends the rest of the page in the editor without saving, so the preview must show the
    // unsaved text.
    e->SendScintilla(QsciScintillaBase::SCI_INSERTTEXT, static_cast<unsigned long>(e->length()), "<p>neu</p></body></html>");
    QString html, title;
    QStringList during;
    WhenLoaded([&](TFormWebBrowser *form) {
        EXPECT_TRUE(form->RequestContent(html, title));
        // Taken while the window is open. The test expects a third file at that point, besides the
        // page and the existing preview file.
        during = QDir(folder.path()).entryList(QDir::Files);
        ::kill(pid_t(form->ProcessId()), SIGKILL);
    });
    // Killing the process ends the preview. Afterwards only the two original files remain, the
    // page on disk is unchanged, the editor is still modified, and one dialog has reported the
    // unexpected end.
    EXPECT_FALSE(editor.Preview());
    EXPECT_EQ(title, QStringLiteral("Seite"));
    EXPECT_TRUE(html.contains(QLatin1String("<p>neu</p>"))) << qPrintable(html);
    EXPECT_EQ(during.size(), 3) << qPrintable(during.join(u' '));
    EXPECT_EQ(QDir(folder.path()).entryList(QDir::Files), QStringList({QStringLiteral("a.html"), QStringLiteral("a.preview")}));
    QFile file(page);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(file.readAll(), pageBytes);
    EXPECT_TRUE(editor.IsModified());
    EXPECT_EQ(dialogs.Texts, QStringList(QStringLiteral("Der integrierte Browser wurde unerwartet beendet.")));
}

TEST_F(BrowserWindow, MacroShowsItsTextAndReadsTheLastSize)
{
    TSystemServices services;
    // The macro's width and height reach the window as a "width|height" string, the same form a
    // command stores.
    services.OpenBrowser = [](const QString &value, const QString &pattern, int width, int height) {
        return TFormWebBrowser::ExecuteForMacro(value, pattern, QStringLiteral("%1|%2").arg(width).arg(height));
    };
    // GetLastSize in the macro reads the fixture's LastSize, which starts null, so the first call
    // reports none.
    services.LastBrowserSize = [this] { return QSize(LastSize.x(), LastSize.y()); };
    TScriptGlobals globals(services);
    zvtest::TMacroRunner runner(globals);
    QString html, title;
    QSize shownSize;
    WhenLoaded([&](TFormWebBrowser *form) {
        EXPECT_TRUE(form->RequestContent(html, title));
        EXPECT_TRUE(FocusBrowser(form));
        const QString window = CommandOutput(QStringLiteral("xdotool"), {QStringLiteral("getactivewindow")});
        const QString geometry = CommandOutput(QStringLiteral("xdotool"), {QStringLiteral("getwindowgeometry"), window});
        // The real window size is read back from the X server, to check that 800 by 600 was
        // applied and not only stored.
        const QRegularExpressionMatch m = QRegularExpression(QStringLiteral("Geometry: (\\d+)x(\\d+)")).match(geometry);
        shownSize = QSize(m.captured(1).toInt(), m.captured(2).toInt());
        Keys({QStringLiteral("Escape")});
    });
    const QByteArray fileBefore = Commands.SaveToBytes();
    // Expected output: "keine" before the window opens, then 800x600 after the window has closed
    // with Esc.
    EXPECT_EQ(runner.Run(QStringLiteral("if ZVApp.Browser.GetLastSize(w, h) then WriteLn('vorher') else WriteLn('keine');"
                                        "ZVApp.Browser.Show('<h1>Hallo</h1>', 800, 600);"
                                        "if ZVApp.Browser.GetLastSize(w, h) then WriteLn(IntToStr(w) + 'x' + IntToStr(h));"),
                         QStringLiteral("var w, h: Integer;\n")),
              QStringList({QStringLiteral("keine"), QStringLiteral("800x600")}));
    EXPECT_TRUE(html.contains(QLatin1String("<h1>Hallo</h1>"))) << qPrintable(html);
    EXPECT_EQ(shownSize, QSize(800, 600));
    EXPECT_EQ(Commands.SaveToBytes(), fileBefore);
}

TEST_F(BrowserWindow, LargeDownloadedPageReadsNoLocalFileAndTitleBarCloseStoresNothing)
{
    TCommandItem command = Commands.Item(0);
    // A greedy body pattern across the three MiB page. The 30-second timeouts allow for moving
    // content of that size.
    command.Properties = QStringLiteral("<body>(.*)</body>");
    QString html, title;
    WhenLoaded([&](TFormWebBrowser *form) {
        EXPECT_TRUE(form->RequestContent(html, title, 30000));
        // Time for the script's fetch to have failed (or not).
        WaitFor([] { return false; }, 1000);
        QString later;
        // Asked a second time after a pause, so a late script result would have changed the title
        // by now.
        EXPECT_TRUE(form->RequestContent(html, later, 30000));
        EXPECT_EQ(later, QStringLiteral("Gross"));
        // Closing from the program side, as the title bar's close button would, is expected to
        // store no size.
        TFormWebBrowser::CloseModal();
    });
    const QByteArray fileBefore = Commands.SaveToBytes();
    EXPECT_FALSE(TFormWebBrowser::Execute(Server->Url(QStringLiteral("/big")), command));
    EXPECT_EQ(title, QStringLiteral("Gross"));
    EXPECT_TRUE(html.contains(QLatin1String("<p id=\"e\">Ende</p>"))) << qPrintable(html.right(200));
    EXPECT_EQ(LastSize, QPoint());
    EXPECT_EQ(Commands.SaveToBytes(), fileBefore);
}

TEST_F(BrowserWindow, FailuresAreReportedAndEndNothing)
{
    TDialogCatcher dialogs;
    TCommandItem command = Commands.Item(0);
    // A value of blanks counts as no value. It gives the first warning without starting a process.
    EXPECT_FALSE(TFormWebBrowser::Execute(QStringLiteral("  "), command));

    const QByteArray program = qgetenv("ZIVEN_BROWSER");
    // Points at a program that does not exist. The variable is restored afterwards so the later
    // cases start the real browser.
    qputenv("ZIVEN_BROWSER", HomePath(QStringLiteral("nowhere/ziven-browser")).toUtf8());
    EXPECT_FALSE(TFormWebBrowser::Execute(command.Execute, command));
    qputenv("ZIVEN_BROWSER", program);

    // Only as root: without QTWEBENGINE_DISABLE_SANDBOX the start is refused with its own message.
    if (::geteuid() == 0) {
        const QByteArray sandbox = qgetenv("QTWEBENGINE_DISABLE_SANDBOX");
        qunsetenv("QTWEBENGINE_DISABLE_SANDBOX");
        EXPECT_FALSE(TFormWebBrowser::Execute(command.Execute, command));
        qputenv("QTWEBENGINE_DISABLE_SANDBOX", sandbox);
    }

    // The server is gone: the empty text in the template; then the engine dies.
    QString html, title;
    // Port 1 on the loopback address is expected to refuse the connection, so the page comes back
    // empty and is shown inside the template.
    command.Execute = QStringLiteral("http://127.0.0.1:1/weg");
    WhenLoaded([&](TFormWebBrowser *form) {
        EXPECT_TRUE(form->RequestContent(html, title));
        ::kill(pid_t(form->ProcessId()), SIGKILL);
    });
    EXPECT_FALSE(TFormWebBrowser::Execute(command.Execute, command));
    EXPECT_TRUE(html.contains(QLatin1String("Segoe UI"))) << qPrintable(html);
    EXPECT_TRUE(html.contains(QRegularExpression(QStringLiteral("<body>\\s*</body>")))) << qPrintable(html);

    QStringList expected = {QStringLiteral("No value passed!"),
                            QStringLiteral("Der integrierte Browser konnte nicht gestartet werden: ziven-browser fehlt")};
    if (::geteuid() == 0)
        expected << QStringLiteral("Der integrierte Browser konnte nicht gestartet werden: unter root nur mit "
                                   "QTWEBENGINE_DISABLE_SANDBOX=1");
    expected << QStringLiteral("Der integrierte Browser wurde unerwartet beendet.");
    // One warning per case, in order, each titled WebBrowser.
    EXPECT_EQ(dialogs.Texts, expected);
    EXPECT_EQ(dialogs.Titles, QStringList(expected.size(), QStringLiteral("WebBrowser")));
    EXPECT_EQ(dialogs.Warnings, expected.size());
}

TEST_F(BrowserWindow, ShiftKeepsTheWindowAsAHeldInstance)
{
    TNotifications notifications;
    // Registers for type 1 only, so Received holds just the instance list's notifications.
    ObServer.RegisterNotifications(&notifications, {1});
    TCommandItem command;
    command.ShortCut = QStringLiteral("einfach");
    // Shift is held only while Execute runs. With it, Execute returns at once with true and the
    // window goes on as a held instance.
    CommandOutput(QStringLiteral("xdotool"), {QStringLiteral("keydown"), QStringLiteral("shift")});
    const bool held = TFormWebBrowser::Execute(Server->Url(QStringLiteral("/einfach")), command);
    CommandOutput(QStringLiteral("xdotool"), {QStringLiteral("keyup"), QStringLiteral("shift")});
    ASSERT_TRUE(held);
    // Listed at once; named after the page once it has loaded.
    ASSERT_EQ(Instances.Count(), 1);
    EXPECT_EQ(Instances.Item(0).Origin, QStringLiteral("WebBrowser"));
    // One notification with type 1, action 2 and no data is expected as soon as the instance is
    // added.
    EXPECT_EQ(notifications.Received, QStringList{QStringLiteral("1,2,0")});
    EXPECT_TRUE(WaitFor([this] { return Instances.Count() == 1 && Instances.Item(0).Description == QStringLiteral("Einfach"); }, 60000))
        << qPrintable(Instances.Item(0).Description);

    // The instance keeps a reference to its form, which gives the process id to watch.
    auto *form = qobject_cast<TFormWebBrowser *>(Instances.Item(0).Reference.data());
    ASSERT_TRUE(form);
    const QString pid = QString::number(form->ProcessId());
    // Hidden once the page has loaded, the process alive.
    EXPECT_TRUE(WaitFor([&pid] {
        return CommandOutput(QStringLiteral("xdotool"), {QStringLiteral("search"), QStringLiteral("--onlyvisible"),
                                                         QStringLiteral("--pid"), pid})
            .isEmpty();
    }, 5000));
    EXPECT_TRUE(QFileInfo::exists(QStringLiteral("/proc/") + pid));

    // Ending it from "Instanzen" ends its process.
    Instances.Remove(0);
    // The removed instance's form is deleted later through the event queue. Delivering deferred
    // deletes here lets that happen before the test waits for the process to end.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(WaitFor([&pid] { return !QFileInfo::exists(QStringLiteral("/proc/") + pid); }, 3000));
    ObServer.UnregisterNotifications(&notifications);
}

} // namespace

int main(int argc, char **argv)
{
    // The temporary folder lives for the whole run and becomes HOME and every XDG base. The
    // command file, desktop entries and default-handler list therefore stay inside it.
    QTemporaryDir home;
    GHome = &home;
    qputenv("HOME", home.path().toUtf8());
    qputenv("XDG_CONFIG_HOME", QDir(home.path()).filePath(QStringLiteral(".config")).toUtf8());
    qputenv("XDG_DATA_HOME", QDir(home.path()).filePath(QStringLiteral(".local/share")).toUtf8());
    qputenv("XDG_CACHE_HOME", QDir(home.path()).filePath(QStringLiteral(".cache")).toUtf8());
    // A folder that does not exist, so no system-wide mimeapps.list can outrank the recorder.
    qputenv("XDG_CONFIG_DIRS", QDir(home.path()).filePath(QStringLiteral("none")).toUtf8());
    // Names the browser program the windows start. FailuresAreReportedAndEndNothing changes it for
    // one case and restores it.
    qputenv("ZIVEN_BROWSER", ZIVEN_BROWSER_EXE);
    RegisterRecorder();
    QApplication app(argc, argv);
    zvtest::TWindowManager windowManager;
    // The tests need a window manager for activation and focus. Without one the run ends at once
    // with code 1.
    if (!windowManager.Start()) {
        std::fprintf(stderr, "no window manager\n");
        return 1;
    }
    // Installed before the tests run and removed after the last one.
    platform::Install();
    ::testing::InitGoogleTest(&argc, argv);
    const int result = RUN_ALL_TESTS();
    platform::Uninstall();
    return result;
}
