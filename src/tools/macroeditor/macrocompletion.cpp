/*
 * Implements the completion popup: a fixed table of global object names and their descriptions
 * fills a two-column tree that is shown as a tool-tip window below the caret. Token scans back
 * from the caret to a delimiter or the line start, and Filter uses that word to hide non-matching
 * rows and keep a visible current row. Open positions the list and shows it, Refresh filters again
 * while it is open, and HandleKey moves through, accepts or closes it. Complete replaces the word
 * with the chosen name and a dot.
 */
#include "macrocompletion.h"

#include <app/scaling.h>

#include <Qsci/qsciscintilla.h>

#include <QHeaderView>
#include <QKeyEvent>
#include <QTreeWidget>

namespace ziven {

namespace {

struct TEntry
{
    const char *Name;
    const char *Description;
};

// Each entry becomes one row, in this order; the descriptions are decoded as UTF-8.
constexpr TEntry KEntries[] = {
    {"ZVApp", "Zugriff auf die App"},
    {"ZVNetwork", "Zugriff auf das Netzwerk"},
};

// Scanning back from the caret stops after any of these characters; in "x := ZVA" it stops at the
// space, so the word is "ZVA".
bool EndsToken(char c)
{
    return c == '(' || c == ')' || c == '[' || c == ']' || c == '.' || c == ' ';
}

} // namespace

// The list has no parent widget, so the destructor deletes it; this object is a child of the
// editor and goes with it.
TMacroCompletion::TMacroCompletion(QsciScintilla *editor) : QObject(editor), FEditor(editor)
{
    // A tool tip window: shown on top of the editor without taking the focus from it.
    FList = new QTreeWidget(nullptr);
    FList->setObjectName(QStringLiteral("synCplProposal"));
    FList->setWindowFlags(Qt::ToolTip | Qt::FramelessWindowHint);
    FList->setAttribute(Qt::WA_ShowWithoutActivating);
    FList->setFocusPolicy(Qt::NoFocus);
    FList->setColumnCount(2);
    FList->setHeaderHidden(true);
    FList->setRootIsDecorated(false);
    FList->setIndentation(0);
    FList->setColumnWidth(0, ScaleSize(80));
    FList->header()->setStretchLastSection(true);
    QFont bold = FList->font();
    bold.setBold(true);
    for (const TEntry &entry : KEntries) {
        auto *item = new QTreeWidgetItem(FList, {QString::fromLatin1(entry.Name), QString::fromUtf8(entry.Description)});
        item->setFont(0, bold);
    }
    // A click makes the row current and completes with it.
    connect(FList, &QTreeWidget::itemClicked, this, [this] { Complete(); });
}

TMacroCompletion::~TMacroCompletion()
{
    // Needed because the list has no Qt parent.
    delete FList;
}

// Positions are byte offsets. A caret at the start of a line or right after a delimiter gives an
// empty word, with start equal to the caret.
QString TMacroCompletion::Token(long *start) const
{
    const long caret = FEditor->SendScintilla(QsciScintillaBase::SCI_GETCURRENTPOS);
    const long line = FEditor->SendScintilla(QsciScintillaBase::SCI_LINEFROMPOSITION, caret);
    const long lineStart = FEditor->SendScintilla(QsciScintillaBase::SCI_POSITIONFROMLINE, line);
    long at = caret;
    while (at > lineStart && !EndsToken(char(FEditor->SendScintilla(QsciScintillaBase::SCI_GETCHARAT, at - 1))))
        --at;
    if (start)
        *start = at;
    // The bytes are gathered first and decoded once, so multi-byte UTF-8 characters stay whole.
    QByteArray bytes(int(caret - at), '\0');
    for (long i = at; i < caret; ++i)
        bytes[int(i - at)] = char(FEditor->SendScintilla(QsciScintillaBase::SCI_GETCHARAT, i));
    return QString::fromUtf8(bytes);
}

// An empty word matches every row. The current row is kept while it stays visible; otherwise the
// first match becomes current. The result is false when no row is visible.
bool TMacroCompletion::Filter()
{
    const QString token = Token();
    QTreeWidgetItem *first = nullptr;
    for (int i = 0; i < FList->topLevelItemCount(); ++i) {
        QTreeWidgetItem *item = FList->topLevelItem(i);
        const bool match = item->text(0).startsWith(token, Qt::CaseInsensitive);
        item->setHidden(!match);
        if (match && !first)
            first = item;
    }
    if (first && (!FList->currentItem() || FList->currentItem()->isHidden()))
        FList->setCurrentItem(first);
    return first != nullptr;
}

void TMacroCompletion::Open()
{
    if (!Filter()) {
        Close();
        return;
    }
    const long caret = FEditor->SendScintilla(QsciScintillaBase::SCI_GETCURRENTPOS);
    // These are viewport coordinates of the caret's top, so adding one text height puts the list
    // just under the caret line.
    const int x = int(FEditor->SendScintilla(QsciScintillaBase::SCI_POINTXFROMPOSITION, 0UL, caret));
    const int y = int(FEditor->SendScintilla(QsciScintillaBase::SCI_POINTYFROMPOSITION, 0UL, caret));
    const int lineHeight = int(FEditor->SendScintilla(QsciScintillaBase::SCI_TEXTHEIGHT, 0UL));
    // The height counts every row, hidden ones included, with each row at least 16 scaled pixels.
    const int rows = FList->topLevelItemCount();
    const int rowHeight = std::max(FList->sizeHintForRow(0), ScaleSize(16));
    FList->resize(ScaleSize(260), rowHeight * rows + 2 * FList->frameWidth() + 2);
    FList->move(FEditor->viewport()->mapToGlobal(QPoint(x, y + lineHeight)));
    FList->show();
    FList->raise();
}

void TMacroCompletion::Close()
{
    FList->hide();
}

bool TMacroCompletion::IsOpen() const
{
    return FList->isVisible();
}

void TMacroCompletion::Refresh()
{
    if (IsOpen() && !Filter())
        Close();
}

bool TMacroCompletion::HandleKey(QKeyEvent *event)
{
    // Only plain keys, Shift or keypad keys are taken; with Ctrl or Alt the editor gets the key.
    if (!IsOpen() || (event->modifiers() & ~(Qt::KeypadModifier | Qt::ShiftModifier)))
        return false;
    switch (event->key()) {
    case Qt::Key_Escape:
        Close();
        return true;
    case Qt::Key_Tab:
    case Qt::Key_Return:
    case Qt::Key_Enter:
        Complete();
        return true;
    case Qt::Key_Up:
    case Qt::Key_Down: {
        const bool down = event->key() == Qt::Key_Down;
        int row = FList->indexOfTopLevelItem(FList->currentItem());
        // Hidden rows are skipped. When no visible row lies further on, the current row stays;
        // with no current row, Down starts at the first row.
        for (int next = row + (down ? 1 : -1); next >= 0 && next < FList->topLevelItemCount(); next += down ? 1 : -1) {
            if (!FList->topLevelItem(next)->isHidden()) {
                row = next;
                break;
            }
        }
        FList->setCurrentItem(FList->topLevelItem(row));
        return true;
    }
    default:
        return false;
    }
}

void TMacroCompletion::Complete()
{
    QTreeWidgetItem *item = FList->currentItem();
    // A hidden or missing current row completes nothing; the list just closes.
    if (!item || item->isHidden()) {
        Close();
        return;
    }
    long start = 0;
    // Called only for the start of the word.
    Token(&start);
    const long caret = FEditor->SendScintilla(QsciScintillaBase::SCI_GETCURRENTPOS);
    const QByteArray text = (item->text(0) + QLatin1Char('.')).toUtf8();
    Close();
    // The word from its start to the caret is selected and then replaced, so "ZVA" becomes
    // "ZVApp." with the caret after the dot.
    FEditor->SendScintilla(QsciScintillaBase::SCI_SETSEL, static_cast<unsigned long>(start), caret);
    FEditor->SendScintilla(QsciScintillaBase::SCI_REPLACESEL, 0UL, text.constData());
}

} // namespace ziven
