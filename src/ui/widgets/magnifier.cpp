/*
 * Shows a round, always-on-top lens that follows the mouse and draws the screen around the cursor
 * enlarged Factor times. Start takes a first snapshot, shows the lens, grabs mouse and keyboard
 * and starts the timer. On each tick, Refresh re-reads the cursor, grabs a kSource-square patch
 * centred on it, samples its middle pixel, moves the lens beside the cursor and repaints. Every
 * exit ends in hide, and hideEvent stops the timer and releases both grabs, so Stop and an outside
 * hide leave the same state.
 */
#include "magnifier.h"

#include "screencolor.h"

#include <korvel/dialogs/kvdialog.h>

#include <QCursor>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QRegion>
#include <QScreen>

namespace ziven {

namespace {

// With LensSize 200 and Factor 4 the lens covers 50 screen pixels across, each drawn as a 4 by 4
// block.
constexpr int kSource = TMagnifier::LensSize / TMagnifier::Factor; // screen pixels shown across
// 50 / 2 + 8 = 33: the captured patch reaches 25 pixels from the cursor, so a lens starting 33
// pixels away lies outside what it captures.
constexpr int kGap = kSource / 2 + 8; // lens distance from the cursor: clear of the magnified area
// Each tick grabs part of the screen, so a shorter interval costs more work per second.
constexpr int kRefreshMs = 30;

} // namespace

TMagnifier::TMagnifier(QWidget *parent)
    : QWidget(parent, Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint
                          | Qt::X11BypassWindowManagerHint),
      FCenterColor(NoColor)
{
    // The mask makes the window round; anything painted outside the circle is not seen.
    setFixedSize(LensSize, LensSize);
    setMask(QRegion(rect(), QRegion::Ellipse));
    // Showing without activation leaves the focus where it was; keys reach the lens through
    // grabKeyboard in Start instead.
    setAttribute(Qt::WA_ShowWithoutActivating);
    setCursor(Qt::CrossCursor);
    setMouseTracking(true);
    FTimer.setInterval(kRefreshMs);
    connect(&FTimer, &QTimer::timeout, this, &TMagnifier::Refresh);
}

void TMagnifier::Start()
{
    // Refresh runs before show so the first frame already holds a snapshot and the lens appears
    // beside the cursor, not at its old place.
    Refresh();
    show();
    raise();
    grabMouse(Qt::CrossCursor);
    grabKeyboard();
    // The timer runs only between Start and hide, which is what IsRunning reports.
    FTimer.start();
}

void TMagnifier::Stop()
{
    // hide is enough, because hideEvent does the clean-up for every way the lens is hidden.
    hide();
}

void TMagnifier::hideEvent(QHideEvent *event)
{
    FTimer.stop();
    releaseKeyboard();
    releaseMouse();
    QWidget::hideEvent(event);
}

void TMagnifier::Refresh()
{
    FCursor = QCursor::pos();
    FShot = GrabScreenAround(FCursor, QSize(kSource, kSource));
    // The shot spans cursor - 25 to cursor + 24, so pixel (25, 25) is the one under the cursor; a
    // null shot means the screen could not be read.
    FCenterColor = FShot.isNull() ? NoColor : korvel::KVColorValue(FShot.pixelColor(kSource / 2, kSource / 2));
    Follow();
    update();
}

void TMagnifier::Follow()
{
    // Below right of the cursor, flipped to the other side at the screen's edges.
    QPoint at = FCursor + QPoint(kGap, kGap);
    // With no screen at the cursor the lens stays below right, unflipped.
    if (QScreen *screen = QGuiApplication::screenAt(FCursor)) {
        const QRect area = screen->geometry();
        // area.right() + 1 is the first pixel past the screen: on a 1920-wide screen at x 0 with
        // the cursor at 1800, 1833 + 200 > 1920, so x becomes 1800 - 33 - 200 = 1567.
        if (at.x() + width() > area.right() + 1)
            at.setX(FCursor.x() - kGap - width());
        if (at.y() + height() > area.bottom() + 1)
            at.setY(FCursor.y() - kGap - height());
    }
    // Moving only on change avoids a window move on each tick while the mouse rests.
    if (pos() != at)
        move(at);
}

void TMagnifier::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    // The black fill shows where the shot is null or lies beyond every screen.
    p.fillRect(rect(), Qt::black);
    if (!FShot.isNull())
        p.drawImage(rect(), FShot); // no smoothing: the pixels stay square
    // Frame the pixel under the cursor in a colour that stands out against it.
    const int cell = Factor;
    // The cell at 25 × 4 = 100 is the 4-pixel block of the cursor's pixel, in the middle of the
    // 200-pixel lens.
    const QRect center(kSource / 2 * cell, kSource / 2 * cell, cell, cell);
    // An unknown colour counts as black, which gives a white frame.
    const QColor under = korvel::KVColor(FCenterColor == NoColor ? 0 : FCenterColor);
    // Weighted luminance above 128 counts as light and gets a black frame; anything darker gets
    // white.
    const bool light = 0.3 * under.red() + 0.59 * under.green() + 0.11 * under.blue() > 128;
    p.setPen(light ? Qt::black : Qt::white);
    // A stroked QRect covers its size plus the pen width, so the 5 by 5 rect from 99 draws lines
    // at 99 and 104 around the cell 100 to 103.
    p.drawRect(center.adjusted(-1, -1, 0, 0));
    // Antialiasing is switched on only after the square frame so that frame stays crisp; the
    // 3-pixel rim is inset 1.5 so its full width lies inside the round mask.
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(QColor(80, 80, 80), 3));
    p.drawEllipse(QRectF(rect()).adjusted(1.5, 1.5, -1.5, -1.5));
}

void TMagnifier::mousePressEvent(QMouseEvent *event)
{
    // Stop comes before the signal, so receivers see the lens hidden and the grabs released.
    if (event->button() == Qt::RightButton) {
        Stop();
        emit Closed();
        return;
    }
    event->accept();
}

void TMagnifier::mouseDoubleClickEvent(QMouseEvent *event)
{
    if (event->button() != Qt::LeftButton)
        return;
    // The colour is read afresh at the click point rather than taken from FCenterColor, which may
    // be a tick old.
    const quint32 color = ScreenColorAt(event->globalPosition().toPoint());
    Stop();
    emit ColorPicked(color);
}

void TMagnifier::keyPressEvent(QKeyEvent *event)
{
    if (event->key() == Qt::Key_Escape) {
        Stop();
        emit Closed();
        return;
    }
    // Every key but Escape goes to the default handling.
    QWidget::keyPressEvent(event);
}

} // namespace ziven
