#pragma once

#include <korvel/formatsettings.h>

#include <QString>
#include <QStringView>
#include <QVariantList>

#include <optional>

namespace korvel {

/// Fills `pattern` with `args` by the program's format rules: "%" [index ":"] ["-"] [width]
/// ["." precision] type, where index, width and precision may be "*" (taken from the next
/// argument) and type is one of d u x (integers), e f g n m (floating-point), s (text), p
/// (pointer-sized integer), letter case ignored; "%%" is a percent sign. Numbers use the decimal
/// and thousands separators of `settings`.
///
/// nullopt when the pattern is malformed, an argument is missing, or an argument's type does not
/// fit its specifier (a number for "%s", a text or a fraction for "%d").
std::optional<QString> TryFormat(QStringView pattern, const QVariantList &args, const TKVFormatSettings &settings);
std::optional<QString> TryFormat(QStringView pattern, const QVariantList &args);

/// TryFormat, or `pattern` unchanged when formatting fails.
QString FormatLenient(QStringView pattern, const QVariantList &args);

} // namespace korvel
