// The virtual machine: one dispatch loop over typed instructions.
#include "vm.h"

#include "hostapi.h"

#include <QLocale>

#include <sys/mman.h>

#include <cmath>
#include <cstring>

// Computed goto is a GNU extension; it is what makes the dispatch fast.
#pragma GCC diagnostic ignored "-Wpedantic"

namespace zvengine {

namespace {

// The text goes with the exception, so ExceptionParam tells a script what went wrong.
[[noreturn]] void Raise(int kind, const QString& text = {}) { throw EScriptError{kind, ExceptionText(kind, text)}; }
// Raises xkOutOfRange with its default text.
[[noreturn]] void OutOfRange() { Raise(xkOutOfRange); }

inline TStr* S(const TValue& v) { return static_cast<TStr*>(v.O); }
inline TArr* A(const TValue& v) { return static_cast<TArr*>(v.O); }
inline TRec* Rc(const TValue& v) { return static_cast<TRec*>(v.O); }

// Truncates a result to the range of a smaller integer type, with sign extension for the signed
// sizes. For example, 300 with isByte gives 44, and -1 with isWord gives 65535; other sizes pass
// the value through unchanged.
inline int64_t WrapSize(int64_t v, int size) {
  switch (size) {
    case isByte: return uint8_t(v);
    case isShortInt: return int8_t(v);
    case isWord: return uint16_t(v);
    case isSmallInt: return int16_t(v);
    case isInteger: return int32_t(v);
    case isCardinal: return uint32_t(v);
    default: return v;
  }
}

// The array behind a pointer, for a write to element k: a shared static array is copied first.
inline TArr* WritableArr(THeap& heap, TValue* p, int64_t k) {
  TArr* a = A(*p);
  // The unsigned comparison also rejects negative indices, since k = -1 becomes the largest
  // uint64_t.
  if (!a || uint64_t(k) >= uint64_t(a->Len)) OutOfRange();
  // Only static arrays (tcArray) are copied on write. Dynamic arrays are shared references, so a
  // write through one owner is seen by all owners.
  if (a->Rc != 1 && a->Type->Class == tcArray) {
    auto* c = static_cast<TArr*>(heap.Clone(a));
    p->O = c;
    Release(a);
    a = c;
  }
  return a;
}

inline TRec* WritableRec(THeap& heap, TValue* p) {
  TRec* r = Rc(*p);
  // A shared record is cloned and the variable behind p is repointed to the copy, so a write
  // through the returned record cannot reach the other owners.
  if (r->Rc != 1) {
    auto* c = static_cast<TRec*>(heap.Clone(r));
    p->O = c;
    Release(r);
    r = c;
  }
  return r;
}

} // namespace

// For the kinds that test param, a non-empty param replaces the default text; the other kinds
// always give fixed text.
QString ExceptionText(int kind, const QString& param) {
  switch (kind) {
    case xkNoError: return QString();
    case xkOutOfRange: return param.isEmpty() ? QStringLiteral("Out of range") : param;
    case xkTypeMismatch: return param.isEmpty() ? QStringLiteral("Type mismatch") : param;
    case xkDivideByZero: return QStringLiteral("Division by zero");
    case xkMathError: return param.isEmpty() ? QStringLiteral("Math error") : param;
    case xkOutOfMemory: return QStringLiteral("Out of memory");
    case xkNullPointer: return param.isEmpty() ? QStringLiteral("Null pointer exception") : param;
    case xkNullVariant: return QStringLiteral("Invalid variant operation");
    // Kind 11 is what CALL, CALLV and CallScript raise when the register stack or the call depth
    // runs out.
    case 11: return QStringLiteral("stack overflow");
    default: return param.isEmpty() ? QStringLiteral("Exception") : param;
  }
}

QString TRuntimeError::ToString() const {
  return QStringLiteral("[Runtime error] (%1:%2): %3").arg(Row).arg(Col).arg(Text);
}

TVM::TVM(const TProgram& prog, TRunControl* control) : FProg(prog), FCtl(control ? *control : FOwnControl) {
  FStackBytes = size_t(KStackSlots) * sizeof(TValue);
  // MAP_NORESERVE maps the whole register stack without reserving its memory up front. On failure
  // FStack stays null, and Run reports Out of memory.
  void* mem = mmap(nullptr, FStackBytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
  if (mem == MAP_FAILED) {
    FStackBytes = 0;
    return;
  }
  FStack = static_cast<TValue*>(mem);
  FStackEnd = FStack + KStackSlots;
  FCalls.reserve(1024);
}

// FreeAll runs before the unmap, so no destruction step can read a freed stack.
TVM::~TVM() {
  FHeap.FreeAll();
  if (FStack) munmap(FStack, FStackBytes);
}

bool TVM::Run() {
  FError = TRuntimeError{};
  FStopped = false;
  if (!FStack) {
    FError.Text = QStringLiteral("Out of memory");
    return false;
  }
  const TProto* main = FProg.Protos[0].get();
  // Only the main routine's registers and call area are cleared; every CALL clears its own frame.
  std::memset(static_cast<void*>(FStack), 0, sizeof(TValue) * size_t(main->NumRegs + main->MaxArea));
  // Host-bound globals become borrowed host objects, so FreeStorage leaves their native objects to
  // the host.
  for (const TGlobal& g : FProg.Globals)
    if (g.Bound) {
      THostObj* h = FHeap.NewHostObj(g.BoundClass, g.Bound);
      h->Borrowed = true;
      FStack[g.Slot].O = h;
    }
  try {
    // Script errors are handled inside Execute, which stores them in FError. Only a stop request
    // reaches this catch.
    Execute(main, FStack, false);
  } catch (const EScriptStop& s) {
    FStopped = true;
    FError.Text = s.Reason;
    return false;
  }
  // Success means no error text is left. Unwind clears the text when a handler takes the error, so
  // a handled error still counts as success.
  return FError.Text.isEmpty();
}

// Finds the handler for an error raised by the instruction before pc, leaving frames that have
// none. False when no frame handles it; FError then says where it happened.
bool TVM::Unwind(const EScriptError& e, const TProto*& proto, const TInstr*& pc, TValue*& base) {
  FExc = e;
  // pc already points past the instruction that raised, so minus one names that instruction; -1
  // happens only when the error comes before the first one.
  int at = int(pc - proto->Code.data()) - 1;
  // An error that already has a position, such as one rethrown by ENDFIN, keeps the place where it
  // was first raised.
  if (FExc.Row == 0) {
    uint32_t pos = proto->Pos[size_t(at < 0 ? 0 : at)];
    FExc.Row = TProto::PosRow(pos);
    FExc.Col = TProto::PosCol(pos);
    FExc.Proc = proto->Index;
    FExc.Pos = at;
  }
  FExcProc = FExc.Proc;
  FExcPos = FExc.Pos;
  FError.Row = FExc.Row;
  FError.Col = FExc.Col;
  FError.Proc = FExc.Proc;
  FError.Pos = FExc.Pos;
  FError.Text = ExceptionText(e.Kind, e.Param);
  // Looks for a handler in the current frame. If none covers the position, the frame is dropped
  // and the search continues in its caller, at the CALL that led here.
  for (;;) {
    for (const THandler& h : proto->Handlers)
      if (at >= h.Start && at < h.End) {
        // Pins taken inside the protected block are released; the pins the block started with
        // (PinDepth) stay.
        for (size_t k = size_t(h.PinDepth); k < proto->PinRegs.size(); ++k) Unpin(base[proto->PinRegs[k]]);
        // -1 in the pending register makes the ENDFIN that closes the finally block rethrow FExc.
        if (h.Finally) base[h.PendReg].I = -1;
        pc = proto->Code.data() + h.Target;
        FError.Text.clear();
        return true;
      }
    // FFloor is the depth at which the current CallScript started. The search stops there, so
    // frames of the native's caller are never dropped.
    if (FCalls.size() == FFloor) return false;
    for (int r : proto->PinRegs) Unpin(base[r]);
    for (int r : proto->ManagedRegs) Release(base[r].O);
    // The result register of an abandoned frame is released too, because no caller will take it
    // over.
    if (proto->Sig.Result && proto->Sig.Result->Managed) Release(base[0].O);
    const TCallInfo& ci = FCalls.back();
    proto = ci.Proto;
    pc = ci.RetPc;
    base = ci.Base;
    FCalls.pop_back();
    // RetPc points after the CALL, so minus one puts the search on the call itself, inside any
    // handler that covers the call site.
    at = int(pc - proto->Code.data()) - 1;
  }
}

// Checks outside requests at ticks. Each exchange(false) clears its flag, so a request acts only
// once. The budget compares the number of ticks, not instructions, against FBudget.
void TVM::Poll(const TProto* proto, const TInstr* pc, bool backEdge) {
  if (FCtl.Stop.exchange(false)) throw EScriptStop{QStringLiteral("stopped")};
  if (FBudget > 0 && FTicks >= FBudget) throw EScriptStop{QStringLiteral("instruction budget exhausted")};
  if (FCtl.Idle.exchange(false) && OnIdle) {
    OnIdle();
    if (FCtl.Stop.exchange(false)) throw EScriptStop{QStringLiteral("stopped")};
  }
  bool forced = FCtl.Line.exchange(false);
  // Line events go out only when OnLine is set and tracing is on or one was forced.
  if (!OnLine || !(forced || FCtl.Tracing.load(std::memory_order_relaxed))) return;
  int at = int(pc - proto->Code.data());
  int row = TProto::PosRow(proto->Pos[size_t(at)]);
  // An event is sent when the row or routine changes, on every back-edge (so a one-line loop still
  // reports) and when forced. A stop asked for during OnLine or OnIdle is seen at once.
  if (forced || backEdge || row != FLastRow || proto != FLastProto) {
    FLastRow = row;
    FLastProto = proto;
    OnLine(TLineEvent{row, proto->Index, int(FCalls.size())});
    if (FCtl.Stop.exchange(false)) throw EScriptStop{QStringLiteral("stopped")};
  }
}

// A negative typeId means p holds a string; otherwise typeId is the index of the array type. A
// negative length counts as 0, and a length above the limit raises xkOutOfMemory before anything
// is allocated.
void TVM::SetLength(TValue* p, int64_t n, int typeId) {
  if (n < 0) n = 0;
  if (n > (typeId < 0 ? KMaxStringLength : KMaxArrayLength)) Raise(xkOutOfMemory);
  if (typeId < 0) {
    TStr* s = S(*p);
    if (!s) {
      if (n) p->O = FHeap.NewStr(std::u16string(size_t(n), u'\0'));
      return;
    }
    // A shared string is replaced by a private copy of its first n units; resize then pads with
    // NUL units. For example, 'abc' set to length 5 becomes 'abc' followed by two NULs.
    if (s->Rc != 1) {
      TStr* c = FHeap.NewStr(s->S.substr(0, size_t(n)));
      Release(s);
      p->O = c;
      s = c;
    }
    s->S.resize(size_t(n), u'\0');
    return;
  }
  const TType* type = FProg.Types[size_t(typeId)].get();
  TArr* a = A(*p);
  // Length 0 gives the nil array, the language's empty array.
  if (n == 0) {
    Release(a);
    p->O = nullptr;
    return;
  }
  bool managed = type->Elem->Managed;
  // A new array is always built, with exactly n slots in place of the padding slot from NewArr.
  TArr* c = FHeap.NewArr(type, 0);
  delete[] c->E;
  c->E = new TValue[size_t(n)];
  std::memset(static_cast<void*>(c->E), 0, sizeof(TValue) * size_t(n));
  c->Len = n;
  int64_t keep = a ? std::min(a->Len, n) : 0;
  if (a) {
    std::memcpy(static_cast<void*>(c->E), a->E, sizeof(TValue) * size_t(keep));
    // When the old array is the only owner and nothing is pinned, the kept elements move over
    // without count changes. The rest are released, and Len = 0 stops the old array's Destroy from
    // releasing the moved ones. For example, going from 5 to 3 moves elements 0 to 2 and releases
    // 3 and 4.
    if (a->Rc == 1 && !a->Pins) {
      // move the kept elements, release the rest
      if (managed)
        for (int64_t i = keep; i < a->Len; ++i) Release(a->E[i].O);
      a->Len = 0;
    } else if (managed) {
      for (int64_t i = 0; i < keep; ++i) AddRef(c->E[i].O);
    }
    Release(a);
  }
  // Only the grown tail needs fresh records or static arrays; the kept elements already have
  // theirs.
  if (type->Elem->Class == tcRecord || type->Elem->Class == tcArray)
    for (int64_t i = keep; i < n; ++i) c->E[i] = FHeap.Fresh(type->Elem);
  p->O = c;
}

// The narrowest Variant integer code for a value: varInteger within the 32-bit range, otherwise
// varInt64.
static uint16_t VarTypeOfInt(int64_t v) { return v >= INT32_MIN && v <= INT32_MAX ? varInteger : varInt64; }

static bool IsIntVT(uint16_t vt) {
  return vt == varInteger || vt == varInt64 || vt == varSmallint || vt == varShortInt || vt == varByte ||
         vt == varWord || vt == varLongWord || vt == varBoolean;
}

// A nil variant and varEmpty both read as empty text; Null cannot be read and raises.
static QString VarString(const TVar* v) {
  if (!v) return QString();
  switch (v->VT) {
    case varEmpty: return QString();
    case varNull: Raise(xkNullVariant);
    case varDouble: case varSingle: case varCurrency: case varDate: return FormatFloatText(v->V.F);
    case varBoolean: return v->V.I ? QStringLiteral("True") : QStringLiteral("False");
    case varUString: case varString: return ToQString(v->V.O);
    default: return QString::number(v->V.I);
  }
}

static double VarFloat(const TVar* v) {
  if (!v) return 0;
  switch (v->VT) {
    case varEmpty: return 0;
    case varNull: Raise(xkNullVariant);
    case varDouble: case varSingle: case varCurrency: case varDate: return v->V.F;
    case varUString: case varString: {
      bool ok = false;
      // the decimal comma of the program's number format, or a point
      double d = ToQString(v->V.O).trimmed().replace(QLatin1Char(','), QLatin1Char('.')).toDouble(&ok);
      if (!ok) Raise(xkTypeMismatch, QStringLiteral("Could not convert variant of type (String) into type (Double)"));
      return d;
    }
    default: return double(v->V.I);
  }
}

static int64_t VarInt(const TVar* v) {
  if (!v) return 0;
  switch (v->VT) {
    case varEmpty: return 0;
    case varNull: Raise(xkNullVariant);
    // Floats are rounded with nearbyint, which uses the current rounding mode; in the default mode
    // 2.5 gives 2.
    case varDouble: case varSingle: case varCurrency: case varDate: return int64_t(std::nearbyint(v->V.F));
    case varUString: case varString: {
      bool ok = false;
      int64_t i = ToQString(v->V.O).trimmed().toLongLong(&ok);
      if (!ok) Raise(xkTypeMismatch, QStringLiteral("Could not convert variant of type (String) into type (Integer)"));
      return i;
    }
    default: return v->V.I;
  }
}

// In op, 0 to 10 are +, -, *, /, div, mod, and, or, xor, shl and shr. From 11 on are the
// comparisons =, <>, <, <=, >, >=, which write a plain 0 or 1 into dst.I instead of a Variant.
void TVM::VarOp(TValue& dst, TObj* ao, TObj* bo, int op) {
  auto* a = static_cast<TVar*>(ao);
  auto* b = static_cast<TVar*>(bo);
  uint16_t at = a ? a->VT : uint16_t(varEmpty), bt = b ? b->VT : uint16_t(varEmpty);
  auto setVar = [&](TVar* v) {
    TObj* old = dst.O;
    dst.O = v;
    Release(old);
  };
  if (op >= 11) {
    // comparisons give a Boolean; Null compares false
    if (at == varNull || bt == varNull) {
      // Any comparison with Null is false, except <> when only one side is Null. So Null <> 5 is
      // true and Null = Null is false.
      dst.I = op == 12 && at != bt;
      return;
    }
    int cmp;
    bool aStr = at == varUString || at == varString, bStr = bt == varUString || bt == varString;
    if (aStr && bStr) {
      const std::u16string& x = StrOf(a->V.O);
      const std::u16string& y = StrOf(b->V.O);
      cmp = x < y ? -1 : x > y;
    } else if (aStr || bStr || at == varDouble || bt == varDouble) {
      // A string against an unassigned Variant compares as text, so '' and Unassigned count as
      // equal.
      if ((aStr && at != varEmpty && !bStr && bt == varEmpty) || (bStr && !aStr && at == varEmpty)) {
        QString x = VarString(a), y = VarString(b);
        cmp = x < y ? -1 : x > y;
      } else {
        double x = VarFloat(a), y = VarFloat(b);
        cmp = x < y ? -1 : x > y;
      }
    } else {
      int64_t x = VarInt(a), y = VarInt(b);
      cmp = x < y ? -1 : x > y;
    }
    switch (op) {
      case 11: dst.I = cmp == 0; break;
      case 12: dst.I = cmp != 0; break;
      case 13: dst.I = cmp < 0; break;
      case 14: dst.I = cmp <= 0; break;
      case 15: dst.I = cmp > 0; break;
      default: dst.I = cmp >= 0; break;
    }
    return;
  }
  // In arithmetic, a Null on either side gives Null.
  if (at == varNull || bt == varNull) {
    setVar(FHeap.NewVar(varNull));
    return;
  }
  bool aStr = at == varUString || at == varString, bStr = bt == varUString || bt == varString;
  // + joins text when each side is a string or unassigned; Unassigned + 'a' gives 'a'.
  if (op == 0 && (aStr || bStr) && (aStr || at == varEmpty) && (bStr || bt == varEmpty)) {
    TVar* r = FHeap.NewVar(varUString);
    r->V.O = FHeap.NewStr(StrOf(a ? a->V.O : nullptr) + StrOf(b ? b->V.O : nullptr));
    setVar(r);
    return;
  }
  // This applies when only one side is a number and the other is text. If the text does not parse
  // as a number, the sides join as text, so 1 + 'x' gives '1x'. With 1 + '2' the code goes on to
  // integer addition and gives 3.
  if (op == 0 && (aStr || bStr) && !(IsIntVT(at) || at == varDouble) != !(IsIntVT(bt) || bt == varDouble)) {
    // a number plus a text that is not a number adds as text
    bool ok = true;
    QString t = aStr ? ToQString(a->V.O) : ToQString(b->V.O);
    t.trimmed().toDouble(&ok);
    if (!ok) {
      TVar* r = FHeap.NewVar(varUString);
      QString s = VarString(a) + VarString(b);
      r->V.O = FHeap.NewStr(std::u16string(reinterpret_cast<const char16_t*>(s.utf16()), size_t(s.size())));
      setVar(r);
      return;
    }
  }
  // / always works in floats, and a string with a point makes the operation a float one; div, mod
  // and the bit operations (op 4 and up) always use integers.
  bool isFloat = at == varDouble || bt == varDouble || op == 3 ||
                 (aStr && ToQString(a->V.O).contains(QLatin1Char('.'))) || (bStr && ToQString(b->V.O).contains(QLatin1Char('.')));
  if (op >= 4) isFloat = false;
  if (at == varBoolean && bt == varBoolean && op >= 6 && op <= 8) {
    TVar* r = FHeap.NewVar(varBoolean);
    r->V.I = op == 6 ? (a->V.I & b->V.I) : op == 7 ? (a->V.I | b->V.I) : (a->V.I ^ b->V.I);
    setVar(r);
    return;
  }
  if (isFloat) {
    double x = VarFloat(a), y = VarFloat(b), z = 0;
    switch (op) {
      case 0: z = x + y; break;
      case 1: z = x - y; break;
      case 2: z = x * y; break;
      case 3: z = x / y; break;
      default: Raise(xkTypeMismatch, QStringLiteral("Invalid variant operation"));
    }
    TVar* r = FHeap.NewVar(varDouble);
    r->V.F = z;
    setVar(r);
    return;
  }
  int64_t x = VarInt(a), y = VarInt(b), z = 0;
  switch (op) {
    // Integer arithmetic goes through uint64_t so that overflow wraps instead of being undefined.
    case 0: z = int64_t(uint64_t(x) + uint64_t(y)); break;
    case 1: z = int64_t(uint64_t(x) - uint64_t(y)); break;
    case 2: z = int64_t(uint64_t(x) * uint64_t(y)); break;
    case 4: case 5:
      if (y == 0) Raise(xkDivideByZero);
      // INT64_MIN div -1 gives INT64_MIN and mod gives 0, which avoids the hardware trap for that
      // one pair.
      if (x == INT64_MIN && y == -1) z = op == 4 ? x : 0;
      else z = op == 4 ? x / y : x % y;
      break;
    case 6: z = x & y; break;
    case 7: z = x | y; break;
    case 8: z = x ^ y; break;
    // Shift counts are masked to 0..63, so a count of 64 shifts by 0.
    case 9: z = int64_t(uint64_t(x) << (y & 63)); break;
    case 10: z = int64_t(uint64_t(x) >> (y & 63)); break;
    default: Raise(xkTypeMismatch, QStringLiteral("Invalid variant operation"));
  }
  // The result type follows the value; for example, 5 * 1000000000 gives varInt64.
  TVar* r = FHeap.NewVar(VarTypeOfInt(z));
  r->V.I = z;
  setVar(r);
}

// Builds the display text of a value from its static type. This is the only way to read a
// register, since registers carry no type of their own.
QString TVM::ValueText(const TType* t, const TValue& v) const {
  switch (t->Class) {
    case tcInt: return QString::number(v.I);
    case tcFloat: return QString::number(v.F, 'g', 15);
    case tcBool: return v.I ? QStringLiteral("True") : QStringLiteral("False");
    case tcChar: return QStringLiteral("'%1'").arg(QChar(char16_t(v.I)));
    case tcString: return QStringLiteral("'%1'").arg(ToQString(v.O));
    // Enum values outside the name list show as numbers.
    case tcEnum: return v.I >= 0 && v.I < t->EnumNames.size() ? t->EnumNames[int(v.I)] : QString::number(v.I);
    case tcVariant: {
      auto* var = static_cast<const TVar*>(v.O);
      if (!var || var->VT == varEmpty) return QStringLiteral("Unassigned");
      if (var->VT == varNull) return QStringLiteral("Null");
      try {
        return VarString(var);
      } catch (const EScriptError&) {
        return QStringLiteral("?");
      }
    }
    case tcClass: return v.O ? QStringLiteral("%1 instance").arg(t->Name) : QStringLiteral("nil");
    case tcArray: case tcDynArray: {
      auto* a = static_cast<const TArr*>(v.O);
      QStringList parts;
      // At most the first 20 elements are shown, followed by '...' when there are more.
      for (int64_t i = 0; a && i < a->Len && i < 20; ++i) parts << ValueText(t->Elem, a->E[i]);
      if (a && a->Len > 20) parts << QStringLiteral("...");
      return QStringLiteral("[%1]").arg(parts.join(QStringLiteral(", ")));
    }
    case tcRecord: {
      auto* r = static_cast<const TRec*>(v.O);
      QStringList parts;
      for (size_t i = 0; r && i < t->Fields.size(); ++i)
        parts << QStringLiteral("%1: %2").arg(t->Fields[i].Name, ValueText(t->Fields[i].Type, r->F[i]));
      return QStringLiteral("(%1)").arg(parts.join(QStringLiteral("; ")));
    }
    case tcSet: {
      auto* s = static_cast<const TSetObj*>(v.O);
      QStringList parts;
      // All 256 possible members are scanned, and each member found is shown through the element
      // type, so enum members show their names.
      for (int i = 0; s && i < 256; ++i)
        if (s->Bits[i >> 6] >> (i & 63) & 1) {
          TValue e;
          e.I = i;
          parts << ValueText(t->Elem, e);
        }
      return QStringLiteral("[%1]").arg(parts.join(QStringLiteral(", ")));
    }
    // A procedural value stores its routine index plus one, so 0 is nil.
    case tcProc: return v.I ? FProg.Protos[size_t(v.I - 1)]->Name : QStringLiteral("nil");
    default: return QStringLiteral("?");
  }
}

namespace {
// Where a routine called from a native returns to: a HALT that ends the nested run.
const TProto& ReturnToNative() {
  // Built once. Its single HALT makes Execute return when a routine called by CallScript executes
  // RET into this frame.
  static const TProto proto = [] {
    TProto p;
    p.Name = QStringLiteral("(native)");
    p.Index = -1;
    TInstr halt{};
    halt.Op = opHALT;
    p.Code.push_back(halt);
    p.Pos.push_back(0);
    return p;
  }();
  return proto;
}
} // namespace

// Runs a script routine on behalf of a native and returns register 0 of the new frame as the
// result. top is the first free register above the caller's frame. Errors the routine does not
// handle are rethrown from Execute to the native.
TValue TVM::CallScript(int64_t proc, const std::vector<TValue>& args, TValue* top) {
  int64_t idx = proc - 1;
  if (idx < 0 || idx >= int64_t(FProg.Protos.size())) Raise(xkNullPointer, QStringLiteral("call of a nil procedural value"));
  const TProto* callee = FProg.Protos[size_t(idx)].get();
  // A different number of arguments raises before any register is written.
  if (callee->Sig.Params.size() != args.size()) Raise(xkException, QStringLiteral("'%1' takes other parameters").arg(callee->Name));
  if (top + callee->NumRegs + callee->MaxArea >= FStackEnd || int64_t(FCalls.size()) >= KMaxCallDepth ||
      FNested >= KMaxNestedCalls)
    Raise(11, QStringLiteral("stack overflow"));
  top[0].I = 0;
  for (size_t k = 0; k < args.size(); ++k) {
    top[1 + k] = args[k];
    const TParam& prm = callee->Sig.Params[k];
    // By-value managed arguments get a count of their own, since the frame releases them when it
    // returns.
    if (!prm.ByRef() && prm.Type->Managed) AddRef(args[k].O);
  }
  int first = 1 + int(args.size());
  // The routine's locals start at nil or 0, so its releases on return see nothing stale.
  if (callee->NumRegs > first)
    std::memset(static_cast<void*>(top + first), 0, sizeof(TValue) * size_t(callee->NumRegs - first));
  const TProto& back = ReturnToNative();
  // The destructor puts FCalls, FFloor and FNested back whether Execute returns or throws, which
  // keeps the outer run's unwinding correct.
  struct TFloor {
    TVM& VM;
    size_t Saved;
    size_t Depth;
    ~TFloor() {
      VM.FCalls.resize(Depth);
      VM.FFloor = Saved;
      --VM.FNested;
    }
  } floor{*this, FFloor, FCalls.size()};
  ++FNested;
  // The new floor stops Unwind at this call, so a handler in a routine outside the native is never
  // used for an error from inside it.
  FFloor = FCalls.size();
  // The routine's RET pops this entry and lands on the HALT, ending the nested Execute.
  FCalls.push_back(TCallInfo{&back, back.Code.data(), top});
  Execute(callee, top, true);
  return top[0];
}

// Runs from start until HALT. R is the current frame, G is the global registers at the bottom of
// the stack, and K is the constant table. nested is true only for CallScript, and then unhandled
// errors are rethrown instead of only being recorded.
void TVM::Execute(const TProto* start, TValue* base, bool nested) {
  // One label per opcode, in opcode order, so an opcode number indexes its label directly.
  static void* const labels[] = {
#define ZV_OP_LABEL(name, doc) &&L_##name,
    ZV_OPCODES(ZV_OP_LABEL)
#undef ZV_OP_LABEL
  };
  const TProto* proto = start;
  const TInstr* pc = proto->Code.data();
  TValue* R = base;
  const TProto* callee = nullptr; // target of CALL; CALLV resolves it and joins CALL's body
  const TValue* K = FProg.K.data();
  TValue* G = FStack;
  const TInstr* i = nullptr;
  bool trap = FCtl.Tracing || FCtl.Trap;  // a pause asked for before the run halts at its first line
  (void)G;

// The trap test is the only cost each instruction pays for tracing and pause requests; when it is
// set, the next instruction first goes through do_trap.
#define DISPATCH()                               \
  do {                                           \
    if (__builtin_expect(trap, 0)) goto do_trap; \
    i = pc++;                                    \
    goto* labels[i->Op];                         \
  } while (0)
// Loop back-edges and calls count towards the budget and look at outside requests; while
// tracing a back-edge reports the line even when it is the same, so a one-line loop can be
// paused. A call does not: a breakpoint fires once on a line that calls.
#define TICK_AT(backEdge)                                                  \
  do {                                                                     \
    if (__builtin_expect(trap | FCtl.Trap.load(std::memory_order_relaxed) | (FBudget != 0), 0)) { \
      ++FTicks;                                                            \
      FCtl.Trap = false;                                                   \
      trap = FCtl.Tracing;                                                 \
      Poll(proto, pc, backEdge);                                           \
    }                                                                      \
  } while (0)
#define TICK() TICK_AT(true)

// After Unwind finds a handler, control comes back here with pc at the handler and enters a new
// try.
restart:
  try {
    DISPATCH();
  // A pause or trace request is checked here before the instruction at pc runs. Back-edge is false
  // because this is not a loop jump.
  do_trap:
    Poll(proto, pc, false);
    trap = FCtl.Tracing;
    i = pc++;
    goto* labels[i->Op];

  L_NOP: DISPATCH();
  L_MOV: R[i->A] = R[i->B]; DISPATCH();
  L_MOVM: CopyM(FHeap, R[i->A], R[i->B].O); DISPATCH();
  // Moves ownership: the source is cleared, so the count is neither raised nor dropped.
  L_MOVSTEAL: {
    TObj* old = R[i->A].O;
    R[i->A].O = R[i->B].O;
    R[i->B].O = nullptr;
    Release(old);
    DISPATCH();
  }
  // The destination is treated as holding nothing valid and is cleared first, so CopyM does not
  // release whatever it held.
  L_MOVINIT: R[i->A].O = nullptr; CopyM(FHeap, R[i->A], R[i->B].O); DISPATCH();
  L_CLR: {
    TObj* old = R[i->A].O;
    R[i->A].O = nullptr;
    Release(old);
    DISPATCH();
  }
  L_LDI: R[i->A].I = i->B; DISPATCH();
  L_LDK: R[i->A] = K[i->B]; DISPATCH();
  L_LDKM: AssignM(R[i->A], K[i->B].O); DISPATCH();
  L_GETG: R[i->A] = G[i->B]; DISPATCH();
  L_GETGM: CopyM(FHeap, R[i->A], G[i->B].O); DISPATCH();
  L_SETG: G[i->A] = R[i->B]; DISPATCH();
  L_SETGM: CopyM(FHeap, G[i->A], R[i->B].O); DISPATCH();
  // Takes the address of a register; this is how var parameters and pointer stores are built.
  L_LEA: R[i->A].P = &R[i->B]; DISPATCH();
  L_LEAG: R[i->A].P = &G[i->B]; DISPATCH();
  L_LDP: R[i->A] = *R[i->B].P; DISPATCH();
  L_LDPM: CopyM(FHeap, R[i->A], R[i->B].P->O); DISPATCH();
  L_STP: *R[i->A].P = R[i->B]; DISPATCH();
  L_STPM: CopyM(FHeap, *R[i->A].P, R[i->B].O); DISPATCH();
  // Replaces the register with a fresh default value of type B; the old value is released only
  // after the new one is stored.
  L_INITV: {
    TValue v = FHeap.Fresh(FProg.Types[size_t(i->B)].get());
    TObj* old = R[i->A].O;
    R[i->A] = v;
    Release(old);
    DISPATCH();
  }
  // As INITV, but the value is written through the pointer in register A.
  L_INITP: {
    TValue v = FHeap.Fresh(FProg.Types[size_t(i->B)].get());
    TObj* old = R[i->A].P->O;
    *R[i->A].P = v;
    Release(old);
    DISPATCH();
  }
  // Wraps on overflow through uint64_t instead of being undefined.
  L_ADD: R[i->A].I = int64_t(uint64_t(R[i->B].I) + uint64_t(R[i->C].I)); DISPATCH();
  L_SUB: R[i->A].I = int64_t(uint64_t(R[i->B].I) - uint64_t(R[i->C].I)); DISPATCH();
  L_MUL: R[i->A].I = int64_t(uint64_t(R[i->B].I) * uint64_t(R[i->C].I)); DISPATCH();
  // The 32-bit forms wrap in 32 bits and sign-extend into the register, so 0x7FFFFFFF + 1 gives
  // -2147483648.
  L_ADD32: R[i->A].I = int32_t(uint32_t(R[i->B].I) + uint32_t(R[i->C].I)); DISPATCH();
  L_SUB32: R[i->A].I = int32_t(uint32_t(R[i->B].I) - uint32_t(R[i->C].I)); DISPATCH();
  L_MUL32: R[i->A].I = int32_t(uint32_t(R[i->B].I) * uint32_t(R[i->C].I)); DISPATCH();
  L_ADDK: R[i->A].I = int64_t(uint64_t(R[i->B].I) + uint64_t(int64_t(i->C))); DISPATCH();
  L_ADDK32: R[i->A].I = int32_t(uint32_t(R[i->B].I) + uint32_t(i->C)); DISPATCH();
  L_MULK32: R[i->A].I = int32_t(uint32_t(R[i->B].I) * uint32_t(i->C)); DISPATCH();
  L_DIV: {
    int64_t b = R[i->B].I, c = R[i->C].I;
    if (c == 0) Raise(xkDivideByZero);
    // INT64_MIN div -1 wraps to INT64_MIN instead of trapping.
    R[i->A].I = (b == INT64_MIN && c == -1) ? b : b / c;
    DISPATCH();
  }
  L_MOD: {
    int64_t b = R[i->B].I, c = R[i->C].I;
    if (c == 0) Raise(xkDivideByZero);
    // Any value mod -1 is 0, which also avoids the trap for INT64_MIN mod -1.
    R[i->A].I = (c == -1) ? 0 : b % c;
    DISPATCH();
  }
  L_NEG: R[i->A].I = int64_t(0 - uint64_t(R[i->B].I)); DISPATCH();
  L_BAND: R[i->A].I = R[i->B].I & R[i->C].I; DISPATCH();
  L_BOR: R[i->A].I = R[i->B].I | R[i->C].I; DISPATCH();
  L_BXOR: R[i->A].I = R[i->B].I ^ R[i->C].I; DISPATCH();
  L_BANDK: R[i->A].I = R[i->B].I & int64_t(i->C); DISPATCH();
  L_BORK: R[i->A].I = R[i->B].I | int64_t(i->C); DISPATCH();
  L_BXORK: R[i->A].I = R[i->B].I ^ int64_t(i->C); DISPATCH();
  L_BNOTI: R[i->A].I = ~R[i->B].I; DISPATCH();
  L_LNOT: R[i->A].I = !R[i->B].I; DISPATCH();
  L_SHL: R[i->A].I = int64_t(uint64_t(R[i->B].I) << (R[i->C].I & 63)); DISPATCH();
  // A logical shift of the low 32 bits, with the count masked to 0..31.
  L_SHR32: R[i->A].I = int64_t(uint32_t(R[i->B].I) >> (R[i->C].I & 31)); DISPATCH();
  L_SHR64: R[i->A].I = int64_t(uint64_t(R[i->B].I) >> (R[i->C].I & 63)); DISPATCH();
  L_WRAP: R[i->A].I = WrapSize(R[i->B].I, i->C); DISPATCH();
  L_ADDF: R[i->A].F = R[i->B].F + R[i->C].F; DISPATCH();
  L_SUBF: R[i->A].F = R[i->B].F - R[i->C].F; DISPATCH();
  L_MULF: R[i->A].F = R[i->B].F * R[i->C].F; DISPATCH();
  L_DIVF: {
    double c = R[i->C].F;
    if (c == 0) Raise(xkDivideByZero);
    R[i->A].F = R[i->B].F / c;
    DISPATCH();
  }
  L_NEGF: R[i->A].F = -R[i->B].F; DISPATCH();
  L_I2F: R[i->A].F = double(R[i->B].I); DISPATCH();
  // Rounds to single precision and widens back, so the register keeps the float-sized value.
  L_TOSINGLE: R[i->A].F = double(float(R[i->B].F)); DISPATCH();
  L_MATH: {
    double x = R[i->B].F;
    switch (i->C) {
      case mfSin: R[i->A].F = std::sin(x); break;
      case mfCos: R[i->A].F = std::cos(x); break;
      case mfSqrt:
        if (x < 0) Raise(xkMathError, QStringLiteral("Invalid floating point operation"));
        R[i->A].F = std::sqrt(x);
        break;
      case mfAbs: R[i->A].F = std::fabs(x); break;
      case mfInt: R[i->A].F = std::trunc(x); break;
      case mfFrac: R[i->A].F = x - std::trunc(x); break;
      case mfArcTan: R[i->A].F = std::atan(x); break;
      case mfExp: R[i->A].F = std::exp(x); break;
      case mfLn:
        if (x <= 0) Raise(xkMathError, QStringLiteral("Invalid floating point operation"));
        R[i->A].F = std::log(x);
        break;
      // Trunc rounds toward zero and Round uses nearbyint in the current rounding mode.
      case mfTrunc: case mfRound: {
        double y = i->C == mfTrunc ? std::trunc(x) : std::nearbyint(x);
        // Results outside ±9.2e18 and NaN both fail this test and raise, instead of making an
        // undefined conversion to int64.
        if (!(y >= -9.2e18 && y <= 9.2e18)) Raise(xkMathError, QStringLiteral("Invalid floating point operation"));
        R[i->A].I = int64_t(y);
        break;
      }
      // The absolute value of INT64_MIN wraps back to INT64_MIN.
      case mfAbsI: {
        int64_t v = R[i->B].I;
        R[i->A].I = v < 0 ? int64_t(0 - uint64_t(v)) : v;
        break;
      }
    }
    DISPATCH();
  }
  L_EQ: R[i->A].I = R[i->B].I == R[i->C].I; DISPATCH();
  L_NE: R[i->A].I = R[i->B].I != R[i->C].I; DISPATCH();
  L_LT: R[i->A].I = R[i->B].I < R[i->C].I; DISPATCH();
  L_LE: R[i->A].I = R[i->B].I <= R[i->C].I; DISPATCH();
  L_EQF: R[i->A].I = R[i->B].F == R[i->C].F; DISPATCH();
  L_NEF: R[i->A].I = R[i->B].F != R[i->C].F; DISPATCH();
  L_LTF: R[i->A].I = R[i->B].F < R[i->C].F; DISPATCH();
  L_LEF: R[i->A].I = R[i->B].F <= R[i->C].F; DISPATCH();
  // A three-way result of -1, 0 or 1 by UTF-16 code units; nil compares as ''.
  L_CMPS: {
    int c = StrOf(R[i->B].O).compare(StrOf(R[i->C].O));
    R[i->A].I = c < 0 ? -1 : c > 0;
    DISPATCH();
  }
  // The same object, or two nils, are equal without comparing text.
  L_EQS: {
    TObj* b = R[i->B].O;
    TObj* c = R[i->C].O;
    R[i->A].I = b == c || StrOf(b) == StrOf(c);
    DISPATCH();
  }
  // A jump to an earlier or the same instruction closes a loop, so it counts toward the budget and
  // checks for requests.
  L_JMP: {
    pc = proto->Code.data() + i->A;
    if (pc <= i) TICK();
    DISPATCH();
  }
// a conditional jump back closes a repeat loop: a back-edge like any other
#define JUMPTO(target)          \
  do {                          \
    pc = proto->Code.data() + (target); \
    if (pc <= i) TICK();        \
  } while (0)
  // The jump targets are absolute instruction indices in the current routine.
  L_JT: if (R[i->A].I) JUMPTO(i->B); DISPATCH();
  L_JF: if (!R[i->A].I) JUMPTO(i->B); DISPATCH();
// Each comparison comes in two forms: one compares two registers, and the K form compares a
// register with the constant in B.
#define JCMP(name, op)                                                           \
  L_##name: if (R[i->A].I op R[i->B].I) JUMPTO(i->C); DISPATCH(); \
  L_##name##K: if (R[i->A].I op i->B) JUMPTO(i->C); DISPATCH();
  JCMP(JEQ, ==)
  JCMP(JNE, !=)
  JCMP(JLT, <)
  JCMP(JLE, <=)
  JCMP(JGT, >)
  JCMP(JGE, >=)
#undef JCMP
  L_FORINC:
    // While the counter is below the limit, it is stepped and control goes back to the loop body;
    // at the limit control falls through. For example, with counter 3 and limit 3 the loop ends.
    if (R[i->A].I < R[i->B].I) {
      ++R[i->A].I;
      pc = proto->Code.data() + i->C;
      TICK();
    }
    DISPATCH();
  L_FORINCK:
    if (R[i->A].I < i->B) {
      ++R[i->A].I;
      pc = proto->Code.data() + i->C;
      TICK();
    }
    DISPATCH();
  L_FORDEC:
    if (R[i->A].I > R[i->B].I) {
      --R[i->A].I;
      pc = proto->Code.data() + i->C;
      TICK();
    }
    DISPATCH();
  L_FORDECK:
    if (R[i->A].I > i->B) {
      --R[i->A].I;
      pc = proto->Code.data() + i->C;
      TICK();
    }
    DISPATCH();
  // The length is checked before anything is allocated. Two empty operands give nil, the empty
  // string.
  L_CONCAT: {
    const std::u16string& b = StrOf(R[i->B].O);
    const std::u16string& c = StrOf(R[i->C].O);
    TStr* s = nullptr;
    if (int64_t(b.size() + c.size()) > KMaxStringLength) Raise(xkOutOfMemory);
    if (!b.empty() || !c.empty()) {
      std::u16string r;
      r.reserve(b.size() + c.size());
      r += b;
      r += c;
      s = FHeap.NewStr(std::move(r));
    }
    TObj* old = R[i->A].O;
    R[i->A].O = s;
    Release(old);
    DISPATCH();
  }
  // Appends to the string variable behind the pointer. A nil or shared string is first replaced by
  // a private copy, so the other owners keep the old text. Opcode APPENDCP appends one char from
  // register B; APPENDP appends a string.
  L_APPENDP: L_APPENDCP: {
    TValue* p = R[i->A].P;
    TStr* s = S(*p);
    if (!s || s->Rc != 1) {
      TStr* c = FHeap.NewStr(StrOf(s));
      p->O = c;
      Release(s);
      s = c;
    }
    if (i->Op == opAPPENDCP) {
      if (int64_t(s->S.size()) >= KMaxStringLength) Raise(xkOutOfMemory);
      s->S += char16_t(R[i->B].I);
    } else {
      if (int64_t(s->S.size() + StrOf(R[i->B].O).size()) > KMaxStringLength) Raise(xkOutOfMemory);
      s->S += StrOf(R[i->B].O);
    }
    DISPATCH();
  }
  L_C2S: {
    TStr* s = FHeap.NewStr(std::u16string(1, char16_t(R[i->B].I)));
    TObj* old = R[i->A].O;
    R[i->A].O = s;
    Release(old);
    DISPATCH();
  }
  // String indices start at 1; for 'abc', index 1 gives 'a', and indices 0 and 4 raise.
  L_SGET: {
    const std::u16string& s = StrOf(R[i->B].O);
    int64_t k = R[i->C].I;
    if (k < 1 || k > int64_t(s.size())) OutOfRange();
    R[i->A].I = s[size_t(k - 1)];
    DISPATCH();
  }
  // The bounds are checked before the copy, so an index that is out of range never copies the
  // string.
  L_SSETP: {
    TValue* p = R[i->A].P;
    TStr* s = S(*p);
    int64_t k = R[i->B].I;
    if (!s || k < 1 || k > int64_t(s->S.size())) OutOfRange();
    if (s->Rc != 1) {
      TStr* c = FHeap.NewStr(s->S);
      p->O = c;
      Release(s);
      s = c;
    }
    s->S[size_t(k - 1)] = char16_t(R[i->C].I);
    DISPATCH();
  }
  L_SLEN: R[i->A].I = int64_t(StrOf(R[i->B].O).size()); DISPATCH();
  // A nil array has length 0.
  L_ALEN: R[i->A].I = R[i->B].O ? A(R[i->B])->Len : 0; DISPATCH();
  L_AGET: {
    TArr* a = A(R[i->B]);
    int64_t k = R[i->C].I;
    // Array indices here start at 0; any offset from a declared low bound must already have been
    // subtracted.
    if (!a || uint64_t(k) >= uint64_t(a->Len)) OutOfRange();
    R[i->A] = a->E[k];
    DISPATCH();
  }
  L_AGETM: {
    TArr* a = A(R[i->B]);
    int64_t k = R[i->C].I;
    if (!a || uint64_t(k) >= uint64_t(a->Len)) OutOfRange();
    CopyM(FHeap, R[i->A], a->E[k].O);
    DISPATCH();
  }
  // ASET stores a plain value and ASETM stores a counted one. Dynamic, open and constant arrays
  // are written in place, while a shared static array is copied first.
  L_ASET: L_ASETM: {
    TArr* a = A(R[i->A]);
    int64_t k = R[i->B].I;
    if (!a || uint64_t(k) >= uint64_t(a->Len)) OutOfRange();
    if (a->Rc != 1 && a->Type->Class != tcDynArray && a->Type->Class != tcOpenArray && a->Type->Class != tcConstArray) {
      TArr* c = static_cast<TArr*>(FHeap.Clone(a));
      R[i->A].O = c;
      Release(a);
      a = c;
    }
    if (i->Op == opASET) a->E[k] = R[i->C];
    else CopyM(FHeap, a->E[k], R[i->C].O);
    DISPATCH();
  }
  // The pointer stays valid only until something changes the array; ELEMPIN is the form that keeps
  // it alive.
  L_ELEMP: {
    int64_t k = R[i->C].I;
    R[i->A].P = &WritableArr(FHeap, R[i->B].P, k)->E[k];
    DISPATCH();
  }
  // Pinning the array into register X keeps it alive and makes its later copies separate, so the
  // element pointer stays valid until UNPIN.
  L_ELEMPIN: {
    int64_t k = R[i->C].I;
    TArr* a = WritableArr(FHeap, R[i->B].P, k);
    Pin(R[i->X], a);
    R[i->A].P = &a->E[k];
    DISPATCH();
  }
  L_UNPIN: Unpin(R[i->A]); DISPATCH();
  // The copy shares its parts; nil copies to nil.
  L_ACOPY: {
    TObj* src = R[i->B].O;
    TObj* old = R[i->A].O;
    R[i->A].O = src ? FHeap.Clone(src) : nullptr;
    Release(old);
    DISPATCH();
  }
  L_FGET: R[i->A] = Rc(R[i->B])->F[i->C]; DISPATCH();
  L_FGETM: CopyM(FHeap, R[i->A], Rc(R[i->B])->F[i->C].O); DISPATCH();
  L_FIELDP: R[i->A].P = &WritableRec(FHeap, R[i->B].P)->F[i->C]; DISPATCH();
  // As FIELDP, with the record pinned into register X so the field pointer stays valid.
  L_FIELDPIN: {
    TRec* r = WritableRec(FHeap, R[i->B].P);
    Pin(R[i->X], r);
    R[i->A].P = &r->F[i->C];
    DISPATCH();
  }
  L_SETLEN: SetLength(R[i->A].P, R[i->B].I, i->C); DISPATCH();
  L_SETNEW: {
    TObj* old = R[i->A].O;
    R[i->A].O = FHeap.NewSet();
    Release(old);
    DISPATCH();
  }
  // The range is clamped to 0..255, so an empty range or one outside the set adds nothing; for
  // example, 250..300 adds 250 to 255.
  L_SETINCL: {
    auto* s = static_cast<TSetObj*>(R[i->A].O);
    int64_t lo = std::max<int64_t>(R[i->B].I, 0), hi = std::min<int64_t>(R[i->C].I, 255);
    for (int64_t k = lo; k <= hi; ++k) s->Bits[k >> 6] |= uint64_t(1) << (k & 63);
    DISPATCH();
  }
  // Values outside 0..255 and nil sets give false.
  L_SETIN: {
    auto* s = static_cast<TSetObj*>(R[i->C].O);
    int64_t k = R[i->B].I;
    R[i->A].I = s && k >= 0 && k < 256 && (s->Bits[k >> 6] >> (k & 63) & 1);
    DISPATCH();
  }
  // X selects the operation: 0 union, 1 difference, 2 intersection, 3 equal, 4 not equal, 5 B is a
  // subset of C, otherwise B is a superset of C. A nil set reads as empty.
  L_SETOP: {
    static const uint64_t none[4] = {0, 0, 0, 0};
    auto* sb = static_cast<TSetObj*>(R[i->B].O);
    auto* sc = static_cast<TSetObj*>(R[i->C].O);
    const uint64_t* b = sb ? sb->Bits : none;
    const uint64_t* c = sc ? sc->Bits : none;
    if (i->X <= 2) {
      TSetObj* r = FHeap.NewSet();
      for (int k = 0; k < 4; ++k)
        r->Bits[k] = i->X == 0 ? (b[k] | c[k]) : i->X == 1 ? (b[k] & ~c[k]) : (b[k] & c[k]);
      TObj* old = R[i->A].O;
      R[i->A].O = r;
      Release(old);
    } else {
      bool eq = true, sub = true, sup = true;
      for (int k = 0; k < 4; ++k) {
        eq &= b[k] == c[k];
        sub &= (b[k] & ~c[k]) == 0;
        sup &= (c[k] & ~b[k]) == 0;
      }
      R[i->A].I = i->X == 3 ? eq : i->X == 4 ? !eq : i->X == 5 ? sub : sup;
    }
    DISPATCH();
  }
  // Includes member B (C nonzero) or excludes it (C zero) in the set variable behind the pointer.
  // A nil set is created and a shared one is copied first; members outside 0..255 are ignored.
  L_SETMODP: {
    TValue* p = R[i->A].P;
    auto* s = static_cast<TSetObj*>(p->O);
    if (!s) {
      s = FHeap.NewSet();
      p->O = s;
    } else if (s->Rc != 1) {
      auto* c = static_cast<TSetObj*>(FHeap.Clone(s));
      p->O = c;
      Release(s);
      s = c;
    }
    int64_t k = R[i->B].I;
    if (k >= 0 && k < 256) {
      if (i->C) s->Bits[k >> 6] |= uint64_t(1) << (k & 63);
      else s->Bits[k >> 6] &= ~(uint64_t(1) << (k & 63));
    }
    DISPATCH();
  }
  // C gives the source kind: 0 integer, 1 float, 2 string (shared, with one more count), 3 boolean
  // (stored as 0 or 1), 4 char (becomes a one-char string). Any other kind gives the unassigned
  // Variant.
  L_TOVAR: {
    TVar* v = nullptr;
    const TValue& b = R[i->B];
    switch (i->C) {
      case 0: v = FHeap.NewVar(VarTypeOfInt(b.I)); v->V.I = b.I; break;
      case 1: v = FHeap.NewVar(varDouble); v->V.F = b.F; break;
      case 2: v = FHeap.NewVar(varUString); v->V.O = b.O; AddRef(b.O); break;
      case 3: v = FHeap.NewVar(varBoolean); v->V.I = b.I != 0; break;
      case 4: v = FHeap.NewVar(varUString); v->V.O = FHeap.NewStr(std::u16string(1, char16_t(b.I))); break;
      default: v = nullptr; break;
    }
    TObj* old = R[i->A].O;
    R[i->A].O = v;
    Release(old);
    DISPATCH();
  }
  // C gives the target kind, using the same numbering as TOVAR. A char target needs text of
  // exactly one unit.
  L_FROMVAR: {
    auto* v = static_cast<TVar*>(R[i->B].O);
    switch (i->C) {
      case 0: R[i->A].I = VarInt(v); break;
      case 1: R[i->A].F = VarFloat(v); break;
      case 2: case 4: {
        QString s = VarString(v);
        if (i->C == 4) {
          if (s.size() != 1) Raise(xkTypeMismatch, QStringLiteral("Could not convert variant into type (Char)"));
          R[i->A].I = s[0].unicode();
          break;
        }
        TStr* str = s.isEmpty() ? nullptr : FHeap.NewStr(std::u16string(reinterpret_cast<const char16_t*>(s.utf16()), size_t(s.size())));
        TObj* old = R[i->A].O;
        R[i->A].O = str;
        Release(old);
        break;
      }
      // Text converts to a boolean when it is 'true' or 'false' in any case, otherwise as a
      // number; '1' gives True and 'yes' raises.
      case 3:
        if (v && (v->VT == varUString || v->VT == varString)) {
          QString s = ToQString(v->V.O);
          if (s.compare(QLatin1String("true"), Qt::CaseInsensitive) == 0) R[i->A].I = 1;
          else if (s.compare(QLatin1String("false"), Qt::CaseInsensitive) == 0) R[i->A].I = 0;
          else R[i->A].I = VarInt(v) != 0;
        } else {
          R[i->A].I = v && v->VT == varDouble ? v->V.F != 0 : VarInt(v) != 0;
        }
        break;
      default: Raise(xkTypeMismatch);
    }
    DISPATCH();
  }
  L_VOP: VarOp(R[i->A], R[i->B].O, R[i->C].O, i->X); DISPATCH();
  // C = 1 means not, which is logical for booleans and bitwise for other values; otherwise the
  // value is negated. Null stays Null.
  L_VNEG: {
    auto* v = static_cast<TVar*>(R[i->B].O);
    TVar* r;
    if (v && v->VT == varNull) r = FHeap.NewVar(varNull);
    else if (i->C == 1) {
      if (v && v->VT == varBoolean) {
        r = FHeap.NewVar(varBoolean);
        r->V.I = !v->V.I;
      } else {
        r = FHeap.NewVar(varInt64);
        r->V.I = ~VarInt(v);
      }
    } else if (v && v->VT == varDouble) {
      r = FHeap.NewVar(varDouble);
      r->V.F = -v->V.F;
    } else {
      int64_t x = VarInt(v);
      r = FHeap.NewVar(VarTypeOfInt(-x));
      r->V.I = int64_t(0 - uint64_t(x));
    }
    TObj* old = R[i->A].O;
    R[i->A].O = r;
    Release(old);
    DISPATCH();
  }
  // A procedural value holds its routine index plus one, so 0 (nil) raises; a valid value then
  // shares CALL's body.
  L_CALLV: {
    int64_t idx = R[i->B].I - 1;
    if (idx < 0 || idx >= int64_t(FProg.Protos.size())) Raise(xkNullPointer, QStringLiteral("call of a nil procedural value"));
    callee = FProg.Protos[size_t(idx)].get();
    goto do_call_proto;
  }
  L_CALL: {
    callee = FProg.Protos[size_t(i->B)].get();
  do_call_proto:
    // The new frame starts at register A of the caller. The caller has already placed the
    // arguments in registers 1 onward, and register 0 takes the result.
    TValue* nb = R + i->A;
    // The stack check covers the callee's registers and its call area.
    if (__builtin_expect(nb + callee->NumRegs + callee->MaxArea >= FStackEnd || int64_t(FCalls.size()) >= KMaxCallDepth, 0))
      Raise(11, QStringLiteral("stack overflow"));
    // pc already points past the CALL, so RET resumes at the next instruction.
    FCalls.push_back(TCallInfo{proto, pc, R});
    nb[0].I = 0;
    // The registers after the parameters are cleared, so the releases at RET and during unwinding
    // see nil.
    int first = 1 + int(callee->Sig.Params.size());
    if (callee->NumRegs > first)
      std::memset(static_cast<void*>(nb + first), 0, sizeof(TValue) * size_t(callee->NumRegs - first));
    R = nb;
    proto = callee;
    pc = callee->Code.data();
    TICK_AT(false);
    DISPATCH();
  }
  // Calls a host routine with the argument registers in place; a method gets its object in
  // register 1.
  L_CALLH: {
    const TNative& n = FProg.Natives[size_t(i->B)];
    TValue* args = R + i->A;
    if (n.IsMethod) {
      auto* self = static_cast<THostObj*>(args[1].O);
      if (!self) {
        // Free on nil does nothing, as the language promises
        if (n.Name.compare(QLatin1String("Free"), Qt::CaseInsensitive) == 0) DISPATCH();
        Raise(xkNullPointer, QStringLiteral("method '%1' called on a nil object").arg(n.Name));
      }
      // A freed object raises before the native runs.
      if (self->Freed) Raise(xkNullPointer, QStringLiteral("method '%1' called on a freed object").arg(n.Name));
      // a host class with a native object of its own must bring its own version of a method
      if (n.Layout && self->Layout != n.Layout)
        Raise(xkException, QStringLiteral("'%1' of %2 is not implemented for %3").arg(n.Name, n.Layout->Name, self->Cls->Name));
    }
    args[0].I = 0;
    // A native that is declared but not bound raises instead of being called.
    if (!n.Fn || !*n.Fn) Raise(xkException, QStringLiteral("routine '%1' is declared but not bound").arg(n.Name));
    TCallContext ctx(*this, args, n);
    (*n.Fn)(ctx);
    // The slots in ReleaseSlots are released after the call, each dropping the count it held on
    // its value.
    for (int s : n.ReleaseSlots) Release(args[s].O);
    TICK_AT(false);
    DISPATCH();
  }
  L_PROCREF: R[i->A].I = i->B + 1; DISPATCH();
  // The pins and managed locals of the frame are released. Register 0 is left for the caller,
  // which reads it through the frame base.
  L_RET: {
    for (int r : proto->PinRegs) Unpin(R[r]);
    for (int r : proto->ManagedRegs) Release(R[r].O);
    const TCallInfo& ci = FCalls.back();
    proto = ci.Proto;
    pc = ci.RetPc;
    R = ci.Base;
    FCalls.pop_back();
    DISPATCH();
  }
  // Stores the pending action that ENDFIN will read when the finally block ends.
  L_SETPEND: R[i->A].I = i->B; DISPATCH();
  // -1 rethrows the stored exception, a positive value jumps to code index value - 1, and 0
  // continues. The register is cleared first, so the next pass through the block starts clean.
  L_ENDFIN: {
    int64_t v = R[i->A].I;
    R[i->A].I = 0;
    if (v == -1) throw FExc;
    if (v > 0) pc = proto->Code.data() + (v - 1);
    DISPATCH();
  }
  // A freed object is not an instance of any class.
  L_ISCLASS: {
    auto* o = static_cast<THostObj*>(R[i->B].O);
    TClassDef* c = FProg.Natives[size_t(i->C)].Cls;
    R[i->A].I = o && !o->Freed && o->Cls->InheritsFrom(c);
    DISPATCH();
  }
  // nil passes the cast and gives nil.
  L_ASCLASS: {
    auto* o = static_cast<THostObj*>(R[i->B].O);
    TClassDef* c = FProg.Natives[size_t(i->C)].Cls;
    if (o && !o->Cls->InheritsFrom(c)) Raise(xkTypeMismatch, QStringLiteral("Invalid class typecast"));
    AssignM(R[i->A], o);
    DISPATCH();
  }
  // Raises when the object is nil or freed.
  L_CHKOBJ: {
    auto* o = static_cast<THostObj*>(R[i->A].O);
    if (!o || o->Freed) Raise(xkNullPointer);
    DISPATCH();
  }
  // Ends this Execute, either at the end of the main routine or at the native return frame of
  // CallScript.
  L_HALT: return;
  } catch (const EScriptError& e) {
    // copies: taking the address of the dispatch loop's own variables keeps them in memory
    const TProto* at = proto;
    const TInstr* atPc = pc;
    TValue* atBase = R;
    // Unwind moves the copies to the handler's frame and position, or to the frame where the
    // search stopped.
    bool handled = Unwind(e, at, atPc, atBase);
    proto = at;
    pc = atPc;
    R = atBase;
    if (handled) goto restart;
    // A nested run passes unhandled errors on to the native that called CallScript; the outer run
    // returns and leaves the error in FError for Run.
    if (nested) throw FExc;
    return;
  }
#undef DISPATCH
#undef TICK
#undef TICK_AT
#undef JUMPTO
}

} // namespace zvengine
