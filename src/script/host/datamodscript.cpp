/*
 * Hosts the script engine for macro files and for an editor with a debugger. Each host registers
 * itself in a shared list, wires the shared services, global functions and debugger into its
 * engine when built, and detaches its run objects after every run. The static Execute makes a
 * throwaway host that reads, decodes, compiles and runs a macro file between two macro-command
 * notifications. The editor path goes through Compile and then Execute. While a run is paused,
 * Break keeps looping through Idle, which lets events through and carries out a resume that
 * Execute(true) asked for.
 */
#include "datamodscript.h"

#include <script/host/scriptglobals.h>

#include <korvel/kvenvironment.h>
#include <korvel/kvspeech.h>
#include <korvel/observer.h>

#include <script/engine/program.h>
#include <script/engine/vm.h>

#include <QFile>
#include <QFileInfo>
#include <QStringDecoder>

#include <algorithm>
#include <vector>

namespace ziven {

namespace {

using korvel::TKVEnvironment;

// Checked before anything is read, so a file over 16777216 bytes fails as if it could not be
// opened.
constexpr qint64 KMaxMacroBytes = 16 * 1024 * 1024;
// A macro must never freeze the program: events are let through this often while a macro runs
// (the engine's idle call, so the run itself stays untraced).
constexpr int KPumpIntervalMs = 10;
// How long one idle round waits while a run is paused.
constexpr int KIdleWaitMs = 10;

// A function-local static shared by all hosts; SetServices overwrites it, and only hosts built
// afterwards register with the new globals and functions.
TScriptHostServices &GServices()
{
    static TScriptHostServices services;
    return services;
}

// Every live host, for StopAllRuns.
std::vector<TDataModScript *> &Hosts()
{
    // The constructor adds each host and the destructor removes it, so StopAllRuns and
    // AnyExecuting only ever see live hosts.
    static std::vector<TDataModScript *> hosts;
    return hosts;
}

// Macros are UTF-8 here, or Windows-1252 written on the old platform.
QString DecodeMacro(const QByteArray &bytes)
{
    // Stateless, so hasError covers the whole buffer; a single invalid UTF-8 sequence sends all
    // the bytes to the fallback, and without that codec Latin-1 maps each byte to one character.
    QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    QString text = utf8(bytes);
    if (!utf8.hasError())
        return text;
    QStringDecoder cp1252("windows-1252");
    return cp1252.isValid() ? cp1252(bytes) : QString::fromLatin1(bytes);
}

bool ReadMacro(const QString &path, QString &text)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly) || file.size() > KMaxMacroBytes)
        return false;
    const QByteArray bytes = file.readAll();
    if (file.error() != QFileDevice::NoError)
        return false;
    text = DecodeMacro(bytes);
    return true;
}

} // namespace

TDataModScript::TDataModScript() : FDebugger(FEngine)
{
    Hosts().push_back(this);
    const TScriptHostServices &services = GServices();
    zvengine::THost &host = FEngine.Host();
    if (services.Globals)
        services.Globals->Register(host);
    // Works on a copy, so filling in the bus pointer never changes the shared services.
    TGlobalFunctionServices functions = services.Functions;
    if (!functions.ObServer)
        functions.ObServer = services.ObServer;
    RegisterGlobalFunctions(host, functions);
    if (services.DeclareWindowClasses)
        services.DeclareWindowClasses(host);

    // The debugger attaches to each run; the host's objects follow it.
    auto attachDebugger = std::move(FEngine.OnStart);
    // The earlier OnStart is moved into the lambda, so the debugger attaches first and the run
    // objects after it on every run.
    FEngine.OnStart = [this, attachDebugger](zvengine::TVM &vm) {
        attachDebugger(vm);
        FRunObjects.Attach(vm);
    };
    // Waits zero milliseconds, only draining pending events; the engine raises it every
    // KPumpIntervalMs.
    FEngine.OnIdle = [] { TKVEnvironment::ProcessMessages(0); };
    FEngine.SetIdleInterval(KPumpIntervalMs);
    FDebugger.OnBreak = [this](int line) { Break(line); };
}

TDataModScript::~TDataModScript()
{
    Q_ASSERT(!FRunning);
    auto &hosts = Hosts();
    hosts.erase(std::remove(hosts.begin(), hosts.end(), this), hosts.end());
}

void TDataModScript::SetServices(const TScriptHostServices &services)
{
    GServices() = services;
}

TScriptHostServices &TDataModScript::Services()
{
    return GServices();
}

QString TDataModScript::LocateFullPath(const QString &fileName, bool &userPath)
{
    userPath = true;
    const QString name = QFileInfo(fileName).fileName();
    // Only a bare name ending in .zvm is looked up in the data folder, e.g. "Tool.zvm" becomes
    // DataFolder/Macros/Tool.zvm with userPath false; "dir/Tool.zvm" or "Tool.txt" come back
    // unchanged.
    if (fileName.endsWith(QLatin1String(".zvm"), Qt::CaseInsensitive) && name.compare(fileName, Qt::CaseInsensitive) == 0) {
        userPath = false;
        return GServices().DataFolder + QStringLiteral("/Macros/") + fileName;
    }
    return fileName;
}

bool TDataModScript::Execute(const QString &fileName, const QString &params, int &action)
{
    action = 0;
    // Lives on the stack, so its destructor takes it out of the host list on every return path.
    TDataModScript host;
    bool userPath = false;
    const QString path = LocateFullPath(fileName, userPath);
    TScriptHostServices &services = GServices();
    if (services.Globals)
        services.Globals->PrepareCommandLine(params);
    QString source;
    // A failed read returns before either notification is sent.
    if (!ReadMacro(path, source))
        return false;

    host.Notify(korvel::otApplication, korvel::oaMacroCommand, 0);
    // The run only starts if compiling succeeded; the closing notification with 1 follows the
    // opening one either way.
    const bool ok = host.CompileText(source, path) && host.RunProgram();
    host.Notify(korvel::otApplication, korvel::oaMacroCommand, 1);
    // Read only after a successful run; otherwise action stays 0.
    if (ok && services.Globals)
        action = services.Globals->CommandLineAction();
    if (services.AfterCommandRun)
        services.AfterCommandRun();
    // The host's lists go with it: only those this run made.
    host.FRunObjects.FreeAll();
    return ok;
}

void TDataModScript::StopAllRuns()
{
    for (TDataModScript *host : Hosts())
        host->Stop();
}

bool TDataModScript::AnyExecuting()
{
    return std::any_of(Hosts().begin(), Hosts().end(), [](const TDataModScript *h) { return h->FRunning; });
}

void TDataModScript::SetEditor(IZVScriptEditor *editor)
{
    FEditor = editor;
}

bool TDataModScript::CompileText(const QString &source, const QString &scriptName)
{
    // Emptied so that ChangedVariables reports every global again after a new compile.
    FVariables.clear();
    FCompiling = true;
    const bool ok = FEngine.Compile(source, scriptName);
    FCompiling = false;
    return ok;
}

bool TDataModScript::RunProgram()
{
    FRunning = true;
    // Cleared so that a resume left over from an earlier run cannot end this run's first pause.
    FResumeRequest = false;
    const bool ok = FEngine.Run();
    if (const zvengine::TVM *vm = FEngine.VM()) {
        // There is no VM to detach from if the engine never created one.
        FRunObjects.Detach(*vm);
        if (GServices().EndRunWindows)
            GServices().EndRunWindows(*vm);
    }
    FRunning = false;
    FActiveLine = 0;
    if (FEditor)
        FEditor->Repaint();
    return ok;
}

bool TDataModScript::Compile(bool execute)
{
    // A recompile under a paused run would free the program that run stands in.
    if (!FEditor || FRunning)
        return false;
    const QString source = FEditor->Text();
    Notify(korvel::otScript, korvel::osCompiling);
    const bool ok = CompileText(source, MainScriptName());
    bool errorShown = false;
    for (const zvengine::TMessage &m : FEngine.Messages()) {
        NotifyText(korvel::osMessage, m.ToString());
        if (m.Kind == zvengine::TMessage::mkError && !errorShown) {
            errorShown = true;
            // Every message is forwarded, but the caret goes only to the first error.
            MoveCaret(m.Row, m.Col, true);
        }
    }
    if (!ok) {
        Notify(korvel::otScript, korvel::osFailed);
        return false;
    }
    Notify(korvel::otScript, korvel::osCompiled);
    bool result = true;
    if (execute)
        result = Execute(true);
    Notify(korvel::otScript, korvel::osFinished);
    return result;
}

bool TDataModScript::Execute(bool resume)
{
    if (!FEditor)
        return false;
    if (FRunning) {
        // Only a paused run can be resumed; a second run on the same engine cannot start.
        if (!resume)
            return false;
        // The run is the one paused inside Break, whose Idle loop takes up this flag.
        FResumeRequest = true;
        return true;
    }
    if (!FEngine.Program())
        return false;
    Notify(korvel::otScript, korvel::osRunning);
    if (RunProgram()) {
        Notify(korvel::otScript, korvel::osExecuted);
        Notify(korvel::otScript, korvel::osFinished);
        return true;
    }
    Notify(korvel::otScript, korvel::osFailed);
    const zvengine::TRuntimeError &e = FEngine.RuntimeError();
    NotifyText(korvel::osMessage, QStringLiteral("[Runtime error] (%1:%2), bytecode(%3.%4): %5")
                                      .arg(e.Row)
                                      .arg(e.Col)
                                      .arg(e.Proc)
                                      .arg(e.Pos)
                                      .arg(e.Text));
    // A stopped run has no faulty position.
    if (e.Row > 0)
        MoveCaret(e.Row, e.Col, true);
    return false;
}

void TDataModScript::Stop()
{
    if (!FRunning)
        return;
    // Ends the run through the debugger, which also releases a pause.
    FDebugger.Stop();
    // A run waiting for its speech would otherwise see the stop only when the text was spoken.
    korvel::TKVSpeech::Cancel();
}

void TDataModScript::StepOver()
{
    if (FRunning) {
        FDebugger.StepOver();
        return;
    }
    if (Compile(false)) {
        // Starting with a step-in makes the new run pause on its first line, whether the user
        // asked to step over or into.
        FDebugger.StepInto();
        Execute(false);
    }
}

void TDataModScript::StepInto()
{
    if (FRunning) {
        FDebugger.StepInto();
        return;
    }
    if (Compile(false)) {
        FDebugger.StepInto();
        Execute(false);
    }
}

bool TDataModScript::HasBreakpoint(int line) const
{
    return FDebugger.HasBreakpoint(MainScriptName(), line);
}

bool TDataModScript::ToogleBreakpoint(int line)
{
    try {
        // Any exception from the debugger counts as "not toggled".
        return FDebugger.ToggleBreakpoint(MainScriptName(), line);
    } catch (...) {
        return false;
    }
}

QString TDataModScript::Variables() const
{
    QStringList lines;
    for (auto it = FVariables.cbegin(); it != FVariables.cend(); ++it)
        lines << QStringLiteral("%1 = %2").arg(it.key(), it.value());
    lines.sort();
    // Sorted as text and joined by carriage returns, with none after the last line.
    return lines.join(QLatin1Char('\r'));
}

void TDataModScript::Notify(int typeId, int actionId, std::intptr_t data) const
{
    if (korvel::TKVObServer *bus = GServices().ObServer)
        bus->Notify(typeId, actionId, data);
}

void TDataModScript::NotifyText(int actionId, const QString &text) const
{
    // The data is the address of a local string, valid only while Notify runs.
    Notify(korvel::otScript, actionId, reinterpret_cast<std::intptr_t>(&text));
}

void TDataModScript::Break(int line)
{
    FActiveLine = line;
    if (FEditor) {
        const int top = FEditor->TopLine();
        const int visible = FEditor->VisibleLines();
        // Recentres when the line is within two lines of either edge, e.g. top 10 with 30 visible:
        // lines below 12 or above 38 set the top to line - 15, at least 1.
        if (line < top + 2 || line > top + visible - 2)
            FEditor->SetTopLine(std::max(1, line - visible / 2));
        FEditor->SetCaret(line, 1);
        FEditor->Repaint();
        const QString changed = ChangedVariables();
        if (!changed.isEmpty())
            NotifyText(korvel::osVariables, changed);
    }
    // Paused: wait here, letting events through, until a resume, a step or a stop.
    while (FDebugger.Paused())
        Idle();
}

void TDataModScript::Idle()
{
    // Waits up to KIdleWaitMs for events on each round.
    TKVEnvironment::ProcessMessages(KIdleWaitMs);
    Notify(korvel::otScript, korvel::osIdle);
    if (FResumeRequest) {
        // Taken only once, so each resume request releases one pause.
        FResumeRequest = false;
        FDebugger.Resume();
        FActiveLine = 0;
        if (FEditor)
            FEditor->Repaint();
    }
}

QString TDataModScript::ChangedVariables()
{
    const zvengine::TProgram *program = FEngine.Program();
    zvengine::TVM *vm = FEngine.VM();
    if (!program || !vm)
        return QString();
    QStringList lines;
    for (const zvengine::TGlobal &g : program->Globals) {
        const QString value = vm->ValueText(g.Type, vm->Globals()[g.Slot]);
        // The global objects read "TZV... instance"; a string's text stands inside quotes.
        QStringView bare(value);
        // One leading quote is skipped, so a string value whose text starts with TZV is left out
        // along with the global objects.
        if (bare.startsWith(u'\''))
            bare = bare.mid(1);
        if (bare.startsWith(QLatin1String("TZV"), Qt::CaseInsensitive))
            continue;
        const auto known = FVariables.constFind(g.Name);
        // Unchanged values are skipped, so the first report lists every global and later ones only
        // changes, e.g. x going from 1 to 2 reads "x = 2 [1]".
        if (known != FVariables.cend() && known.value() == value)
            continue;
        QString text = QStringLiteral("%1 = %2").arg(g.Name, value);
        if (known != FVariables.cend())
            text += QStringLiteral(" [%1]").arg(known.value());
        FVariables.insert(g.Name, value);
        lines << text;
    }
    return lines.join(QLatin1Char('\r'));
}

void TDataModScript::MoveCaret(int line, int column, bool focus)
{
    if (!FEditor)
        return;
    FEditor->SetCaret(std::max(1, line), std::max(1, column));
    FEditor->EnsureCaretVisible();
    if (focus)
        FEditor->FocusEditor();
    FEditor->Repaint();
}

} // namespace ziven
