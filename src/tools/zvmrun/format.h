#pragma once

#include <QString>
#include <QVariantList>

namespace zvmrun {

// Fills a pattern with the arguments by the %d %u %x %s %f %g %e %n %m %p %c rules, with width,
// precision, '-' and '*'. Lenient: when the pattern does not fit the arguments, the pattern
// itself comes back unchanged.
QString FormatLenient(const QString& pattern, const QVariantList& args);

} // namespace zvmrun
