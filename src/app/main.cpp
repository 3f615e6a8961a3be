#include <app/backgroundprocess.h>
#include <app/instancelist.h>
#include <app/settings.h>
#include <app/singleinstance.h>
#include <app/startoptions.h>
#include <app/startup.h>
#include <commands/commandlist.h>
#include <script/host/datamodscript.h>
#include <script/host/scriptglobals.h>
#include <korvel/observer.h>
#include <tools/todo/todolist.h>
#include <tools/toolservices.h>
#include <ui/commandline/commandwindowlink.h>
#include <ui/commandline/formmain.h>

#include <korvel/dialogs/kvdialog.h>
#include <korvel/kvenvironment.h>
#include <platform/platform.h>

#include <QApplication>
#include <QIcon>
#include <QMessageBox>

#include <cstdio>
#include <cstdlib>

namespace {

// Qt aborts with a long message when no display can be opened; say it in one line instead.
bool HasDisplay()
{
    const QByteArray platform = qgetenv("QT_QPA_PLATFORM");
    if (!platform.isEmpty() && !platform.startsWith("xcb") && !platform.startsWith("wayland"))
        return true;
    return !qEnvironmentVariableIsEmpty("DISPLAY") || !qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY");
}

} // namespace

int main(int argc, char *argv[])
{
    if (!HasDisplay()) {
        std::fputs("ziven: no X display (DISPLAY is not set); start it in a desktop session or under xvfb-run.\n", stderr);
        return EXIT_FAILURE;
    }
    korvel::TKVEnvironment::SetLanguageFormat(korvel::lfGerman);
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Ziven"));
    QApplication::setApplicationDisplayName(QStringLiteral("Ziven!"));
    QApplication::setApplicationVersion(QStringLiteral(ZIVEN_VERSION));
    QApplication::setQuitOnLastWindowClosed(false);
    const QIcon icon(QStringLiteral(":/icons/ziven-256.png"));
    QApplication::setWindowIcon(icon);

    const QStringList arguments = QCoreApplication::arguments();
    const ziven::TStartOptions options = ziven::TStartOptions::Parse(arguments);
    const QString dataFolder = ziven::ResolveDataFolder(options.DataFolder);
    ziven::TSingleInstance instance;
    const ziven::TStartupDecision decision = ziven::Initialize(
        arguments, QCoreApplication::applicationFilePath(), dataFolder, ziven::InstallFolder(), instance);
    if (!decision.Continue) {
        if (decision.CopyFailed) {
            QMessageBox::warning(nullptr, QStringLiteral("%1 - AutoUpdate fehlgeschlagen.").arg(QStringLiteral("Ziven!")),
                                 QStringLiteral("Bitte laufende Instanz vor dem Update per Hand beenden!"));
            return decision.ExitCode;
        }
        if (decision.ExitCode == 1)
            korvel::TKVEnvironment::TerminateSelf(); // the installed copy runs: end without shutdown code
        return decision.ExitCode;
    }
    platform::Install();
    korvel::TKVDialog::RegisterService();
    ziven::TCommandList::SetShiftKeyTest([] { return korvel::TKVEnvironment::IsKeyDown({korvel::TKVEnvironment::kiShift}); });

    // The shared objects the windows borrow.
    ziven::TSettings settings(ziven::TSettings::ConfigFileName(dataFolder, QCoreApplication::applicationFilePath()),
                              QStringLiteral(ZIVEN_VERSION));
    settings.Load();
    ziven::TCommandList commands;
    korvel::TKVObServer obServer;
    ziven::TZVToDoList toDoList(ziven::TZVToDoList::DefaultFileName());
    toDoList.Load();
    ziven::TInstanceList instances;
    ziven::ToolServices().DataFolder = dataFolder;
    ziven::ToolServices().Settings = &settings;
    ziven::ToolServices().ObServer = &obServer;
    ziven::ToolServices().ToDoList = &toDoList;
    ziven::TScriptGlobals scriptGlobals;
    ziven::TScriptHostServices scriptServices;
    scriptServices.Globals = &scriptGlobals;
    scriptServices.ObServer = &obServer;
    scriptServices.DataFolder = dataFolder;
    scriptServices.Functions.Sleep = ziven::ThreadSleep;
    ziven::TFormMain *formMain = nullptr; // a "/run=" macro may start inside its constructor
    scriptServices.CommandText = [&formMain] { return formMain ? formMain->GetCommandText() : QString(); };
    scriptServices.SetCommandText = [&formMain](const QString &text) {
        if (formMain)
            formMain->UpdateCommandText(text);
    };
    ziven::TDataModScript::SetServices(scriptServices);

    ziven::TFormMainServices services;
    services.Settings = &settings;
    services.Commands = &commands;
    services.ObServer = &obServer;
    services.ToDoList = &toDoList;
    services.Instances = &instances;
    services.DataFolder = dataFolder;
    services.CommandFile = ziven::ConfigXmlPath(dataFolder, QCoreApplication::applicationFilePath());
    services.UpdateInfo = options.UpdateInfo;
    services.RunText = options.Run.value_or(QString());
    services.Website = QStringLiteral(ZIVEN_WEBSITE);
    formMain = new ziven::TFormMain(services);
    ziven::TCommandWindowLink commandWindowLink(formMain); // what macros reach of the window
    QObject::connect(formMain, &ziven::TFormMain::Ended, &app, &QApplication::quit, Qt::QueuedConnection);
    // Queued: the requests arrive inside the socket's own handler.
    QObject::connect(&instance, &ziven::TSingleInstance::ShutdownRequested, formMain, &ziven::TFormMain::Shutdown,
                     Qt::QueuedConnection);
    QObject::connect(
        &instance, &ziven::TSingleInstance::ArgumentsReceived, formMain,
        [formMain] {
            if (!formMain->isVisible() || !formMain->isActiveWindow())
                formMain->FileRun();
        },
        Qt::QueuedConnection);
    QObject::connect(
        &instance, &ziven::TSingleInstance::RunRequested, formMain,
        [&obServer](const QString &text) { obServer.Notify(korvel::otApplication, korvel::oaExecuteCommand, std::intptr_t(&text)); },
        Qt::QueuedConnection);

    const int exitCode = app.exec();
    ziven::TDataModScript::StopAllRuns();
    ziven::TDataModScript::SetServices({});
    delete formMain;
    ziven::ToolServices() = ziven::TToolServices();
    korvel::TKVDialog::UnregisterService();
    platform::Uninstall();
    korvel::TKVEnvironment::ClearLocks();
    return exitCode;
}
