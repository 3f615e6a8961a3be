#pragma once

#include <app/updatecheck.h>
#include <commands/commandlist.h>
#include <commands/commandlistpreparer.h>
#include <commands/valueconversion.h>
#include <korvel/kvenvironment.h>
#include <korvel/observer.h>

#include <QPointer>
#include <QTimer>
#include <QWidget>

#include <memory>

class QAction;
class QFrame;
class QLabel;
class QLineEdit;
class QMenu;
class QSystemTrayIcon;
class QToolButton;

namespace ziven {

class TCommandWindowLink;
class TInfoLine;
class TInstanceList;
class TSettings;
class TZVToDoList;

/// What the command-line window borrows from whoever owns the program's shared objects. Every
/// pointer may be null (tests): the window then leaves out what needs it.
struct TFormMainServices
{
    TSettings *Settings = nullptr;
    TCommandList *Commands = nullptr;         ///< the shared command list
    korvel::TKVObServer *ObServer = nullptr;  ///< the bus; the window receives the application channel
    TZVToDoList *ToDoList = nullptr;
    TInstanceList *Instances = nullptr;       ///< browser windows kept from the tray menu
    QString DataFolder;
    QString CommandFile;                      ///< loaded into Commands at creation when not empty
    bool ShowTray = true;                     ///< tests without a tray host switch it off
    bool UpdateInfo = false;                  ///< "/updateinfo": the balloon after an update
    QString RunText;                          ///< "/run=": run once the window is complete
    QString Website;                          ///< "Webseite aufrufen"; empty leaves the entry out
    /// "Nach Updates suchen...": the check with its question. Empty leaves the entry out.
    std::function<TUpdateOutcome()> CheckForUpdate;
};

/// The command line ("Befehlszeile"): the program's main window. Hidden at start; the main
/// hotkey, the tray icon and its menu show it. Typing shows the matching commands in the info
/// line and the suggestion list; keys run the first match, evaluate and convert, or hand the
/// text to the SmartPad and the to-do list. GUI thread only.
class TFormMain : public QWidget, public korvel::IKVObServerClient
{
    Q_OBJECT

public:
    explicit TFormMain(const TFormMainServices &services, QWidget *parent = nullptr);
    ~TFormMain() override;

    static constexpr korvel::TKVWindow NoWindow = 0;
    /// The info line's colour while an error is signalled (an orange, blue-green-red 7319026).
    static constexpr TColor ErrorColor = 7319026;
    /// The info line and the tray's balloon while there is no command yet.
    static const QString FirstStartHint;

    // --- what macros and other windows call ----------------------------------------------
    QString GetTitle() const;
    void UpdateTitle(const QString &text);
    QString GetCommandText() const;
    void UpdateCommandText(const QString &text);
    QString GetInfoText() const;
    void UpdateCommandInfo(const QString &text);
    /// Starts item with the parameters typed after its shortcut; False when starting failed.
    bool PrepareCommand(const TCommandItem &item);

    // --- the command line's steps ----------------------------------------------------------
    void MatchCommands(const QString &text, bool showAll);
    void ExecuteFirstMatch();
    /// Beep and flash the info line for duration ms, events flowing meanwhile.
    void SignalError(int duration);
    void ResetCommandLine(bool hideWindow);
    void ShowResult(const QString &value, bool lock, bool applyLowerCase);
    void ShowColorPreview(TColor color);
    void PreviewColorCode(const QString &code);
    void ShowColorValue(bool fromInput);
    void UpdateToDoTitle();
    void UpdateInstanceMenu();
    /// Releases our hotkeys and, unless sleep, grabs them again: the rows X refused (1 command
    /// line, 2 SmartPad, 4 to-do list).
    int RegisterHotKeys(bool sleep);
    /// Show, bring to the front, or (when in front) open the SmartPad: tray click, main hotkey.
    void FileRun();
    /// The state box for Shift+Enter and the first background validation of the command list.
    void IdleStep();
    /// "beenden" and the shutdown request: ends the program once no start sequence is running.
    void Shutdown();
    /// "Nach Updates suchen...": runs the check and says how it ended; a started update ends
    /// the program the way "beenden" does.
    void CheckForUpdate();

    // --- parts, for the program and for tests ---------------------------------------------
    QLineEdit *Entry() const { return edtCommand; }
    TInfoLine *InfoLine() const { return cntCommandInfo; }
    QFrame *ColorPreview() const { return cntColorPreview; }
    TColor PreviewColor() const { return FPreviewColor; }
    QLabel *StateBox() const { return cntShiftState; }
    QWidget *BusyPicture() const { return imgLoader; }
    QSystemTrayIcon *TrayIcon() const { return trayIcon; }
    QMenu *TrayMenu() const { return ppmTrayIcon; }
    QMenu *CommandsMenu() const { return ppmCommands; }
    QMenu *InstanceMenu() const { return mnuInstances; }
    QToolButton *InfoButton() const { return tbiInfo; }
    const TCommandList &Matches() const { return FMatchCommands; }
    /// The ids of the main, SmartPad, to-do and Scroll Lock hotkeys; 0 = not registered.
    int HotKeyMain() const { return FHotKeyMain; }
    int HotKeySmartPad() const { return FHotKeySmartPad; }
    int HotKeyToDoList() const { return FHotKeyToDoList; }
    int HotKeyScrollLock() const { return FHotKeySpeedCommander; }
    bool Busy() const;

    void ObServerNotification(int typeId, int actionId, std::intptr_t dataPtr) override;

signals:
    /// An error was signalled (beep and flash).
    void ErrorSignaled();
    /// "beenden" or the shutdown request went through: the program ends (the owner quits).
    void Ended();

protected:
    bool event(QEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;
    void closeEvent(QCloseEvent *event) override;
    void showEvent(QShowEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void moveEvent(QMoveEvent *event) override;
    void changeEvent(QEvent *event) override;

private:
    void CreateActions();
    void CreateMenus();
    void CreateTrayIcon(const TFormMainServices &services);
    void LayoutParts();

    bool HandleKey(int key, Qt::KeyboardModifiers modifiers);
    void HandleEnter();
    void SelectParameters();
    bool IgnoreSpace() const;
    QString FirstWord() const;
    void LinkClick(int link);
    void RunText(const QString &text);
    void ShowNotes();
    void AddToDo();
    void InsertIntoSmartPad();
    void ColorStep(int key);

    void OpenSmartPad();
    /// The text editor with fileName (empty: a new text).
    void OpenTextEditor(const QString &fileName);
    /// The image editor with fileName (may be empty); true when a colour was picked there,
    /// which then stands in the preview and as the result.
    bool OpenImageEditor(const QString &fileName);
    /// Asks whether a file no editor knows is to be loaded as plain text.
    bool AskTextEditorForAnyFile();
    /// The command manager with a preset shortcut; true when it closed with OK.
    bool OpenCommands(const QString &shortCut);
    /// "Einstellungen": the window hides while the settings dialog is open; after OK the
    /// hotkeys, skin and scaling are applied again.
    void OpenSettings();
    void OpenAbout();
    void OpenToDoList();
    void OpenColorDialog();
    void OpenCalculator();
    void OpenMagnifier();
    void ToggleFileManager();
    void SetSleep(bool sleep);
    /// After a tool window returns: Shift held clears and hides the command line.
    bool ShiftRule();

    void SetBusy(bool busy);
    /// Makes this window the active one through the desktop (once it is on the screen).
    void BringToFront();

    // Call points of the companions: the suggestion list, the output window, the built-in
    // browser and the script host.
    void ShowLookup(const TCommandList &list, const QString &highlight);
    void HideLookup();
    bool LookupVisible() const;
    QString LookupSelection() const;
    bool LookupKey(int key);
    bool RunMacro(const QString &macro, const QString &params, int &action);
    bool RunInBrowser(const QString &target, const TCommandItem &item);
    bool RunCaptured(const QString &execute, const QString &params);

    // Components (the names the window's design gives them).
    QLineEdit *edtCommand = nullptr;
    TInfoLine *cntCommandInfo = nullptr;
    QWidget *imgLoader = nullptr;
    QLabel *cntShiftState = nullptr;
    QFrame *cntColorPreview = nullptr;
    QWidget *sknBar = nullptr;
    QToolButton *tbiInfo = nullptr;
    QLabel *tbiInfoSpacer = nullptr;
    QToolButton *tbiCommands = nullptr;
    QLabel *tbiSettingsSpacer = nullptr;
    QToolButton *tbiSettings = nullptr;
    QSystemTrayIcon *trayIcon = nullptr;
    QMenu *ppmTrayIcon = nullptr;
    QMenu *ppmCommands = nullptr;
    QMenu *mnuInstances = nullptr;
    QMenu *mnuHelp = nullptr;
    QAction *xctFileRun = nullptr;
    QAction *xctFileSleep = nullptr;
    QAction *xctFileAbout = nullptr;
    QAction *xctFileSettings = nullptr;
    QAction *xctFileCommands = nullptr;
    QAction *xctFileWebsite = nullptr;
    QAction *xctFileUpdate = nullptr;
    QAction *xctFileShutdown = nullptr;
    QAction *xctSmartPad = nullptr;
    QAction *xctTextEditor = nullptr;
    QAction *xctImageEditor = nullptr;
    QAction *xctToDoList = nullptr;
    QAction *xctColorDialog = nullptr;
    QAction *xctCalculator = nullptr;
    QAction *xctMagnifier = nullptr;

    TSettings *FSettings;
    TCommandList *FCommands;
    TCommandList FOwnCommands; // used when no shared list is given
    TCommandListPreparer FCommandsPreparer{*FCommands}; // sorts after a load or change, off the GUI thread
    QString FCommandFile;
    korvel::TKVObServer *FObServer;
    TZVToDoList *FToDoList;
    QPointer<TInstanceList> FInstances;
    QString FWebsite;
    std::function<TUpdateOutcome()> FCheckForUpdate;
    QString FTitleText;

    korvel::TKVEnvironment::TExecutableType FExecutableType = korvel::TKVEnvironment::etUnknown;
    bool FForceClose = false;
    int FHotKeyMain = 0;
    int FHotKeySmartPad = 0;
    int FHotKeySpeedCommander = 0;
    int FHotKeyToDoList = 0;
    TCommandList FMatchCommands;
    bool FSuppressKey = false;
    bool FUpdating = false;
    QString FNotes;            // the first match's notes, behind the "Info" button
    TColor FPreviewColor = clNone;
    int FBusy = 0;
    int FRunDepth = 0;         // start sequences and error flashes on the stack
    bool FShutdownPending = false;
    bool FFrontOnExpose = false;
    QTimer FIdleTimer;
    QPointer<QWidget> FMagnifier;
    // What macros reach of this window; part of it from the start, so that a macro run by
    // "/run=" or by any command finds it.
    std::unique_ptr<TCommandWindowLink> FLink;
};

} // namespace ziven
