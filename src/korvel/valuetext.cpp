/*
 * Converts between text and integers, floating-point numbers and Booleans. TextToInt64 is the base
 * that the 32-bit and Boolean readers build on. Every reader gives the caller's default, or an
 * empty optional, instead of failing.
 */
#include "valuetext.h"

#include <cmath>

namespace korvel {

std::optional<qint64> TextToInt64(QStringView text)
{
    qsizetype i = 0;
    const qsizetype n = text.size();
    // Only leading characters up to U+0020 are skipped. A trailing blank reaches the digit loop
    // and makes the result empty.
    while (i < n && text[i].unicode() <= 32)
        ++i;
    bool negative = false;
    if (i < n && (text[i] == u'-' || text[i] == u'+')) {
        negative = text[i] == u'-';
        ++i;
    }
    bool hex = false;
    if (i < n && text[i] == u'$') {
        hex = true;
        ++i;
    } else if (i + 1 < n && text[i] == u'0' && (text[i + 1] == u'x' || text[i + 1] == u'X')) {
        hex = true;
        i += 2;
    }
    // Empty text, or a sign or prefix with no digits after it, gives no value.
    if (i >= n)
        return std::nullopt;
    quint64 value = 0;
    for (; i < n; ++i) {
        const char16_t c = text[i].unicode();
        int digit;
        if (c >= u'0' && c <= u'9')
            digit = c - u'0';
        else if (hex && c >= u'a' && c <= u'f')
            digit = c - u'a' + 10;
        else if (hex && c >= u'A' && c <= u'F')
            digit = c - u'A' + 10;
        else
            return std::nullopt;
        if (hex) {
            // Refuses a shift that would push set bits out of the 64 bits, so seventeen
            // significant hexadecimal digits give no value.
            if (value > (~quint64(0) >> 4))
                return std::nullopt;
            value = (value << 4) | quint64(digit);
        } else {
            // Decimal must fit a signed 64-bit number (one more for the negative end).
            const quint64 limit = negative ? quint64(1) << 63 : (quint64(1) << 63) - 1;
            // Checks value * 10 + digit <= limit without overflowing. For a positive number with
            // value 922337203685477580, digit 7 gives (9223372036854775807 - 7) / 10 =
            // 922337203685477580, which is accepted. Digit 8 gives 922337203685477579, which is
            // refused.
            if (value > (limit - quint64(digit)) / 10)
                return std::nullopt;
            value = value * 10 + quint64(digit);
        }
    }
    // Hexadecimal takes all 64 bits and wraps, as the stored "$FFFFFFFF" forms expect.
    const qint64 signedValue = qint64(value);
    // Negation is done in unsigned arithmetic, so "-9223372036854775808" (value 2^63) comes back
    // as the smallest qint64.
    return negative ? qint64(0 - quint64(signedValue)) : signedValue;
}

int TextToInteger(QStringView text, int dflt)
{
    const std::optional<qint64> v = TextToInt64(text);
    if (!v)
        return dflt;
    // Keeps the low 32 bits: "$FFFFFFFF" (4294967295) becomes -1, and 4294967296 becomes 0.
    return int(quint32(quint64(*v) & 0xFFFFFFFFu));
}

double TextToFloat(QStringView text, double dflt, const QLocale &locale)
{
    QLocale strict = locale;
    // Group separators are refused, so "1,000" in a locale that groups with commas gives the
    // default rather than 1000.
    strict.setNumberOptions(QLocale::RejectGroupSeparator);
    bool ok = false;
    const QString trimmed = text.toString().trimmed();
    const double v = strict.toDouble(trimmed, &ok);
    // Texts for infinity or NaN give the default as well.
    if (!ok || !std::isfinite(v))
        return dflt;
    return v;
}

bool TextToBoolean(QStringView text, bool dflt)
{
    const QStringView t = text.trimmed();
    if (t.compare(u"true", Qt::CaseInsensitive) == 0)
        return true;
    if (t.compare(u"false", Qt::CaseInsensitive) == 0)
        return false;
    // Integer forms, hexadecimal included, come first, so "0x0" is false. "0.0" then reads through
    // the default locale as false.
    if (const std::optional<qint64> v = TextToInt64(t))
        return *v != 0;
    bool ok = false;
    QLocale strict;
    strict.setNumberOptions(QLocale::RejectGroupSeparator);
    const double f = strict.toDouble(t, &ok);
    if (ok)
        return f != 0;
    return dflt;
}

QString BooleanToText(bool value)
{
    return value ? QStringLiteral("True") : QStringLiteral("False");
}

QString FloatToText(double value, const QLocale &locale)
{
    QLocale plain = locale;
    plain.setNumberOptions(QLocale::OmitGroupSeparator);
    // Fifteen significant digits keep 0.1 as "0.1" rather than the seventeen-digit form of its
    // binary value.
    return plain.toString(value, 'g', 15);
}

} // namespace korvel
