// Operators: typing rules, constant folding and the typed opcodes they choose.
#include "compiler.h"

#include <cmath>

namespace zvengine {

// Narrows an int64 to the range of the given integer size by casting through the fixed-width type,
// so values wrap and are never clamped. For example, 300 as isByte gives 44, and 200 as isShortInt
// gives -56.
static int64_t WrapTo(int64_t v, TIntSize s) {
  switch (s) {
    case isByte: return uint8_t(v);
    case isShortInt: return int8_t(v);
    case isWord: return uint16_t(v);
    case isSmallInt: return int16_t(v);
    case isInteger: return int32_t(v);
    case isCardinal: return uint32_t(v);
    case isInt64: return v;
  }
  // Reached only for a size outside the enumeration; the value is then returned unchanged.
  return v;
}

// Evaluates an operator on two constant operands at compile time. It folds string and Char
// concatenation, integer arithmetic and bit operations, mixed Int/Float arithmetic and Boolean
// logic. It returns false when either side is not a constant or the pair has no folding rule, and
// the caller then emits code instead.
bool TCompiler::FoldConst(TTokenKind op, TExp& l, TExp& r, TExp& out) {
  if (l.Kind != ekConst || r.Kind != ekConst) return false;
  TTypeClass lc = l.Type->Class, rc = r.Type->Class;
  // A Char constant keeps its UTF-16 code in IVal, so it is turned into a one-character string
  // before joining; 'ab' + 'c' folds to the string 'abc'.
  if ((lc == tcString || lc == tcChar) && (rc == tcString || rc == tcChar) && op == tkPlus) {
    QString a = lc == tcChar ? QString(QChar(char16_t(l.IVal))) : l.SVal;
    QString b = rc == tcChar ? QString(QChar(char16_t(r.IVal))) : r.SVal;
    out = MakeStr(a + b);
    return true;
  }
  if (lc == tcInt && rc == tcInt) {
    TType* t = l.Type;
    // The result takes the left operand's type, unless only the right one is Int64; the folded
    // value is wrapped to that type's size at the end.
    if (t->IntSize != isInt64 && r.Type->IntSize == isInt64) t = r.Type;
    // The arithmetic runs on uint64 so that overflow wraps instead of being undefined; WrapTo then
    // narrows the result to the chosen size.
    uint64_t a = uint64_t(l.IVal), b = uint64_t(r.IVal);
    int64_t v = 0;
    switch (op) {
      case tkPlus: v = int64_t(a + b); break;
      case tkMinus: v = int64_t(a - b); break;
      case tkStar: v = int64_t(a * b); break;
      // '/' between two integer constants folds as integer division, which matches the DIV that
      // BinaryOp emits for integer '/'.
      case tkDiv: case tkSlash: case tkMod:
        // Error throws, so a zero divisor ends the whole expression here and the division below
        // never runs.
        if (r.IVal == 0) Error(QStringLiteral("division by zero"));
        // INT64_MIN div -1 would overflow in C++, so the quotient is taken as the wrapped value
        // INT64_MIN and the remainder as 0.
        if (l.IVal == INT64_MIN && r.IVal == -1) v = op == tkMod ? 0 : INT64_MIN;
        else v = op == tkMod ? l.IVal % r.IVal : l.IVal / r.IVal;
        break;
      case tkAnd: v = l.IVal & r.IVal; break;
      case tkOr: v = l.IVal | r.IVal; break;
      case tkXor: v = l.IVal ^ r.IVal; break;
      // The shift count is masked to 0..63, so shl 64 acts as shl 0.
      case tkShl: v = int64_t(a << (b & 63)); break;
      // Shr is logical. For any size but Int64 the value is first cut to 32 bits and the count
      // masked to 0..31. For example, -1 shr 28 as Integer is 0xFFFFFFFF >> 28 = 15.
      case tkShr: v = t->IntSize == isInt64 ? int64_t(a >> (b & 63)) : int64_t(uint32_t(a) >> (b & 31)); break;
      default: return false;
    }
    out = MakeConst(t, WrapTo(v, t->IntSize));
    return true;
  }
  // This branch is reached only when at least one side is Float, because two Int operands returned
  // above. The result is always a Double constant, and div, mod and the bit operators are not
  // folded.
  if ((lc == tcInt || lc == tcFloat) && (rc == tcInt || rc == tcFloat)) {
    double a = lc == tcInt ? double(l.IVal) : l.FVal;
    double b = rc == tcInt ? double(r.IVal) : r.FVal;
    switch (op) {
      case tkPlus: out = MakeFloat(a + b); return true;
      case tkMinus: out = MakeFloat(a - b); return true;
      case tkStar: out = MakeFloat(a * b); return true;
      // Division by zero here follows IEEE rules and gives an infinity or NaN; no error is
      // reported.
      case tkSlash: out = MakeFloat(a / b); return true;
      default: return false;
    }
  }
  // Boolean constants are 0 or 1, so the bitwise operators give the logical result.
  if (lc == tcBool && rc == tcBool) {
    switch (op) {
      case tkAnd: out = MakeConst(FBoolean, l.IVal & r.IVal); return true;
      case tkOr: out = MakeConst(FBoolean, l.IVal | r.IVal); return true;
      case tkXor: out = MakeConst(FBoolean, l.IVal ^ r.IVal); return true;
      default: return false;
    }
  }
  return false;
}

// Maps an operator token to the sub-operation number that VOP reads from its X operand: 0..10 are
// arithmetic and bit operators, 11..16 are comparisons, and -1 marks a token with no Variant form.
static int VarOpCode(TTokenKind op) {
  switch (op) {
    case tkPlus: return 0;
    case tkMinus: return 1;
    case tkStar: return 2;
    case tkSlash: return 3;
    case tkDiv: return 4;
    case tkMod: return 5;
    case tkAnd: return 6;
    case tkOr: return 7;
    case tkXor: return 8;
    case tkShl: return 9;
    case tkShr: return 10;
    case tkEq: return 11;
    case tkNe: return 12;
    case tkLt: return 13;
    case tkLe: return 14;
    case tkGt: return 15;
    case tkGe: return 16;
    default: return -1;
  }
}

// Types and compiles one binary operator other than a comparison. Pending comparisons are first
// made into Booleans and constant pairs are folded. Otherwise the rules are tried in order:
// Variant, string concatenation, set, Boolean, integer, integer '/', then float. The result is an
// ekReloc whose Aux is the index of the emitted instruction, with its destination still set to -1.
TCompiler::TExp TCompiler::BinaryOp(TTokenKind op, TExp& l, TExp& r) {
  Convert(l, l.Type);
  Convert(r, r.Type);
  // A comparison held as a pending jump (ekCmp) cannot be used as an operand, so it is first
  // turned into a 0/1 Boolean in a register.
  if (l.Kind == ekCmp) Convert(l, FBoolean), ToAnyReg(l);
  if (r.Kind == ekCmp) Convert(r, FBoolean), ToAnyReg(r);
  TExp out;
  if (FoldConst(op, l, r, out)) return out;
  TTypeClass lc = l.Type->Class, rc = r.Type->Class;
  // Puts both operands in registers, frees their temporaries and emits the three-operand
  // instruction, with x as its X sub-operation.
  auto emit3 = [&](TOpCode code, TType* type, uint16_t x = 0) {
    int a = ToAnyReg(l);
    int b = ToAnyReg(r);
    FreeExp(l);
    FreeExp(r);
    TExp o;
    o.Kind = ekReloc;
    o.Type = type;
    o.Aux = Emit(code, -1, a, b, x);
    return o;
  };
  // If either side is a Variant, the whole operation becomes VOP on two Variants; the other side
  // is converted to Variant first.
  if (lc == tcVariant || rc == tcVariant) {
    int code = VarOpCode(op);
    if (code < 0) Error(QStringLiteral("operator not applicable to Variant"));
    Convert(l, FVariant);
    Convert(r, FVariant);
    return emit3(opVOP, FVariant, uint16_t(code));
  }
  // '+' on any mix of strings and Chars converts both sides to string and concatenates them.
  if ((lc == tcString || lc == tcChar) && (rc == tcString || rc == tcChar) && op == tkPlus) {
    Convert(l, FString);
    Convert(r, FString);
    return emit3(opCONCAT, FString);
  }
  if (lc == tcSet && rc == tcSet && (op == tkPlus || op == tkMinus || op == tkStar)) {
    // Set union, difference and intersection are SETOP sub-operations 0, 1 and 2; Compare uses
    // 3..6 for the set relations. The result keeps the left operand's set type.
    return emit3(opSETOP, l.Type, uint16_t(op == tkPlus ? 0 : op == tkMinus ? 1 : 2));
  }
  if (lc == tcBool && rc == tcBool && (op == tkAnd || op == tkOr || op == tkXor)) {
    // Both operands are already in registers, so 'and' and 'or' evaluate both sides. The bit
    // opcodes give the logical result on 0/1 values.
    return emit3(op == tkAnd ? opBAND : op == tkOr ? opBOR : opBXOR, FBoolean);
  }
  if (lc == tcInt && rc == tcInt && op != tkSlash) {
    // The result type is normally the left operand's. A constant on the left takes the right
    // operand's type when that is Int64 or Cardinal, and Integer otherwise. So 1 + b, with b: Byte
    // = 255, computes 256 as Integer and not 0.
    TType* t = l.Type;
    if (l.Kind == ekConst && r.Type->IntSize == isInt64) t = r.Type;
    else if (l.Kind == ekConst) t = r.Type->IntSize == isCardinal ? r.Type : FInteger;
    // is32 selects the opcodes that wrap at 32 bits by themselves; other sizes below 64 bits need
    // a WRAP afterwards.
    bool is32 = t->IntSize == isInteger;
    bool is64 = t->IntSize == isInt64;
    // dedicated forms for a small constant on the right
    if ((op == tkPlus || op == tkMinus || (op == tkStar && is32)) && r.Kind == ekConst &&
        r.IVal > INT32_MIN && r.IVal <= INT32_MAX) {
      // A constant on the right that fits int32 goes into the C operand. Subtraction becomes
      // adding the negated constant, which is why INT32_MIN is excluded: its negation does not
      // fit. For example, x - 5 becomes ADDK x, -5. Multiplication has only a 32-bit form, so it
      // is taken only for Integer.
      int a = ToAnyReg(l);
      FreeExp(l);
      int k = int(op == tkMinus ? -r.IVal : r.IVal);
      TExp o;
      o.Kind = ekReloc;
      o.Type = t;
      o.Aux = Emit(op == tkStar ? opMULK32 : is32 ? opADDK32 : opADDK, -1, a, k);
      // ADDK and MULK32 work on int64, so smaller sizes are wrapped afterwards; for a Byte, 250 +
      // 10 gives 260, which wraps to 4.
      if (!is32 && !is64) Wrap(o, t);
      return o;
    }
    // No negation happens here, so INT32_MIN is accepted as the constant.
    if ((op == tkAnd || op == tkOr || op == tkXor) && r.Kind == ekConst && r.IVal >= INT32_MIN && r.IVal <= INT32_MAX) {
      int a = ToAnyReg(l);
      FreeExp(l);
      TExp o;
      o.Kind = ekReloc;
      o.Type = t;
      o.Aux = Emit(op == tkAnd ? opBANDK : op == tkOr ? opBORK : opBXORK, -1, a, int(r.IVal));
      // A constant of another type can carry bits outside t's range. For a Byte of 200, 'or -256'
      // gives -56, and the WRAP brings it back to 200.
      if (r.Type != t) Wrap(o, t);
      return o;
    }
    TOpCode code;
    switch (op) {
      case tkPlus: code = is32 ? opADD32 : opADD; break;
      case tkMinus: code = is32 ? opSUB32 : opSUB; break;
      case tkStar: code = is32 ? opMUL32 : opMUL; break;
      case tkDiv: code = opDIV; break;
      case tkMod: code = opMOD; break;
      case tkAnd: code = opBAND; break;
      case tkOr: code = opBOR; break;
      case tkXor: code = opBXOR; break;
      case tkShl: code = opSHL; break;
      case tkShr: code = is64 ? opSHR64 : opSHR32; break;
      // Error throws, so code is never read unset.
      default: Error(QStringLiteral("operator not applicable to integers"));
    }
    TExp o = emit3(code, t);
    // No WRAP is needed when the opcode already wraps at Integer's 32 bits, when the type is
    // Int64, or when a bit operator combines values already of type t. DIV, MOD and the shifts on
    // smaller sizes are wrapped; for a Byte, 255 shl 4 = 4080 wraps to 240.
    bool exact = (is32 && (code == opADD32 || code == opSUB32 || code == opMUL32)) || is64 ||
                 ((code == opBAND || code == opBOR || code == opBXOR) && r.Type == t);
    if (!exact) Wrap(o, t);
    return o;
  }
  // Constant pairs were folded already, so this emits DIV at run time and wraps to the left type;
  // 7 / 2 gives 3.
  if (lc == tcInt && rc == tcInt && op == tkSlash) {
    // integer operands divide as integers, whatever the target
    TExp o = emit3(opDIV, l.Type);
    Wrap(o, l.Type);
    return o;
  }
  // Any remaining Int/Float mix is done in Double; an operator without a float form falls through
  // to the error below.
  if ((lc == tcInt || lc == tcFloat) && (rc == tcInt || rc == tcFloat)) {
    Convert(l, FDouble);
    Convert(r, FDouble);
    switch (op) {
      case tkPlus: return emit3(opADDF, FDouble);
      case tkMinus: return emit3(opSUBF, FDouble);
      case tkStar: return emit3(opMULF, FDouble);
      case tkSlash: return emit3(opDIVF, FDouble);
      default: break;
    }
  }
  // Error throws; the message names the operator and both operand types.
  Error(QStringLiteral("operator %1 not applicable to '%2' and '%3'")
            .arg(QLatin1String(TokenText(op)), TypeName(l.Type), TypeName(r.Type)));
}

// Compiles the comparison operators and 'in'. Constant pairs fold to a Boolean constant, and
// Variants go through VOP. Ordinals, enumerations and reference equality give a pending ekCmp: a
// register, a second register or small constant, and a jump opcode, which CondJump turns into a
// single jump. Floats, strings and sets produce a Boolean in a register.
TCompiler::TExp TCompiler::Compare(TTokenKind op, TExp& l, TExp& r) {
  // 'in' emits SETIN, which tests whether the ordinal on the left is a member of the set on the
  // right.
  if (op == tkIn) {
    Convert(l, l.Type);
    if (Tok().Kind == tkLBracket) {}
    Convert(r, r.Type);
    if (r.Type->Class != tcSet) Error(QStringLiteral("set expected after 'in'"));
    if (!l.Type->IsOrdinal()) Error(QStringLiteral("ordinal value expected before 'in'"));
    int a = ToAnyReg(l);
    int b = ToAnyReg(r);
    FreeExp(l);
    FreeExp(r);
    TExp o;
    o.Kind = ekReloc;
    o.Type = FBoolean;
    o.Aux = Emit(opSETIN, -1, a, b);
    return o;
  }
  // a class name beside a class reference stands for that class
  if (l.Kind == ekType && r.Type == FClassRef) Convert(l, FClassRef);
  // A class name next to a class-reference value is itself converted to a class reference, so both
  // sides compare as references.
  if (r.Kind == ekType && l.Type == FClassRef) Convert(r, FClassRef);
  Convert(l, l.Type);
  Convert(r, r.Type);
  if (l.Kind == ekCmp) Convert(l, FBoolean), ToAnyReg(l);
  if (r.Kind == ekCmp) Convert(r, FBoolean), ToAnyReg(r);
  TTypeClass lc = l.Type->Class, rc = r.Type->Class;
  if (l.Kind == ekConst && r.Kind == ekConst) {
    // cmp stays 2 when no folding rule applies, for example for two constant sets; code is then
    // emitted as for variables.
    int cmp = 2;
    // Ordinal constants compare by IVal, so Chars, Booleans and enumeration values compare by
    // their code or ordinal.
    if (l.Type->IsOrdinal() && r.Type->IsOrdinal()) cmp = l.IVal < r.IVal ? -1 : l.IVal > r.IVal;
    else if ((lc == tcString || lc == tcChar) && (rc == tcString || rc == tcChar)) {
      QString a = lc == tcChar ? QString(QChar(char16_t(l.IVal))) : l.SVal;
      QString b = rc == tcChar ? QString(QChar(char16_t(r.IVal))) : r.SVal;
      // QString ordering compares UTF-16 code units, so 'Z' < 'a' folds to True.
      cmp = a < b ? -1 : a > b;
    } else if (l.Type->IsNumeric() && r.Type->IsNumeric()) {
      double a = lc == tcInt ? double(l.IVal) : l.FVal;
      double b = rc == tcInt ? double(r.IVal) : r.FVal;
      cmp = a < b ? -1 : a > b;
    }
    if (cmp != 2) {
      // Maps the -1/0/1 result to the operator; the final default case stands for '>='.
      bool v = op == tkEq ? cmp == 0 : op == tkNe ? cmp != 0 : op == tkLt ? cmp < 0 : op == tkLe ? cmp <= 0 : op == tkGt ? cmp > 0 : cmp >= 0;
      return MakeConst(FBoolean, v);
    }
  }
  // VarOpCode gives 11..16 for the comparison tokens, so VOP yields the Boolean directly.
  if (lc == tcVariant || rc == tcVariant) {
    Convert(l, FVariant);
    Convert(r, FVariant);
    int a = ToAnyReg(l);
    int b = ToAnyReg(r);
    FreeExp(l);
    FreeExp(r);
    TExp o;
    o.Kind = ekReloc;
    o.Type = FBoolean;
    o.Aux = Emit(opVOP, -1, a, b, uint16_t(VarOpCode(op)));
    return o;
  }
  // Gives the jump opcode that is taken when the comparison holds; CondJump inverts it when it
  // must jump on false.
  auto cmpOp = [&]() {
    switch (op) {
      case tkEq: return opJEQ;
      case tkNe: return opJNE;
      case tkLt: return opJLT;
      case tkLe: return opJLE;
      case tkGt: return opJGT;
      default: return opJGE;
    }
  };
  // Two ordinals qualify when they are of the same class, or when both are integers of any sizes.
  bool ordinal = l.Type->IsOrdinal() && r.Type->IsOrdinal() && (lc == rc || (lc == tcInt && rc == tcInt));
  // Objects, nil, dynamic arrays and procedural values compare only with '=' and '<>', by the
  // value held in the register.
  bool refs = (lc == tcClass || lc == tcNil || lc == tcDynArray || lc == tcProc) &&
              (rc == tcClass || rc == tcNil || rc == tcDynArray || rc == tcProc) && (op == tkEq || op == tkNe);
  if (ordinal || refs || (lc == tcEnum && rc == tcEnum)) {
    // Two enumerations must be of compatible types; comparing members of unrelated enumerations is
    // an error.
    if (lc == tcEnum && rc == tcEnum && !Compatible(l.Type, r.Type)) Error(QStringLiteral("Incompatible types: '%1' and '%2'").arg(TypeName(l.Type), TypeName(r.Type)));
    TExp o;
    o.Kind = ekCmp;
    o.Type = FBoolean;
    o.CmpOp = cmpOp();
    // No instruction is emitted yet: the left register and its Temp flag are kept so that FreeExp
    // can release the temporary once the jump exists.
    o.Reg = ToAnyReg(l);
    o.Temp = l.Temp;
    // A right constant that fits int32 and is not managed becomes the immediate of a JEQK-style
    // jump; any other right operand is placed in a register.
    if (r.Kind == ekConst && r.IVal >= INT32_MIN && r.IVal <= INT32_MAX && !r.Type->Managed) {
      o.CmpK = true;
      o.IVal = r.IVal;
    } else {
      o.Aux = ToAnyReg(r);
      o.AuxTemp = r.Temp;
    }
    return o;
  }
  if ((lc == tcInt || lc == tcFloat) && (rc == tcInt || rc == tcFloat)) {
    Convert(l, FDouble);
    Convert(r, FDouble);
    int a = ToAnyReg(l);
    int b = ToAnyReg(r);
    FreeExp(l);
    FreeExp(r);
    TExp o;
    o.Kind = ekReloc;
    o.Type = FBoolean;
    switch (op) {
      case tkEq: o.Aux = Emit(opEQF, -1, a, b); break;
      case tkNe: o.Aux = Emit(opNEF, -1, a, b); break;
      case tkLt: o.Aux = Emit(opLTF, -1, a, b); break;
      case tkLe: o.Aux = Emit(opLEF, -1, a, b); break;
      // '>' and '>=' swap the operands onto LTF and LEF, so a > b is emitted as b < a.
      case tkGt: o.Aux = Emit(opLTF, -1, b, a); break;
      default: o.Aux = Emit(opLEF, -1, b, a); break;
    }
    return o;
  }
  // For strings, '=' and '<>' use EQS, with '<>' adding an LNOT. The orderings store CMPS into a
  // temporary and compare it with 0; s < t becomes CMPS, then a pending JLT against the constant
  // 0.
  if ((lc == tcString || lc == tcChar) && (rc == tcString || rc == tcChar)) {
    Convert(l, FString);
    Convert(r, FString);
    int a = ToAnyReg(l);
    int b = ToAnyReg(r);
    FreeExp(l);
    FreeExp(r);
    TExp o;
    if (op == tkEq || op == tkNe) {
      o.Kind = ekReloc;
      o.Type = FBoolean;
      o.Aux = Emit(opEQS, -1, a, b);
      if (op == tkNe) {
        int t = ToAnyReg(o);
        FreeExp(o);
        TExp n;
        n.Kind = ekReloc;
        n.Type = FBoolean;
        n.Aux = Emit(opLNOT, -1, t);
        return n;
      }
      return o;
    }
    // The temporary holds -1, 0 or 1. Marking it Temp lets freeing the pending comparison release
    // it.
    int t = AllocTemp(FInteger);
    Emit(opCMPS, t, a, b);
    o.Kind = ekCmp;
    o.Type = FBoolean;
    o.CmpOp = cmpOp();
    o.Reg = t;
    o.Temp = true;
    o.CmpK = true;
    o.IVal = 0;
    return o;
  }
  if (lc == tcSet && rc == tcSet) {
    // The set relations are SETOP sub-operations 3..6, for = <> <= >=. '<' and '>' are rejected
    // for sets.
    int code = op == tkEq ? 3 : op == tkNe ? 4 : op == tkLe ? 5 : op == tkGe ? 6 : -1;
    if (code < 0) Error(QStringLiteral("operator not applicable to sets"));
    int a = ToAnyReg(l);
    int b = ToAnyReg(r);
    FreeExp(l);
    FreeExp(r);
    TExp o;
    o.Kind = ekReloc;
    o.Type = FBoolean;
    o.Aux = Emit(opSETOP, -1, a, b, uint16_t(code));
    return o;
  }
  // Error throws; this is reached by any pair of types that no rule above accepts.
  Error(QStringLiteral("Incompatible types: '%1' and '%2'").arg(TypeName(l.Type), TypeName(r.Type)));
}

} // namespace zvengine
