// Expressions: operators with their typing rules, designators, calls and intrinsics.
#include "compiler.h"

#include <cmath>

namespace zvengine {

namespace {
// The enumerator order must match KIntrinsicNames entry by entry, because IntrinsicId returns a
// table index that is used as a TIntrinsic value. inCount is the count of both.
enum TIntrinsic {
  inLength, inSetLength, inHigh, inLow, inInc, inDec, inOrd, inChr, inSucc, inPred, inInclude,
  inExclude, inAssigned, inSizeOf, inSin, inCos, inSqrt, inAbs, inInt, inFrac, inTrunc, inRound,
  inPi, inGetArrayLength, inSetArrayLength, inStrGet, inStrSet, inArcTan, inExp, inLn, inCount
};
// The names are upper case because Identifier passes an upper-cased name to IntrinsicId.
const char* const KIntrinsicNames[] = {
  "LENGTH", "SETLENGTH", "HIGH", "LOW", "INC", "DEC", "ORD", "CHR", "SUCC", "PRED", "INCLUDE",
  "EXCLUDE", "ASSIGNED", "SIZEOF", "SIN", "COS", "SQRT", "ABS", "INT", "FRAC", "TRUNC", "ROUND",
  "PI", "GETARRAYLENGTH", "SETARRAYLENGTH", "STRGET", "STRSET", "ARCTAN", "EXP", "LN",
};
} // namespace

// Linear search; -1 means the name is no intrinsic, and the caller then reports an unknown
// identifier.
int TCompiler::IntrinsicId(const QString& up) const {
  for (int i = 0; i < inCount; ++i)
    if (up == QLatin1String(KIntrinsicNames[i])) return i;
  return -1;
}

// Parses a full expression and reports an error unless it folded to a compile-time constant.
TCompiler::TExp TCompiler::ConstExpression() {
  TExp e = Expression();
  if (e.Kind != ekConst) Error(QStringLiteral("constant expression expected"));
  return e;
}

// what names the context that appears in the error text.
int64_t TCompiler::ConstInt(const char* what) {
  TExp e = ConstExpression();
  if (!e.Type->IsOrdinal()) Error(QStringLiteral("ordinal constant expected (%1)").arg(QLatin1String(what)));
  return e.IVal;
}

// expression ::= simple_expression [relop simple_expression]
TCompiler::TExp TCompiler::Expression() {
  EnterLevel();
  TExp l = SimpleExpression();
  TTokenKind k = Tok().Kind;
  if (k == tkEq || k == tkNe || k == tkLt || k == tkLe || k == tkGt || k == tkGe || k == tkIn || k == tkIs) {
    Next();
    // For 'is', the class after the keyword is recorded as a new TNative entry whose index is
    // patched into C of the ISCLASS instruction. The destination -1 with Kind ekReloc lets a later
    // ToAnyReg choose the register, and Aux holds the instruction index that Emit returns.
    if (k == tkIs) {
      QString cname = ExpectIdent();
      TType* ct = FindType(cname);
      if (!ct || ct->Class != tcClass) Error(QStringLiteral("class type expected after 'is'"));
      Convert(l, l.Type);
      if (l.Type->Class != tcClass) Error(QStringLiteral("object expected before 'is'"));
      int r = ToAnyReg(l);
      FreeExp(l);
      TExp out;
      out.Kind = ekReloc;
      out.Type = FBoolean;
      out.Aux = Emit(opISCLASS, -1, r, FHost.Classes().empty() ? 0 : 0);
      FProg.Natives.push_back(TNative{ct->Cls->Name, nullptr, nullptr, ct->Cls, false, false, {}});
      FFunc->Proto->Code[size_t(out.Aux)].C = int(FProg.Natives.size()) - 1;
      LeaveLevel();
      return out;
    }
    // The left operand's code, also a host method called without parentheses, runs before the
    // right operand's.
    if (l.Kind == ekNative || l.Kind == ekIntrinsic || l.Kind == ekProc) l = CallRoutine(l, true);
    // A relocatable left result gets its register now, before the right operand's code is emitted
    // behind it.
    if (l.Kind == ekReloc) ToAnyReg(l);
    TExp r = SimpleExpression();
    TExp out = Compare(k, l, r);
    LeaveLevel();
    return out;
  }
  LeaveLevel();
  return l;
}

// simple_expression ::= ['+'|'-'] term {('+'|'-'|'or'|'xor') term}
TCompiler::TExp TCompiler::SimpleExpression() {
  Accept(tkPlus);
  TExp l = Term();
  for (;;) {
    TTokenKind k = Tok().Kind;
    // The loop makes the operators left-associative: "a-b-c" is (a-b)-c.
    if (k != tkPlus && k != tkMinus && k != tkOr && k != tkXor) return l;
    Next();
    if (l.Kind == ekNative || l.Kind == ekIntrinsic || l.Kind == ekProc) l = CallRoutine(l, true);
    if (l.Kind == ekReloc) ToAnyReg(l);
    TExp r = Term();
    l = BinaryOp(k, l, r);
  }
}

// term ::= factor {('*'|'/'|'div'|'mod'|'and'|'shl'|'shr'|'as') factor}
TCompiler::TExp TCompiler::Term() {
  TExp l = Factor();
  for (;;) {
    TTokenKind k = Tok().Kind;
    // 'as' binds like a multiplicative operator and loops, so "x as A as B" chains. The result
    // takes the target class's type, and the class is recorded as a TNative entry referenced by C
    // of ASCLASS.
    if (k == tkAs) {
      Next();
      QString cname = ExpectIdent();
      TType* ct = FindType(cname);
      if (!ct || ct->Class != tcClass) Error(QStringLiteral("class type expected after 'as'"));
      Convert(l, l.Type);
      int r = ToAnyReg(l);
      FreeExp(l);
      FProg.Natives.push_back(TNative{ct->Cls->Name, nullptr, nullptr, ct->Cls, false, false, {}});
      TExp out;
      out.Kind = ekReloc;
      out.Type = ct;
      out.Aux = Emit(opASCLASS, -1, r, int(FProg.Natives.size()) - 1);
      l = out;
      continue;
    }
    if (k != tkStar && k != tkSlash && k != tkDiv && k != tkMod && k != tkAnd && k != tkShl && k != tkShr) return l;
    Next();
    if (l.Kind == ekNative || l.Kind == ekIntrinsic || l.Kind == ekProc) l = CallRoutine(l, true);
    if (l.Kind == ekReloc) ToAnyReg(l);
    TExp r = Factor();
    l = BinaryOp(k, l, r);
  }
}

// factor ::= literal | designator | '(' expression ')' | 'not' factor | '@' designator
//          | '[' set_elements ']' | 'nil'
TCompiler::TExp TCompiler::Factor() {
  EnterLevel();
  TExp e;
  const TToken& t = Tok();
  switch (t.Kind) {
    case tkIntLit:
      // Literals that fit 32 bits are Integer and larger ones Int64, e.g. 3000000000 becomes
      // Int64.
      e = MakeConst(t.IntVal >= INT32_MIN && t.IntVal <= INT32_MAX ? FInteger : FInt64, t.IntVal);
      Next();
      break;
    case tkFloatLit:
      e = MakeFloat(t.FloatVal);
      Next();
      break;
    case tkCharLit:
      // A character literal's value is the first UTF-16 code unit of its text.
      e = MakeConst(FChar, t.Text[0].unicode());
      Next();
      break;
    case tkStrLit:
      e = MakeStr(t.Text);
      Next();
      break;
    case tkNil:
      e = MakeConst(FNil, 0);
      Next();
      break;
    case tkLParen:
      Next();
      e = Expression();
      Expect(tkRParen);
      Selectors(e);
      break;
    case tkMinus: case tkPlus: {
      bool neg = t.Kind == tkMinus;
      Next();
      TExp f = Factor();
      Convert(f, f.Type);
      if (!neg) {
        e = f;
      } else if (f.Kind == ekConst && f.Type->Class == tcInt) {
        // Negating through uint64 wraps instead of overflowing a signed value: the lowest Int64
        // stays unchanged.
        f.IVal = int64_t(0 - uint64_t(f.IVal));
        e = f;
      } else if (f.Kind == ekConst && f.Type->Class == tcFloat) {
        f.FVal = -f.FVal;
        e = f;
      } else if (f.Type->Class == tcInt || f.Type->Class == tcFloat || f.Type->Class == tcVariant) {
        int r = ToAnyReg(f);
        FreeExp(f);
        e.Kind = ekReloc;
        e.Type = f.Type;
        // VNEG's C operand chooses the variant operation: 0 negates here, and 1 is used for 'not'
        // below.
        e.Aux = f.Type->Class == tcInt ? Emit(opNEG, -1, r) : f.Type->Class == tcFloat ? Emit(opNEGF, -1, r) : Emit(opVNEG, -1, r, 0);
        if (f.Type->Class == tcInt) Wrap(e, f.Type);
      } else {
        Error(QStringLiteral("number expected after '-'"));
      }
      break;
    }
    case tkNot: {
      Next();
      TExp f = Factor();
      Convert(f, f.Type);
      if (f.Kind == ekConst && (f.Type->Class == tcBool)) {
        // Folds constants: Boolean 'not' is logical, and integer 'not' is a bitwise complement,
        // e.g. not 0 gives -1 before Wrap.
        f.IVal = !f.IVal;
        e = f;
      } else if (f.Kind == ekConst && f.Type->Class == tcInt) {
        f.IVal = ~f.IVal;
        Wrap(f, f.Type);
        e = f;
      } else if (f.Kind == ekCmp) {
        // Indexed by CmpOp - opJEQ, so the six compare jumps must be contiguous from opJEQ in the
        // order EQ, NE, LT, LE, GT, GE; each maps to its negation, e.g. JLT to JGE.
        static const TOpCode inv[] = {opJNE, opJEQ, opJGE, opJGT, opJLE, opJLT};
        f.CmpOp = inv[f.CmpOp - opJEQ];
        e = f;
      } else if (f.Type->Class == tcBool || f.Type->Class == tcInt || f.Type->Class == tcVariant) {
        int r = ToAnyReg(f);
        FreeExp(f);
        e.Kind = ekReloc;
        e.Type = f.Type;
        e.Aux = f.Type->Class == tcBool ? Emit(opLNOT, -1, r) : f.Type->Class == tcInt ? Emit(opBNOTI, -1, r) : Emit(opVNEG, -1, r, 1);
        if (f.Type->Class == tcInt) Wrap(e, f.Type);
      } else {
        Error(QStringLiteral("Boolean or integer expected after 'not'"));
      }
      break;
    }
    // '@' accepts only a routine designator and leaves it as ekProc for the caller.
    case tkAt: {
      Next();
      e = Designator();
      if (e.Kind != ekProc) Error(QStringLiteral("routine expected after '@'"));
      break;
    }
    case tkLBracket:
      // With no hint, the set's element type comes from its first element.
      e = SetConstructor(nullptr);
      break;
    case tkIdent: case tkCaret:
      e = Designator();
      break;
    default:
      Error(QStringLiteral("expression expected but %1 found").arg(QLatin1String(TokenText(t.Kind))));
  }
  LeaveLevel();
  return e;
}

// set_constructor ::= '[' [element {',' element}] ']' ; element ::= expression ['..' expression]
TCompiler::TExp TCompiler::SetConstructor(TType* hint) {
  // Every element emits SETINCL r, lo, hi, with lo as hi for a single value, into a set created by
  // SETNEW. A range end is converted to its start's type. The element type comes from the hint,
  // else the first element, else Byte for "[]". Each constructor creates its own set type.
  Expect(tkLBracket);
  int r = AllocTemp(FVariant);  // any managed register
  Emit(opSETNEW, r);
  TType* base = hint ? hint->Elem : nullptr;
  if (Tok().Kind != tkRBracket) {
    do {
      TExp lo = Expression();
      Convert(lo, lo.Type);
      if (!lo.Type->IsOrdinal()) Error(QStringLiteral("ordinal value expected in a set"));
      if (!base) base = lo.Type;
      int a = ToAnyReg(lo);
      int b = a;
      TExp hi;
      if (Accept(tkDotDot)) {
        hi = Expression();
        Convert(hi, lo.Type);
        b = ToAnyReg(hi);
      }
      Emit(opSETINCL, r, a, b);
      FreeExp(lo);
      FreeExp(hi);
    } while (Accept(tkComma));
  }
  Expect(tkRBracket);
  TType* st = NewType(tcSet);
  st->Elem = base ? base : FByte;
  st->Managed = true;
  st->Name = QStringLiteral("set");
  TExp e;
  e.Kind = ekReg;
  e.Type = st;
  e.Reg = r;
  e.Temp = true;
  return e;
}

// designator ::= ident {selector}
TCompiler::TExp TCompiler::Designator() {
  // The position is read before the name is consumed, so errors point at the identifier.
  int row = Tok().Row, col = Tok().Col;
  QString name = ExpectIdent();
  TExp e = Identifier(name, row, col);
  Selectors(e);
  return e;
}

// Resolution order: members of the innermost 'with' first, then outward, then the symbol table,
// then intrinsics. Record fields and class members are matched without regard to case, and class
// members are searched through the base chain.
TCompiler::TExp TCompiler::Identifier(const QString& name, int row, int col) {
  QString up = name.toUpper();
  // fields and members of the records and objects of enclosing 'with' statements
  for (auto it = FWiths.rbegin(); it != FWiths.rend(); ++it) {
    TType* t = it->Base.Type;
    if (t->Class == tcRecord) {
      for (size_t i = 0; i < t->Fields.size(); ++i)
        if (t->Fields[i].Name.toUpper() == up) {
          TExp base = it->Base;
          // Clearing Temp keeps the member expression from releasing the 'with' statement's own
          // register.
          base.Temp = false;
          int p = AllocTemp(nullptr);
          // FIELDP puts a pointer to field i of the record in base.Reg into a new temp register.
          Emit(opFIELDP, p, base.Reg, int(i));
          TExp e;
          e.Kind = ekPtr;
          e.Type = t->Fields[i].Type;
          e.Reg = p;
          e.Temp = true;
          e.Use = base.Use;
          return e;
        }
    } else if (t->Class == tcClass) {
      bool found = false;
      for (TClassDef* c = t->Cls; c && !found; c = c->Base)
        found = c->FindMethod(name) || c->FindProp(name);
      if (found) {
        TExp base = it->Base;
        base.Temp = false;
        return Member(base, name);
      }
    }
  }
  TSymbol* s = Lookup(up);
  if (!s) {
    int id = IntrinsicId(up);
    if (id >= 0) {
      TExp e;
      e.Kind = ekIntrinsic;
      e.IVal = id;
      e.Type = FVoid;
      return e;
    }
    ErrorAt(row, col, QStringLiteral("unknown identifier '%1'").arg(name));
  }
  HostReady(*s);
  TExp e;
  e.Type = s->Type;
  if (s->Use >= 0) {
    TVarUse& u = FUses[size_t(s->Use)];
    // Only the first read is recorded, so the use position is where the variable is first read.
    if (!u.Used) {
      u.Used = true;
      u.ReadRow = row;
      u.ReadCol = col;
    }
    e.Use = s->Use;
  }
  switch (s->Kind) {
    case skConst:
      e.Kind = ekConst;
      e.IVal = s->IVal;
      e.FVal = s->FVal;
      e.SVal = s->SVal;
      break;
    case skType:
      e.Kind = ekType;
      break;
    case skGlobal:
      // Inside the main routine a global lives in the register at its slot; other routines reach
      // it as ekGlobal, with the slot in Aux.
      if (FFunc->IsMain) {
        e.Kind = ekReg;
        e.Reg = s->Index;
        e.Var = true;
      } else {
        e.Kind = ekGlobal;
        e.Aux = s->Index;
      }
      break;
    case skLocal:
      // A by-reference local holds a pointer to the variable, so it is used as ekPtr.
      e.Kind = s->ByRef ? ekPtr : ekReg;
      e.Reg = s->Index;
      e.Var = true;
      break;
    case skProc:
      e.Kind = ekProc;
      e.IVal = s->Index;
      break;
    case skNative:
      e.Kind = ekNative;
      e.IVal = s->Index;
      break;
    default:
      ErrorAt(row, col, QStringLiteral("'%1' cannot be used here").arg(name));
  }
  return e;
}

// selector ::= '.' ident | '[' expression {',' expression} ']' | '(' arguments ')' | '^'
void TCompiler::Selectors(TExp& e) {
  // Applies postfix selectors left to right until none follows. '^' is consumed and changes
  // nothing.
  for (;;) {
    if (Tok().Kind == tkCaret) {
      Next();
      continue;
    }
    if (Tok().Kind == tkLParen) {
      // "TypeName(expr)" is a cast: the value is converted to the named type.
      if (e.Kind == ekType) {
        // a type cast
        Next();
        TType* to = e.Type;
        TExp v = Expression();
        Expect(tkRParen);
        Convert(v, v.Type);
        if (to->IsOrdinal() && v.Type->IsOrdinal()) Convert(v, to, true);
        else Convert(v, to, true);
        e = v;
        continue;
      }
      if (e.Kind == ekProc || e.Kind == ekNative || e.Kind == ekIntrinsic || (e.Type && e.Type->Class == tcProc)) {
        e = CallRoutine(e, true);
        continue;
      }
      // A '(' after anything that cannot be called ends the designator and is left to the caller.
      return;
    }
    if (Tok().Kind == tkDot) {
      // A routine called without parentheses ends before the dot; the parenthesis after the
      // next name belongs to that name.
      if (e.Kind == ekProc || e.Kind == ekNative) e = CallRoutine(e, true);
      Next();
      QString name = ExpectIdent();
      // A property is read first, so the field or member applies to its value.
      if (e.Kind == ekProp) e = ReadProperty(e, nullptr);
      if (e.Type->Class == tcRecord) {
        int field = -1;
        for (size_t i = 0; i < e.Type->Fields.size(); ++i)
          if (e.Type->Fields[i].Name.compare(name, Qt::CaseInsensitive) == 0) field = int(i);
        if (field < 0) Error(QStringLiteral("record has no field '%1'").arg(name));
        TType* ft = e.Type->Fields[size_t(field)].Type;
        // Addressable bases chain FIELDP pointers, reusing the base's temp register when it owns
        // one. For example, "g.a.b" on a global record emits two FIELDP instructions into the same
        // register.
        if (e.Kind == ekGlobal || e.Kind == ekPtr || e.Kind == ekIndexed || e.Kind == ekField) {
          bool var = IsLValue(e);
          ToPtr(e);
          int p = e.Temp ? e.Reg : AllocTemp(nullptr);
          Emit(opFIELDP, p, e.Reg, field);
          e.Kind = ekPtr;
          e.Reg = p;
          e.Temp = true;
          e.Type = ft;
          e.Var = var;
        } else {
          // A record held in a register becomes ekField: the register plus the field index in Aux,
          // with no code emitted yet.
          bool var = e.Var;
          int r = ToAnyReg(e);
          bool temp = e.Temp;
          int use = e.Use;
          e = TExp{};
          e.Use = use;
          e.Kind = ekField;
          e.Reg = r;
          e.Temp = temp;
          e.Aux = field;
          e.Type = ft;
          e.Var = var;
        }
        continue;
      }
      e = Member(e, name);
      continue;
    }
    if (Tok().Kind == tkLBracket) {
      if (e.Kind == ekProc || e.Kind == ekNative) e = CallRoutine(e, true);
      if (e.Kind == ekReloc) ToAnyReg(e);
      Next();
      // one index per pass: "a[i, j]" is "a[i][j]"
      for (;;) {
        // An index after a property that takes none, or after one already indexed, applies to
        // the value read: the default property of its class, or a string's or array's element.
        if (e.Kind == ekProp && (e.IVal == 2 || !e.Prop->IndexType)) e = ReadProperty(e, nullptr);
        // An object indexed directly goes through its class's default property: "obj[i]" means
        // obj.Default[i]. The property needs an index type.
        if (e.Kind == ekProp || (e.Type && e.Type->Class == tcClass)) {
          if (e.Kind != ekProp) {
            TClassDef* c = e.Type->Cls;
            TPropDef* def = c ? c->DefaultProp() : nullptr;
            if (def) HostReady(def);
            if (!def || !def->IndexType) Error(QStringLiteral("class '%1' has no default property").arg(TypeName(e.Type)));
            int r = ToAnyReg(e);
            bool temp = e.Temp;
            int use = e.Use;
            e = TExp{};
            e.Use = use;
            e.Kind = ekProp;
            e.Reg = r;
            e.Temp = temp;
            e.Prop = def;
            e.Cls = c;
            e.Var = true;
          }
          TExp idx = Expression();
          Convert(idx, e.Prop->IndexType);
          e.Aux = ToAnyReg(idx);
          e.AuxTemp = idx.Temp;
          e.Type = e.Prop->Type;
          e.IVal = 2;  // indexed
          if (!Accept(tkComma)) break;
          continue;
        }
        TType* t = e.Type;
        TExp idx = Expression();
        Convert(idx, idx.Type);
        if (t->Class == tcString) {
          if (!idx.Type->IsOrdinal()) Error(QStringLiteral("integer index expected"));
          // For a string reached through a pointer, global, element or field, a read-only use
          // loads the string itself, while a writable one keeps a pointer.
          bool viaPtr = e.Kind == ekPtr || e.Kind == ekGlobal || e.Kind == ekIndexed || e.Kind == ekField;
          bool var = IsLValue(e) || e.Kind == ekPtr;
          int r;
          bool temp;
          if (viaPtr) {
            // a string reached through a pointer: reads load it, writes go through SSETP
            if (!var) {
              r = ToAnyReg(e);
              temp = e.Temp;
            } else {
              ToPtr(e);
              r = e.Reg;
              temp = e.Temp;
            }
          } else {
            r = ToAnyReg(e);
            temp = e.Temp;
          }
          int ir = ToAnyReg(idx);
          int use = e.Use;
          e = TExp{};
          e.Use = use;
          e.Kind = ekIndexed;
          // IVal 2 marks an element written through a pointer; IVal 1 marks one in a string held
          // in a register.
          e.IVal = viaPtr && var ? 2 : 1;
          e.Reg = r;
          e.Temp = temp;
          e.Aux = ir;
          e.AuxTemp = idx.Temp;
          e.Type = FChar;
          e.Var = var;
        } else if (t->Class == tcArray || t->Class == tcDynArray || t->Class == tcOpenArray) {
          if (!idx.Type->IsOrdinal()) Error(QStringLiteral("ordinal index expected"));
          // Static arrays with a nonzero low bound are rebased to zero. A constant index is
          // folded, e.g. 7 in array[5..9] becomes 2; otherwise ADDK adds -Lo at run time, typed
          // Int64.
          if (t->Class == tcArray && t->Lo != 0) {
            if (idx.Kind == ekConst) {
              idx.IVal -= t->Lo;
            } else {
              int ir = ToAnyReg(idx);
              FreeExp(idx);
              TExp a;
              a.Kind = ekReloc;
              a.Type = FInt64;
              a.Aux = Emit(opADDK, -1, ir, int(-t->Lo));
              idx = a;
            }
          }
          // Addressable arrays yield a pointer to the element through ELEMP, reusing the base's
          // temp register when it owns one.
          if (e.Kind == ekGlobal || e.Kind == ekPtr || e.Kind == ekIndexed || e.Kind == ekField) {
            bool var = IsLValue(e) || e.Kind == ekPtr;
            ToPtr(e);
            int ir = ToAnyReg(idx);
            int p = e.Temp ? e.Reg : AllocTemp(nullptr);
            Emit(opELEMP, p, e.Reg, ir);
            FreeExp(idx);
            e.Kind = ekPtr;
            e.Reg = p;
            e.Temp = true;
            e.Type = t->Elem;
            e.Var = var;
          } else {
            bool var = e.Var;
            int r = ToAnyReg(e);
            bool temp = e.Temp;
            int ir = ToAnyReg(idx);
            int use = e.Use;
            e = TExp{};
            e.Use = use;
            e.Kind = ekIndexed;
            e.Reg = r;
            e.Temp = temp;
            e.Aux = ir;
            e.AuxTemp = idx.Temp;
            e.Type = t->Elem;
            e.Var = var;
          }
        } else if (t->Class == tcVariant) {
          Error(QStringLiteral("variant arrays are not supported"));
        } else {
          Error(QStringLiteral("array or string expected before '['"));
        }
        if (!Accept(tkComma)) break;
      }
      Expect(tkRBracket);
      continue;
    }
    return;
  }
}

// The members of class references, on TClass values and on class names (ClassName ...).
TCompiler::TExp TCompiler::ClassRefMember(TExp& e, const QString& name) {
  for (auto& m : FHost.ClassRefMethods()) {
    if (m->Name.compare(name, Qt::CaseInsensitive) != 0) continue;
    if (e.Kind == ekType) Convert(e, FClassRef);
    TExp out;
    out.Kind = ekNative;
    out.Reg = ToAnyReg(e);
    out.Temp = e.Temp;
    out.Methods = {m.get()};
    out.IVal = KClassRefCall;
    out.Type = m->Sig.Result ? m->Sig.Result : FVoid;
    return out;
  }
  return TExp{};
}

// Members of objects: methods and properties; constructors on class names.
TCompiler::TExp TCompiler::Member(TExp& e, const QString& name) {
  // On a class-reference value only class-reference methods exist; anything else is an error.
  if (e.Type == FClassRef) {
    TExp out = ClassRefMember(e, name);
    if (out.Kind != ekNone) return out;
    Error(QStringLiteral("class reference has no member '%1'").arg(name));
  }
  // On a class name, a constructor of that name anywhere up the base chain wins over a
  // class-reference method. Only constructors can be called on the name; finding an ordinary
  // method or property gives the "needs an object" error. Reg -1 means the call has no object
  // register.
  if (e.Kind == ekType) {
    if (e.Type->Class != tcClass) Error(QStringLiteral("class expected before '.%1'").arg(name));
    bool constructor = false;
    for (TClassDef* c = e.Type->Cls; c && !constructor; c = c->Base)
      if (TMethodDef* m = c->FindMethod(name)) constructor = m->IsConstructor;
    if (!constructor) {
      TExp out = ClassRefMember(e, name);
      if (out.Kind != ekNone) return out;
    }
    for (TClassDef* c = e.Type->Cls; c; c = c->Base) {
      TMethodDef* m = c->FindMethod(name);
      if (m && m->IsConstructor) {
        HostReady(m);
        TExp out;
        out.Kind = ekNative;
        out.Cls = e.Type->Cls;
        out.Methods = {m};
        out.Type = e.Type;
        out.IVal = -1;
        out.Reg = -1;
        return out;
      }
    }
    for (TClassDef* c = e.Type->Cls; c; c = c->Base)
      if (c->FindMethod(name) || c->FindProp(name))
        Error(QStringLiteral("'%1' needs an object of class '%2', not the class itself").arg(name, TypeName(e.Type)));
    Error(QStringLiteral("class '%1' has no constructor '%2'").arg(TypeName(e.Type), name));
  }
  if (e.Type->Class != tcClass) Error(QStringLiteral("record or object expected before '.%1'").arg(name));
  // The chain is walked from the object's class to its bases. At each level a property is checked
  // before a method, so a property in a derived class hides a same-named base method.
  for (TClassDef* c = e.Type->Cls; c; c = c->Base) {
    if (TPropDef* p = c->FindProp(name)) {
      HostReady(p);
      int r = ToAnyReg(e);
      TExp out;
      out.Kind = ekProp;
      out.Reg = r;
      out.Temp = e.Temp;
      out.Prop = p;
      out.Cls = e.Type->Cls;
      out.Type = p->Type;
      out.Var = true;
      return out;
    }
    if (TMethodDef* m = c->FindMethod(name)) {
      // The call is refused if any same-named method from the found class upward is marked
      // Protected, not only the one found.
      for (const TClassDef* k = c; k; k = k->Base)
        if (const TMethodDef* p = k->FindMethod(name); p && p->Protected)
          Error(QStringLiteral("'%1' is a protected member of %2 and cannot be called from a macro").arg(p->Name, k->Name));
      HostReady(m);
      int r = ToAnyReg(e);
      TExp out;
      out.Kind = ekNative;
      out.Reg = r;
      out.Temp = e.Temp;
      out.Methods = {m};
      out.Cls = c;
      out.IVal = -1;
      out.Type = m->Sig.Result ? m->Sig.Result : FVoid;
      return out;
    }
  }
  Error(QStringLiteral("'%1' has no member '%2'").arg(TypeName(e.Type), name));
}

} // namespace zvengine
