/*
 * Holds two logs as deques of lines and shows one of them at a time as a flat list model. Each
 * edit sends the model's begin/end notifications only when it touches the shown log, so a view
 * gets single-row inserts instead of resets. Append and SetLines end in Trim, which cuts a block
 * from the front once a log passes MaxLines and keeps row 0 as a counter of dropped lines.
 * FDropped also tells whether that counter row exists, read through FirstKept. Show swaps the
 * visible log with a full reset.
 */
#include "macrologs.h"

namespace ziven {

TMacroLogs::TMacroLogs(QObject *parent) : QAbstractListModel(parent)
{
}

// The count is the running total in FDropped, so it grows over successive trims until Clear or
// SetLines sets it back to 0.
QString TMacroLogs::DroppedText(int log) const
{
    return QStringLiteral("%1 frühere Zeilen verworfen").arg(FDropped[size_t(log)]);
}

void TMacroLogs::Clear(int log)
{
    // Only the shown log is in the view, so only its change needs a reset; the other log changes
    // without notifying anyone.
    const bool shown = log == FShown;
    if (shown)
        beginResetModel();
    FLogs[size_t(log)].clear();
    FDropped[size_t(log)] = 0;
    if (shown)
        endResetModel();
}

void TMacroLogs::Append(int log, const QString &text)
{
    auto &lines = FLogs[size_t(log)];
    // The new row's index is the old size, read before the push.
    const int row = int(lines.size());
    if (log == FShown)
        beginInsertRows(QModelIndex(), row, row);
    lines.push_back(text);
    if (log == FShown)
        endInsertRows();
    Trim(log);
}

void TMacroLogs::Trim(int log)
{
    auto &lines = FLogs[size_t(log)];
    if (int(lines.size()) <= MaxLines)
        return;
    // A tenth at once: the front is not moved for every new line.
    const int first = FirstKept(log);
    // Example: with no counter row yet and 100001 lines, first is 0 and drop is 1 + 10000 + 1 =
    // 10002; the extra row makes room for the counter pushed below, so the log ends at 90000 rows
    // including it. With a counter row, the same size drops 10001 rows starting at row 1 and again
    // leaves 90000.
    const int drop = int(lines.size()) - MaxLines + MaxLines / 10 + (first == 0 ? 1 : 0);
    const bool shown = log == FShown;
    if (shown)
        beginRemoveRows(QModelIndex(), first, first + drop - 1);
    lines.erase(lines.begin() + first, lines.begin() + first + drop);
    FDropped[size_t(log)] += drop;
    if (shown)
        endRemoveRows();
    // The first trim has no counter row yet, so an empty row is inserted at 0 and filled below;
    // later trims overwrite that row in place.
    if (first == 0) {
        if (shown)
            beginInsertRows(QModelIndex(), 0, 0);
        lines.push_front(QString());
        if (shown)
            endInsertRows();
    }
    lines.front() = DroppedText(log);
    if (shown)
        emit dataChanged(index(0), index(0));
}

void TMacroLogs::SetLines(int log, const QStringList &lines)
{
    const bool shown = log == FShown;
    if (shown)
        beginResetModel();
    auto &target = FLogs[size_t(log)];
    // The reset comes before the copy, and Trim then cuts a list longer than MaxLines while
    // notifying the shown view.
    target.assign(lines.cbegin(), lines.cend());
    FDropped[size_t(log)] = 0;
    if (shown)
        endResetModel();
    Trim(log);
}

void TMacroLogs::AppendToFirstLine(int log, const QString &text)
{
    auto &lines = FLogs[size_t(log)];
    if (lines.empty()) {
        Append(log, text);
        return;
    }
    lines.front() += text;
    if (log == FShown)
        emit dataChanged(index(0), index(0));
}

void TMacroLogs::MergeVariables(int log, const QString &text)
{
    auto &lines = FLogs[size_t(log)];
    for (const QString &line : text.split(u'\r', Qt::SkipEmptyParts)) {
        const qsizetype equals = line.indexOf(u'=');
        // The key keeps the "=" itself, so "x = 5" matches rows starting with "x =" but not "xy =
        // 1"; a line without "=" is compared as a whole prefix.
        const QString key = equals >= 0 ? line.left(equals + 1) : line;
        bool replaced = false;
        // The search starts past the counter row, so the dropped-lines text is never taken for a
        // variable.
        for (size_t row = size_t(FirstKept(log)); row < lines.size(); ++row) {
            if (lines[row].startsWith(key, Qt::CaseInsensitive)) {
                lines[row] = line;
                if (log == FShown)
                    emit dataChanged(index(int(row)), index(int(row)));
                replaced = true;
                break;
            }
        }
        // Appending can trigger Trim and shift rows; the next line's search starts over from the
        // top, so the shift does not matter.
        if (!replaced)
            Append(log, line);
    }
}

QString TMacroLogs::Line(int log, int row) const
{
    const auto &lines = FLogs[size_t(log)];
    // A row outside the log gives an empty string instead of failing.
    return row >= 0 && size_t(row) < lines.size() ? lines[size_t(row)] : QString();
}

QStringList TMacroLogs::Lines(int log) const
{
    const auto &lines = FLogs[size_t(log)];
    return QStringList(lines.cbegin(), lines.cend());
}

void TMacroLogs::Show(int log)
{
    if (log == FShown)
        return;
    beginResetModel();
    FShown = log;
    endResetModel();
}

int TMacroLogs::rowCount(const QModelIndex &parent) const
{
    // A valid parent asks for children, which a flat list does not have.
    return parent.isValid() ? 0 : int(FLogs[size_t(FShown)].size());
}

QVariant TMacroLogs::data(const QModelIndex &index, int role) const
{
    if (!index.isValid())
        return {};
    switch (role) {
    case Qt::DisplayRole:
        return Line(FShown, index.row());
    case Qt::ToolTipRole: {
        // The hint is the line under the pointer.
        const QString text = Line(FShown, index.row()).trimmed();
        return text.isEmpty() ? QVariant() : QVariant(text);
    }
    case Qt::SizeHintRole:
        // Every row reports the height set by SetRowHeight; a width of 0 does not widen the list.
        return QSize(0, FRowHeight);
    default:
        return {};
    }
}

} // namespace ziven
