#pragma once

#include <QImage>
#include <QPoint>
#include <QSize>

namespace ziven {

/// The no-colour value of colour values.
inline constexpr quint32 NoColor = 0x1FFFFFFF;

/// The colour of the screen pixel at a global position, in blue-green-red byte order; NoColor
/// when no screen shows that position or the screen cannot be read (black under pure Wayland).
quint32 ScreenColorAt(const QPoint &globalPos);

/// The screen content of size around a global centre, in device-independent pixels, one
/// image pixel per screen pixel; parts beyond the screens stay black. Null when nothing can be
/// read.
QImage GrabScreenAround(const QPoint &globalCenter, const QSize &size);

} // namespace ziven
