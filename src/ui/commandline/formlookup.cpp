/*
 * A frameless, always-on-top pop-up lists the commands that match a typed shortcut; at most one
 * exists, held in FInstance. Show creates it or reuses it, copies the commands into FCommands and
 * the list widget together, and sizes it to at most nine rows; Hide clears FInstance and deletes
 * the widget later. Because the widget does not take focus, the owner moves the selection through
 * SelectPrev, SelectNext, SelectFirst and SelectLast and reads SelectedShortCut. TLookupDelegate
 * paints each row from FCommands and marks the typed text in the shortcut or the description. A
 * double-click, or Alt+1 to Alt+9, runs a row's shortcut through the observer bus and then hides
 * the list.
 */
#include "formlookup.h"

#include <app/startoptions.h>
#include <commands/commandlist.h>
#include <commands/valueconversion.h>
#include <korvel/observer.h>
#include <tools/toolservices.h>

#include <QApplication>
#include <QKeyEvent>
#include <QLinearGradient>
#include <QListWidget>
#include <QPainter>
#include <QStyledItemDelegate>

#include <algorithm>

namespace ziven {

// Null while no list exists; as a QPointer, it also becomes null if the widget is destroyed.
QPointer<TFormLookup> TFormLookup::FInstance;

namespace {

// Nine rows, matching the badges and the Alt+1 to Alt+9 keys.
constexpr int kMaxVisibleRows = 9;

TColor ToTColor(const QColor &c)
{
    // Red goes in the low byte and blue in the third; for example, red 255, green 128, blue 0
    // gives 0x0080FF. FromTColor unpacks this and drops alpha.
    return TColor(c.red()) | (TColor(c.green()) << 8) | (TColor(c.blue()) << 16);
}

QColor FromTColor(TColor c)
{
    return QColor(int(c & 0xFF), int((c >> 8) & 0xFF), int((c >> 16) & 0xFF));
}

QColor Darken(const QColor &c, int amount)
{
    return FromTColor(DarkenColor(ToTColor(c), amount, amount, amount, false));
}

QColor Contrast(const QColor &c)
{
    return FromTColor(ContrastColor(ToTColor(c)));
}

QFont Smaller(QFont font, int points)
{
    // Shrinks the point size when one is set, else the pixel size, never below 1; for example, 9
    // pt becomes 7 pt. A font with neither is returned unchanged.
    if (font.pointSizeF() > 0)
        font.setPointSizeF(std::max(1.0, font.pointSizeF() - points));
    else if (font.pixelSize() > 0)
        font.setPixelSize(std::max(1, font.pixelSize() - points));
    return font;
}

struct TTextStyle
{
    QFont Font;
    QColor Color;
};

/// Draws text on one line into rect, vertically centred; the first case-insensitive occurrence of
/// highlight is drawn in `match`, what follows it in `rest`, what precedes it in `plain`. Text that
/// does not fit ends in an ellipsis. Returns whether highlight was found.
bool DrawHighlighted(QPainter &p, const QRect &rect, const QString &text, const QString &highlight,
                     const TTextStyle &plain, const TTextStyle &match, const TTextStyle &rest)
{
    // An empty highlight counts as not found, so the whole text is drawn plain.
    const qsizetype pos = highlight.isEmpty() ? -1 : text.indexOf(highlight, 0, Qt::CaseInsensitive);
    struct TPiece
    {
        QString Text;
        const TTextStyle *Style;
    };
    std::vector<TPiece> pieces;
    if (pos < 0) {
        pieces.push_back({text, &plain});
    } else {
        pieces.push_back({text.left(pos), &plain});
        pieces.push_back({text.mid(pos, highlight.size()), &match});
        pieces.push_back({text.mid(pos + highlight.size()), &rest});
    }
    int x = rect.left();
    for (const TPiece &piece : pieces) {
        // Empty pieces are skipped, for example the plain part when the match starts the text.
        if (piece.Text.isEmpty())
            continue;
        // Room runs from the current x to the right edge inclusive.
        const int room = rect.right() + 1 - x;
        if (room <= 0)
            break;
        const QFontMetrics fm(piece.Style->Font);
        const int w = fm.horizontalAdvance(piece.Text);
        const QString shown = w > room ? fm.elidedText(piece.Text, Qt::ElideRight, room) : piece.Text;
        p.setFont(piece.Style->Font);
        p.setPen(piece.Style->Color);
        p.drawText(QRect(x, rect.top(), room, rect.height()),
                   Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, shown);
        // Once a piece has been elided, nothing follows it. Example: in a 100-pixel rect, a
        // 60-pixel plain part leaves 40 pixels, a 50-pixel match is elided into them, and the rest
        // is not drawn.
        if (w > room)
            break;
        x += w;
    }
    return pos >= 0;
}

} // namespace

/// Paints the rows: shortcut, description and the "ALT + n" badge.
class TLookupDelegate : public QStyledItemDelegate
{
public:
    explicit TLookupDelegate(TFormLookup *form)
        : QStyledItemDelegate(form)
        , FForm(form)
    {
    }

    QSize sizeHint(const QStyleOptionViewItem &option, const QModelIndex &) const override
    {
        // A fixed row height; Show's height rule rows × ScaleSize(20) + 4 relies on it.
        return QSize(option.rect.width(), ScaleSize(20));
    }

    void paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const override
    {
        const int row = index.row();
        // Rows are drawn from FCommands, which Fill keeps in step with the list items; any row
        // outside it is left unpainted.
        if (row < 0 || row >= FForm->RowCount())
            return;
        const TCommandItem &item = FForm->Command(row);
        const QPalette &pal = FForm->lbxLookup->palette();
        const QColor highlight = QApplication::palette().color(QPalette::Highlight);
        // Even rows are darkened by 28 to stripe the list; the selected row takes the highlight
        // colour instead.
        const QColor evenColor = Darken(pal.color(QPalette::Base), 28);
        const bool selected = row == FForm->SelectedIndex();

        QColor background = pal.color(QPalette::Base);
        if (selected)
            background = highlight;
        else if (row % 2 == 0)
            background = evenColor;

        QPainter &p = *painter;
        p.save();
        QRect r = option.rect;
        p.fillRect(r, background);
        r.adjust(4, 0, -4, 0);
        r.translate(0, -2);

        const QColor textColor = Contrast(background);
        const QFont baseFont = Smaller(FForm->font(), 2);
        QFont boldFont = baseFont;
        boldFont.setBold(true);
        const TTextStyle plain{baseFont, textColor};
        // The selected row is painted in the highlight colour itself: a match drawn in that
        // colour would vanish there, so it keeps the row's contrast colour.
        const TTextStyle match{boldFont, selected ? textColor : highlight};
        const TTextStyle rest{baseFont, selected ? textColor : pal.color(QPalette::WindowText)};

        // The shortcut column ends at ScaleSize(70) from the widget's left edge, and the
        // description starts at ScaleSize(75) and ends ScaleSize(50) short of the right edge,
        // which leaves room for the badge.
        const QRect shortCutRect(r.left(), r.top(), ScaleSize(70) - r.left(), r.height());
        const bool inShortCut =
            DrawHighlighted(p, shortCutRect, item.ShortCut, FForm->FShortCut, plain, match, rest);

        const QRect descRect(QPoint(r.left() + ScaleSize(75), r.top()),
                             QPoint(r.right() - ScaleSize(50), r.bottom()));
        // The description is searched only when the shortcut had no match, so each row marks the
        // typed text at most once.
        DrawHighlighted(p, descRect, item.Description, inShortCut ? QString() : FForm->FShortCut,
                        plain, match, rest);

        const QString badge = TFormLookup::BadgeText(row);
        if (!badge.isEmpty()) {
            QRect b(QPoint(descRect.right() + 4, r.top()), QPoint(r.right(), r.bottom()));
            b.adjust(0, 2, 0, -2);
            b.translate(0, 2);
            // On the selected row, the badge is darkened by a further 20 so it stands out against
            // the highlight.
            const QColor a = selected ? Darken(evenColor, 20) : evenColor;
            QLinearGradient gradient(b.topLeft(), b.bottomLeft());
            gradient.setColorAt(0, a);
            gradient.setColorAt(1, Darken(a, 20));
            p.fillRect(b, gradient);
            p.setPen(Darken(a, 30));
            p.drawRect(b.adjusted(0, 0, -1, -1));
            p.setFont(Smaller(baseFont, 2));
            p.setPen(Contrast(a));
            p.drawText(b, Qt::AlignCenter | Qt::TextSingleLine, badge);
        }
        p.restore();
    }

private:
    TFormLookup *FForm;
};

TFormLookup::TFormLookup(QWidget *owner)
    : QWidget(owner ? owner->window() : nullptr,
              Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint | Qt::WindowDoesNotAcceptFocus)
{
    // Together with the Tool, no-focus and stays-on-top flags, this keeps keyboard focus in the
    // owner's window while the list is shown.
    setAttribute(Qt::WA_ShowWithoutActivating);
    setFocusPolicy(Qt::NoFocus);
    setAutoFillBackground(true);
    // The Dark background shows only in the 2-pixel border that resizeEvent leaves around the
    // list.
    setBackgroundRole(QPalette::Dark);

    // No layout: its minimum size would outgrow a list of one or two rows.
    lbxLookup = new QListWidget(this);
    lbxLookup->setFrameShape(QFrame::NoFrame);
    lbxLookup->setFocusPolicy(Qt::NoFocus);
    lbxLookup->setUniformItemSizes(true);
    lbxLookup->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    lbxLookup->setSelectionMode(QAbstractItemView::SingleSelection);
    lbxLookup->setItemDelegate(new TLookupDelegate(this));

    connect(lbxLookup, &QListWidget::itemDoubleClicked, this, [this] {
        // Choosing may run a command that replaces or hides this list: finish the click first.
        QMetaObject::invokeMethod(
            this, [this] { RunShortCut(SelectedShortCut()); }, Qt::QueuedConnection);
    });
}

bool TFormLookup::Show(const TCommandList &commands, const QPoint &origin, const QString &shortCut,
                       int width, QWidget *owner)
{
    try {
        // An open list closes when fewer than two commands match.
        if (FInstance && commands.Count() < 2) {
            Hide();
            return false;
        }
        if (!FInstance)
            FInstance = new TFormLookup(owner);
        TFormLookup *form = FInstance.data();
        form->FShortCut = shortCut;
        if (owner)
            form->setFont(owner->window()->font());
        form->Fill(commands);
        // For example, 12 commands give 9 visible rows and a height of 9 × ScaleSize(20) + 4; the
        // remaining rows scroll.
        const int rows = std::min(kMaxVisibleRows, commands.Count());
        form->setGeometry(origin.x(), origin.y(), width, rows * ScaleSize(20) + 4);
        form->show();
        form->raise();
        return true;
    } catch (...) {
        return false;
    }
}

bool TFormLookup::Hide()
{
    if (!FInstance)
        return false;
    TFormLookup *form = FInstance.data();
    // The pointer is cleared before hiding, so IsVisible and Instance report no list at once, and
    // a Show in the same event creates a new one.
    FInstance.clear();
    form->hide();
    // Hide may be reached from the list's own key or click handling.
    form->deleteLater();
    return true;
}

bool TFormLookup::IsVisible()
{
    return FInstance && FInstance->isVisible();
}

TFormLookup *TFormLookup::Instance()
{
    return FInstance.data();
}

QString TFormLookup::SelectedShortCut()
{
    if (!IsVisible())
        return {};
    // Empty when the list is hidden or no row is current.
    const int index = FInstance->SelectedIndex();
    if (index < 0 || index >= FInstance->RowCount())
        return {};
    return FInstance->Command(index).ShortCut;
}

bool TFormLookup::SelectPrev(int step)
{
    if (!IsVisible())
        return false;
    const int index = FInstance->SelectedIndex();
    // False when already at the top or with no current row; otherwise the move is clamped to 0, so
    // index 3 with step 5 goes to 0.
    if (index <= 0)
        return false;
    FInstance->SetSelectedIndex(std::max(0, index - step));
    return true;
}

bool TFormLookup::SelectNext(int step)
{
    if (!IsVisible())
        return false;
    const int index = FInstance->SelectedIndex();
    const int last = FInstance->RowCount() - 1;
    // False at the last row; otherwise the move is clamped to the last row.
    if (index >= last)
        return false;
    FInstance->SetSelectedIndex(std::min(last, index + step));
    return true;
}

bool TFormLookup::SelectFirst()
{
    if (!IsVisible() || FInstance->RowCount() == 0)
        return false;
    FInstance->SetSelectedIndex(0);
    return true;
}

bool TFormLookup::SelectLast()
{
    if (!IsVisible() || FInstance->RowCount() == 0)
        return false;
    FInstance->SetSelectedIndex(FInstance->RowCount() - 1);
    return true;
}

QString TFormLookup::BadgeText(int row)
{
    // Rows 0 to 8 give "ALT + 1" to "ALT + 9"; other rows have no badge.
    if (row < 0 || row >= kMaxVisibleRows)
        return {};
    return QStringLiteral("ALT + %1").arg(row + 1);
}

int TFormLookup::RowCount() const
{
    return int(FCommands.size());
}

int TFormLookup::SelectedIndex() const
{
    return lbxLookup->currentRow();
}

void TFormLookup::Fill(const TCommandList &commands)
{
    lbxLookup->clear();
    // The list items and FCommands are rebuilt together so that their row indices match, and the
    // first row is selected when there is one.
    FCommands.assign(commands.begin(), commands.end());
    for (const TCommandItem &item : FCommands)
        lbxLookup->addItem(item.Description);
    SetSelectedIndex(FCommands.empty() ? -1 : 0);
}

void TFormLookup::SetSelectedIndex(int index)
{
    lbxLookup->setCurrentRow(index);
    // Index -1 clears the selection, and item(-1) is null, so nothing is scrolled.
    if (QListWidgetItem *item = lbxLookup->item(index))
        lbxLookup->scrollToItem(item);
    // The delegate draws the selection from SelectedIndex, so the rows are repainted explicitly.
    lbxLookup->viewport()->update();
}

void TFormLookup::RunShortCut(const QString &shortCut)
{
    const QString text = shortCut;
    // The address of this local string is passed as the notification's integer argument, and it
    // stays valid only during Notify. Without an observer bus nothing runs, but the list is still
    // hidden.
    if (korvel::TKVObServer *bus = ToolServices().ObServer)
        bus->Notify(korvel::otApplication, korvel::oaExecuteCommand, reinterpret_cast<std::intptr_t>(&text));
    Hide();
}

void TFormLookup::resizeEvent(QResizeEvent *event)
{
    // A 2-pixel border around the rows, the "+ 4" of the height rule.
    lbxLookup->setGeometry(rect().adjusted(2, 2, -2, -2));
    QWidget::resizeEvent(event);
}

void TFormLookup::keyPressEvent(QKeyEvent *event)
{
    const auto mods = event->modifiers() & ~Qt::KeypadModifier;
    if (event->key() == Qt::Key_Escape && mods == Qt::NoModifier) {
        Hide();
        return;
    }
    // Qt's digit key codes are consecutive, so n runs from 1 to 9. For example, Alt+3 runs row 2,
    // and with only two rows it does nothing; the key is consumed either way.
    if (mods == Qt::AltModifier && event->key() >= Qt::Key_1 && event->key() <= Qt::Key_9) {
        const int n = event->key() - Qt::Key_0;
        if (RowCount() >= n)
            RunShortCut(Command(n - 1).ShortCut);
        return;
    }
    QWidget::keyPressEvent(event);
}

} // namespace ziven
