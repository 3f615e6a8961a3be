#include <app/singleinstance.h>
#include <app/startoptions.h>
#include <app/startup.h>

#include <korvel/kvenvironment.h>
#include <platform/platform.h>

#include <QAction>
#include <QApplication>
#include <QIcon>
#include <QMenu>
#include <QMessageBox>
#include <QSystemTrayIcon>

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
    // Queued: the request arrives inside the socket's own handler.
    QObject::connect(&instance, &ziven::TSingleInstance::ShutdownRequested, &app, &QApplication::quit,
                     Qt::QueuedConnection);
    platform::Install();

    QMenu trayMenu;
    QAction *quit = trayMenu.addAction(QStringLiteral("Ziven! beenden"));
    // Queued: quitting from inside the menu's own handler would tear down the menu under it.
    QObject::connect(quit, &QAction::triggered, &app, &QApplication::quit, Qt::QueuedConnection);

    QSystemTrayIcon tray(icon);
    tray.setToolTip(QStringLiteral("Ziven!"));
    tray.setContextMenu(&trayMenu);
    tray.show();

    const int exitCode = app.exec();
    platform::Uninstall();
    korvel::TKVEnvironment::ClearLocks();
    return exitCode;
}
