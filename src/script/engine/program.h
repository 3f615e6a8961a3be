#pragma once

#include "opcodes.h"
#include "types.h"
#include "value.h"

#include <QString>

#include <memory>
#include <vector>

namespace zvengine {

// A try block: an error raised at a code index in [Start, End) continues at Target. For a
// finally block, PendReg is the register that tells ENDFIN what to do afterwards.
struct THandler {
  int Start = 0;
  int End = 0;
  int Target = 0;
  bool Finally = false;
  int PendReg = 0;
  int PinDepth = 0;  // pin registers in use at the try; the handler lets the others go
};

struct TLocalInfo {
  QString Name;
  TType* Type = nullptr;
  int Reg = 0;
  bool ByRef = false;
};

// One compiled routine. Register 0 is Result, the parameters follow.
struct TProto {
  QString Name;
  int Index = 0;
  TSignature Sig;
  bool Defined = false;
  int DeclRow = 0;
  int DeclCol = 0;
  std::vector<TInstr> Code;
  std::vector<uint32_t> Pos;   // row << 12 | column, per instruction
  int NumRegs = 1;
  int MaxArea = 0;
  std::vector<int> ManagedRegs;  // released on return (not Result)
  std::vector<int> PinRegs;      // in nesting order; released on return and by unwinding
  std::vector<THandler> Handlers;
  std::vector<TLocalInfo> Locals;

  static uint32_t PackPos(int row, int col) { return uint32_t(row) << 12 | uint32_t(col > 4095 ? 4095 : col); }
  static int PosRow(uint32_t p) { return int(p >> 12); }
  static int PosCol(uint32_t p) { return int(p & 4095); }
};

// A native routine the code calls through CALLH: a built-in, host function, method,
// constructor or property accessor.
struct TNative {
  QString Name;
  const TNativeFn* Fn = nullptr;
  const TSignature* Sig = nullptr;
  TClassDef* Cls = nullptr;      // for methods, properties and constructors
  bool IsMethod = false;         // argument 1 is Self
  bool IsConstructor = false;
  std::vector<int> ReleaseSlots; // managed arguments the call owns
  const TClassDef* Layout = nullptr;  // methods: the native object they expect Self to carry
};

struct TGlobal {
  QString Name;
  TType* Type = nullptr;
  int Slot = 0;
  void* Bound = nullptr;         // host object for a bound variable
  TClassDef* BoundClass = nullptr;
};

struct TProgram {
  TProgram() = default;
  ~TProgram() {
    for (TStr* s : KStr) delete s;
  }
  TProgram(const TProgram&) = delete;
  TProgram& operator=(const TProgram&) = delete;

  QString ScriptName;
  std::vector<std::unique_ptr<TType>> Types;
  std::vector<std::unique_ptr<TProto>> Protos; // 0 is the main block
  std::vector<TValue> K;
  std::vector<TStr*> KStr;
  std::vector<TNative> Natives;
  std::vector<std::unique_ptr<TSignature>> Sigs;
  std::vector<TGlobal> Globals;
};

QString Disassemble(const TProgram& prog);

} // namespace zvengine
