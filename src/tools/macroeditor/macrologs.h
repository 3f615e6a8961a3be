#pragma once

#include <QAbstractListModel>
#include <QSize>
#include <QStringList>

#include <array>
#include <deque>

namespace ziven {

/// The macro editor's two logs (0: output, 1: debugger) and the one of them a list shows.
/// Appending adds rows, never copies a log; a log keeps its last MaxLines lines, and a first
/// line then says how many were dropped.
class TMacroLogs : public QAbstractListModel
{
    Q_OBJECT

public:
    enum TLog { lgOutput = 0, lgDebugger = 1 };
    static constexpr int MaxLines = 100000;

    explicit TMacroLogs(QObject *parent = nullptr);

    void Clear(int log);
    void Append(int log, const QString &text);
    /// Replaces the whole log by lines.
    void SetLines(int log, const QStringList &lines);
    /// Glues text to the first line (or makes it the first line of an empty log).
    void AppendToFirstLine(int log, const QString &text);
    /// Merges "name = value" lines (separated by CR): a line replaces the first one that starts
    /// with the same "name =" (ignoring case), else it is appended.
    void MergeVariables(int log, const QString &text);

    int Count(int log) const { return int(FLogs[size_t(log)].size()); }
    QString Line(int log, int row) const;
    QStringList Lines(int log) const;
    /// Lines dropped from the front of log since it was last cleared.
    qint64 Dropped(int log) const { return FDropped[size_t(log)]; }

    /// The log the model shows.
    int Shown() const { return FShown; }
    void Show(int log);
    void SetRowHeight(int height) { FRowHeight = height; }

    int rowCount(const QModelIndex &parent = QModelIndex()) const override;
    QVariant data(const QModelIndex &index, int role) const override;

private:
    int FirstKept(int log) const { return FDropped[size_t(log)] > 0 ? 1 : 0; }
    void Trim(int log);
    QString DroppedText(int log) const;

    std::array<std::deque<QString>, 2> FLogs;
    std::array<qint64, 2> FDropped{};
    int FShown = lgOutput;
    int FRowHeight = 16;
};

} // namespace ziven
