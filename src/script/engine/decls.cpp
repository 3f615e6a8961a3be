// Types, symbols and the declarations the host registers.
#include "compiler.h"

namespace zvengine {

// Searches only this class's own Methods, ignoring case; base classes are not searched here.
TMethodDef* TClassDef::FindMethod(const QString& name) const {
  for (auto& m : Methods)
    if (m->Name.compare(name, Qt::CaseInsensitive) == 0) return m.get();
  return nullptr;
}

TPropDef* TClassDef::FindProp(const QString& name) const {
  for (auto& p : Props)
    if (p->Name.compare(name, Qt::CaseInsensitive) == 0) return p.get();
  return nullptr;
}

// Walks from this class up the Base chain, so the nearest class with a Default property wins.
TPropDef* TClassDef::DefaultProp() const {
  for (const TClassDef* c = this; c; c = c->Base)
    for (auto& p : c->Props)
      if (p->Default) return p.get();
  return nullptr;
}

// Id is the type's index in FProg.Types at creation. Managed is set from the class alone; callers
// that need another value, such as TClass, set it afterwards.
TType* TCompiler::NewType(TTypeClass cls, const QString& name) {
  auto t = std::make_unique<TType>();
  t->Class = cls;
  t->Name = name;
  t->Id = int(FProg.Types.size());
  t->Managed = cls == tcString || cls == tcSet || cls == tcArray || cls == tcDynArray || cls == tcRecord ||
               cls == tcVariant || cls == tcClass || cls == tcOpenArray || cls == tcConstArray;
  FProg.Types.push_back(std::move(t));
  return FProg.Types.back().get();
}

TType* TCompiler::IntType(TIntSize size) {
  // The names follow TIntSize order, as intNames in DeclareHostEntries do. A size whose name is
  // not found in scope falls back to Integer.
  static const char* const names[] = {"Byte", "ShortInt", "Word", "SmallInt", "Integer", "Cardinal", "Int64"};
  TType* t = FindType(QLatin1String(names[size]));
  return t ? t : FInteger;
}

TType* TCompiler::FindType(const QString& name) {
  // Symbol tables are keyed in upper case; a symbol that is not a type gives null.
  TSymbol* s = Lookup(name.toUpper());
  return s && s->Kind == skType ? s->Type : nullptr;
}

// Named types print their name. Anonymous ones are built from their structure, e.g. "array [1..3]
// of Integer" or "set of Char".
QString TCompiler::TypeName(const TType* t) const {
  if (!t) return QStringLiteral("?");
  if (!t->Name.isEmpty()) return t->Name;
  switch (t->Class) {
    case tcArray: return QStringLiteral("array [%1..%2] of %3").arg(t->Lo).arg(t->Hi).arg(TypeName(t->Elem));
    case tcDynArray: return QStringLiteral("array of %1").arg(TypeName(t->Elem));
    case tcRecord: return QStringLiteral("record");
    case tcEnum: return QStringLiteral("(%1)").arg(t->EnumNames.join(QStringLiteral(", ")));
    case tcSet: return QStringLiteral("set of %1").arg(TypeName(t->Elem));
    case tcProc: return t->Sig.Result ? QStringLiteral("function") : QStringLiteral("procedure");
    case tcNil: return QStringLiteral("nil");
    default: return QStringLiteral("?");
  }
}

// Expects an upper-cased name. While host text is parsed after the snapshot, only the host's
// globals are seen. Otherwise a routine's locals shadow the globals; the main block keeps its
// names in FGlobals.
TCompiler::TSymbol* TCompiler::Lookup(const QString& up) {
  // a host declaration parsed late still means the host's names, not the script's
  if (FHostText && FHostScopeReady) {
    auto it = FHostScope.find(up);
    return it != FHostScope.end() ? &*it : nullptr;
  }
  if (FFunc && !FFunc->IsMain) {
    auto it = FFunc->Locals.find(up);
    if (it != FFunc->Locals.end()) return &*it;
  }
  auto it = FGlobals.find(up);
  return it != FGlobals.end() ? &*it : nullptr;
}

void TCompiler::Declare(const QString& name, const TSymbol& sym, bool global, int row, int col) {
  QString up = name.toUpper();
  auto& table = global ? FGlobals : FFunc->Locals;
  auto it = table.find(up);
  // a script's own declaration replaces the host's; host texts still clash with each other
  if (it != table.end() && !(global && it->Host && !FHostText)) {
    // the first declaration stays; parsing goes on
    ReportAt(row ? row : Tok().Row, row ? col : Tok().Col, QStringLiteral("identifier redeclared: '%1'").arg(name));
    return;
  }
  // insert overwrites the host symbol when replacing; Host records whether this declaration came
  // from host text.
  TSymbol& s = *table.insert(up, sym);
  s.Host = FHostText;
}

// type ::= ident | '(' ident {',' ident} ')' | const '..' const | 'array' ... | 'record' ...
//        | 'set' 'of' type | ('procedure'|'function') params [':' type]
TType* TCompiler::ParseType() {
  EnterLevel();
  TType* t = nullptr;
  switch (Tok().Kind) {
    case tkIdent: {
      // A name followed by '..' starts a subrange; leaving t null sends it to the subrange code
      // below.
      if (FLex.Peek().Kind == tkDotDot) break;
      QString name = Tok().Text;
      TSymbol* s = Lookup(name.toUpper());
      // A constant name also starts a subrange, such as "N - 1..N", which ConstExpression reads
      // whole.
      if (s && s->Kind == skConst) break;
      if (!s && (name.compare(QLatin1String("class"), Qt::CaseInsensitive) == 0 ||
                 name.compare(QLatin1String("object"), Qt::CaseInsensitive) == 0 ||
                 name.compare(QLatin1String("interface"), Qt::CaseInsensitive) == 0))
        Error(QStringLiteral("'%1' types are not supported: classes come from the host").arg(name.toLower()));
      if (!s || s->Kind != skType) {
        // reported, and read as a Variant so the declaration and its users go on
        ReportAt(Tok().Row, Tok().Col, QStringLiteral("type expected but '%1' found").arg(name));
        Next();
        t = FVariant;
        break;
      }
      Next();
      t = s->Type;
      // In "string[80]" the length is read and dropped; the type stays the plain string type.
      if (t == FString && Accept(tkLBracket)) {
        ConstInt("string length");
        Expect(tkRBracket);
      }
      break;
    }
    case tkLParen: {
      Next();
      // Each name becomes a constant whose value is its position: (Red, Green, Blue) gives 0, 1,
      // 2, with Lo 0 and Hi 2. Names go to the globals in the main block and to the locals in a
      // routine.
      t = NewType(tcEnum);
      do {
        int row = Tok().Row, col = Tok().Col;
        QString n = ExpectIdent();
        TSymbol s;
        s.Kind = skConst;
        s.Type = t;
        s.IVal = t->EnumNames.size();
        t->EnumNames << n;
        Declare(n, s, FFunc->IsMain, row, col);
        if (Tok().Kind == tkEq || Tok().Kind == tkAssign) Error(QStringLiteral("enumeration values cannot be given explicitly"));
      } while (Accept(tkComma));
      Expect(tkRParen, "end of the enumeration");
      t->Lo = 0;
      t->Hi = t->EnumNames.size() - 1;
      break;
    }
    case tkArray: t = ParseArrayType(); break;
    case tkRecord: t = ParseRecordType(); break;
    case tkSet: {
      Next();
      Expect(tkOf);
      TType* base = ParseType();
      if (!base->IsOrdinal()) Error(QStringLiteral("ordinal type expected after 'set of'"));
      t = NewType(tcSet);
      t->Elem = base;
      break;
    }
    case tkProcedure: Next(); t = ParseProcType(false); break;
    case tkFunction: Next(); t = ParseProcType(true); break;
    case tkCaret: Error(QStringLiteral("pointer types are not supported"));
    default: break;
  }
  if (!t) {
    // subrange lo..hi: an integer or Char of that range
    TExp lo = ConstExpression();
    Expect(tkDotDot);
    TExp hi = ConstExpression();
    if (!lo.Type->IsOrdinal() || !hi.Type->IsOrdinal()) Error(QStringLiteral("ordinal bounds expected"));
    // Bounds are not kept: any integer subrange becomes Integer, e.g. 1..10, while 'a'..'z' stays
    // Char and an enum subrange stays the enum type.
    t = lo.Type->Class == tcInt ? FInteger : lo.Type;
  }
  LeaveLevel();
  return t;
}

// array_type ::= 'array' ['[' range {',' range} ']'] 'of' type
TType* TCompiler::ParseArrayType() {
  Next();
  // "array of T" with no bounds is a dynamic array.
  if (Accept(tkOf)) {
    if (Tok().Kind == tkConst) Error(QStringLiteral("'array of const' is only for routines the host registers"));
    TType* el = ParseType();
    TType* t = NewType(tcDynArray);
    t->Elem = el;
    return t;
  }
  Expect(tkLBracket, "array bounds");
  std::vector<std::pair<int64_t, int64_t>> ranges;
  do {
    int64_t lo = 0, hi = 0;
    // A type name can stand for a range starting at 0: Boolean gives 0..1, Byte 0..255, an enum
    // 0..count-1. Any other ordinal type is rejected as too large.
    if (Tok().Kind == tkIdent && FLex.Peek().Kind != tkDotDot) {
      TType* it = FindType(Tok().Text);
      if (it && it->IsOrdinal()) {
        Next();
        if (it->Class == tcEnum) hi = it->EnumNames.size() - 1;
        else if (it->Class == tcBool) hi = 1;
        else if (it->Class == tcInt && it->IntSize == isByte) hi = 255;
        else Error(QStringLiteral("array index type too large"));
        ranges.push_back({lo, hi});
        continue;
      }
    }
    lo = ConstInt("array bound");
    Expect(tkDotDot, "array range");
    hi = ConstInt("array bound");
    if (hi < lo) Error(QStringLiteral("upper bound less than lower bound"));
    // hi - lo is one less than the element count, so exactly 100000000 elements still pass.
    if (hi - lo >= 100000000) Error(QStringLiteral("array too large (limit 100000000 elements)"));
    ranges.push_back({lo, hi});
  } while (Accept(tkComma));
  Expect(tkRBracket);
  Expect(tkOf);
  TType* el = ParseType();
  // Multiple ranges nest from the last inward: array [1..2, 0..3] of T becomes array [1..2] of
  // array [0..3] of T.
  for (auto it = ranges.rbegin(); it != ranges.rend(); ++it) {
    TType* t = NewType(tcArray);
    t->Lo = it->first;
    t->Hi = it->second;
    t->Elem = el;
    el = t;
  }
  return el;
}

// record_type ::= 'record' {ident {',' ident} ':' type ';'} 'end'
TType* TCompiler::ParseRecordType() {
  Next();
  TType* t = NewType(tcRecord);
  while (Tok().Kind == tkIdent) {
    QStringList names;
    do names << ExpectIdent();
    while (Accept(tkComma));
    Expect(tkColon);
    TType* ft = ParseType();
    for (const QString& n : names) {
      // Duplicates are checked against every field added so far, including earlier names of the
      // same group.
      for (auto& f : t->Fields)
        if (f.Name.compare(n, Qt::CaseInsensitive) == 0) Error(QStringLiteral("field redeclared: '%1'").arg(n));
      t->Fields.push_back(TField{n, ft});
    }
    // The ';' after the last field is optional; a missing one ends the field list, and 'end' must
    // follow.
    if (!Accept(tkSemicolon)) break;
  }
  if (Tok().Kind == tkCase) Error(QStringLiteral("variant records are not supported"));
  Expect(tkEnd, "end of the record");
  return t;
}

// The 'procedure' or 'function' keyword has already been consumed by the caller.
TType* TCompiler::ParseProcType(bool isFunction) {
  TType* t = NewType(tcProc);
  ParseParams(t->Sig);
  if (isFunction) {
    Expect(tkColon);
    t->Sig.Result = ParseType();
  }
  if (Tok().Kind == tkOf) Error(QStringLiteral("method pointers ('of object') are not supported"));
  return t;
}

// host_decl ::= ('function'|'procedure'|'constructor') ident params [':' type] [';']
void TCompiler::HostReady(TMethodDef* m) {
  // The Compile stamp makes each method parse once per compile, so its Sig refers to types of the
  // current compile.
  if (m->Compile == FCompileId) return;
  QString name, why;
  TSignature sig;
  if (!ParseHostDecl(m->Decl, name, sig, why))
    ErrorAt(0, 0, QStringLiteral("host declaration '%1' is invalid: %2").arg(m->Decl, why));
  // A constructor's declaration gives no result; it returns its owning class's type.
  if (m->IsConstructor) sig.Result = FClassTypes.value(m->Owner);
  m->Sig = sig;
  m->Compile = FCompileId;
}

void TCompiler::HostReady(TPropDef* p) {
  if (p->Compile == FCompileId) return;
  // TypeText is the property type, optionally followed by an index type, e.g. "string Integer" for
  // an indexed property; further words are ignored.
  QStringList parts = p->TypeText.split(QLatin1Char(' '), Qt::SkipEmptyParts);
  p->Type = parts.isEmpty() ? nullptr : FindType(parts[0]);
  p->IndexType = parts.size() > 1 ? FindType(parts[1]) : nullptr;
  if (!p->Type || (parts.size() > 1 && !p->IndexType))
    ErrorAt(0, 0, QStringLiteral("host declaration '%1: %2' is invalid: unknown type").arg(p->Name, p->TypeText));
  p->Compile = FCompileId;
}

void TCompiler::HostReady(TSymbol& s) {
  // Entry set means this native is not parsed yet. Clearing it afterwards makes a second call
  // return at once, with Index holding the native number.
  if (s.Kind != skNative || !s.Entry) return;
  auto* e = static_cast<const THost::TEntry*>(s.Entry);
  QString name, why;
  TSignature sig;
  if (!ParseHostDecl(e->Text, name, sig, why))
    ErrorAt(0, 0, QStringLiteral("host declaration '%1' is invalid: %2").arg(e->Text, why));
  s.Index = NativeFor(e, e->Fn.get(), sig, nullptr, false, false, name);
  s.Type = sig.Result ? sig.Result : FVoid;
  s.Entry = nullptr;
}

bool TCompiler::ParseHostDecl(const QString& text, QString& name, TSignature& sig, QString& error) {
  // The script's lexer is saved and restored, so this can run in the middle of parsing the source.
  TLexer saved = FLex;
  FLex = TLexer(text);
  bool ok = true;
  // FHostText makes Lookup use the host scope and marks declared symbols as Host.
  FHostText = true;
  try {
    if (!FLex.Error().isEmpty()) ErrorAt(FLex.ErrorRow(), FLex.ErrorCol(), FLex.Error());
    bool isFunction = Tok().Kind == tkFunction;
    // 'constructor' is not a keyword, so it is matched by its text. Its result type is supplied by
    // HostReady, not parsed here.
    bool isCtor = Tok().Kind == tkIdent && Tok().Text.compare(QLatin1String("constructor"), Qt::CaseInsensitive) == 0;
    if (!isFunction && !isCtor && Tok().Kind != tkProcedure) Error(QStringLiteral("'function' or 'procedure' expected"));
    Next();
    name = ExpectIdent();
    ParseParams(sig);
    if (isFunction) {
      Expect(tkColon, "result type");
      sig.Result = ParseType();
    }
    Accept(tkSemicolon);
    if (Tok().Kind != tkEOF) Error(QStringLiteral("end of declaration expected"));
  } catch (const ECompileError&) {
    // The error is moved out of the compile's messages into the returned text, with its column
    // appended.
    error = FMessages.empty() ? QStringLiteral("invalid declaration")
                              : QStringLiteral("%1 (column %2)").arg(FMessages.back().Text).arg(FMessages.back().Col);
    if (!FMessages.empty()) FMessages.pop_back();
    ok = false;
  }
  FHostText = false;
  FLex = saved;
  return ok;
}

// Builds the global scope in a fixed order: built-in types and constants, host class names, host
// entries in three passes, then a snapshot into FHostScope. Class-reference methods are parsed
// last, against that snapshot.
void TCompiler::DeclareHostEntries() {
  auto addType = [&](const char* name, TTypeClass cls) {
    TType* t = NewType(cls, QLatin1String(name));
    TSymbol s;
    s.Kind = skType;
    s.Type = t;
    FGlobals.insert(QString::fromLatin1(name).toUpper(), s);
    return t;
  };
  auto alias = [&](const char* name, TType* t) {
    TSymbol s;
    s.Kind = skType;
    s.Type = t;
    FGlobals.insert(QString::fromLatin1(name).toUpper(), s);
  };
  static const char* const intNames[] = {"Byte", "ShortInt", "Word", "SmallInt", "Integer", "Cardinal", "Int64"};
  // The cast relies on intNames following TIntSize order up to isInt64.
  for (int i = 0; i <= isInt64; ++i) addType(intNames[i], tcInt)->IntSize = TIntSize(i);
  FByte = FindType(QStringLiteral("Byte"));
  FWord = FindType(QStringLiteral("Word"));
  FInteger = FindType(QStringLiteral("Integer"));
  FCardinal = FindType(QStringLiteral("Cardinal"));
  FInt64 = FindType(QStringLiteral("Int64"));
  // Aliases share the same TType, so LongInt and Integer are one type rather than copies.
  alias("LongInt", FInteger);
  alias("LongWord", FCardinal);
  alias("NativeInt", FInteger);
  alias("DWord", FCardinal);
  TType* single = addType("Single", tcFloat);
  single->FloatSize = fsSingle;
  FDouble = addType("Double", tcFloat);
  alias("Extended", FDouble);
  alias("Real", FDouble);
  addType("Currency", tcFloat)->FloatSize = fsCurrency;
  alias("TDateTime", FDouble);
  FBoolean = addType("Boolean", tcBool);
  FBoolean->EnumNames = QStringList{QStringLiteral("False"), QStringLiteral("True")};
  FChar = addType("Char", tcChar);
  alias("WideChar", FChar);
  alias("AnsiChar", FChar);
  FString = addType("string", tcString);
  alias("WideString", FString);
  alias("UnicodeString", FString);
  alias("AnsiString", FString);
  alias("PChar", FString);
  alias("ShortString", FString);
  // a class reference is its class's name: ClassType, InheritsFrom
  FClassRef = addType("TClass", tcString);
  FClassRef->Managed = FString->Managed;
  FVariant = addType("Variant", tcVariant);
  // nil, void and array of const are not entered in any symbol table, so source text cannot name
  // them.
  FNil = NewType(tcNil, QStringLiteral("nil"));
  FNil->Managed = false;
  FVoid = NewType(tcVoid, QStringLiteral("procedure"));
  FConstArray = NewType(tcConstArray, QStringLiteral("array of const"));
  FConstArray->Elem = FVariant;
  auto constant = [&](const char* name, TType* t, int64_t v) {
    TSymbol s;
    s.Kind = skConst;
    s.Type = t;
    s.IVal = v;
    FGlobals.insert(QString::fromLatin1(name).toUpper(), s);
  };
  constant("True", FBoolean, 1);
  constant("False", FBoolean, 0);
  constant("MaxInt", FInteger, INT32_MAX);
  static const char* const varNames[] = {"varEmpty", "varNull", "varSmallint", "varInteger", "varSingle",
                                         "varDouble", "varCurrency", "varDate"};
  // The first eight varXxx names take the values 0 to 7; the rest are set one by one below.
  for (int i = 0; i < 8; ++i) constant(varNames[i], FWord, i);
  constant("varBoolean", FWord, 11);
  constant("varVariant", FWord, 12);
  constant("varShortInt", FWord, 16);
  constant("varByte", FWord, 17);
  constant("varWord", FWord, 18);
  constant("varLongWord", FWord, 19);
  constant("varInt64", FWord, 20);
  constant("varString", FWord, 256);
  constant("varUString", FWord, 258);
  // the kinds of script exceptions
  FExceptionType = NewType(tcEnum, QStringLiteral("TIFException"));
  FExceptionType->EnumNames = QStringList{
    QStringLiteral("ErNoError"), QStringLiteral("erCannotImport"), QStringLiteral("erInvalidType"),
    QStringLiteral("ErInternalError"), QStringLiteral("erInvalidHeader"), QStringLiteral("erInvalidOpcode"),
    QStringLiteral("erInvalidOpcodeParameter"), QStringLiteral("erNoMainProc"), QStringLiteral("erOutOfGlobalVarsRange"),
    QStringLiteral("erOutOfProcRange"), QStringLiteral("ErOutOfRange"), QStringLiteral("erOutOfStackRange"),
    QStringLiteral("ErTypeMismatch"), QStringLiteral("erUnexpectedEof"), QStringLiteral("erVersionError"),
    QStringLiteral("ErDivideByZero"), QStringLiteral("ErMathError"), QStringLiteral("erCouldNotCallProc"),
    QStringLiteral("erOutofRecordRange"), QStringLiteral("erOutOfMemory"), QStringLiteral("erException"),
    QStringLiteral("erNullPointerException"), QStringLiteral("erNullVariantError"),
    QStringLiteral("erInterfaceNotSupported"), QStringLiteral("erCustomError")};
  FExceptionType->Hi = FExceptionType->EnumNames.size() - 1;
  alias("TIFException", FExceptionType);
  // Each name becomes a constant of TIFException whose value is its position in EnumNames.
  for (int i = 0; i < FExceptionType->EnumNames.size(); ++i) {
    TSymbol s;
    s.Kind = skConst;
    s.Type = FExceptionType;
    s.IVal = i;
    FGlobals.insert(FExceptionType->EnumNames[i].toUpper(), s);
  }

  // host entries: class names first, so declarations may name classes registered later
  for (auto& cls : FHost.Classes()) {
    TType* t = NewType(tcClass, cls->Name);
    t->Cls = cls.get();
    cls->Type = t;
    FClassTypes.insert(cls.get(), t);
    TSymbol s;
    s.Kind = skType;
    s.Type = t;
    s.Host = true;
    FGlobals.insert(cls->Name.toUpper(), s);
  }
  auto fail = [&](const THost::TEntry& e, const QString& why) {
    ErrorAt(0, 0, QStringLiteral("host declaration '%1' is invalid: %2").arg(e.Text.isEmpty() ? e.Name : e.Text, why));
  };
  // constants and types first, then classes, then functions and variables
  for (int pass = 0; pass < 3; ++pass)
  for (auto& ep : FHost.Entries()) {
    const THost::TEntry& e = *ep;
    int entryPass = e.Kind == THost::TEntry::ekConstant || e.Kind == THost::TEntry::ekType ? 0
                  : e.Kind == THost::TEntry::ekClass ? 1 : 2;
    if (entryPass != pass) continue;
    switch (e.Kind) {
      case THost::TEntry::ekConstant: {
        TSymbol s;
        s.Kind = skConst;
        switch (e.Value.typeId()) {
          case QMetaType::Bool: s.Type = FBoolean; s.IVal = e.Value.toBool(); break;
          case QMetaType::Int: case QMetaType::UInt: case QMetaType::LongLong: case QMetaType::ULongLong:
            // Integers stay Integer unless they fall outside 32 bits: 3000000000 becomes Int64.
            // Types not listed become string constants through toString.
            s.Type = FInteger; s.IVal = e.Value.toLongLong();
            if (s.IVal < INT32_MIN || s.IVal > INT32_MAX) s.Type = FInt64;
            break;
          case QMetaType::Double: case QMetaType::Float: s.Type = FDouble; s.FVal = e.Value.toDouble(); break;
          default: s.Type = FString; s.SVal = e.Value.toString(); break;
        }
        FGlobals.insert(e.Name.toUpper(), s);
        break;
      }
      case THost::TEntry::ekType: {
        TLexer saved = FLex;
        FLex = TLexer(e.Text);
        FHostText = true;
        try {
          TType* t = ParseType();
          if (Tok().Kind != tkEOF) Error(QStringLiteral("end of type expected"));
          // An anonymous type, such as an enum or a record, takes the entry's name.
          if (t->Name.isEmpty()) t->Name = e.Name;
          TSymbol s;
          s.Kind = skType;
          s.Type = t;
          s.Host = true;
          FGlobals.insert(e.Name.toUpper(), s);
        } catch (const ECompileError&) {
          // fail throws, skipping the restore after the catch, so the lexer and FHostText are put
          // back here first.
          QString why = FMessages.back().Text;
          FMessages.pop_back();
          FHostText = false;
          FLex = saved;
          fail(e, why);
        }
        FHostText = false;
        FLex = saved;
        break;
      }
      case THost::TEntry::ekClass: {
        // Assign runs the host's Assign and AssignTo from native code: their signatures are
        // needed whether the source names them or not
        for (auto& m : e.Cls->Methods)
          if (FEagerHost || m->Name.compare(QLatin1String("Assign"), Qt::CaseInsensitive) == 0 ||
              m->Name.compare(QLatin1String("AssignTo"), Qt::CaseInsensitive) == 0)
            HostReady(m.get());
        if (FEagerHost)
          for (auto& p : e.Cls->Props) HostReady(p.get());
        break;
      }
      case THost::TEntry::ekFunction: {
        TSymbol s;
        s.Kind = skNative;
        // Index -1 with Entry set is a native not parsed yet; HostReady gives it an index at its
        // first use, or here when eager.
        s.Index = -1;
        s.Entry = ep.get();
        s.Type = FVoid;
        s.Host = true;
        auto it = FGlobals.insert(e.Name.toUpper(), s);
        if (FEagerHost) HostReady(*it);
        break;
      }
      case THost::TEntry::ekVariable: {
        // A variable's Text names its class; its value is bound to the host object in e.Object.
        TType* t = FindType(e.Text);
        if (!t || t->Class != tcClass) fail(e, QStringLiteral("unknown class '%1'").arg(e.Text));
        TSymbol s;
        s.Kind = skGlobal;
        s.Type = t;
        // The slot is a register of the main routine; FNumGlobals follows the highest slot
        // allocated.
        s.Index = AllocLocal(t);
        FNumGlobals = s.Index + 1;
        TGlobal g;
        g.Name = e.Name;
        g.Type = t;
        g.Slot = s.Index;
        g.Bound = e.Object;
        g.BoundClass = t->Cls;
        FProg.Globals.push_back(g);
        FGlobals.insert(e.Name.toUpper(), s);
        break;
      }
    }
  }
  // The snapshot is taken after every host entry, so host text parsed later never sees the
  // script's own declarations.
  FHostScope = FGlobals;
  FHostScopeReady = true;
  for (auto& m : FHost.ClassRefMethods()) {
    QString name, why;
    TSignature sig;
    THost::TEntry me;
    me.Text = m->Decl;
    if (!ParseHostDecl(m->Decl, name, sig, why)) fail(me, why);
    // The first parameter must be the class reference, passed by value.
    if (sig.Params.empty() || sig.Params[0].Type != FClassRef || sig.Params[0].ByRef())
      fail(me, QStringLiteral("the first parameter must be the class reference"));
    m->Sig = sig;
  }
}

} // namespace zvengine
