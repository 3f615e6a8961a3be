// Parser for declarations and statements; it emits code as it reads.
#include "compiler.h"

#include <atomic>

namespace zvengine {

// Kind indexes the table, so message kinds must keep the order Error, Warning, Hint. The output
// looks like "[Error] (3:7): text".
QString TMessage::ToString() const {
  static const char* const kinds[] = {"Error", "Warning", "Hint"};
  return QStringLiteral("[%1] (%2:%3): %4").arg(QLatin1String(kinds[Kind])).arg(Row).arg(Col).arg(Text);
}

// Each compiler takes a distinct id from a process-wide atomic counter, so compilers on different
// threads never share one. The first id is 1.
TCompiler::TCompiler(TProgram& prog, const THost& host, const QString& source, bool eagerHost)
    : FProg(prog), FHost(host), FLex(source), FEagerHost(eagerHost) {
  static std::atomic<uint64_t> compiles{0};
  FCompileId = ++compiles;
}

// Every token advance goes through here, so a malformed token is reported as soon as it becomes
// current.
void TCompiler::Next() {
  FLex.Next();
  LexError();
}

// The lexer's error is cleared before ErrorAt throws, so later checks do not report it again. The
// position used is where the lexer failed, not the current token's.
void TCompiler::LexError() {
  if (FLex.Error().isEmpty()) return;
  QString text = FLex.Error();
  FLex.ClearError();
  ErrorAt(FLex.ErrorRow(), FLex.ErrorCol(), text);
}

bool TCompiler::Accept(TTokenKind k) {
  if (Tok().Kind != k) return false;
  Next();
  return true;
}

// Describes a token for error messages; string literals are cut to 20 characters.
static QString Found(const TToken& t) {
  switch (t.Kind) {
    case tkIdent: return QStringLiteral("'%1'").arg(t.Text);
    case tkIntLit: return QStringLiteral("'%1'").arg(t.IntVal);
    case tkEOF: return QStringLiteral("end of file");
    case tkStrLit: case tkCharLit: return QStringLiteral("string '%1'").arg(t.Text.left(20));
    default: return QString::fromLatin1(TokenText(t.Kind));
  }
}

// On a mismatch Error throws, which unwinds to the nearest statement or declaration recovery
// point.
void TCompiler::Expect(TTokenKind k, const char* context) {
  if (Tok().Kind == k) {
    Next();
    return;
  }
  QString text = QStringLiteral("%1 expected but %2 found").arg(QLatin1String(TokenText(k)), Found(Tok()));
  if (context) text += QStringLiteral(" (%1)").arg(QLatin1String(context));
  Error(text);
}

// Reports the missing token without throwing and without consuming anything, so parsing goes on as
// if the token had been present.
void TCompiler::ExpectSoft(TTokenKind k, const char* context) {
  if (Tok().Kind == k) {
    Next();
    return;
  }
  QString text = QStringLiteral("%1 expected but %2 found").arg(QLatin1String(TokenText(k)), Found(Tok()));
  if (context) text += QStringLiteral(" (%1)").arg(QLatin1String(context));
  ReportAt(Tok().Row, Tok().Col, text);
}

// Returns the identifier as written; callers upper-case it where a lookup needs it.
QString TCompiler::ExpectIdent() {
  if (Tok().Kind != tkIdent) Error(QStringLiteral("identifier expected but %1 found").arg(Found(Tok())));
  QString s = Tok().Text;
  Next();
  return s;
}

void TCompiler::Error(const QString& text) { ErrorAt(Tok().Row, Tok().Col, text); }

void TCompiler::ReportAt(int row, int col, const QString& text) {
  if (FHostText) {
    // a host declaration text is wrong as a whole: its caller names it
    FMessages.push_back(TMessage{TMessage::mkError, row, col, text});
    throw ECompileError{};
  }
  // Set even for a duplicate message, so Compile reports failure whenever any error was met.
  FFailed = true;
  // after recovering, the same fault may be met again from an outer level: report it once
  for (const TMessage& m : FMessages)
    if (m.Kind == TMessage::mkError && m.Row == row && m.Col == col) return;
  // Only distinct errors are counted. The one past KMaxErrors adds the limit message and throws
  // ECompileAbort, which no recovery point catches, so Compile ends the parse.
  if (++FErrors > KMaxErrors) {
    FMessages.push_back(TMessage{TMessage::mkError, row, col, QStringLiteral("too many errors (limit %1)").arg(KMaxErrors)});
    throw ECompileAbort{};
  }
  FMessages.push_back(TMessage{TMessage::mkError, row, col, text});
}

// Always throws ECompileError after recording the message, unless ReportAt has already thrown.
void TCompiler::ErrorAt(int row, int col, const QString& text) {
  ReportAt(row, col, text);
  throw ECompileError{};
}

// An error in lexing the next token is already recorded by ReportAt, so skipping carries on past
// it.
void TCompiler::SkipToken() {
  try {
    Next();
  } catch (const ECompileError&) {
  }
}

// Skips what is left of a faulty statement or declaration: up to the next ';' outside nested
// blocks (past it for a declaration), or up to an 'end', 'until', 'except' or 'finally' that
// closes the enclosing block, or up to a routine heading.
void TCompiler::Synchronise(bool pastSemicolon) {
  // depth counts the block openers skipped, so that a ';' or 'end' inside them does not stop the
  // skip. From "begin a; b end; c", the inner ';' is passed at depth 1, 'end' brings depth back to
  // 0, and the skip stops at the ';' after it.
  int depth = 0;
  for (;;) {
    switch (Tok().Kind) {
      case tkEOF: return;
      case tkSemicolon:
        if (depth == 0) {
          if (pastSemicolon) SkipToken();
          return;
        }
        break;
      // Record types also close with 'end', so they count as a block.
      case tkBegin: case tkTry: case tkCase: case tkRepeat: case tkRecord: ++depth; break;
      case tkEnd: case tkUntil:
        if (depth == 0) return;
        --depth;
        break;
      // At depth 0 these belong to the enclosing try statement, so the skip stops before them.
      case tkExcept: case tkFinally:
        if (depth == 0) return;
        break;
      case tkProcedure: case tkFunction:
        // a procedural type inside a declaration is not a routine heading
        if (depth == 0 && FLex.Peek().Kind == tkIdent) return;
        break;
      default: break;
    }
    // Every pass consumes one token, so the loop always reaches EOF at the latest.
    SkipToken();
  }
}

// Runs one declaration-level parse. On ECompileError it restores the saved state and skips past
// the next ';', so the caller's loop goes on with the next item. ECompileAbort is not caught and
// passes through.
void TCompiler::Recoverable(const std::function<void()>& parse) {
  TParseState state;
  SaveState(state);
  try {
    parse();
  } catch (const ECompileError&) {
    Recover(state, true);
  }
}

// Records the nesting depth, the sizes of the stacks, the register tops and the current position.
// Recover truncates anything the failed part pushed, and the position lets it detect a failure
// that consumed nothing.
void TCompiler::SaveState(TParseState& s) const {
  s.Depth = FDepth;
  s.Withs = FWiths.size();
  s.Func = FFunc;
  s.Loops = FFunc->Loops.size();
  s.Finallies = FFunc->Finallies.size();
  s.AreaTop = FFunc->AreaTop;
  s.PinTop = FFunc->PinTop;
  s.Row = Tok().Row;
  s.Col = Tok().Col;
}

// Back to the state saved before a statement or declaration that failed, past its tokens.
void TCompiler::Recover(const TParseState& s, bool pastSemicolon) {
  // FFunc is restored as well: ParseRoutine points it at a TFunc on its own stack frame, and an
  // error escaping that routine would otherwise leave it pointing there.
  FDepth = s.Depth;
  FWiths.resize(s.Withs);
  FFunc = s.Func;
  FFunc->Loops.resize(s.Loops);
  FFunc->Finallies.resize(s.Finallies);
  FFunc->AreaTop = s.AreaTop;
  FFunc->PinTop = s.PinTop;
  // A failed assignment can leave FValRow set, because ParseAssignOrCall clears it only after
  // Store returns.
  FValRow = 0;
  Synchronise(pastSemicolon);
  // make progress even where nothing could be skipped
  if (Tok().Row == s.Row && Tok().Col == s.Col && Tok().Kind != tkEOF) SkipToken();
}

// Records a declared variable for CheckUses and returns its index, which the symbol keeps as Use.
// The Routine field takes the name of the routine being compiled.
int TCompiler::NewUse(const QString& name, TType* type, TVarUse::TKind kind, int row, int col) {
  TVarUse u;
  u.Name = name;
  u.Type = type;
  u.Kind = kind;
  u.Row = row;
  u.Col = col;
  u.Routine = FFunc->Proto->Name;
  FUses.push_back(u);
  return int(FUses.size()) - 1;
}

// An expression that is not a tracked variable has Use < 0 and is ignored.
void TCompiler::MarkWritten(const TExp& e) {
  if (e.Use >= 0) FUses[size_t(e.Use)].Written = true;
}

// Warnings and hints a compile without errors adds: a variable never used, a scalar local
// read but never assigned, a function whose result is never set. After an error the skipped
// code would make them unreliable.
void TCompiler::CheckUses() {
  if (FFailed) return;
  for (const TVarUse& u : FUses) {
    switch (u.Kind) {
      // The warning is placed at the function heading, where the Result entry was recorded.
      case TVarUse::vkResult:
        if (!u.Written)
          FMessages.push_back(TMessage{TMessage::mkWarning, u.Row, u.Col,
                                       QStringLiteral("result of function '%1' might be undefined").arg(u.Routine)});
        break;
      case TVarUse::vkGlobal: case TVarUse::vkLocal: {
        // An unused variable gets only this hint and is not also checked for initialisation.
        if (!u.Used) {
          FMessages.push_back(TMessage{TMessage::mkHint, u.Row, u.Col,
                                       QStringLiteral("variable '%1' is declared but never used").arg(u.Name)});
          break;
        }
        // locals start as 0 all the same, but a scalar never assigned is most likely a slip
        bool scalar = u.Type->Class == tcInt || u.Type->Class == tcFloat || u.Type->Class == tcBool ||
                      u.Type->Class == tcChar || u.Type->Class == tcEnum;
        // Globals and non-scalar locals are exempt; the warning is placed at the position recorded
        // for a read of the variable.
        if (u.Kind == TVarUse::vkLocal && scalar && !u.Written)
          FMessages.push_back(TMessage{TMessage::mkWarning, u.ReadRow, u.ReadCol,
                                       QStringLiteral("variable '%1' might not have been initialised").arg(u.Name)});
        break;
      }
    }
  }
}

// FDepth rises once per statement level. When an error skips LeaveLevel, Recover resets FDepth to
// its saved value.
void TCompiler::EnterLevel() {
  if (++FDepth > KMaxNesting) Error(QStringLiteral("nesting too deep (limit %1)").arg(KMaxNesting));
}

// First checks the current token, which no Next has checked yet. Errors that escape every recovery
// point end the parse. Warnings and hints are added only when there were no errors, then all
// messages are sorted by position; the stable sort keeps messages at the same position in their
// order. The result is true when no error was reported.
bool TCompiler::Compile() {
  try {
    LexError();
  } catch (const ECompileError&) {
    SkipToken();
  }
  try {
    ParseProgram();
  } catch (const ECompileError&) {
  } catch (const ECompileAbort&) {
  }
  CheckUses();
  std::stable_sort(FMessages.begin(), FMessages.end(), [](const TMessage& a, const TMessage& b) {
    return a.Row != b.Row ? a.Row < b.Row : a.Col < b.Col;
  });
  return !FFailed;
}

// program ::= ['program' ident ';'] {declaration} 'begin' statements 'end' '.'
void TCompiler::ParseProgram() {
  // The main routine is pushed first, so it is always protos[0]; the forward-declaration check
  // below skips it by index.
  auto main = std::make_unique<TProto>();
  main->Name = QStringLiteral("main");
  FProg.Protos.push_back(std::move(main));
  BeginFunc(FProg.Protos[0].get(), true);
  DeclareHostEntries();
  if (Accept(tkProgram)) {
    ExpectIdent();
    Expect(tkSemicolon);
  }
  // Each pass handles one section inside its own try, so after a faulty section parsing resumes at
  // the next one. The loop ends at the first token that does not open a section.
  for (bool more = true; more;) {
    FStmtRow = Tok().Row;
    FStmtCol = Tok().Col;
    TParseState state;
    SaveState(state);
    try {
      switch (Tok().Kind) {
        case tkConst: Next(); ParseConstSection(); break;
        case tkType: Next(); ParseTypeSection(); break;
        case tkVar: Next(); ParseVarSection(true); break;
        case tkLabel: Next(); ParseLabelSection(); break;
        case tkProcedure: Next(); ParseRoutine(false); break;
        case tkFunction: Next(); ParseRoutine(true); break;
        // Error throws, so this case never falls through to the default.
        case tkUses: Error(QStringLiteral("'uses' is not supported: there are no units"));
        default: more = false; break;
      }
    } catch (const ECompileError&) {
      Recover(state, true);
    }
  }
  // ErrorAt throws here, outside this function's recovery points, so after such a report the main
  // block is not compiled.
  for (auto& p : FProg.Protos)
    if (!p->Defined && p->Index != 0)
      ErrorAt(p->DeclRow, p->DeclCol, QStringLiteral("unsatisfied forward declaration '%1'").arg(p->Name));
  // Compiling a routine switches FFunc to that routine, so the main function is selected again
  // before the main block.
  FFunc = &FMainFunc;
  Expect(tkBegin, "main block");
  ParseStatementList(tkEnd);
  Expect(tkEnd);
  // The '.' is checked but not consumed; nothing after it is read.
  if (Tok().Kind != tkDot) Error(QStringLiteral("'.' expected but %1 found").arg(Found(Tok())));
  FStmtRow = Tok().Row;
  FStmtCol = Tok().Col;
  // Exit in the main block jumps to the HALT.
  PatchList(FMainFunc.ExitJumps, Here());
  Emit(opHALT);
  FinishFunc();
  FProg.Protos[0]->Defined = true;
}

// For main, FMainFunc is reset and selected; for a routine, the caller has already pointed FFunc
// at the routine's own TFunc.
void TCompiler::BeginFunc(TProto* proto, bool isMain) {
  if (isMain) {
    FMainFunc = TFunc{};
    FFunc = &FMainFunc;
  }
  FFunc->Proto = proto;
  FFunc->IsMain = isMain;
}

// Places each goto at its label and fixes the register count. Call-area operands were emitted
// relative to a frame size that is only known now, so NumRegs is added to every operand listed in
// AreaFixups; operand 2 in a 10-register routine becomes 12. It then lists the managed registers
// from 1 upward, leaving register 0 out.
void TCompiler::FinishFunc() {
  TFunc& f = *FFunc;
  for (auto it = f.Labels.begin(); it != f.Labels.end(); ++it) {
    // A label that is jumped to must be placed; a declared label that no goto uses is accepted.
    if (!it->Gotos.empty() && it->Pc < 0)
      ErrorAt(it->Row, it->Col, QStringLiteral("label '%1' is used but never placed").arg(it.key()));
    for (int g : it->Gotos) Patch(g, it->Pc);
  }
  TProto* p = f.Proto;
  p->NumRegs = int(f.Regs.size());
  // Every frame has at least one register.
  if (p->NumRegs < 1) p->NumRegs = 1;
  for (auto [instr, operand] : f.AreaFixups) {
    TInstr& in = p->Code[size_t(instr)];
    (operand == 0 ? in.A : operand == 1 ? in.B : in.C) += p->NumRegs;
  }
  p->PinRegs = f.PinRegs;
  p->ManagedRegs.clear();
  for (size_t i = 1; i < f.Regs.size(); ++i)
    if (f.Regs[i].Managed) p->ManagedRegs.push_back(int(i));
}

// const_section ::= {ident '=' const_expression ';'}
void TCompiler::ParseConstSection() {
  // Each constant is recovered on its own, so a faulty one skips to its ';' and the rest of the
  // section is still read.
  while (Tok().Kind == tkIdent) Recoverable([&] {
    int row = Tok().Row, col = Tok().Col;
    QString name = ExpectIdent();
    if (Tok().Kind == tkColon) Error(QStringLiteral("typed constants are not supported"));
    Expect(tkEq);
    TExp e = ConstExpression();
    Expect(tkSemicolon);
    TSymbol s;
    s.Kind = skConst;
    s.Type = e.Type;
    s.IVal = e.IVal;
    s.FVal = e.FVal;
    s.SVal = e.SVal;
    // The constant has global scope only inside the main program.
    Declare(name, s, FFunc->IsMain, row, col);
  });
}

// type_section ::= {ident '=' type ';'}
void TCompiler::ParseTypeSection() {
  while (Tok().Kind == tkIdent) Recoverable([&] {
    int row = Tok().Row, col = Tok().Col;
    QString name = ExpectIdent();
    Expect(tkEq);
    TType* t = ParseType();
    // A type without a name takes the name it is declared under, so messages can show it; a type
    // that already has a name keeps it.
    if (t->Name.isEmpty() || t->Class == tcEnum || t->Class == tcRecord || t->Class == tcArray ||
        t->Class == tcDynArray || t->Class == tcProc || t->Class == tcSet)
      if (t->Name.isEmpty()) t->Name = name;
    Expect(tkSemicolon);
    TSymbol s;
    s.Kind = skType;
    s.Type = t;
    Declare(name, s, FFunc->IsMain, row, col);
  });
}

// var_section ::= {ident {',' ident} ':' type ';'}
void TCompiler::ParseVarSection(bool global) {
  while (Tok().Kind == tkIdent) Recoverable([&] {
    // Each name keeps its own position for later messages and use tracking.
    std::vector<std::pair<QString, std::pair<int, int>>> names;
    do {
      int row = Tok().Row, col = Tok().Col;
      names.push_back({ExpectIdent(), {row, col}});
    } while (Accept(tkComma));
    Expect(tkColon);
    TType* t = ParseType();
    if (Tok().Kind == tkEq) Error(QStringLiteral("initialised variables are not supported"));
    Expect(tkSemicolon);
    for (auto& [name, pos] : names) {
      TSymbol s;
      s.Type = t;
      // Variables declared in the main program's var sections are globals; every other var section
      // declares locals of the current routine.
      s.Use = NewUse(name, t, global && FFunc->IsMain ? TVarUse::vkGlobal : TVarUse::vkLocal, pos.first, pos.second);
      if (global && FFunc->IsMain) {
        s.Kind = skGlobal;
        // FNumGlobals is set to one past the slot just allocated for the global.
        s.Index = AllocLocal(t);
        FNumGlobals = s.Index + 1;
        TGlobal g;
        g.Name = name;
        g.Type = t;
        g.Slot = s.Index;
        FProg.Globals.push_back(g);
        // Static arrays and records need a fresh value. For a global it is created by an INITV in
        // the main code, which runs before the main block's statements.
        if (t->Class == tcRecord || t->Class == tcArray) Emit(opINITV, s.Index, t->Id);
      } else {
        s.Kind = skLocal;
        s.Index = AllocLocal(t);
        FFunc->Proto->Locals.push_back(TLocalInfo{name, t, s.Index, false});
        if (t->Class == tcRecord || t->Class == tcArray) Emit(opINITV, s.Index, t->Id);
      }
      Declare(name, s, global && FFunc->IsMain, pos.first, pos.second);
    }
  });
}

// label_section ::= label_name {',' label_name} ';'
void TCompiler::ParseLabelSection() {
  // Numeric labels are kept in decimal form and named labels are upper-cased, so lookups are
  // case-insensitive.
  do {
    QString name;
    if (Tok().Kind == tkIntLit) {
      name = QString::number(Tok().IntVal);
      Next();
    } else {
      name = ExpectIdent();
    }
    TLabel l;
    l.Row = Tok().Row;
    l.Col = Tok().Col;
    FFunc->Labels.insert(name.toUpper(), l);
  } while (Accept(tkComma));
  Expect(tkSemicolon);
}

// params ::= '(' [param_group {';' param_group}] ')'
// param_group ::= ['var'|'const'|'out'] ident {',' ident} [':' type]
void TCompiler::ParseParams(TSignature& sig) {
  // With no parenthesis, or with "()", the routine takes no parameters.
  if (!Accept(tkLParen)) return;
  if (Accept(tkRParen)) return;
  do {
    TParamMode mode = pmValue;
    // 'out' is not a keyword. It is taken as a mode only when an identifier follows, so a
    // parameter may itself be named Out.
    if (Accept(tkVar)) mode = pmVar;
    else if (Accept(tkConst)) mode = pmConst;
    else if (Tok().Kind == tkIdent && Tok().Text.compare(QLatin1String("out"), Qt::CaseInsensitive) == 0 &&
             FLex.Peek().Kind == tkIdent) {
      Next();
      mode = pmOut;
    }
    QStringList names;
    do names << ExpectIdent();
    while (Accept(tkComma));
    // A parameter without a type is a Variant; only var, const and out parameters may leave the
    // type out.
    TType* t = FVariant;
    if (Accept(tkColon)) {
      if (Tok().Kind == tkArray) {
        Next();
        Expect(tkOf);
        // 'array of const' uses the shared FConstArray type, while each 'array of T' creates a new
        // open-array type.
        if (Accept(tkConst)) {
          t = FConstArray;
        } else {
          TType* el = ParseType();
          t = NewType(tcOpenArray);
          t->Elem = el;
          t->Managed = true;
          t->Name = QStringLiteral("array of %1").arg(TypeName(el));
        }
      } else {
        t = ParseType();
      }
    } else if (mode == pmValue) {
      Error(QStringLiteral("':' and a type expected after the parameter name"));
    }
    for (const QString& n : names) {
      // reported once; the parameters stay declared so the body does not add errors of its own
      if (sig.Params.size() == size_t(KMaxParams))
        ReportAt(Tok().Row, Tok().Col, QStringLiteral("too many parameters (limit %1)").arg(KMaxParams));
      sig.Params.push_back(TParam{n, t, mode});
    }
  } while (Accept(tkSemicolon));
  Expect(tkRParen, "end of the parameter list");
}

// routine ::= ('procedure'|'function') ident params [':' type] ';' ('forward' ';' | block ';')
void TCompiler::ParseRoutine(bool isFunction) {
  // Error throws, so a heading inside a routine stops here.
  if (!FFunc->IsMain) Error(QStringLiteral("nested routines are not supported"));
  int row = Tok().Row, col = Tok().Col;
  QString name = ExpectIdent();
  TSignature sig;
  // A faulty heading is skipped past its ';', and the parameters parsed so far are kept.
  Recoverable([&] {
    ParseParams(sig);
    if (isFunction) {
      Expect(tkColon, "result type of the function");
      sig.Result = ParseType();
    }
    Expect(tkSemicolon);
  });
  // a faulty heading still gives a routine, so its body and its callers are checked
  if (isFunction && !sig.Result) sig.Result = FVariant;
  for (TParam& p : sig.Params)
    if (!p.Type) p.Type = FVariant;
  TProto* proto = nullptr;
  // A name already declared as a routine with no body is treated as that routine's forward
  // declaration, now being completed.
  TSymbol* existing = FGlobals.contains(name.toUpper()) ? &FGlobals[name.toUpper()] : nullptr;
  if (existing && existing->Kind == skProc && !FProg.Protos[size_t(existing->Index)]->Defined) {
    proto = FProg.Protos[size_t(existing->Index)].get();
    // Only the number of parameters and whether there is a result are compared with the forward
    // declaration.
    if (proto->Sig.Params.size() != sig.Params.size() || (proto->Sig.Result == nullptr) != (sig.Result == nullptr))
      ErrorAt(row, col, QStringLiteral("declaration of '%1' differs from its forward declaration").arg(name));
  } else {
    auto p = std::make_unique<TProto>();
    p->Name = name;
    p->Index = int(FProg.Protos.size());
    p->Sig = sig;
    p->DeclRow = row;
    p->DeclCol = col;
    proto = p.get();
    FProg.Protos.push_back(std::move(p));
    TSymbol s;
    s.Kind = skProc;
    s.Index = proto->Index;
    s.Type = sig.Result ? sig.Result : FVoid;
    Declare(name, s, true, row, col);
  }
  // 'forward' is not a keyword, so it is matched by text, in any case.
  if (Tok().Kind == tkIdent && Tok().Text.compare(QLatin1String("forward"), Qt::CaseInsensitive) == 0) {
    Next();
    Expect(tkSemicolon);
    return;
  }
  // The signature given with the body replaces the one from the forward declaration.
  proto->Sig = sig;
  proto->Defined = true;
  TFunc func;
  // The routine's TFunc lives on this stack frame and FFunc is set back to the caller's function
  // at the end.
  TFunc* saved = FFunc;
  FFunc = &func;
  BeginFunc(proto, false);
  // register 0 is Result, the parameters follow
  AllocReg(sig.Result && sig.Result->Managed);
  if (sig.Result) {
    TSymbol r;
    r.Kind = skLocal;
    r.Type = sig.Result;
    r.Index = 0;
    r.Use = NewUse(QStringLiteral("Result"), sig.Result, TVarUse::vkResult, row, col);
    // Result is stored under its upper-cased name, like every other local.
    func.Locals.insert(QStringLiteral("RESULT"), r);
    proto->Locals.push_back(TLocalInfo{QStringLiteral("Result"), sig.Result, 0, false});
  }
  for (const TParam& prm : sig.Params) {
    TSymbol s;
    s.Kind = skLocal;
    s.Type = prm.Type;
    // A by-reference parameter's register holds a pointer, so it is not managed.
    s.ByRef = prm.ByRef();
    s.Index = AllocReg(!s.ByRef && prm.Type->Managed);
    func.Locals.insert(prm.Name.toUpper(), s);
    proto->Locals.push_back(TLocalInfo{prm.Name, prm.Type, s.Index, s.ByRef});
  }
  // A record or static array result needs a fresh value in register 0 before the body runs.
  if (sig.Result && (sig.Result->Class == tcRecord || sig.Result->Class == tcArray)) Emit(opINITV, 0, sig.Result->Id);
  // Local declaration sections may come in any number and any order before 'begin'.
  for (;;) {
    if (Accept(tkVar)) ParseVarSection(false);
    else if (Accept(tkConst)) ParseConstSection();
    else if (Accept(tkType)) ParseTypeSection();
    else if (Accept(tkLabel)) ParseLabelSection();
    else if (Tok().Kind == tkProcedure || Tok().Kind == tkFunction) Error(QStringLiteral("nested routines are not supported"));
    else break;
  }
  Expect(tkBegin, "routine body");
  ParseStatementList(tkEnd);
  FStmtRow = Tok().Row;
  FStmtCol = Tok().Col;
  Expect(tkEnd);
  // A missing ';' after the routine is only reported, and parsing goes on.
  ExpectSoft(tkSemicolon, "after the routine");
  // Exit statements in the body jump to this RET.
  PatchList(func.ExitJumps, Here());
  Emit(opRET);
  FinishFunc();
  FFunc = saved;
}

// statement_list ::= statement {[';'] statement}
void TCompiler::ParseStatementList(TTokenKind end1, TTokenKind end2, TTokenKind end3) {
  for (;;) {
    TTokenKind k = Tok().Kind;
    if (k == end1 || k == end2 || k == end3) return;
    if (k == tkEOF) Error(QStringLiteral("%1 expected but end of file found").arg(QLatin1String(TokenText(end1))));
    // Empty statements are skipped.
    if (Accept(tkSemicolon)) continue;
    // assignments, calls and jumps are simple statements
    bool simple = k == tkIdent || k == tkLParen || k == tkAt || k == tkGoto;
    ParseStatement();
    k = Tok().Kind;
    if (k == end1 || k == end2 || k == end3) return;
    if (!Accept(tkSemicolon)) {
      // The semicolon between two simple statements may be left out; anywhere else it is missing.
      if (simple && (k == tkIdent || k == tkGoto)) continue;
      ReportAt(Tok().Row, Tok().Col, QStringLiteral("';' expected but %1 found").arg(Found(Tok())));
      // Parsing goes on at a statement; any other token is the enclosing statement's to judge
      // (e.g. an 'end' where 'until' belongs).
      if (k != tkIdent && k != tkBegin && k != tkIf && k != tkWhile && k != tkFor && k != tkRepeat &&
          k != tkCase && k != tkTry && k != tkWith && k != tkGoto && k != tkIntLit)
        return;
    }
  }
}

void TCompiler::ParseBlock() {
  Expect(tkBegin);
  ParseStatementList(tkEnd);
  Expect(tkEnd);
}

// A faulty statement is reported and skipped, so the statements around it are still checked.
void TCompiler::ParseStatement() {
  // Recovery here stops before the ';', which the statement list then consumes.
  TParseState state;
  SaveState(state);
  try {
    ParseStatementBody();
  } catch (const ECompileError&) {
    Recover(state, false);
  }
}

void TCompiler::ParseStatementBody() {
  // An error skips the LeaveLevel below; Recover restores FDepth instead.
  EnterLevel();
  FStmtRow = Tok().Row;
  FStmtCol = Tok().Col;
  // label placement: 'name:' statement
  if ((Tok().Kind == tkIdent || Tok().Kind == tkIntLit) && FLex.Peek().Kind == tkColon) {
    QString name = Tok().Kind == tkIdent ? Tok().Text.toUpper() : QString::number(Tok().IntVal);
    auto it = FFunc->Labels.find(name);
    if (it == FFunc->Labels.end()) Error(QStringLiteral("undeclared label '%1'").arg(name));
    if (it->Pc >= 0) Error(QStringLiteral("label '%1' placed twice").arg(name));
    // The label is placed before its statement's code, so a goto lands on the statement's first
    // instruction.
    it->Pc = Here();
    Next();
    Next();
    // A label may stand alone before 'end', ';', 'until' or 'else'.
    if (Tok().Kind == tkEnd || Tok().Kind == tkSemicolon || Tok().Kind == tkUntil || Tok().Kind == tkElse) {
      LeaveLevel();
      return;
    }
    FStmtRow = Tok().Row;
    FStmtCol = Tok().Col;
  }
  switch (Tok().Kind) {
    case tkBegin: ParseBlock(); break;
    case tkIf: ParseIf(); break;
    case tkWhile: ParseWhile(); break;
    case tkRepeat: ParseRepeat(); break;
    case tkFor: ParseFor(); break;
    case tkCase: ParseCase(); break;
    case tkTry: ParseTry(); break;
    case tkWith: ParseWith(); break;
    case tkGoto: ParseGoto(); break;
    case tkIdent: {
      QString up = Tok().Text.toUpper();
      // raise, on, exit, break and continue are not keywords: they are handled specially only when
      // no symbol of that name is declared.
      if (up == QLatin1String("RAISE") && !Lookup(up))
        Error(QStringLiteral("'raise' is not supported: use RaiseException(erCustomError, text)"));
      if (up == QLatin1String("ON") && FLex.Peek().Kind == tkIdent && !Lookup(up))
        Error(QStringLiteral("'on ... do' is not supported: use ExceptionType and ExceptionParam"));
      if (up == QLatin1String("EXIT") && !Lookup(up)) ParseExit();
      else if (up == QLatin1String("BREAK") && !Lookup(up)) ParseBreakContinue(true);
      else if (up == QLatin1String("CONTINUE") && !Lookup(up)) ParseBreakContinue(false);
      else ParseAssignOrCall();
      break;
    }
    case tkLParen: case tkAt: ParseAssignOrCall(); break;
    case tkSemicolon: case tkEnd: break;
    default: Error(QStringLiteral("statement expected but %1 found").arg(Found(Tok())));
  }
  LeaveLevel();
}

// Jumps to the targets in `jumps` when the condition is `jumpIf`.
void TCompiler::CondJump(TExp& cond, bool jumpIf, std::vector<int>& jumps) {
  // A pending comparison becomes a single jump. It is inverted when the jump must happen on false,
  // then moved to the constant-operand family by a fixed offset, which relies on JEQK..JGEK
  // following the same order as JEQ..JGE. For example, JLT with jumpIf false becomes JGE, and with
  // a constant becomes JGEK. The target is left as -1 for PatchList.
  if (cond.Kind == ekCmp) {
    TOpCode op = cond.CmpOp;
    if (!jumpIf) {
      switch (op) {
        case opJEQ: op = opJNE; break;
        case opJNE: op = opJEQ; break;
        case opJLT: op = opJGE; break;
        case opJLE: op = opJGT; break;
        case opJGT: op = opJLE; break;
        case opJGE: op = opJLT; break;
        default: break;
      }
    }
    if (cond.CmpK) op = TOpCode(op + (opJEQK - opJEQ));
    jumps.push_back(Emit(op, cond.Reg, cond.CmpK ? int(cond.IVal) : cond.Aux, -1));
    FreeExp(cond);
    return;
  }
  // A constant condition emits either an unconditional jump or nothing; 'while True' gets no exit
  // jump.
  if (cond.Kind == ekConst && cond.Type->Class == tcBool) {
    if ((cond.IVal != 0) == jumpIf) jumps.push_back(Emit(opJMP, -1));
    return;
  }
  Convert(cond, FBoolean);
  int r = ToAnyReg(cond);
  jumps.push_back(Emit(jumpIf ? opJT : opJF, r, -1));
  FreeExp(cond);
}

// if_statement ::= 'if' expression 'then' statement ['else' statement]
void TCompiler::ParseIf() {
  Next();
  TExp cond = Expression();
  // A Variant condition is also accepted; CondJump converts it to Boolean.
  if (cond.Type->Class != tcBool && cond.Kind != ekCmp && cond.Type->Class != tcVariant)
    Error(QStringLiteral("Boolean expression expected after 'if'"));
  std::vector<int> toElse;
  CondJump(cond, false, toElse);
  Expect(tkThen);
  ParseStatement();
  if (Accept(tkElse)) {
    int skip = Emit(opJMP, -1);
    PatchList(toElse, Here());
    ParseStatement();
    Patch(skip, Here());
  } else {
    PatchList(toElse, Here());
  }
}

// while_statement ::= 'while' expression 'do' statement
void TCompiler::ParseWhile() {
  Next();
  // top lies before the condition's code, so each pass evaluates the condition again.
  int top = Here();
  TExp cond = Expression();
  std::vector<int> exits;
  CondJump(cond, false, exits);
  Expect(tkDo);
  // The loop records how many try-finally blocks are open, so Break and Continue leave only those
  // opened inside the loop.
  FFunc->Loops.push_back(TLoop{{}, {}, int(FFunc->Finallies.size())});
  ParseStatement();
  Emit(opJMP, top);
  TLoop loop = FFunc->Loops.back();
  FFunc->Loops.pop_back();
  PatchList(loop.Continues, top);
  PatchList(loop.Breaks, Here());
  PatchList(exits, Here());
}

// repeat_statement ::= 'repeat' statements 'until' expression
void TCompiler::ParseRepeat() {
  Next();
  int top = Here();
  FFunc->Loops.push_back(TLoop{{}, {}, int(FFunc->Finallies.size())});
  ParseStatementList(tkUntil);
  Expect(tkUntil);
  // Continue in a repeat loop jumps to the condition, not back to the top.
  int cont = Here();
  TExp cond = Expression();
  std::vector<int> back;
  // The loop repeats while the condition is false, so the jump taken on false goes back to top.
  CondJump(cond, false, back);
  PatchList(back, top);
  TLoop loop = FFunc->Loops.back();
  FFunc->Loops.pop_back();
  PatchList(loop.Continues, cont);
  PatchList(loop.Breaks, Here());
}

// for_statement ::= 'for' variable ':=' expression ('to'|'downto') expression 'do' statement
// The end bound is read again before every further pass; the counter never steps past it, so
// a Byte loop to 255 ends.
void TCompiler::ParseFor() {
  Next();
  int row = Tok().Row, col = Tok().Col;
  QString name = ExpectIdent();
  TExp var = Identifier(name, row, col);
  if (!IsLValue(var) || !var.Type->IsOrdinal()) ErrorAt(row, col, QStringLiteral("ordinal variable expected as the loop counter"));
  Expect(tkAssign);
  TExp start = Expression();
  TExp startCopy = var;
  // The copy is passed to Store, so var keeps its original form for the code below.
  Store(startCopy, start);
  bool down = false;
  if (Accept(tkDownto)) down = true;
  else Expect(tkTo);
  // the counter lives in a register; a global of a routine is copied in and out
  int counter = var.Kind == ekReg ? var.Reg : -1;
  bool shadow = counter < 0;
  if (shadow) {
    TExp v = var;
    counter = AllocLocal(var.Type);
    ToReg(v, counter);
  }
  int endPos = FLex.Current().Row;
  (void)endPos;
  // The end bound is compiled twice (before the first pass and after each one), so its tokens
  // are re-read: remember where it starts by compiling it into a small routine-free form.
  // A constant bound is the common case and needs no code.
  TExp bound = Expression();
  // A bound that is a constant and fits int32 goes into the jump immediates and needs no code of
  // its own.
  bool isConst = bound.Kind == ekConst && bound.Type->IsOrdinal() && bound.IVal >= INT32_MIN && bound.IVal <= INT32_MAX;
  int endReg = -1;
  std::vector<int> boundCode;  // instructions that compute the bound, replayed after each pass
  // The instructions between boundStart and boundEnd compute the bound, and they are replayed
  // after each pass.
  int boundStart = Here();
  if (!isConst) {
    if (!bound.Type->IsOrdinal()) Error(QStringLiteral("ordinal expression expected as the loop bound"));
    endReg = AllocLocal(var.Type);
    ToReg(bound, endReg);
  }
  int boundEnd = Here();
  std::vector<int> exits;
  // The entry test skips the body when the start value is already past the bound, so 'for i := 5
  // to 1' runs zero times.
  if (isConst) exits.push_back(Emit(down ? opJLTK : opJGTK, counter, int(bound.IVal), -1));
  else exits.push_back(Emit(down ? opJLT : opJGT, counter, endReg, -1));
  Expect(tkDo);
  int body = Here();
  // For a mirrored counter, its value is written back to the variable at the start of each pass,
  // so the body sees the current value.
  if (shadow) {
    TExp g = var;
    TExp v;
    v.Kind = ekReg;
    v.Type = var.Type;
    v.Reg = counter;
    Store(g, v);
  }
  FFunc->Loops.push_back(TLoop{{}, {}, int(FFunc->Finallies.size())});
  ParseStatement();
  TLoop loop = FFunc->Loops.back();
  FFunc->Loops.pop_back();
  // Continue jumps to the step, not to the entry test.
  PatchList(loop.Continues, Here());
  if (isConst) {
    // FORINCK steps only while the counter is below the bound, so a Byte counter running to 255
    // stops at 255 instead of wrapping to 0.
    Emit(down ? opFORDECK : opFORINCK, counter, int(bound.IVal), body);
  } else {
    // replay the bound's code so it is read again
    for (int i = boundStart; i < boundEnd; ++i) {
      // The bound's instructions are copied together with their source positions.
      TInstr in = FFunc->Proto->Code[size_t(i)];
      FFunc->Proto->Code.push_back(in);
      FFunc->Proto->Pos.push_back(FFunc->Proto->Pos[size_t(i)]);
      // The loop walks a copy of AreaFixups because it pushes onto that same vector; each replayed
      // instruction that had a fixup gets one too.
      for (auto& fx : std::vector<std::pair<int, int>>(FFunc->AreaFixups))
        if (fx.first == i) FFunc->AreaFixups.push_back({Here() - 1, fx.second});
    }
    Emit(down ? opFORDEC : opFORINC, counter, endReg, body);
  }
  PatchList(loop.Breaks, Here());
  PatchList(exits, Here());
  // After the loop, the mirrored counter's final value is copied back to the variable.
  if (shadow) {
    TExp g = var;
    TExp v;
    v.Kind = ekReg;
    v.Type = var.Type;
    v.Reg = counter;
    Store(g, v);
  }
}

void TCompiler::ParseBreakContinue(bool isBreak) {
  Next();
  if (FFunc->Loops.empty()) Error(QStringLiteral("'%1' outside a loop").arg(isBreak ? "Break" : "Continue"));
  TLoop& loop = FFunc->Loops.back();
  // Break and Continue pass through every try-finally block opened since the loop started.
  JumpOutOfFinallies(loop.TryDepth, isBreak ? loop.Breaks : loop.Continues);
}

void TCompiler::ParseExit() {
  Next();
  if (Accept(tkLParen)) Expect(tkRParen);
  if (FFunc->IsMain) {
    std::vector<int> list;
    // Depth 0 means that Exit leaves every try-finally block open in the routine.
    JumpOutOfFinallies(0, list);
    for (int at : list) FFunc->ExitJumps.push_back(at);
    return;
  }
  JumpOutOfFinallies(0, FFunc->ExitJumps);
}

// Leaving try-finally blocks runs each finally block on the way out.
void TCompiler::JumpOutOfFinallies(int depth, std::vector<int>& patchList) {
  // Emits a chain from the innermost finally block outward: each step is a SETPEND on that block's
  // pending register and a jump into the block. Each SETPEND but the outermost is patched to the
  // next step, so ENDFIN continues the chain. The outermost one goes into patchList and receives
  // the final destination.
  int n = int(FFunc->Finallies.size());
  if (n == depth) {
    patchList.push_back(Emit(opJMP, -1));
    return;
  }
  for (int i = n - 1; i >= depth; --i) {
    TTryFinally& f = FFunc->Finallies[size_t(i)];
    int s = Emit(opSETPEND, f.PendReg, 0);
    f.Exits.push_back(Emit(opJMP, -1));
    if (i > depth) Patch(s, Here());
    else patchList.push_back(s);
  }
}

// case_statement ::= 'case' expression 'of' arm {';' arm} ['else' statements] 'end'
// arm ::= label {',' label} ':' statement ; label ::= const ['..' const]
void TCompiler::ParseCase() {
  Next();
  TExp sel = Expression();
  Convert(sel, sel.Type);
  bool isString = sel.Type->Class == tcString || sel.Type->Class == tcChar;
  // A Char selector is compared as an ordinal through constant jumps; only string selectors use
  // EQS.
  if (sel.Type->Class == tcChar) isString = false;
  if (!isString && !sel.Type->IsOrdinal()) Error(QStringLiteral("ordinal or string expression expected after 'case'"));
  // The selector is evaluated once into a register, and every label test reads that register.
  int r = ToAnyReg(sel);
  Expect(tkOf);
  std::vector<int> toEnd;
  while (Tok().Kind != tkEnd && Tok().Kind != tkElse) {
    std::vector<int> toArm;
    do {
      TExp lo = ConstExpression();
      if (isString) {
        Convert(lo, FString);
        TExp l = lo;
        // Each string label is tested with EQS into a temporary, followed by a JT to the arm.
        int t = AllocTemp(FBoolean);
        int k = ToAnyReg(l);
        Emit(opEQS, t, r, k);
        FreeExp(l);
        toArm.push_back(Emit(opJT, t, -1));
        FreeReg(t);
      } else {
        Convert(lo, sel.Type);
        if (Accept(tkDotDot)) {
          TExp hi = ConstExpression();
          Convert(hi, sel.Type);
          // A range first jumps past its own test when the value is below lo, then to the arm when
          // it is at most hi. With 1..5 and a value of 7, both tests fail and the next label is
          // tried.
          int skip = Emit(opJLTK, r, int(lo.IVal), -1);
          toArm.push_back(Emit(opJLEK, r, int(hi.IVal), -1));
          Patch(skip, Here());
        } else {
          toArm.push_back(Emit(opJEQK, r, int(lo.IVal), -1));
        }
      }
    } while (Accept(tkComma));
    Expect(tkColon);
    // When no label of the arm matched, this jump passes over the arm to the next arm's tests.
    int next = Emit(opJMP, -1);
    PatchList(toArm, Here());
    ParseStatement();
    toEnd.push_back(Emit(opJMP, -1));
    Patch(next, Here());
    // Without a ';' after the arm, no further arms are read.
    if (!Accept(tkSemicolon)) break;
  }
  // When no arm matched, the last skip jump lands here, on the else part or on the end.
  if (Accept(tkElse)) ParseStatementList(tkEnd);
  Expect(tkEnd, "end of the case statement");
  PatchList(toEnd, Here());
  // The selector register is held until every arm has been compiled.
  FreeExp(sel);
}

// try_statement ::= 'try' statements ('except' statements | 'finally' statements) 'end'
void TCompiler::ParseTry() {
  int row = Tok().Row, col = Tok().Col;
  Next();
  int start = Here();
  // The pin depth at the try is kept in the handler, for use when unwinding.
  int pinDepth = FFunc->PinTop;
  int pend = -1;
  bool isFinally = false;
  // The kind of block is known only at its end; reserve the pending register now in case.
  pend = AllocLocal(FInteger);
  // Pushed before the body, so Exit, Break and Continue inside it go through this block's pending
  // register.
  FFunc->Finallies.push_back(TTryFinally{pend, {}});
  size_t depth = FFunc->Finallies.size();
  ParseStatementList(tkExcept, tkFinally, tkEnd);
  if (Tok().Kind == tkFinally) isFinally = true;
  else if (Tok().Kind != tkExcept)
    ErrorAt(row, col, QStringLiteral("'except' or 'finally' expected for the 'try' at %1:%2").arg(row).arg(col));
  Next();
  TTryFinally fin = FFunc->Finallies.back();
  FFunc->Finallies.pop_back();
  (void)depth;
  // The handler covers the code from start up to end, that is, the protected statements only.
  int end = Here();
  if (isFinally) {
    // On normal completion the finally block is entered with pending action 0.
    Emit(opLDI, pend, 0);
    int target = Here();
    PatchList(fin.Exits, target);
    ParseStatementList(tkEnd);
    Expect(tkEnd);
    Emit(opENDFIN, pend);
    // The handler record holds the protected range, the entry point, whether it is a finally
    // block, the pending register and the pin depth.
    FFunc->Proto->Handlers.push_back(THandler{start, end, target, true, pend, pinDepth});
  } else {
    // Exits out of a try-except block need no finally; they were emitted as jumps through the
    // reserved pending register, so route them straight on.
    int skip = Emit(opJMP, -1);
    // The except part starts here; normal flow jumps over it.
    int target = Here();
    ParseStatementList(tkEnd);
    Expect(tkEnd);
    int after = Emit(opJMP, -1);
    // the SETPEND/JMP pairs of exits land here: run no block, just continue as ENDFIN would
    int stub = Here();
    PatchList(fin.Exits, stub);
    Emit(opENDFIN, pend);
    Patch(after, Here());
    Patch(skip, Here());
    FFunc->Proto->Handlers.push_back(THandler{start, end, target, false, pend, pinDepth});
  }
}

// with_statement ::= 'with' designator {',' designator} 'do' statement
void TCompiler::ParseWith() {
  Next();
  // The with list is cut back to this size after the body.
  size_t n = FWiths.size();
  std::vector<int> pins;
  do {
    // since marks where the designator's code starts, so PinSites searches only that code.
    int since = Here();
    TExp e = Expression();
    // The object or record is worked out once, before the body: a constructor, function or
    // property behind it must not run again for each member the body uses.
    if (e.Kind == ekProc || e.Kind == ekNative || e.Kind == ekIntrinsic) e = CallRoutine(e, true);
    if (e.Kind == ekProp) e = ReadProperty(e, nullptr);
    int hold = -1;
    if (e.Type->Class == tcRecord) {
      if (IsLValue(e)) {
        ToPtr(e);
        // the body may resize or replace the array or record this record lives in
        std::vector<int> sites = PinSites(e.Reg, since, Here());
        // Pinned registers are collected and released together once the body has been compiled.
        std::vector<int> regs = PinBegin(sites.size());
        PinApply(sites, regs);
        pins.insert(pins.end(), regs.begin(), regs.end());
      } else {
        // a record value (a function result) lives in a hidden local until the end of the body
        hold = ToAnyReg(e);
        // A value that is not already a temporary is copied with MOVM into a hidden temporary, so
        // the body works on its own counted copy.
        if (!e.Temp) {
          hold = AllocTemp(e.Type);
          Emit(opMOVM, hold, e.Reg);
        }
        TType* t = e.Type;
        int p = AllocTemp(nullptr);
        Emit(opLEA, p, hold);
        e = TExp{};
        e.Kind = ekPtr;
        e.Type = t;
        e.Reg = p;
        e.Temp = true;
      }
    } else if (e.Type->Class == tcClass) {
      // The object reference is copied into a counted temporary, so the body keeps the same object
      // even if the variable it came from is assigned again.
      int r = ToAnyReg(e);
      if (!e.Temp) {
        int t = AllocTemp(e.Type);
        Emit(opMOVM, t, r);
        e.Reg = t;
      }
      e.Temp = true;
    } else {
      Error(QStringLiteral("record or object expected after 'with'"));
    }
    FWiths.push_back(TWith{e, hold});
  } while (Accept(tkComma));
  Expect(tkDo);
  ParseStatement();
  // The pins taken for record designators are released after the body.
  PinEnd(pins, true);
  while (FWiths.size() > n) {
    // The temporaries that held each with base are released in reverse order.
    FreeExp(FWiths.back().Base);
    if (FWiths.back().Hold >= 0) FreeReg(FWiths.back().Hold);
    FWiths.pop_back();
  }
}

void TCompiler::ParseGoto() {
  Next();
  QString name;
  if (Tok().Kind == tkIntLit) {
    name = QString::number(Tok().IntVal);
    Next();
  } else {
    name = ExpectIdent().toUpper();
  }
  // Numeric labels match by their decimal text and names match upper-cased, as in
  // ParseLabelSection. The jump target is filled in by FinishFunc.
  auto it = FFunc->Labels.find(name);
  if (it == FFunc->Labels.end()) Error(QStringLiteral("undeclared label '%1'").arg(name));
  it->Gotos.push_back(Emit(opJMP, -1));
}

// assignment ::= designator ':=' expression ; call ::= designator
void TCompiler::ParseAssignOrCall() {
  // Handles assignments and calls. The fast path turns "s := s + a + b" into in-place appends, one
  // APPENDP or APPENDCP per part; any other target or value goes through Store or a call.
  int row = Tok().Row, col = Tok().Col;
  // s := s + x ... appends in place, which keeps building a string linear
  if (Tok().Kind == tkIdent && FLex.Peek().Kind == tkAssign) {
    QString name = Tok().Text;
    TExp target = Identifier(name, row, col);
    // A property is excluded because the appends need the target's address.
    if (IsLValue(target) && target.Type->Class == tcString && target.Kind != ekProp) {
      Next();
      Next();
      if (Tok().Kind == tkIdent && Tok().Text.compare(name, Qt::CaseInsensitive) == 0 && FLex.Peek().Kind == tkPlus) {
        Next();
        std::vector<TExp> parts;
        // Term is used rather than Expression, so each part stops at the next '+'; the value may
        // contain only '+' and its terms.
        while (Accept(tkPlus)) {
          TExp p = Term();
          if (p.Kind == ekProp || p.Kind == ekNative || p.Kind == ekProc || p.Kind == ekIntrinsic) Convert(p, p.Type);
          if (p.Type->Class != tcString && p.Type->Class != tcChar && p.Type->Class != tcVariant)
            Error(QStringLiteral("Incompatible types: 'string' and '%1'").arg(TypeName(p.Type)));
          if (p.Type->Class == tcVariant) Convert(p, FString);
          ToAnyReg(p);
          if (!p.Temp && p.Type->Managed) {
            // a variable may be the target itself: take its value before the first append
            int t = AllocTemp(p.Type);
            Emit(opMOVM, t, p.Reg);
            p.Reg = t;
            p.Temp = true;
          }
          parts.push_back(p);
        }
        // Any token that cannot end the statement means the value is more than a chain of '+'
        // terms, and it is rejected here.
        if (Tok().Kind != tkSemicolon && Tok().Kind != tkEnd && Tok().Kind != tkElse && Tok().Kind != tkUntil &&
            Tok().Kind != tkEOF && Tok().Kind != tkExcept && Tok().Kind != tkFinally && Tok().Kind != tkIdent &&
            Tok().Kind != tkGoto)
          Error(QStringLiteral("';' expected but %1 found").arg(Found(Tok())));
        TExp ptr = target;
        ToPtr(ptr);
        for (TExp& p : parts) {
          Emit(p.Type->Class == tcChar ? opAPPENDCP : opAPPENDP, ptr.Reg, p.Reg);
          FreeExp(p);
        }
        FreeExp(ptr);
        return;
      }
      int vr = Tok().Row, vc = Tok().Col;
      TExp value = Expression();
      // The value's position is kept in FValRow and FValCol while Store runs, and cleared
      // afterwards.
      FValRow = vr;
      FValCol = vc;
      Store(target, value);
      FValRow = 0;
      return;
    }
  }
  int since = Here();
  // "(o as TBits).Size := 1" starts with a parenthesis
  TExp e = Tok().Kind == tkLParen ? Factor() : Designator();
  if (Tok().Kind == tkAssign) {
    if (e.Kind == ekProc || e.Kind == ekNative)
      ErrorAt(row, col, QStringLiteral("a routine's name cannot be assigned to; use Result"));
    Next();
    // A pointer into an array or record taken before the value is computed must survive a
    // call in the value that resizes or replaces the container.
    std::vector<int> sites = e.Kind == ekPtr ? PinSites(e.Reg, since, Here()) : std::vector<int>{};
    std::vector<int> pins = PinBegin(sites.size());
    int valueStart = Here();
    int vr = Tok().Row, vc = Tok().Col;
    TExp value = Expression();
    FValRow = vr;
    FValCol = vc;
    Store(e, value);
    // The pins are applied only when the value's code contains a call; otherwise they are only
    // released.
    if (!pins.empty()) {
      bool calls = false;
      for (int k = valueStart; k < Here(); ++k) {
        TOpCode op = FFunc->Proto->Code[size_t(k)].Op;
        calls |= op == opCALL || op == opCALLV || op == opCALLH;
      }
      if (calls) PinApply(sites, pins);
      PinEnd(pins, calls);
    }
    FValRow = 0;
    return;
  }
  // A routine or a procedural value used as a statement is called, and its result, if any, is
  // dropped.
  if (e.Kind == ekProc || e.Kind == ekNative || e.Kind == ekIntrinsic || (e.Kind != ekNone && e.Type && e.Type->Class == tcProc && e.Kind != ekVoid)) {
    if (e.Kind == ekProc || e.Kind == ekNative || e.Kind == ekIntrinsic || e.Type->Class == tcProc) {
      TExp r = CallRoutine(e, false);
      FreeExp(r);
      return;
    }
  }
  // A function already called while the designator was parsed leaves a value, which is freed here.
  if (e.Kind == ekVoid || e.Kind == ekReg || e.Kind == ekReloc) {
    // a function called as a statement
    FreeExp(e);
    return;
  }
  // Anything else, such as a bare variable, is not a statement.
  ErrorAt(row, col, QStringLiteral("statement expected: ':=' or a call"));
}

} // namespace zvengine
