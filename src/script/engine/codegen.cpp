// Code generator: registers, emitting, and moving expression values to where they must go.
#include "compiler.h"

#include <cmath>
#include <cstring>

namespace zvengine {

// Appends an instruction to the current routine along with the position of the statement being
// compiled. Code and Pos grow together, so each instruction has its source position. The returned
// index is what Patch, relocs and AreaOperand refer to.
int TCompiler::Emit(TOpCode op, int a, int b, int c, uint16_t x) {
  TProto* p = FFunc->Proto;
  p->Code.push_back(TInstr{op, x, a, b, c});
  p->Pos.push_back(TProto::PackPos(FStmtRow, FStmtCol));
  return int(p->Code.size()) - 1;
}

// Sets the jump target of an emitted branch. Which operand holds it depends on the opcode: A for
// JMP, B for JT and JF, B = target + 1 for SETPEND, and C for everything else.
void TCompiler::Patch(int at, int target) {
  TInstr& in = FFunc->Proto->Code[size_t(at)];
  switch (in.Op) {
    case opJMP: in.A = target; break;
    case opJT: case opJF: in.B = target; break;
    case opSETPEND: in.B = target + 1; break;
    default: in.C = target; break;
  }
}

// The list is emptied after patching, so no entry can be patched twice.
void TCompiler::PatchList(std::vector<int>& list, int target) {
  for (int at : list) Patch(at, target);
  list.clear();
}

// Always adds a new busy register with the given managed flag. Registers are never removed, so a
// routine needing more than KMaxRegisters reports an error.
int TCompiler::AllocReg(bool managed) {
  auto& regs = FFunc->Regs;
  if (int(regs.size()) >= KMaxRegisters)
    Error(QStringLiteral("too many registers in routine '%1' (limit %2)").arg(FFunc->Proto->Name).arg(KMaxRegisters));
  regs.push_back(TRegInfo{managed, true});
  return int(regs.size()) - 1;
}

// Reuses the lowest free register with the same managed flag, so managed and unmanaged values
// never share a register. Register 0 is skipped in every routine but the main one. A null type
// counts as unmanaged, as the address temporaries in ToPtr do.
int TCompiler::AllocTemp(TType* type) {
  bool managed = type && type->Managed;
  auto& regs = FFunc->Regs;
  for (size_t i = FFunc->IsMain ? 0 : 1; i < regs.size(); ++i)
    if (!regs[i].Busy && regs[i].Managed == managed) {
      regs[i].Busy = true;
      return int(i);
    }
  return AllocReg(managed);
}

// A local always gets a new register of its own instead of a free temporary.
int TCompiler::AllocLocal(TType* type) { return AllocReg(type && type->Managed); }

void TCompiler::FreeReg(int r) {
  // Out-of-range numbers such as -1 are ignored, so freeing an unset register does nothing.
  if (r >= 0 && r < int(FFunc->Regs.size())) FFunc->Regs[size_t(r)].Busy = false;
}

// The flags are cleared, so freeing the same expression twice releases nothing the second time.
void TCompiler::FreeExp(TExp& e) {
  if (e.Temp) FreeReg(e.Reg);
  if (e.AuxTemp) FreeReg(e.Aux);
  e.Temp = false;
  e.AuxTemp = false;
}

// The call area lies above the frame's registers, whose number is known only at the end of the
// routine; operands that name area slots are fixed up then.
int TCompiler::BeginArea(int count) {
  // Areas are handed out like a stack: BeginArea returns the current top and raises it by count,
  // and MaxArea keeps the highest top reached. A two-parameter call at top 0 takes slots 0 to 2,
  // and a call inside its arguments starts at 3.
  int area = FFunc->AreaTop;
  FFunc->AreaTop += count;
  if (FFunc->AreaTop > FFunc->Proto->MaxArea) FFunc->Proto->MaxArea = FFunc->AreaTop;
  return area;
}

void TCompiler::EndArea(int area) { FFunc->AreaTop = area; }

// Records that operand (0 for A, 1 for B) of instr names an area slot, to be moved above the
// registers later.
void TCompiler::AreaOperand(int instr, int operand) { FFunc->AreaFixups.push_back({instr, operand}); }

// Every call appends a new pool entry; equal constants are not merged.
int TCompiler::AddK(TValue v) {
  FProg.K.push_back(v);
  return int(FProg.K.size()) - 1;
}

int TCompiler::AddKStr(const QString& s) {
  TValue v;
  // String constants are made immortal and are also listed in KStr.
  TStr* str = MakeImmortalStr(s);
  FProg.KStr.push_back(str);
  v.O = str;
  return AddK(v);
}

TCompiler::TExp TCompiler::MakeConst(TType* t, int64_t i) {
  TExp e;
  e.Kind = ekConst;
  e.Type = t;
  e.IVal = i;
  return e;
}

TCompiler::TExp TCompiler::MakeFloat(double f) {
  TExp e;
  e.Kind = ekConst;
  e.Type = FDouble;
  e.FVal = f;
  return e;
}

TCompiler::TExp TCompiler::MakeStr(const QString& s) {
  TExp e;
  e.Kind = ekConst;
  e.Type = FString;
  e.SVal = s;
  return e;
}

// Globals, pointers and properties are always assignable. Registers, indexed elements and fields
// are assignable only when Var is set.
bool TCompiler::IsLValue(const TExp& e) const {
  switch (e.Kind) {
    case ekReg: return e.Var;
    case ekGlobal: case ekPtr: case ekProp: return true;
    case ekIndexed: case ekField: return e.Var;
    default: return false;
  }
}

// Truncates v to the range of integer size s by C++ conversion: 300 as Byte gives 44 and 200 as
// ShortInt gives -56. Int64 values are unchanged.
static int64_t WrapInt(int64_t v, TIntSize s) {
  switch (s) {
    case isByte: return uint8_t(v);
    case isShortInt: return int8_t(v);
    case isWord: return uint16_t(v);
    case isSmallInt: return int16_t(v);
    case isInteger: return int32_t(v);
    case isCardinal: return uint32_t(v);
    case isInt64: return v;
  }
  return v;
}

// Constants fold through WrapInt. Any other value gets a WRAP instruction with the size in C, left
// as a reloc. Int64 and non-integer types pass through untouched.
void TCompiler::Wrap(TExp& e, TType* t) {
  if (t->Class != tcInt || t->IntSize == isInt64) return;
  if (e.Kind == ekConst) {
    e.IVal = WrapInt(e.IVal, t->IntSize);
    e.Type = t;
    return;
  }
  int r = ToAnyReg(e);
  FreeExp(e);
  TExp out;
  out.Kind = ekReloc;
  out.Type = t;
  out.Aux = Emit(opWRAP, -1, r, t->IntSize);
  e = out;
}

// Puts e's value in register target, or in a register of its choosing when target is negative. It
// emits whatever loads, reads or calls that needs, then rewrites e as a plain ekReg. e.Temp ends
// up true only when ToReg allocated the register itself, so a caller-supplied target stays the
// caller's.
int TCompiler::ToReg(TExp& e, int target) {
  TType* t = e.Type;
  int r = -1;
  bool allocated = false;
  auto dest = [&]() {
    if (target < 0) {
      target = AllocTemp(t);
      allocated = true;
    }
    return target;
  };
  switch (e.Kind) {
    // Floats, and integers outside the 32-bit immediate range, go through the constant pool. An
    // empty string constant is cleared rather than loaded. Other managed constants become a
    // cleared register, and nil becomes 0.
    case ekConst: {
      r = dest();
      if (t->Class == tcFloat) {
        TValue v;
        v.F = e.FVal;
        Emit(opLDK, r, AddK(v));
      } else if (t->Class == tcString) {
        if (e.SVal.isEmpty()) Emit(opCLR, r);
        else Emit(opLDKM, r, AddKStr(e.SVal));
      } else if (t->Managed || t->Class == tcNil) {
        if (t->Managed) Emit(opCLR, r);
        else Emit(opLDI, r, 0);
      } else if (e.IVal >= INT32_MIN && e.IVal <= INT32_MAX) {
        Emit(opLDI, r, int(e.IVal));
      } else {
        TValue v;
        v.I = e.IVal;
        Emit(opLDK, r, AddK(v));
      }
      break;
    }
    case ekReg:
      // Without a target, or when the value is already there, nothing is emitted and e keeps its
      // Temp flag.
      if (target < 0 || target == e.Reg) return e.Reg;
      r = target;
      Emit(t->Managed ? opMOVM : opMOV, r, e.Reg);
      FreeExp(e);
      break;
    case ekReloc:
      r = dest();
      // The pending instruction's destination is filled in, so no move is needed.
      FFunc->Proto->Code[size_t(e.Aux)].A = r;
      break;
    case ekGlobal:
      r = dest();
      Emit(t->Managed ? opGETGM : opGETG, r, e.Aux);
      break;
    case ekPtr:
      // e's registers are freed before the destination is taken, so the destination may reuse the
      // address register.
      FreeExp(e);
      r = dest();
      Emit(t->Managed ? opLDPM : opLDP, r, e.Reg);
      break;
    case ekIndexed: {
      FreeExp(e);
      r = dest();
      // IVal says what is indexed: 2 is a string character reached through an address in e.Reg, 1
      // is a character of a string held in e.Reg, and 0 is an array element.
      if (e.IVal == 2) {
        int str = AllocTemp(FString);
        Emit(opLDPM, str, e.Reg);
        Emit(opSGET, r, str, e.Aux);
        FreeReg(str);
      } else if (e.IVal == 1) {
        Emit(opSGET, r, e.Reg, e.Aux);
      }
      else Emit(t->Managed ? opAGETM : opAGET, r, e.Reg, e.Aux);
      break;
    }
    case ekField:
      FreeExp(e);
      r = dest();
      Emit(t->Managed ? opFGETM : opFGET, r, e.Reg, e.Aux);
      break;
    // The value read or returned replaces the expression: whoever holds it must not read the
    // property or call the routine again.
    case ekProp: {
      e = ReadProperty(e, nullptr);
      return ToReg(e, target);
    }
    case ekProc: {
      r = dest();
      Emit(opPROCREF, r, int(e.IVal));
      break;
    }
    case ekNative: case ekIntrinsic: {
      e = CallRoutine(e, true);
      return ToReg(e, target);
    }
    // A pending comparison becomes a Boolean. GT swaps the operands of LT and any other operator
    // swaps those of LE. A constant right side is first loaded into a temporary.
    case ekCmp: {
      int b = e.Reg;
      int c = e.Aux;
      bool kTemp = false;
      if (e.CmpK) {
        c = AllocTemp(FInt64);
        kTemp = true;
        Emit(opLDI, c, int(e.IVal));
      }
      // The operand registers are freed before the destination is chosen, so the destination may
      // reuse one of them.
      FreeExp(e);
      if (kTemp) FreeReg(c);
      r = dest();
      switch (e.CmpOp) {
        case opJEQ: Emit(opEQ, r, b, c); break;
        case opJNE: Emit(opNE, r, b, c); break;
        case opJLT: Emit(opLT, r, b, c); break;
        case opJLE: Emit(opLE, r, b, c); break;
        case opJGT: Emit(opLT, r, c, b); break;
        default: Emit(opLE, r, c, b); break;
      }
      break;
    }
    default:
      Error(QStringLiteral("value expected"));
  }
  // e is reset so that fields of its old kind, such as Aux or CmpOp, cannot leak into the register
  // expression.
  e = TExp{};
  e.Kind = ekReg;
  e.Type = t;
  e.Reg = r;
  e.Temp = allocated;
  return r;
}

int TCompiler::ToAnyReg(TExp& e) { return ToReg(e); }

// Arguments go into the call area, whose slots hold no values of their own yet.
void TCompiler::ToAreaSlot(TExp& e, int areaOffset) {
  // Managed values always pass through a register and reach the slot by MOVINIT. Unmanaged ones
  // use a plain MOV, or no move at all for a reloc.
  if (e.Type->Managed) {
    int r = ToAnyReg(e);
    AreaOperand(Emit(opMOVINIT, areaOffset, r), 0);
    FreeExp(e);
    return;
  }
  if (e.Kind == ekReg) {
    AreaOperand(Emit(opMOV, areaOffset, e.Reg), 0);
    FreeExp(e);
    return;
  }
  // Unmanaged values may be produced straight into the slot.
  int pcBefore = Here();
  if (e.Kind == ekReloc) {
    // The pending instruction writes straight into the slot, and its A is registered as an area
    // operand so it is fixed up with the others.
    FFunc->Proto->Code[size_t(e.Aux)].A = areaOffset;
    AreaOperand(e.Aux, 0);
    return;
  }
  int r = ToReg(e, -1);
  (void)pcBefore;
  AreaOperand(Emit(opMOV, areaOffset, r), 0);
  FreeExp(e);
}

// Turns an assignable expression into ekPtr, an address held in an unmanaged temporary, after
// marking it written. Indexed elements and fields are reached by taking the address of the
// container register and stepping with ELEMP or FIELDP, the instructions PinSites later looks for.
void TCompiler::ToPtr(TExp& e) {
  MarkWritten(e);  // whoever takes the address may write through it
  switch (e.Kind) {
    case ekPtr: return;
    case ekReg: {
      int p = AllocTemp(nullptr);
      Emit(opLEA, p, e.Reg);
      FreeExp(e);
      e.Kind = ekPtr;
      e.Reg = p;
      e.Temp = true;
      return;
    }
    case ekGlobal: {
      int p = AllocTemp(nullptr);
      Emit(opLEAG, p, e.Aux);
      e.Kind = ekPtr;
      e.Reg = p;
      e.Temp = true;
      return;
    }
    case ekIndexed: {
      // Characters of strings (IVal 1 or 2) have no address of their own.
      if (e.IVal != 0) Error(QStringLiteral("a character of a string cannot be passed by reference"));
      int p = AllocTemp(nullptr);
      Emit(opLEA, p, e.Reg);
      Emit(opELEMP, p, p, e.Aux);
      FreeExp(e);
      e.Kind = ekPtr;
      e.Reg = p;
      e.Temp = true;
      return;
    }
    case ekField: {
      int p = AllocTemp(nullptr);
      Emit(opLEA, p, e.Reg);
      Emit(opFIELDP, p, p, e.Aux);
      FreeExp(e);
      e.Kind = ekPtr;
      e.Reg = p;
      e.Temp = true;
      return;
    }
    default: Error(QStringLiteral("variable expected"));
  }
}

// Finds the ELEMP and FIELDP instructions in [since, until) that produced the address in ptrReg,
// walking back along each one's source register B, and returns them in code order. It stops at the
// first other instruction that writes the register. For LEA p, a; ELEMP p, p, i; FIELDP p, p, f it
// returns the ELEMP and the FIELDP and stops at the LEA.
std::vector<int> TCompiler::PinSites(int ptrReg, int since, int until) const {
  const auto& code = FFunc->Proto->Code;
  std::vector<int> sites;
  int reg = ptrReg;
  for (int k = until - 1; k >= since; --k) {
    const TInstr& in = code[size_t(k)];
    if (in.A != reg) continue;
    if (in.Op != opELEMP && in.Op != opFIELDP) break;
    sites.insert(sites.begin(), k);
    reg = in.B;
  }
  return sites;
}

// Pin registers form a per-routine stack in which PinTop counts those in use. A new register is
// allocated only when the stack grows past every earlier depth, so later calls reuse the same
// registers.
std::vector<int> TCompiler::PinBegin(size_t count) {
  TFunc& f = *FFunc;
  std::vector<int> regs;
  for (size_t i = 0; i < count; ++i) {
    if (f.PinTop == int(f.PinRegs.size())) f.PinRegs.push_back(AllocReg(false));
    regs.push_back(f.PinRegs[size_t(f.PinTop++)]);
  }
  return regs;
}

// Each site is switched to its pinning opcode, and X names the register that holds the pin.
void TCompiler::PinApply(const std::vector<int>& sites, const std::vector<int>& regs) {
  auto& code = FFunc->Proto->Code;
  for (size_t i = 0; i < sites.size(); ++i) {
    TInstr& in = code[size_t(sites[i])];
    in.Op = in.Op == opELEMP ? opELEMPIN : opFIELDPIN;
    in.X = uint16_t(regs[i]);
  }
}

// Releases the registers taken by the matching PinBegin. When pinned is true it emits UNPIN for
// each, in reverse order; with false it only pops the stack. Calls must nest, since PinTop is
// simply lowered.
void TCompiler::PinEnd(const std::vector<int>& regs, bool pinned) {
  for (auto it = regs.rbegin(); it != regs.rend(); ++it)
    if (pinned) Emit(opUNPIN, *it);
  FFunc->PinTop -= int(regs.size());
}

// Converts value to the target's type and emits the write that matches the target's kind. A
// register variable receives the value directly; other kinds take it from a register. Target
// registers are freed afterwards, except for register and global targets.
void TCompiler::Store(TExp& target, TExp& value) {
  if (!IsLValue(target)) Error(QStringLiteral("left side cannot be assigned to"));
  MarkWritten(target);
  Convert(value, target.Type);
  switch (target.Kind) {
    case ekReg:
      ToReg(value, target.Reg);
      FreeExp(value);
      break;
    case ekGlobal: {
      int r = ToAnyReg(value);
      Emit(target.Type->Managed ? opSETGM : opSETG, target.Aux, r);
      FreeExp(value);
      break;
    }
    case ekPtr: {
      int r = ToAnyReg(value);
      Emit(target.Type->Managed ? opSTPM : opSTP, target.Reg, r);
      FreeExp(value);
      FreeExp(target);
      break;
    }
    case ekIndexed:
      // IVal 2 means target.Reg already holds the string's address. IVal 1 means the string itself
      // is in target.Reg, so its address is taken for SSETP.
      if (target.IVal == 2) {
        int r = ToAnyReg(value);
        Emit(opSSETP, target.Reg, target.Aux, r);
        FreeExp(value);
        FreeExp(target);
      } else if (target.IVal == 1) {
        int r = ToAnyReg(value);
        int p = AllocTemp(nullptr);
        Emit(opLEA, p, target.Reg);
        Emit(opSSETP, p, target.Aux, r);
        FreeReg(p);
        FreeExp(value);
        FreeExp(target);
      } else {
        int r = ToAnyReg(value);
        Emit(target.Type->Managed ? opASETM : opASET, target.Reg, target.Aux, r);
        FreeExp(value);
        FreeExp(target);
      }
      break;
    case ekField: {
      ToPtr(target);
      int r = ToAnyReg(value);
      Emit(target.Type->Managed ? opSTPM : opSTP, target.Reg, r);
      FreeExp(value);
      FreeExp(target);
      break;
    }
    case ekProp:
      WriteProperty(target, value);
      break;
    default: Error(QStringLiteral("left side cannot be assigned to"));
  }
}

// Gives the kind code passed as C to TOVAR and FROMVAR. Integers and enums share 0, and -1 marks
// types a Variant cannot hold. Code 5 (nil and classes) can go into a Variant but cannot be taken
// out of one.
static int VarClass(const TType* t) {
  switch (t->Class) {
    case tcInt: case tcEnum: return 0;
    case tcFloat: return 1;
    case tcString: return 2;
    case tcBool: return 3;
    case tcChar: return 4;
    case tcNil: case tcClass: return 5;
    default: return -1;
  }
}

// Procedural values are called blindly, so their signatures must match exactly.
bool TCompiler::SameSignature(const TSignature& a, const TSignature& b) const {
  // Integers must also match in size, and the other simple types only in class. Anything else
  // needs Compatible in both directions, which for classes means each must inherit from the other.
  // Parameters are compared only on whether they are by reference and on their type; names and the
  // exact mode are ignored.
  auto same = [this](TType* x, TType* y) {
    if (x == y) return true;
    if (!x || !y || x->Class != y->Class) return false;
    if (x->Class == tcInt) return x->IntSize == y->IntSize;
    if (x->Class == tcFloat || x->Class == tcBool || x->Class == tcChar || x->Class == tcString || x->Class == tcVariant) return true;
    return Compatible(x, y) && Compatible(y, x);
  };
  if (a.Params.size() != b.Params.size() || !same(a.Result, b.Result)) return false;
  for (size_t i = 0; i < a.Params.size(); ++i)
    if (a.Params[i].ByRef() != b.Params[i].ByRef() || !same(a.Params[i].Type, b.Params[i].Type)) return false;
  return true;
}

// Tells whether a value of type from may be stored where type to is expected. Integers of any size
// match here, since Convert handles their widths before reaching this test. Classes convert only
// to an ancestor. Arrays of records need the very same element type, and static arrays need the
// same element type and bounds.
bool TCompiler::Compatible(TType* from, TType* to) const {
  if (from == to) return true;
  if (from->Class != to->Class) return false;
  switch (to->Class) {
    case tcInt: case tcFloat: case tcBool: case tcChar: case tcString: case tcVariant: return true;
    case tcEnum: return from->EnumNames == to->EnumNames;
    case tcSet: return true;
    case tcClass: return from->Cls && to->Cls && from->Cls->InheritsFrom(to->Cls);
    case tcDynArray: case tcOpenArray: return from->Elem == to->Elem || (from->Elem && to->Elem && Compatible(from->Elem, to->Elem) && from->Elem->Class != tcRecord);
    case tcArray: return from->Elem == to->Elem && from->Lo == to->Lo && from->Hi == to->Hi;
    case tcProc: return SameSignature(from->Sig, to->Sig);
    default: return false;
  }
}

// Changes e to type to, emitting conversion code when needed, or reports an incompatible-types
// error. Routines and properties are first turned into their values. Then come Variant boxing and
// unboxing, then per-class conversions, and last the general Compatible test, which only retypes.
// explicitCast also allows ordinal retyping and class downcasts. Errors point at FValRow/FValCol
// when a caller has set them.
void TCompiler::Convert(TExp& e, TType* to, bool explicitCast) {
  TType* from = e.Type;
  if (!from) Error(QStringLiteral("value expected"));
  // A class name given where a class reference is wanted becomes a string constant holding the
  // class name.
  if (e.Kind == ekType && from->Class == tcClass && to == FClassRef) {
    e = MakeStr(from->Cls->Name);
    e.Type = FClassRef;
    return;
  }
  // Converting to its own type only asks for the value: a routine's placeholder type is not
  // what its call returns.
  bool ownType = to == from;
  if (e.Kind == ekNative || e.Kind == ekIntrinsic) {
    if (to->Class == tcProc && e.Kind == ekNative) Error(QStringLiteral("native routines cannot be assigned to procedural variables"));
    e = CallRoutine(e, true);
    from = e.Type;
    if (ownType) to = from;
  }
  if (e.Kind == ekProc) {
    if (to->Class != tcProc) {
      e = CallRoutine(e, true);
      from = e.Type;
      if (ownType) to = from;
    } else {
      // A routine used as a procedural value needs a signature identical to the type's. It keeps
      // the ekProc kind, and ToReg later loads it with PROCREF.
      if (!SameSignature(FProg.Protos[size_t(e.IVal)]->Sig, to->Sig)) {
        QString text = QStringLiteral("routine '%1' does not match the procedural type").arg(FProg.Protos[size_t(e.IVal)]->Name);
        if (FValRow > 0) ErrorAt(FValRow, FValCol, text);
        Error(text);
      }
      e.Type = to;
      return;
    }
  }
  if (e.Kind == ekProp) {
    e = ReadProperty(e, nullptr);
    from = e.Type;
  }
  if (from == to) return;
  if (from->Class == tcVoid) Error(QStringLiteral("a procedure has no value"));
  // A value goes into a Variant through TOVAR, whose C operand is the VarClass code.
  if (to->Class == tcVariant) {
    if (from->Class == tcVariant) return;
    int vc = VarClass(from);
    if (vc < 0) Error(QStringLiteral("Incompatible types: '%1' and 'Variant'").arg(TypeName(from)));
    int r = ToAnyReg(e);
    FreeExp(e);
    TExp out;
    out.Kind = ekReloc;
    out.Type = to;
    out.Aux = Emit(opTOVAR, -1, r, vc);
    e = out;
    return;
  }
  if (from->Class == tcVariant) {
    int vc = VarClass(to);
    // Unboxing refuses classes and nil, and an integer target is then wrapped to its size.
    if (vc < 0 || vc == 5) Error(QStringLiteral("Incompatible types: 'Variant' and '%1'").arg(TypeName(to)));
    int r = ToAnyReg(e);
    FreeExp(e);
    TExp out;
    out.Kind = ekReloc;
    out.Type = to;
    out.Aux = Emit(opFROMVAR, -1, r, vc);
    e = out;
    if (to->Class == tcInt) Wrap(e, to);
    return;
  }
  switch (to->Class) {
    case tcInt:
      if (from->Class == tcInt) {
        static const int64_t lo[] = {0, -128, 0, -32768, INT32_MIN, 0, INT64_MIN};
        static const int64_t hi[] = {255, 127, 65535, 32767, INT32_MAX, UINT32_MAX, INT64_MAX};
        // Integer constants fold to the target size, so 300 converted to Byte gives 44.
        if (e.Kind == ekConst) {
          e.IVal = WrapInt(e.IVal, to->IntSize);
          e.Type = to;
          return;
        }
        // When the target's range in the tables covers the source's, only the type changes;
        // otherwise a WRAP is emitted.
        if (lo[to->IntSize] <= lo[from->IntSize] && hi[to->IntSize] >= hi[from->IntSize]) {
          e.Type = to;
          return;
        }
        Wrap(e, to);
        return;
      }
      // Explicit casts from other ordinals, such as chars or enums, keep the ordinal value and
      // wrap it to the target size.
      if (explicitCast && from->IsOrdinal()) {
        e.Type = FInt64;
        Wrap(e, to);
        e.Type = to;
        return;
      }
      break;
    case tcFloat:
      if (from->Class == tcFloat) {
        e.Type = to;
        return;
      }
      if (from->Class == tcInt) {
        if (e.Kind == ekConst) {
          e.FVal = double(e.IVal);
          e.Type = to;
          return;
        }
        int r = ToAnyReg(e);
        FreeExp(e);
        TExp out;
        out.Kind = ekReloc;
        out.Type = to;
        out.Aux = Emit(opI2F, -1, r);
        e = out;
        return;
      }
      break;
    case tcString:
      if (from->Class == tcString) {
        e.Type = to;
        return;
      }
      if (from->Class == tcChar) {
        if (e.Kind == ekConst) {
          // A Char constant becomes a one-character string constant; any other Char is converted
          // at run time by C2S.
          e = MakeStr(QString(QChar(char16_t(e.IVal))));
          e.Type = to;
          return;
        }
        int r = ToAnyReg(e);
        FreeExp(e);
        TExp out;
        out.Kind = ekReloc;
        out.Type = to;
        out.Aux = Emit(opC2S, -1, r);
        e = out;
        return;
      }
      // nil given for a string becomes the empty string constant.
      if (from->Class == tcNil) {
        e = MakeStr(QString());
        return;
      }
      break;
    case tcChar:
      // Only a one-character string constant converts to Char without a cast.
      if (from->Class == tcString && e.Kind == ekConst && e.SVal.size() == 1) {
        e = MakeConst(to, e.SVal[0].unicode());
        return;
      }
      if (explicitCast && from->IsOrdinal()) {
        e.Type = FInt64;
        Wrap(e, IntType(isWord));
        e.Type = to;
        return;
      }
      break;
    case tcEnum: case tcBool:
      // Explicit casts to enums and Booleans only retype, without checking the range.
      if (explicitCast && from->IsOrdinal()) {
        e.Type = to;
        return;
      }
      break;
    case tcClass: case tcDynArray: case tcProc: case tcOpenArray:
      // nil becomes a constant 0 of the target type, which ToReg loads as a cleared register for
      // managed types and as 0 otherwise.
      if (from->Class == tcNil) {
        TExp n = MakeConst(to, 0);
        e = n;
        return;
      }
      // An explicit class cast only retypes, so no class check is emitted.
      if (to->Class == tcClass && from->Class == tcClass && explicitCast) {
        e.Type = to;
        return;
      }
      break;
    default: break;
  }
  if (Compatible(from, to)) {
    e.Type = to;
    return;
  }
  QString text = QStringLiteral("Incompatible types: '%1' and '%2'").arg(TypeName(from), TypeName(to));
  if (FValRow > 0) ErrorAt(FValRow, FValCol, text);
  Error(text);
}

} // namespace zvengine
