/*
 * Draws a checkable button as a rounded track with a round knob at the left when off and the right
 * when on, the state text in the free part. The button's text follows the checked state through
 * the toggled connection, so text() and the painting agree. sizeHint reserves room for the wider
 * of the two texts in bold. A label passed to SetLabel is watched by the event filter, and a left
 * release on it toggles the switch.
 */
#include "onoffswitch.h"

#include <QEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QStyleOptionFocusRect>

namespace ziven {

namespace {

const QString OnText = QStringLiteral("Ja");
const QString OffText = QStringLiteral("Nein");

} // namespace

TOnOffSwitch::TOnOffSwitch(QWidget *parent)
    : QAbstractButton(parent)
{
    setCheckable(true);
    setFocusPolicy(Qt::StrongFocus);
    setCursor(Qt::PointingHandCursor);
    // setCheckable leaves the button unchecked, and the connection below reacts only to later
    // changes, so the off text is set by hand here.
    setText(OffText);
    // The text is what screen readers and tests see; the painting shows the same.
    connect(this, &QAbstractButton::toggled, this, [this](bool on) { setText(on ? OnText : OffText); });
}

void TOnOffSwitch::SetLabel(QWidget *label)
{
    label->installEventFilter(this);
    label->setCursor(Qt::PointingHandCursor);
}

QSize TOnOffSwitch::sizeHint() const
{
    QFont bold = font();
    bold.setBold(true);
    const QFontMetrics metrics(bold);
    // Height is the bold line height plus 6; width is a square for the knob, the wider text and 6
    // more: line height 16 and text 30 give 22 + 30 + 6 = 58 by 22.
    const int text = qMax(metrics.horizontalAdvance(OnText), metrics.horizontalAdvance(OffText));
    const int h = metrics.height() + 6;
    return {h + text + 6, h};
}

void TOnOffSwitch::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const bool on = isChecked();
    const QRectF r = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    const qreal knob = r.height() - 4;
    p.setPen(palette().color(QPalette::Mid));
    p.setBrush(on ? palette().color(QPalette::Highlight) : palette().color(QPalette::Button));
    p.drawRoundedRect(r, r.height() / 2, r.height() / 2);
    // The knob is a circle 2 pixels inside the track on every side, hence height - 4.
    const QRectF knobRect(on ? r.right() - 2 - knob : r.left() + 2, r.top() + 2, knob, knob);
    p.setBrush(palette().color(QPalette::Base));
    p.drawEllipse(knobRect);
    QFont f = font();
    f.setBold(on);
    p.setFont(f);
    p.setPen(on ? palette().color(QPalette::HighlightedText) : palette().color(QPalette::ButtonText));
    // When on, the text fills the track left of the knob; when off, it fills the gap between the
    // knob and the right end, 2 pixels short of it.
    const QRectF textRect = on ? QRectF(r.left() + 2, r.top(), r.width() - knob - 4, r.height())
                               : QRectF(knobRect.right(), r.top(), r.right() - knobRect.right() - 2, r.height());
    p.drawText(textRect, Qt::AlignCenter, on ? OnText : OffText);
    if (hasFocus()) {
        QStyleOptionFocusRect option;
        option.initFrom(this);
        style()->drawPrimitive(QStyle::PE_FrameFocusRect, &option, &p, this);
    }
}

bool TOnOffSwitch::eventFilter(QObject *watched, QEvent *event)
{
    // The filter sees the objects SetLabel installed it on; a disabled switch lets the release
    // pass untouched.
    if (event->type() == QEvent::MouseButtonRelease && static_cast<QMouseEvent *>(event)->button() == Qt::LeftButton
        && isEnabled()) {
        toggle();
        // Returning true consumes the release so the label does nothing more with it; toggle also
        // emits toggled, which updates the text.
        return true;
    }
    return QAbstractButton::eventFilter(watched, event);
}

} // namespace ziven
