#pragma once

#include <QLocale>
#include <QString>
#include <QStringView>

#include <optional>

namespace korvel {

/// Text forms of numbers and Booleans shared by the XML and JSON documents. Reads never raise:
/// what does not convert gives the caller's default.

/// A 64-bit integer: optional blanks, sign, then decimal digits or hexadecimal after `$` or `0x`.
std::optional<qint64> TextToInt64(QStringView text);

/// TextToInt64 truncated to 32 bits (stored values are small; scripts have 32-bit integers).
int TextToInteger(QStringView text, int dflt);

/// A number is false when zero, true otherwise; "True"/"False" in any letter case.
bool TextToBoolean(QStringView text, bool dflt);

/// A floating-point number in the given locale's format (no group separators); blanks around it
/// are allowed.
double TextToFloat(QStringView text, double dflt, const QLocale &locale = QLocale());

/// "True" or "False".
QString BooleanToText(bool value);

/// The general form with up to 15 significant digits in the locale's format.
QString FloatToText(double value, const QLocale &locale = QLocale());

} // namespace korvel
