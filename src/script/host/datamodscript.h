#pragma once

#include <script/api/globalfunctions.h>
#include <script/api/zvobject.h>

#include <script/engine/debugger.h>
#include <script/engine/engine.h>

#include <QHash>
#include <QString>

#include <functional>

namespace korvel {
class TKVObServer;
}

namespace ziven {

class TScriptGlobals;

/// The macro editor's text control as the host reaches it. Lines and columns count from 1.
class IZVScriptEditor
{
public:
    virtual QString Text() const = 0;
    virtual int TopLine() const = 0;
    virtual int VisibleLines() const = 0;
    virtual void SetTopLine(int line) = 0;
    virtual void SetCaret(int line, int column) = 0;
    /// Scrolls the caret into view.
    virtual void EnsureCaretVisible() = 0;
    virtual void FocusEditor() = 0;
    virtual void Repaint() = 0;

protected:
    ~IZVScriptEditor() = default;
};

/// What every host reaches beyond the engine; set once at start-up (SetServices). Members may
/// stay empty; each says what happens then.
struct TScriptHostServices
{
    /// The ten global objects. Empty: the globals are not declared and macros that name them
    /// fail to compile.
    TScriptGlobals *Globals = nullptr;
    /// Receives the notifications of types 1 and 2. Empty: none are sent.
    korvel::TKVObServer *ObServer = nullptr;
    /// Folder of the settings file: bare macro names resolve to its "Macros" folder.
    QString DataFolder;
    /// Sleep, message and mail services of the global functions.
    TGlobalFunctionServices Functions;
    /// Declares the forms and controls of macros (the window layer's). Empty: they are unknown.
    std::function<void(zvengine::THost &host)> DeclareWindowClasses;
    /// After each run: its windows close. Empty: nothing.
    std::function<void(const zvengine::TVM &run)> EndRunWindows;
    /// After every run from the command window (the shared FTP and TCP connections close).
    std::function<void()> AfterCommandRun;
};

/// Compiles and runs macros: class-level Execute for the command window, and an instance per
/// macro editor bound to it through SetEditor. GUI thread only; every run pumps the event loop,
/// so a request may arrive while a run is on the stack (StopAllRuns, Stop).
class TDataModScript
{
public:
    TDataModScript();
    ~TDataModScript();
    TDataModScript(const TDataModScript &) = delete;
    TDataModScript &operator=(const TDataModScript &) = delete;

    static void SetServices(const TScriptHostServices &services);
    static TScriptHostServices &Services();

    /// Runs a macro file to its end for the command window with `params` as its parameter text;
    /// `action` (an ordinal of TZVCommandLineAction) is what the macro asked for, or 0.
    static bool Execute(const QString &fileName, const QString &params, int &action);
    /// A bare "name.zvm" is the data folder's "Macros/name.zvm" (userPath false); anything else
    /// comes back unchanged (userPath true).
    static QString LocateFullPath(const QString &fileName, bool &userPath);
    /// Asks every run in progress to stop (program end); the runs unwind on their own.
    static void StopAllRuns();
    /// Whether any host has a run on the stack.
    static bool AnyExecuting();

    void SetEditor(IZVScriptEditor *editor);
    bool Compile(bool execute);
    bool Execute(bool resume);
    bool Executing() const { return FRunning; }
    void Stop();
    void StepOver();
    void StepInto();
    bool HasBreakpoint(int line) const;
    bool ToogleBreakpoint(int line);
    int ActiveLine() const { return FActiveLine; }
    /// Every watched variable as "name = value", lines joined by CR.
    QString Variables() const;

    /// The engine, for tests and benchmarks.
    zvengine::TEngine &Engine() { return FEngine; }
    /// The objects the runs of this host keep (lists from TZVStrings.New).
    TZVRunObjects &RunObjects() { return FRunObjects; }

    /// Name under which the editor's script is compiled; breakpoints are kept under it.
    static QString MainScriptName() { return QStringLiteral("Main"); }

private:
    bool CompileText(const QString &source, const QString &scriptName);
    bool RunProgram();
    void Notify(int typeId, int actionId, std::intptr_t data = 0) const;
    void NotifyText(int actionId, const QString &text) const;
    void Break(int line);
    void Idle();
    QString ChangedVariables();
    void MoveCaret(int line, int column, bool focus);

    zvengine::TEngine FEngine;
    zvengine::TDebugger FDebugger;
    TZVRunObjects FRunObjects;
    IZVScriptEditor *FEditor = nullptr;
    QHash<QString, QString> FVariables;
    int FActiveLine = 0;
    bool FResumeRequest = false;
    bool FRunning = false;
    bool FCompiling = false;
};

} // namespace ziven
