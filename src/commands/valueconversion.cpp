/*
 * Parses and writes the integer and colour notations the command line converts: decimal, binary
 * and hexadecimal text to 64-bit integers and back, and colour codes to byte lists and TColor
 * values. The parsers return an empty optional on bad or out-of-range text. The command-line
 * wrappers either turn that into 0 or pass it on as an error signal. The colour helpers split a
 * TColor into channels with red in the low byte and rebuild it through Rgb, which clamps each
 * channel.
 */
#include "valueconversion.h"

#include <korvel/checksum.h>

#include <QStringList>

#include <algorithm>
#include <limits>

namespace ziven {

namespace {

// Value of one hexadecimal digit in either case, or -1 for any other character, which callers
// treat as invalid text.
int HexDigit(QChar ch)
{
    if (ch >= u'0' && ch <= u'9')
        return ch.unicode() - u'0';
    if (ch >= u'A' && ch <= u'F')
        return ch.unicode() - u'A' + 10;
    if (ch >= u'a' && ch <= u'f')
        return ch.unicode() - u'a' + 10;
    return -1;
}

// Optional sign and at least one digit, of any length.
bool IsDecimalNumber(QStringView text)
{
    // Only one sign is stripped, so "+-5" fails the digit test, and a lone sign leaves empty text,
    // which is no number.
    if (text.startsWith(u'+') || text.startsWith(u'-'))
        text = text.mid(1);
    return !text.isEmpty() && std::all_of(text.begin(), text.end(), [](QChar ch) { return ch >= u'0' && ch <= u'9'; });
}

// Channel extraction follows TColor's layout with red in the low byte; bits above 23 are dropped.
int Red(TColor c) { return static_cast<int>(c & 0xFF); }
int Green(TColor c) { return static_cast<int>((c >> 8) & 0xFF); }
int Blue(TColor c) { return static_cast<int>((c >> 16) & 0xFF); }

// Each channel is clamped to 0..255 before packing, so the lighten and darken helpers may pass
// sums out of range: Rgb(300, -5, 12) is red 255, green 0, blue 12.
TColor Rgb(int r, int g, int b)
{
    return static_cast<TColor>(std::clamp(r, 0, 255)) | static_cast<TColor>(std::clamp(g, 0, 255)) << 8
           | static_cast<TColor>(std::clamp(b, 0, 255)) << 16;
}

// Upper-case hexadecimal padded to at least two digits but never cut: 5 gives "05", 300 gives
// "12C".
QString Hex2(std::uint64_t value)
{
    return QString::number(value, 16).toUpper().rightJustified(2, u'0');
}

} // namespace

TColorMode ColorModeFromSetting(QStringView value)
{
    if (value.compare(u"HTML", Qt::CaseInsensitive) == 0)
        return cmHtml;
    if (value.compare(u"Delphi", Qt::CaseInsensitive) == 0)
        return cmDelphi;
    return cmOther;
}

// A negative `digits` gives empty text; the bit < 64 test comes before the shift because shifting
// a 64-bit value by 64 or more is undefined.
QString IntToBin(std::uint64_t value, int digits)
{
    QString out;
    out.reserve(std::max(digits, 0));
    for (int bit = digits - 1; bit >= 0; --bit)
        out += bit < 64 && (value >> bit) & 1 ? u'1' : u'0';
    return out;
}

// Bits are placed by distance from the end, so "0101" and "101" both give 5; leading zeros of any
// count are allowed, but a "1" followed by 64 characters fails.
std::optional<std::uint64_t> BinToInt(QStringView text)
{
    std::uint64_t value = 0;
    const qsizetype n = text.size();
    for (qsizetype i = 0; i < n; ++i) {
        if (text[i] != u'1')
            continue;
        const qsizetype power = n - 1 - i;
        if (power > 63)
            return std::nullopt;
        value |= std::uint64_t{1} << power;
    }
    return value;
}

std::optional<std::int64_t> StrToInt64(QStringView text)
{
    qsizetype i = 0;
    bool negative = false;
    if (i < text.size() && (text[i] == u'+' || text[i] == u'-'))
        negative = text[i++] == u'-';
    // Empty text or a sign alone is invalid.
    if (i == text.size())
        return std::nullopt;
    // Accumulate as a negative number: its range reaches -2^63.
    std::int64_t value = 0;
    constexpr std::int64_t min = std::numeric_limits<std::int64_t>::min();
    for (; i < text.size(); ++i) {
        const QChar ch = text[i];
        if (ch < u'0' || ch > u'9')
            return std::nullopt;
        const int digit = ch.unicode() - u'0';
        // Rejects the digit when value * 10 - digit would fall below the minimum; integer division
        // rounds toward zero, which is the ceiling for these negative quotients, so the test is
        // exact.
        if (value < (min + digit) / 10)
            return std::nullopt;
        value = value * 10 - digit;
    }
    // "9223372036854775808" accumulates to the minimum and is rejected here, while
    // "-9223372036854775808" returns it.
    if (!negative) {
        if (value == min)
            return std::nullopt;
        value = -value;
    }
    return value;
}

std::optional<std::uint64_t> HexToUInt64(QStringView text)
{
    if (text.startsWith(u'$'))
        text = text.mid(1);
    if (text.isEmpty())
        return std::nullopt;
    std::uint64_t value = 0;
    for (const QChar ch : text) {
        const int digit = HexDigit(ch);
        // A set top nibble means the next shift would push bits out, so at most 16 significant
        // digits fit; leading zeros keep value 0 and pass.
        if (digit < 0 || value >> 60 != 0)
            return std::nullopt;
        value = value << 4 | static_cast<std::uint64_t>(digit);
    }
    return value;
}

QString DecimalToBinaryText(QStringView first)
{
    // Invalid text becomes 0, and a negative value becomes its two's-complement pattern, so "-1"
    // gives 64 ones.
    const auto value = static_cast<std::uint64_t>(StrToInt64(first).value_or(0));
    int digits = 8;
    // Widens past 8 digits until no bits remain above: 300 gives "100101100". The limit of 64
    // keeps the shift defined.
    while (digits < 64 && value >> digits != 0)
        ++digits;
    return IntToBin(value, digits);
}

std::optional<QString> BinaryToDecimalText(QStringView first)
{
    const auto value = BinToInt(first);
    if (!value)
        return std::nullopt;
    return QString::number(*value);
}

QString DecimalToHexText(QStringView first)
{
    // Negative input shows its 64-bit two's-complement pattern: "-1" gives "FFFFFFFFFFFFFFFF".
    return Hex2(static_cast<std::uint64_t>(StrToInt64(first).value_or(0)));
}

QString HexToDecimalText(QStringView first)
{
    return QString::number(HexToUInt64(first).value_or(0));
}

QString ColorCodeToBytes(QStringView first, TColorMode mode)
{
    if (mode == cmOther || first.isEmpty())
        return QString();
    // The appended blank gives an odd digit count a final one-character pair, and is dropped by
    // the halving when the count is even: "#fff" gives "255,15", "#FF8000" gives "255,128,0".
    const QString digits = first.mid(1).toString() + u' ';
    const qsizetype pairs = digits.size() / 2;
    QStringList bytes;
    for (qsizetype k = 0; k < pairs; ++k) {
        // Delphi codes hold the bytes in reverse order, so "$0080FF" also gives "255,128,0".
        const qsizetype pair = mode == cmHtml ? k : pairs - 1 - k;
        const QString text = digits.mid(pair * 2, 2).trimmed();
        // A pair beginning with "$" is forced to 0 rather than parsed, because HexToUInt64 would
        // strip the "$".
        bytes += QString::number(text.startsWith(u'$') ? 0 : HexToUInt64(text).value_or(0));
    }
    return bytes.join(u',');
}

bool IsColorTriple(QStringView first)
{
    return first.count(u',') == 2 && !first.startsWith(u'#') && !first.startsWith(u'$');
}

std::optional<QString> BytesToColorCode(QStringView first, TColorMode mode)
{
    if (mode == cmOther)
        return QString();
    QStringList parts = first.toString().split(u',', Qt::SkipEmptyParts);
    // Reversing first puts the red byte last in Delphi codes: "255,128,0" gives "#FF8000" in HTML
    // mode and "$0080FF" in Delphi mode.
    if (mode == cmDelphi)
        std::reverse(parts.begin(), parts.end());
    QString code = mode == cmHtml ? QStringLiteral("#") : QStringLiteral("$");
    for (const QString &part : parts) {
        // Text that is no number reads as 0; a number, however long, must be a byte.
        const auto value = StrToInt64(part);
        if (IsDecimalNumber(part) && (!value || *value < 0 || *value > 255))
            return std::nullopt;
        code += Hex2(static_cast<std::uint64_t>(value.value_or(0)));
    }
    return code;
}

TColor ColorCodeToColor(QStringView code)
{
    // The first character is skipped unchecked; only "#" triggers the byte swap.
    const auto value = HexToUInt64(code.mid(1).trimmed());
    if (!value || *value > 0xFFFFFFFF)
        return clNone;
    auto color = static_cast<TColor>(*value);
    // Swaps bytes 0 and 2 and keeps bits 8-15 and 24-31: "#FF8000" reads 0xFF8000 and becomes
    // 0x0080FF, which is red 255.
    if (code.startsWith(u'#'))
        color = (color & 0xFF00FF00) | (color & 0xFF) << 16 | (color >> 16 & 0xFF);
    return color;
}

QString ColorToCode(TColor color, TColorMode mode)
{
    switch (mode) {
    case cmHtml:
        return u'#' + Hex2(Red(color)) + Hex2(Green(color)) + Hex2(Blue(color));
    case cmDelphi:
        return u'$' + Hex2(Blue(color)) + Hex2(Green(color)) + Hex2(Red(color));
    default:
        return QString();
    }
}

TColor LightenColor(TColor color, int dr, int dg, int db, bool keep)
{
    const int r = Red(color) + dr, g = Green(color) + dg, b = Blue(color) + db;
    // (250,10,10) lightened by 10 on each channel gives (255,20,20) through clamping, or the input
    // unchanged with keep.
    if (keep && (r > 255 || g > 255 || b > 255))
        return color;
    return Rgb(r, g, b);
}

TColor DarkenColor(TColor color, int dr, int dg, int db, bool keep)
{
    const int r = Red(color) - dr, g = Green(color) - dg, b = Blue(color) - db;
    if (keep && (r < 0 || g < 0 || b < 0))
        return color;
    return Rgb(r, g, b);
}

TColor InvertColor(TColor color)
{
    // Only the low 24 bits flip; any higher bits, such as those of clNone, stay set.
    return color ^ 0xFFFFFF;
}

double ColorBrightness(TColor color)
{
    return 0.3 * Red(color) + 0.59 * Green(color) + 0.11 * Blue(color);
}

TColor ContrastColor(TColor color)
{
    // A brightness of exactly 128 still gives white; pure white scores 255.
    return ColorBrightness(color) > 128 ? clBlack : clWhite;
}

QString Checksum(QStringView text)
{
    return korvel::Checksum(text);
}

QString ShortId()
{
    return korvel::ShortId();
}

} // namespace ziven
