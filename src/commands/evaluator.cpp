/*
 * Evaluates one arithmetic expression by recursive descent. Next turns the text into tokens one at
 * a time. Each grammar level calls the next tighter level for its operands and loops over its own
 * operators, so every level associates left. The lexer state (position, token start, current token
 * and its number) is shared by all levels; each level reads FToken to choose its operator before
 * calling Next to move past it. Every error throws EEvaluator with a 1-based position.
 */
#include "evaluator.h"

#include <charconv>
#include <cmath>
#include <limits>
#include <string>

namespace ziven {

namespace {

struct TKeyword
{
    const char16_t *Text;
    int Token;
};

bool IsDigit(QChar ch) { return ch >= u'0' && ch <= u'9'; }
bool IsWordStart(QChar ch) { return (ch >= u'a' && ch <= u'z') || (ch >= u'A' && ch <= u'Z') || ch == u'_'; }
bool IsWordChar(QChar ch) { return IsWordStart(ch) || IsDigit(ch); }

// 2^63 is the first value past the int64_t range; the range test in ToInteger compares against it
// without converting it to an integer.
constexpr long double TwoPow63 = 9223372036854775808.0L; // exact in the 64-bit mantissa

} // namespace

TEvaluator::TEvaluator(QStringView text)
    : FText(text)
{
}

long double TEvaluator::Evaluate(QStringView text)
{
    TEvaluator evaluator(text);
    // The first token must be read before Comparison, since every level starts by looking at
    // FToken.
    evaluator.Next();
    const long double value = evaluator.Comparison();
    // Tokens left after a complete expression, as in "1 2", are an error rather than ignored.
    if (evaluator.FToken != tkEnd)
        evaluator.Fail(QStringLiteral("Expected an operator, found %1").arg(evaluator.TokenText()));
    return value;
}

void TEvaluator::Fail(const QString &message) const
{
    FailAt(FTokenStart, message);
}

void TEvaluator::FailAt(qsizetype position, const QString &message) const
{
    // Positions are kept 0-based and shown 1-based, so "1+x" reports the x at position 3.
    throw EEvaluator(QStringLiteral("%1 at position %2").arg(message).arg(position + 1));
}

QString TEvaluator::TokenText() const
{
    if (FToken == tkEnd)
        return QStringLiteral("the end of the expression");
    return QStringLiteral("\"%1\"").arg(FText.mid(FTokenStart, FPos - FTokenStart));
}

void TEvaluator::Next()
{
    while (FPos < FText.size() && FText[FPos].isSpace())
        ++FPos;
    FTokenStart = FPos;
    if (FPos >= FText.size()) {
        FToken = tkEnd;
        return;
    }
    const QChar ch = FText[FPos];
    const QChar next = FPos + 1 < FText.size() ? FText[FPos + 1] : QChar();
    // A dot starts a number only when a digit follows, so ".5" is read but a lone "." falls
    // through to the unexpected-character error.
    if (IsDigit(ch) || (ch == u'.' && IsDigit(next))) {
        ReadNumber();
        return;
    }
    if (IsWordStart(ch)) {
        ReadWord();
        return;
    }
    ++FPos;
    switch (ch.unicode()) {
    case u'+': FToken = tkPlus; return;
    case u'-': FToken = tkMinus; return;
    case u'*': FToken = tkStar; return;
    case u'/': FToken = tkSlash; return;
    case u'(': FToken = tkOpen; return;
    case u')': FToken = tkClose; return;
    case u'=': FToken = tkEqual; return;
    case u'<':
        // "<>" is not-equal and "<=" is less-or-equal; any other follower is left for the next
        // token, so "<5" is less followed by 5.
        if (next == u'>') { ++FPos; FToken = tkNotEqual; }
        else if (next == u'=') { ++FPos; FToken = tkLessEqual; }
        else FToken = tkLess;
        return;
    case u'>':
        if (next == u'=') { ++FPos; FToken = tkGreaterEqual; }
        else FToken = tkGreater;
        return;
    default:
        Fail(QStringLiteral("Unexpected character \"%1\"").arg(ch));
    }
}

// number := digits ["." [digits]] [exponent] | "." digits [exponent]
void TEvaluator::ReadNumber()
{
    const qsizetype start = FPos;
    while (FPos < FText.size() && IsDigit(FText[FPos]))
        ++FPos;
    if (FPos < FText.size() && FText[FPos] == u'.') {
        ++FPos;
        while (FPos < FText.size() && IsDigit(FText[FPos]))
            ++FPos;
    }
    // An "e" belongs to the number only when digits follow it; otherwise it starts a word.
    if (FPos < FText.size() && (FText[FPos] == u'e' || FText[FPos] == u'E')) {
        qsizetype p = FPos + 1;
        if (p < FText.size() && (FText[p] == u'+' || FText[p] == u'-'))
            ++p;
        if (p < FText.size() && IsDigit(FText[p])) {
            while (p < FText.size() && IsDigit(FText[p]))
                ++p;
            FPos = p;
        }
    }
    // from_chars is independent of the C locale, which Qt sets from the environment.
    std::string digits;
    digits.reserve(static_cast<std::size_t>(FPos - start) + 1);
    // ".5" becomes "0.5". Only ASCII digits, dot, e and sign lie in the range, so casting each to
    // char loses nothing.
    if (FText[start] == u'.')
        digits += '0';
    for (qsizetype i = start; i < FPos; ++i)
        digits += static_cast<char>(FText[i].unicode());
    long double value = 0;
    const auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
    FToken = tkNumber;
    // A literal too large for long double, such as "1e99999", ends in an error rather than
    // infinity.
    if (ec != std::errc() || end != digits.data() + digits.size() || !std::isfinite(value))
        Fail(QStringLiteral("Number %1 out of range").arg(TokenText()));
    FNumber = value;
}

void TEvaluator::ReadWord()
{
    static const TKeyword keywords[] = {
        {u"cmp", tkCmp}, {u"or", tkOr}, {u"xor", tkXor}, {u"bor", tkBor}, {u"bxor", tkBxor},
        {u"div", tkDiv}, {u"mod", tkMod}, {u"and", tkAnd}, {u"shl", tkShl}, {u"shr", tkShr},
        {u"band", tkBand}, {u"not", tkNot}, {u"bnot", tkBnot},
    };
    while (FPos < FText.size() && IsWordChar(FText[FPos]))
        ++FPos;
    const QStringView word = FText.mid(FTokenStart, FPos - FTokenStart);
    for (const TKeyword &keyword : keywords) {
        // Keywords match in any case, so "DIV" and "div" are the same operator; a word that only
        // starts with a keyword, like "divx", matches none.
        if (word.compare(QStringView(keyword.Text), Qt::CaseInsensitive) == 0) {
            FToken = static_cast<TToken>(keyword.Token);
            return;
        }
    }
    FToken = tkEnd;
    Fail(QStringLiteral("Unknown identifier \"%1\"").arg(word));
}

long double TEvaluator::Checked(long double value, qsizetype position) const
{
    if (!std::isfinite(value))
        FailAt(position, QStringLiteral("Result out of range"));
    return value;
}

// Integer operators take their operands rounded half to even, as the float unit does by default.
std::int64_t TEvaluator::ToInteger(long double value, qsizetype position) const
{
    // With the default rounding mode, 2.5 gives 2 and 3.5 gives 4.
    const long double rounded = std::nearbyint(value);
    // Written as a negated range test so NaN fails it too; the accepted range is -2^63 up to but
    // not including 2^63.
    if (!(rounded >= -TwoPow63 && rounded < TwoPow63))
        FailAt(position, QStringLiteral("Integer operand out of the 64-bit range"));
    return static_cast<std::int64_t>(rounded);
}

// comparison := additive { ("=" | "<>" | "<" | "<=" | ">" | ">=" | "cmp") additive }
long double TEvaluator::Comparison()
{
    long double left = Additive();
    for (;;) {
        const TToken op = FToken;
        if (op != tkEqual && op != tkNotEqual && op != tkLess && op != tkLessEqual
            && op != tkGreater && op != tkGreaterEqual && op != tkCmp)
            return left;
        Next();
        const long double right = Additive();
        switch (op) {
        // The bool result turns into 1 or 0 and chaining works on that, so "1 < 2 < 3" ends up
        // comparing 1 < 3.
        case tkEqual: left = left == right; break;
        case tkNotEqual: left = left != right; break;
        case tkLess: left = left < right; break;
        case tkLessEqual: left = left <= right; break;
        case tkGreater: left = left > right; break;
        case tkGreaterEqual: left = left >= right; break;
        // Only cmp reaches here: 3 cmp 5 gives -1, 5 cmp 5 gives 0, 7 cmp 5 gives 1.
        default: left = left < right ? -1 : (left > right ? 1 : 0); break;
        }
    }
}

// additive := term { ("+" | "-" | "or" | "xor" | "bor" | "bxor") term }
long double TEvaluator::Additive()
{
    long double left = Term();
    for (;;) {
        const TToken op = FToken;
        if (op != tkPlus && op != tkMinus && op != tkOr && op != tkXor && op != tkBor && op != tkBxor)
            return left;
        // Saved before Next moves FTokenStart, so overflow and integer errors point at the
        // operator.
        const qsizetype at = FTokenStart;
        Next();
        const long double right = Term();
        switch (op) {
        case tkPlus: left = Checked(left + right, at); break;
        case tkMinus: left = Checked(left - right, at); break;
        // Logical or and xor test only for non-zero: 2 or 0 gives 1, 2 xor 3 gives 0.
        case tkOr: left = (left != 0) || (right != 0); break;
        case tkXor: left = (left != 0) != (right != 0); break;
        case tkBor: left = static_cast<long double>(ToInteger(left, at) | ToInteger(right, at)); break;
        default: left = static_cast<long double>(ToInteger(left, at) ^ ToInteger(right, at)); break;
        }
    }
}

// term := prefix { ("*" | "/" | "div" | "mod" | "and" | "shl" | "shr" | "band") prefix }
long double TEvaluator::Term()
{
    long double left = Prefix();
    for (;;) {
        const TToken op = FToken;
        if (op != tkStar && op != tkSlash && op != tkDiv && op != tkMod && op != tkAnd
            && op != tkShl && op != tkShr && op != tkBand)
            return left;
        const qsizetype at = FTokenStart; // errors of the operation point at its operator
        Next();
        const long double right = Prefix();
        switch (op) {
        case tkStar:
            left = Checked(left * right, at);
            break;
        case tkSlash:
            // Tested first so x / 0 reports division by zero instead of an infinity caught by
            // Checked.
            if (right == 0)
                FailAt(at, QStringLiteral("Division by zero"));
            left = Checked(left / right, at);
            break;
        case tkDiv:
        case tkMod: {
            const std::int64_t a = ToInteger(left, at), b = ToInteger(right, at);
            if (b == 0)
                FailAt(at, QStringLiteral("Division by zero"));
            // -2^63 div -1 has no 64-bit result and traps in hardware; x mod -1 is always 0.
            if (b == -1 && op == tkMod)
                left = 0;
            else if (b == -1 && a == std::numeric_limits<std::int64_t>::min())
                FailAt(at, QStringLiteral("Integer overflow"));
            else
                left = static_cast<long double>(op == tkDiv ? a / b : a % b);
            break;
        }
        case tkAnd:
            left = (left != 0) && (right != 0);
            break;
        case tkShl:
        case tkShr: {
            const std::int64_t a = ToInteger(left, at), count = ToInteger(right, at);
            // Shifting a 64-bit value by 64 or more is undefined in C++, so counts outside 0..63
            // are refused before shifting.
            if (count < 0 || count > 63)
                FailAt(at, QStringLiteral("Shift count %1 outside 0..63").arg(count));
            // Both shifts work on the bit pattern: shr fills with zeros, also for negatives.
            const auto bits = static_cast<std::uint64_t>(a);
            // The unsigned result is read back as signed: -1 shr 60 gives 15, and 1 shl 63 gives
            // -2^63.
            left = static_cast<long double>(
                static_cast<std::int64_t>(op == tkShl ? bits << count : bits >> count));
            break;
        }
        default:
            left = static_cast<long double>(ToInteger(left, at) & ToInteger(right, at));
            break;
        }
    }
}

// prefix := ("+" | "-" | "not" | "bnot") prefix | operand
long double TEvaluator::Prefix()
{
    const TToken op = FToken;
    if (op != tkPlus && op != tkMinus && op != tkNot && op != tkBnot)
        return Operand();
    // Prefix operators recurse once per operator, so "- - - 1" counts against the same depth limit
    // as parentheses.
    if (++FDepth > MaxDepth)
        Fail(QStringLiteral("Expression nested deeper than %1 levels").arg(MaxDepth));
    const qsizetype at = FTokenStart;
    Next();
    const long double value = Prefix();
    // Restored only on the way out. An error leaves FDepth raised, which does not matter because
    // Evaluate's evaluator goes away with the exception.
    --FDepth;
    switch (op) {
    case tkPlus: return value;
    case tkMinus: return -value;
    // not gives 1 for zero and 0 for anything else; bnot works on the integer, so bnot 5 gives -6.
    case tkNot: return value == 0;
    default: return static_cast<long double>(~ToInteger(value, at));
    }
}

// operand := number | "(" comparison ")"
long double TEvaluator::Operand()
{
    if (FToken == tkNumber) {
        const long double value = FNumber;
        Next();
        return value;
    }
    if (FToken != tkOpen)
        Fail(QStringLiteral("Expected a number or \"(\", found %1").arg(TokenText()));
    // Parentheses share the depth counter with prefix operators; the count goes down only after
    // the matching ")" is found.
    if (++FDepth > MaxDepth)
        Fail(QStringLiteral("Expression nested deeper than %1 levels").arg(MaxDepth));
    Next();
    const long double value = Comparison();
    if (FToken != tkClose)
        Fail(QStringLiteral("Expected \")\", found %1").arg(TokenText()));
    --FDepth;
    Next();
    return value;
}

} // namespace ziven
