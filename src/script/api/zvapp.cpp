// The application object of the script interface: command line, tray icon, settings, starting
// programs and the tools' objects.
#include "zvapp.h"

#include "zvcommandwindow.h"
#include "zvlater.h"
#include "zvtext.h"

#include <app/settings.h>
#include <app/singleinstance.h>
#include <app/startoptions.h>
#include <korvel/kvenvironment.h>
#include <korvel/kvformat.h>
#include <korvel/observer.h>
#include <tools/smartpad/smartpadfile.h>

#include <script/engine/hostapi.h>
#include <script/host/scripttypes.h>

#include <optional>

namespace ziven {

using zvengine::TCallContext;
using korvel::TKVEnvironment;

namespace {

// The command window that every native below reaches through CommandWindow(). While it is null,
// text reads return an empty string and text writes and tray calls do nothing.
IZVCommandWindow *GCommandWindow = nullptr;

// The tool objects when the services make none.
std::unique_ptr<TZVObject> DefaultTool(const QString &className)
{
    // Each tool class name is compared with the tools' script names in turn. A name that matches
    // none gives nullptr, so TZVApp::Tool returns null for it and the script property reads nil.
    if (className == QLatin1String(TZVBrowser::ScriptName))
        return std::make_unique<TZVBrowser>();
    if (className == QLatin1String(TZVColorPicker::ScriptName))
        return std::make_unique<TZVColorPicker>();
    if (className == QLatin1String(TZVSmartPad::ScriptName))
        return std::make_unique<TZVSmartPad>();
    if (className == QLatin1String(TZVTextEditor::ScriptName))
        return std::make_unique<TZVTextEditor>();
    if (className == QLatin1String(TZVImageEditor::ScriptName))
        return std::make_unique<TZVImageEditor>();
    if (className == QLatin1String(todoscript::TZVToDoList::ScriptName))
        return std::make_unique<todoscript::TZVToDoList>();
    if (className == QLatin1String(TZVStorages::ScriptName))
        return std::make_unique<TZVStorages>();
    return nullptr;
}

// The program's to-do list as the script's to-do classes work on it; null without one.
todoscript::TToDoDataPtr ProgramToDo(const TSystemServices *services)
{
    // Null when there are no services or they carry no to-do list. Otherwise the program's list is
    // wrapped together with the observer, the hand-over handler and the running flag, so that the
    // script's to-do classes work on the same list.
    return services && services->ToDoList ? todoscript::TToDoData::Program(*services->ToDoList, services->ObServer,
                                                                           services->HandOver, services->ProgramRunning)
                                          : nullptr;
}

} // namespace

// The text is first offered to the hand-over handler as an insert (prepend) or append request. The
// content file is written directly only when there is no handler or the handler returns false, so
// a handled request never writes the file a second time.
void AddToSmartPad(const TSystemServices *services, const QString &text, bool prepend)
{
    const TMacroRequest request{prepend ? TMacroRequest::mrSmartPadInsert : TMacroRequest::mrSmartPadAppend, text, 0};
    if (services && services->HandOver && services->HandOver(request))
        return;
    if (prepend)
        TSmartPadFile::Insert(text);
    else
        TSmartPadFile::Append(text);
}

// The pointer is only stored, not owned. Later natives dereference it, so a window passed here has
// to stay alive until it is replaced or reset to nullptr.
void SetCommandWindow(IZVCommandWindow *window)
{
    GCommandWindow = window;
}

IZVCommandWindow *CommandWindow()
{
    return GCommandWindow;
}

// --- natives -----------------------------------------------------------------------------------

void TZVParams::Assign(const TZVObject &source)
{
    // Only the string is copied, taken from the source as AssignSource returns it for this class.
    Params = AssignSource(source, *this).Params;
}

QString TZVParams::First() const
{
    // Returns the text up to the first blank, or the whole string when there is none. For example,
    // "open a.txt" gives "open", "open" gives "open", and " a" gives an empty string.
    const qsizetype blank = Params.indexOf(QLatin1Char(' '));
    return blank >= 0 ? Params.left(blank) : Params;
}

void TZVCommandLine::Assign(const TZVObject &source)
{
    // Params is copied through its own Assign, and Action is copied as a value.
    const TZVCommandLine &s = AssignSource(source, *this);
    Params.Assign(s.Params);
    Action = s.Action;
}

void TZVSettings::Assign(const TZVObject &source)
{
    const TZVSettings &s = AssignSource(source, *this);
    // These fields are copied, but AutoClipboard() and LowerCase() below read the program's
    // settings through the services, not these fields.
    FAutoClipboard = s.FAutoClipboard;
    FLowerCase = s.FLowerCase;
}

bool TZVSettings::AutoClipboard() const
{
    // False when there are no services or no settings object, and otherwise the program's current
    // value. The same holds for LowerCase.
    return FServices && FServices->Settings && FServices->Settings->AutoClipboard;
}

bool TZVSettings::LowerCase() const
{
    return FServices && FServices->Settings && FServices->Settings->LowerCase;
}

// Settings is built from the parameter itself, and FServices then takes it over by move.
TZVApp::TZVApp(TSystemServicesPtr services, bool program)
    : Settings(services), FServices(std::move(services))
{
    // Only an instance built with program set gives the to-do list class the program's data. For
    // any other instance programToDo stays null.
    const todoscript::TToDoDataPtr programToDo = program ? ProgramToDo(FServices.get()) : nullptr;
    // There is one entry for each row of ZVAppTools, in table order. Assign relies on two apps
    // built this way having their entries at the same indexes.
    for (const TZVAppTool &tool : ZVAppTools) {
        TTool t;
        t.ClassName = QLatin1String(tool.ClassName);
        // The to-do class takes the program data when there is any. Every other class, and the
        // to-do class without program data, is made by the services' MakeTool when it is set, or
        // else by DefaultTool, which may give null.
        if (programToDo && t.ClassName == QLatin1String(todoscript::TZVToDoList::ScriptName))
            t.Object = std::make_unique<todoscript::TZVToDoList>(programToDo);
        else
            t.Object = FServices && FServices->MakeTool ? FServices->MakeTool(t.ClassName) : DefaultTool(t.ClassName);
        FTools.push_back(std::move(t));
    }
}

void TZVApp::Assign(const TZVObject &source)
{
    const TZVApp &s = AssignSource(source, *this);
    Settings.Assign(s.Settings);
    CommandLine.Assign(s.CommandLine);
    TrayIcon.Assign(s.TrayIcon);
    // Tools are paired by index, which matches because both apps came from the same table. A pair
    // where either object is null is skipped.
    for (size_t i = 0; i < FTools.size(); ++i)
        if (FTools[i].Object && s.FTools[i].Object)
            FTools[i].Object->Assign(*s.FTools[i].Object);
}

TZVObject *TZVApp::Tool(const QString &className) const
{
    // A linear search that stops at the first entry with this class name. The result is null for
    // an unknown name or for an entry without an object.
    for (const TTool &t : FTools)
        if (t.ClassName == className)
            return t.Object.get();
    return nullptr;
}

QString TZVApp::WorkingDir() const
{
    // When the services carry a shared working-folder string, it wins over the local field, and
    // SetWorkingDir writes to the same place.
    return FServices && FServices->WorkingDir ? *FServices->WorkingDir : FWorkingDir;
}

void TZVApp::SetWorkingDir(const QString &folder)
{
    if (FServices && FServices->WorkingDir)
        *FServices->WorkingDir = folder;
    else
        FWorkingDir = folder;
}

// The folder is read and then cleared before the start. Even a start that fails therefore uses it
// up, and the next Execute runs without a folder unless a new one is set.
bool TZVApp::Execute(const QString &fileName, const QString &parameter, bool wait)
{
    const QString folder = WorkingDir();
    // A working folder serves one start only, whatever became of it.
    SetWorkingDir(QString());
    // When waiting, this callback runs ProcessMessages(0) while the program runs, so the caller's
    // events keep flowing. Without wait an empty callback is passed.
    const TKVEnvironment::TWaitCallback pump = [] { TKVEnvironment::ProcessMessages(0); };
    return TKVEnvironment::Execute(fileName, parameter, TKVEnvironment::svOpen, folder, wait ? pump : TKVEnvironment::TWaitCallback(),
                                   wait);
}

void PrepareCommandLine(TZVObject &app, const QString &params)
{
    // The reference dynamic_cast throws std::bad_cast when app is not a TZVApp. Each preparation
    // also resets Action to Default, so an action set by an earlier run is not carried over.
    auto &a = dynamic_cast<TZVApp &>(app);
    a.CommandLine.Params.Params = params;
    a.CommandLine.Action = TZVCommandLineAction::Default;
}

int CommandLineAction(const TZVObject &app)
{
    // The action is returned as its integer value.
    return int(dynamic_cast<const TZVApp &>(app).CommandLine.Action);
}

namespace detail {

namespace {

using TServicesPtr = TSystemServicesPtr;

// Calls the given getter on the command window, or returns an empty string when no window is set.
QString WindowText(QString (IZVCommandWindow::*read)() const)
{
    IZVCommandWindow *w = CommandWindow();
    return w ? (w->*read)() : QString();
}

void SetWindowText(void (IZVCommandWindow::*write)(const QString &), const QString &text)
{
    if (IZVCommandWindow *w = CommandWindow())
        (w->*write)(text);
}

// Sends the application observer the given action code, such as busy begin or busy end. Nothing is
// sent when the services have no observer.
void Notify(const TServicesPtr &svc, int action)
{
    if (svc->ObServer)
        svc->ObServer->Notify(korvel::otApplication, action, 0);
}

void RegisterParams(zvengine::THost &host)
{
    zvengine::TClassDef *cls = ScriptClassOf<TZVParams>(host);
    AddScriptConstructor<TZVParams>(host, cls);
    // All and the Params getter both return the same full string, and First returns only its first
    // word.
    AddScriptMethod<TZVParams>(host, cls, QStringLiteral("function All: string"),
                               [](TZVParams &self, TCallContext &c) { c.Return(self.Params); });
    AddScriptMethod<TZVParams>(host, cls, QStringLiteral("function First: string"),
                               [](TZVParams &self, TCallContext &c) { c.Return(self.First()); });
    AddScriptProperty<TZVParams>(
        host, cls, QStringLiteral("Params"), QStringLiteral("string"),
        [](TZVParams &self, TCallContext &c) { c.Return(self.Params); },
        [](TZVParams &self, TCallContext &c) { self.Params = c.Str(0); });
}

void RegisterCommandLine(zvengine::THost &host)
{
    zvengine::TClassDef *cls = ScriptClassOf<TZVCommandLine>(host);
    AddScriptConstructor<TZVCommandLine>(host, cls);
    // Each row becomes a script procedure that only sets Action. Hide sets the Default action.
    const struct
    {
        const char *Decl;
        TZVCommandLineAction Action;
    } actions[] = {
        {"procedure Hide()", TZVCommandLineAction::Default},
        {"procedure StayOnTop()", TZVCommandLineAction::StayOnTop},
        {"procedure SelectAll()", TZVCommandLineAction::SelectAll},
        {"procedure SelectParams()", TZVCommandLineAction::SelectParams},
    };
    for (const auto &a : actions) {
        // The action is copied into the lambda, because the table is a local array that no longer
        // exists when the script later calls the method.
        const TZVCommandLineAction action = a.Action;
        AddScriptMethod<TZVCommandLine>(host, cls, QString::fromLatin1(a.Decl),
                                        [action](TZVCommandLine &self, TCallContext &) { self.Action = action; });
    }
    AddObjectProperty<TZVCommandLine, TZVParams>(host, cls, QStringLiteral("Params"),
                                                 [](TZVCommandLine &self) -> TZVParams & { return self.Params; });
    AddScriptProperty<TZVCommandLine>(
        host, cls, QStringLiteral("Action"), QStringLiteral("TZVCommandLineAction"),
        [](TZVCommandLine &self, TCallContext &c) { c.Return(std::int64_t(self.Action)); },
        [](TZVCommandLine &self, TCallContext &c) {
            // Values from 0 through SelectParams are accepted. For example, -1, or SelectParams +
            // 1, raises an error, and the stored action stays as it was.
            const std::int64_t v = c.Int(0);
            if (v < 0 || v > std::int64_t(TZVCommandLineAction::SelectParams))
                throw EZVError(QStringLiteral("Invalid command-line action (%1)").arg(v));
            self.Action = TZVCommandLineAction(v);
        });
    // Text and Info go straight to the command window and are not stored in the object. Without a
    // window they read as empty and writes are dropped.
    AddScriptProperty<TZVCommandLine>(
        host, cls, QStringLiteral("Text"), QStringLiteral("string"),
        [](TZVCommandLine &, TCallContext &c) { c.Return(WindowText(&IZVCommandWindow::CommandText)); },
        [](TZVCommandLine &, TCallContext &c) { SetWindowText(&IZVCommandWindow::SetCommandText, c.Str(0)); });
    AddScriptProperty<TZVCommandLine>(
        host, cls, QStringLiteral("Info"), QStringLiteral("string"),
        [](TZVCommandLine &, TCallContext &c) { c.Return(WindowText(&IZVCommandWindow::InfoText)); },
        [](TZVCommandLine &, TCallContext &c) { SetWindowText(&IZVCommandWindow::SetInfoText, c.Str(0)); });
}

void RegisterTrayIcon(zvengine::THost &host)
{
    zvengine::TClassDef *cls = ScriptClassOf<TZVTrayIcon>(host);
    BindScriptClass(host, cls);
    const auto add = [&](const char *decl, auto fn) { AddScriptMethod<TZVCommandLine>(host, cls, QString::fromLatin1(decl), fn); };
    // Runs fn on the command window only when one is set, so tray calls without a window do
    // nothing.
    const auto tray = [](auto fn) {
        if (IZVCommandWindow *w = CommandWindow())
            fn(*w);
    };
    add("procedure StartProcess()", [tray](TZVCommandLine &, TCallContext &) { tray([](IZVCommandWindow &w) { w.SetTrayAnimation(true); }); });
    add("procedure StopProcess()", [tray](TZVCommandLine &, TCallContext &) { tray([](IZVCommandWindow &w) { w.SetTrayAnimation(false); }); });
    add("procedure Message(AText: string)", [tray](TZVCommandLine &, TCallContext &c) {
        // The argument is read before the window check, so it is taken from the call context even
        // when no window is set.
        const QString text = c.Str(0);
        tray([&](IZVCommandWindow &w) { w.TrayMessage(text); });
    });
    add("procedure MessageFmt(AText: string; Params: array of const)", [tray](TZVCommandLine &, TCallContext &c) {
        const QString text = korvel::FormatLenient(c.Str(0), c.List(1));
        tray([&](IZVCommandWindow &w) { w.TrayMessage(text); });
    });
    add("procedure Hint(AText: string)", [tray](TZVCommandLine &, TCallContext &c) {
        // Hint and HintFmt put "[Ziven] " in front of the text. For example, Hint('Busy') shows
        // "[Ziven] Busy".
        const QString text = QStringLiteral("[Ziven] ") + c.Str(0);
        tray([&](IZVCommandWindow &w) { w.SetTrayHint(text); });
    });
    add("procedure HintFmt(AText: string; Params: array of const)", [tray](TZVCommandLine &, TCallContext &c) {
        const QString text = QStringLiteral("[Ziven] ") + korvel::FormatLenient(c.Str(0), c.List(1));
        tray([&](IZVCommandWindow &w) { w.SetTrayHint(text); });
    });
    // Sets the plain hint with no prefix.
    add("procedure HintDefault()", [tray](TZVCommandLine &, TCallContext &) {
        tray([](IZVCommandWindow &w) { w.SetTrayHint(QStringLiteral("Ziven")); });
    });
}

void RegisterSettings(zvengine::THost &host, const TServicesPtr &svc)
{
    zvengine::TClassDef *cls = ScriptClassOf<TZVSettings>(host);
    // Settings objects that a script creates capture the same services, so they read and write the
    // program's settings.
    AddScriptConstructor<TZVSettings>(host, cls, [svc] { return new TZVSettings(svc); });
    AddScriptProperty<TZVSettings>(
        host, cls, QStringLiteral("AutoClipboard"), QStringLiteral("Boolean"),
        [](TZVSettings &self, TCallContext &c) { c.Return(self.AutoClipboard()); },
        [](TZVSettings &self, TCallContext &c) { self.SetAutoClipboard(c.Bool(0)); });
    AddScriptProperty<TZVSettings>(
        host, cls, QStringLiteral("LowerCase"), QStringLiteral("Boolean"),
        [](TZVSettings &self, TCallContext &c) { c.Return(self.LowerCase()); },
        [](TZVSettings &self, TCallContext &c) { self.SetLowerCase(c.Bool(0)); });
}

// The SmartPad's content file, which the window edits too.
void RegisterSmartPad(zvengine::THost &host, const TServicesPtr &svc)
{
    zvengine::TClassDef *cls = ScriptClassOf<TZVSmartPad>(host);
    zvengine::TClassDef *strings = ScriptClass(host, QStringLiteral("TZVStrings"));
    BindScriptClass(host, cls);
    const auto add = [&](const char *decl, auto fn) { AddScriptMethod<TZVSmartPad>(host, cls, QString::fromLatin1(decl), fn); };
    add("function Open: Boolean",
        [svc](TZVSmartPad &, TCallContext &c) {
            // RequireWindows is checked with the member's name before anything else. Open returns
            // false when the services have no OpenSmartPad handler.
            RequireWindows(svc.get(), "ZVApp.SmartPad.Open");
            c.Return(svc && svc->OpenSmartPad ? svc->OpenSmartPad() : false);
        });
    add("procedure Insert(AText: string)", [svc](TZVSmartPad &, TCallContext &c) { AddToSmartPad(svc.get(), c.Str(0), true); });
    add("procedure Append(AText: string)", [svc](TZVSmartPad &, TCallContext &c) { AddToSmartPad(svc.get(), c.Str(0), false); });
    // A nil container is returned as nil without reading the file. Otherwise the container is
    // filled with the file's lines and returned, and a container that is not a TZVStrings raises
    // an error.
    add("function Content(Container: TZVStrings): TZVStrings", [strings](TZVSmartPad &, TCallContext &c) {
        TZVObject *container = ScriptArg<TZVObject>(c, 0);
        if (container) {
            QString text;
            try {
                // Only korvel exceptions are caught here, so an unreadable file gives empty text;
                // any other exception leaves the method.
                text = TSmartPadFile::LoadContentFile();
            } catch (const korvel::EKVException &) {
                // an unreadable file leaves the container empty
            }
            if (!FillStrings(container, SplitTextLines(text)))
                throw EZVError(QStringLiteral("Invalid class typecast: %1 is not a TZVStrings").arg(container->ClassName()));
        }
        ReturnOwned(c, container, strings);
    });
}

void RegisterApp(zvengine::THost &host, const TServicesPtr &svc)
{
    zvengine::TClassDef *cls = ScriptClassOf<TZVApp>(host);
    AddScriptConstructor<TZVApp>(host, cls, [svc] { return new TZVApp(svc); });
    const auto add = [&](const char *decl, auto fn) { AddScriptMethod<TZVApp>(host, cls, QString::fromLatin1(decl), fn); };
    // StartProcess and StopProcess only notify the observer of busy begin and busy end. They keep
    // no count of their own.
    add("procedure StartProcess()", [svc](TZVApp &, TCallContext &) { Notify(svc, korvel::oaBusyBegin); });
    add("procedure StopProcess()", [svc](TZVApp &, TCallContext &) { Notify(svc, korvel::oaBusyEnd); });
    // Documents + "/Ziven" also when another data folder was chosen at start.
    add("function DataFolder: string", [](TZVApp &, TCallContext &c) { c.Return(ResolveDataFolder(std::nullopt)); });
    add("function Execute(FileName, Parameter: string): Boolean",
        [](TZVApp &self, TCallContext &c) { c.Return(self.Execute(c.Str(0), c.Str(1), false)); });
    add("function ExecuteFmt(FileName: string; Params: array of const; Parameter: string): Boolean",
        [](TZVApp &self, TCallContext &c) {
            // The file name is formatted from argument 0 with the list in argument 1, and the
            // parameter comes from argument 2. The same holds for ExecuteAndWaitFmt.
            c.Return(self.Execute(korvel::FormatLenient(c.Str(0), c.List(1)), c.Str(2), false));
        });
    add("function ExecuteAndWait(FileName, Parameter: string): Boolean",
        [](TZVApp &self, TCallContext &c) { c.Return(self.Execute(c.Str(0), c.Str(1), true)); });
    add("function ExecuteAndWaitFmt(FileName: string; Params: array of const; Parameter: string): Boolean",
        [](TZVApp &self, TCallContext &c) {
            c.Return(self.Execute(korvel::FormatLenient(c.Str(0), c.List(1)), c.Str(2), true));
        });
    add("function WaitFor(ClassName: string; Timeout: Integer): Boolean",
        [](TZVApp &, TCallContext &c) { c.Return(zvsys::WaitForWindow(c.Str(0), int(c.Int(1)))); });
    AddScriptProperty<TZVApp>(
        host, cls, QStringLiteral("Title"), QStringLiteral("string"),
        [](TZVApp &, TCallContext &c) { c.Return(WindowText(&IZVCommandWindow::Title)); },
        [](TZVApp &, TCallContext &c) { SetWindowText(&IZVCommandWindow::SetTitle, c.Str(0)); });
    // A folder set here applies only to the next Execute, which clears it.
    AddScriptProperty<TZVApp>(
        host, cls, QStringLiteral("WorkingDir"), QStringLiteral("string"),
        [](TZVApp &self, TCallContext &c) { c.Return(self.WorkingDir()); },
        [](TZVApp &self, TCallContext &c) { self.SetWorkingDir(c.Str(0)); });
    AddObjectProperty<TZVApp, TZVSettings>(host, cls, QStringLiteral("Settings"),
                                           [](TZVApp &self) -> TZVSettings & { return self.Settings; });
    AddObjectProperty<TZVApp, TZVCommandLine>(host, cls, QStringLiteral("CommandLine"),
                                              [](TZVApp &self) -> TZVCommandLine & { return self.CommandLine; });
    AddObjectProperty<TZVApp, TZVTrayIcon>(host, cls, QStringLiteral("TrayIcon"),
                                           [](TZVApp &self) -> TZVTrayIcon & { return self.TrayIcon; });
    // The tools' objects come from the services; without them the property reads nil.
    for (const TZVAppTool &tool : ZVAppTools) {
        // Each tool gets a property named from the table. Reading it returns the tool as a part of
        // this app, or nil when the app has no object for that class.
        const QString className = QLatin1String(tool.ClassName);
        zvengine::TClassDef *toolClass = ScriptClass(host, className);
        const QString property = QLatin1String(tool.Property);
        host.AddProperty(
            cls, property, className, Guarded([className, toolClass](TCallContext &c) {
                TZVApp &self = ScriptSelf<TZVApp>(c);
                if (TZVObject *object = self.Tool(className))
                    ReturnPart(c, self, *object, toolClass);
                else
                    c.ReturnObject(nullptr, toolClass);
            }),
            Guarded([className, property](TCallContext &c) {
                // Assigning nil is an error, and so is assigning to a tool the app does not have.
                // When the source is the tool itself, nothing is copied.
                TZVObject *target = ScriptSelf<TZVApp>(c).Tool(className);
                auto *source = static_cast<TZVObject *>(c.Object(0));
                if (!source)
                    throw EZVError(QStringLiteral("Cannot assign nil to %1").arg(property));
                if (!target)
                    throw EZVError(QStringLiteral("%1 is not available").arg(property));
                if (source != target)
                    target->Assign(*source);
            }));
    }
}

// The program's colour dialog; the colour is a var argument, changed only on OK.
void RegisterColorPicker(zvengine::THost &host, const TServicesPtr &svc)
{
    zvengine::TClassDef *cls = ScriptClassOf<TZVColorPicker>(host);
    BindScriptClass(host, cls);
    AddScriptMethod<TZVColorPicker>(host, cls, QStringLiteral("function Open(var AColor: TColor): Boolean"),
                                    [svc](TZVColorPicker &, TCallContext &c) {
                                        RequireWindows(svc.get(), "ZVApp.ColorPicker.Open");
                                        // Without services, or without a PickColor handler, chosen
                                        // is false and the var argument is left unchanged.
                                        const auto &pick = svc ? svc->PickColor : nullptr;
                                        // The caller's colour is handed to the dialog, and it is
                                        // written back to the var argument only when pick returns
                                        // true.
                                        quint32 color = quint32(c.Int(0));
                                        const bool chosen = pick && pick(color);
                                        if (chosen)
                                            c.SetInt(0, qint32(color));
                                        c.Return(chosen);
                                    });
}

// The image editor window; OpenEx's sizes go to the window as they are (0: the stored size).
void RegisterImageEditor(zvengine::THost &host, const TServicesPtr &svc)
{
    zvengine::TClassDef *cls = ScriptClassOf<TZVImageEditor>(host);
    BindScriptClass(host, cls);
    // False when there are no services or no OpenImageEditor handler. RequireWindows is checked
    // first with the given member name.
    const auto open = [svc](const char *member, const QString &fileName, int width, int height) {
        RequireWindows(svc.get(), member);
        return svc && svc->OpenImageEditor && svc->OpenImageEditor(fileName, width, height);
    };
    AddScriptMethod<TZVImageEditor>(host, cls, QStringLiteral("function Open(FileName: string): Boolean"),
                                    [open](TZVImageEditor &, TCallContext &c) {
                                        // Open passes width and height of 0, which, per the
                                        // comment above, stands for the stored size.
                                        c.Return(open("ZVApp.ImageEditor.Open", c.Str(0), 0, 0));
                                    });
    AddScriptMethod<TZVImageEditor>(
        host, cls, QStringLiteral("function OpenEx(FileName: string; Width, Height: Integer): Boolean"),
        [open](TZVImageEditor &, TCallContext &c) {
            c.Return(open("ZVApp.ImageEditor.OpenEx", c.Str(0), int(c.Int(1)), int(c.Int(2))));
        });
}

} // namespace

// Registers the classes in this order: Params, CommandLine, TrayIcon, Settings, App, SmartPad,
// ColorPicker, the tool windows, ImageEditor and then the to-do classes.
void RegisterAppClasses(zvengine::THost &host, const TSystemServicesPtr &services)
{
    RegisterParams(host);
    RegisterCommandLine(host);
    RegisterTrayIcon(host);
    RegisterSettings(host, services);
    RegisterApp(host, services);
    RegisterSmartPad(host, services);
    RegisterColorPicker(host, services);
    RegisterToolWindowClasses(host, services);
    // The to-do list opener is the services' handler, or null without services. When NoWindows is
    // set, it is replaced by one that checks RequireWindows and then returns false.
    std::function<bool()> openToDo = services ? services->OpenToDoList : nullptr;
    if (services && services->NoWindows)
        openToDo = [services]() -> bool {
            RequireWindows(services.get(), "ZVApp.ToDoList.Open");
            return false;
        };
    RegisterImageEditor(host, services);
    // The to-do classes get the program's list data, which may be null, together with the opener
    // chosen above.
    todoscript::RegisterToDoClasses(host, {ProgramToDo(services.get()), openToDo});
}

} // namespace detail

} // namespace ziven
