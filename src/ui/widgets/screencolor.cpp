/*
 * Reads the screen: a single pixel at a global point, or a rectangle around a centre stitched
 * together from every screen it overlaps.
 */
#include "screencolor.h"

#include <korvel/dialogs/kvdialog.h>

#include <QGuiApplication>
#include <QPainter>
#include <QPixmap>
#include <QScreen>

namespace ziven {

quint32 ScreenColorAt(const QPoint &globalPos)
{
    QScreen *screen = QGuiApplication::screenAt(globalPos);
    if (!screen)
        return NoColor;
    // grabWindow takes coordinates relative to its screen, so the global point is shifted by that
    // screen's top-left corner.
    const QPoint local = globalPos - screen->geometry().topLeft();
    const QImage pixel = screen->grabWindow(0, local.x(), local.y(), 1, 1).toImage();
    if (pixel.isNull())
        return NoColor;
    return korvel::KVColorValue(pixel.pixelColor(0, 0));
}

QImage GrabScreenAround(const QPoint &globalCenter, const QSize &size)
{
    QScreen *screen = QGuiApplication::screenAt(globalCenter);
    if (!screen || size.isEmpty())
        return QImage();
    // The rectangle is centred: 50 by 50 around (100, 100) spans 75 to 124 on both axes.
    const QRect wanted(globalCenter - QPoint(size.width() / 2, size.height() / 2), size);
    QImage result(size, QImage::Format_RGB32);
    // The black fill stays wherever no screen covers the rectangle.
    result.fill(Qt::black);
    QPainter painter(&result);
    // Each screen adds its overlap with the rectangle, drawn at the same offset in the result, so
    // a patch across two monitors joins up.
    for (QScreen *candidate : QGuiApplication::screens()) {
        const QRect part = wanted & candidate->geometry();
        if (part.isEmpty())
            continue;
        const QPoint local = part.topLeft() - candidate->geometry().topLeft();
        QPixmap shot = candidate->grabWindow(0, local.x(), local.y(), part.width(), part.height());
        shot.setDevicePixelRatio(1); // one image pixel per device-independent pixel
        painter.drawPixmap(QRect(part.topLeft() - wanted.topLeft(), part.size()), shot);
    }
    return result;
}

} // namespace ziven
