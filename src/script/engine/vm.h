#pragma once

#include "program.h"
#include "value.h"

#include <QString>

#include <atomic>
#include <functional>
#include <vector>

namespace zvengine {

// Limits of the virtual machine, each with an error that names it.
constexpr int64_t KStackSlots = 16 * 1024 * 1024;   // registers of all frames (128 MB)
constexpr int64_t KMaxCallDepth = 4 * 1024 * 1024;  // nested calls
constexpr int64_t KMaxArrayLength = 64 * 1024 * 1024;   // elements of one array
constexpr int64_t KMaxStringLength = 64 * 1024 * 1024;  // characters of one string
constexpr int KMaxNestedCalls = 500;  // script calls from natives within each other (handlers)

// A script exception in flight: its kind (ordinal of TIFException) and its text.
struct EScriptError {
  int Kind = 0;
  QString Param;
  int Row = 0;  // where it was first raised; kept when a finally block re-raises it
  int Col = 0;
  int Proc = 0;
  int Pos = 0;
};
// Ends a run; scripts cannot catch it (stop request, instruction budget).
struct EScriptStop {
  QString Reason;
};

enum TExceptionKind : int {
  xkNoError = 0, xkOutOfRange = 10, xkTypeMismatch = 12, xkDivideByZero = 15, xkMathError = 16,
  xkOutOfMemory = 19, xkException = 20, xkNullPointer = 21, xkNullVariant = 22, xkCustomError = 24,
};

QString ExceptionText(int kind, const QString& param);
// A float as FloatToStr writes it (decimal comma), also for Variants turned into strings.
QString FormatFloatText(double d);

struct TRuntimeError {
  int Row = 0;
  int Col = 0;
  int Proc = 0;
  int Pos = 0;
  QString Text;
  QString ToString() const;
};

class TVM;

// Requests to a run from outside: any thread may set them, the VM looks at loop back-edges and
// calls (and at every instruction while tracing). The engine keeps one for all its runs, so a
// debugger or a stop button never needs a pointer to the VM of the moment.
struct TRunControl {
  std::atomic<bool> Trap{false};     // look at the others at the next check
  std::atomic<bool> Stop{false};     // end the run
  std::atomic<bool> Line{false};     // report the next line even when it is the same one
  std::atomic<bool> Tracing{false};  // report every new line (and every loop pass)
  std::atomic<bool> Idle{false};     // call the VM's OnIdle (raised by the engine's ticker)

  void RequestStop() {
    Stop = true;
    Trap = true;
  }
  void RequestLine() {
    Line = true;
    Trap = true;
  }
  void SetTracing(bool on) {
    Tracing = on;
    Trap = true;
  }
  void RequestIdle() {
    Idle = true;
    Trap = true;
  }
};

// What the debugger hook learns on each new source line while tracing is on.
struct TLineEvent {
  int Row = 0;
  int Proc = 0;
  int Depth = 0;
};

class TVM {
public:
  // control: shared with whoever may stop or pause the run; without one the VM has its own.
  explicit TVM(const TProgram& prog, TRunControl* control = nullptr);
  ~TVM();
  TVM(const TVM&) = delete;
  TVM& operator=(const TVM&) = delete;

  // Runs the main block. False on an unhandled run-time error or a stop (see Error()).
  bool Run();
  const TRuntimeError& Error() const { return FError; }
  bool Stopped() const { return FStopped; }

  // Ends the run at the next check; callable from another thread.
  void RequestStop() { FCtl.RequestStop(); }
  // Whether a stop was asked for (a native that waits ends its wait).
  bool StopRequested() const { return FCtl.Stop; }
  // Limits the run to about this many loop passes and calls (0: no limit).
  void SetBudget(int64_t budget) { FBudget = budget; }
  // Called while tracing on every new source line, and again on a line a loop returns to or a
  // call enters, so a one-line loop still reports each pass; also once after RequestLine.
  std::function<void(const TLineEvent&)> OnLine;
  // Called at the next loop pass or call after the run control's Idle was raised: lets a host
  // keep its events going while an untraced run works.
  std::function<void()> OnIdle;
  void SetTracing(bool on) { FCtl.SetTracing(on); }

  THeap& Heap() { return FHeap; }
  const TProgram& Program() const { return FProg; }
  TValue* Globals() { return FStack; }
  int Depth() const { return int(FCalls.size()); }

  // the exception last raised, for ExceptionType and friends
  int ExcKind() const { return FExc.Kind; }
  const QString& ExcParam() const { return FExc.Param; }
  int ExcProc() const { return FExcProc; }
  int ExcPos() const { return FExcPos; }
  [[noreturn]] void ReRaise() { throw FExc; }

  QString ValueText(const TType* type, const TValue& v) const;

  // Runs a script routine from inside a native call (events, compare functions): proc is a
  // procedural value, args its arguments (the callee takes its own references to managed ones),
  // top the first free register above the native's arguments. Returns the result register,
  // whose managed value the caller then owns. An exception the routine does not handle goes on
  // to the native's caller, as if the native had raised it.
  TValue CallScript(int64_t proc, const std::vector<TValue>& args, TValue* top);

private:
  struct TCallInfo {
    const TProto* Proto;
    const TInstr* RetPc;
    TValue* Base;
  };
  void Execute(const TProto* start, TValue* base, bool nested);
  bool Unwind(const EScriptError& e, const TProto*& proto, const TInstr*& pc, TValue*& base);
  void Poll(const TProto* proto, const TInstr* pc, bool backEdge);
  void SetLength(TValue* p, int64_t n, int typeId);
  void VarOp(TValue& dst, TObj* a, TObj* b, int op);

  const TProgram& FProg;
  THeap FHeap;
  TValue* FStack = nullptr;
  TValue* FStackEnd = nullptr;
  size_t FStackBytes = 0;
  std::vector<TCallInfo> FCalls;
  size_t FFloor = 0;  // frames below a native that called the script are not unwound
  int FNested = 0;    // script calls from natives in progress: each holds a machine stack frame
  TRuntimeError FError;
  EScriptError FExc;
  int FExcProc = 0;
  int FExcPos = 0;
  bool FStopped = false;
  TRunControl FOwnControl;
  TRunControl& FCtl;
  int64_t FBudget = 0;
  int64_t FTicks = 0;
  int FLastRow = -1;
  const TProto* FLastProto = nullptr;
  friend class TCallContext;
};

} // namespace zvengine
