#pragma once

#include <QString>
#include <QStringView>

#include <cstdint>
#include <optional>

namespace ziven {

/// A colour value: 24 bits in blue-green-red byte order (red = bits 0-7, green 8-15, blue 16-23).
using TColor = std::uint32_t;
constexpr TColor clNone = 0x1FFFFFFF; ///< no colour
constexpr TColor clBlack = 0x000000;
constexpr TColor clWhite = 0xFFFFFF;

/// Written colour notations, the setting values "HTML" (#RRGGBB) and "Delphi" ($BBGGRR).
enum TColorMode : std::uint8_t { cmOther, cmHtml, cmDelphi };

/// The notation a setting value names, without regard to case; anything else is cmOther.
TColorMode ColorModeFromSetting(QStringView value);

// --- Integers -------------------------------------------------------------------------------

/// Exactly `digits` characters "0"/"1", bit digits-1 first down to bit 0 (bits above 63 are 0).
QString IntToBin(std::uint64_t value, int digits);

/// Sum of 2^(n-i) for each "1" at 1-based position i of a text of length n; every other
/// character counts as 0. Empty when a "1" stands 64 or more places from the end.
std::optional<std::uint64_t> BinToInt(QStringView text);

/// Decimal text (optional sign, digits only) as a signed 64-bit integer; empty when invalid or
/// out of range.
std::optional<std::int64_t> StrToInt64(QStringView text);

/// Hexadecimal text, with or without a leading "$", as an unsigned 64-bit integer; empty when
/// invalid or longer than 16 significant digits.
std::optional<std::uint64_t> HexToUInt64(QStringView text);

// --- The command line's conversions (each takes First, the entry's first word) ---------------

/// Ctrl+B: the decimal value (invalid text gives 0) in binary, 8 digits or as many as it needs.
QString DecimalToBinaryText(QStringView first);

/// Ctrl+D: the text read as binary, in decimal; empty (error signal) beyond 64 binary digits.
std::optional<QString> BinaryToDecimalText(QStringView first);

/// Ctrl+H: the decimal value (invalid text gives 0) in upper-case hexadecimal, at least 2 digits.
QString DecimalToHexText(QStringView first);

/// Ctrl+I: the text read as hexadecimal ("$" optional; invalid gives 0), in decimal.
QString HexToDecimalText(QStringView first);

/// Enter on "#..." or "$...": the hexadecimal pairs after the first character as decimal bytes
/// joined by ",", first to last in cmHtml, last to first in cmDelphi; empty in cmOther.
/// A pair that is not hexadecimal gives 0; "#fff" is two pairs, "ff" and "f", not a shorthand.
QString ColorCodeToBytes(QStringView first, TColorMode mode);

/// Whether Enter reads First as a byte triple: exactly two "," and no leading "#" or "$".
bool IsColorTriple(QStringView first);

/// Enter on "r,g,b": "#" + the parts (empty parts dropped) as 2-digit hexadecimal in cmHtml, "$"
/// + the parts reversed in cmDelphi, empty in cmOther. Text that is no number counts as 0; a
/// number outside 0..255 gives no result (error signal, nothing written).
std::optional<QString> BytesToColorCode(QStringView first, TColorMode mode);

/// The colour value of a code "#RRGGBB" or "$BBGGRR" (the first character is skipped; with "#"
/// red and blue are swapped); clNone when the rest is not a hexadecimal number of 32 bits.
TColor ColorCodeToColor(QStringView code);

/// `color` written as "#RRGGBB" (cmHtml) or "$BBGGRR" (cmDelphi), upper case; empty in cmOther.
QString ColorToCode(TColor color, TColorMode mode);

// --- Colour operations ----------------------------------------------------------------------

/// Each channel plus its increment, clamped to 0..255; with `keep`, the colour comes back
/// unchanged when a channel would pass 255.
TColor LightenColor(TColor color, int dr, int dg, int db, bool keep);

/// Each channel minus its decrement, clamped to 0..255; with `keep`, the colour comes back
/// unchanged when a channel would drop below 0.
TColor DarkenColor(TColor color, int dr, int dg, int db, bool keep);

/// `color` XOR 0xFFFFFF.
TColor InvertColor(TColor color);

/// 0.3 x red + 0.59 x green + 0.11 x blue.
double ColorBrightness(TColor color);

/// Black when the brightness is above 128, else white.
TColor ContrastColor(TColor color);

// --- Checksum -------------------------------------------------------------------------------

/// The program's checksum of `text`, eight upper-case hexadecimal digits (korvel::Checksum).
QString Checksum(QStringView text);

/// The checksum of a new GUID's braced upper-case text (korvel::ShortId).
QString ShortId();

} // namespace ziven
