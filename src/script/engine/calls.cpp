// Calls of script routines, procedural values, native routines, properties and intrinsics.
#include "compiler.h"

#include <cmath>

namespace zvengine {

// Returns the index in FProg.Natives of the entry for a native routine, reusing the entry already
// stored under the same key pair, so the signature and flags of the first registration win. The
// signature is copied into FProg.Sigs, which owns it and keeps n.Sig valid. ReleaseSlots lists the
// call-area slots that hold managed by-value inputs: for a method with parameters (String,
// Integer), self is slot 1 and the string is slot 2, giving {1, 2}. A null key is never stored, so
// each such call adds a new entry.
int TCompiler::NativeFor(const void* key, const TNativeFn* fn, const TSignature& sig, TClassDef* cls,
                         bool isMethod, bool isCtor, const QString& name) {
  // an inherited constructor makes objects of the class it is called on
  QPair<const void*, const void*> k(key, isCtor ? cls : nullptr);
  auto it = FNativeIndex.find(k);
  if (it != FNativeIndex.end()) return *it;
  auto s = std::make_unique<TSignature>(sig);
  TNative n;
  n.Name = name;
  n.Fn = fn;
  n.Sig = s.get();
  n.Cls = cls;
  n.IsMethod = isMethod;
  n.IsConstructor = isCtor;
  int first = 1;
  // Slot 0 of the area receives the result, so inputs start at 1. A method's self takes slot 1 and
  // moves the parameters up by one.
  if (isMethod) n.ReleaseSlots.push_back(first++);
  for (size_t i = 0; i < sig.Params.size(); ++i)
    if (!sig.Params[i].ByRef() && sig.Params[i].Type->Managed) n.ReleaseSlots.push_back(first + int(i));
  FProg.Sigs.push_back(std::move(s));
  FProg.Natives.push_back(n);
  int idx = int(FProg.Natives.size()) - 1;
  if (key) FNativeIndex.insert(k, idx);
  return idx;
}

// Decides whether an actual var argument has exactly the formal's type. Classes must name the same
// class, with no inheritance allowed. Enums must have the same name list, integers the same size,
// and any two sets match. Array element types are compared the same way, recursively. Static
// arrays, records and any other class match only when they are the same type object.
static bool SameVarType(const TType* a, const TType* b) {
  if (a == b) return true;
  if (a->Class != b->Class) return false;
  switch (a->Class) {
    case tcInt: return a->IntSize == b->IntSize;
    case tcFloat: case tcBool: case tcChar: case tcString: case tcVariant: case tcSet: return true;
    case tcEnum: return a->EnumNames == b->EnumNames;
    case tcClass: return a->Cls == b->Cls;
    case tcDynArray: case tcOpenArray: return a->Elem == b->Elem || SameVarType(a->Elem, b->Elem);
    default: return false;
  }
}

// arguments ::= ['(' [expression {',' expression}] ')']
void TCompiler::PassArgs(const TSignature& sig, int area, int first, std::vector<int>& pins) {
  // Parses the actual arguments for sig and puts argument i in call-area slot area + first + i;
  // first is 1 for script calls and 2 when a self slot comes first. The parentheses may be left
  // out only when sig has no parameters, since any parameter without them reports too few.
  // Registers pinned for var arguments are added to pins, and the caller must release them with
  // PinEnd after emitting the call.
  bool paren = Accept(tkLParen);
  // The position after the opening parenthesis is kept, so a missing-argument error points at the
  // start of the list rather than at the token where the list ran short.
  int row = Tok().Row, col = Tok().Col;
  for (size_t i = 0; i < sig.Params.size(); ++i) {
    const TParam& prm = sig.Params[i];
    if (!paren || Tok().Kind == tkRParen) ErrorAt(row, col, QStringLiteral("not enough actual parameters"));
    if (i > 0) Expect(tkComma, "next argument");
    int slot = area + first + int(i);
    if (prm.ByRef()) {
      // Marks where this argument's code begins, so PinSites below looks only at instructions
      // emitted for this one argument.
      int since = Here();
      TExp a = Expression();
      // Properties are refused because their value comes from a getter call and has no address to
      // pass.
      if (!IsLValue(a) || a.Kind == ekProp) Error(QStringLiteral("variable expected for the var parameter '%1'").arg(prm.Name));
      // a var open array takes any array of its element type: it can change the elements but
      // not the length
      bool openArray = prm.Type->Class == tcOpenArray &&
                       (a.Type->Class == tcDynArray || a.Type->Class == tcArray || a.Type->Class == tcOpenArray) &&
                       SameVarType(a.Type->Elem, prm.Type->Elem);
      if (!openArray && (prm.Type->Class != tcVariant || a.Type->Class == tcVariant))
        if (!SameVarType(a.Type, prm.Type))
          Error(QStringLiteral("types of actual and formal var parameters must be identical: '%1' and '%2'").arg(TypeName(a.Type), TypeName(prm.Type)));
      ToPtr(a);
      // the callee may resize or replace the array or record the argument lives in
      std::vector<int> sites = PinSites(a.Reg, since, Here());
      std::vector<int> regs = PinBegin(sites.size());
      PinApply(sites, regs);
      pins.insert(pins.end(), regs.begin(), regs.end());
      // The slot receives the address itself. Operand 0 names an area slot and is fixed up with
      // the frame size at the end of the routine.
      AreaOperand(Emit(opMOV, slot, a.Reg), 0);
      FreeExp(a);
      continue;
    }
    // A bracketed list given for an open or constant array parameter is built into a fresh
    // temporary array, one element at a time.
    if ((prm.Type->Class == tcOpenArray || prm.Type->Class == tcConstArray) && Tok().Kind == tkLBracket) {
      Next();
      TType* el = prm.Type->Elem;
      int t = AllocTemp(prm.Type);
      int p = AllocTemp(nullptr);
      int n = AllocTemp(FInt64);
      // The count is not known yet, so this load is emitted with 0 and its B is patched once the
      // list is read; SETLEN then sizes the array before any element is stored. For [7, 8, 9] the
      // load gets 3, SETLEN makes three elements, and the loop stores at indexes 0, 1 and 2,
      // reusing n as the index register.
      int cnt = Emit(opLDI, n, 0);
      Emit(opCLR, t);  // a reused temporary may hold a value of another type
      Emit(opLEA, p, t);
      Emit(opSETLEN, p, n, prm.Type->Id);
      int count = 0;
      if (Tok().Kind != tkRBracket) {
        do {
          TExp v = Expression();
          Convert(v, el);
          int vr = ToAnyReg(v);
          Emit(opLDI, n, count++);
          Emit(el->Managed ? opASETM : opASET, t, n, vr);
          FreeExp(v);
        } while (Accept(tkComma));
      }
      Expect(tkRBracket);
      FFunc->Proto->Code[size_t(cnt)].B = count;
      FreeReg(p);
      FreeReg(n);
      // The finished array is moved into the empty slot with MOVINIT, after which the temporary
      // can be reused.
      AreaOperand(Emit(opMOVINIT, slot, t), 0);
      FreeReg(t);
      continue;
    }
    // Conversion errors for this argument are reported at its first token through FValRow/FValCol.
    // Resetting FValRow to 0 afterwards sends later errors back to the current position.
    int vr = Tok().Row, vc = Tok().Col;
    TExp a = Expression();
    FValRow = vr;
    FValCol = vc;
    if (prm.Type->Class == tcOpenArray) {
      // Converting to its own type turns a routine name or property into the value it yields
      // before that type is checked.
      Convert(a, a.Type);
      if ((a.Type->Class != tcDynArray && a.Type->Class != tcArray && a.Type->Class != tcOpenArray) ||
          !SameVarType(a.Type->Elem, prm.Type->Elem))
        Error(QStringLiteral("Incompatible types: '%1' and '%2'").arg(TypeName(a.Type), TypeName(prm.Type)));
      // a value open array is the callee's own: a dynamic array is shared by reference, so it
      // is copied (a static array copies itself on the first write)
      if (prm.Mode == pmValue && a.Type->Class != tcArray) {
        int r = ToAnyReg(a);
        FreeExp(a);
        TExp copy;
        copy.Kind = ekReloc;
        // ACOPY's destination is left as -1 and filled in when the copy is finally placed, here by
        // ToAreaSlot.
        copy.Aux = Emit(opACOPY, -1, r);
        a = copy;
      }
      // The actual is retyped to the formal, so Convert below passes it through unchanged.
      a.Type = prm.Type;
    }
    Convert(a, prm.Type);
    FValRow = 0;
    ToAreaSlot(a, slot);
  }
  if (paren) {
    // A comma where the list should end means there are more arguments than sig has parameters.
    if (Tok().Kind == tkComma) Error(QStringLiteral("too many actual parameters"));
    Expect(tkRParen, "end of the arguments");
  }
}

// Emits a call of whatever fn names. It returns the result as a temporary register expression, or
// an ekVoid expression for procedures. Intrinsics go to CallIntrinsic and natives to CallNative,
// with a self slot for methods. Script routines use opCALL by prototype index, and procedural
// values use opCALLV through the register that holds them. The boolean argument is not used.
TCompiler::TExp TCompiler::CallRoutine(TExp& fn, bool) {
  if (fn.Kind == ekIntrinsic) return CallIntrinsic(int(fn.IVal), true);
  if (fn.Kind == ekNative) {
    if (!fn.Methods.empty()) {
      TMethodDef* m = fn.Methods[0];
      // For KClassRefCall, the native's first declared parameter receives the class reference held
      // in fn.Reg. The native is therefore registered as a plain routine with the full signature,
      // while PassArgs reads only the remaining parameters from the source.
      if (fn.IVal == KClassRefCall) {
        // the class reference is the first argument; the rest come from the source
        int idx = NativeFor(m, &m->Fn, m->Sig, nullptr, false, false, m->Name);
        auto rest = std::make_unique<TSignature>(m->Sig);
        rest->Params.erase(rest->Params.begin());
        TExp self;
        self.Kind = ekReg;
        self.Reg = fn.Reg;
        self.Temp = fn.Temp;
        self.Type = FClassRef;
        TExp res = CallNative(idx, *rest, &self);
        FSigs.push_back(std::move(rest));
        return res;
      }
      // Constructors pass fn.Cls so that each class gets its own entry, and they take no self
      // slot. Every other method gets self in slot 1.
      int idx = NativeFor(m, &m->Fn, m->Sig, fn.Cls, !m->IsConstructor, m->IsConstructor, m->Name);
      if (!m->IsConstructor && m->Owner) FProg.Natives[size_t(idx)].Layout = m->Owner->LayoutOwner();
      if (m->IsConstructor) {
        TExp res = CallNative(idx, m->Sig, nullptr);
        // The result is typed as the class the constructor was called on when FClassTypes has a
        // type for it; otherwise it keeps the native's declared result type.
        res.Type = FClassTypes.value(fn.Cls, res.Type);
        return res;
      }
      TExp self;
      self.Kind = ekReg;
      self.Reg = fn.Reg;
      self.Temp = fn.Temp;
      self.Type = FClassTypes.value(fn.Cls, FNil);
      return CallNative(idx, m->Sig, &self);
    }
    // A plain native carries its index into FProg.Natives in IVal.
    return CallNative(int(fn.IVal), *FProg.Natives[size_t(fn.IVal)].Sig, nullptr);
  }
  const TSignature* sig;
  int callee = -1;
  int procReg = -1;
  if (fn.Kind == ekProc) {
    sig = &FProg.Protos[size_t(fn.IVal)]->Sig;
    callee = int(fn.IVal);
  } else if (fn.Type && fn.Type->Class == tcProc) {
    sig = &fn.Type->Sig;
    procReg = ToAnyReg(fn);
  } else {
    Error(QStringLiteral("routine expected"));
  }
  // Slot 0 of the area returns the result and slots 1 to n hold the n arguments, so a call with
  // two parameters reserves three slots.
  int area = BeginArea(1 + int(sig->Params.size()));
  std::vector<int> pins;
  PassArgs(*sig, area, 1, pins);
  if (callee >= 0) AreaOperand(Emit(opCALL, area, callee), 0);
  else {
    // fn's register must hold the procedural value until CALLV is emitted, so it is freed only
    // afterwards.
    AreaOperand(Emit(opCALLV, area, procReg), 0);
    FreeExp(fn);
  }
  // Pins are released only after the call, since the callee may resize the containers whose
  // elements were passed by reference.
  PinEnd(pins, true);
  TExp res;
  if (sig->Result) {
    int t = AllocTemp(sig->Result);
    // The result is taken from slot 0; operand 1 is that area slot and is fixed up like the
    // others. A managed result uses MOVSTEAL rather than MOV.
    AreaOperand(Emit(sig->Result->Managed ? opMOVSTEAL : opMOV, t, area), 1);
    res.Kind = ekReg;
    res.Reg = t;
    res.Temp = true;
    res.Type = sig->Result;
  } else {
    res.Kind = ekVoid;
    res.Type = FVoid;
  }
  // Restoring AreaTop lets the next call reuse the same slots. Areas of calls nested inside the
  // arguments were placed above this one.
  EndArea(area);
  return res;
}

// Works like the script-call path in CallRoutine, but for natives. Self, when given, is stored in
// slot 1 before the arguments. CALLH receives the native index and the number of inputs, self
// included. The trailing vector argument is not used.
TCompiler::TExp TCompiler::CallNative(int native, const TSignature& sig, TExp* self, std::vector<TExp>*) {
  int nself = self ? 1 : 0;
  int area = BeginArea(1 + nself + int(sig.Params.size()));
  if (self) ToAreaSlot(*self, area + 1);
  std::vector<int> pins;
  PassArgs(sig, area, 1 + nself, pins);
  AreaOperand(Emit(opCALLH, area, native, nself + int(sig.Params.size())), 0);
  PinEnd(pins, true);
  TExp res;
  if (sig.Result) {
    int t = AllocTemp(sig.Result);
    AreaOperand(Emit(sig.Result->Managed ? opMOVSTEAL : opMOV, t, area), 1);
    res.Kind = ekReg;
    res.Reg = t;
    res.Temp = true;
    res.Type = sig.Result;
  } else {
    res.Kind = ekVoid;
    res.Type = FVoid;
  }
  EndArea(area);
  return res;
}

// A native call whose arguments are already in registers (property accessors).
TCompiler::TExp TCompiler::CallNativeRegs(int native, int selfReg, const std::vector<int>& argRegs, TType* result) {
  // Self is always present and goes to slot 1, so the area has 2 + argRegs.size() slots. The
  // argument types come from the native's own signature, which must list at least as many
  // parameters as argRegs. Nothing is pinned, since no argument is passed by reference.
  const TNative& n = FProg.Natives[size_t(native)];
  int area = BeginArea(2 + int(argRegs.size()));
  // Self is copied with MOVINIT whatever its type, and managed arguments are copied the same way.
  AreaOperand(Emit(opMOVINIT, area + 1, selfReg), 0);
  for (size_t i = 0; i < argRegs.size(); ++i) {
    TType* t = n.Sig->Params[i].Type;
    AreaOperand(Emit(t->Managed ? opMOVINIT : opMOV, area + 2 + int(i), argRegs[i]), 0);
  }
  AreaOperand(Emit(opCALLH, area, native, 1 + int(argRegs.size())), 0);
  TExp res;
  if (result) {
    int t = AllocTemp(result);
    AreaOperand(Emit(result->Managed ? opMOVSTEAL : opMOV, t, area), 1);
    res.Kind = ekReg;
    res.Reg = t;
    res.Temp = true;
    res.Type = result;
  } else {
    res.Kind = ekVoid;
    res.Type = FVoid;
  }
  EndArea(area);
  return res;
}

// Emits the getter call for the property expression e and frees e's registers. IVal 2 marks an
// access whose index is already in register e.Aux, which an indexed property requires. The entry
// is keyed by the address of p->Read, which differs from &p->Write, so a property's getter and
// setter never share a native entry. Later reads reuse the first entry registered.
TCompiler::TExp TCompiler::ReadProperty(TExp& e, std::vector<TExp>*) {
  TPropDef* p = e.Prop;
  if (!p->Read) Error(QStringLiteral("property '%1' cannot be read").arg(p->Name));
  if (p->IndexType && e.IVal != 2) Error(QStringLiteral("index expected for property '%1'").arg(p->Name));
  TSignature sig;
  sig.Result = p->Type;
  if (p->IndexType) sig.Params.push_back(TParam{QStringLiteral("Index"), p->IndexType, pmValue});
  int idx = NativeFor(&p->Read, &p->Read, sig, e.Cls, true, false, p->Name);
  if (p->Owner) FProg.Natives[size_t(idx)].Layout = p->Owner->LayoutOwner();
  std::vector<int> args;
  if (p->IndexType) args.push_back(e.Aux);
  TExp res = CallNativeRegs(idx, e.Reg, args, p->Type);
  FreeExp(e);
  return res;
}

// Emits the setter call with the index, if any, followed by the value, in the order the built
// signature lists them. The setter has no result, so the void expression returned by
// CallNativeRegs is dropped.
void TCompiler::WriteProperty(TExp& target, TExp& value) {
  TPropDef* p = target.Prop;
  if (!p->Write) Error(QStringLiteral("property '%1' cannot be written").arg(p->Name));
  if (p->IndexType && target.IVal != 2) Error(QStringLiteral("index expected for property '%1'").arg(p->Name));
  TSignature sig;
  if (p->IndexType) sig.Params.push_back(TParam{QStringLiteral("Index"), p->IndexType, pmValue});
  sig.Params.push_back(TParam{QStringLiteral("Value"), p->Type, pmValue});
  int idx = NativeFor(&p->Write, &p->Write, sig, target.Cls, true, false, p->Name);
  if (p->Owner) FProg.Natives[size_t(idx)].Layout = p->Owner->LayoutOwner();
  std::vector<int> args;
  if (p->IndexType) args.push_back(target.Aux);
  args.push_back(ToAnyReg(value));
  CallNativeRegs(idx, target.Reg, args, nullptr);
  FreeExp(value);
  FreeExp(target);
}

// Parses and emits a call of the built-in routine numbered id, whose number is its position in the
// enum below, and returns its value. The value is folded to a constant where the argument is known
// at compile time. Results computed by one instruction come back as ekReloc, so their destination
// can be chosen later. Every intrinsic except Pi needs its parentheses.
TCompiler::TExp TCompiler::CallIntrinsic(int id, bool) {
  enum { inLength, inSetLength, inHigh, inLow, inInc, inDec, inOrd, inChr, inSucc, inPred, inInclude,
         inExclude, inAssigned, inSizeOf, inSin, inCos, inSqrt, inAbs, inInt, inFrac, inTrunc, inRound,
         inPi, inGetArrayLength, inSetArrayLength, inStrGet, inStrSet, inArcTan, inExp, inLn };
  // Emits op with destination -1 and wraps it as a relocatable expression. ToReg or ToAreaSlot
  // later writes the real destination into the instruction's A.
  auto reloc = [&](TOpCode op, TType* t, int b, int c = 0) {
    TExp o;
    o.Kind = ekReloc;
    o.Type = t;
    o.Aux = Emit(op, -1, b, c);
    return o;
  };
  TExp voidExp;
  voidExp.Kind = ekVoid;
  voidExp.Type = FVoid;
  // Pi takes optional empty parentheses and is the constant M_PI.
  if (id == inPi) {
    if (Accept(tkLParen)) Expect(tkRParen);
    return MakeFloat(M_PI);
  }
  Expect(tkLParen, "arguments");
  TExp out;
  auto arg = [&]() {
    TExp a = Expression();
    // A pending single-instruction result is given a register straight away, so no argument stays
    // ekReloc while later code is emitted.
    if (a.Kind == ekReloc) ToAnyReg(a);
    return a;
  };
  switch (id) {
    case inLength: case inGetArrayLength: {
      TExp a = arg();
      Convert(a, a.Type);
      // Constant strings and static arrays are folded: Length('abc') is 3, and Length of an
      // array[2..5] is 5 - 2 + 1 = 4. Everything else reads the length at run time.
      if (a.Kind == ekConst && a.Type->Class == tcString) out = MakeConst(FInteger, a.SVal.size());
      else if (a.Kind == ekConst && a.Type->Class == tcChar) out = MakeConst(FInteger, 1);
      else if (a.Type->Class == tcArray) out = MakeConst(FInteger, a.Type->Hi - a.Type->Lo + 1), FreeExp(a);
      else if (a.Type->Class == tcString) {
        int r = ToAnyReg(a);
        FreeExp(a);
        out = reloc(opSLEN, FInteger, r);
      } else if (a.Type->Class == tcDynArray || a.Type->Class == tcOpenArray || a.Type->Class == tcConstArray) {
        int r = ToAnyReg(a);
        FreeExp(a);
        out = reloc(opALEN, FInteger, r);
      } else Error(QStringLiteral("string or array expected"));
      break;
    }
    case inSetLength: case inSetArrayLength: {
      TExp a = arg();
      if (!IsLValue(a) || (a.Type->Class != tcString && a.Type->Class != tcDynArray))
        Error(QStringLiteral("string or dynamic array variable expected"));
      Expect(tkComma);
      TExp n = arg();
      Convert(n, FInt64);
      TType* t = a.Type;
      ToPtr(a);
      int nr = ToAnyReg(n);
      // The third operand tells SETLEN what to resize: -1 for a string, otherwise the dynamic
      // array's type Id.
      Emit(opSETLEN, a.Reg, nr, t->Class == tcString ? -1 : t->Id);
      FreeExp(n);
      FreeExp(a);
      out = voidExp;
      break;
    }
    case inHigh: case inLow: {
      TExp a = arg();
      bool high = id == inHigh;
      TType* t = a.Type;
      // Type names, static arrays and constants are answered from the type alone, never from the
      // value. An array[2..5] gives 2 and 5, Boolean gives 0 and 1, and an enum of three names has
      // High 2. Integer bounds come from tables indexed by IntSize, laid out like those in
      // Convert.
      if (a.Kind == ekType || t->Class == tcArray || (a.Kind == ekConst)) {
        int64_t lo = 0, hi = 0;
        if (t->Class == tcArray) lo = t->Lo, hi = t->Hi;
        else if (t->Class == tcInt) {
          static const int64_t l[] = {0, -128, 0, -32768, INT32_MIN, 0, INT64_MIN};
          static const int64_t h[] = {255, 127, 65535, 32767, INT32_MAX, UINT32_MAX, INT64_MAX};
          lo = l[t->IntSize];
          hi = h[t->IntSize];
        } else if (t->Class == tcBool) hi = 1;
        else if (t->Class == tcChar) hi = 65535;
        else if (t->Class == tcEnum) hi = t->EnumNames.size() - 1;
        else Error(QStringLiteral("ordinal type or array expected"));
        FreeExp(a);
        // Array bounds are typed Integer. Any other bound keeps the argument's type, except an
        // Int64-sized integer, which becomes FInt64.
        out = MakeConst(t->Class == tcArray ? FInteger : t, high ? hi : lo);
        if (t->Class == tcInt && t->IntSize == isInt64) out.Type = FInt64;
        break;
      }
      Convert(a, a.Type);
      if (t->Class == tcString) {
        // Strings count from 1, so Low is the constant 1 and High is the run-time length.
        if (!high) { FreeExp(a); out = MakeConst(FInteger, 1); break; }
        int r = ToAnyReg(a);
        FreeExp(a);
        out = reloc(opSLEN, FInteger, r);
      } else if (t->Class == tcDynArray || t->Class == tcOpenArray || t->Class == tcConstArray) {
        // Dynamic, open and constant arrays count from 0: Low is 0 and High is length - 1, so an
        // empty array gives -1.
        if (!high) { FreeExp(a); out = MakeConst(FInteger, 0); break; }
        int r = ToAnyReg(a);
        FreeExp(a);
        TExp l = reloc(opALEN, FInteger, r);
        int lr = ToAnyReg(l);
        FreeExp(l);
        out = reloc(opADDK32, FInteger, lr, -1);
      } else Error(QStringLiteral("ordinal type or array expected"));
      break;
    }
    case inInc: case inDec: {
      TExp a = arg();
      if (!IsLValue(a) || !a.Type->IsOrdinal()) Error(QStringLiteral("ordinal variable expected"));
      // A constant step, negated for Dec, becomes an immediate when it fits, so Dec(x, 3) adds -3.
      // Otherwise the step register is added or subtracted at run time.
      int64_t step = 1;
      TExp stepExp;
      bool constStep = true;
      if (Accept(tkComma)) {
        stepExp = arg();
        Convert(stepExp, stepExp.Type);
        if (stepExp.Kind == ekConst) step = stepExp.IVal;
        else constStep = false;
      }
      if (id == inDec) step = -step;
      TType* t = a.Type;
      bool is32 = t->Class == tcInt && t->IntSize == isInteger;
      auto apply = [&](int r, int dst) {
        // A constant step outside (INT32_MIN, INT32_MAX] goes through a register instead of an
        // immediate.
        if (constStep && step > INT32_MIN && step <= INT32_MAX) {
          Emit(is32 ? opADDK32 : opADDK, dst, r, int(step));
        } else {
          int sr = ToAnyReg(stepExp);
          Emit(id == inDec ? opSUB : opADD, dst, r, sr);
          FreeExp(stepExp);
        }
        // Results of other sizes below 64 bits are wrapped back: integers to their own size, Char
        // to Word, and enums or Booleans to Integer.
        if (!is32 && !(t->Class == tcInt && t->IntSize == isInt64)) {
          TIntSize sz = t->Class == tcInt ? t->IntSize : t->Class == tcChar ? isWord : isInteger;
          Emit(opWRAP, dst, dst, sz);
        }
      };
      // A variable held in a register is updated in place. Any other variable is loaded through
      // its address, updated and stored back.
      if (a.Kind == ekReg) {
        MarkWritten(a);
        apply(a.Reg, a.Reg);
      } else {
        ToPtr(a);
        int v = AllocTemp(t);
        Emit(opLDP, v, a.Reg);
        apply(v, v);
        Emit(opSTP, a.Reg, v);
        FreeReg(v);
        FreeExp(a);
      }
      out = voidExp;
      break;
    }
    case inOrd: {
      TExp a = arg();
      Convert(a, a.Type);
      if (!a.Type->IsOrdinal()) Error(QStringLiteral("ordinal expression expected"));
      // Ord emits nothing and only retypes. Integer types are kept, so Ord of a Byte stays a Byte;
      // chars, Booleans and enums become Integer.
      a.Type = a.Type->Class == tcInt && a.Type->IntSize == isInt64 ? FInt64 : a.Type->Class == tcInt ? a.Type : FInteger;
      out = a;
      break;
    }
    case inChr: {
      TExp a = arg();
      Convert(a, a.Type);
      if (a.Type->Class != tcInt) Error(QStringLiteral("integer expression expected"));
      // Chr keeps only the low 16 bits of its argument: Chr(65601) folds to 65601 - 65536 = 65.
      a.Type = FInt64;
      Wrap(a, FWord);
      a.Type = FChar;
      out = a;
      break;
    }
    case inSucc: case inPred: {
      TExp a = arg();
      Convert(a, a.Type);
      if (!a.Type->IsOrdinal()) Error(QStringLiteral("ordinal expression expected"));
      TType* t = a.Type;
      // A constant is folded without wrapping. At run time Succ and Pred add 1 or -1 and wrap
      // integers narrower than Int64.
      if (a.Kind == ekConst) {
        a.IVal += id == inSucc ? 1 : -1;
        out = a;
        break;
      }
      int r = ToAnyReg(a);
      FreeExp(a);
      out = reloc(opADDK, t, r, id == inSucc ? 1 : -1);
      if (t->Class == tcInt && t->IntSize != isInt64) Wrap(out, t);
      out.Type = t;
      break;
    }
    case inInclude: case inExclude: {
      TExp s = arg();
      if (!IsLValue(s) || s.Type->Class != tcSet) Error(QStringLiteral("set variable expected"));
      Expect(tkComma);
      TExp v = arg();
      Convert(v, v.Type);
      ToPtr(s);
      int vr = ToAnyReg(v);
      // The last operand selects the operation: 1 includes the element and 0 excludes it, both
      // through the set's address.
      Emit(opSETMODP, s.Reg, vr, id == inInclude ? 1 : 0);
      FreeExp(v);
      FreeExp(s);
      out = voidExp;
      break;
    }
    case inAssigned: {
      TExp a = arg();
      Convert(a, a.Type);
      if (a.Type->Class != tcClass && a.Type->Class != tcDynArray && a.Type->Class != tcProc && a.Type->Class != tcNil)
        Error(QStringLiteral("object, array or procedural value expected"));
      // Assigned yields a pending comparison "value <> 0" rather than a register. ToReg turns it
      // into a Boolean, with NE against a loaded 0, when a value is needed. a's Temp flag moves
      // along with its register.
      out.Kind = ekCmp;
      out.Type = FBoolean;
      out.CmpOp = opJNE;
      out.Reg = ToAnyReg(a);
      out.Temp = a.Temp;
      out.CmpK = true;
      out.IVal = 0;
      break;
    }
    case inSizeOf: {
      TExp a = arg();
      TType* t = a.Type;
      // Sizes are fixed per type class. Strings, classes, arrays and every other class not listed
      // count as 4. Integer sizes come from a table indexed by IntSize.
      int64_t size = 4;
      switch (t->Class) {
        case tcInt: { static const int sz[] = {1, 1, 2, 2, 4, 4, 8}; size = sz[t->IntSize]; break; }
        case tcFloat: size = t->FloatSize == fsSingle ? 4 : 8; break;
        case tcBool: size = 1; break;
        case tcChar: size = 2; break;
        case tcEnum: size = 1; break;
        case tcVariant: size = 16; break;
        default: size = 4;
      }
      // A type name holds no register to free.
      if (a.Kind != ekType) FreeExp(a);
      out = MakeConst(FInteger, size);
      break;
    }
    case inSin: case inCos: case inSqrt: case inArcTan: case inExp: case inLn: case inInt: case inFrac:
    case inTrunc: case inRound: case inAbs: {
      TExp a = arg();
      Convert(a, a.Type);
      if (id == inAbs && a.Type->Class == tcInt) {
        // Abs of an integer keeps the integer type, and a constant folds, so Abs(-5) is 5.
        if (a.Kind == ekConst) { a.IVal = a.IVal < 0 ? -a.IVal : a.IVal; out = a; break; }
        TType* t = a.Type;
        int r = ToAnyReg(a);
        FreeExp(a);
        out = reloc(opMATH, t, r, mfAbsI);
        break;
      }
      if (!a.Type->IsNumeric() && a.Type->Class != tcVariant) Error(QStringLiteral("number expected"));
      // Every other case works in Double. Trunc and Round give Int64 and the rest give Double, so
      // Sqrt(4) is a Double even for an integer argument.
      Convert(a, FDouble);
      TMathFn fn = id == inSin ? mfSin : id == inCos ? mfCos : id == inSqrt ? mfSqrt : id == inArcTan ? mfArcTan
                 : id == inExp ? mfExp : id == inLn ? mfLn : id == inInt ? mfInt : id == inFrac ? mfFrac
                 : id == inTrunc ? mfTrunc : id == inRound ? mfRound : mfAbs;
      TType* rt = (fn == mfTrunc || fn == mfRound) ? FInt64 : FDouble;
      int r = ToAnyReg(a);
      FreeExp(a);
      out = reloc(opMATH, rt, r, fn);
      break;
    }
    // StrGet(s, i) reads one character through SGET, with s and i in registers.
    case inStrGet: {
      TExp s = arg();
      Convert(s, FString);
      Expect(tkComma);
      TExp i = arg();
      Convert(i, FInt64);
      int sr = ToAnyReg(s);
      int ir = ToAnyReg(i);
      FreeExp(s);
      FreeExp(i);
      out.Kind = ekReloc;
      out.Type = FChar;
      out.Aux = Emit(opSGET, -1, sr, ir);
      break;
    }
    // StrSet takes the character first, then the index, then the string variable, which is written
    // through its address.
    case inStrSet: {
      TExp c = arg();
      Convert(c, FChar);
      Expect(tkComma);
      TExp i = arg();
      Convert(i, FInt64);
      Expect(tkComma);
      TExp s = arg();
      if (!IsLValue(s) || s.Type->Class != tcString) Error(QStringLiteral("string variable expected"));
      int cr = ToAnyReg(c);
      int ir = ToAnyReg(i);
      ToPtr(s);
      Emit(opSSETP, s.Reg, ir, cr);
      FreeExp(s);
      FreeExp(c);
      FreeExp(i);
      out = voidExp;
      break;
    }
    default: Error(QStringLiteral("unknown intrinsic"));
  }
  Expect(tkRParen, "end of the arguments");
  return out;
}

} // namespace zvengine
