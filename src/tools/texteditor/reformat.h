#pragma once

#include <QString>

namespace ziven {

enum class TReformatResult {
    Unparsable,  ///< the text does not parse (for the documents or a strict reader): nothing to do
    DataChanged, ///< the formatted text would not hold the same data
    Formatted,
};

/// Re-formats XML (xml true) or JSON text through the shared documents. The encoding name of
/// the XML declaration follows utf8 ("UTF-8", else "ISO-8859-1"). The result uses lineBreak,
/// without a line break at its end. Before it counts, original and result are read by Qt's
/// own readers: the documents trim values, drop comments and fill empty arrays, which must not
/// happen unnoticed.
TReformatResult ReformatCode(const QString &text, bool xml, bool utf8, const QString &lineBreak, QString *formatted);

/// The text without one line break at its end.
QString WithoutTrailingLineBreak(const QString &text);

} // namespace ziven
