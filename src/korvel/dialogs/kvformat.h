#pragma once

#include <QString>
#include <QVariantList>

#include <optional>

namespace korvel::detail {

/// Formats fmt with args by the classic Pascal format rules, with German number settings
/// (decimal ",", thousands "."):
///   "%" [index ":"] ["-"] [width] ["." precision] type, index/width/precision may be "*";
///   d (integer, precision = minimum digits), u (unsigned), x (upper-case hexadecimal),
///   e, f, g, n (floating point; n with thousands separators), s (text; precision = at most),
///   "%%" is a percent sign.
/// Empty when the format is malformed, an argument is missing, or an argument's type does not
/// fit its conversion (an integer for %f, a number for %s): callers then keep the raw text.
std::optional<QString> FormatPascal(const QString &fmt, const QVariantList &args);

} // namespace korvel::detail
