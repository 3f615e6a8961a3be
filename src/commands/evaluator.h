#pragma once

#include <korvel/kvexception.h>

#include <QStringView>

#include <cstdint>

namespace ziven {

/// Raised by TEvaluator for every failed evaluation: syntax, unknown identifier, division by
/// zero, a result beyond the float range, an integer operand outside 64 bits.
class EEvaluator : public korvel::TKVMessageException
{
public:
    using TKVMessageException::TKVMessageException;
};

/// The calculator's arithmetic: evaluates one expression in extended precision (long double).
///
/// Grammar, lowest precedence first, every level left-associative:
///   comparison := additive { ("=" | "<>" | "<" | "<=" | ">" | ">=" | "cmp") additive }
///   additive   := term { ("+" | "-" | "or" | "xor" | "bor" | "bxor") term }
///   term       := prefix { ("*" | "/" | "div" | "mod" | "and" | "shl" | "shr" | "band") prefix }
///   prefix     := ("+" | "-" | "not" | "bnot") prefix | operand
///   operand    := number | "(" comparison ")"
///   number     := digits ["." [digits]] [exponent] | "." digits [exponent]
///   exponent   := ("e" | "E") ["+" | "-"] digits
/// Comparisons and the logical operators give 1 or 0 (non-zero counts as true), "cmp" gives -1, 0
/// or 1. div, mod, shl, shr and the b-operators work on the operands rounded to signed 64-bit
/// integers; an operand outside that range, a zero divisor, -2^63 div -1 and a shift count outside
/// 0..63 are errors, never undefined behaviour. Keywords ignore letter case; any other
/// identifier is an error. The nesting of parentheses and prefix operators is capped.
class TEvaluator
{
public:
    /// The value of `text`; raises EEvaluator with a message naming the position (1-based).
    static long double Evaluate(QStringView text);

    /// Deepest nesting of parentheses and prefix operators accepted.
    static constexpr int MaxDepth = 256;

private:
    enum TToken : std::uint8_t {
        tkEnd, tkNumber, tkPlus, tkMinus, tkStar, tkSlash, tkOpen, tkClose,
        tkEqual, tkNotEqual, tkLess, tkLessEqual, tkGreater, tkGreaterEqual,
        tkCmp, tkOr, tkXor, tkBor, tkBxor, tkDiv, tkMod, tkAnd, tkShl, tkShr, tkBand,
        tkNot, tkBnot,
    };

    explicit TEvaluator(QStringView text);

    void Next();
    void ReadNumber();
    void ReadWord();
    [[noreturn]] void Fail(const QString &message) const;
    [[noreturn]] void FailAt(qsizetype position, const QString &message) const;
    QString TokenText() const;

    long double Comparison();
    long double Additive();
    long double Term();
    long double Prefix();
    long double Operand();

    std::int64_t ToInteger(long double value, qsizetype position) const;
    long double Checked(long double value, qsizetype position) const;

    QStringView FText;
    qsizetype FPos = 0;        // next character to read
    qsizetype FTokenStart = 0; // where the current token begins
    TToken FToken = tkEnd;
    long double FNumber = 0;
    int FDepth = 0;
};

} // namespace ziven
