#pragma once

#include <commands/commanditem.h>

#include <QPoint>
#include <QPointer>
#include <QString>
#include <QWidget>

#include <vector>

class QListWidget;

namespace ziven {

class TCommandList;

/// The suggestion list that drops down under the command line while several commands match.
///
/// There is at most one, reached through the class-level operations: Show creates it (or refills
/// the existing one), Hide destroys it. It never takes the keyboard focus: the command line keeps
/// it and forwards the selection keys (SelectPrev/SelectNext/SelectFirst/SelectLast). Choosing a
/// row (double click, or Alt+n while it should ever get the keys itself) sends the row's shortcut
/// as "run this command line" on the application channel of the shared bus and hides the list.
/// GUI thread only.
class TFormLookup : public QWidget
{
    Q_OBJECT

public:
    /// Fills and shows the list at `origin` (screen point: left edge and bottom of the entry),
    /// `width` wide, highlighting `shortCut` in the rows. An existing list given fewer than two
    /// commands is hidden instead and the result is false. owner (may be null) lends its font and
    /// keeps the list above it.
    static bool Show(const TCommandList &commands, const QPoint &origin, const QString &shortCut,
                     int width, QWidget *owner = nullptr);
    /// Destroys the list; true when one existed.
    static bool Hide();
    static bool IsVisible();
    /// Shortcut of the selected row; empty when the list is not visible or nothing is selected.
    static QString SelectedShortCut();
    static bool SelectPrev(int step);
    static bool SelectNext(int step);
    static bool SelectFirst();
    static bool SelectLast();

    /// The list itself while it exists (tests, the command line's positioning); else null.
    static TFormLookup *Instance();

    int RowCount() const;
    int SelectedIndex() const;
    const TCommandItem &Command(int row) const { return FCommands.at(size_t(row)); }
    QString HighlightText() const { return FShortCut; }
    QListWidget *List() const { return lbxLookup; }

    /// The badge text of a row: "ALT + n" for the first nine rows, empty for the others.
    static QString BadgeText(int row);

protected:
    void keyPressEvent(QKeyEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    explicit TFormLookup(QWidget *owner);
    void Fill(const TCommandList &commands);
    void SetSelectedIndex(int index);
    /// Sends the shortcut as a command line to run and hides the list.
    void RunShortCut(const QString &shortCut);

    friend class TLookupDelegate;

    QListWidget *lbxLookup = nullptr;
    QString FShortCut;
    std::vector<TCommandItem> FCommands; // the rows' private copies, in row order
    static QPointer<TFormLookup> FInstance;
};

} // namespace ziven
