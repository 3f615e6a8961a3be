/*
 * Drives a script through its life: the host vocabulary is registered once, Compile replaces the
 * program, and Run builds a fresh VM over that program for each run. FRunning blocks compiling or
 * starting another run from a hook of the run in progress. A lazily created ticker thread raises
 * the shared run control's idle request while a run with OnIdle and a positive interval is on.
 * After a run, the VM stays so its globals and error can still be read.
 */
#include "engine.h"

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

namespace zvengine {

// Raises the run control's idle request every interval while a run is on; sleeps otherwise.
class TEngine::TTicker {
public:
  // The thread starts in the initializer list, so FThread must stay the last member: every field
  // Loop touches is constructed before it.
  explicit TTicker(TRunControl& control) : FControl(control), FThread([this] { Loop(); }) {}
  // Sets FQuit under the lock before notifying, so Loop sees it whether it is waiting or about to
  // wait; join blocks until Loop returns.
  ~TTicker() {
    {
      std::lock_guard<std::mutex> lock(FMutex);
      FQuit = true;
    }
    FWake.notify_one();
    FThread.join();
  }
  // Waking the loop makes a running wait_for see the changed interval and restart with the new one
  // instead of finishing the old period.
  void Start(int ms) {
    {
      std::lock_guard<std::mutex> lock(FMutex);
      FIntervalMs = ms;
    }
    FWake.notify_one();
  }
  void Halt() { Start(0); }

private:
  // The lock is held except inside the waits, so RequestIdle is called with FMutex held.
  void Loop() {
    std::unique_lock<std::mutex> lock(FMutex);
    while (!FQuit) {
      if (FIntervalMs <= 0) {
        // With no interval it sleeps until Start, Halt or quit; a spurious wakeup just loops back
        // here.
        FWake.wait(lock);
        continue;
      }
      int ms = FIntervalMs;
      // The predicate returns true when woken for quit or a new interval, which restarts the loop.
      // Only a full timeout with the interval unchanged falls through to raise the idle request,
      // e.g. one request every 50 ms for Start(50).
      if (FWake.wait_for(lock, std::chrono::milliseconds(ms), [&] { return FQuit || FIntervalMs != ms; })) continue;
      FControl.RequestIdle();
    }
  }

  TRunControl& FControl;
  std::mutex FMutex;
  std::condition_variable FWake;
  int FIntervalMs = 0;  // guarded by FMutex
  bool FQuit = false;   // guarded by FMutex
  std::thread FThread;  // last: starts once the rest is set up
};

TEngine::TEngine() {
  RegisterStdClasses(FHost);
  RegisterBuiltins(FHost);
}

TEngine::~TEngine() = default;

// Compiles an empty program into a throwaway TProgram, so FProg and FVM are left alone and only
// Messages() changes.
bool TEngine::CheckHost() {
  if (FRunning) return false;
  TProgram prog;
  TCompiler compiler(prog, FHost, QStringLiteral("begin end."), true);
  bool ok = compiler.Compile();
  FMessages = compiler.Messages();
  return ok;
}

bool TEngine::Compile(const QString& source, const QString& scriptName) {
  if (FRunning) {
    FMessages = {TMessage{TMessage::mkError, 0, 0, QStringLiteral("cannot compile while the script runs")}};
    return false;
  }
  // The VM is built over *FProg, so it is dropped before the program it refers to is replaced.
  FVM.reset();
  FProg = std::make_unique<TProgram>();
  FProg->ScriptName = scriptName;
  TCompiler compiler(*FProg, FHost, source);
  bool ok = compiler.Compile();
  FMessages = compiler.Messages();
  // A failed compile leaves no program, so a later Run reports "nothing compiled".
  if (!ok) FProg.reset();
  return ok;
}

bool TEngine::Run() {
  if (FRunning) return false;  // a hook of the run in progress asked for another
  FError = TRuntimeError{};
  if (!FProg) {
    FError.Text = QStringLiteral("nothing compiled");
    return false;
  }
  // requests meant for an earlier run do not reach this one
  FControl.Stop = false;
  FControl.Line = false;
  FControl.Idle = false;
  // Each run gets a new VM, which also discards the previous run's globals.
  FVM = std::make_unique<TVM>(*FProg, &FControl);
  FVM->SetBudget(FBudget);
  FVM->OnIdle = OnIdle;
  if (OnStart) OnStart(*FVM);
  // The ticker is used only when there is an idle hook to call and a positive interval. It is
  // created on the first such run and reused by later runs.
  bool ticking = OnIdle && FIdleMs > 0;
  if (ticking) {
    if (!FTicker) FTicker = std::make_unique<TTicker>(FControl);
    FTicker->Start(FIdleMs);
  }
  bool ok = false;
  FRunning = true;
  try {
    ok = FVM->Run();
  } catch (const std::bad_alloc&) {
    ok = false;
    FError.Text = QStringLiteral("Out of memory");
  }
  // The ticker stops before FRunning is cleared, so no idle request is raised after the run has
  // ended.
  if (ticking) FTicker->Halt();
  FRunning = false;
  // A non-empty text here can only come from the caught allocation failure; returning keeps that
  // text instead of overwriting it with the VM's error.
  if (!FError.Text.isEmpty()) return false;
  FError = FVM->Error();
  return ok;
}

// Returns nothing before the first run or after a Compile, because FVM is reset then. Each global
// is read from its slot in the VM's global area and formatted by its declared type.
QStringList TEngine::GlobalValues() const {
  QStringList out;
  if (!FProg || !FVM) return out;
  for (const TGlobal& g : FProg->Globals)
    out << QStringLiteral("%1 = %2").arg(g.Name, FVM->ValueText(g.Type, FVM->Globals()[g.Slot]));
  return out;
}

} // namespace zvengine
