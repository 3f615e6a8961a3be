/*
 * Implements a printf-like formatter over a QVariantList. TryFormat walks the pattern once and
 * reads each specifier's optional index, alignment, width and precision. It checks the matching
 * argument's QVariant type with the Is* helpers and renders integers and text itself.
 * Floating-point values go to FormatFloat, which calls snprintf and then puts in the settings'
 * separators. Any malformed specifier, missing argument or unfitting type makes the whole call
 * return nullopt, and FormatLenient then falls back to the pattern itself.
 */
#include "kvformat.h"

#include <QLocale>

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace korvel {

namespace {

// Bool counts as integral, so "%d" of true gives "1"; doubles and strings are refused rather than
// converted.
bool IsIntegral(const QVariant &v)
{
    switch (v.typeId()) {
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
    case QMetaType::Long:
    case QMetaType::ULong:
    case QMetaType::Short:
    case QMetaType::UShort:
    case QMetaType::Bool:
        return true;
    default:
        return false;
    }
}

// Decides whether "%u", "%x" and "%p" keep the full value: a 32-bit signed -1 prints as
// "FFFFFFFF", a 64-bit -1 as sixteen F's.
bool Is64Bit(const QVariant &v)
{
    const int t = v.typeId();
    return t == QMetaType::LongLong || t == QMetaType::ULongLong || t == QMetaType::Long || t == QMetaType::ULong;
}

bool IsFloating(const QVariant &v)
{
    const int t = v.typeId();
    return t == QMetaType::Double || t == QMetaType::Float;
}

// Only these types pass "%s"; a number given for "%s" fails the whole format.
bool IsText(const QVariant &v)
{
    const int t = v.typeId();
    return t == QMetaType::QString || t == QMetaType::QChar || t == QMetaType::QByteArray || t == QMetaType::Char;
}

// Puts the separator before each position whose remaining digit count is a multiple of three:
// "1234567" with ',' gives "1,234,567", and three or fewer digits come back unchanged. Expects
// bare digits, no sign.
QString GroupThousands(const QString &digits, QChar separator)
{
    QString out;
    const qsizetype n = digits.size();
    for (qsizetype i = 0; i < n; ++i) {
        if (i > 0 && (n - i) % 3 == 0)
            out += separator;
        out += digits[i];
    }
    return out;
}

QString FormatFloat(QChar type, double value, int precision, const TKVFormatSettings &fs)
{
    // NaN and the infinities get fixed words before snprintf sees them.
    if (std::isnan(value))
        return QStringLiteral("NAN");
    if (std::isinf(value))
        return value < 0 ? QStringLiteral("-INF") : QStringLiteral("INF");
    char buffer[512];
    if (type == u'e') {
        // Precision counts significant digits here (15 when none was given, else 1 to 18). For
        // precision 3 and 1234.5, "%.2E" gives "1.23E+03", which is rebuilt as "1.23E+003" with
        // the settings' decimal separator.
        const int digits = precision < 0 ? 15 : std::clamp(precision, 1, 18);
        std::snprintf(buffer, sizeof buffer, "%.*E", digits - 1, value);
        QString text = QString::fromLatin1(buffer);
        const qsizetype e = text.indexOf(u'E');
        QString mantissa = text.left(e);
        const int exp = text.mid(e + 1).toInt();
        mantissa.replace(u'.', fs.DecimalSeparator);
        return mantissa + QStringLiteral("E") + (exp < 0 ? u'-' : u'+')
               + QStringLiteral("%1").arg(std::abs(exp), 3, 10, QLatin1Char('0'));
    }
    if (type == u'g') {
        // The exponent keeps a sign only when negative and loses its padding: 1e20 gives "1E+20"
        // and then "1E20", and 1e-5 gives "1E-05" and then "1E-5".
        const int digits = precision < 0 ? 15 : std::clamp(precision, 1, 18);
        std::snprintf(buffer, sizeof buffer, "%.*G", digits, value);
        QString text = QString::fromLatin1(buffer);
        const qsizetype e = text.indexOf(u'E');
        QString mantissa = e < 0 ? text : text.left(e);
        QString exponent;
        if (e >= 0)
            exponent = QStringLiteral("E") + QString::number(text.mid(e + 1).toInt());
        mantissa.replace(u'.', fs.DecimalSeparator);
        return mantissa + exponent;
    }
    // f, n, m: fixed decimals, n and m with thousands separators
    const int decimals = precision < 0 ? 2 : std::clamp(precision, 0, 18);
    if (std::fabs(value) >= 1e300)
        return FormatFloat(u'g', value, -1, fs); // fixed notation would not fit the buffer
    // Decimals default to 2 when no precision was given; precision 0 yields no fraction and no
    // decimal separator.
    std::snprintf(buffer, sizeof buffer, "%.*f", decimals, value);
    QString text = QString::fromLatin1(buffer);
    QString sign;
    // The sign is split off so grouping sees only digits: 'n' of -1234.5 gives "-1234.50" and then
    // "-1,234.50" with a ',' separator.
    if (text.startsWith(u'-')) {
        sign = QStringLiteral("-");
        text.remove(0, 1);
    }
    const qsizetype dot = text.indexOf(u'.');
    QString integer = dot < 0 ? text : text.left(dot);
    const QString fraction = dot < 0 ? QString() : text.mid(dot + 1);
    // 'n' and 'm' produce the same text here; only 'f' skips grouping.
    if (type != u'f')
        integer = GroupThousands(integer, fs.ThousandSeparator);
    return sign + integer + (fraction.isEmpty() ? QString() : QString(fs.DecimalSeparator) + fraction);
}

} // namespace

// One pass over the pattern: i is the cursor and argIndex the next argument to use, and readNumber
// moves both.
std::optional<QString> TryFormat(QStringView pattern, const QVariantList &args, const TKVFormatSettings &settings)
{
    QString out;
    qsizetype argIndex = 0;
    qsizetype i = 0;
    const qsizetype n = pattern.size();
    const auto readNumber = [&](int &value) -> bool {
        // a number or "*"; false when neither stands here
        if (i < n && pattern[i] == u'*') {
            ++i;
            // A "*" takes the next argument, which must be integral; clamping to -1..100000 makes
            // a negative width or precision act as if none had been given.
            if (argIndex >= args.size() || !IsIntegral(args[argIndex]))
                return false;
            value = static_cast<int>(std::clamp<qlonglong>(args[argIndex++].toLongLong(), -1, 100000));
            return true;
        }
        if (i >= n || pattern[i] < u'0' || pattern[i] > u'9')
            return false;
        value = 0;
        while (i < n && pattern[i] >= u'0' && pattern[i] <= u'9') {
            // Long digit runs saturate at 100000 instead of overflowing int.
            value = std::min(value * 10 + (pattern[i].unicode() - u'0'), 100000);
            ++i;
        }
        return true;
    };
    while (i < n) {
        const QChar ch = pattern[i];
        if (ch != u'%') {
            out += ch;
            ++i;
            continue;
        }
        ++i;
        // "%%" consumes no argument.
        if (i < n && pattern[i] == u'%') {
            out += u'%';
            ++i;
            continue;
        }
        bool leftAlign = false;
        int width = -1;
        int precision = -1;
        {
            // An index is a number followed by ':'; otherwise the cursor and argIndex are both
            // rewound, because a "*" may already have taken an argument. "%5d" thus reads 5 as the
            // width. "%1:s" uses args[1], and the specifiers after it continue from args[2].
            const qsizetype save = i;
            const qsizetype saveArg = argIndex;
            int index = 0;
            if (readNumber(index) && i < n && pattern[i] == u':') {
                ++i;
                argIndex = index;
            } else {
                i = save;
                argIndex = saveArg;
            }
        }
        if (i < n && pattern[i] == u'-') {
            leftAlign = true;
            ++i;
        }
        {
            const qsizetype save = i;
            // Width is optional. When a "*" fails for lack of an argument, the cursor goes back so
            // '*' is read as the type and rejected.
            if (!readNumber(width)) {
                i = save;
                width = -1;
            }
        }
        // A '.' must be followed by a number or "*"; "%.d" fails.
        if (i < n && pattern[i] == u'.') {
            ++i;
            if (!readNumber(precision))
                return std::nullopt;
        }
        // A pattern ending inside a specifier, such as "abc %", fails.
        if (i >= n)
            return std::nullopt;
        const QChar type = pattern[i].toLower();
        ++i;
        // The negative check catches an index taken from "*", whose value can be -1.
        if (argIndex < 0 || argIndex >= args.size())
            return std::nullopt;
        const QVariant &arg = args[argIndex++];
        QString piece;
        switch (type.unicode()) {
        case u'd':
        case u'u':
        case u'x':
        case u'p': {
            if (!IsIntegral(arg))
                return std::nullopt;
            QString digits;
            bool negative = false;
            // The negation is done in unsigned arithmetic, so the most negative 64-bit value still
            // prints its digits.
            if (type == u'd') {
                const qlonglong v = arg.toLongLong();
                negative = v < 0;
                digits = QString::number(negative ? -static_cast<qulonglong>(v) : static_cast<qulonglong>(v));
            } else {
                qulonglong v = arg.toULongLong();
                // UInt and the 64-bit types keep their value; smaller signed types are cut to 32
                // bits, so a Short of -1 prints "FFFFFFFF" for 'x'.
                if (!Is64Bit(arg) && arg.typeId() != QMetaType::UInt)
                    v = static_cast<quint32>(arg.toLongLong());
                digits = type == u'u' ? QString::number(v) : QString::number(v, 16).toUpper();
                if (type == u'p')
                    precision = std::max(precision, 16);
            }
            // For integers, precision is a minimum digit count padded with zeros after the sign:
            // "%.5d" of -42 gives "-00042".
            if (precision > 0 && digits.size() < precision)
                digits = QString(precision - digits.size(), u'0') + digits;
            piece = negative ? QStringLiteral("-") + digits : digits;
            break;
        }
        case u'e':
        case u'f':
        case u'g':
        case u'n':
        case u'm':
            if (!IsFloating(arg))
                return std::nullopt;
            piece = FormatFloat(type, arg.toDouble(), precision, settings);
            break;
        case u's':
            if (!IsText(arg))
                return std::nullopt;
            // Byte arrays are read as UTF-8. Precision truncates, so "%.3s" of "abcdef" gives
            // "abc".
            piece = arg.typeId() == QMetaType::QByteArray ? QString::fromUtf8(arg.toByteArray()) : arg.toString();
            if (precision >= 0 && piece.size() > precision)
                piece.truncate(precision);
            break;
        default:
            return std::nullopt;
        }
        // Width is a minimum padded with spaces: "%-5s" of "ab" gives "ab" plus three spaces;
        // longer pieces are never cut.
        if (width > piece.size()) {
            const QString pad(width - piece.size(), u' ');
            piece = leftAlign ? piece + pad : pad + piece;
        }
        out += piece;
    }
    return out;
}

std::optional<QString> TryFormat(QStringView pattern, const QVariantList &args)
{
    return TryFormat(pattern, args, FormatSettings());
}

QString FormatLenient(QStringView pattern, const QVariantList &args)
{
    // Returns the pattern text itself when the pattern or the arguments do not fit.
    return TryFormat(pattern, args).value_or(pattern.toString());
}

} // namespace korvel
