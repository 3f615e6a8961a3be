#pragma once

#include <QSet>
#include <QString>
#include <QStringList>

#include <atomic>
#include <functional>

namespace zvengine {

class TEngine;
class TVM;
struct TLineEvent;

// Breakpoints, stepping and pausing on top of the engine's line event. Without breakpoints or a
// step or pause request the VM runs untraced (its one trap flag stays down). Breakpoints are kept
// by script name and line, so they survive recompiles; the debugger holds no pointer into a
// program or a VM, only the engine it was made for (which must outlive it). Everything runs on
// the engine's thread except Pause and Stop, which may come from any thread.
class TDebugger {
public:
  explicit TDebugger(TEngine& engine);
  ~TDebugger();
  TDebugger(const TDebugger&) = delete;
  TDebugger& operator=(const TDebugger&) = delete;

  void SetBreakpoint(const QString& script, int line, bool on);
  bool HasBreakpoint(const QString& script, int line) const;
  bool ToggleBreakpoint(const QString& script, int line);

  // Requests for the run in progress (or the next one): halt at the next line (also inside a
  // loop that stays on one line), at the next line of this routine or its caller, or at any
  // next line. Pause and Stop may be called from any thread.
  void Pause();
  void StepOver();
  void StepInto();
  void Resume();
  void Stop();

  bool Paused() const { return FPaused; }
  int ActiveLine() const { return FActiveLine; }
  // "Name = value" for every global variable.
  QStringList Variables() const;

  // Called when the run halts at a line; the host keeps its event loop going inside until one of
  // Resume, StepOver, StepInto or Stop is called, then returns.
  std::function<void(int line)> OnBreak;
  // Called at every traced line and loop pass, e.g. to let events through. Set it before the run.
  std::function<void(int line)> OnLine;

private:
  enum TMode { dmRun, dmStepOver, dmStepInto };
  void Attach(TVM& vm);
  void Line(const TLineEvent& e);
  void UpdateTracing();

  TEngine& FEngine;
  QSet<QString> FBreakpoints;  // "script\nline", script name in lower case
  TMode FMode = dmRun;
  std::atomic<bool> FPauseRequest{false};
  int FStepDepth = 0;
  int FDepth = 0;  // call depth at the last line
  bool FPaused = false;
  int FActiveLine = 0;
};

} // namespace zvengine
