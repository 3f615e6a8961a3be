/*
 * Connects the engine's line events to breakpoints, stepping and pausing. The constructor sets the
 * engine's OnStart so that each new VM is attached, and attaching sets the VM's OnLine so that
 * Line is called for each traced line. UpdateTracing keeps engine tracing on only while a step
 * mode, a breakpoint or an OnLine handler needs line events. Pause sets an atomic flag that Line
 * clears with exchange, so one request halts once. A halt puts the mode back to run and calls
 * OnBreak, where the host may pick the next mode before Line returns.
 */
#include "debugger.h"

#include "engine.h"

namespace zvengine {

// The script name is lower-cased, so "Main" and "main" share breakpoints; the newline separates
// name from line, as in "main\n12".
static QString Key(const QString& script, int line) { return script.toLower() + QLatin1Char('\n') + QString::number(line); }

TDebugger::TDebugger(TEngine& engine) : FEngine(engine) {
  FEngine.OnStart = [this](TVM& vm) { Attach(vm); };
  UpdateTracing();
}

TDebugger::~TDebugger() {
  FEngine.OnStart = nullptr;
  if (FEngine.VM()) FEngine.VM()->OnLine = nullptr;
  FEngine.SetTracing(false);
}

void TDebugger::Attach(TVM& vm) {
  FPaused = false;
  FActiveLine = 0;
  FDepth = 0;
  vm.OnLine = [this](const TLineEvent& e) { Line(e); };
  UpdateTracing();
  // A Pause made before this VM existed is carried over by asking the new run for a line event.
  if (FPauseRequest) FEngine.RequestLine();
}

void TDebugger::UpdateTracing() {
  FEngine.SetTracing(FMode != dmRun || !FBreakpoints.isEmpty() || OnLine);
}

void TDebugger::SetBreakpoint(const QString& script, int line, bool on) {
  if (on) FBreakpoints.insert(Key(script, line));
  else FBreakpoints.remove(Key(script, line));
  UpdateTracing();
}

bool TDebugger::HasBreakpoint(const QString& script, int line) const { return FBreakpoints.contains(Key(script, line)); }

bool TDebugger::ToggleBreakpoint(const QString& script, int line) {
  SetBreakpoint(script, line, !HasBreakpoint(script, line));
  return true;
}

void TDebugger::Pause() {
  // only atomics here: this may come from another thread
  FPauseRequest = true;
  FEngine.RequestLine();
}

void TDebugger::StepOver() {
  FMode = dmStepOver;
  // Line then halts at the first line whose depth is at or below this one, which is this routine
  // or its caller.
  FStepDepth = FDepth;
  FPaused = false;
  UpdateTracing();
}

void TDebugger::StepInto() {
  FMode = dmStepInto;
  FPaused = false;
  UpdateTracing();
}

void TDebugger::Resume() {
  FMode = dmRun;
  FPauseRequest = false;
  FPaused = false;
  UpdateTracing();
}

void TDebugger::Stop() {
  FPauseRequest = false;
  FEngine.RequestStop();
  FPaused = false;
}

QStringList TDebugger::Variables() const { return FEngine.GlobalValues(); }

void TDebugger::Line(const TLineEvent& e) {
  FActiveLine = e.Row;
  FDepth = e.Depth;
  if (OnLine) OnLine(e.Row);
  bool halt = FPauseRequest.exchange(false);
  switch (FMode) {
    case dmStepInto: halt = true; break;
    case dmStepOver: halt |= e.Depth <= FStepDepth; break;
    case dmRun: break;
  }
  if (!halt && !FBreakpoints.isEmpty() && FEngine.Program())
    halt = FBreakpoints.contains(Key(FEngine.Program()->ScriptName, e.Row));
  if (!halt) return;
  FMode = dmRun;
  FPaused = true;
  if (OnBreak) OnBreak(e.Row);
  if (FPaused) {
    // the host did not choose: carry on
    FPaused = false;
  }
  UpdateTracing();
}

} // namespace zvengine
