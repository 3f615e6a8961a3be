/*
 * The command-line window: the user types a shortcut, an expression, a colour code or a file path
 * into edtCommand, and every text change runs MatchCommands, which filters the command list into
 * FMatchCommands, writes a summary into the info line below and opens the TFormLookup suggestion
 * list when two or more commands match. Key presses reach HandleKey through the entry's event
 * filter; Enter goes on to HandleEnter, which evaluates expressions and colour conversions or
 * starts the first match through PrepareCommand. The window also owns the tray icon and menus,
 * registers the global hotkeys and handles their events, and reacts to application notifications
 * from the shared observer. FRunDepth and FShutdownPending are shared by the start sequence, the
 * error flash and Shutdown, so that a requested exit waits until nested event loops on the stack
 * have unwound; closeEvent only hides the window unless FForceClose is set.
 */
#include "formmain.h"

#include "commandwindowlink.h"
#include "formcapturebox.h"
#include "hotkeyclose.h"
#include "formfileinfo.h"
#include "formlookup.h"
#include "formnotes.h"
#include "infoline.h"

#include <ui/widgets/questionbox.h>
#include <app/instancelist.h>
#include <app/settings.h>
#include <app/startoptions.h>
#include <commands/commandvalidation.h>
#include <commands/expression.h>
#include <config/formabout.h>
#include <config/formcommands.h>
#include <config/formsettings.h>
#include <app/datamodshared.h>
#include <korvel/kvdesktop.h>
#include <korvel/kvexception.h>
#include <script/host/datamodscript.h>
#include <tools/browser/formwebbrowser.h>
#include <tools/image/formimageeditor.h>
#include <tools/smartpad/formsmartpad.h>
#include <tools/texteditor/formtexteditor.h>
#include <tools/todo/formtodolist.h>
#include <tools/todo/todolist.h>
#include <ui/widgets/calculator.h>
#include <ui/widgets/colordialog.h>
#include <ui/widgets/magnifier.h>

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QCloseEvent>
#include <QDesktopServices>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QFrame>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QPainter>
#include <QPushButton>
#include <QScreen>
#include <QSystemTrayIcon>
#include <QTimer>
#include <QToolButton>
#include <QUrl>
#include <QUuid>
#include <QWindow>

#include <algorithm>
#include <array>

namespace ziven {

using korvel::TKVEnvironment;

namespace {

const QString AppTitle = QStringLiteral("Ziven");
const QString Caption = AppTitle + QLatin1Char('!');
const QString ValidatedFlag = QStringLiteral("CommandListValidated");
// Pixel heights used by LayoutParts: the info line sits at the bottom, the button bar at the top,
// and the entry takes what remains between them.
constexpr int InfoHeight = 19;
constexpr int BarHeight = 18;
// Key codes in the desktop layer's numbering rather than Qt's: VkScroll is registered as a hotkey
// with no modifier, and VkReturn is sent by ToggleFileManager.
constexpr unsigned VkScroll = 0x91;
constexpr unsigned VkReturn = 0x0D;

// TColor keeps red in the lowest byte, green in the next and blue in the third; for example
// 0x00AB6921 yields QColor(0x21, 0x69, 0xab). The fourth byte is ignored.
QColor ColorOf(TColor color)
{
    return QColor(int(color & 0xFF), int((color >> 8) & 0xFF), int((color >> 16) & 0xFF));
}

// The busy picture: a turning arc while a program starts or background work runs.
class TBusyPicture : public QWidget
{
public:
    explicit TBusyPicture(QWidget *parent) : QWidget(parent)
    {
        // Each 80 ms tick turns the arc by 30 degrees, so a full turn takes 12 ticks, about a
        // second.
        FTimer.setInterval(80);
        QObject::connect(&FTimer, &QTimer::timeout, this, [this] {
            FAngle = (FAngle + 30) % 360;
            update();
        });
    }

protected:
    // The timer runs only while the picture is shown, so a hidden loader causes no repaints.
    void showEvent(QShowEvent *) override { FTimer.start(); }
    void hideEvent(QHideEvent *) override { FTimer.stop(); }
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        // The arc is drawn in a centred square 6 px smaller than the shorter side, leaving room
        // for the 2 px pen; in the 24 x 19 slot LayoutParts gives it, the square is 13 px.
        const int side = qMin(width(), height()) - 6;
        const QRect area((width() - side) / 2, (height() - side) / 2, side, side);
        painter.setPen(QPen(QColor(0x21, 0x69, 0xab), 2));
        // QPainter angles are in sixteenths of a degree; the negative start makes the arc move
        // clockwise as FAngle grows, and the 270-degree span leaves a 90-degree gap that shows the
        // turning.
        painter.drawArc(area, -FAngle * 16, 270 * 16);
    }

private:
    QTimer FTimer;
    int FAngle = 0;
};

// Runs on scope exit.
template <typename F>
class TFinally
{
public:
    // The stored function runs in the destructor, so it fires on every way out of the scope,
    // including early returns and exceptions; copying is deleted so it can only run once.
    explicit TFinally(F f) : FFunction(std::move(f)) {}
    ~TFinally() { FFunction(); }
    TFinally(const TFinally &) = delete;
    TFinally &operator=(const TFinally &) = delete;

private:
    F FFunction;
};

// Empty text is rejected without touching the file system, and an existing directory counts as no
// file.
bool IsFile(const QString &text)
{
    if (text.isEmpty())
        return false;
    const QFileInfo info(text);
    return info.exists() && info.isFile();
}

// The part before the last '/'; "/usr/bin/tool" gives "/usr/bin", while "/tool" or a name without
// '/' gives an empty folder, because only a slash after position 0 counts.
QString FolderOf(const QString &path)
{
    const qsizetype slash = path.lastIndexOf(QLatin1Char('/'));
    return slash > 0 ? path.left(slash) : QString();
}

// Expects already trimmed text: "calc 1+2" gives "calc", and text without a space is returned
// whole.
QString FirstWordOf(const QString &trimmed)
{
    const qsizetype space = trimmed.indexOf(QLatin1Char(' '));
    return space < 0 ? trimmed : trimmed.left(space);
}

// The text after the first space of the entry, trimmed.
QString AfterFirstSpace(const QString &text)
{
    // For "run  foo bar " the result is "foo bar"; text without a space gives an empty string.
    const qsizetype space = text.indexOf(QLatin1Char(' '));
    return space < 0 ? QString() : text.mid(space + 1).trimmed();
}

// Makes window the active one through the desktop once it is on the screen: a window manager
// may leave a new window without the focus when another window of ours has it.
class TFrontOnExpose : public QObject
{
public:
    // A null window or one without a native handle is ignored; an already exposed window is pushed
    // to the front at once, otherwise a one-shot filter waits for its first exposure.
    static void Watch(QWidget *window)
    {
        QWindow *handle = window ? window->windowHandle() : nullptr;
        if (!handle)
            return;
        if (handle->isExposed()) {
            TKVEnvironment::ForceForeground(korvel::TKVWindow(handle->winId()));
            return;
        }
        handle->installEventFilter(new TFrontOnExpose(handle));
    }

protected:
    bool eventFilter(QObject *watched, QEvent *e) override
    {
        // The cast holds because Watch installs this filter only on a QWindow.
        auto *handle = static_cast<QWindow *>(watched);
        if (e->type() == QEvent::Expose && handle->isExposed()) {
            // deleteLater rather than delete: the object is still inside its own eventFilter call,
            // and removing the filter only stops further calls.
            deleteLater();
            handle->removeEventFilter(this);
            TKVEnvironment::ForceForeground(korvel::TKVWindow(handle->winId()));
        }
        // Returning false lets the expose event go on to the window, which still has to paint.
        return false;
    }

private:
    // Parented to the window handle, so a filter whose window is never exposed is freed together
    // with it.
    explicit TFrontOnExpose(QWindow *handle) : QObject(handle) {}
};

// Opens a modal tool window and brings it to the front once it shows.
template <typename F>
void ExecuteTool(QObject *context, F execute)
{
    // The zero-delay call runs only once the event loop turns again, which for a modal Execute
    // happens inside the tool's own loop, so activeModalWidget then returns the tool window; asked
    // before execute(), it would not exist yet.
    QTimer::singleShot(0, context, [] { TFrontOnExpose::Watch(QApplication::activeModalWidget()); });
    execute();
}

bool ShiftHeld()
{
    // Either source is enough: the desktop layer's key state or the modifiers Qt reports.
    return TKVEnvironment::IsKeyDown({TKVEnvironment::kiShift})
           || QGuiApplication::queryKeyboardModifiers().testFlag(Qt::ShiftModifier);
}

} // namespace

// Shown both as the tray balloon on a first start and in the info line while the command list is
// empty.
const QString TFormMain::FirstStartHint = QStringLiteral(
    "Noch keine Befehle: [STRG]+[EINGABETASTE] legt einen an, im Befehls-Manager übernimmt "
    "\"Anwendungen übernehmen...\" die installierten Programme.");

// FCommands falls back to the window's own FOwnCommands when the services bring no list, so it is
// never null and no method below tests it.
TFormMain::TFormMain(const TFormMainServices &services, QWidget *parent)
    : QWidget(parent, Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint),
      FSettings(services.Settings),
      FCommands(services.Commands ? services.Commands : &FOwnCommands),
      FObServer(services.ObServer),
      FToDoList(services.ToDoList),
      FInstances(services.Instances),
      FWebsite(services.Website), FCheckForUpdate(services.CheckForUpdate)
{
    setObjectName(QStringLiteral("FormMain"));
    setWindowTitle(Caption);
    QFont formFont = font();
    formFont.setPixelSize(13);
    setFont(formFont);

    // Tray icon and hotkey first: the window's widgets are built while the tray docks the icon,
    // and a hotkey pressed meanwhile waits in the queue until the window is complete.
    CreateActions();
    CreateMenus();
    CreateTrayIcon(services);
    RegisterHotKeys(false);

    sknBar = new QWidget(this);
    auto *bar = new QHBoxLayout(sknBar);
    bar->setContentsMargins(4, 0, 4, 0);
    bar->setSpacing(2);
    bar->addStretch();
    // Bar buttons never take the focus, so clicking one leaves the keyboard with the entry.
    auto barButton = [this, bar](const QString &text) {
        auto *button = new QToolButton(sknBar);
        button->setText(text);
        button->setAutoRaise(true);
        button->setFocusPolicy(Qt::NoFocus);
        bar->addWidget(button);
        return button;
    };
    tbiInfo = barButton(QStringLiteral("Info"));
    tbiInfoSpacer = new QLabel(QStringLiteral("|"), sknBar);
    bar->addWidget(tbiInfoSpacer);
    tbiCommands = barButton(QStringLiteral("Befehle"));
    tbiCommands->setPopupMode(QToolButton::InstantPopup);
    tbiSettingsSpacer = new QLabel(QStringLiteral("|"), sknBar);
    bar->addWidget(tbiSettingsSpacer);
    tbiSettings = barButton(QStringLiteral("Einstellungen"));
    connect(tbiInfo, &QToolButton::clicked, this, &TFormMain::ShowNotes);
    connect(tbiSettings, &QToolButton::clicked, this, &TFormMain::OpenSettings);

    edtCommand = new QLineEdit(this);
    edtCommand->setObjectName(QStringLiteral("edtCommand"));
    QFont entryFont = edtCommand->font();
    entryFont.setPixelSize(16);
    edtCommand->setFont(entryFont);
    QPalette entryPalette = edtCommand->palette();
    entryPalette.setColor(QPalette::Text, Qt::black);
    edtCommand->setPalette(entryPalette);
    // The window filters the entry's events so that HandleKey sees every key press before the line
    // edit does.
    edtCommand->installEventFilter(this);
    // Each edit re-filters the commands; MatchCommands returns at once while FUpdating is set,
    // which is how ShowResult and PrepareCommand write text without triggering a new match.
    connect(edtCommand, &QLineEdit::textChanged, this, [this] { MatchCommands(GetCommandText(), false); });

    cntColorPreview = new QFrame(this);
    cntColorPreview->setObjectName(QStringLiteral("cntColorPreview"));
    cntColorPreview->setFrameShape(QFrame::Box);
    cntColorPreview->setCursor(Qt::PointingHandCursor);
    cntColorPreview->setToolTip(QStringLiteral("Farbdialog öffnen..."));
    cntColorPreview->setAutoFillBackground(true);
    // A click on the colour swatch reaches eventFilter, which opens the colour dialog.
    cntColorPreview->installEventFilter(this);
    cntColorPreview->hide();

    cntCommandInfo = new TInfoLine(this);
    cntCommandInfo->setObjectName(QStringLiteral("cntCommandInfo"));
    QFont infoFont = cntCommandInfo->font();
    infoFont.setPixelSize(11);
    cntCommandInfo->setFont(infoFont);
    cntCommandInfo->SetColor(Qt::white);
    connect(cntCommandInfo, &TInfoLine::LinkClicked, this, &TFormMain::LinkClick);
    // The hand cursor is set only when exactly one command matches, so a click on the info line
    // runs something only in that case.
    connect(cntCommandInfo, &TInfoLine::Clicked, this, [this] {
        if (cntCommandInfo->HandCursor())
            ExecuteFirstMatch();
    });

    // The loader and the Shift label are children of the info line; LayoutParts places both at its
    // right end.
    imgLoader = new TBusyPicture(cntCommandInfo);
    imgLoader->hide();
    cntShiftState = new QLabel(cntCommandInfo);
    cntShiftState->setAlignment(Qt::AlignCenter);
    cntShiftState->setStyleSheet(QStringLiteral("background: #e8e8e8; border: 1px solid #a0a0a0;"));
    cntShiftState->hide();

    // Hidden until a match has notes.
    tbiInfo->hide();
    tbiInfoSpacer->hide();

    tbiCommands->setMenu(ppmCommands);

    if (FObServer)
        FObServer->RegisterNotifications(this, {korvel::otApplication});

    // The base size 480 x 86 goes through ScaleSize; showEvent and OpenSettings apply it again,
    // since the scaling setting can change while the program runs.
    setFixedSize(ScaleSize(480), ScaleSize(86));
    // Centred on the primary screen's available area, which leaves out panels and task bars.
    if (QScreen *screen = QGuiApplication::primaryScreen())
        move(screen->availableGeometry().center() - rect().center());
    LayoutParts();

    // An empty argument makes UpdateCommandInfo derive the text from the entry, which is still
    // empty here.
    UpdateCommandInfo({});
    UpdateToDoTitle();
    UpdateInstanceMenu();
    if (FInstances)
        connect(FInstances, &TInstanceList::Changed, this, &TFormMain::UpdateInstanceMenu);

    // Without a command file nothing is loaded and the list starts empty.
    FCommandFile = services.CommandFile;
    if (!FCommandFile.isEmpty())
        FCommands->Load(FCommandFile);
    // A first start (no command file, or an empty one) says where the commands come from.
    if (trayIcon && FCommands->IsEmpty() && !services.UpdateInfo)
        trayIcon->showMessage(Caption, FirstStartHint, QSystemTrayIcon::Information);
    // Start is paired with the Finish that MatchCommands calls before every filter; OpenCommands
    // and OpenSettings call Start again after the list may have changed.
    FCommandsPreparer.Start();

    // The native window exists from the start, so the hotkey only maps it; its exposure is
    // when the window can take the focus.
    winId();
    if (QWindow *handle = windowHandle())
        handle->installEventFilter(this);

    // The idle step polls the Shift state every 100 ms; showEvent starts the timer and IdleStep
    // stops it once the window is hidden.
    FIdleTimer.setInterval(100);
    connect(&FIdleTimer, &QTimer::timeout, this, &TFormMain::IdleStep);

    FLink = std::make_unique<TCommandWindowLink>(this);

    if (!services.RunText.isEmpty()) {
        // Once the window is complete and the event loop runs: a macro started this way reaches
        // the window through the link, and its owner's connections are made by then.
        const QString text = services.RunText;
        // The lambda owns its copy of the text; the pointer handed to Notify points at that copy
        // and stays valid only for the duration of this call, which ObServerNotification uses
        // before returning.
        QMetaObject::invokeMethod(
            this,
            [this, text] {
                if (FObServer)
                    FObServer->Notify(korvel::otApplication, korvel::oaExecuteCommand, std::intptr_t(&text));
                else
                    RunText(text);
            },
            Qt::QueuedConnection);
    }
}

TFormMain::~TFormMain()
{
    // The link goes first, then RegisterHotKeys(true) releases every hotkey of this window before
    // its members are destroyed.
    FLink.reset();
    RegisterHotKeys(true);
    if (FObServer && FObServer->IsRegistered(this))
        FObServer->UnregisterNotifications(this);
    // The magnifier is created without a parent in OpenMagnifier, so the window deletes it itself
    // if it still exists.
    if (FMagnifier)
        delete FMagnifier.data();
}

void TFormMain::CreateActions()
{
    // Only actions with a shortcut are added to the window, which makes the shortcut work while
    // the window is active; slot may be a member pointer or a lambda.
    auto action = [this](const QString &text, auto slot, const QKeySequence &keys = {}) {
        auto *a = new QAction(text, this);
        if (!keys.isEmpty()) {
            a->setShortcut(keys);
            a->setShortcutContext(Qt::WindowShortcut);
            addAction(a);
        }
        connect(a, &QAction::triggered, this, slot);
        return a;
    };
    // The entry of a window the program does not have yet: in its place, but hidden and
    // disabled (its shortcut with it), so that no entry opens nothing.
    auto later = [this](const QString &text, const QKeySequence &keys = {}) {
        auto *a = new QAction(text, this);
        a->setShortcut(keys);
        a->setShortcutContext(Qt::WindowShortcut);
        a->setEnabled(false);
        a->setVisible(false);
        if (!keys.isEmpty())
            addAction(a);
        return a;
    };
    xctFileRun = action(QStringLiteral("Befehlszeile öffnen"), &TFormMain::FileRun);
    // Checking this entry releases all hotkeys through SetSleep, unchecking grabs them again.
    xctFileSleep = new QAction(QStringLiteral("Hotkeys ignorieren"), this);
    xctFileSleep->setCheckable(true);
    connect(xctFileSleep, &QAction::toggled, this, &TFormMain::SetSleep);
    xctFileAbout = action(QStringLiteral("Kurzhilfe..."), &TFormMain::OpenAbout);
    xctFileSettings = action(QStringLiteral("Einstellungen"), &TFormMain::OpenSettings,
                             QKeySequence(Qt::CTRL | Qt::Key_F11));
    xctFileCommands = action(QStringLiteral("Befehle verwalten..."), [this] { OpenCommands(QString()); });
    // Without a URL no action is made and xctFileWebsite stays null, which CreateMenus tests
    // before adding it.
    if (!FWebsite.isEmpty())
        xctFileWebsite = action(QStringLiteral("Webseite aufrufen"),
                                [this] { QDesktopServices::openUrl(QUrl(FWebsite)); });
    // The update entry is live only with an update callback; otherwise it is a hidden placeholder,
    // so CheckForUpdate never calls an empty callback from the menu.
    if (FCheckForUpdate)
        xctFileUpdate = action(QStringLiteral("Nach Updates suchen..."), &TFormMain::CheckForUpdate);
    else
        xctFileUpdate = later(QStringLiteral("Nach Updates suchen..."));
    xctFileShutdown = action(QStringLiteral("%1 beenden").arg(Caption), [this] {
        // Queued: ending from inside the menu's own handler would free the menu under it.
        QMetaObject::invokeMethod(this, &TFormMain::Shutdown, Qt::QueuedConnection);
    });
    // After a tool window returns, ShiftRule clears and hides the command line if Shift is held at
    // that moment.
    xctSmartPad = action(QStringLiteral("SmartPad"), [this] {
        OpenSmartPad();
        ShiftRule();
    }, QKeySequence(Qt::CTRL | Qt::ALT | Qt::Key_Q));
    xctTextEditor = action(QStringLiteral("Text-Editor"), [this] {
        OpenTextEditor(QString());
        ShiftRule();
    }, QKeySequence(Qt::CTRL | Qt::ALT | Qt::Key_E));
    xctImageEditor = action(QStringLiteral("Bild-Editor"), [this] {
        OpenImageEditor(QString());
        ShiftRule();
    }, QKeySequence(Qt::CTRL | Qt::ALT | Qt::Key_I));
    xctToDoList = action(QStringLiteral("ToDo-Liste"), &TFormMain::OpenToDoList,
                         QKeySequence(Qt::CTRL | Qt::ALT | Qt::Key_T));
    xctColorDialog = action(QStringLiteral("Farbdialog"), &TFormMain::OpenColorDialog,
                            QKeySequence(Qt::CTRL | Qt::ALT | Qt::Key_C));
    xctCalculator = action(QStringLiteral("Taschenrechner"), &TFormMain::OpenCalculator,
                           QKeySequence(Qt::CTRL | Qt::ALT | Qt::Key_R));
    xctMagnifier = action(QStringLiteral("Bildschirmlupe"), &TFormMain::OpenMagnifier,
                          QKeySequence(Qt::CTRL | Qt::ALT | Qt::Key_M));
}

// The menus in their full order; hidden entries and the separators they leave alone collapse.
void TFormMain::CreateMenus()
{
    // Must run after CreateActions, since it only collects the actions made there, and before
    // CreateTrayIcon, which attaches ppmTrayIcon.
    ppmCommands = new QMenu(this);
    ppmCommands->addAction(xctFileCommands);
    ppmCommands->addSeparator();
    for (QAction *tool : {xctSmartPad, xctTextEditor, xctImageEditor, xctToDoList, xctColorDialog, xctCalculator,
                          xctMagnifier})
        ppmCommands->addAction(tool);
    // The window manager's window menu is closed to us: "Hilfe" lives here and in the tray menu.
    ppmCommands->addSeparator();
    mnuHelp = ppmCommands->addMenu(QStringLiteral("Hilfe"));
    mnuHelp->addAction(xctFileAbout);
    if (xctFileWebsite)
        mnuHelp->addAction(xctFileWebsite);
    mnuHelp->addSeparator();
    mnuHelp->addAction(xctFileUpdate);
    const QList<QAction *> help = mnuHelp->actions();
    // The help submenu is shown only when at least one of its entries other than a separator is
    // visible, so a submenu holding nothing but hidden placeholders disappears.
    mnuHelp->menuAction()->setVisible(
        std::any_of(help.cbegin(), help.cend(), [](QAction *a) { return a->isVisible() && !a->isSeparator(); }));

    ppmTrayIcon = new QMenu(this);
    ppmTrayIcon->addAction(xctFileRun);
    ppmTrayIcon->setDefaultAction(xctFileRun);
    ppmTrayIcon->addAction(xctFileCommands);
    ppmTrayIcon->addSeparator();
    // UpdateInstanceMenu refills this submenu and hides it while there are no instances.
    mnuInstances = new QMenu(QStringLiteral("Instanzen"), ppmTrayIcon);
    ppmTrayIcon->addMenu(mnuInstances);
    ppmTrayIcon->addAction(xctFileSleep);
    ppmTrayIcon->addSeparator();
    ppmTrayIcon->addAction(xctFileAbout);
    if (xctFileWebsite)
        ppmTrayIcon->addAction(xctFileWebsite);
    ppmTrayIcon->addSeparator();
    ppmTrayIcon->addAction(xctFileSettings);
    ppmTrayIcon->addAction(xctFileUpdate);
    ppmTrayIcon->addSeparator();
    ppmTrayIcon->addAction(xctFileShutdown);
}

void TFormMain::CreateTrayIcon(const TFormMainServices &services)
{
    // Without the tray, trayIcon stays null, and every later use of it tests for that.
    if (!services.ShowTray)
        return;
    QIcon icon = QApplication::windowIcon();
    // Without an application icon the tray gets a plain 32 x 32 filled square, so the icon is
    // never empty.
    if (icon.isNull()) {
        QPixmap pixmap(32, 32);
        pixmap.fill(QColor(0x21, 0x69, 0xab));
        icon = QIcon(pixmap);
    }
    trayIcon = new QSystemTrayIcon(icon, this);
    trayIcon->setToolTip(Caption);
    trayIcon->setContextMenu(ppmTrayIcon);
    connect(trayIcon, &QSystemTrayIcon::activated, this, [this](QSystemTrayIcon::ActivationReason reason) {
        // Only a plain activation opens the command line; the context menu reason is left to the
        // menu set above.
        if (reason == QSystemTrayIcon::Trigger)
            FileRun();
    });
    trayIcon->show();
    if (services.UpdateInfo)
        trayIcon->showMessage(Caption, QStringLiteral("Ziven! wurde erfolgreich aktualisiert."),
                              QSystemTrayIcon::Information);
}

void TFormMain::LayoutParts()
{
    // At the unscaled height of 86 the entry starts at 19 and is 86 - 19 - 19 - 3 = 45 px tall;
    // with the colour swatch visible the entry starts at x = 14 instead of 2, leaving room for the
    // 10 px swatch at x = 2.
    const int w = width();
    const int h = height();
    sknBar->setGeometry(0, 0, w, BarHeight);
    const int top = BarHeight + 1;
    const int entryHeight = h - top - InfoHeight - 3;
    const int left = cntColorPreview->isVisible() ? 14 : 2;
    cntColorPreview->setGeometry(2, top, 10, entryHeight);
    edtCommand->setGeometry(left, top, w - left - 2, entryHeight);
    cntCommandInfo->setGeometry(0, h - InfoHeight, w, InfoHeight);
    imgLoader->setGeometry(w - 24, 0, 24, InfoHeight);
    cntShiftState->setGeometry(w - 24 - 50, 1, 50, InfoHeight - 2);
}

// --- title, entry, info line -----------------------------------------------------------------

QString TFormMain::GetTitle() const
{
    // Strips the " - " prefix that UpdateTitle adds before storing.
    QString title = FTitleText;
    if (title.startsWith(QLatin1String(" - ")))
        title.remove(0, 3);
    return title.trimmed();
}

void TFormMain::UpdateTitle(const QString &text)
{
    // An empty text shows the application version; text longer than 30 characters is cut to 30 and
    // gets "...", so a 40-character title becomes 33 characters.
    QString title = text.trimmed();
    if (title.isEmpty())
        title = QStringLiteral("Version ") + QCoreApplication::applicationVersion();
    else if (title.size() > 30)
        title = title.left(30) + QStringLiteral("...");
    // The stored text always starts with " - ", so the window title reads as Caption followed by
    // it.
    if (!title.startsWith(QLatin1String(" - ")))
        title.prepend(QStringLiteral(" - "));
    FTitleText = title;
    setWindowTitle(Caption + title);
}

QString TFormMain::GetCommandText() const
{
    return edtCommand->text().trimmed();
}

void TFormMain::UpdateCommandText(const QString &text)
{
    // A '|' in the text marks where the caret goes: for "go \"|x\"" the text becomes go "x" with
    // the caret at 4, just after the quote. All bars are removed, only the first one sets the
    // position, and without one the caret goes to the end.
    QString value = text.trimmed();
    const qsizetype caret = value.indexOf(QLatin1Char('|'));
    value.remove(QLatin1Char('|'));
    // setText also fires textChanged, so the new text is matched unless FUpdating is set.
    edtCommand->setText(value);
    edtCommand->setCursorPosition(caret >= 0 ? int(caret) : int(value.size()));
    // The focus is taken only when the entry can accept it; a macro may have disabled it through
    // oaMacroCommand.
    if (edtCommand->isEnabled() && isVisible())
        edtCommand->setFocus();
    UpdateCommandInfo({});
}

QString TFormMain::GetInfoText() const
{
    return cntCommandInfo->Text().trimmed();
}

// A given text is shown as it is; an empty one is derived from the entry in this order: an
// existing file, a first word that is a shortcut in FMatchCommands, a colour code longer than its
// sign, any other word, an empty command list, and finally the waiting text. Both word branches
// and the file branch close the suggestion list.
void TFormMain::UpdateCommandInfo(const QString &text)
{
    QString info = text;
    if (info.isEmpty()) {
        const QString command = GetCommandText();
        const QString first = FirstWordOf(command);
        if (IsFile(command)) {
            HideLookup();
            info = QStringLiteral("\\*> Lokale Datei...");
        } else if (!first.isEmpty()) {
            HideLookup();
            const int index = FMatchCommands.FindByShortCut(first);
            if (index >= 0)
                info = QStringLiteral("\\*%1\\* ausführen...").arg(FMatchCommands[index].Description);
            else if ((first.startsWith(QLatin1Char('#')) || first.startsWith(QLatin1Char('$'))) && first.size() > 1)
                info = QStringLiteral("> \\*[EINGABETASTE] drücken, um den Wert umzuwandeln.");
            else
                info = QStringLiteral("> \\*[STRG]+ [EINGABETASTE] drücken, um diesen Befehl zu erstellen.");
        } else if (FCommands->IsEmpty()) {
            info = QStringLiteral("> ") + FirstStartHint;
        } else {
            info = QStringLiteral("> \\*Warte auf Befehl...");
        }
    }
    // Every text gets the same leading markup for the info line; repaint draws at once, so the
    // text shows even while a caller keeps the event loop busy afterwards.
    cntCommandInfo->SetText(QStringLiteral("\\#6\\#") + info);
    cntCommandInfo->repaint();
}

// --- matching ----------------------------------------------------------------------------------

void TFormMain::MatchCommands(const QString &text, bool showAll)
{
    // Set by ShowResult and PrepareCommand while they write into the entry, so their own text
    // changes do not start a new match.
    if (FUpdating)
        return;
    const QString trimmed = text.trimmed();
    const QString first = FirstWordOf(trimmed);
    const QString raw = edtCommand->text();
    // Ctrl+Space lists every command whatever the caret: the test is for typing only.
    if (!showAll && edtCommand->cursorPosition() > first.size() && first.size() < raw.size()
        && raw.at(first.size()) != QLatin1Char(' ')) {
        HideLookup();
        return;
    }

    // The previous match, notes, hand cursor and colour swatch are cleared before any early
    // return, so none of them outlives the text that produced it.
    FMatchCommands.Clear();
    tbiInfo->hide();
    tbiInfoSpacer->hide();
    FNotes.clear();
    cntCommandInfo->SetHandCursor(false);
    cntColorPreview->setPalette(palette());
    cntColorPreview->hide();
    FPreviewColor = clNone;
    LayoutParts();

    QString expression = trimmed;
    // An empty first word or an arithmetic expression matches no command; showAll skips this test
    // so Ctrl+Space can list everything from an empty line.
    if (!showAll && (first.isEmpty() || IsExpression(expression, false))) {
        HideLookup();
        UpdateCommandInfo({});
        return;
    }
    // An existing file path is never matched against the shortcuts.
    if (IsFile(trimmed)) {
        UpdateCommandInfo({});
        return;
    }
    // A colour code gets a live swatch once something follows its '#' or '$'; the sign alone only
    // updates the info text.
    if (!showAll && (first.startsWith(QLatin1Char('#')) || first.startsWith(QLatin1Char('$')))) {
        if (first.size() > 1)
            PreviewColorCode(first);
        UpdateCommandInfo({});
        return;
    }
    TCommandList found;
    // Waits for the preparation started by FCommandsPreparer.Start, so the filter sees a ready
    // list.
    FCommandsPreparer.Finish();
    // showAll filters with an empty pattern; a zero result and an empty list both count as no
    // match.
    if (FCommands->CreateFilter(showAll ? QString() : first, found) == 0 || found.IsEmpty()) {
        UpdateCommandInfo({});
        return;
    }

    // The summary depends on the match count: one match shows description and shortcut; up to
    // three show shortcut, number and description; four or more show only the shortcut from the
    // tenth on, and before that the number plus a description cut to 10 characters for items whose
    // shortcut equals the first one's ignoring case, or just the number otherwise. n is the
    // 1-based position that Alt+n picks.
    const int count = found.Count();
    QString info;
    for (const TCommandItem &item : found) {
        FMatchCommands.Add(item);
        const int n = FMatchCommands.Count();
        QString part;
        if (count == 1) {
            part = QStringLiteral("\\*%1 [\\$21ab69\\$%2\\$0\\$]\\* ausführen...").arg(item.Description, item.ShortCut);
        } else if (count <= 3) {
            part = QStringLiteral("\\*\\~%1\\~\\* [%2] %3").arg(item.ShortCut).arg(n).arg(item.Description);
        } else if (n >= 10) {
            part = QStringLiteral("\\*\\~%1\\~\\*").arg(item.ShortCut);
        } else if (item.ShortCut.compare(found[0].ShortCut, Qt::CaseInsensitive) == 0) {
            QString description = item.Description;
            if (description.size() > 10)
                description = description.left(10) + QStringLiteral("...");
            part = QStringLiteral("\\*\\~%1\\~\\* [%2] %3").arg(item.ShortCut).arg(n).arg(description);
        } else {
            part = QStringLiteral("\\*\\~%1\\~\\* [%2]").arg(item.ShortCut).arg(n);
        }
        if (!info.isEmpty())
            info += QStringLiteral(" • ");
        info += part;
    }
    UpdateCommandInfo(info);
    // Only a single match makes the info line clickable.
    cntCommandInfo->SetHandCursor(count == 1);
    // Only the first match's notes are kept, and the Info button is shown just when they are not
    // empty.
    FNotes = found[0].Notes;
    tbiInfo->setVisible(!FNotes.isEmpty());
    tbiInfoSpacer->setVisible(!FNotes.isEmpty());
    // The suggestion list needs at least two entries; with one match the info line alone offers
    // it.
    if (count > 1)
        ShowLookup(found, first);
    else
        HideLookup();
}

void TFormMain::LinkClick(int link)
{
    // Indexes outside the current match list are ignored.
    if (link < 0 || link >= FMatchCommands.Count())
        return;
    // Writing the shortcut replaces the typed parameters and, through textChanged, matches again,
    // so ExecuteFirstMatch runs the first entry of the fresh match list.
    UpdateCommandText(FMatchCommands[link].ShortCut);
    ExecuteFirstMatch();
}

void TFormMain::ExecuteFirstMatch()
{
    if (!FMatchCommands.IsEmpty()) {
        // A copy, because PrepareCommand can match again and rebuild FMatchCommands while the item
        // is in use.
        const TCommandItem item = FMatchCommands[0];
        QPointer<TFormMain> self(this);
        // True means the command was handled, including when it now waits for parameters; a
        // destroyed window must not be touched further.
        if (PrepareCommand(item) || !self)
            return;
        // A failed internal-browser command only selects the text, without the error flash.
        if (item.Flags & cfInternalBrowser) {
            edtCommand->selectAll();
            return;
        }
    }
    // Reached with no matches or after a failed start.
    SignalError(100);
    edtCommand->selectAll();
}

void TFormMain::SignalError(int duration)
{
    // The error flash runs a local event loop, so it counts towards FRunDepth and a Shutdown
    // arriving meanwhile is deferred until it ends.
    ++FRunDepth;
    emit ErrorSignaled();
    QApplication::beep();
    const QColor previous = cntCommandInfo->Color();
    cntCommandInfo->SetColor(ColorOf(ErrorColor));
    cntCommandInfo->repaint();
    QElapsedTimer timer;
    timer.start();
    // Events keep flowing for the whole duration, 100 ms at every call in this window, while the
    // info line shows the error colour.
    while (timer.elapsed() < duration)
        TKVEnvironment::ProcessMessages(10);
    cntCommandInfo->SetColor(previous);
    cntCommandInfo->repaint();
    --FRunDepth;
    // Only the outermost nested loop carries out a deferred shutdown, queued so that it runs after
    // this call has returned.
    if (FRunDepth == 0 && FShutdownPending)
        QMetaObject::invokeMethod(this, &TFormMain::Shutdown, Qt::QueuedConnection);
}

void TFormMain::ResetCommandLine(bool hideWindow)
{
    // Clearing fires textChanged, so the match state is reset through MatchCommands as well.
    edtCommand->clear();
    cntCommandInfo->SetHandCursor(false);
    HideLookup();
    UpdateCommandInfo({});
    if (hideWindow)
        hide();
}

void TFormMain::ShowResult(const QString &value, bool lock, bool applyLowerCase)
{
    // With lock, FUpdating keeps setText from matching again and replacing the result's info; the
    // old value is restored afterwards, so a lock set by an outer caller survives.
    const bool wasUpdating = FUpdating;
    if (lock)
        FUpdating = true;
    ResetCommandLine(false);
    QString text = value;
    // Lower-casing applies only when the caller allows it and the setting asks for it; calculator
    // and number conversions pass false.
    if (applyLowerCase && FSettings && FSettings->LowerCase)
        text = text.toLower();
    text = text.trimmed();
    edtCommand->setText(text);
    edtCommand->selectAll();
    // An empty result and a bare "0" are never copied to the clipboard.
    if (!text.isEmpty() && text != QLatin1String("0") && FSettings && FSettings->AutoClipboard) {
        if (QClipboard *clipboard = QGuiApplication::clipboard())
            clipboard->setText(text);
    }
    FUpdating = wasUpdating;
}

// --- colours ----------------------------------------------------------------------------------

void TFormMain::ShowColorPreview(TColor color)
{
    // clNone keeps the window's own palette; any other colour fills the swatch and uses a shade
    // darkened by 32 per channel as its text colour.
    FPreviewColor = color;
    QPalette preview = palette();
    if (color != clNone) {
        preview.setColor(QPalette::Window, ColorOf(color));
        preview.setColor(QPalette::WindowText, ColorOf(DarkenColor(color, 32, 32, 32, false)));
    }
    cntColorPreview->setPalette(preview);
    // Showing the swatch moves the entry to the right, which LayoutParts works out from the
    // swatch's visibility.
    cntColorPreview->show();
    LayoutParts();
}

void TFormMain::PreviewColorCode(const QString &code)
{
    ShowColorPreview(ColorCodeToColor(code.trimmed()));
}

void TFormMain::ShowColorValue(bool fromInput)
{
    // The mode comes from the settings unless the value was typed, in which case the entry's '#'
    // or '$' decides; cmOther produces no text at all.
    TColorMode mode = ColorModeFromSetting(FSettings ? FSettings->ColorMode : QString());
    const QString first = FirstWord();
    if (fromInput && !first.isEmpty()) {
        if (first.startsWith(QLatin1Char('#')))
            mode = cmHtml;
        else if (first.startsWith(QLatin1Char('$')))
            mode = cmDelphi;
    }
    if (mode == cmOther)
        return;
    ShowResult(ColorToCode(FPreviewColor, mode), true, true);
}

// Keypad '*' inverts, '+' lightens by 4 per channel, and any other key darkens by 4; HandleKey
// sends only these three keys here.
void TFormMain::ColorStep(int key)
{
    TColor color = FPreviewColor;
    if (key == Qt::Key_Asterisk)
        color = InvertColor(color);
    else if (key == Qt::Key_Plus)
        color = LightenColor(color, 4, 4, 4, true);
    else
        color = DarkenColor(color, 4, 4, 4, true);
    ShowColorPreview(color);
    ShowColorValue(true);
}

// The window is hidden while the dialog runs and shown again whether the dialog was accepted or
// not; with no preview the dialog starts at black.
void TFormMain::OpenColorDialog()
{
    hide();
    quint32 color = FPreviewColor == clNone ? clBlack : FPreviewColor;
    if (TColorDialog::Execute(color, this)) {
        ShowColorPreview(color);
        ShowColorValue(false);
    }
    show();
    cntColorPreview->setCursor(Qt::PointingHandCursor);
    edtCommand->setFocus();
}

void TFormMain::OpenCalculator()
{
    hide();
    TCalculatorDialog dialog;
    // The increment grows by 5 per scaling step: mode 2 gives 40 + 10 = 50.
    dialog.SetScaleIncrement(40 + 5 * int(FSettings ? FSettings->ScalingMode : 0));
    const bool ok = dialog.exec() == QDialog::Accepted;
    show();
    if (ok)
        ShowResult(CalcResultText(dialog.Value()), true, false);
    edtCommand->setFocus();
}

void TFormMain::OpenMagnifier()
{
    ResetCommandLine(true);
    // One magnifier is made on first use and reused afterwards; the destructor deletes it.
    if (!FMagnifier) {
        auto *magnifier = new TMagnifier;
        FMagnifier = magnifier;
        // A picked colour stops the magnifier, shows the colour and its code, and brings the
        // command line back through FileRun.
        connect(magnifier, &TMagnifier::ColorPicked, this, [this, magnifier](quint32 color) {
            magnifier->Stop();
            ShowColorPreview(color);
            ShowColorValue(false);
            FileRun();
        });
    }
    static_cast<TMagnifier *>(FMagnifier.data())->Start();
}

// --- titles and menus ---------------------------------------------------------------------------

void TFormMain::UpdateToDoTitle()
{
    UpdateTitle(ToDoOpenCountText(FToDoList ? FToDoList->OpenCount() : 0));
}

void TFormMain::UpdateInstanceMenu()
{
    // The menu is rebuilt from scratch on each change of the instance list.
    mnuInstances->clear();
    if (FInstances) {
        for (qsizetype i = 0; i < FInstances->Count(); ++i) {
            const TInstanceItem &entry = FInstances->Item(i);
            QAction *item = mnuInstances->addAction(QStringLiteral("%1: %2").arg(entry.Origin, entry.Description));
            // Each entry captures the instance's guarded reference and its description rather than
            // its index, because the list can change while the question box is open.
            const QPointer<QObject> window = entry.Reference;
            const QString description = entry.Description;
            connect(item, &QAction::triggered, this, [this, window, description] {
                const int answer = QMessageBox::question(
                    nullptr, QStringLiteral("Bestätigen"),
                    QStringLiteral("Sind Sie sicher, dass Sie die laufende Instanz\r\r   \"%1\"\r\rbeenden möchten?")
                        .arg(description),
                    QMessageBox::Yes | QMessageBox::No, QMessageBox::No);
                if (answer != QMessageBox::Yes || !FInstances)
                    return;
                // The list may have changed while the question was open: find the entry again.
                for (qsizetype j = 0; j < FInstances->Count(); ++j) {
                    // An instance whose object is gone leaves a null reference, which matches
                    // nothing, so nothing is removed for it.
                    if (window && FInstances->Item(j).Reference == window) {
                        FInstances->Remove(j);
                        break;
                    }
                }
                UpdateInstanceMenu();
            });
        }
    }
    // An empty submenu is hidden rather than shown disabled.
    mnuInstances->menuAction()->setVisible(!mnuInstances->isEmpty());
}

// --- hotkeys and showing ------------------------------------------------------------------------

int TFormMain::RegisterHotKeys(bool sleep)
{
    // All four hotkeys are released and their ids zeroed before anything is registered, so
    // registering again never collides with this window's own keys.
    for (int *id : {&FHotKeyMain, &FHotKeySmartPad, &FHotKeyToDoList, &FHotKeySpeedCommander}) {
        if (*id != 0)
            TKVEnvironment::UnregisterHotKey(this, *id);
        *id = 0;
    }
    if (sleep)
        return 0;
    // The result is a bit mask of refused keys: 1 for the command line, 2 for the SmartPad, 4 for
    // the to-do list; 6 means both tool keys were taken by another program. The result of the
    // VkScroll key is not reported.
    int refused = 0;
    if (FSettings
        && !TKVEnvironment::RegisterHotKey(this, FHotKeyMain, unsigned(FSettings->HotKeyModifier),
                                           unsigned(FSettings->HotKeyVirtualKey)))
        refused |= 1;
    TKVEnvironment::RegisterHotKey(this, FHotKeySpeedCommander, 0, VkScroll);
    if (FSettings && FSettings->SmartPad().HotKey
        && !TKVEnvironment::RegisterHotKey(this, FHotKeySmartPad, FSettings->SmartPad().HotKeyModifier,
                                           FSettings->SmartPad().HotKeyVirtualKey))
        refused |= 2;
    if (FSettings && FSettings->ToDoList().HotKey
        && !TKVEnvironment::RegisterHotKey(this, FHotKeyToDoList, unsigned(FSettings->ToDoList().HotKeyModifier),
                                           FSettings->ToDoList().HotKeyVirtualKey))
        refused |= 4;
    return refused;
}

void TFormMain::SetSleep(bool sleep)
{
    RegisterHotKeys(sleep);
}

bool TFormMain::event(QEvent *e)
{
    // Hotkey events are always consumed. Each handler checks self again, because opening a tool
    // runs a modal loop in which the window may be destroyed.
    if (e->type() == korvel::TKVHotKeyEvent::Type()) {
        const int id = static_cast<korvel::TKVHotKeyEvent *>(e)->Id();
        QPointer<TFormMain> self(this);
        // Id 0 stands for a hotkey that is not registered, so it never matches.
        if (id != 0 && id == FHotKeyMain)
            FileRun();
        if (self && id != 0 && id == FHotKeySmartPad) {
            OpenSmartPad();
            if (self && ShiftRule())
                return true;
        }
        if (self && id != 0 && id == FHotKeyToDoList) {
            OpenToDoList();
            if (self && ShiftRule())
                return true;
        }
        if (self && id != 0 && id == FHotKeySpeedCommander)
            ToggleFileManager();
        return true;
    }
    return QWidget::event(e);
}

void TFormMain::FileRun()
{
    // With the application in the background and the window already showing, the hotkey only
    // brings it forward and focuses the entry.
    if (QGuiApplication::applicationState() != Qt::ApplicationActive) {
        if (isVisible()) {
            TKVEnvironment::ForceForeground(korvel::TKVWindow(winId()));
            activateWindow();
            edtCommand->setFocus();
            return;
        }
    }
    // A modal browser window in front runs in a process of its own: asked to close like the
    // tool windows below.
    bool formClosed = TFormWebBrowser::CloseModal();
    QWidget *active = QApplication::activeWindow();
    // Any other visible window of the application in front is treated as a tool window and closed,
    // and this window takes its place.
    if (!formClosed && active && active != this && active->isVisible()) {
        // A tool window in front is closed (the command manager closes with OK); queued, so
        // that a modal window's own loop unwinds before this window comes up.
        QPointer<QWidget> tool(active);
        QMetaObject::invokeMethod(
            this,
            [tool] {
                // Windows implementing IHotKeyClose decide themselves how to close; any other
                // window gets a plain close, and one that vanished before the queued call runs is
                // skipped.
                if (auto *own = dynamic_cast<IHotKeyClose *>(tool.data()))
                    own->CloseByHotKey();
                else if (tool)
                    tool->close();
            },
            Qt::QueuedConnection);
        formClosed = true;
    }
    // A hidden window is shown; an already visible one, with nothing closed, opens the SmartPad on
    // this second press instead.
    if (isHidden()) {
        show();
    } else if (!formClosed) {
        QPointer<TFormMain> self(this);
        OpenSmartPad();
        if (!self || ShiftRule())
            return;
    }
    raise();
    activateWindow();
    if (edtCommand->isEnabled())
        edtCommand->setFocus();
    // Forcing the window forward only works once it is exposed; otherwise eventFilter calls
    // BringToFront at the first expose event.
    if (windowHandle() && windowHandle()->isExposed())
        BringToFront();
    else
        FFrontOnExpose = true;
}

void TFormMain::BringToFront()
{
    FFrontOnExpose = false;
    // ForceForeground is asked only when Qt does not already see this window as active.
    if (!isActiveWindow())
        TKVEnvironment::ForceForeground(korvel::TKVWindow(winId()));
    // Hidden while it had the focus, the window keeps being Qt's focus window, so taking the
    // focus again changes nothing Qt would tell the widgets about.
    if (QGuiApplication::focusWindow() == windowHandle() && QApplication::activeWindow() != this)
        QApplication::setActiveWindow(this);
}

void TFormMain::OpenSmartPad()
{
    ExecuteTool(this, [] { TFormSmartPad::Execute(); });
}

void TFormMain::OpenTextEditor(const QString &fileName)
{
    ExecuteTool(this, [fileName] { TFormTextEditor::Execute(fileName); });
}

bool TFormMain::OpenImageEditor(const QString &fileName)
{
    bool picked = false;
    QPointer<TFormMain> self(this);
    // The flag is captured by reference; this is sound because ExecuteTool calls the lambda before
    // it returns.
    ExecuteTool(this, [fileName, &picked] { picked = TFormImageEditor::Execute(fileName); });
    const TColor color = TFormImageEditor::PickedColor();
    // True only when the window survived, the editor reported a pick and the pick is a real
    // colour.
    if (!self || !picked || color == clNone)
        return false;
    ShowColorPreview(color);
    ShowColorValue(false);
    return true;
}

bool TFormMain::AskTextEditorForAnyFile()
{
    return AskYesNo(this, QStringLiteral("Bestätigen"),
                    QStringLiteral("Für diese Datei steht kein spezieller Editor zur Verfügung!\n\nMöchten Sie den "
                                   "Inhalt stattdessen als normalen Text laden?"));
}

bool TFormMain::OpenCommands(const QString &shortCut)
{
    const bool result = TFormCommands::Execute(shortCut, *FCommands, FCommandFile, this);
    // The command manager may have edited the list, so its preparation is started again; the
    // result is passed on, and HandleKey re-matches the entry when it is true.
    FCommandsPreparer.Start();
    return result;
}

void TFormMain::OpenSettings()
{
    // Both the settings and the shared data module are needed, since a successful dialog reloads
    // skin and scaling through the latter.
    if (!FSettings || !TDataModShared::Current())
        return;
    struct THotKey
    {
        bool Active;
        qint32 Modifier;
        quint32 Key;
    };
    // The three rows: the command line's (always active), the SmartPad's, the to-do list's.
    auto current = [this]() -> std::array<THotKey, 3> {
        return {{{true, FSettings->HotKeyModifier, quint32(FSettings->HotKeyVirtualKey)},
                 {FSettings->SmartPad().HotKey, qint32(FSettings->SmartPad().HotKeyModifier),
                  FSettings->SmartPad().HotKeyVirtualKey},
                 {FSettings->ToDoList().HotKey, FSettings->ToDoList().HotKeyModifier,
                  FSettings->ToDoList().HotKeyVirtualKey}}};
    };
    // Writes one row back into the settings; row 0 has no on/off switch, so its Active value is
    // not stored.
    auto put = [this](int row, const THotKey &k) {
        if (row == 0) {
            FSettings->HotKeyModifier = k.Modifier;
            FSettings->HotKeyVirtualKey = qint32(k.Key);
        } else if (row == 1) {
            FSettings->SmartPad().HotKey = k.Active;
            FSettings->SmartPad().HotKeyModifier = quint32(k.Modifier);
            FSettings->SmartPad().HotKeyVirtualKey = k.Key;
        } else {
            FSettings->ToDoList().HotKey = k.Active;
            FSettings->ToDoList().HotKeyModifier = k.Modifier;
            FSettings->ToDoList().HotKeyVirtualKey = k.Key;
        }
    };
    // The hotkeys before the dialog, compared row by row afterwards to tell a newly refused key
    // from one that was already refused.
    const std::array<THotKey, 3> old = current();
    QPointer<TFormMain> self(this);
    hide();
    const bool ok = TFormSettings::Execute();
    if (!self)
        return;
    // A restore may have replaced the command list.
    FCommandsPreparer.Start();
    if (ok) {
        // While the hotkeys are asleep nothing is registered; the new values take effect when
        // sleep is switched off.
        if (!xctFileSleep->isChecked()) {
            // All of ours are released before the new set is grabbed, so two rows can swap keys.
            const int refused = RegisterHotKeys(false);
            const std::array<THotKey, 3> now = current();
            static const QString rowNames[3] = {QStringLiteral("Befehlszeile öffnen"), QStringLiteral("SmartPad öffnen"),
                                                QStringLiteral("ToDo-Liste öffnen")};
            bool putBack = false;
            for (int row = 0; row < 3; ++row) {
                const bool changed = now[row].Active != old[row].Active || now[row].Modifier != old[row].Modifier
                                     || now[row].Key != old[row].Key;
                // Row r corresponds to bit 1 << r of the mask from RegisterHotKeys, so 1, 2 and 4
                // line up with rows 0, 1 and 2; a refused key that was not changed brings no
                // warning.
                if (!(refused & (1 << row)) || !changed)
                    continue;
                QMessageBox::warning(nullptr, QStringLiteral("Hotkey nicht verfügbar"),
                                     QStringLiteral("Die Tastenkombination %1 wird bereits von einem anderen Programm "
                                                    "verwendet.\nFür „%2“ gilt weiterhin die bisherige Einstellung.")
                                         .arg(TFormSettings::HotKeyText(now[row].Modifier, int(now[row].Key)),
                                              rowNames[row]));
                // The refused row gets its old keys back, so the stored settings never name a key
                // this window could not grab.
                put(row, old[row]);
                putBack = true;
            }
            // The stored hotkeys are the working ones.
            if (putBack) {
                RegisterHotKeys(false);
                FSettings->Save();
            }
        }
        TDataModShared::Current()->UpdateSkin();
        TDataModShared::Current()->UpdateScaling();
        // The scaling may have changed, so the fixed size is computed again.
        setFixedSize(ScaleSize(480), ScaleSize(86));
    }
    if (self) {
        show();
        raise();
        activateWindow();
    }
}

void TFormMain::OpenAbout()
{
    TAboutInfo info = TAboutInfo::FromProgram(Caption, FWebsite);
    if (FSettings) {
        info.HotKeyModifier = FSettings->HotKeyModifier;
        info.HotKeyVirtualKey = int(FSettings->HotKeyVirtualKey);
    }
    TFormAbout::Execute(info, this);
}

void TFormMain::OpenToDoList()
{
    ExecuteTool(this, [] { TFormToDoList::Execute(); });
}

bool TFormMain::ShiftRule()
{
    // Callers stop their own follow-up when this returns true, since the command line has then
    // been cleared and hidden.
    if (!ShiftHeld())
        return false;
    ResetCommandLine(true);
    return true;
}

void TFormMain::ToggleFileManager()
{
    // Such windows do not exist on most desktops; the search then finds nothing. Requests that
    // cannot be sent are ignored.
    korvel::IKVDesktop *desktop = korvel::Desktop();
    if (!desktop)
        return;
    // The window with this class is sought first; only when it exists is Enter sent and the title
    // match brought forward and maximized, otherwise the title match alone is minimized.
    const korvel::TKVWindow taskSwitch = TKVEnvironment::GetWindowHandle(QStringLiteral("MfxTaskSwitch"),
                                                                         TKVEnvironment::wetClass);
    const korvel::TKVWindow commander = TKVEnvironment::GetWindowHandle(QStringLiteral("SpeedCommander"),
                                                                        TKVEnvironment::wetTitle);
    if (taskSwitch) {
        // A key press alone would leave the receiver believing Enter is still held.
        desktop->SendKey(taskSwitch, VkReturn, 0, true);
        desktop->SendKey(taskSwitch, VkReturn, 0, false);
        if (commander) {
            TKVEnvironment::ForceForeground(commander);
            desktop->WindowRequest(commander, korvel::wrMaximize);
        }
    } else if (commander) {
        desktop->WindowRequest(commander, korvel::wrMinimize);
    }
}

void TFormMain::CheckForUpdate()
{
    const QString failed = QStringLiteral("%1 - Update fehlgeschlagen").arg(Caption);
    // Every outcome except a decline or a started update is reported in a message box.
    switch (FCheckForUpdate()) {
    case uoNone:
        QMessageBox::information(this, QStringLiteral("Hinweis"),
                                 QStringLiteral("Sie benutzen bereits die aktuelle Version von Ziven!"));
        break;
    case uoDeclined:
        break;
    case uoCheckFailed:
        QMessageBox::warning(this, failed, QStringLiteral("Die Suche nach Updates ist fehlgeschlagen."));
        break;
    case uoInstallFailed:
        QMessageBox::warning(this, failed, QStringLiteral("Das Update konnte nicht installiert werden."));
        break;
    case uoStarted:
        // The new program waits for this one: the way out that lets the windows save.
        QMetaObject::invokeMethod(this, &TFormMain::Shutdown, Qt::QueuedConnection);
        break;
    }
}

void TFormMain::Shutdown()
{
    // Makes closeEvent accept the close instead of merely hiding the window.
    FForceClose = true;
    // Every macro run is asked to stop, also one paused elsewhere: its wait loop sits on the
    // stack above the main loop, which could never end under it.
    TDataModScript::StopAllRuns();
    // The deferred shutdown is carried out by whichever of PrepareCommand or SignalError brings
    // FRunDepth back to zero.
    if (FRunDepth > 0) {
        // A start sequence or an error flash is on the stack with events flowing: end once it
        // has unwound, never under it. A modal browser window it waits for is closed first.
        FShutdownPending = true;
        TFormWebBrowser::CloseModal();
        return;
    }
    FShutdownPending = false;
    // close goes through closeEvent, which accepts it now that FForceClose is set.
    close();
}

void TFormMain::closeEvent(QCloseEvent *e)
{
    // A close from the title bar or by the window manager only hides the window; only Shutdown
    // ends the program.
    if (!FForceClose) {
        e->ignore();
        hide();
        return;
    }
    // A close requested while nested loops run is turned into a pending shutdown, in the same way
    // as in Shutdown.
    if (FRunDepth > 0) {
        e->ignore();
        FShutdownPending = true;
        TDataModScript::StopAllRuns();
        TFormWebBrowser::CloseModal();
        return;
    }
    e->accept();
    HideLookup();
    if (trayIcon)
        trayIcon->hide();
    // Listeners of Ended do the actual exit work; this window only tidies its own list and icon
    // first.
    emit Ended();
}

void TFormMain::showEvent(QShowEvent *e)
{
    setFixedSize(ScaleSize(480), ScaleSize(86));
    // Drops any key swallow left over from the last time the window was shown.
    FSuppressKey = false;
    FIdleTimer.start();
    QWidget::showEvent(e);
}

void TFormMain::resizeEvent(QResizeEvent *e)
{
    LayoutParts();
    // The suggestion list is placed in screen coordinates under the entry, so a resize or a move
    // would leave it in the wrong place; it is closed instead.
    HideLookup();
    QWidget::resizeEvent(e);
}

void TFormMain::moveEvent(QMoveEvent *e)
{
    HideLookup();
    QWidget::moveEvent(e);
}

void TFormMain::changeEvent(QEvent *e)
{
    // Losing the activation also closes the suggestion list, which never takes the focus itself.
    if (e->type() == QEvent::ActivationChange && !isActiveWindow())
        HideLookup();
    QWidget::changeEvent(e);
}

void TFormMain::IdleStep()
{
    // The timer stops once the window is hidden, but this last step still runs to the end.
    if (!isVisible())
        FIdleTimer.stop();
    try {
        const QString text = GetCommandText();
        // The flag is set before validating, so an idle step running during validation cannot
        // start a second one.
        if (!TKVEnvironment::GetFlag(ValidatedFlag, false, true)) {
            TKVEnvironment::SetFlag(ValidatedFlag, true);
            TCommandValidation::ValidateCommandList(*FCommands, this);
        }
        const bool shift = ShiftHeld();
        if (!FMatchCommands.IsEmpty() && shift) {
            const TCommandItem &match = FMatchCommands[0];
            // An internal-browser command whose target starts with "http" shows the SHIFT label.
            if (match.Execute.startsWith(QLatin1String("http"), Qt::CaseInsensitive) && (match.Flags & cfInternalBrowser)) {
                cntShiftState->setText(QStringLiteral("SHIFT"));
                cntShiftState->show();
                return;
            }
            // The first match's target is prepared on its own, without the typed parameters; SHIFT
            // shows when the target resolves to an existing file and its parameters contain both
            // '{' and '}'.
            const TCommandItem bare = TCommandList::PrepareCommand(match.Execute.trimmed());
            QString params, execute;
            bool userPath = false;
            if (TCommandList::PrepareExecute(bare, bare.Execute, false, params, execute)
                && IsFile(TDataModScript::LocateFullPath(execute, userPath)) && params.contains(QLatin1Char('{'))
                && params.contains(QLatin1Char('}'))) {
                cntShiftState->setText(QStringLiteral("SHIFT"));
                cntShiftState->show();
                return;
            }
        }
        // A typed file path with Shift shows DETAILS for a known executable type and EDIT
        // otherwise, matching what Shift+Enter does in HandleKey.
        if (IsFile(text) && shift) {
            FExecutableType = TKVEnvironment::GetExecutableType(text, true);
            cntShiftState->setText(FExecutableType != TKVEnvironment::etUnknown ? QStringLiteral("DETAILS")
                                                                                 : QStringLiteral("EDIT"));
            cntShiftState->show();
            return;
        }
        // Any other state hides the label.
        cntShiftState->hide();
    } catch (...) {
        // The idle step is advisory; nothing it meets may end the program.
    }
}

// --- notifications -----------------------------------------------------------------------------

void TFormMain::ObServerNotification(int typeId, int actionId, std::intptr_t dataPtr)
{
    if (typeId != korvel::otApplication)
        return;
    switch (actionId) {
    case korvel::oaInstanceAdded:
        UpdateInstanceMenu();
        break;
    case korvel::oaToDoChanged:
        UpdateToDoTitle();
        break;
    case korvel::oaMacroCommand:
        // A nonzero value enables the entry and a zero value disables it.
        edtCommand->setEnabled(dataPtr != 0);
        if (edtCommand->isEnabled() && isVisible())
            edtCommand->setFocus();
        break;
    case korvel::oaBusyBegin:
        // Only a begin without data counts for the busy state; the matching end always decrements,
        // and SetBusy ignores an end at zero.
        if (dataPtr == 0)
            SetBusy(true);
        break;
    case korvel::oaBusyEnd:
        SetBusy(false);
        break;
    case korvel::oaExecuteCommand:
        // The value is the address of a QString owned by the sender, valid during this call.
        if (dataPtr)
            RunText(*reinterpret_cast<const QString *>(dataPtr));
        break;
    default:
        break;
    }
}

void TFormMain::SetBusy(bool busy)
{
    if (busy) {
        // A counter, so nested begin and end pairs work: the cursor and loader change only on the
        // 0 to 1 and 1 to 0 steps, and an extra end at zero does nothing.
        if (FBusy++ == 0) {
            QGuiApplication::setOverrideCursor(Qt::BusyCursor);
            imgLoader->show();
        }
    } else if (FBusy > 0 && --FBusy == 0) {
        imgLoader->hide();
        QGuiApplication::restoreOverrideCursor();
    }
    // Events are processed at once, so the loader shows before a blocking start follows.
    TKVEnvironment::ProcessMessages();
}

bool TFormMain::Busy() const
{
    return FBusy > 0;
}

void TFormMain::RunText(const QString &text)
{
    // The parameters already typed stay: the suggestion list hands over only the shortcut.
    const QString line = (text + QLatin1Char(' ') + AfterFirstSpace(edtCommand->text())).trimmed();
    edtCommand->setText(line);
    edtCommand->setCursorPosition(int(line.size()));
    HandleEnter();
}

// --- keys --------------------------------------------------------------------------------------

QString TFormMain::FirstWord() const
{
    return FirstWordOf(GetCommandText());
}

bool TFormMain::IgnoreSpace() const
{
    // True swallows the space: when the text already starts with one, when the caret is at the
    // start, or when the whole text is selected, a space would otherwise begin the line.
    const QString text = edtCommand->text();
    return text.startsWith(QLatin1Char(' ')) || edtCommand->cursorPosition() == 0
           || (edtCommand->hasSelectedText() && edtCommand->selectedText().size() == text.size());
}

bool TFormMain::eventFilter(QObject *watched, QEvent *e)
{
    // The delayed half of FileRun: the first exposure after a hotkey brings the window to the
    // front.
    if (watched == windowHandle() && e->type() == QEvent::Expose && FFrontOnExpose && windowHandle()->isExposed())
        BringToFront();
    if (watched == edtCommand) {
        if (e->type() == QEvent::KeyPress) {
            auto *key = static_cast<QKeyEvent *>(e);
            if (HandleKey(key->key(), key->modifiers()))
                return true;
            // Swallows one more key press after it was set; showEvent clears the flag.
            if (FSuppressKey) {
                FSuppressKey = false;
                return true;
            }
        } else if (e->type() == QEvent::KeyRelease || e->type() == QEvent::FocusIn) {
            // Runs the idle step at once on key release and focus, so the Shift label follows the
            // key without waiting for the timer.
            IdleStep();
        }
    } else if (watched == cntColorPreview && e->type() == QEvent::MouseButtonRelease) {
        OpenColorDialog();
        return true;
    }
    return QWidget::eventFilter(watched, e);
}

// One key event carries key and character: a key that acts is consumed whole, so "suppress"
// needs no flag here.
bool TFormMain::HandleKey(int key, Qt::KeyboardModifiers modifiers)
{
    const bool keypad = modifiers.testFlag(Qt::KeypadModifier);
    // The keypad flag is kept apart from the modifiers that are compared, so keypad keys pass the
    // same tests as main-keyboard keys, and keypad tells the two apart where it matters.
    const Qt::KeyboardModifiers mods = modifiers & (Qt::ShiftModifier | Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier);
    const bool enter = key == Qt::Key_Return || key == Qt::Key_Enter;
    const QString first = FirstWord();
    const bool startsWithDigit = !first.isEmpty() && first.at(0) >= u'0' && first.at(0) <= u'9';
    const bool colorCode = first.startsWith(QLatin1Char('#')) || first.startsWith(QLatin1Char('$'));

    if (mods == Qt::NoModifier) {
        if (enter) {
            HandleEnter();
            return true;
        }
        switch (key) {
        // Escape steps back one stage at a time: close the list; else, with an empty or fully
        // selected line, clear and hide the window; else select the whole line.
        case Qt::Key_Escape:
            if (LookupVisible())
                HideLookup();
            else if (edtCommand->text().isEmpty()
                     || (edtCommand->hasSelectedText() && edtCommand->selectedText() == edtCommand->text()))
                ResetCommandLine(true);
            else
                edtCommand->selectAll();
            return true;
        case Qt::Key_Space:
            return IgnoreSpace();
        case Qt::Key_PageUp:
        case Qt::Key_PageDown:
        case Qt::Key_Up:
        case Qt::Key_Down:
        case Qt::Key_Home:
        case Qt::Key_End:
            // The navigation keys are taken only while the list is shown; otherwise the line edit
            // moves the caret as usual.
            return LookupVisible() && LookupKey(key);
        case Qt::Key_F1:
            HideLookup();
            OpenAbout();
            return true;
        default:
            return false;
        }
    }
    if (mods == Qt::ShiftModifier) {
        if (enter) {
            const QString text = GetCommandText();
            // Shift+Enter on a file chooses a viewer: a details window for known executable types,
            // the image editor for supported images, and the text editor for supported text or
            // after the user agrees to load it as text.
            if (IsFile(text)) {
                FExecutableType = TKVEnvironment::GetExecutableType(text, true);
                if (FExecutableType != TKVEnvironment::etUnknown) {
                    UpdateCommandInfo(QStringLiteral("Details werden gelesen..."));
                    // The callback gets a guarded pointer, because the details window may finish
                    // after this window is gone.
                    TFormFileInfo::Execute(text, FExecutableType, [self = QPointer<TFormMain>(this)] {
                        if (self)
                            self->UpdateCommandInfo({});
                    }, this);
                    return true;
                }
                if (TFormImageEditor::IsSupportedFile(text)) {
                    HideLookup();
                    QPointer<TFormMain> self(this);
                    const bool picked = OpenImageEditor(text);
                    if (self && !picked)
                        ResetCommandLine(true);
                    return true;
                }
                if (TFormTextEditor::IsSupportedFile(text) || AskTextEditorForAnyFile()) {
                    HideLookup();
                    OpenTextEditor(text);
                    ResetCommandLine(true);
                }
                return true;
            }
            // Not a file: the first match is run, which PrepareCommand carries out.
            if (!first.isEmpty() && !FMatchCommands.IsEmpty())
                ExecuteFirstMatch();
            return true;
        }
        if (key == Qt::Key_Escape) {
            SelectParameters();
            return true;
        }
        if (key == Qt::Key_Space)
            return IgnoreSpace();
        return false;
    }
    if (mods == Qt::ControlModifier) {
        // Keypad '*', '+' and '-' with Ctrl change a colour code only while the first word starts
        // with '#' or '$'.
        if (keypad && colorCode && (key == Qt::Key_Asterisk || key == Qt::Key_Plus || key == Qt::Key_Minus)) {
            ColorStep(key);
            return true;
        }
        if (enter) {
            // A file path cannot become a command; any other first word opens the command manager
            // for it, and a successful save re-matches the entry.
            if (IsFile(GetCommandText()))
                QMessageBox::information(this, QStringLiteral("Hinweis"),
                                         QStringLiteral("Für eine lokale Datei kann leider kein Befehl erzeugt werden!"));
            else if (OpenCommands(first))
                MatchCommands(GetCommandText(), false);
            return true;
        }
        switch (key) {
        case Qt::Key_Space:
            // Ctrl+Space shows the current matches again, without highlighting, when there are two
            // or more; otherwise it lists every command.
            if (FMatchCommands.Count() >= 2)
                ShowLookup(FMatchCommands, QString());
            else
                MatchCommands(QString(), true);
            return true;
        case Qt::Key_B:
            // The conversions need a first word starting with a digit; returning false leaves the
            // key to the line edit.
            if (!startsWithDigit)
                return false;
            ShowResult(DecimalToBinaryText(first), true, false);
            return true;
        case Qt::Key_D:
            if (!startsWithDigit)
                return false;
            // A failed conversion gives the error flash instead of a result.
            if (const auto value = BinaryToDecimalText(first))
                ShowResult(*value, true, false);
            else
                SignalError(100);
            return true;
        case Qt::Key_G:
            ShowResult(QUuid::createUuid().toString(QUuid::WithBraces).toUpper(), true, true);
            return true;
        case Qt::Key_H:
            if (!startsWithDigit)
                return false;
            ShowResult(DecimalToHexText(first), true, false);
            return true;
        case Qt::Key_I:
            if (first.isEmpty())
                return false;
            ShowResult(HexToDecimalText(first), true, false);
            return true;
        case Qt::Key_T:
            AddToDo();
            return true;
        default:
            return false;
        }
    }
    if (mods == Qt::AltModifier) {
        if (key >= Qt::Key_1 && key <= Qt::Key_9) {
            // Alt+3 gives n = 3 and runs the match at index 2; a number beyond the match count is
            // not consumed.
            const int n = key - Qt::Key_0;
            if (FMatchCommands.Count() < n)
                return false;
            LinkClick(n - 1);
            HideLookup();
            return true;
        }
        if (key == Qt::Key_F1) {
            // The notes open only while the Info button is visible, that is, while the first match
            // has notes.
            if (!tbiInfo->isHidden())
                ShowNotes();
            return true;
        }
        return false;
    }
    if (mods == (Qt::ControlModifier | Qt::AltModifier)) {
        switch (key) {
        case Qt::Key_Insert:
            InsertIntoSmartPad();
            return true;
        case Qt::Key_G:
            ShowResult(ShortId(), true, true);
            return true;
        case Qt::Key_Plus:
            // Plus and minus act only from the keypad; the main-keyboard keys fall through to the
            // line edit.
            if (!keypad)
                return false;
            ShowResult(edtCommand->text().toUpper(), true, false);
            return true;
        case Qt::Key_Minus:
            if (!keypad)
                return false;
            ShowResult(edtCommand->text().toLower(), true, false);
            return true;
        default:
            return false;
        }
    }
    return false;
}

void TFormMain::HandleEnter()
{
    // The selected shortcut replaces the first word while the typed parameters stay.
    if (LookupVisible()) {
        const QString selected = LookupSelection();
        const QString line = (selected + QLatin1Char(' ') + AfterFirstSpace(GetCommandText())).trimmed();
        edtCommand->setText(line);
        edtCommand->setCursorPosition(int(line.size()));
        HideLookup();
    }
    const QString first = FirstWord();
    if (first.isEmpty())
        return;
    const QString clipboardNote = FSettings && FSettings->AutoClipboard
                                      ? QStringLiteral(" (wurde in die Zwischenablage kopiert)")
                                      : QString();
    const TColorMode mode = ColorModeFromSetting(FSettings ? FSettings->ColorMode : QString());

    // The order decides what a line means: an expression first, then a colour code, then a colour
    // triple, and only then the first matching command.
    long double sum = 0;
    bool failed = false;
    if (EvaluateExpression(GetCommandText(), sum, failed)) {
        if (failed) {
            SignalError(100);
            UpdateCommandInfo(QStringLiteral("= Ungültige Rechenoperation!"));
        } else {
            ShowResult(FloatToGeneralText(sum), true, true);
            UpdateCommandInfo(QStringLiteral("= Ergebnis") + clipboardNote);
        }
        return;
    }
    if (first.startsWith(QLatin1Char('#')) || first.startsWith(QLatin1Char('$'))) {
        cntColorPreview->hide();
        LayoutParts();
        ShowResult(ColorCodeToBytes(first, mode), true, true);
        UpdateCommandInfo(QStringLiteral("= Umgewandelter Wert") + clipboardNote);
        return;
    }
    // A triple that cannot be converted gives the error flash; an empty code is shown but not
    // previewed.
    if (IsColorTriple(first)) {
        const std::optional<QString> code = BytesToColorCode(first, mode);
        if (!code) {
            SignalError(100);
            return;
        }
        ShowResult(*code, true, true);
        UpdateCommandInfo(QStringLiteral("= Umgewandelter Wert") + clipboardNote);
        if (!code->isEmpty())
            PreviewColorCode(*code);
        return;
    }
    if (!FMatchCommands.IsEmpty())
        ExecuteFirstMatch();
}

void TFormMain::SelectParameters()
{
    const QString text = edtCommand->text();
    // With quotes, the text inside the first pair is selected, up to the end when the closing
    // quote is missing: for `go "abc"` the quote is at 3 and the closing one at 7, so selection
    // starts at 4 with length 3. Without quotes, everything after the first space, or the whole
    // text, is selected.
    const qsizetype quote = text.indexOf(QLatin1Char('"'));
    if (quote >= 0) {
        const qsizetype closing = text.indexOf(QLatin1Char('"'), quote + 1);
        const qsizetype end = closing < 0 ? text.size() : closing;
        edtCommand->setSelection(int(quote + 1), int(end - quote - 1));
        return;
    }
    const qsizetype space = text.indexOf(QLatin1Char(' '));
    const int start = space < 0 ? 0 : int(space + 1);
    edtCommand->setSelection(start, int(text.size()) - start);
}

void TFormMain::AddToDo()
{
    const QString text = GetCommandText();
    if (text.isEmpty())
        return;
    // Both a missing to-do list and a refused item give the error flash.
    if (!FToDoList || !FToDoList->AddItem(text, NormalPriority)) {
        SignalError(100);
        return;
    }
    // With an observer, the title is updated through the notification this window also receives;
    // without one, it is updated directly.
    if (FObServer)
        FObServer->Notify(korvel::otApplication, korvel::oaToDoChanged);
    else
        UpdateToDoTitle();
    UpdateCommandInfo(QStringLiteral("Der Eintrag wurde der ToDo-Liste hinzugefügt."));
}

void TFormMain::InsertIntoSmartPad()
{
    const QString text = GetCommandText();
    if (text.isEmpty())
        return;
    try {
        TFormSmartPad::InsertAtTop(text);
    } catch (const korvel::EKVException &) {
        SignalError(100);
        return;
    }
    UpdateCommandInfo(QStringLiteral("Der Eintrag wurde dem SmartPad hinzugefügt."));
}

void TFormMain::ShowNotes()
{
    if (FNotes.isEmpty())
        return;
    QString notes = FNotes;
    TFormNotes::Execute(notes, true, this);
}

// --- start sequence ----------------------------------------------------------------------------

bool TFormMain::PrepareCommand(const TCommandItem &item)
{
    // Counts as a nested run for Shutdown and locks the entry against re-matching; the TFinally
    // below undoes both on every return, except when the window was destroyed meanwhile.
    ++FRunDepth;
    const bool wasUpdating = FUpdating;
    FUpdating = true;
    QPointer<TFormMain> self(this);
    const TFinally unwind([&] {
        if (!self)
            return;
        FUpdating = wasUpdating;
        if (--FRunDepth == 0 && FShutdownPending)
            QMetaObject::invokeMethod(this, &TFormMain::Shutdown, Qt::QueuedConnection);
    });

    QString params, execute;
    // When the parameters cannot be resolved, the entry is rewritten as shortcut "|proposal" with
    // the caret inside the quotes, and true is returned, since the command is then waiting for
    // input rather than failed.
    if (!TCommandList::PrepareExecute(item, GetCommandText(), false, params, execute)) {
        QString proposal;
        if (item.Flags & cfClipboardParam) {
            if (QClipboard *clipboard = QGuiApplication::clipboard())
                proposal = clipboard->text().trimmed();
            // A clipboard proposal is kept only when the command asks for it, and for a runnable
            // target only when it is an existing file of at most 144 characters. For example, with
            // the shortcut "ed" and an existing "/tmp/a.txt" in the clipboard, the entry becomes
            // ed "/tmp/a.txt" with the path selected from position 4 for 10 characters.
            if (TCommandList::IsExecuteable(execute) && (proposal.size() > 144 || !IsFile(proposal)))
                proposal.clear();
        }
        UpdateCommandText(QStringLiteral("%1 \"|%2\"").arg(item.ShortCut, proposal));
        edtCommand->setSelection(edtCommand->cursorPosition(), int(proposal.size()));
        return true;
    }

    bool result = true;
    bool finish = true;
    if (item.Flags & cfInternalBrowser) {
        result = RunInBrowser(execute, item);
    } else {
        TKVEnvironment::BeginWait();
        if (!TCommandList::IsMacro(execute)) {
            SetBusy(true);
            if (item.Flags & cfCaptureOutput)
                result = RunCaptured(execute, params);
            else
                result = TKVEnvironment::Execute(execute, params, TKVEnvironment::svOpen, FolderOf(execute));
            // If the window died while the program started, nothing of it may be touched, not even
            // SetBusy.
            if (!self)
                return false;
            SetBusy(false);
            TKVEnvironment::EndWait();
        } else {
            int action = 0;
            result = RunMacro(execute, params, action);
            TKVEnvironment::EndWait();
            if (!self)
                return false;
            // The macro's action code can keep the command line open instead of resetting it: 1
            // leaves it as it is, 2 selects everything and 3 selects the parameters.
            switch (action) {
            case 1: // stay on top
                finish = false;
                break;
            case 2: // select all
                edtCommand->selectAll();
                finish = false;
                break;
            case 3: // select the parameters
                SelectParameters();
                finish = false;
                break;
            default:
                break;
            }
        }
    }
    if (finish && result) {
        // FUpdating is restored before the reset, so clearing the entry matches again and the info
        // line returns to its idle text.
        FUpdating = wasUpdating;
        ResetCommandLine(true);
    }
    // A browser command leaves the window open and refreshes the match for whatever text is left.
    if (item.Flags & cfInternalBrowser) {
        FUpdating = wasUpdating;
        MatchCommands(GetCommandText(), false);
    }
    return result;
}

bool TFormMain::RunCaptured(const QString &execute, const QString &params)
{
    // The capture window's title is the program's file name followed by the parameters.
    TFormCaptureBox::Title((QFileInfo(execute).fileName() + QLatin1Char(' ') + params).trimmed());
    const bool started = TKVEnvironment::RunCaptured((execute + QLatin1Char(' ') + params).trimmed(), {},
                                                     [](const QString &text) { TFormCaptureBox::Output(text); }, true);
    // Called after RunCaptured returns, whether the program started or not.
    TFormCaptureBox::Running(false);
    // A program that ran counts as success whatever its exit code; one that could not start is
    // a failed start, and its empty window would only hide the command line's error signal.
    if (!started) {
        TFormCaptureBox *box = TFormCaptureBox::Instance();
        if (box && box->mmoOutput->toPlainText().isEmpty())
            TFormCaptureBox::Free();
    }
    return started;
}

bool TFormMain::RunMacro(const QString &macro, const QString &params, int &action)
{
    return TDataModScript::Execute(macro, params, action);
}

bool TFormMain::RunInBrowser(const QString &target, const TCommandItem &item)
{
    return TFormWebBrowser::Execute(target, item);
}

// --- suggestion list ---------------------------------------------------------------------------

void TFormMain::ShowLookup(const TCommandList &list, const QString &highlight)
{
    // The list's origin is the entry's bottom-left corner in screen coordinates, and it takes the
    // entry's width.
    const QPoint origin = edtCommand->mapToGlobal(QPoint(0, edtCommand->height()));
    TFormLookup::Show(list, origin, highlight, edtCommand->width(), this);
}

void TFormMain::HideLookup()
{
    TFormLookup::Hide();
}

bool TFormMain::LookupVisible() const
{
    return TFormLookup::IsVisible();
}

QString TFormMain::LookupSelection() const
{
    return TFormLookup::SelectedShortCut();
}

bool TFormMain::LookupKey(int key)
{
    switch (key) {
    // Page keys move nine rows, the same number of rows that carry an Alt badge.
    case Qt::Key_PageUp: TFormLookup::SelectPrev(9); break;
    case Qt::Key_PageDown: TFormLookup::SelectNext(9); break;
    case Qt::Key_Up: TFormLookup::SelectPrev(1); break;
    case Qt::Key_Down: TFormLookup::SelectNext(1); break;
    case Qt::Key_Home: TFormLookup::SelectFirst(); break;
    case Qt::Key_End: TFormLookup::SelectLast(); break;
    default: return false;
    }
    return true;
}

} // namespace ziven
