#pragma once

#include "hostapi.h"
#include "lexer.h"
#include "program.h"

#include <QHash>
#include <QPair>
#include <QString>

#include <functional>
#include <vector>

namespace zvengine {

struct TMessage {
  enum TKind { mkError, mkWarning, mkHint } Kind = mkError;
  int Row = 0;
  int Col = 0;
  QString Text;
  QString ToString() const;
};

// Limits of the compiler, each with an error that names it.
constexpr int KMaxNesting = 200;        // nested statements and expressions
constexpr int KMaxRegisters = 8192;     // registers of one routine (the main block: globals too)
constexpr int KMaxParams = 64;          // parameters of one routine
constexpr int KMaxErrors = 100;         // errors of one compile before it gives up

// One pass: the parser reads declarations and statements and emits code as it goes. An
// expression is described by a TExp until its context decides where its value must go.
class TCompiler {
public:
  // eagerHost: every host declaration is parsed up front (checks them all); otherwise each
  // one when the source first uses it.
  TCompiler(TProgram& prog, const THost& host, const QString& source, bool eagerHost = false);
  bool Compile();
  const std::vector<TMessage>& Messages() const { return FMessages; }

  // Parses a routine header "function Name(...): T;" for the host API.
  bool ParseHostDecl(const QString& text, QString& name, TSignature& sig, QString& error);

private:
  // Thrown by an error; caught where parsing can go on (statement, declaration).
  struct ECompileError {};
  // Ends the compile (too many errors).
  struct ECompileAbort {};
  // How a variable is used, for the warnings and hints at the end of the compile.
  struct TVarUse {
    QString Name;
    TType* Type = nullptr;
    int Row = 0;          // declaration
    int Col = 0;
    int ReadRow = 0;      // first reference
    int ReadCol = 0;
    bool Used = false;
    bool Written = false;
    enum TKind { vkGlobal, vkLocal, vkResult } Kind = vkLocal;
    QString Routine;
  };

  enum TExpKind {
    ekNone, ekConst, ekReg, ekReloc, ekGlobal, ekPtr, ekIndexed, ekField, ekProc, ekNative,
    ekIntrinsic, ekType, ekProp, ekVoid, ekCmp,
  };
  struct TExp {
    TExpKind Kind = ekNone;
    TType* Type = nullptr;
    int Reg = -1;       // ekReg value, ekPtr pointer, ekIndexed/ekField container, ekProp object
    bool Temp = false;  // Reg is a temporary to free
    int Aux = -1;       // ekIndexed index register, ekField field, ekGlobal slot, ekReloc pc
    bool AuxTemp = false;
    bool Var = false;   // a variable's own register (may be written)
    int64_t IVal = 0;   // constants; ekProc routine; ekNative native; ekIntrinsic id
    double FVal = 0;
    QString SVal;
    TPropDef* Prop = nullptr;
    TClassDef* Cls = nullptr;
    std::vector<TMethodDef*> Methods;  // method candidates with Reg as Self
    int Use = -1;          // the script variable this designates (or a part of), into FUses
    TOpCode CmpOp = opNOP; // ekCmp: JEQ..JGE form of an integer comparison not yet emitted
    bool CmpK = false;     // ekCmp: right operand is the constant IVal
  };

  enum TSymKind { skConst, skType, skGlobal, skLocal, skProc, skNative, skIntrinsic, skLabel };
  struct TSymbol {
    TSymKind Kind = skConst;
    TType* Type = nullptr;
    int Index = 0;        // global slot, register, routine, native, intrinsic, label
    bool ByRef = false;
    bool Host = false;    // from the host: a script declaration of the same name replaces it
    const void* Entry = nullptr;  // skNative from the host not parsed yet (Index -1)
    int Use = -1;         // script variables: index into FUses
    int64_t IVal = 0;
    double FVal = 0;
    QString SVal;
  };

  struct TRegInfo {
    bool Managed = false;
    bool Busy = false;
  };
  struct TLoop {
    std::vector<int> Breaks;
    std::vector<int> Continues;
    int TryDepth = 0;
  };
  struct TTryFinally {
    int PendReg = 0;
    std::vector<int> Exits; // SETPEND placeholders to patch
  };
  struct TLabel {
    int Pc = -1;
    std::vector<int> Gotos;
    int Row = 0;
    int Col = 0;
  };
  struct TFunc {
    TProto* Proto = nullptr;
    std::vector<TRegInfo> Regs;
    int AreaTop = 0;
    std::vector<std::pair<int, int>> AreaFixups; // instruction, operand (0 A, 1 B, 2 C)
    std::vector<TLoop> Loops;
    std::vector<TTryFinally> Finallies;
    std::vector<int> ExitJumps;
    QHash<QString, TSymbol> Locals;
    QHash<QString, TLabel> Labels;
    bool IsMain = false;
    std::vector<int> PinRegs;  // pin registers, used in nesting order
    int PinTop = 0;            // how many are in use
  };
  // What a failed statement or declaration may have left unbalanced.
  struct TParseState {
    int Depth = 0;
    size_t Withs = 0;
    TFunc* Func = nullptr;
    size_t Loops = 0;
    size_t Finallies = 0;
    int AreaTop = 0;
    int PinTop = 0;
    int Row = 0;
    int Col = 0;
  };
  struct TWith {
    TExp Base;  // record lvalue (as pointer) or object register
    int Hold = -1;  // register holding a record value the pointer points into
  };

  // lexer.cpp glue and errors
  const TToken& Tok() const { return FLex.Current(); }
  void Next();
  bool Accept(TTokenKind k);
  void Expect(TTokenKind k, const char* context = nullptr);
  void ExpectSoft(TTokenKind k, const char* context = nullptr);  // reports, goes on
  QString ExpectIdent();
  [[noreturn]] void Error(const QString& text);
  [[noreturn]] void ErrorAt(int row, int col, const QString& text);
  void ReportAt(int row, int col, const QString& text);  // an error that parsing can go past
  void LexError();
  void SkipToken();
  void Synchronise(bool pastSemicolon);
  void SaveState(TParseState& s) const;
  void Recover(const TParseState& s, bool pastSemicolon);
  void Recoverable(const std::function<void()>& parse);
  int NewUse(const QString& name, TType* type, TVarUse::TKind kind, int row, int col);
  void MarkWritten(const TExp& e);
  void CheckUses();
  void Hint(const QString& text);
  void EnterLevel();
  void LeaveLevel() { --FDepth; }

  // parser.cpp: declarations
  void ParseProgram();
  void ParseConstSection();
  void ParseTypeSection();
  void ParseVarSection(bool global);
  void ParseLabelSection();
  void ParseRoutine(bool isFunction);
  void ParseParams(TSignature& sig);
  TType* ParseType();
  TType* ParseArrayType();
  TType* ParseRecordType();
  TType* ParseProcType(bool isFunction);
  void DeclareHostEntries();
  // Host declarations parsed on first use in this compile.
  void HostReady(TMethodDef* m);
  void HostReady(TPropDef* p);
  void HostReady(TSymbol& s);

  // parser.cpp: statements
  void ParseBlock();
  void ParseStatement();
  void ParseStatementBody();
  void ParseStatementList(TTokenKind end1, TTokenKind end2 = tkEOF, TTokenKind end3 = tkEOF);
  void ParseAssignOrCall();
  void ParseIf();
  void ParseWhile();
  void ParseRepeat();
  void ParseFor();
  void ParseCase();
  void ParseTry();
  void ParseWith();
  void ParseGoto();
  void ParseBreakContinue(bool isBreak);
  void ParseExit();
  void JumpOutOfFinallies(int depth, std::vector<int>& patchList);
  void CondJump(TExp& cond, bool jumpIf, std::vector<int>& jumps);

  // expr.cpp
  TExp Expression();
  TExp SimpleExpression();
  TExp Term();
  TExp Factor();
  TExp Designator();
  TExp Identifier(const QString& name, int row, int col);
  TExp SetConstructor(TType* hint);
  void Selectors(TExp& e);
  TExp CallRoutine(TExp& fn, bool needValue);
  TExp CallIntrinsic(int id, bool needValue);
  TExp CallNative(int native, const TSignature& sig, TExp* self, std::vector<TExp>* preArgs = nullptr);
  // Pins taken for var arguments are added to `pins`; the caller ends them after the call.
  void PassArgs(const TSignature& sig, int area, int first, std::vector<int>& pins);
  TExp BinaryOp(TTokenKind op, TExp& l, TExp& r);
  TExp Compare(TTokenKind op, TExp& l, TExp& r);
  TExp Member(TExp& e, const QString& name);
  TExp ClassRefMember(TExp& e, const QString& name);
  static constexpr int KClassRefCall = -2;  // TExp::IVal of a class reference's member
  TExp ReadProperty(TExp& e, std::vector<TExp>* index);
  void WriteProperty(TExp& target, TExp& value);
  bool FoldConst(TTokenKind op, TExp& l, TExp& r, TExp& out);
  int64_t ConstInt(const char* what);
  TExp ConstExpression();

  // codegen.cpp
  int Emit(TOpCode op, int a = 0, int b = 0, int c = 0, uint16_t x = 0);
  int Here() const { return int(FFunc->Proto->Code.size()); }
  void Patch(int at, int target);
  void PatchList(std::vector<int>& list, int target);
  int AllocReg(bool managed);
  int AllocTemp(TType* type);
  int AllocLocal(TType* type);
  void FreeReg(int r);
  void FreeExp(TExp& e);
  int AreaReg(int offset, int& instrAt, int operand);
  int BeginArea(int count);
  void EndArea(int area);
  void AreaOperand(int instr, int operand);
  int ToReg(TExp& e, int target = -1);   // value into a register; returns it
  int ToAnyReg(TExp& e);                 // value into some register (its own if it has one)
  void ToAreaSlot(TExp& e, int areaOffset);
  void ToPtr(TExp& e);                   // turn an lvalue into ekPtr
  // Pins around code that may run script code while a pointer into a container is held.
  // PinSites finds the ELEMP/FIELDP instructions in [since, until) that lead to the pointer in
  // ptrReg, outermost first: every array and record on the way from the variable is pinned, so
  // a copy of any of them made meanwhile is a copy of its own. PinBegin reserves pin registers
  // (in nesting order), PinApply turns the sites into their pinning forms, PinEnd emits the
  // UNPINs when they were applied and releases the registers.
  std::vector<int> PinSites(int ptrReg, int since, int until) const;
  std::vector<int> PinBegin(size_t count);
  void PinApply(const std::vector<int>& sites, const std::vector<int>& regs);
  void PinEnd(const std::vector<int>& regs, bool pinned);
  void Store(TExp& target, TExp& value);
  void Convert(TExp& e, TType* to, bool explicitCast = false);
  bool Compatible(TType* from, TType* to) const;
  bool SameSignature(const TSignature& a, const TSignature& b) const;
  TExp MakeConst(TType* t, int64_t i);
  TExp MakeFloat(double f);
  TExp MakeStr(const QString& s);
  int AddK(TValue v);
  int AddKStr(const QString& s);
  void Wrap(TExp& e, TType* t);
  bool IsLValue(const TExp& e) const;

  // types
  TType* NewType(TTypeClass cls, const QString& name = {});
  TType* IntType(TIntSize size);
  TType* FindType(const QString& name);
  QString TypeName(const TType* t) const;
  TSymbol* Lookup(const QString& name);
  void Declare(const QString& name, const TSymbol& sym, bool global, int row = 0, int col = 0);
  void FinishFunc();
  void BeginFunc(TProto* proto, bool isMain);
  int IntrinsicId(const QString& upperName) const;

  TProgram& FProg;
  const THost& FHost;
  TLexer FLex;
  std::vector<TMessage> FMessages;
  bool FFailed = false;
  bool FHostText = false;  // parsing a host declaration: its first error ends it
  bool FEagerHost = false;
  QHash<QString, TSymbol> FHostScope;  // the globals as the host declared them
  bool FHostScopeReady = false;
  uint64_t FCompileId = 0;
  int FErrors = 0;
  std::vector<TVarUse> FUses;
  QHash<QString, TSymbol> FGlobals;
  TFunc* FFunc = nullptr;
  std::vector<TWith> FWiths;
  TFunc FMainFunc;
  int FDepth = 0;
  int FValRow = 0;  // start of the value being stored, for its type errors
  int FValCol = 0;
  int FStmtRow = 1;
  int FStmtCol = 1;
  int FNumGlobals = 0;
  // frequently used types
  TType* FInteger = nullptr;
  TType* FInt64 = nullptr;
  TType* FCardinal = nullptr;
  TType* FByte = nullptr;
  TType* FWord = nullptr;
  TType* FDouble = nullptr;
  TType* FBoolean = nullptr;
  TType* FChar = nullptr;
  TType* FString = nullptr;
  TType* FVariant = nullptr;
  TType* FNil = nullptr;
  TType* FVoid = nullptr;
  TType* FConstArray = nullptr;
  TType* FClassRef = nullptr;
  TType* FExceptionType = nullptr;
  std::vector<std::unique_ptr<TSignature>> FSigs;
  QHash<TClassDef*, TType*> FClassTypes;
  // method or accessor (and for a constructor the class it makes) -> native
  QHash<QPair<const void*, const void*>, int> FNativeIndex;
  int NativeFor(const void* key, const TNativeFn* fn, const TSignature& sig, TClassDef* cls, bool isMethod, bool isCtor, const QString& name);
  TExp CallNativeRegs(int native, int selfReg, const std::vector<int>& argRegs, TType* result);
};

} // namespace zvengine
