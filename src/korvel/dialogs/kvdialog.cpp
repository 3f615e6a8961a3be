/*
 * Builds and runs a frameless message dialog with a coloured header strip, a white text frame and
 * a footer strip holding up to three caption buttons, plus a type icon and a close symbol. Prepare
 * sizes the dialog to the laid-out text and sets its colours and captions, then ShowDialog runs it
 * modally and returns the code passed to done(). Every strip and button is a bare child widget
 * whose painting and mouse input go through the dialog's eventFilter, with per-button state held
 * in TDialogButton. LayOut is the single line-breaking routine behind both the height estimate
 * (MessageHeight) and the painted lines (MessageLines), so the two agree. The static
 * Info/Warning/Error/Confirm/Custom helpers fix the captions, and ButtonResult plus keyPressEvent
 * map buttons and keys to result codes.
 */
#include "kvdialog.h"

#include <korvel/kvformat.h>

#include <QApplication>
#include <QFontMetrics>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QScreen>
#include <QTextLayout>
#include <QWindow>

#include <algorithm>

namespace korvel {

namespace {

// Fixed design metrics in pixels; the dialog is always kWidth wide and only its height varies,
// clamped to kMinHeight..kMaxHeight.
constexpr int kWidth = 469;
constexpr int kDesignHeight = 206;
constexpr int kHeaderHeight = 35;
constexpr int kFooterHeight = 45;
constexpr int kTextMargin = 8;
constexpr int kMinHeight = 160;
constexpr int kMaxHeight = 400;
constexpr quint32 kStripColor = 0xDDDDDB;
constexpr quint32 kSymbolColor = 0x94968A;
constexpr quint32 kWhite = 0xFFFFFF;

// Adds delta to each of the three low 8-bit channels, clamping each to 0..255 and dropping any
// higher byte; e.g. 0xDDDDDB with -32 gives 0xBDBDBB.
quint32 Shift(quint32 color, int delta)
{
    auto channel = [&](int shift) {
        const int v = std::clamp(int((color >> shift) & 0xFF) + delta, 0, 255);
        return quint32(v) << shift;
    };
    return channel(0) | channel(8) | channel(16);
}

// Window title per type; dtQuestion and dtCustom both fall through to the question caption.
QString TypeCaption(TKVDialogType type)
{
    switch (type) {
    case dtInfo: return QStringLiteral("Info");
    case dtWarning: return QStringLiteral("Warnung");
    case dtError: return QStringLiteral("Fehler");
    case dtQuestion:
    case dtCustom: break;
    }
    return QStringLiteral("Frage");
}

// Resource name of the type icon, loaded by LoadBitmap; dtCustom shares the question icon.
QString TypeResource(TKVDialogType type)
{
    switch (type) {
    case dtInfo: return QStringLiteral("KVDIALOG_INFO");
    case dtWarning: return QStringLiteral("KVDIALOG_WARNING");
    case dtError: return QStringLiteral("KVDIALOG_ERROR");
    case dtQuestion:
    case dtCustom: break;
    }
    return QStringLiteral("KVDIALOG_QUESTION");
}

// Qt breaks lines only at LF; the library's texts break at CR.
QString NormalizeBreaks(QString text)
{
    // CRLF must be replaced before lone CR, or each CRLF would become two LFs and add an empty
    // paragraph.
    text.replace(QLatin1String("\r\n"), QLatin1String("\n"));
    text.replace(QLatin1Char('\r'), QLatin1Char('\n'));
    return text;
}

// One laid-out line and the y of its bottom edge, counted from the top of the text area.
struct TLaidLine {
    QString text;
    int bottom;
};

// Lays the text out as a multi-line edit box does: paragraphs at LF, words wrapped, words wider
// than the area broken anywhere.
QList<TLaidLine> LayOut(const QString &text, const QFont &font, int width)
{
    QList<TLaidLine> lines;
    const QFontMetrics fm(font);
    // y accumulates one font height per line, so bottom is line count times height; with a height
    // of 18 the bottoms run 18, 36, 54.
    int y = 0;
    QTextOption option;
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    for (const QString &paragraph : text.split(QLatin1Char('\n'))) {
        // An empty paragraph, including the one that empty text splits into, still takes one line
        // of height.
        if (paragraph.isEmpty()) {
            y += fm.height();
            lines.append({QString(), y});
            continue;
        }
        QTextLayout layout(paragraph, font);
        layout.setTextOption(option);
        layout.beginLayout();
        for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
            // Clamped to at least 1, so a zero or negative width still yields lines and the loop
            // ends.
            line.setLineWidth(std::max(1, width));
            y += fm.height();
            lines.append({paragraph.mid(line.textStart(), line.textLength()), y});
        }
        layout.endLayout();
    }
    return lines;
}

// Adapter that lets callers of the dialog-service interface reach the static helpers; dtCustom
// shows nothing and returns false.
class TKVDialogService final : public IKVDialogService
{
public:
    bool ShowMessage(TKVDialogType type, const QString &title, const QString &text, bool altBtns) override
    {
        switch (type) {
        case dtInfo: return TKVDialog::Info(title, text, altBtns);
        case dtWarning: return TKVDialog::Warning(title, text, altBtns);
        case dtError: return TKVDialog::Error(title, text, altBtns);
        case dtQuestion: return TKVDialog::Confirm(title, text, altBtns);
        case dtCustom: break;
        }
        return false;
    }
};

// The single instance RegisterService installs and UnregisterService compares against.
TKVDialogService g_service;

} // namespace

// ---------------------------------------------------------------------------------------------
// TDialogButton

TKVDialog::TDialogButton::TDialogButton(TKVDialog *owner, TButtonType buttonType)
    : FOwner(owner), FButtonType(buttonType)
{
}

void TKVDialog::TDialogButton::SetColor(quint32 color)
{
    // FBox is null until the dialog's constructor creates the boxes, so setters called before then
    // only store the value.
    FColor = color;
    if (FBox)
        FBox->update();
}

void TKVDialog::TDialogButton::SetCaption(const QString &caption)
{
    FCaption = caption;
    if (FBox)
        FBox->update();
}

void TKVDialog::TDialogButton::LoadBitmap(const QString &resourceName)
{
    QImage image(QStringLiteral(":/korvel/raw/%1.png").arg(resourceName), "PNG");
    // A missing resource leaves FBitmap null, and PaintButton then draws no image; premultiplied
    // ARGB is what the SourceIn tint works on.
    FBitmap = image.isNull() ? QImage() : image.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    if (FBox)
        FBox->update();
}

// ---------------------------------------------------------------------------------------------
// TKVDialog

TKVDialog::TKVDialog(TDialogType type)
    : QDialog(nullptr, Qt::Dialog | Qt::FramelessWindowHint), FDialogType(type)
{
    // The dialog is owned by a unique_ptr in Prepare/ShowDialog, so deletion on close would free
    // it a second time.
    setAttribute(Qt::WA_DeleteOnClose, false);
    QFont font(QStringLiteral("Arial"));
    font.setPixelSize(15);
    setFont(font);
    QPalette pal = palette();
    pal.setColor(QPalette::Window, Qt::white);
    setPalette(pal);
    setAutoFillBackground(true);

    // The buttons exist before any box, so the loop below can give each one its FBox.
    FCloseButton = std::make_unique<TDialogButton>(this, btSymbol);
    FButton1 = std::make_unique<TDialogButton>(this, btNormal);
    FButton2 = std::make_unique<TDialogButton>(this, btNormal);
    FButton3 = std::make_unique<TDialogButton>(this, btNormal);
    FTypeButton = std::make_unique<TDialogButton>(this, btStatic);

    // Creation order is stacking order: the buttons lie on the strips.
    FHeader = NewBox();
    FFrame = NewBox();
    FFooter = NewBox();
    for (TDialogButton *button : {FTypeButton.get(), FCloseButton.get(), FButton1.get(), FButton2.get(), FButton3.get()})
        button->FBox = NewBox();
    FHeader->setObjectName(QStringLiteral("Header"));
    FFrame->setObjectName(QStringLiteral("Frame"));
    FFooter->setObjectName(QStringLiteral("Footer"));
    FTypeButton->FBox->setObjectName(QStringLiteral("MessageBtn"));
    FCloseButton->FBox->setObjectName(QStringLiteral("CloseBtn"));
    FButton1->FBox->setObjectName(QStringLiteral("Btn1"));
    FButton2->FBox->setObjectName(QStringLiteral("Btn2"));
    FButton3->FBox->setObjectName(QStringLiteral("Btn3"));

    // Initial size only; Prepare resizes once the text height is known.
    setFixedSize(kWidth, kDesignHeight);
    LayoutBoxes();
}

// The QWidget base destructor deletes the child boxes after this body runs, and events sent during
// that must not call eventFilter on an object whose TKVDialog part is gone.
TKVDialog::~TKVDialog()
{
    // The boxes outlive this part of the object; they must not reach the filter any more.
    for (QObject *child : children())
        child->removeEventFilter(this);
}

QWidget *TKVDialog::NewBox()
{
    auto *box = new QWidget(this);
    box->setAttribute(Qt::WA_OpaquePaintEvent, false);
    // Every box reports its paint and mouse events to the dialog's eventFilter, which does all
    // drawing and input handling.
    box->setMouseTracking(true);
    box->installEventFilter(this);
    return box;
}

void TKVDialog::LayoutBoxes()
{
    const int h = height();
    FHeader->setGeometry(0, 0, kWidth, kHeaderHeight);
    // Clamped so a dialog shorter than both strips gets an empty frame rather than a negative
    // height.
    FFrame->setGeometry(0, kHeaderHeight, kWidth, std::max(0, h - kHeaderHeight - kFooterHeight));
    FFooter->setGeometry(0, h - kFooterHeight, kWidth, kFooterHeight);
    BoxOf(FTypeButton.get())->setGeometry(12, 6, 24, 24);
    BoxOf(FCloseButton.get())->setGeometry(437, 8, 20, 20);
    // Anchored to the bottom right as designed for a height of 206.
    BoxOf(FButton1.get())->setGeometry(130, h - (kDesignHeight - 167), 105, 30);
    // The buttons keep their distance from the bottom edge: at h = 160, Btn1 and Btn3 sit at y =
    // 121 and Btn2 at 122.
    BoxOf(FButton2.get())->setGeometry(241, h - (kDesignHeight - 168), 105, 30);
    BoxOf(FButton3.get())->setGeometry(352, h - (kDesignHeight - 167), 105, 30);
}

std::unique_ptr<TKVDialog> TKVDialog::Prepare(TDialogType type, const QString &title, const QString &text,
                                              const QVariantList *args, const QString &btnTxt1,
                                              const QString &btnTxt2, const QString &btnTxt3)
{
    std::unique_ptr<TKVDialog> dialog(new TKVDialog(type));
    if (type == dtWarning || type == dtError) {
        // Warning and error headers get their own colour with white symbols and title; other types
        // use the grey strip and symbol colour.
        dialog->FHeaderColor = type == dtWarning ? 0x39A0FF : 0x1932F0;
        dialog->FCloseButton->FColor = kWhite;
        dialog->FTypeButton->FColor = kWhite;
    } else {
        dialog->FHeaderColor = kStripColor;
        dialog->FCloseButton->FColor = kSymbolColor;
        dialog->FTypeButton->FColor = kSymbolColor;
    }
    dialog->FFooterColor = kStripColor;
    dialog->setWindowTitle(TypeCaption(type));
    dialog->FTitle = title;

    // Placeholders are filled only when args are given, so text without args is shown as written.
    dialog->FText = NormalizeBreaks(args ? FormatLenient(text, *args) : text);

    // Trimming means a caption of only spaces hides its button, as an empty one does.
    const QString captions[] = {btnTxt1.trimmed(), btnTxt2.trimmed(), btnTxt3.trimmed()};
    TDialogButton *buttons[] = {dialog->FButton1.get(), dialog->FButton2.get(), dialog->FButton3.get()};
    for (int i = 0; i < 3; ++i) {
        buttons[i]->FCaption = captions[i];
        buttons[i]->FBox->setVisible(!captions[i].isEmpty());
    }
    dialog->FCloseButton->LoadBitmap(QStringLiteral("KVDIALOG_CLOSE"));
    dialog->FTypeButton->LoadBitmap(TypeResource(type));

    const int textHeight = MessageHeight(dialog->FText, dialog->font(), kWidth - 2 * kTextMargin);
    // Text height plus both strips plus 18 for the frame's margins, clamped; 3 lines of 18 px give
    // 54 + 98 = 152, raised to 160, while 20 lines give 458, cut to 400 and elided by
    // MessageLines.
    const int height = std::min(kMaxHeight, std::max(kMinHeight, textHeight + kHeaderHeight + kFooterHeight + 18));
    dialog->setFixedSize(kWidth, height);
    dialog->LayoutBoxes();

    // Transient for the window the user works in, so the window manager keeps it in front.
    if (QWidget *active = QApplication::activeWindow()) {
        // Forces the native window so windowHandle() exists before the transient parent is set.
        dialog->winId();
        if (QWindow *handle = dialog->windowHandle())
            handle->setTransientParent(active->window()->windowHandle());
    }
    return dialog;
}

int TKVDialog::ShowDialog(TDialogType type, const QString &title, const QString &text, const QVariantList *args,
                          const QString &btnTxt1, const QString &btnTxt2, const QString &btnTxt3)
{
    std::unique_ptr<TKVDialog> dialog = Prepare(type, title, text, args, btnTxt1, btnTxt2, btnTxt3);
    // Blocks until done() is called; the dialog is destroyed when the unique_ptr leaves scope,
    // after its result is read.
    return dialog->exec();
}

namespace {

QString OkCaption(bool altBtns)
{
    return altBtns ? QStringLiteral("&Schließen") : QStringLiteral("&Ok");
}

} // namespace

bool TKVDialog::Info(const QString &title, const QString &text, bool altBtns)
{
    // Only button 3 is shown; ButtonResult(3) is mrOk for this type, so true means the button or
    // Enter, Escape, "j" or "o", and false means the close symbol or a reject.
    return ShowDialog(dtInfo, title, text, nullptr, {}, {}, OkCaption(altBtns)) == mrOk;
}

bool TKVDialog::Info(const QString &title, const QString &text, const QVariantList &args, bool altBtns)
{
    return ShowDialog(dtInfo, title, text, &args, {}, {}, OkCaption(altBtns)) == mrOk;
}

bool TKVDialog::Warning(const QString &title, const QString &text, bool altBtns)
{
    return ShowDialog(dtWarning, title, text, nullptr, {}, {}, OkCaption(altBtns)) == mrOk;
}

bool TKVDialog::Warning(const QString &title, const QString &text, const QVariantList &args, bool altBtns)
{
    return ShowDialog(dtWarning, title, text, &args, {}, {}, OkCaption(altBtns)) == mrOk;
}

bool TKVDialog::Error(const QString &title, const QString &text, bool altBtns)
{
    return ShowDialog(dtError, title, text, nullptr, {}, {}, OkCaption(altBtns)) == mrOk;
}

bool TKVDialog::Error(const QString &title, const QString &text, const QVariantList &args, bool altBtns)
{
    return ShowDialog(dtError, title, text, &args, {}, {}, OkCaption(altBtns)) == mrOk;
}

bool TKVDialog::Confirm(const QString &title, const QString &text, bool altBtns)
{
    // Button 2 means yes (mrOk) and button 3 means no (mrCancel), so only button 2, Enter, "j" or
    // "o" return true.
    return ShowDialog(dtQuestion, title, text, nullptr, {},
                      altBtns ? QStringLiteral("&Ok") : QStringLiteral("&Ja"),
                      altBtns ? QStringLiteral("&Schließen") : QStringLiteral("&Nein")) == mrOk;
}

bool TKVDialog::Confirm(const QString &title, const QString &text, const QVariantList &args, bool altBtns)
{
    return ShowDialog(dtQuestion, title, text, &args, {},
                      altBtns ? QStringLiteral("&Ok") : QStringLiteral("&Ja"),
                      altBtns ? QStringLiteral("&Schließen") : QStringLiteral("&Nein")) == mrOk;
}

int TKVDialog::Custom(const QString &title, const QString &text, const QString &btnTxt1,
                      const QString &btnTxt2, const QString &btnTxt3)
{
    // Returns the raw code: mrYes, mrNo or mrCancel for buttons 1 to 3, mrClose for the close
    // symbol, mrCancel on reject.
    return ShowDialog(dtCustom, title, text, nullptr, btnTxt1, btnTxt2, btnTxt3);
}

int TKVDialog::Custom(const QString &title, const QString &text, const QVariantList &args,
                      const QString &btnTxt1, const QString &btnTxt2, const QString &btnTxt3)
{
    return ShowDialog(dtCustom, title, text, &args, btnTxt1, btnTxt2, btnTxt3);
}

void TKVDialog::RegisterService()
{
    RegisterDialogService(&g_service);
}

void TKVDialog::UnregisterService()
{
    // Clears only our own registration, so a service registered by someone else stays in place.
    if (DialogService() == &g_service)
        RegisterDialogService(nullptr);
}

QStringList TKVDialog::MessageLines(const QString &text, const QFont &font, const QSize &area)
{
    const QList<TLaidLine> lines = LayOut(text, font, area.width());
    QStringList visible;
    qsizetype shown = 0;
    // Keeps each leading line whose bottom still fits the area's height; with an area of 40 and
    // lines of 18, the lines ending at 18 and 36 are kept.
    while (shown < lines.size() && lines[shown].bottom <= area.height())
        visible.append(lines[shown++].text);
    // When not even one line fits, the result stays empty and no ellipsis is drawn.
    if (shown < lines.size() && !visible.isEmpty()) {
        // The rest does not fit: the last visible line runs into "…".
        QString tail = visible.takeLast();
        // Joining the hidden lines lets the elision show as much of the rest as fits; the 4096
        // bound stops the join for very long texts.
        for (qsizetype i = shown; i < lines.size() && tail.size() < 4096; ++i)
            tail += QLatin1Char(' ') + lines[i].text;
        const QString elided = QFontMetrics(font).elidedText(tail, Qt::ElideRight, area.width());
        // The ellipsis is appended even when elidedText returns the text whole, for example when
        // only empty lines remain.
        visible.append(elided.endsWith(QChar(0x2026)) ? elided : elided + QChar(0x2026));
    }
    return visible;
}

int TKVDialog::MessageHeight(const QString &text, const QFont &font, int width)
{
    const QList<TLaidLine> lines = LayOut(text, font, width);
    // The empty branch is not reached in practice, since LayOut returns at least one line, so
    // empty text still measures one font height.
    return lines.isEmpty() ? 0 : lines.last().bottom;
}

void TKVDialog::SetTitle(const QString &title)
{
    FTitle = title;
    FHeader->update();
}

void TKVDialog::SetText(const QString &text)
{
    FText = NormalizeBreaks(text);
    FFrame->update();
}

void TKVDialog::SetHeaderColor(quint32 color)
{
    FHeaderColor = color;
    // The whole dialog is repainted because the header colour also draws the borders of the frame
    // and footer.
    update();
}

void TKVDialog::SetFooterColor(quint32 color)
{
    FFooterColor = color;
    // The footer colour also feeds the hover fill of the normal buttons.
    update();
}

int TKVDialog::ButtonResult(int index) const
{
    // Index to result: 1 gives mrYes in custom dialogs and mrNone (no close) otherwise; 2 gives
    // mrNo or mrOk; 3 gives mrCancel in custom and question dialogs, else mrOk.
    const bool custom = FDialogType == dtCustom;
    switch (index) {
    case 1: return custom ? mrYes : mrNone;
    case 2: return custom ? mrNo : mrOk;
    case 3: return custom || FDialogType == dtQuestion ? mrCancel : mrOk;
    default: return mrNone;
    }
}

void TKVDialog::reject()
{
    // Reject paths such as closing the window end with mrCancel rather than QDialog's own rejected
    // code.
    done(mrCancel);
}

void TKVDialog::keyPressEvent(QKeyEvent *event)
{
    const bool enter = event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter;
    const bool escape = event->key() == Qt::Key_Escape;
    const QString typed = event->text();
    // Only lower-case letters count; j/o and n/s match the first letters of the German and
    // alternative captions.
    const bool yes = typed == QLatin1String("j") || typed == QLatin1String("o");
    const bool no = typed == QLatin1String("n") || typed == QLatin1String("s");
    int button = 0;
    // Keys pick a button index even when that button is hidden, and the index goes through
    // ButtonResult like a click.
    switch (FDialogType) {
    case dtInfo:
    case dtWarning:
    case dtError:
        button = enter || escape || yes ? 2 : 0;
        break;
    case dtQuestion:
        button = enter || yes ? 2 : (escape || no ? 3 : 0);
        break;
    case dtCustom:
        button = enter || yes ? 1 : (escape ? 3 : (no ? 2 : 0));
        break;
    }
    // Unmapped keys are ignored, and the base class is never called, so QDialog's own Enter and
    // Escape handling does not run.
    if (button == 0) {
        event->ignore();
        return;
    }
    event->accept();
    const int result = ButtonResult(button);
    if (result != mrNone)
        done(result);
}

void TKVDialog::resizeEvent(QResizeEvent *event)
{
    QDialog::resizeEvent(event);
    // Keeps the strips and buttons in place whenever setFixedSize changes the height.
    LayoutBoxes();
}

void TKVDialog::showEvent(QShowEvent *event)
{
    // Centred on the program's window the user works in, else on the screen.
    QRect around;
    QWidget *active = QApplication::activeWindow();
    if (active && active != this)
        around = active->frameGeometry();
    else if (QScreen *screen = QGuiApplication::primaryScreen())
        around = screen->availableGeometry();
    // The move happens before the base showEvent, so the dialog appears already centred; 469×160
    // on a 1920×1080 screen lands at (725, 459).
    if (around.isValid())
        move(around.center() - QPoint(width() / 2, height() / 2));
    QDialog::showEvent(event);
}

TKVDialog::TDialogButton *TKVDialog::ButtonOfBox(QObject *box) const
{
    // Linear search over the five buttons; the header, frame and footer boxes give nullptr.
    for (TDialogButton *button : {FTypeButton.get(), FCloseButton.get(), FButton1.get(), FButton2.get(), FButton3.get()}) {
        if (button && button->FBox == box)
            return button;
    }
    return nullptr;
}

void TKVDialog::Click(TDialogButton *button)
{
    int result = mrNone;
    // The type icon maps to no result, so clicking it never closes the dialog.
    if (button == FCloseButton.get())
        result = mrClose;
    else if (button == FButton1.get())
        result = ButtonResult(1);
    else if (button == FButton2.get())
        result = ButtonResult(2);
    else if (button == FButton3.get())
        result = ButtonResult(3);
    if (result != mrNone)
        done(result);
}

bool TKVDialog::eventFilter(QObject *watched, QEvent *event)
{
    auto *box = qobject_cast<QWidget *>(watched);
    // Only direct child boxes of this dialog are handled here; every other object goes to the base
    // filter.
    if (!box || box->parent() != this)
        return QDialog::eventFilter(watched, event);
    TDialogButton *button = ButtonOfBox(box);
    const bool mover = box == FHeader || button == FTypeButton.get();
    const bool clickable = button && button->FButtonType != btStatic;

    switch (event->type()) {
    case QEvent::Paint:
        if (box == FHeader)
            PaintHeader(box);
        else if (box == FFrame)
            PaintFrame(box);
        else if (box == FFooter)
            PaintFooter(box);
        else if (button)
            PaintButton(button);
        // Returning true stops the box's own paintEvent from drawing over what the dialog painted.
        return true;
    case QEvent::Enter:
    case QEvent::Leave:
        // Hover state only for normal and symbol buttons; the static type icon never changes look.
        if (clickable) {
            button->FHovered = event->type() == QEvent::Enter;
            box->update();
        }
        break;
    case QEvent::MouseButtonPress: {
        auto *mouse = static_cast<QMouseEvent *>(event);
        if (mouse->button() != Qt::LeftButton)
            break;
        if (mover) {
            // Let the window manager move us; without one, follow the mouse ourselves.
            QWindow *handle = windowHandle();
            // The fallback drag is set only when there is no window handle or the window manager
            // refuses a system move.
            FDragging = !(handle && handle->startSystemMove());
            FDragOffset = mouse->globalPosition().toPoint() - pos();
            return true;
        }
        if (clickable) {
            button->FPressed = true;
            box->update();
            return true;
        }
        break;
    }
    case QEvent::MouseMove: {
        auto *mouse = static_cast<QMouseEvent *>(event);
        // Requires the left button still held, so a missed release cannot leave the window
        // following the mouse.
        if (FDragging && (mouse->buttons() & Qt::LeftButton)) {
            move(mouse->globalPosition().toPoint() - FDragOffset);
            return true;
        }
        break;
    }
    case QEvent::MouseButtonRelease: {
        auto *mouse = static_cast<QMouseEvent *>(event);
        if (mouse->button() != Qt::LeftButton)
            break;
        // Any left release ends a manual drag, whichever box receives it.
        FDragging = false;
        if (clickable && button->FPressed) {
            button->FPressed = false;
            box->update();
            // The pressed box keeps the mouse until release, so a press dragged off the button and
            // released outside does not click.
            if (box->rect().contains(mouse->position().toPoint()))
                Click(button);
            return true;
        }
        break;
    }
    default:
        break;
    }
    return QDialog::eventFilter(watched, event);
}

void TKVDialog::PaintHeader(QWidget *box)
{
    QPainter p(box);
    const QRect r = box->rect();
    p.fillRect(r, KVColor(FHeaderColor));
    p.setPen(QPen(KVColor(Shift(FHeaderColor, -32)), 2));
    p.drawLine(r.left() + 1, r.top(), r.left() + 1, r.bottom() + 1);
    p.drawLine(r.right(), r.top(), r.right(), r.bottom() + 1);
    p.drawLine(r.left(), r.top() + 1, r.right() + 1, r.top() + 1);

    QFont bold = font();
    bold.setBold(true);
    p.setFont(bold);
    p.setPen(KVColor(FCloseButton->FColor));
    // Insets of 46 keep the title clear of the type icon (x 12..36) and the close symbol (from x
    // 437); the extra pixel moves the text down by one.
    const QRect textRect = r.adjusted(46, 1, -46, 1);
    p.drawText(textRect, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine,
               FTitle.isEmpty() ? windowTitle() : FTitle);
}

void TKVDialog::PaintFrame(QWidget *box)
{
    QPainter p(box);
    const QRect r = box->rect();
    // Only the side borders are drawn here; the header and footer draw the top and bottom edges.
    p.fillRect(r, Qt::white);
    p.setPen(QPen(KVColor(Shift(FHeaderColor, -32)), 2));
    p.drawLine(r.left() + 1, r.top(), r.left() + 1, r.bottom() + 1);
    p.drawLine(r.right(), r.top(), r.right(), r.bottom() + 1);

    p.setFont(font());
    p.setPen(Qt::black);
    const QRect area = r.adjusted(kTextMargin, kTextMargin, -kTextMargin, -kTextMargin);
    const QFontMetrics fm(font());
    int y = area.top();
    // Draws the same lines MessageLines kept, one font height apart, so the painted text matches
    // the height Prepare measured.
    for (const QString &line : MessageLines(FText, font(), area.size())) {
        p.drawText(QRect(area.left(), y, area.width(), fm.height()), Qt::AlignLeft | Qt::TextSingleLine, line);
        y += fm.height();
    }
}

void TKVDialog::PaintFooter(QWidget *box)
{
    QPainter p(box);
    const QRect r = box->rect();
    p.fillRect(r, KVColor(FFooterColor));
    p.setPen(QPen(KVColor(Shift(FHeaderColor, -32)), 2));
    p.drawLine(r.left() + 1, r.top(), r.left() + 1, r.bottom() + 1);
    p.drawLine(r.right(), r.top(), r.right(), r.bottom() + 1);
    // The bottom border closes the outline that the header's top line starts.
    p.drawLine(r.left(), r.bottom(), r.right() + 1, r.bottom());
}

void TKVDialog::PaintButton(TDialogButton *button)
{
    QWidget *box = button->FBox;
    QPainter p(box);
    const QRect r = box->rect();
    quint32 color = button->FColor;
    // Pressed clickable buttons darken by 24 per channel, which darkens their frame, icon tint and
    // symbol together.
    if (button->FPressed && button->FButtonType != btStatic)
        color = Shift(color, -24);

    // Normal buttons always have a frame, symbol buttons only while hovered, and the static type
    // icon never.
    const bool framed = button->FButtonType == btNormal
        || (button->FButtonType == btSymbol && button->FHovered);
    if (framed) {
        p.setPen(KVColor(color));
        p.drawRect(r.adjusted(0, 0, -1, -1));
    }
    // The hover fill is inset by one pixel so it leaves the frame line visible.
    if (button->FButtonType == btNormal && button->FHovered)
        p.fillRect(r.adjusted(1, 1, -1, -1), KVColor(Shift(FFooterColor, 10)));

    if (!button->FBitmap.isNull()) {
        QImage glyph = button->FBitmap;
        QPainter tint(&glyph);
        // SourceIn keeps the image's alpha and replaces its colour, so the icon takes the button
        // colour at its own size at (0, 0).
        tint.setCompositionMode(QPainter::CompositionMode_SourceIn);
        tint.fillRect(glyph.rect(), KVColor(color));
        tint.end();
        p.drawImage(0, 0, glyph);
    }

    if (!button->FCaption.isEmpty()) {
        QFont bold = font();
        bold.setBold(true);
        p.setFont(bold);
        p.setPen(button->FPressed ? KVColor(kSymbolColor) : QColor(Qt::black));
        // TextShowMnemonic draws "&" as an underline under the next letter; the shortcut itself
        // comes only from keyPressEvent.
        p.drawText(r, Qt::AlignCenter | Qt::TextSingleLine | Qt::TextShowMnemonic, button->FCaption);
    }
}

} // namespace korvel
