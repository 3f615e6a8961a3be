#pragma once

#include <commands/commandlist.h>

#include <QAbstractTableModel>
#include <QIcon>
#include <QTableView>

#include <array>

namespace ziven {

/// The row glyphs of the command manager's list, in the order they are tested.
enum TCommandGlyph : int {
    cgNone = -1,
    cgSortAscending = 0,
    cgSortDescending = 1,
    cgInvalid = 2,
    cgWeb = 3,
    cgMacro = 4,
};

/// The glyph of a row: invalid before web address before macro.
TCommandGlyph CommandGlyph(const TCommandItem &item);

/// The glyph as a small icon: the FontAwesome character when the font is installed, else a
/// plain character of the desktop font with the same meaning.
QIcon CommandGlyphIcon(TCommandGlyph glyph);

/// Sorts `list` by a column (0 shortcut, 1 description, 2 aliases) with the natural order of
/// digit runs; `column` -1 leaves the order. Stable, so equal texts keep their filter order.
void SortCommands(TCommandList &list, int column, bool ascending);

/// The list view's model: it reads the rows of a command list the window owns, one at a time as
/// the view paints them, so thousands of commands cost nothing until they scroll into view.
class TCommandsModel : public QAbstractTableModel
{
    Q_OBJECT

public:
    explicit TCommandsModel(const TCommandList &list, QObject *parent = nullptr);

    /// The list was rebuilt: the view asks for its rows again.
    void Reset();
    void SetSortColumn(int column, bool ascending);

    int rowCount(const QModelIndex &parent = {}) const override;
    int columnCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;

private:
    const TCommandList &FList;
    int FSortColumn = -1;
    bool FSortAscending = true;
};

/// The command list's view: type-ahead finds the first command whose shortcut equals the typed
/// text (ignoring case) from the current row on, not the first that starts with it.
class TCommandsView : public QTableView
{
    Q_OBJECT

public:
    explicit TCommandsView(QWidget *parent = nullptr);
    void keyboardSearch(const QString &search) override;

private:
    QString FSearch;
    qint64 FLastKey = 0;
};

} // namespace ziven
