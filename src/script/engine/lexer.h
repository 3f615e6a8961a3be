#pragma once

#include <QString>

#include <cstdint>

namespace zvengine {

// ORDER TOKEN: the keywords are sorted so the lexer can find them by binary search.
enum TTokenKind : uint8_t {
  tkEOF, tkIdent, tkIntLit, tkFloatLit, tkStrLit, tkCharLit,
  // keywords
  tkAnd, tkArray, tkAs, tkBegin, tkCase, tkConst, tkDiv, tkDo, tkDownto, tkElse, tkEnd, tkExcept,
  tkFinally, tkFor, tkFunction, tkGoto, tkIf, tkIn, tkIs, tkLabel, tkMod, tkNil, tkNot, tkOf, tkOr,
  tkProcedure, tkProgram, tkRecord, tkRepeat, tkSet, tkShl, tkShr, tkThen, tkTo, tkTry, tkType,
  tkUntil, tkUses, tkVar, tkWhile, tkWith, tkXor,
  // symbols
  tkPlus, tkMinus, tkStar, tkSlash, tkEq, tkNe, tkLt, tkLe, tkGt, tkGe, tkLParen, tkRParen,
  tkLBracket, tkRBracket, tkDot, tkDotDot, tkComma, tkSemicolon, tkColon, tkAssign, tkAt, tkCaret,
};

const char* TokenText(TTokenKind kind);

struct TToken {
  TTokenKind Kind = tkEOF;
  int Row = 1;
  int Col = 1;
  QString Text;      // identifier as written, or string literal contents
  int64_t IntVal = 0;
  double FloatVal = 0;
};

// Turns source text into tokens on demand, with one token of look-ahead.
class TLexer {
public:
  explicit TLexer(const QString& source);
  const TToken& Current() const { return FCur; }
  const TToken& Peek();
  void Next();
  // Set when the lexer met a malformed token; the parser reports it.
  QString Error() const { return FError; }
  int ErrorRow() const { return FErrRow; }
  int ErrorCol() const { return FErrCol; }
  // Forgets a reported error, so scanning can go on after it.
  void ClearError() { FError.clear(); }

private:
  TToken Scan();
  void SkipBlanks();
  void Fail(const QString& text, int row, int col);
  QChar Ch(int ahead = 0) const { return FPos + ahead < FSrc.size() ? FSrc[FPos + ahead] : QChar(); }
  void Advance();

  QString FSrc;
  int FPos = 0;
  int FRow = 1;
  int FCol = 1;
  TToken FCur;
  TToken FPeek;
  bool FHasPeek = false;
  QString FError;
  int FErrRow = 0;
  int FErrCol = 0;
};

} // namespace zvengine
