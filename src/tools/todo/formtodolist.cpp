/*
 * A dialog that shows and edits a shared to-do list: an entry line with three exclusive priority
 * buttons, a three-column tree of entries and a context menu. Each row stores its entry's list
 * position under EntryRole, and every edit follows the same path: change the entries, Save(),
 * rebuild the rows with FillList(), then Notify() the observer bus. FUpdating mutes the tree's
 * signal handlers while rows change from code, and FNotifying makes the dialog ignore its own
 * broadcast. Execute() keeps a single instance through FInstance and stores the window size on
 * close.
 */
#include "formtodolist.h"

#include <ui/widgets/questionbox.h>
#include <app/scaling.h>
#include <app/settings.h>
#include <korvel/formatsettings.h>
#include <korvel/observer.h>
#include <tools/toolservices.h>

#include <QAction>
#include <QApplication>
#include <QButtonGroup>
#include <QDateTime>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QInputDialog>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QPainter>
#include <QPushButton>
#include <QScreen>
#include <QSet>
#include <QToolButton>
#include <QTreeWidget>
#include <QVBoxLayout>

namespace ziven {

// A QPointer, so it becomes null by itself once the form is deleted, and Execute() can then open a
// new one.
QPointer<TFormToDoList> TFormToDoList::FInstance;

namespace {

// Holds the entry's position in FList on column 0. It is valid only until the list changes, which
// is why each edit rebuilds the rows.
constexpr int EntryRole = Qt::UserRole + 1;

// Glyphs: the priority letter on its colour; done entries grey with a tick.
QIcon RowGlyph(TZVToDoPriority priority, bool done)
{
    static const QColor colours[] = {QColor(0x3C, 0x8D, 0x2F), QColor(0xE0, 0x8E, 0x0B), QColor(0xC8, 0x2E, 0x2E)};
    QPixmap pixmap(16, 16);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    // The priority's integer value indexes colours, so it must be 0, 1 or 2.
    painter.setBrush(done ? QColor(0xA0, 0xA0, 0xA0) : colours[int(priority)]);
    painter.drawEllipse(QRectF(1, 1, 14, 14));
    painter.setPen(Qt::white);
    QFont font = QApplication::font();
    font.setPixelSize(10);
    font.setBold(true);
    painter.setFont(font);
    painter.drawText(QRect(0, 0, 16, 16), Qt::AlignCenter,
                     done ? QStringLiteral("✓") : QString(QChar(u'C' - int(priority))));
    return QIcon(pixmap);
}

QString CreatedText(korvel::TDateTime stamp)
{
    // A stamp of 0 leaves the column empty; any other stamp gives the date followed by the time in
    // brackets.
    if (stamp == 0)
        return QString();
    return korvel::FormatDateTime(u"dd.mm.yyyy", stamp) + QStringLiteral(" [")
           + korvel::FormatDateTime(u"hh:nn", stamp) + QLatin1Char(']');
}

bool Ask(QWidget *parent, const QString &title, const QString &text)
{
    return AskYesNo(parent, title, text);
}

} // namespace

TFormToDoList::TFormToDoList(TZVToDoList *list, QWidget *parent)
    : QDialog(parent), FList(list ? list : ToolServices().ToDoList)
{
    if (!FList)
        FList = &FFallback;
    setWindowTitle(QStringLiteral("ToDo-Liste"));
    setWindowFlags(Qt::Window | Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowMinMaxButtonsHint
                   | Qt::WindowCloseButtonHint);
    auto *layout = new QVBoxLayout(this);

    auto *entryRow = new QHBoxLayout;
    edtItem = new QLineEdit(this);
    edtItem->setMaxLength(255);
    entryRow->addWidget(edtItem, 1);
    FPriorityGroup = new QButtonGroup(this);
    FPriorityGroup->setExclusive(true);
    const auto makeButton = [&](const QString &caption, TZVToDoPriority priority, const QString &hint) {
        auto *button = new QToolButton(this);
        button->setText(caption);
        button->setCheckable(true);
        button->setFocusPolicy(Qt::NoFocus); // the list keeps the focus, so a click applies
        button->setToolTip(hint);
        FPriorityGroup->addButton(button, int(priority));
        entryRow->addWidget(button);
        // clicked fires on a user click and on click() from the shortcuts, but not on
        // setChecked(), so PressPriority never changes entries.
        connect(button, &QToolButton::clicked, this, [this, priority] { PriorityClicked(priority); });
        return button;
    };
    btnPriorityHigh = makeButton(QStringLiteral("A"), HighPriority, QStringLiteral("Priorität A<br><b>[STRG+ A]"));
    btnPriorityNormal = makeButton(QStringLiteral("B"), NormalPriority, QStringLiteral("Priorität B<br><b>[STRG+ B]"));
    btnPriorityLow = makeButton(QStringLiteral("C"), LowPriority, QStringLiteral("Priorität C<br><b>[STRG+ C]"));
    // High priority is preselected for the first new entry.
    btnPriorityHigh->setChecked(true);
    layout->addLayout(entryRow);

    auto *label = new QLabel(QStringLiteral("&Einträge:"), this);
    layout->addWidget(label);
    lvToDo = new QTreeWidget(this);
    label->setBuddy(lvToDo);
    lvToDo->setColumnCount(3);
    lvToDo->setHeaderLabels({QStringLiteral("Titel"), QStringLiteral("Projekt"), QStringLiteral("Erstellt")});
    lvToDo->headerItem()->setTextAlignment(2, Qt::AlignCenter);
    lvToDo->setRootIsDecorated(false);
    lvToDo->setSelectionMode(QAbstractItemView::ExtendedSelection);
    lvToDo->setSelectionBehavior(QAbstractItemView::SelectRows);
    lvToDo->setEditTriggers(QAbstractItemView::NoEditTriggers);
    lvToDo->setSortingEnabled(false);
    lvToDo->header()->setSectionsClickable(false);
    lvToDo->header()->setStretchLastSection(false);
    lvToDo->header()->setMinimumSectionSize(60);
    lvToDo->setColumnWidth(0, 160);
    lvToDo->setColumnWidth(1, 160);
    lvToDo->setColumnWidth(2, ScaleSize(140));
    lvToDo->header()->setSectionResizeMode(2, QHeaderView::Fixed);
    lvToDo->setContextMenuPolicy(Qt::CustomContextMenu);
    layout->addWidget(lvToDo, 1);

    auto *tip = new QLabel(QStringLiteral("<b>Tipp:</b> Um ein Projektname einzugeben, trennen Sie diesen vom Titel "
                                          "mit einem Hash-Zeichen - #"),
                           this);
    tip->setTextFormat(Qt::RichText);
    tip->setWordWrap(true);
    layout->addWidget(tip);

    auto *menu = new QMenu(this);
    xctDeleteDone = menu->addAction(QStringLiteral("Alle erledigten Einträge löschen"));
    connect(xctDeleteDone, &QAction::triggered, this, &TFormToDoList::DeleteDone);
    connect(lvToDo, &QTreeWidget::customContextMenuRequested, this, [this, menu](const QPoint &pos) {
        // The enabled state is worked out each time the menu opens, since entries can be marked
        // done between openings.
        xctDeleteDone->setEnabled(FList->DoneCount() > 0);
        menu->popup(lvToDo->viewport()->mapToGlobal(pos));
    });
    connect(lvToDo, &QTreeWidget::itemChanged, this, [this](QTreeWidgetItem *row, int column) {
        // Only the check box in column 0 matters. Changes made by FillList or SetDone arrive with
        // FUpdating set and are ignored.
        if (FUpdating || column != 0)
            return;
        const int entry = EntryOf(row);
        if (entry < 0)
            return;
        const bool done = row->checkState(0) == Qt::Checked;
        // Comparing with the stored flag skips item changes that leave the check state as it was,
        // such as font or colour updates.
        if (FList->Item(entry).Done != done)
            SetDone(row, done);
    });
    connect(lvToDo, &QTreeWidget::itemDoubleClicked, this, [this] { RenameSelected(); });
    connect(lvToDo, &QTreeWidget::currentItemChanged, this, [this](QTreeWidgetItem *row) {
        if (FUpdating || !row)
            return;
        const int entry = EntryOf(row);
        // Shows the current entry's priority on the buttons, so the next new entry starts from it.
        if (entry >= 0)
            PressPriority(FList->Item(entry).Priority);
    });

    edtItem->installEventFilter(this);
    lvToDo->installEventFilter(this);
    FillList();
    // Registering for application notifications lets the dialog reload when another view changes
    // the list.
    if (korvel::TKVObServer *bus = ToolServices().ObServer)
        bus->RegisterNotifications(this, {korvel::otApplication});
}

TFormToDoList::~TFormToDoList()
{
    // Checked first, because the constructor registers only when a bus is present.
    if (korvel::TKVObServer *bus = ToolServices().ObServer; bus && bus->IsRegistered(this))
        bus->UnregisterNotifications(this);
}

void TFormToDoList::ObServerNotification(int typeId, int actionId, std::intptr_t)
{
    // Ignores every other notification, and also the one this dialog sends itself from Notify().
    if (FNotifying || typeId != korvel::otApplication || actionId != korvel::oaToDoChanged)
        return;
    // Entries may have moved or gone: a selection by position would now mean other entries.
    lvToDo->clearSelection();
    lvToDo->setCurrentItem(nullptr);
    FillList();
}

TFormToDoList *TFormToDoList::Instance()
{
    return FInstance.data();
}

bool TFormToDoList::Execute()
{
    // A second call only brings the open window to the front, restoring it if minimized, and
    // returns false, so Execute never opens a second dialog.
    if (TFormToDoList *open = FInstance.data()) {
        if (open->isMinimized())
            open->showNormal();
        open->raise();
        open->activateWindow();
        return false;
    }
    // Passing no list makes the constructor pick the services' list. The modal loop runs until the
    // dialog is accepted or rejected.
    auto *form = new TFormToDoList(nullptr, nullptr);
    FInstance = form;
    const int result = form->exec();
    // The size is written back even when the dialog was rejected, then saved with the other tool
    // settings before the form is deleted.
    if (TSettings *settings = ToolServices().Settings) {
        settings->ToDoList().Height = quint32(form->height());
        settings->ToDoList().Width = quint32(form->width());
    }
    SaveToolSettings();
    delete form;
    return result == QDialog::Accepted;
}

void TFormToDoList::showEvent(QShowEvent *event)
{
    // Runs once only, so later shows, e.g. after a minimize, keep the size the user set.
    if (!FSized) {
        FSized = true;
        setMinimumSize(ScaleSize(520), ScaleSize(400));
        if (TSettings *settings = ToolServices().Settings) {
            // With no primary screen, a 1920×1080 limit is used, so the stored size is always
            // clamped to an area.
            const QSize screen = QApplication::primaryScreen() ? QApplication::primaryScreen()->availableSize()
                                                               : QSize(1920, 1080);
            resize(std::min(int(settings->ToDoList().Width), screen.width()),
                   std::min(int(settings->ToDoList().Height), screen.height()));
        }
        edtItem->setFocus();
    }
    QDialog::showEvent(event);
}

void TFormToDoList::resizeEvent(QResizeEvent *event)
{
    QDialog::resizeEvent(event);
    // Column 0 gets what the other two columns and a margin leave. For example, a 600-pixel
    // viewport with columns of 160 and 140 and ScaleSize(16) at 16 gives 600-160-140-16 = 284, and
    // it is never less than 160.
    const int title = lvToDo->viewport()->width() - lvToDo->columnWidth(1) - lvToDo->columnWidth(2) - ScaleSize(16);
    lvToDo->setColumnWidth(0, std::max(160, title));
    // The buttons become squares as tall as the entry line.
    for (QToolButton *button : {btnPriorityHigh, btnPriorityNormal, btnPriorityLow})
        button->setFixedSize(edtItem->sizeHint().height(), edtItem->sizeHint().height());
}

int TFormToDoList::EntryOf(const QTreeWidgetItem *row) const
{
    if (!row)
        return -1;
    // A number outside the list gives -1, and every caller skips it.
    const int entry = row->data(0, EntryRole).toInt();
    return entry >= 0 && entry < FList->Count() ? entry : -1;
}

void TFormToDoList::StyleRow(QTreeWidgetItem *row, const TZVToDoItem &item)
{
    row->setIcon(0, RowGlyph(item.Priority, item.Done));
    QFont font = lvToDo->font();
    font.setStrikeOut(item.Done);
    // Done entries are struck out and grey in all three columns; the others take the tree's normal
    // text brush.
    const QBrush brush = item.Done ? QBrush(QColor(128, 128, 128)) : lvToDo->palette().brush(QPalette::Text);
    for (int column = 0; column < 3; ++column) {
        row->setFont(column, font);
        row->setForeground(column, brush);
    }
}

void TFormToDoList::FillList()
{
    // The selection and the current row are remembered by entry number before clear() destroys the
    // rows.
    QSet<int> selected;
    for (QTreeWidgetItem *row : lvToDo->selectedItems())
        selected.insert(EntryOf(row));
    const int current = EntryOf(lvToDo->currentItem());
    // Keeps itemChanged and currentItemChanged from acting on rows while they are being created.
    FUpdating = true;
    lvToDo->setUpdatesEnabled(false);
    lvToDo->clear();
    // Sort() is called before the rows are read. The row at position i is reselected when
    // order.at(i) is one of the entry numbers remembered above, and it becomes current when it
    // equals the old current entry.
    const QList<int> order = FList->Sort();
    QTreeWidgetItem *currentRow = nullptr;
    for (int i = 0; i < FList->Count(); ++i) {
        const TZVToDoItem &item = FList->Item(i);
        auto *row = new QTreeWidgetItem(lvToDo);
        row->setText(0, item.Title());
        row->setText(1, item.Project());
        row->setText(2, CreatedText(item.TimeStamp));
        row->setTextAlignment(2, Qt::AlignCenter);
        row->setData(0, EntryRole, i);
        row->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsUserCheckable);
        row->setCheckState(0, item.Done ? Qt::Checked : Qt::Unchecked);
        StyleRow(row, item);
        if (selected.contains(order.at(i)))
            row->setSelected(true);
        if (order.at(i) == current)
            currentRow = row;
    }
    if (currentRow)
        lvToDo->setCurrentItem(currentRow, 0, QItemSelectionModel::NoUpdate);
    lvToDo->setUpdatesEnabled(true);
    FUpdating = false;
}

void TFormToDoList::Notify()
{
    // Save failures stay silent: the list in memory is kept either way.
    if (korvel::TKVObServer *bus = ToolServices().ObServer) {
        // Set around the broadcast, so a notification that reaches this dialog during the call is
        // ignored.
        FNotifying = true;
        bus->Notify(korvel::otApplication, korvel::oaToDoChanged, 0);
        FNotifying = false;
    }
}

TZVToDoPriority TFormToDoList::ChosenPriority() const
{
    const int id = FPriorityGroup->checkedId();
    // An id outside LowPriority..HighPriority, such as -1 when no button is checked, yields
    // NormalPriority.
    return id >= LowPriority && id <= HighPriority ? TZVToDoPriority(id) : NormalPriority;
}

void TFormToDoList::PressPriority(TZVToDoPriority priority)
{
    // setChecked only moves the check mark and emits no clicked, so no entry is changed.
    if (QAbstractButton *button = FPriorityGroup->button(int(priority)))
        button->setChecked(true);
}

void TFormToDoList::PriorityClicked(TZVToDoPriority priority)
{
    if (FUpdating || !lvToDo->hasFocus())
        return; // without the list in focus a click only chooses the next entry's priority
    ApplyPriority(priority);
}

void TFormToDoList::ApplyPriority(TZVToDoPriority priority)
{
    const QList<QTreeWidgetItem *> rows = lvToDo->selectedItems();
    if (rows.isEmpty())
        return;
    // All changed entries share one time stamp, which also replaces the time shown in the Erstellt
    // column.
    const korvel::TDateTime now = korvel::DateTimeFromQDateTime(QDateTime::currentDateTime());
    for (QTreeWidgetItem *row : rows) {
        const int entry = EntryOf(row);
        if (entry < 0)
            continue;
        FList->Item(entry).Priority = priority;
        FList->Item(entry).TimeStamp = now;
    }
    // Save, rebuild, notify: the rows are rebuilt from the saved list before other views are told.
    FList->Save();
    FillList();
    Notify();
}

void TFormToDoList::AddEntry()
{
    const QString text = edtItem->text().trimmed();
    // A lone "#" (a project marker without a title) is refused. In that case, and for empty text,
    // the line is only selected.
    if (!text.isEmpty() && text != QLatin1String("#")) {
        // Remembered for the '#' completion in eventFilter.
        FLastProject = ToDoProject(text);
        TZVToDoItem item;
        item.TimeStamp = korvel::DateTimeFromQDateTime(QDateTime::currentDateTime());
        item.Priority = ChosenPriority();
        item.Text = text;
        // The entry is appended at the end of Items(); FillList then calls Sort() before building
        // the rows.
        FList->Items().append(item);
        FList->Save();
        FillList();
        Notify();
        edtItem->clear();
    }
    edtItem->selectAll();
}

void TFormToDoList::SetDone(QTreeWidgetItem *row, bool done)
{
    // The clicked row comes first. When several rows are selected, the others are set the same
    // way, so ticking one selected row applies to the whole selection.
    QList<QTreeWidgetItem *> rows{row};
    const QList<QTreeWidgetItem *> selected = lvToDo->selectedItems();
    if (selected.size() > 1)
        for (QTreeWidgetItem *other : selected)
            if (other != row)
                rows.append(other);
    // Rows are updated in place with FUpdating set, so setting their check state does not re-enter
    // this method through itemChanged. No rebuild is done, since no entry is added or removed.
    FUpdating = true;
    for (QTreeWidgetItem *r : std::as_const(rows)) {
        const int entry = EntryOf(r);
        if (entry < 0)
            continue;
        FList->Item(entry).Done = done;
        r->setCheckState(0, done ? Qt::Checked : Qt::Unchecked);
        StyleRow(r, FList->Item(entry));
    }
    FUpdating = false;
    FList->Save();
    Notify();
}

void TFormToDoList::DeleteSelected()
{
    const QList<QTreeWidgetItem *> rows = lvToDo->selectedItems();
    if (rows.isEmpty())
        return;
    // Nothing is removed unless the user confirms.
    if (!Ask(this, QStringLiteral("Bestätigen"),
             QStringLiteral("Sind Sie sicher, dass Sie alle markierten Einträge löschen möchten?")))
        return;
    QList<int> entries;
    for (QTreeWidgetItem *row : rows)
        entries.append(EntryOf(row));
    // Removing from the highest position down keeps the lower numbers valid. For entries 2 and 5,
    // 5 goes first; in rising order, entry 5 would already have moved to 4.
    std::sort(entries.begin(), entries.end(), std::greater<int>());
    for (int entry : std::as_const(entries))
        if (entry >= 0)
            FList->Items().removeAt(entry);
    lvToDo->clear(); // the rows point at positions that moved
    FList->Save();
    FillList();
    Notify();
    edtItem->setFocus();
}

void TFormToDoList::DeleteDone()
{
    if (FList->DoneCount() == 0)
        return;
    if (!Ask(this, windowTitle(), QStringLiteral("Möchten Sie die erledigten Einträge wirklich löschen?")))
        return;
    // removeIf drops every done entry in one pass and keeps the order of the rest.
    FList->Items().removeIf([](const TZVToDoItem &item) { return item.Done; });
    lvToDo->clear(); // the rows point at positions that moved
    FList->Save();
    FillList();
    Notify();
}

void TFormToDoList::RenameSelected()
{
    const QList<QTreeWidgetItem *> rows = lvToDo->selectedItems();
    // Renaming needs exactly one selected row; none or several do nothing.
    if (rows.size() != 1)
        return;
    const int entry = EntryOf(rows.first());
    if (entry < 0)
        return;
    const TZVToDoItem old = FList->Item(entry);
    bool ok = false;
    // The input starts with the title only, without the project.
    QString text = QInputDialog::getText(this, QStringLiteral("Eintrag umbenennen..."), QStringLiteral("Text:"),
                                         QLineEdit::Normal, old.Title(), &ok);
    text = text.trimmed();
    // Cancelling, or confirming an empty text, leaves the entry unchanged.
    if (!ok || text.isEmpty())
        return;
    // A text without '#' keeps the old project: a new title T with old project P is stored as
    // "T#P". A text that contains '#' is stored exactly as typed.
    if (!text.contains(QLatin1Char('#')) && !old.Project().isEmpty())
        text += QLatin1Char('#') + old.Project();
    FList->Item(entry).Text = text;
    FList->Save();
    FillList();
    Notify();
}

bool TFormToDoList::eventFilter(QObject *watched, QEvent *event)
{
    // This runs on key release, after the line edit has already inserted the '#'.
    if (event->type() == QEvent::KeyRelease && watched == edtItem) {
        auto *key = static_cast<QKeyEvent *>(event);
        // Project completion: "#" typed at the end repeats the last project, selected.
        if (key->text() == QLatin1String("#") && !edtItem->text().trimmed().isEmpty() && !FLastProject.isEmpty()
            && edtItem->cursorPosition() == edtItem->text().size()) {
            // Example: with "Call back#" typed and last project "Sales", the line becomes "Call
            // back#Sales" with "Sales" selected, so further typing replaces it.
            const int at = edtItem->cursorPosition();
            edtItem->insert(FLastProject);
            edtItem->setSelection(at, int(FLastProject.size()));
        }
        // Returning false lets the release reach the line edit as usual.
        return false;
    }
    // Key presses of other widgets, and all other events, go to the base class.
    if (event->type() != QEvent::KeyPress || (watched != edtItem && watched != lvToDo))
        return QDialog::eventFilter(watched, event);
    auto *key = static_cast<QKeyEvent *>(event);
    // The keypad flag is masked out, so keypad Enter and keypad digits count as unmodified keys.
    const Qt::KeyboardModifiers mods = key->modifiers() & ~Qt::KeypadModifier;
    switch (key->key()) {
    case Qt::Key_Return:
    case Qt::Key_Enter:
        if (mods == Qt::NoModifier) {
            // Return adds the entry line's text whether the line or the tree has focus.
            AddEntry();
            return true;
        }
        break;
    case Qt::Key_Escape:
        if (mods == Qt::NoModifier) {
            // Escape closes only when the line is empty or already fully selected. Otherwise it
            // first selects the text, so a second Escape closes.
            if (edtItem->text().isEmpty() || edtItem->selectedText() == edtItem->text())
                reject();
            else
                edtItem->selectAll();
            return true;
        }
        break;
    case Qt::Key_F2:
        // F2 renames from either widget, with any modifiers.
        RenameSelected();
        return true;
    case Qt::Key_Delete:
        // Delete removes entries only when the tree has focus, so in the line edit it still
        // deletes characters.
        if (watched == lvToDo && mods == Qt::NoModifier && !lvToDo->selectedItems().isEmpty()) {
            DeleteSelected();
            return true;
        }
        break;
    default:
        break;
    }
    // Ctrl or Alt with A/B/C or 1/2/3 clicks a priority button, and returning true consumes the
    // key. The click goes through PriorityClicked, which changes the selected entries only when
    // the tree has focus.
    if (mods == Qt::ControlModifier || mods == Qt::AltModifier) {
        QToolButton *button = nullptr;
        switch (key->key()) {
        case Qt::Key_1:
        case Qt::Key_A:
            button = btnPriorityHigh;
            break;
        case Qt::Key_2:
        case Qt::Key_B:
            button = btnPriorityNormal;
            break;
        case Qt::Key_3:
        case Qt::Key_C:
            button = btnPriorityLow;
            break;
        default:
            break;
        }
        if (button) {
            button->click();
            return true;
        }
    }
    return QDialog::eventFilter(watched, event);
}

} // namespace ziven
