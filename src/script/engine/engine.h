#pragma once

#include "compiler.h"
#include "hostapi.h"
#include "program.h"
#include "vm.h"

#include <QString>

#include <functional>
#include <memory>
#include <vector>

namespace zvengine {

// The script engine as the host uses it: register the vocabulary on Host(), Compile a source,
// Run it. One thread; RequestStop and RequestLine may come from another.
class TEngine {
public:
  TEngine();
  ~TEngine();

  THost& Host() { return FHost; }
  // Compiles the text; Messages() holds the errors, warnings and hints in order. Refused while
  // a run is in progress (from a hook of that run): its program is still executing.
  bool Compile(const QString& source, const QString& scriptName = QString());
  const std::vector<TMessage>& Messages() const { return FMessages; }
  // A compile parses a host declaration when the source first uses it; this parses them all
  // (an empty program) and reports the invalid ones in Messages().
  bool CheckHost();
  // Runs the compiled program to its end; false on an unhandled run-time error or a stop.
  bool Run();
  bool Running() const { return FRunning; }
  // Ends the run in progress at its next loop pass or call; any thread. Nothing when none runs.
  void RequestStop() { FControl.RequestStop(); }
  // Makes the run in progress report its line at the next loop pass or call (pausing); any thread.
  void RequestLine() { FControl.RequestLine(); }
  // Line events for every new line of this and later runs (debugger hooks).
  void SetTracing(bool on) { FControl.SetTracing(on); }
  const TRuntimeError& RuntimeError() const { return FError; }
  // The VM of the run in progress, else nullptr.
  TVM* VM() { return FVM.get(); }
  const TProgram* Program() const { return FProg.get(); }
  QString Disassemble() const { return FProg ? zvengine::Disassemble(*FProg) : QString(); }
  void SetBudget(int64_t budget) { FBudget = budget; }
  // Values of the global variables as "Name = value" lines (the last run's, or the one in progress).
  QStringList GlobalValues() const;

  // Called before the run starts, with the VM set up: a debugger attaches here.
  std::function<void(TVM&)> OnStart;
  // Called on the engine's thread about every SetIdleInterval milliseconds while a run works,
  // at its next loop pass or call, so a host can let events through without tracing every
  // line. A ticker thread of the engine raises the request; 0 (the default) turns it off.
  std::function<void()> OnIdle;
  void SetIdleInterval(int ms) { FIdleMs = ms; }

private:
  class TTicker;
  THost FHost;
  std::unique_ptr<TProgram> FProg;
  std::unique_ptr<TVM> FVM;
  std::vector<TMessage> FMessages;
  TRuntimeError FError;
  int64_t FBudget = 0;
  TRunControl FControl;
  bool FRunning = false;
  int FIdleMs = 0;
  std::unique_ptr<TTicker> FTicker;  // made at the first run that needs it
};

} // namespace zvengine
