/*
 * Converts a history between the stored joined string and a list, and keeps the list most recent
 * first by moving a used text to the front.
 */
#include "searchhistory.h"

namespace ziven {

QStringList SplitHistory(const QString &history)
{
    return history.split(QString(HistorySeparator), Qt::SkipEmptyParts);
}

QString JoinHistory(const QStringList &entries)
{
    QStringList kept;
    // The limit counts positions, empty entries included, so an empty entry among the first ten
    // leaves fewer kept.
    for (qsizetype i = 0; i < entries.size() && i < HistoryLimit; ++i)
        if (!entries.at(i).isEmpty())
            kept.append(entries.at(i));
    return kept.join(HistorySeparator);
}

void MoveToFront(QStringList &entries, const QString &text)
{
    if (text.isEmpty())
        return;
    // The list finds its old place without regard to letter case.
    for (qsizetype i = entries.size() - 1; i >= 0; --i)
        if (entries.at(i).compare(text, Qt::CaseInsensitive) == 0)
            entries.removeAt(i);
    // Example: ["Foo", "bar", "FOO"] with "foo" becomes ["foo", "bar"].
    entries.prepend(text);
}

} // namespace ziven
