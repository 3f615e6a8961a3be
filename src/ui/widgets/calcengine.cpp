/*
 * Implements the calculator engine declared in the header, plus a separate formatter for the
 * command line. Digit, DecimalSeparator, Backspace and Negate edit the text entry FEntry while
 * FEntering is set. Operator and Equals read that entry as a double through Value, combine it with
 * FAccumulator via Apply, and leave the result in FValue with FEntering cleared. Apply is the only
 * place that sets FError. Every key method except ClearEntry, Paste and Clear returns early while
 * the error is set. FormatCalcResult shares no state with the engine.
 */
#include "calcengine.h"

#include <cmath>
#include <limits>

namespace ziven {

namespace {

// Counts digits from the first nonzero digit on and skips the sign and '.', so zeros before the
// first nonzero digit are free: "0.005" counts 1, "100" counts 3 and "0" counts 0.
int SignificantDigits(const QString &entry)
{
    int count = 0;
    bool leading = true;
    for (QChar c : entry) {
        if (!c.isDigit())
            continue;
        if (leading && c == QLatin1Char('0'))
            continue;
        leading = false;
        ++count;
    }
    return count;
}

} // namespace

double TCalcEngine::Value() const
{
    if (FError)
        return 0;
    if (FEntering)
        return FEntry.toDouble();
    return FValue;
}

QString TCalcEngine::FormatValue(double value)
{
    if (value == 0)
        return QStringLiteral("0"); // also for -0
    // Uses fifteen significant digits in general format, so 1/3 shows as 0,333333333333333 and
    // 1e20 switches to exponent form.
    QString text = QString::number(value, 'g', 15);
    text.replace(QLatin1Char('.'), QLatin1Char(','));
    text.replace(QLatin1Char('e'), QLatin1Char('E'));
    return text;
}

QString TCalcEngine::Display() const
{
    if (FError)
        return QStringLiteral("Fehler");
    // The entry is shown as typed, not reformatted, so "0," or "12,50" keep their trailing
    // separator and zeros.
    if (FEntering) {
        QString text = FEntry;
        text.replace(QLatin1Char('.'), QLatin1Char(','));
        return text;
    }
    return FormatValue(FValue);
}

void TCalcEngine::Digit(int digit)
{
    if (FError || digit < 0 || digit > 9)
        return;
    // The first digit after an operator or a result starts a new entry from "0", which the body
    // replacement below overwrites.
    if (!FEntering) {
        FEntry = QStringLiteral("0");
        FEntering = true;
    }
    // Once an entry is full, further digits are ignored; zeros before the first nonzero digit do
    // not count toward the limit.
    if (SignificantDigits(FEntry) >= MaxDigits)
        return;
    // The sign is split off so that a lone "0" body is replaced instead of extended: "0" plus 7
    // gives "7", "-0" plus 7 gives "-7", but "0." plus 7 gives "0.7".
    const bool negative = FEntry.startsWith(QLatin1Char('-'));
    const QString body = negative ? FEntry.mid(1) : FEntry;
    const QString next = body == QLatin1String("0") ? QString::number(digit) : body + QString::number(digit);
    FEntry = negative ? QLatin1Char('-') + next : next;
}

void TCalcEngine::DecimalSeparator()
{
    if (FError)
        return;
    if (!FEntering) {
        FEntry = QStringLiteral("0");
        FEntering = true;
    }
    // A second separator in the same entry is ignored.
    if (!FEntry.contains(QLatin1Char('.')))
        FEntry += QLatin1Char('.');
}

void TCalcEngine::Backspace()
{
    if (FError || !FEntering)
        return;
    // Removing the last character always leaves at least "0": "-5" chops to "-" and becomes "0",
    // so the sign goes with the last digit.
    FEntry.chop(1);
    if (FEntry.isEmpty() || FEntry == QLatin1String("-"))
        FEntry = QStringLiteral("0");
}

void TCalcEngine::Negate()
{
    if (FError)
        return;
    // While typing, only the entry text is toggled, so "0" becomes "-0". After a result, FValue
    // itself changes sign and FEntering stays false.
    if (FEntering) {
        if (FEntry.startsWith(QLatin1Char('-')))
            FEntry.remove(0, 1);
        else
            FEntry.prepend(QLatin1Char('-'));
    } else {
        FValue = -FValue;
    }
}

// Combines left and right, and opNone yields right unchanged. Division by zero and any non-finite
// result (1e308 × 10) set FError and yield 0, so callers check FError after the call.
double TCalcEngine::Apply(double left, TOperator op, double right)
{
    double result = right;
    switch (op) {
    case opAdd: result = left + right; break;
    case opSubtract: result = left - right; break;
    case opMultiply: result = left * right; break;
    case opDivide:
        if (right == 0) {
            FError = true;
            return 0;
        }
        result = left / right;
        break;
    case opNone: break;
    }
    if (!std::isfinite(result)) {
        FError = true;
        return 0;
    }
    return result;
}

void TCalcEngine::Operator(TOperator op)
{
    if (FError || op == opNone)
        return;
    // With no new entry since the last operator key, only the pending operator is swapped; nothing
    // is computed and FAccumulator stays.
    if (FPending != opNone && !FEntering) {
        FPending = op; // a second operator key corrects the first
        return;
    }
    const double current = Value();
    // Immediate execution, left to right. For 2 + 3 ×, at × FPending is opAdd, FAccumulator is 2
    // and current is 3, so FValue and FAccumulator become 5 and × becomes pending; then 4 = gives
    // 20.
    FValue = FPending != opNone ? Apply(FAccumulator, FPending, current) : current;
    // On error FPending and FEntering keep their old values; the error state blocks further keys
    // anyway.
    if (FError)
        return;
    FAccumulator = FValue;
    FPending = op;
    FEntering = false;
}

void TCalcEngine::Equals()
{
    if (FError)
        return;
    if (FPending != opNone) {
        // Without a new entry the accumulator serves as the second operand: 5 + = computes 5 + 5 =
        // 10.
        const double operand = FEntering ? Value() : FAccumulator;
        FValue = Apply(FAccumulator, FPending, operand);
        // The operation is remembered so that another "=" repeats it: after 5 + = gives 10, the
        // next "=" gives 10 + 5 = 15.
        FLastOperator = FPending;
        FLastOperand = operand;
        FPending = opNone;
    } else if (FLastOperator != opNone) {
        // The repeat takes the shown value as its left operand, and that value may be a fresh
        // entry: after 2 + 3 = (5), typing 7 and "=" gives 7 + 3 = 10.
        FValue = Apply(Value(), FLastOperator, FLastOperand);
    } else {
        FValue = Value();
    }
    FEntering = false;
}

void TCalcEngine::ClearEntry()
{
    if (FError) {
        Clear();
        return;
    }
    // Only the entry is reset; FPending and FAccumulator stay, so 2 + 9 CE 3 = gives 5.
    FEntry = QStringLiteral("0");
    FEntering = true;
}

bool TCalcEngine::Paste(const QString &text)
{
    // Validation works on a copy; FEntry, FError and the other fields change only after every
    // check has passed.
    QString entry = text.trimmed();
    entry.replace(QLatin1Char(','), QLatin1Char('.'));
    const bool negative = entry.startsWith(QLatin1Char('-'));
    // A leading '+' is accepted and dropped. Only one sign character is removed, so "--5" fails
    // the digit check.
    QString body = negative || entry.startsWith(QLatin1Char('+')) ? entry.mid(1) : entry;
    if (body.isEmpty() || body == QLatin1String(".") || body.count(QLatin1Char('.')) > 1)
        return false;
    for (QChar c : body) {
        // Only ASCII digits pass, so digits from other scripts that isDigit accepts are refused.
        if (c != QLatin1Char('.') && !(c.isDigit() && c.unicode() < 128))
            return false;
    }
    if (SignificantDigits(body) > MaxDigits)
        return false;
    // Leading zeros go, as if typed.
    while (body.size() > 1 && body.startsWith(QLatin1Char('0')) && body[1] != QLatin1Char('.'))
        body.remove(0, 1);
    // A bare fraction gets a leading zero, so ".5" becomes "0.5"; "00.5" was already cut to "0.5"
    // by the loop above.
    if (body.startsWith(QLatin1Char('.')))
        body.prepend(QLatin1Char('0'));
    // A valid paste ends an error state by resetting everything first, so any pending operation is
    // lost in that case.
    if (FError)
        Clear();
    FEntry = negative ? QLatin1Char('-') + body : body;
    FEntering = true;
    return true;
}

// Assigns a default-constructed engine, which resets every field to its initializer, including the
// remembered operation used by a repeated "=".
void TCalcEngine::Clear()
{
    *this = TCalcEngine();
}

// ---------------------------------------------------------------------------------------------

QString FormatCalcResult(long double value)
{
    // Infinite and NaN values give empty text.
    if (!std::isfinite(value))
        return QString();
    // Round to 3 decimals on the decimal digits of the value (15 significant, what a double
    // holds), half away from zero, so 1.0005 gives 1.001 although its binary value lies below.
    const QString sci = QString::number(double(value), 'e', 14); // d.dddddddddddddde±XX
    const bool negative = sci.startsWith(QLatin1Char('-'));
    const qsizetype ePos = sci.indexOf(QLatin1Char('e'));
    // digits holds the 15 mantissa digits without sign or point, and the exponent places the
    // decimal point: 1.0005 yields digits "100050000000000" with exponent 0.
    QString digits = sci.mid(negative ? 1 : 0, ePos - (negative ? 1 : 0));
    digits.remove(QLatin1Char('.'));
    int exponent = sci.mid(ePos + 1).toInt(); // value = 0.digits × 10^(exponent + 1)
    const int keep = exponent + 1 + 3;        // digits up to the third decimal
    // keep < 0 means an exponent of -5 or less, that is, a value below 0.0001, which rounds to 0.
    if (keep < 0) {
        digits.clear();
    } else if (keep < digits.size()) {
        // Rounds half away from zero on the first dropped digit. For 1.0005 keep is 4 and
        // digits[4] is '5', so "1000" becomes "1001", giving "+1,001". With keep 0 the truncation
        // empties digits and the carry below supplies "1": 0.0006 gives "+0,001".
        const bool up = digits[keep] >= QLatin1Char('5');
        digits.truncate(keep);
        if (up) {
            int i = int(digits.size()) - 1;
            for (; i >= 0; --i) {
                if (digits[i] == QLatin1Char('9')) {
                    digits[i] = QLatin1Char('0');
                } else {
                    digits[i] = QChar(digits[i].unicode() + 1);
                    break;
                }
            }
            // A carry past the first digit adds a leading 1 and one more integer place: for
            // 9.9996, "9999" becomes "0000", then "10000" with exponent 1, shown as "+10,00".
            if (i < 0) {
                digits.prepend(QLatin1Char('1'));
                ++exponent;
            }
        }
    }
    // Trailing zeros are dropped so digits holds only significant ones; the minimum of two
    // decimals is restored further down.
    while (digits.endsWith(QLatin1Char('0')))
        digits.chop(1);
    if (digits.isEmpty())
        return QStringLiteral("0,00"); // also for values that round to -0

    const QString sign = negative ? QStringLiteral("-") : QStringLiteral("+");
    const int integerDigits = exponent + 1;
    // More than 15 integer digits means a value of 1E15 or more.
    if (integerDigits > 15) {
        // General format switches to an exponent beyond 15 digits; no decimals are appended there.
        QString mantissa = digits.left(1);
        if (digits.size() > 1)
            mantissa += QLatin1Char(',') + digits.mid(1);
        return sign + mantissa + QLatin1Char('E') + QString::number(exponent);
    }
    QString whole;
    QString fraction;
    if (integerDigits <= 0) {
        whole = QStringLiteral("0");
        // Below 1 the fraction needs -integerDigits zeros in front: 0.0123 rounds to digits "12"
        // with integerDigits -1, giving "+0,012".
        fraction = QString(-integerDigits, QLatin1Char('0')) + digits;
    } else {
        // leftJustified restores integer zeros removed by the trailing-zero strip: 500 has digits
        // "5" and integerDigits 3, which gives "500", and the empty fraction is padded to "00".
        whole = digits.left(integerDigits).leftJustified(integerDigits, QLatin1Char('0'));
        fraction = digits.mid(integerDigits);
    }
    while (fraction.size() < 2)
        fraction += QLatin1Char('0');
    return sign + whole + QLatin1Char(',') + fraction;
}

} // namespace ziven
