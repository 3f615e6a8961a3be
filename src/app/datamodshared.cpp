/*
 * Builds and owns the program's shared services and hands pointers to them to global hooks: tool
 * services, script host services, the formula recorder and the script globals' callbacks. The
 * constructor loads the settings, then builds the script globals, whose lambdas capture this
 * object, and then fills the hooks, so every hook stays usable only while this object lives; the
 * destructor clears each hook that still points here. Single-instance requests are queued onto
 * this object, outside macros reach the SmartPad and to-do list through its handler, and the
 * update probe runs on a one-thread pool and posts its answer back.
 */
#include "datamodshared.h"

#include <korvel/kvspeech.h>

#include "startup.h"
#include "uiservices.h"

#include <commands/expression.h>
#include <korvel/kvenvironment.h>
#include <script/api/zvsystemfacts.h>
#include <script/api/zvimage.h>
#include <script/api/zvtodo.h>
#include <script/host/datamodscript.h>
#include <script/host/scriptglobals.h>
#include <tools/image/scriptimage.h>
#include <tools/smartpad/smartpadfile.h>
#include <tools/toolservices.h>

#include <QFileInfo>
#include <QTimer>

#include <cmath>

namespace ziven {

namespace {

// Set at the start of the constructor's body and cleared by the destructor only when it still
// points at that object; read by Current() and DataFolder().
TDataModShared *GCurrent = nullptr;

// Pairs each shown name with the engine name. "Air" becomes {"Air", "Air (Intern)"}, while
// "Cardwell" has an entry in Own and becomes {"Cardwell", "Clean card (Intern)"}.
QList<TSkinMapping> BuildSkinMappings()
{
    // The engine's own name is the shown one with " (Intern)", except where the engine's
    // palette carries a name of its own.
    static const char *const Names[] = {
        "Air", "Android", "Aquaios", "Asphalt", "BlackMetal", "BlackOffice", "BlueShadows", "Chubby", "Cloudy",
        "Fabrique", "Fluent (Dark)", "Fluent (Light)", "Cardwell", "Garnet", "Geriatric", "Graphite", "GrayFM",
        "Happy", "iOS", "Leather", "Light Board", "MacOS", "Material (Dark)", "Material (Light)", "Metro", "Metro8",
        "MetroNyt", "Moonlight", "OfficeBox", "Office2010", "Office2013", "Windows10", "Windows10 Dark", "Rubbish",
        "Shine", "Steam", "SoapOpera", "Skyfall", "Toxic", "TV", "Ubunto", "Winamp", "Wood",
    };
    static const struct
    {
        const char *UIName;
        const char *RealName;
    } Own[] = {
        {"Cardwell", "Clean card"},
        {"Windows10 Dark", "Windows 10 dark"},
        {"Winamp", "WMP 2008"},
    };
    // The order of Names is kept, which is the order the header promises for the settings window.
    QList<TSkinMapping> mappings;
    for (const char *name : Names) {
        QString real = QString::fromLatin1(name);
        // The whole of Own is scanned without a break, so if a name were listed twice, its last
        // entry would win.
        for (const auto &own : Own) {
            if (qstrcmp(own.UIName, name) == 0)
                real = QString::fromLatin1(own.RealName);
        }
        mappings.append({QString::fromLatin1(name), real + QStringLiteral(" (Intern)")});
    }
    return mappings;
}

// Before the shared services exist (and in programs without a skin) the highlight is the one
// the Fusion style starts with.
constexpr TColor DefaultHighlight = 0xC68C30;

} // namespace

const QList<TSkinMapping> &SkinMappings()
{
    // Built once on first use; FindSkinMapping returns pointers into this list, and they stay
    // valid for the rest of the program.
    static const QList<TSkinMapping> mappings = BuildSkinMappings();
    return mappings;
}

const TSkinMapping *FindSkinMapping(const QString &name)
{
    for (const TSkinMapping &mapping : SkinMappings()) {
        // Only the shown name is compared, so a stored engine name such as "Air (Intern)" finds
        // nothing.
        if (mapping.UIName.compare(name, Qt::CaseInsensitive) == 0)
            return &mapping;
    }
    return nullptr;
}

const TSkinMapping &DefaultSkinMapping()
{
    // Dereferenced without a check: this works only while "Cardwell" is in Names.
    return *FindSkinMapping(QStringLiteral("Cardwell"));
}

TColor ActiveLineColor(TColor highlight)
{
    // Below 200, every channel gets the same amount added. For example, a brightness of 150.4
    // rounds to add = 50.
    const double brightness = ColorBrightness(highlight);
    if (brightness >= 200)
        return highlight;
    const int add = static_cast<int>(std::lround(200 - brightness));
    return LightenColor(highlight, add, add, add, false);
}

QString FileDialogFilter(const QString &filter, const QString &fileName)
{
    QString text = filter;
    // An empty filter with a suffix: "a.txt" gives "Unterstützte Dateien (*.txt)|*.txt|Alle
    // Dateien (*.*)|*.*".
    if (text.isEmpty()) {
        const QString suffix = QFileInfo(fileName).suffix();
        if (!suffix.isEmpty()) {
            const QString ext = QLatin1Char('.') + suffix;
            text = QStringLiteral("Unterstützte Dateien (*%1)|*%1").arg(ext);
        }
    }
    text += QStringLiteral("|Alle Dateien (*.*)|*.*");
    // With no filter and no suffix, text starts as "|Alle Dateien…"; this drops the leading
    // separator so that the pairs line up again.
    if (text.startsWith(QLatin1Char('|')))
        text.remove(0, 1);
    return text;
}

QStringList QtFileFilters(const QString &filterText)
{
    const QStringList parts = filterText.split(QLatin1Char('|'));
    QStringList filters;
    // Parts are read two at a time, and a trailing part that has no pattern part is ignored.
    for (qsizetype i = 0; i + 1 < parts.size(); i += 2) {
        QString description = parts.at(i).trimmed();
        QStringList masks;
        for (const QString &mask : parts.at(i + 1).split(QLatin1Char(';'), Qt::SkipEmptyParts)) {
            const QString m = mask.trimmed();
            masks << (m == QLatin1String("*.*") ? QStringLiteral("*") : m);
        }
        if (masks.isEmpty())
            continue;
        // Qt reads the masks from the last parentheses: the ones the description shows go.
        if (description.endsWith(QLatin1Char(')'))) {
            // For example, "Text (*.txt)" with "*.txt" becomes "Text (*.txt)" again instead of
            // "Text (*.txt) (*.txt)"; "*.*" turns into "Alle Dateien (*)".
            const qsizetype open = description.lastIndexOf(QLatin1Char('('));
            if (open >= 0)
                description = description.left(open).trimmed();
        }
        filters << QStringLiteral("%1 (%2)").arg(description, masks.join(QLatin1Char(' ')));
    }
    return filters;
}

TDataModShared::TDataModShared(const QStringList &arguments, const QString &programFile,
                               const QString &programVersion, IUIServices *ui,
                               QObject *parent)
    : QObject(parent),
      FArguments(arguments),
      FProgramFile(programFile),
      FProgramVersion(programVersion),
      FOptions(TStartOptions::Parse(arguments)),
      FUI(ui),
      FDataFolder(ResolveDataFolder(FOptions.DataFolder)),
      FConfigXml(ConfigXmlPath(FDataFolder, programFile)),
      FToDoList(TZVToDoList::DefaultFileName()),
      FRunner([this] { StartProcess(); }, [this] { StopProcess(); }),
      FSkinMapping(DefaultSkinMapping())
{
    // Set before anything else, so Current() and DataFolder() already answer while the steps below
    // run.
    GCurrent = this;
    // Created in the body because it needs FDataFolder. MakeScriptGlobals must come after this
    // line, since its lambdas capture FSettings.get().
    FSettings = std::make_unique<TSettings>(TSettings::ConfigFileName(FDataFolder, programFile), programVersion, ui);
    FSettings->Load();
    // Must precede FillScriptServices and FillToolServices, both of which read FScriptGlobals.
    MakeScriptGlobals();
    FillScriptServices();
    WorkingDir.clear();
    UpdateSkin();
    UpdateScaling();
    FToDoList.Load();
    // "/noshadows" is accepted: window shadows belong to the compositor here.
    FillToolServices();

    // Queued: these arrive inside the socket's own handler.
    connect(&FInstance, &TSingleInstance::ArgumentsReceived, this, &TDataModShared::BringToFrontRequested,
            Qt::QueuedConnection);
    // Queued to the signal, so the shutdown runs from the event loop and never inside the
    // channel's handler.
    connect(&FInstance, &TSingleInstance::ShutdownRequested, this, &TDataModShared::ShutdownRequested,
            Qt::QueuedConnection);
    // The notification carries the address of the queued copy of text; it is valid only while
    // Notify runs, so listeners must copy the string.
    connect(
        &FInstance, &TSingleInstance::RunRequested, this,
        [this](const QString &text) { FObServer.Notify(korvel::otApplication, korvel::oaExecuteCommand, std::intptr_t(&text)); },
        Qt::QueuedConnection);
    // A macro run outside (zvmrun) changes the SmartPad and the to-do list here, where an open
    // window and the title count hear of it and the next save keeps it.
    FInstance.MacroHandler = [this](const TMacroRequest &request) -> QString {
        // Success returns an empty string, and a std::exception returns its message to the caller.
        // Other exception types are not caught here.
        try {
            // Made for each request and bound to this object's list and bus, so open windows are
            // notified of the change.
            const auto toDo = todoscript::TToDoData::Program(FToDoList, &FObServer);
            switch (request.Kind) {
            case TMacroRequest::mrSmartPadInsert:
                TSmartPadFile::Insert(request.Text);
                break;
            case TMacroRequest::mrSmartPadAppend:
                TSmartPadFile::Append(request.Text);
                break;
            case TMacroRequest::mrToDoAdd:
                toDo->AddItem(request.Text, request.Priority);
                break;
            case TMacroRequest::mrToDoClear:
                toDo->Clear();
                break;
            }
        } catch (const std::exception &error) {
            return QString::fromUtf8(error.what());
        }
        return QString();
    };
}

// Each hook is reset only when it still points at this object's settings or globals, so a newer
// TDataModShared's hooks are left alone. The formula recorder is cleared unconditionally.
TDataModShared::~TDataModShared()
{
    TToolServices &tools = ToolServices();
    if (tools.Settings == FSettings.get())
        tools = TToolServices();
    if (TDataModScript::Services().Globals == FScriptGlobals.get())
        TDataModScript::SetServices({});
    SetFormulaRecorder({});
    if (GCurrent == this)
        GCurrent = nullptr;
}

TDataModShared *TDataModShared::Current()
{
    return GCurrent;
}

QString TDataModShared::DataFolder()
{
    // Empty before construction and after destruction.
    return GCurrent ? GCurrent->FDataFolder : QString();
}

void TDataModShared::FillToolServices()
{
    TToolServices &tools = ToolServices();
    tools.DataFolder = FDataFolder;
    tools.Settings = FSettings.get();
    tools.ObServer = &FObServer;
    tools.ToDoList = &FToDoList;
    tools.UI = FUI;
    tools.ImageSettings = FScriptGlobals ? &FScriptGlobals->Image() : nullptr;
    // Cleared, so no save callback is left over from earlier.
    tools.SaveSettings = {};
    // Captures this; the destructor resets the whole tool services, and this lambda with it, while
    // Settings is still ours.
    tools.ActiveLineColor = [this] { return GetActiveLineColor(); };
}

void TDataModShared::MakeScriptGlobals()
{
    TSystemServices system;
    system.ObServer = &FObServer;
    system.Settings = FSettings.get();
    system.WorkingDir = &WorkingDir;
    // Passes no time-out, so it takes CreateBackgroundProcess's default.
    system.Background = [this](const std::function<void()> &work) { return CreateBackgroundProcess(work); };
    // Macros work on the list the to-do window shows, and tell the windows as it does.
    system.ToDoList = &FToDoList;
    // Each window opener returns false until the window layer assigns the matching std::function
    // member.
    system.OpenToDoList = [this] { return OpenToDoWindow ? OpenToDoWindow() : false; };
    system.OpenSmartPad = [this] { return OpenSmartPadWindow ? OpenSmartPadWindow() : false; };
    system.OpenImageEditor = [this](const QString &fileName, int width, int height) {
        return OpenImageEditorWindow ? OpenImageEditorWindow(fileName, width, height) : false;
    };
    system.PickColor = [this](quint32 &color) { return PickColor(color); };
    system.OpenTextEditor = [this](const QString &fileName, int width, int height) {
        return OpenTextEditorWindow ? OpenTextEditorWindow(fileName, width, height) : false;
    };
    system.OpenBrowser = [this](const QString &value, const QString &pattern, int width, int height) {
        return OpenBrowserWindow ? OpenBrowserWindow(value, pattern, QStringLiteral("%1|%2").arg(width).arg(height)) : false;
    };
    // Without a ScreenWorkArea callback, macros see an 800 x 600 work area.
    system.WorkArea = [this] { return ScreenWorkArea ? ScreenWorkArea() : QSize(800, 600); };
    // LastBrowserSize is stored as a QPoint (x for width, y for height), so it is converted here.
    system.LastBrowserSize = [this] { return QSize(LastBrowserSize.x(), LastBrowserSize.y()); };
    if (FUI)
        system.SetClipboardImage = [ui = FUI](const QImage &image) {
            ui->SetClipboardImage(image);
            return true;
        };
    TTextServices text;
    text.ToDoAdd = [toDo = todoscript::TToDoData::Program(FToDoList, &FObServer)](const QString &entry, int priority) {
        toDo->AddItem(entry, priority);
    };
    text.SmartPadInsert = [](const QString &entry) { TSmartPadFile::Insert(entry); };
    text.ObServer = &FObServer;
    // The macro waits for the speech on a worker while the windows go on.
    text.Speak = [this](const QString &spoken) { CreateBackgroundProcess([spoken] { korvel::TKVSpeech::Speak(spoken); }); };
    // The settings lambdas read the values when they are called, so later settings changes reach
    // macros without rebuilding the globals.
    const TSettings *settings = FSettings.get();
    text.AutoClipboard = [settings] { return settings->AutoClipboard; };
    text.LowerCase = [settings] { return settings->LowerCase; };
    text.EncryptionSalt = [settings] { return settings->EncryptionSalt; };
    text.EncryptionVector = [settings] { return settings->EncryptionVector; };
    // Encrypt must use the key macros read as ZVSystem.HardwareKey.
    text.HardwareKey = zvsys::HardwareKey;
    // Without windows, the clipboard and info-box hooks stay empty.
    if (FUI) {
        text.ClipboardText = [ui = FUI] { return ui->ClipboardText(); };
        text.SetClipboardText = [ui = FUI](const QString &value) { ui->SetClipboardText(value); };
        text.InfoBox = [ui = FUI](const QStringList &lines, const QString &caption) { ui->InfoBox(caption, lines); };
    }
    TDialogServices dialogs;
    if (FUI) {
        dialogs.MessageBox = [ui = FUI](const QString &caption, const QString &message, TMessageKind kind) {
            return ui->MessageBox(caption, message, kind);
        };
        dialogs.QueryText = [ui = FUI](const QString &caption, const QString &prompt, QString &value) {
            return ui->QueryText(caption, prompt, value);
        };
    }
    // These three are set even without windows; the member functions they call return false when
    // FUI is null.
    dialogs.QueryFolder = [this](const QString &title, QString &folder) { return QueryFolder(title, folder); };
    dialogs.QueryFileName = [this](const QString &title, const QString &filter, QString &fileName) {
        return QueryFileName(title, filter, fileName);
    };
    dialogs.InfoBox = [this](const QString &caption, const QStringList &labels) { return InfoBox(caption, labels); };
    FScriptGlobals = std::make_unique<TScriptGlobals>(std::move(system), std::move(text), std::move(dialogs));
    // The command window's calculator records into ZVApp's formula storage.
    SetFormulaRecorder([globals = FScriptGlobals.get()](const QString &key, long double sum) {
        globals->RecordFormula(key, sum);
    });
}

void TDataModShared::FillScriptServices()
{
    // Starts from the current services, so fields not set here keep their earlier values.
    TScriptHostServices services = TDataModScript::Services();
    services.Globals = FScriptGlobals.get();
    services.ObServer = &FObServer;
    services.DataFolder = FDataFolder;
    services.Functions.ObServer = &FObServer;
    // A macro's Sleep keeps the windows alive.
    services.Functions.Sleep = [](int msecs) { ziven::ThreadSleep(msecs); };
    // Connections a command-window run opened do not outlive it.
    services.AfterCommandRun = [globals = FScriptGlobals.get()] { globals->Connections().CloseAll(); };
    TDataModScript::SetServices(services);
}

QString TDataModShared::UpdateQuestion()
{
    return QStringLiteral("Es steht ein Update für Ziven! zur Verfügung.\r\rMöchten Sie dieses nun herunterladen und "
                          "installieren?");
}

TUpdateSource TDataModShared::UpdateSource() const
{
    return {FSettings->UpdateServer, FSettings->UpdateKey};
}

TUpdateOutcome TDataModShared::InstallUpdate(const TUpdateProbe &probe, bool confirm)
{
    // Without confirm, ask stays empty.
    std::function<bool()> ask;
    if (confirm)
        ask = [this] {
            // Without windows, the question cannot be asked and counts as declined.
            return FUI
                   && FUI->MessageBox(QStringLiteral("%1 - Update verfügbar").arg(QStringLiteral("Ziven!")),
                                      UpdateQuestion(), mkQuestion);
        };
    TUpdateDownload download = [this](const QString &url, QIODevice *target, qint64 maxBytes) {
        if (FUI)
            return FUI->UpdateDownload(url, target, maxBytes);
        // Without windows, the download runs through the background runner; ok stays false unless
        // DownloadCapped reports success.
        bool ok = false;
        CreateBackgroundProcess([&] { ok = DownloadCapped(url, target, maxBytes); });
        return ok;
    };
    return TUpdateCheck::Install(UpdateSource(), probe, FArguments, ask, download);
}

TUpdateOutcome TDataModShared::CheckForUpdate(bool confirm)
{
    const TUpdateSource source = UpdateSource();
    // A disabled check returns uoNone before any network access; otherwise the probe runs on the
    // calling thread.
    if (!TUpdateCheck::Enabled(FOptions, FProgramFile, source))
        return uoNone;
    return InstallUpdate(TUpdateCheck::Probe(source, FProgramVersion), confirm);
}

void TDataModShared::StartUpdateCheck()
{
    const TUpdateSource source = UpdateSource();
    if (!TUpdateCheck::Enabled(FOptions, FProgramFile, source))
        return;
    // One thread, so probes run one after another in this pool.
    FUpdateProbe.setMaxThreadCount(1);
    // A moment after the start: loading the network libraries would otherwise compete with
    // the start for the processor.
    QTimer::singleShot(UpdateCheckDelayMs, this, [this, source] {
        FUpdateProbe.start([this, source, version = FProgramVersion] {
            // Runs on the pool thread. probe and source are copies, so nothing shared is read from
            // there except the call itself.
            const TUpdateProbe probe = TUpdateCheck::Probe(source, version);
            // Posted to this object: dropped with it, and the pool's wait in the destructor keeps
            // it alive until the post is made.
            QMetaObject::invokeMethod(
                this,
                [this, probe] {
                    // The start stays silent unless there is something to offer.
                    if (probe.Newer && InstallUpdate(probe, !FSettings->AutoUpdate) == uoStarted)
                        emit ShutdownRequested();
                },
                Qt::QueuedConnection);
        });
    });
}

bool TDataModShared::Initialize()
{
    const TStartupDecision decision = ziven::Initialize(FArguments, FProgramFile, FDataFolder, InstallFolder(), FInstance);
    // Stored in every case, so ExitCode() is meaningful whether the start continues or not.
    FExitCode = decision.ExitCode;
    if (decision.Continue) {
        // Off the start's path: the window and the hotkey do not wait for the server.
        StartUpdateCheck();
        return true;
    }
    // A failed copy warns (with windows) and leaves FTerminate false; every case in which the
    // start does not continue returns false.
    if (decision.CopyFailed) {
        if (FUI)
            FUI->ShowWarning(QStringLiteral("%1 - AutoUpdate fehlgeschlagen.").arg(QStringLiteral("Ziven!")),
                             QStringLiteral("Bitte laufende Instanz vor dem Update per Hand beenden!"));
    } else {
        // Exit code 1: the installed copy runs (or the hand-over gave up): no shutdown code.
        FTerminate = decision.ExitCode == 1;
    }
    return false;
}

void TDataModShared::StartProcess()
{
    // Called by FRunner around every background run, through the lambdas in the constructor's
    // initializer list.
    FObServer.Notify(korvel::otApplication, korvel::oaBusyBegin, 0);
}

void TDataModShared::StopProcess()
{
    FObServer.Notify(korvel::otApplication, korvel::oaBusyEnd, 0);
}

bool TDataModShared::CreateBackgroundProcess(const std::function<void()> &proc, int timeoutMs)
{
    return FRunner.CreateBackgroundProcess(proc, timeoutMs);
}

void TDataModShared::ThreadSleep(int milliseconds)
{
    ziven::ThreadSleep(milliseconds);
}

void TDataModShared::UpdateSkin()
{
    // Pending events are processed before the skin changes.
    korvel::TKVEnvironment::ProcessMessages();
    QString realName;
    // An unknown name leaves realName empty and FSkinMapping unchanged; ApplySkin still receives
    // the hue, brightness and enabled settings.
    if (const TSkinMapping *mapping = FindSkinMapping(FSettings->SkinName)) {
        realName = mapping->RealName;
        FSkinMapping = *mapping;
    }
    if (FUI)
        FUI->ApplySkin(realName, FSettings->HueOffset, FSettings->Brightness, FSettings->SkinEnabled);
    // Sent only when a named skin was applied.
    if (!realName.isEmpty())
        FObServer.Notify(korvel::otApplication, korvel::oaSkinApplied, 0);
}

void TDataModShared::UpdateScaling()
{
    const double factor = ScalingFactorOfMode(FSettings->ScalingMode);
    // Modes without a factor change nothing, neither the global factor nor the windows.
    if (factor <= 0)
        return;
    SetScalingFactor(factor);
    if (FUI)
        FUI->ApplyScaling(factor);
}

TColor TDataModShared::GetActiveLineColor() const
{
    // Without windows, the fixed start highlight is used, so the result does not depend on a
    // style.
    return ActiveLineColor(FUI ? FUI->HighlightColor() : DefaultHighlight);
}

bool TDataModShared::QueryFileName(const QString &title, const QString &filter, QString &fileName)
{
    if (!FUI)
        return false;
    const QFileInfo info(fileName);
    // An empty fileName gives the dialog neither a preset name nor a folder.
    QString chosen = fileName.isEmpty() ? QString() : info.fileName();
    const QString folder = fileName.isEmpty() ? QString() : info.path();
    // The filter goes through both helpers: an empty filter becomes the suffix entry plus "Alle
    // Dateien", then Qt's form. The suffix is passed on as well.
    if (!FUI->OpenFileDialog(title, QtFileFilters(FileDialogFilter(filter, fileName)), info.suffix(), folder, chosen))
        return false;
    fileName = chosen;
    return true;
}

bool TDataModShared::QueryFolder(const QString &title, QString &folder)
{
    if (!FUI)
        return false;
    // Rooted at the folder part: a file name at the end is dropped.
    QString start = korvel::TKVEnvironment::ExpandHome(folder);
    // A path that is not an existing folder (a file, or a name that does not exist) is cut to its
    // parent, for example "~/docs/a.txt" becomes the expanded home + "/docs".
    if (!start.isEmpty() && !QFileInfo(start).isDir())
        start = QFileInfo(start).path();
    if (!FUI->FolderDialog(title, start))
        return false;
    // folder receives the expanded and possibly shortened start as the dialog left it, not the
    // original text.
    folder = start;
    return true;
}

bool TDataModShared::PickColor(TColor &color)
{
    if (!FUI)
        return false;
    // Starts empty; whatever the dialog returns replaces the stored custom colours.
    QStringList customColors;
    TColor chosen = color;
    if (!FUI->ColorDialog(chosen, customColors))
        return false;
    color = chosen;
    // The settings are saved only when the dialog was confirmed.
    FSettings->SetCustomColors(customColors);
    FSettings->Save();
    return true;
}

bool TDataModShared::InfoBox(const QString &caption, const QStringList &labels)
{
    // Nothing is shown for no rows, and nothing without windows.
    if (labels.isEmpty() || !FUI)
        return false;
    FUI->InfoBox(caption, labels);
    return true;
}

bool TDataModShared::WindowList(QStringList &windows)
{
    return korvel::TKVEnvironment::WindowList(windows);
}

} // namespace ziven

// Compiled here, not in the library's shared moc unit, so programs that use none of this
// (zvmrun) do not link it in.
#include "moc_datamodshared.cpp"
