/*
 * Turns Pascal-style source text into tokens, one lookahead deep: the constructor scans the first
 * token, Next moves to the following one, and Peek scans one further ahead and keeps it until Next
 * takes it. Each Scan skips blanks and the three comment forms, then reads an identifier or
 * keyword, a number, a string or character literal, or a symbol. Keywords are found by a binary
 * search over the uppercase token-name table, so that table's order is part of the contract.
 * Errors do not stop scanning: only the first message and its position are recorded.
 */
#include "lexer.h"

#include <algorithm>
#include <cstring>

namespace zvengine {

namespace {

// Indexed by TTokenKind, so the order must match the enum. The keyword run from AND to XOR must
// stay uppercase and alphabetically sorted, because Scan binary-searches it.
const char* const KTokenNames[] = {
  "end of file", "identifier", "integer", "number", "string", "character",
  "AND", "ARRAY", "AS", "BEGIN", "CASE", "CONST", "DIV", "DO", "DOWNTO", "ELSE", "END", "EXCEPT",
  "FINALLY", "FOR", "FUNCTION", "GOTO", "IF", "IN", "IS", "LABEL", "MOD", "NIL", "NOT", "OF", "OR",
  "PROCEDURE", "PROGRAM", "RECORD", "REPEAT", "SET", "SHL", "SHR", "THEN", "TO", "TRY", "TYPE",
  "UNTIL", "USES", "VAR", "WHILE", "WITH", "XOR",
  "'+'", "'-'", "'*'", "'/'", "'='", "'<>'", "'<'", "'<='", "'>'", "'>='", "'('", "')'",
  "'['", "']'", "'.'", "'..'", "','", "';'", "':'", "':='", "'@'", "'^'",
};

} // namespace

// No range check: kind must be a valid enum value.
const char* TokenText(TTokenKind kind) { return KTokenNames[kind]; }

TLexer::TLexer(const QString& source) : FSrc(source) { Next(); }

// Later errors are dropped, so the reported position is always the first fault in the text.
void TLexer::Fail(const QString& text, int row, int col) {
  if (FError.isEmpty()) {
    FError = text;
    FErrRow = row;
    FErrCol = col;
  }
}

// Columns start at 1 again after each newline. At the end of the source this does nothing, so
// callers can advance past the end safely.
void TLexer::Advance() {
  if (FPos < FSrc.size()) {
    if (FSrc[FPos] == u'\n') {
      ++FRow;
      FCol = 1;
    } else {
      ++FCol;
    }
    ++FPos;
  }
}

const TToken& TLexer::Peek() {
  if (!FHasPeek) {
    FPeek = Scan();
    FHasPeek = true;
  }
  return FPeek;
}

void TLexer::Next() {
  if (FHasPeek) {
    FCur = FPeek;
    FHasPeek = false;
  } else {
    FCur = Scan();
  }
}

// An unterminated comment is reported at the position where it opened, and the scan then stops at
// the end of the text.
void TLexer::SkipBlanks() {
  for (;;) {
    QChar c = Ch();
    if (c.isNull()) return;
    if (c.isSpace()) {
      Advance();
    } else if (c == u'/' && Ch(1) == u'/') {
      while (!Ch().isNull() && Ch() != u'\n') Advance();
    } else if (c == u'{') {
      int r = FRow, cl = FCol;
      while (!Ch().isNull() && Ch() != u'}') Advance();
      if (Ch().isNull()) return Fail(QStringLiteral("unterminated comment: '}' expected"), r, cl);
      Advance();
    } else if (c == u'(' && Ch(1) == u'*') {
      int r = FRow, cl = FCol;
      Advance();
      Advance();
      while (!Ch().isNull() && !(Ch() == u'*' && Ch(1) == u')')) Advance();
      if (Ch().isNull()) return Fail(QStringLiteral("unterminated comment: '*)' expected"), r, cl);
      Advance();
      Advance();
    } else {
      return;
    }
  }
}

TToken TLexer::Scan() {
  SkipBlanks();
  TToken t;
  t.Row = FRow;
  t.Col = FCol;
  QChar c = Ch();
  if (c.isNull()) return t;
  if (c.isLetter() || c == u'_') {
    int start = FPos;
    while (Ch().isLetterOrNumber() || Ch() == u'_') Advance();
    t.Text = FSrc.mid(start, FPos - start);
    // Keywords match case-insensitively. For example, "begin" becomes "BEGIN", which gives
    // tkBegin, while "Begins" finds no match and becomes tkIdent.
    QByteArray up = t.Text.toUpper().toLatin1();
    int lo = tkAnd, hi = tkXor;
    while (lo <= hi) {
      int mid = (lo + hi) / 2;
      int cmp = std::strcmp(up.constData(), KTokenNames[mid]);
      if (cmp == 0) {
        t.Kind = TTokenKind(mid);
        return t;
      }
      if (cmp < 0) hi = mid - 1; else lo = mid + 1;
    }
    t.Kind = tkIdent;
    return t;
  }
  // '$' starts a hex literal only when a hex digit follows it, so a lone '$' falls through to the
  // unexpected-character error.
  if (c.isDigit() || (c == u'$' && (Ch(1).isDigit() || QStringLiteral("abcdefABCDEF").contains(Ch(1))))) {
    int start = FPos;
    if (c == u'$') {
      Advance();
      uint64_t v = 0;
      bool over = false;
      while (Ch().isDigit() || QStringLiteral("abcdefABCDEF").contains(Ch())) {
        // If the top four bits are already set, the next shift loses digits. Sixteen digits still
        // fit, so $FFFFFFFFFFFFFFFF becomes -1 as an Int64, while a seventeenth digit sets the
        // error.
        if (v >> 60) over = true;
        v = v * 16 + uint64_t(QString(Ch()).toInt(nullptr, 16));
        Advance();
      }
      if (over) Fail(QStringLiteral("integer constant too large"), t.Row, t.Col);
      t.Kind = tkIntLit;
      t.IntVal = int64_t(v);
      return t;
    }
    while (Ch().isDigit()) Advance();
    bool isFloat = false;
    // A '.' joins the number only when a digit follows it, so "1..5" scans as 1, '..', 5.
    if (Ch() == u'.' && Ch(1).isDigit()) {
      isFloat = true;
      Advance();
      while (Ch().isDigit()) Advance();
    }
    // The exponent needs a digit, optionally after a sign. The two Advance calls consume 'e'
    // together with either the sign or the first digit. Without a digit, "1e" scans as the integer
    // 1 followed by the identifier e.
    if ((Ch() == u'e' || Ch() == u'E') &&
        (Ch(1).isDigit() || ((Ch(1) == u'+' || Ch(1) == u'-') && Ch(2).isDigit()))) {
      isFloat = true;
      Advance();
      Advance();
      while (Ch().isDigit()) Advance();
    }
    QString text = FSrc.mid(start, FPos - start);
    if (isFloat) {
      t.Kind = tkFloatLit;
      t.FloatVal = text.toDouble();
    } else {
      bool ok = false;
      t.IntVal = text.toLongLong(&ok);
      if (!ok) {
        // Too large for Int64: read it as a float, as Pascal compilers do.
        t.Kind = tkFloatLit;
        t.FloatVal = text.toDouble();
        return t;
      }
      t.Kind = tkIntLit;
    }
    return t;
  }
  if (c == u'\'' || c == u'#') {
    // 'abc'#13#10'def' is one literal
    QString s;
    // Counts quoted parts as 2 and # codes as 1, so the kind can be decided below.
    int pieces = 0;
    for (;;) {
      if (Ch() == u'\'') {
        Advance();
        for (;;) {
          // A string cannot span lines. On failure the text read so far is kept and the literal
          // still ends.
          if (Ch().isNull() || Ch() == u'\n') {
            Fail(QStringLiteral("unterminated string: closing ' expected"), t.Row, t.Col);
            break;
          }
          if (Ch() == u'\'') {
            if (Ch(1) == u'\'') {
              s += u'\'';
              Advance();
              Advance();
              continue;
            }
            Advance();
            break;
          }
          s += Ch();
          Advance();
        }
        pieces += 2;
      } else if (Ch() == u'#') {
        Advance();
        uint32_t v = 0;
        bool any = false;
        if (Ch() == u'$') {
          Advance();
          while (Ch().isDigit() || QStringLiteral("abcdefABCDEF").contains(Ch())) {
            // The value is clamped at 0x10000 so a long digit run cannot overflow, and any code
            // above 65535 triggers the error. For example, #70000 fails and stores the character
            // 0.
            v = std::min<uint32_t>(v * 16 + uint32_t(QString(Ch()).toInt(nullptr, 16)), 0x10000);
            Advance();
            any = true;
          }
        } else {
          while (Ch().isDigit()) {
            v = std::min<uint32_t>(v * 10 + uint32_t(Ch().digitValue()), 0x10000);
            Advance();
            any = true;
          }
        }
        if (!any || v > 0xFFFF) Fail(QStringLiteral("character code 0..65535 expected after '#'"), t.Row, t.Col);
        s += QChar(char16_t(v & 0xFFFF));
        pieces += 1;
      } else {
        break;
      }
    }
    t.Text = s;
    // The result is a character literal only when the text has exactly one character. For example,
    // 'a' and #65 are characters, while 'a'#66 (two characters), '' (none) and #65'' (three
    // pieces) are strings.
    t.Kind = (pieces == 1 || (s.size() == 1 && pieces == 2)) ? tkCharLit : tkStrLit;
    if (s.size() != 1) t.Kind = tkStrLit;
    return t;
  }
  // Two-character symbols ('<>', '<=', '>=', '..', ':=') are finished by looking at the character
  // after the first one.
  Advance();
  switch (c.unicode()) {
    case u'+': t.Kind = tkPlus; break;
    case u'-': t.Kind = tkMinus; break;
    case u'*': t.Kind = tkStar; break;
    case u'/': t.Kind = tkSlash; break;
    case u'=': t.Kind = tkEq; break;
    case u'<':
      if (Ch() == u'>') { Advance(); t.Kind = tkNe; }
      else if (Ch() == u'=') { Advance(); t.Kind = tkLe; }
      else t.Kind = tkLt;
      break;
    case u'>':
      if (Ch() == u'=') { Advance(); t.Kind = tkGe; }
      else t.Kind = tkGt;
      break;
    case u'(': t.Kind = tkLParen; break;
    case u')': t.Kind = tkRParen; break;
    case u'[': t.Kind = tkLBracket; break;
    case u']': t.Kind = tkRBracket; break;
    case u'.':
      if (Ch() == u'.') { Advance(); t.Kind = tkDotDot; }
      else t.Kind = tkDot;
      break;
    case u',': t.Kind = tkComma; break;
    case u';': t.Kind = tkSemicolon; break;
    case u':':
      if (Ch() == u'=') { Advance(); t.Kind = tkAssign; }
      else t.Kind = tkColon;
      break;
    case u'@': t.Kind = tkAt; break;
    case u'^': t.Kind = tkCaret; break;
    default:
      Fail(QStringLiteral("unexpected character '%1'").arg(c), t.Row, t.Col);
      // An unknown character reports an error and returns end of file, so the token stream ends
      // there.
      t.Kind = tkEOF;
      break;
  }
  return t;
}

} // namespace zvengine
