#pragma once

#include <app/backgroundprocess.h>
#include <app/instancelist.h>
#include <app/settings.h>
#include <app/singleinstance.h>
#include <app/startoptions.h>
#include <app/updatecheck.h>
#include <commands/commandlist.h>
#include <commands/valueconversion.h>
#include <korvel/observer.h>
#include <script/host/scriptglobals.h>
#include <tools/todo/todolist.h>

#include <QList>
#include <QObject>
#include <QPoint>
#include <QSize>
#include <QString>
#include <QThreadPool>
#include <QStringList>

#include <functional>

namespace ziven {

class IUIServices;

/// A named skin: the name the user sees and the settings store, and the skin engine's own.
struct TSkinMapping
{
    QString UIName;
    QString RealName;
};

/// The 43 named skins, in the order the settings window lists them.
const QList<TSkinMapping> &SkinMappings();
/// The first mapping whose UIName equals name without regard to case; nullptr when none does.
const TSkinMapping *FindSkinMapping(const QString &name);
/// The mapping of the skin the engine starts with ("Cardwell").
const TSkinMapping &DefaultSkinMapping();

/// The active-line colour of a highlight colour: kept when its brightness is at least 200,
/// else each channel lightened by the rest up to 200 (clamped at 255).
TColor ActiveLineColor(TColor highlight);

/// The file-open dialog's filter text: filter when given, else a "Unterstützte Dateien" entry
/// for the extension of fileName (when it has one), then "Alle Dateien (*.*)|*.*".
QString FileDialogFilter(const QString &filter, const QString &fileName);
/// A filter text of "description|patterns" pairs as Qt's filters ("description (patterns)"),
/// with "*.*" as "*" so that names without a dot are offered too.
QStringList QtFileFilters(const QString &filterText);

/// The shared services: the one object that owns what more than one window needs, created
/// first and destroyed last. It owns the settings, the command list, the notification bus, the
/// to-do list, the instance list, the background worker and the single-instance channel, and
/// holds the data folder. Windows borrow these objects; the parts that need windows go through
/// IUIServices, so this class stays free of widgets. GUI thread only.
class TDataModShared : public QObject
{
    Q_OBJECT

public:
    /// The creation steps: data folder ("/datafolder=" when it names a folder, else the
    /// documents folder + "/Ziven"), settings loaded, the global script objects (the script
    /// host is given them, the bus, the data folder and the worker's sleep), skin and scaling
    /// applied, an empty command list, the to-do list loaded (always
    /// from the documents folder), the instance list. arguments[0] is the program; ui may be
    /// null (no windows).
    TDataModShared(const QStringList &arguments, const QString &programFile, const QString &programVersion,
                   IUIServices *ui = nullptr, QObject *parent = nullptr);
    ~TDataModShared() override;

    TDataModShared(const TDataModShared &) = delete;
    TDataModShared &operator=(const TDataModShared &) = delete;

    /// The existing shared services, or nullptr.
    static TDataModShared *Current();
    /// The data folder (without trailing "/"); empty before the shared services exist.
    static QString DataFolder();

    /// The start-up decisions: the command file's folder is created; a normal start rewrites
    /// the autostart entry and takes the single-instance channel; a second start hands its
    /// arguments to the running instance; a start outside the install folder installs a copy
    /// and starts it. False when this process has to end now with ExitCode(); Terminate() then
    /// says it must end without its shutdown code (the installed copy runs). A copy that failed
    /// has told the user already. A normal start then begins the update check (StartUpdateCheck).
    bool Initialize();
    int ExitCode() const { return FExitCode; }
    bool Terminate() const { return FTerminate; }

    // --- what the windows borrow ------------------------------------------------------------
    TSettings &Settings() { return *FSettings; }
    TCommandList &CommandList() { return FCommandList; }
    korvel::TKVObServer &ObServer() { return FObServer; }
    TZVToDoList &ToDoList() { return FToDoList; }
    TInstanceList &InstanceList() { return FInstanceList; }
    TSingleInstance &Instance() { return FInstance; }
    TScriptGlobals &ScriptGlobals() { return *FScriptGlobals; }
    /// The one XML and the one JSON document of the macros, made with the global script objects.
    TXmlWrapper &XmlWrapper() { return FScriptGlobals->XmlWrapper(); }
    TJSONWrapper &JSONWrapper() { return FScriptGlobals->JSONWrapper(); }
    const TStartOptions &Options() const { return FOptions; }
    const QStringList &Arguments() const { return FArguments; }
    QString ProgramFile() const { return FProgramFile; }
    /// The command file: data folder + "/" + program base name + ".xml".
    QString ConfigXml() const { return FConfigXml; }
    IUIServices *UI() const { return FUI; }

    /// Working folder set by macros; empty after start.
    QString WorkingDir;
    /// Last size of the built-in browser window (X width, Y height).
    QPoint LastBrowserSize;
    /// Open the to-do and SmartPad windows for the macros (the window layer sets them); their
    /// result.
    std::function<bool()> OpenToDoWindow;
    std::function<bool()> OpenSmartPadWindow;
    /// Opens the text editor with a file (empty: a new text) and a size (0, 0: the stored one).
    std::function<bool(const QString &fileName, int width, int height)> OpenTextEditorWindow;
    /// Opens the browser window on value with a pattern and a size "width|height" (a macro's
    /// command record: no shortcut, so the window stores nothing on close); its result.
    std::function<bool(const QString &value, const QString &pattern, const QString &size)> OpenBrowserWindow;
    /// The primary screen's work area.
    std::function<QSize()> ScreenWorkArea;
    /// Opens the image editor likewise; true when a colour was picked there.
    std::function<bool(const QString &fileName, int width, int height)> OpenImageEditorWindow;

    // --- services ----------------------------------------------------------------------------
    /// The update check (off: uoNone). With confirm the user is asked before the download;
    /// the caller ends the process after uoStarted.
    TUpdateOutcome CheckForUpdate(bool confirm);
    /// The start's check: update.xml is read on a worker while the start goes on; a newer
    /// version is then offered (or, with AutoUpdate, installed) and, once the new program
    /// runs, this one ends through ShutdownRequested. The answer arrives through the event loop.
    void StartUpdateCheck();
    static constexpr int UpdateCheckDelayMs = 2000;
    /// The question before an update is installed.
    static QString UpdateQuestion();
    /// Notification (1, 5) and (1, 6): background work begins and ends.
    void StartProcess();
    void StopProcess();
    /// Runs proc on a worker while the caller's events keep flowing; see TBackgroundRunner.
    /// (1, 5) before and (1, 6) after, always. True when proc finished in time without error.
    bool CreateBackgroundProcess(const std::function<void()> &proc, int timeoutMs = 0);
    /// Sleeps through the worker (60 s limit) so the windows stay responsive; plainly before
    /// the shared services exist.
    static void ThreadSleep(int milliseconds);

    /// Applies the skin settings; sends (1, 1) when the skin name is one of the named skins.
    /// Any other name ("Default") keeps the current skin.
    void UpdateSkin();
    /// Applies the scaling mode: 0 automatic, 1 to 6 fixed 125 % to 300 %, others nothing.
    void UpdateScaling();
    /// The skin mapping last applied.
    const TSkinMapping &SkinMapping() const { return FSkinMapping; }

    /// Highlight colour for active lines and selected rows.
    TColor GetActiveLineColor() const;
    /// File-open dialog titled title, in the folder of fileName, offering filter ("desc|mask"
    /// pairs; empty: the extension of fileName) and "Alle Dateien". On OK fileName receives the
    /// chosen file; on cancel (or without windows) it stays and the result is false.
    bool QueryFileName(const QString &title, const QString &filter, QString &fileName);
    /// Folder dialog rooted at the folder part of folder; on OK folder receives the choice.
    bool QueryFolder(const QString &title, QString &folder);
    /// The colour dialog preset with color; on OK color receives the choice and the settings
    /// (with the custom colours) are saved.
    bool PickColor(TColor &color);
    /// A modal box of "name=value" rows; false, showing nothing, for no rows.
    bool InfoBox(const QString &caption, const QStringList &labels);
    /// Appends "title=class" for every visible top-level window, topmost first.
    static bool WindowList(QStringList &windows);

signals:
    /// A second start handed its arguments over: the main window comes to the front.
    void BringToFrontRequested();
    /// A self-installation asks this instance to end.
    void ShutdownRequested();

private:
    void FillToolServices();
    void MakeScriptGlobals();
    void FillScriptServices();
    TUpdateSource UpdateSource() const;
    TUpdateOutcome InstallUpdate(const TUpdateProbe &probe, bool confirm);

    QStringList FArguments;
    QString FProgramFile;
    QString FProgramVersion;
    TStartOptions FOptions;
    IUIServices *FUI;
    QString FDataFolder;
    QString FConfigXml;
    korvel::TKVObServer FObServer;
    std::unique_ptr<TScriptGlobals> FScriptGlobals;
    std::unique_ptr<TSettings> FSettings;
    TCommandList FCommandList;
    TZVToDoList FToDoList;
    TInstanceList FInstanceList;
    TBackgroundRunner FRunner;
    TSingleInstance FInstance;
    TSkinMapping FSkinMapping;
    int FExitCode = 0;
    bool FTerminate = false;
    // Last, so that its wait for a late update.xml comes before anything else goes.
    QThreadPool FUpdateProbe;
};

} // namespace ziven
