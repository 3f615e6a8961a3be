/*
 * Expands a Pascal-style format string in one left-to-right pass, copying plain characters and
 * replacing each "%" specifier in place. The cursor i and the argument index next are shared with
 * the readNumber lambda, so "*" fields and explicit "index:" prefixes move the same argument
 * position that the conversion then consumes. The type predicates decide which QVariant types each
 * conversion accepts, and the number helpers turn Qt's C-locale output into German separators. Any
 * failure returns std::nullopt at once and drops the partial output.
 */
#include "kvformat.h"

#include <QMetaType>

#include <algorithm>
#include <cmath>

namespace korvel::detail {

namespace {

// Long and ULong count as integers too; the integer conversion treats them as 64-bit values, like
// LongLong.
bool IsInteger(const QVariant &v)
{
    switch (v.typeId()) {
    case QMetaType::Int: case QMetaType::UInt: case QMetaType::LongLong:
    case QMetaType::ULongLong: case QMetaType::Long: case QMetaType::ULong:
    case QMetaType::Short: case QMetaType::UShort: case QMetaType::SChar:
    case QMetaType::UChar:
        return true;
    default:
        return false;
    }
}

bool IsFloat(const QVariant &v)
{
    return v.typeId() == QMetaType::Double || v.typeId() == QMetaType::Float;
}

bool IsText(const QVariant &v)
{
    return v.typeId() == QMetaType::QString || v.typeId() == QMetaType::QByteArray
        || v.typeId() == QMetaType::QChar || v.typeId() == QMetaType::Char;
}

// Puts a dot before every group of three digits, counted from the right: "1234567" gives
// "1.234.567". "123" stays unchanged because i = 0 is never a split point.
QString GroupThousands(const QString &digits)
{
    QString out;
    const qsizetype n = digits.size();
    for (qsizetype i = 0; i < n; ++i) {
        if (i > 0 && (n - i) % 3 == 0)
            out += QLatin1Char('.');
        out += digits[i];
    }
    return out;
}

// Pascal's scientific form: mantissa with precision - 1 decimals and a signed exponent of at
// least three digits ("1,50000000000000E+002").
QString Scientific(double value, int precision)
{
    // Precision is clamped to 1..18 significant digits. Qt's 'e' form writes two exponent digits
    // ("1.5e+02"), so the exponent is split off, its sign kept and its digits padded to three.
    QString s = QString::number(value, 'e', qBound(1, precision, 18) - 1);
    const qsizetype e = s.indexOf(QLatin1Char('e'));
    QString mantissa = s.left(e);
    QString exponent = s.mid(e + 1);
    const QChar sign = exponent[0];
    exponent = exponent.mid(1).rightJustified(3, QLatin1Char('0'));
    mantissa.replace(QLatin1Char('.'), QLatin1Char(','));
    return mantissa + QLatin1Char('E') + sign + exponent;
}

QString General(double value, int precision)
{
    // toUpper only changes the exponent letter: 1e20 becomes "1E+20", and 1.5 becomes "1,5".
    QString s = QString::number(value, 'g', qBound(1, precision, 18));
    s.replace(QLatin1Char('.'), QLatin1Char(','));
    return s.toUpper();
}

} // namespace

std::optional<QString> FormatPascal(const QString &fmt, const QVariantList &args)
{
    QString out;
    qsizetype next = 0; // next argument index
    const qsizetype n = fmt.size();
    qsizetype i = 0;

    // Reads a decimal field or "*"; "*" consumes the next argument, which must be an integer. A
    // field with no digits yields -1 (absent) and still succeeds. Stopping once value exceeds
    // 100000 keeps value * 10 within int range.
    auto readNumber = [&](int &value) -> bool {
        if (i < n && fmt[i] == QLatin1Char('*')) {
            ++i;
            if (next >= args.size() || !IsInteger(args[next]))
                return false;
            value = args[next++].toInt();
            return true;
        }
        bool any = false;
        value = 0;
        while (i < n && fmt[i].isDigit()) {
            if (value > 100000)
                return false;
            value = value * 10 + fmt[i].digitValue();
            ++i;
            any = true;
        }
        if (!any)
            value = -1;
        return true;
    };

    while (i < n) {
        const QChar c = fmt[i++];
        if (c != QLatin1Char('%')) {
            out += c;
            continue;
        }
        // A lone "%" at the end of the format is malformed.
        if (i >= n)
            return std::nullopt;
        if (fmt[i] == QLatin1Char('%')) {
            out += QLatin1Char('%');
            ++i;
            continue;
        }
        // "%" [index ":"] ["-"] [width] ["." precision] type
        int first = -1;
        // The first number is ambiguous. Followed by ":" it is an argument index and resets next,
        // so "%1:s" formats args[1] and the next specifier continues with args[2]; otherwise it
        // becomes the width.
        if (!readNumber(first))
            return std::nullopt;
        int width = -1;
        if (i < n && fmt[i] == QLatin1Char(':')) {
            ++i;
            if (first < 0)
                return std::nullopt;
            next = first;
            first = -1;
        }
        bool left = false;
        if (i < n && fmt[i] == QLatin1Char('-')) {
            left = true;
            ++i;
        }
        if (first >= 0)
            width = first;
        else if (!readNumber(width))
            return std::nullopt;
        int precision = -1;
        if (i < n && fmt[i] == QLatin1Char('.')) {
            ++i;
            if (!readNumber(precision) || precision < 0)
                return std::nullopt;
        }
        // Each specifier consumes exactly one argument, and running out makes the whole format
        // fail.
        if (i >= n || next >= args.size())
            return std::nullopt;
        // The type letter is case-insensitive, so "%D" works like "%d".
        const QChar type = fmt[i++].toLower();
        const QVariant &arg = args[next++];
        QString text;
        switch (type.unicode()) {
        case 'd':
        case 'u':
        case 'x': {
            if (!IsInteger(arg))
                return std::nullopt;
            const bool wide = arg.typeId() == QMetaType::LongLong || arg.typeId() == QMetaType::ULongLong
                || arg.typeId() == QMetaType::Long || arg.typeId() == QMetaType::ULong;
            const bool isSigned = arg.typeId() != QMetaType::ULongLong && arg.typeId() != QMetaType::ULong;
            const qint64 signedValue = arg.toLongLong();
            // Only %d shows a sign. Subtracting the unsigned cast from 0 gives the magnitude even
            // for the most negative qint64, where negating the signed value would overflow.
            const bool negative = type == QLatin1Char('d') && isSigned && signedValue < 0;
            quint64 magnitude;
            if (negative)
                magnitude = 0 - static_cast<quint64>(signedValue);
            else if (isSigned && signedValue < 0) // %u and %x show a negative 32-bit value as its bits
                magnitude = wide ? static_cast<quint64>(signedValue) : static_cast<quint64>(signedValue) & 0xFFFFFFFFu;
            else
                magnitude = arg.toULongLong();
            // Example: %x with Int -1 gives magnitude 0xFFFFFFFF and text "FFFFFFFF"; "%.4d" with
            // 42 is zero-padded to "0042".
            QString digits = type == QLatin1Char('x') ? QString::number(magnitude, 16).toUpper()
                                                      : QString::number(magnitude);
            if (precision > digits.size())
                digits = digits.rightJustified(precision, QLatin1Char('0'));
            text = negative ? QLatin1Char('-') + digits : digits;
            break;
        }
        case 'e':
        case 'f':
        case 'g':
        case 'n': {
            if (!IsFloat(arg))
                return std::nullopt;
            const double value = arg.toDouble();
            // NaN and the infinities skip the precision rules and print as fixed words.
            if (!std::isfinite(value)) {
                text = std::isnan(value) ? QStringLiteral("NAN")
                                         : (value < 0 ? QStringLiteral("-INF") : QStringLiteral("INF"));
            } else if (type == QLatin1Char('e')) {
                text = Scientific(value, precision < 0 ? 15 : precision);
            } else if (type == QLatin1Char('g')) {
                text = General(value, precision < 0 ? 15 : precision);
            } else {
                // %f and %n default to two decimals and format the absolute value. The sign is
                // added back only if some digit is non-zero, so -0.001 with %f gives "0,00", not
                // "-0,00".
                QString s = QString::number(std::fabs(value), 'f', qBound(0, precision < 0 ? 2 : precision, 18));
                const qsizetype dot = s.indexOf(QLatin1Char('.'));
                QString whole = dot < 0 ? s : s.left(dot);
                const QString fraction = dot < 0 ? QString() : s.mid(dot + 1);
                if (type == QLatin1Char('n'))
                    whole = GroupThousands(whole);
                text = whole;
                if (!fraction.isEmpty())
                    text += QLatin1Char(',') + fraction;
                if (value < 0 && std::any_of(s.cbegin(), s.cend(), [](QChar d) { return d > QLatin1Char('0') && d <= QLatin1Char('9'); }))
                    text.prepend(QLatin1Char('-'));
            }
            break;
        }
        case 's': {
            if (!IsText(arg))
                return std::nullopt;
            text = arg.toString();
            // For %s the precision is a maximum length: "%.3s" of "Korvel" gives "Kor".
            if (precision >= 0 && precision < text.size())
                text.truncate(precision);
            break;
        }
        default:
            return std::nullopt;
        }
        // Width pads with spaces and never truncates; "-" pads on the right. So 42 gives "   42"
        // with "%5d" and "42   " with "%-5d". A negative width taken from "*" pads nothing.
        if (width > text.size())
            text = left ? text.leftJustified(width) : text.rightJustified(width);
        out += text;
    }
    return out;
}

} // namespace korvel::detail
