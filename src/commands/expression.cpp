/*
 * Decides whether a typed line is a calculation and evaluates it. IsExpression requires an
 * operator from the table and a leading sign, parenthesis or digit, and can space out the text.
 * EvaluateExpression runs the spaced text through TEvaluator and hands the result to an optional
 * recorder. The text functions turn a long double into the comma-decimal form shown to the user.
 */
#include "expression.h"

#include "evaluator.h"

#include <algorithm>
#include <charconv>
#include <cmath>

namespace ziven {

namespace {

// The operator table: an expression must contain one of these (case-sensitive).
// The command line's other decisions rely on this exact list; extend it nowhere else.
const char16_t *const OperatorTable[] = {
    u"+", u"-", u"*", u"/", u"=", u"<", u">", u"or", u"and", u"not", u"div", u"mod", u"shl", u"shr",
};

bool IsNumeric(QChar ch) { return (ch >= u'0' && ch <= u'9') || ch == u'.'; }

TFormulaRecorder &Recorder()
{
    static TFormulaRecorder recorder;
    return recorder;
}

} // namespace

bool IsExpression(QString &formula, bool beautify)
{
    bool hasOperator = false;
    for (const char16_t *op : OperatorTable) {
        if (formula.contains(QStringView(op))) {
            hasOperator = true;
            break;
        }
    }
    if (!hasOperator)
        return false;

    // The tests run on a copy without blanks and with commas as decimal points, so "1,5 + 1" is
    // checked as "1.5+1".
    QString f = formula;
    f.remove(u' ');
    f.replace(u',', u'.');

    // A blank goes before each change between number characters and others, and before a leading
    // non-number. For example, "2or3" becomes "2 or 3"; the evaluator needs this because a word
    // may continue with digits.
    if (beautify) {
        QString spaced;
        spaced.reserve(f.size() * 2);
        for (qsizetype i = 0; i < f.size(); ++i) {
            const bool numeric = IsNumeric(f[i]);
            if (i == 0 ? !numeric : numeric != IsNumeric(f[i - 1]))
                spaced += u' ';
            spaced += f[i];
        }
        formula = spaced;
    }

    if (f.isEmpty())
        return false;
    const QChar first = f[0];
    // "notes" contains "not" and passes the operator test, but fails here because it starts with a
    // letter.
    return first == u'+' || first == u'-' || first == u'(' || IsNumeric(first);
}

bool EvaluateExpression(const QString &formula, long double &sum, bool &failed)
{
    sum = 0;
    failed = false;
    QString f = formula;
    // f is spaced by this call, and that spaced text is what gets evaluated and recorded.
    if (!IsExpression(f, true))
        return false;
    try {
        sum = TEvaluator::Evaluate(f);
    } catch (const EEvaluator &) {
        sum = 0;
        failed = true;
        return true;
    }
    if (const TFormulaRecorder &record = Recorder()) {
        try {
            record(FormulaStorageKey(f), sum);
        } catch (const std::exception &) {
            failed = true;
        }
    }
    return true;
}

void SetFormulaRecorder(TFormulaRecorder recorder)
{
    Recorder() = std::move(recorder);
}

// The spaced "1.5 + 1" gives the key "FORMULA_1,5_+_1".
QString FormulaStorageKey(const QString &tidied)
{
    QString key = tidied;
    key.replace(u' ', u'_');
    key.replace(u'.', u',');
    return QStringLiteral("FORMULA_") + key;
}

QString FloatToGeneralText(long double value, int precision)
{
    precision = std::clamp(precision, 1, 21); // more digits than a long double holds say nothing
    if (!std::isfinite(value))
        return std::isnan(value) ? QStringLiteral("NAN") : (value > 0 ? QStringLiteral("INF") : QStringLiteral("-INF"));
    if (value == 0)
        return QStringLiteral("0");

    // "d.ddde±x" with exactly `precision` digits, correctly rounded, locale-independent.
    char buffer[128];
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, value,
                                      std::chars_format::scientific, precision - 1);
    const std::string_view text(buffer, static_cast<std::size_t>(result.ptr - buffer));
    const std::size_t ePos = text.find('e');
    QString digits;
    bool negative = false;
    for (std::size_t i = 0; i < ePos; ++i) {
        if (text[i] == '-')
            negative = true;
        else if (text[i] != '.')
            digits += QLatin1Char(text[i]);
    }
    int exponent = 0;
    // from_chars for integers does not accept a leading "+", so it is stepped over; a "-" is
    // parsed as the sign.
    std::from_chars(text.data() + ePos + 1 + (text[ePos + 1] == '+' ? 1 : 0), text.data() + text.size(), exponent);
    while (digits.size() > 1 && digits.endsWith(u'0'))
        digits.chop(1);

    QString out = negative ? QStringLiteral("-") : QString();
    // With precision 6, 1234.5 arrives as "1.23450e+03", giving digits "12345" and exponent 3, and
    // is written "1234,5". 0.00012 has exponent -4 and becomes "0,00012".
    if (exponent >= -4 && exponent < precision) { // 0.0001 is written fixed, 0.00001 as 1E-5
        if (exponent < 0) {
            out += QStringLiteral("0,") + QString(-exponent - 1, u'0') + digits;
        } else if (digits.size() <= exponent + 1) {
            out += digits + QString(exponent + 1 - digits.size(), u'0');
        } else {
            out += digits.left(exponent + 1) + u',' + digits.mid(exponent + 1);
        }
    } else {
        out += digits.left(1);
        if (digits.size() > 1)
            out += u',' + digits.mid(1);
        out += u'E' + QString::number(exponent);
    }
    return out;
}

QString CalcResultText(long double value)
{
    // Rounded to three decimals, half away from zero, as a "%.3n" formatting does.
    const long double scaled = value * 1000;
    const long double rounded = std::isfinite(scaled) ? std::round(scaled) / 1000 : value;
    QString text = FloatToGeneralText(rounded);
    const qsizetype ePos = text.indexOf(u'E');
    QString mantissa = ePos < 0 ? text : text.left(ePos);
    const QString exponent = ePos < 0 ? QString() : text.mid(ePos);
    if (!mantissa.contains(u','))
        mantissa += u',';
    // At least two decimals: 2.5 becomes "2,50" and 0 becomes "0,00".
    while (mantissa.size() - mantissa.indexOf(u',') - 1 < 2)
        mantissa += u'0';
    // Only positive values get a sign, so 2.5 ends as "+2,50" while 0 stays unsigned.
    return (rounded > 0 ? QStringLiteral("+") : QString()) + mantissa + exponent;
}

} // namespace ziven
