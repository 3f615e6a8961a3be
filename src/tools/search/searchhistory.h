#pragma once

#include <QString>
#include <QStringList>

namespace ziven {

/// Search and replace histories as the settings keep them: most recent first, joined with
/// "-|-". Empty entries are skipped both ways; a text that itself holds "-|-" comes back as
/// two entries, as stored files have always read.
inline constexpr QLatin1String HistorySeparator("-|-");
inline constexpr int HistoryLimit = 10;

QStringList SplitHistory(const QString &history);
/// The first HistoryLimit entries, empty ones skipped.
QString JoinHistory(const QStringList &entries);
/// Moves text to the front of entries (inserted, or taken from its old place); empty text
/// changes nothing.
void MoveToFront(QStringList &entries, const QString &text);

} // namespace ziven
