#pragma once

#include "todolist.h"

#include <korvel/observer.h>

#include <QDialog>
#include <QPointer>

class QAction;
class QButtonGroup;
class QLabel;
class QLineEdit;
class QMenu;
class QToolButton;
class QTreeWidget;
class QTreeWidgetItem;

namespace ziven {

/// "ToDo-Liste": shows and edits the application's to-do list. Every change is saved at once
/// and announced on the bus (application channel, "to-do list changed").
class TFormToDoList : public QDialog, public korvel::IKVObServerClient
{
    Q_OBJECT

public:
    /// list: the list to edit (borrowed); null = the shared services' list.
    explicit TFormToDoList(TZVToDoList *list = nullptr, QWidget *parent = nullptr);
    ~TFormToDoList() override;

    /// Opens the window modally; true when it closed with OK. When it is open already it is
    /// restored and brought to the front, and the result is false. The window's size goes into
    /// the settings afterwards and the settings file is saved.
    static bool Execute();
    static TFormToDoList *Instance();

    /// Adds the trimmed text of the entry field (Enter).
    void AddEntry();
    /// Gives the selected entries a priority (stamped now), as the buttons do.
    void ApplyPriority(TZVToDoPriority priority);
    /// Ticks or clears the done mark of the given row and, with several rows selected, of all.
    void SetDone(QTreeWidgetItem *row, bool done);
    /// Removes the selected entries (after the question).
    void DeleteSelected();
    /// Removes every done entry (after the question).
    void DeleteDone();
    /// Renames the one selected entry (asks for the new text).
    void RenameSelected();
    /// Fills the rows from the (sorted) list, keeping the selection.
    void FillList();

    QLineEdit *edtItem = nullptr;
    QToolButton *btnPriorityHigh = nullptr;
    QToolButton *btnPriorityNormal = nullptr;
    QToolButton *btnPriorityLow = nullptr;
    QTreeWidget *lvToDo = nullptr;
    QAction *xctDeleteDone = nullptr;

    /// The entry a row shows.
    int EntryOf(const QTreeWidgetItem *row) const;

    /// A change made elsewhere (a macro) is shown at once; rows point at entries by position.
    void ObServerNotification(int typeId, int actionId, std::intptr_t dataPtr) override;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void showEvent(QShowEvent *event) override;

private:
    /// Tells the bus that the to-do list changed.
    void Notify();
    void StyleRow(QTreeWidgetItem *row, const TZVToDoItem &item);
    TZVToDoPriority ChosenPriority() const;
    void PressPriority(TZVToDoPriority priority);
    void PriorityClicked(TZVToDoPriority priority);

    TZVToDoList *FList;
    TZVToDoList FFallback;
    QButtonGroup *FPriorityGroup = nullptr;
    bool FUpdating = false;
    bool FNotifying = false;
    bool FSized = false;
    QString FLastProject;
    static QPointer<TFormToDoList> FInstance;
};

} // namespace ziven
