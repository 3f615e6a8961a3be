/*
 * Starts the program: it picks a display platform, builds the application and the shared services,
 * wires tool windows, script hooks and shutdown paths into the main window, runs the event loop
 * and then tears down in reverse. The shared data module owns the settings, commands and lists.
 * The main window and browser receive pointers into it through service structs, so it must outlive
 * both. Window openers are handed to the shared module and hook tables as callbacks, so those
 * modules call them without knowing the window classes.
 */
#include <app/datamodshared.h>
#include <app/qttranslations.h>
#include <app/terminationsignals.h>
#include <config/formcommands.h>
#include <config/formmacrolib.h>
#include <script/host/datamodscript.h>
#include <script/host/scriptglobals.h>
#include <script/api/zvapp.h>
#include <script/api/zvlater.h>
#include <tools/browser/formwebbrowser.h>
#include <tools/image/formimageeditor.h>
#include <tools/macroeditor/formmacroeditor.h>
#include <tools/smartpad/formsmartpad.h>
#include <tools/texteditor/formtexteditor.h>
#include <tools/texteditor/textpreview.h>
#include <tools/todo/formtodolist.h>
#include <ui/commandline/formmain.h>
#include <ui/scriptforms/scriptforms.h>
#include <ui/widgets/widgetservices.h>

#include <korvel/dialogs/kvdialog.h>
#include <korvel/kvenvironment.h>
#include <platform/platform.h>

#include <QApplication>
#include <QScreen>
#include <QIcon>
#include <QImageReader>
#include <QPixmap>

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

// The desktop layer (hotkeys, focus, window lists) speaks X11: in a Wayland session the program
// runs on Xwayland unless the user chose a platform himself.
bool RunOnXwayland(int argc, char *argv[])
{
    // A session counts as Wayland when WAYLAND_DISPLAY is non-empty; an explicit QT_QPA_PLATFORM
    // leaves the choice to the user, so the result is false.
    if (qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY") || qEnvironmentVariableIsSet("QT_QPA_PLATFORM"))
        return false;
    // Only exact "-platform" or "--platform" arguments count; argv[0] is the program and is
    // skipped.
    for (int i = 1; i < argc; ++i)
        if (std::strcmp(argv[i], "-platform") == 0 || std::strcmp(argv[i], "--platform") == 0)
            return false;
    return true;
}

// Qt aborts with a long message when no display can be opened; say it in one line instead.
bool HasDisplay(bool xwayland)
{
    // A platform other than xcb or wayland, such as offscreen, needs no display variable here, so
    // it passes and Qt reports any problem itself.
    const QByteArray platform = qgetenv("QT_QPA_PLATFORM");
    if (!platform.isEmpty() && !platform.startsWith("xcb") && !platform.startsWith("wayland"))
        return true;
    // Example: in a Wayland session with DISPLAY unset, xwayland is true, so WAYLAND_DISPLAY does
    // not count and the start fails; without forcing xcb, either variable is enough.
    return !qEnvironmentVariableIsEmpty("DISPLAY") || (!xwayland && !qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY"));
}

} // namespace

int main(int argc, char *argv[])
{
    const bool xwayland = RunOnXwayland(argc, argv);
    if (!HasDisplay(xwayland)) {
        std::fputs("ziven: no X display (DISPLAY is not set); start it in a desktop session or under xvfb-run.\n", stderr);
        return EXIT_FAILURE;
    }
    korvel::TKVEnvironment::SetLanguageFormat(korvel::lfGerman);
    // Forcing xcb must happen before QApplication is constructed, because that is when the
    // platform is chosen.
    if (xwayland)
        qputenv("QT_QPA_PLATFORM", "xcb");
    QApplication app(argc, argv);
    if (xwayland)
        qunsetenv("QT_QPA_PLATFORM"); // programs started from here choose their own platform
    QApplication::setApplicationName(QStringLiteral("Ziven"));
    QApplication::setApplicationDisplayName(QStringLiteral("Ziven!"));
    QApplication::setApplicationVersion(QStringLiteral(ZIVEN_VERSION));
    // The program keeps running with no visible window; it ends only through the main window's
    // Ended signal wired below.
    QApplication::setQuitOnLastWindowClosed(false);
    ziven::InstallQtTranslations();
    // Read as PNG without guessing: guessing loads every image plug-in to ask it first.
    QImageReader iconReader(QStringLiteral(":/icons/ziven-256.png"), "png");
    iconReader.setAutoDetectImageFormat(false);
    // A failed read gives a null image and so an empty icon rather than an error.
    const QIcon icon(QPixmap::fromImage(iconReader.read()));
    QApplication::setWindowIcon(icon);

    // The shared services own what the windows borrow; they are created first and go last.
    ziven::TWidgetServices widgetServices;
    ziven::TDataModShared shared(QCoreApplication::arguments(), QCoreApplication::applicationFilePath(),
                                 QStringLiteral(ZIVEN_VERSION), &widgetServices);
    if (!shared.Initialize()) {
        if (shared.Terminate())
            korvel::TKVEnvironment::TerminateSelf(); // the installed copy runs: end without shutdown code
        // Otherwise the process ends normally with the shared module's exit code.
        return shared.ExitCode();
    }
    // The shared module opens tool windows only through these callbacks, which are all set before
    // the event loop lets any command or script ask for one.
    shared.OpenToDoWindow = [] { return ziven::TFormToDoList::Execute(); };
    shared.OpenSmartPadWindow = [] { return ziven::TFormSmartPad::Execute(); };
    shared.OpenImageEditorWindow = [](const QString &fileName, int width, int height) {
        return ziven::TFormImageEditor::Execute(fileName, width, height);
    };
    shared.OpenTextEditorWindow = [](const QString &fileName, int width, int height) {
        return ziven::TFormTextEditor::Execute(fileName, width, height);
    };
    platform::Install();
    korvel::TKVDialog::RegisterService();
    ziven::TCommandList::SetShiftKeyTest([] { return korvel::TKVEnvironment::IsKeyDown({korvel::TKVEnvironment::kiShift}); });

    // The service structs hold raw pointers into shared, which are valid only while shared lives;
    // shared is declared earlier and formMain is deleted before it.
    ziven::TFormMainServices services;
    services.Settings = &shared.Settings();
    services.Commands = &shared.CommandList();
    services.ObServer = &shared.ObServer();
    services.ToDoList = &shared.ToDoList();
    services.Instances = &shared.InstanceList();
    services.DataFolder = ziven::TDataModShared::DataFolder();
    services.CommandFile = shared.ConfigXml();
    services.UpdateInfo = shared.Options().UpdateInfo;
    services.RunText = shared.Options().Run.value_or(QString());
    services.Website = QStringLiteral(ZIVEN_WEBSITE);
    // Captures shared by reference, which holds because shared outlives the main window that calls
    // this.
    services.CheckForUpdate = [&shared] { return shared.CheckForUpdate(true); };
    ziven::TBrowserServices browser;
    browser.Commands = &shared.CommandList();
    browser.CommandFile = shared.ConfigXml();
    browser.Instances = &shared.InstanceList();
    browser.ObServer = &shared.ObServer();
    browser.LastBrowserSize = &shared.LastBrowserSize;
    browser.DataFolder = ziven::TDataModShared::DataFolder();
    // Without a script tool of that type, UseDefaultStyle stays unset in the browser services.
    if (auto *macroBrowser = dynamic_cast<ziven::TZVBrowser *>(shared.ScriptGlobals().App().Tool(QStringLiteral("TZVBrowser"))))
        browser.UseDefaultStyle = &macroBrowser->UseDefaultStyle;
    ziven::TFormWebBrowser::SetServices(browser);
    shared.OpenBrowserWindow = &ziven::TFormWebBrowser::ExecuteForMacro;
    shared.ScreenWorkArea = [] {
        const QScreen *screen = QGuiApplication::primaryScreen();
        // Falls back to 800 × 600 when there is no primary screen.
        return screen ? screen->availableGeometry().size() : QSize(800, 600);
    };
    ziven::PreviewBrowser() = [](const ziven::TPreviewRequest &request) { return ziven::TFormWebBrowser::ExecutePreview(request); };

    // Reads MacroServer on each call, so a changed setting takes effect at once; an empty one
    // falls back to the built-in server.
    ziven::TFormCommands::Hooks().MacroLibrary = [settings = &shared.Settings()](const ziven::TCommandList &commands,
                                                                                  ziven::TMacroLibItem &choice) {
        const QString server = ziven::TMacroLibrary::ServerAddress(
            settings->MacroServer.isEmpty() ? QStringLiteral(ZIVEN_MACRO_SERVER) : settings->MacroServer);
        return ziven::TFormMacroLib::Execute(commands, server, choice, ziven::TFormCommands::Current());
    };

    ziven::TDataModScript::Services().DeclareWindowClasses = ziven::RegisterScriptForms;
    ziven::TDataModScript::Services().EndRunWindows = ziven::EndScriptForms;
    ziven::TFormCommands::Hooks().MacroEditor = [](const QString &fileName) { ziven::TFormMacroEditor::Execute(fileName); };
    if (!services.Website.isEmpty())
        ziven::TFormMacroEditor::SetClassLibraryAddress(services.Website + QStringLiteral("/klassenbibiliothek.html"));

    auto *formMain = new ziven::TFormMain(services);
    // Queued, so quit runs only after the handler that emitted Ended has returned.
    QObject::connect(formMain, &ziven::TFormMain::Ended, &app, &QApplication::quit, Qt::QueuedConnection);
    QObject::connect(&shared, &ziven::TDataModShared::ShutdownRequested, formMain, &ziven::TFormMain::Shutdown);
    // The session ending (or kill) takes the tray menu's way out, so open windows save first.
    ziven::TTerminationSignals termination;
    QObject::connect(&termination, &ziven::TTerminationSignals::Requested, formMain, &ziven::TFormMain::Shutdown);
    // FileRun is called only when the main window is hidden or not active, so a repeated request
    // on an active window does nothing.
    QObject::connect(&shared, &ziven::TDataModShared::BringToFrontRequested, formMain, [formMain] {
        if (!formMain->isVisible() || !formMain->isActiveWindow())
            formMain->FileRun();
    });

    // After the loop, script runs stop before their services are cleared, the main window is
    // deleted, and the dialog service and platform layer are removed in reverse of their
    // installation.
    const int exitCode = app.exec();
    ziven::TDataModScript::StopAllRuns();
    ziven::TDataModScript::SetServices({});
    delete formMain;
    korvel::TKVDialog::UnregisterService();
    platform::Uninstall();
    korvel::TKVEnvironment::ClearLocks();
    return exitCode;
}
