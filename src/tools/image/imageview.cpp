/*
 * Shows a TScriptImage in a scroll area with pixel rulers, zoom, and mouse tools that draw, move
 * and resize selections, pick colours, flood-select and fill transparency. The picture is kept as
 * a QImage that is rebuilt only when the image's pixel revision changes; a zoomed copy is rebuilt
 * when zoom or smoothing changes. Selection shapes are edited locally in image coordinates as a
 * rectangle, ellipse, polygon or cut-out mask. ApplyShape pushes them to the image when a drag or
 * key step ends. The Changed signal then returns through ImageChanged, which leaves the shape as
 * drawn while FApplying is set. ImageArea is the one mapping between image and viewport that
 * painting, rulers and mouse handling share.
 */
#include "imageview.h"

#include "scriptimage.h"

#include <QIcon>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPathStroker>
#include <QRegion>
#include <QScopeGuard>
#include <QScrollBar>
#include <QWheelEvent>

#include <algorithm>
#include <cmath>

namespace ziven {

namespace {

// Thickness of each ruler, also reserved as the viewport's top and left margin.
constexpr int RulerSize = 18;
// Side of a drawn handle, and the distance per axis that HandleAt accepts from a handle's centre.
constexpr int HandleSize = 7;
// How long the view must stay still before smooth scaling is used.
constexpr int RestMs = 150;
// Each wheel event multiplies or divides the zoom by this.
constexpr double WheelFactor = 1.25;

// The outline of the covered pixels (coverage at least half) as rows of runs.
QPainterPath MaskOutline(const QImage &mask)
{
    // Pixels with coverage 128 or more count as inside. Each row splits into runs, the runs form
    // one QRegion, and simplifying merges the unit-high rectangles into one outline. Example: row
    // values 0 0 200 255 90 give the rect (2, y, 2, 1).
    QList<QRect> runs;
    for (int y = 0; y < mask.height(); ++y) {
        const uchar *row = mask.constScanLine(y);
        int x = 0;
        while (x < mask.width()) {
            while (x < mask.width() && row[x] < 128)
                ++x;
            const int start = x;
            while (x < mask.width() && row[x] >= 128)
                ++x;
            if (x > start)
                runs.append(QRect(start, y, x - start, 1));
        }
    }
    QRegion region;
    region.setRects(runs.constData(), int(runs.size()));
    QPainterPath path;
    path.addRegion(region);
    return path.simplified();
}

QCursor PickerCursor()
{
    // The hotspot sits on the icon's bottom-left pixel; without a themed icon a cross is used.
    const QIcon icon = QIcon::fromTheme(QStringLiteral("color-picker"));
    if (icon.isNull())
        return QCursor(Qt::CrossCursor);
    const QPixmap pixmap = icon.pixmap(24, 24);
    return QCursor(pixmap, 0, pixmap.height() - 1); // the tip of the pipette
}

// A ruler in image pixels beside the viewport.
class TRuler : public QWidget
{
public:
    TRuler(TImageView *view, Qt::Orientation orientation)
        : QWidget(view), FView(view), FOrientation(orientation)
    {
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.fillRect(rect(), palette().window());
        p.setPen(palette().color(QPalette::Mid));
        const bool horizontal = FOrientation == Qt::Horizontal;
        if (horizontal)
            p.drawLine(0, height() - 1, width(), height() - 1);
        else
            p.drawLine(width() - 1, 0, width() - 1, height());
        if (FView->Picture().isNull())
            return;
        const double zoom = FView->Zoom() / 100.0;
        // A labelled step of at least 50 screen pixels: 1, 2, 5 × a power of ten.
        double step = 1;
        // Example: at 25 % zoom, bases 1 and 10 fall short, and 2·100·0.25 = 50 gives step 200. At
        // 400 %, 2·10·4 = 80 gives step 20.
        for (double base = 1;; base *= 10) {
            if (base * zoom >= 50) { step = base; break; }
            if (2 * base * zoom >= 50) { step = 2 * base; break; }
            if (5 * base * zoom >= 50) { step = 5 * base; break; }
        }
        const int extent = horizontal ? FView->Picture().width() : FView->Picture().height();
        // Converts viewport coordinates to this ruler's own along its axis.
        const int shift = horizontal ? FView->viewport()->x() - x() : FView->viewport()->y() - y();
        QFont small = font();
        small.setPixelSize(9);
        p.setFont(small);
        p.setPen(palette().color(QPalette::WindowText));
        const int length = horizontal ? width() : height();
        // Ticks come every fifth of a step, and those on a multiple of step are long and labelled.
        // Both coordinates are mapped but only this ruler's axis is used. Ticks before the ruler
        // are skipped, and the loop stops past its end.
        for (double v = 0; v <= extent; v += step / 5) {
            const QPointF at = FView->ToViewport(QPointF(v, v));
            const int pos = int(std::lround(horizontal ? at.x() : at.y())) + shift;
            if (pos < 0)
                continue;
            if (pos > length)
                break;
            const bool major = std::fmod(v, step) == 0;
            const int tick = major ? RulerSize / 2 : RulerSize / 5;
            if (horizontal) {
                p.drawLine(pos, RulerSize - tick, pos, RulerSize);
                if (major)
                    p.drawText(pos + 2, 9, QString::number(qint64(v)));
            } else {
                p.drawLine(RulerSize - tick, pos, RulerSize, pos);
                if (major) {
                    p.save();
                    p.translate(9, pos + 2);
                    p.rotate(90);
                    p.drawText(0, 0, QString::number(qint64(v)));
                    p.restore();
                }
            }
        }
    }

private:
    TImageView *FView;
    Qt::Orientation FOrientation;
};

} // namespace

TImageView::TImageView(TScriptImage *image, QWidget *parent)
    : QAbstractScrollArea(parent), FImage(image)
{
    setObjectName(QStringLiteral("ImageView"));
    setFocusPolicy(Qt::StrongFocus);
    setFrameShape(QFrame::NoFrame);
    // Tracking delivers moves without a pressed button, for the position readout and the open
    // polygon's rubber band.
    viewport()->setMouseTracking(true);
    viewport()->setAutoFillBackground(false);
    // The rulers are children of the scroll area itself, laid in these margins; resizeEvent places
    // them.
    setViewportMargins(RulerSize, RulerSize, 0, 0);
    FRulerTop = new TRuler(this, Qt::Horizontal);
    FRulerLeft = new TRuler(this, Qt::Vertical);
    FAntsTimer.setInterval(150);
    connect(&FAntsTimer, &QTimer::timeout, this, [this] {
        // The dash pattern is 4 on, 4 off, so stepping the offset through 0–7 makes the outline
        // march.
        FAntsOffset = (FAntsOffset + 1) % 8;
        viewport()->update();
    });
    FRestTimer.setSingleShot(true);
    FRestTimer.setInterval(RestMs);
    // Single-shot: each move restarts it, and only stillness for RestMs lets smooth scaling in.
    connect(&FRestTimer, &QTimer::timeout, this, [this] {
        FResting = true;
        if (FSmooth)
            viewport()->update();
    });
    connect(FImage, &TScriptImage::Changed, this, &TImageView::ImageChanged);
    // Called once by hand, so the picture and selection are read before the first Changed signal.
    ImageChanged();
}

// --- state ---------------------------------------------------------------------------------------

void TImageView::ImageChanged()
{
    // A selection-only change skips the pixel conversion. A new size invalidates the shape and any
    // polygon in progress, refits when auto-fit is on, and resets the scroll ranges.
    if (FImage->PixelRevision() != FRevision) {
        FRevision = FImage->PixelRevision();
        FPicture = FImage->Exists() ? FImage->ToQImage() : QImage();
        FScaled = QImage();
        if (FPicture.size() != FPictureSize) {
            FPictureSize = FPicture.size();
            FShape = shNone;
            CancelPolygon();
            if (FAutoFit)
                FitToView();
            UpdateScrollBars();
        }
    }
    if (!FImage->HasSelection()) {
        FShape = shNone;
        FOutline = QPainterPath();
        FMaskKey = 0;
    } else {
        const QImage mask = FImage->SelectionMask();
        // An unchanged key means the same mask data as last time, so it is not cut out again.
        if (mask.cacheKey() != FMaskKey) {
            // A selection not drawn here (wand, inverted, feathered): kept as its mask, which
            // moves like a drawn shape.
            FMaskKey = mask.cacheKey();
            // While ApplyShape runs, only the key is recorded, so a drawn rectangle or polygon
            // stays editable with its own form. Otherwise the mask is cropped to the selection box
            // and kept with its corner. Moving it then only changes FMaskAt, and the outline is
            // traced once in crop coordinates and translated.
            if (!FApplying) {
                const QRect bounds(FImage->SelX1(), FImage->SelY1(), FImage->SelX2() - FImage->SelX1(),
                                   FImage->SelY2() - FImage->SelY1());
                FShape = shMask;
                FMaskShape = mask.copy(bounds);
                FMaskAt = bounds.topLeft();
                FMaskOutline = MaskOutline(FMaskShape);
                FOutline = FMaskOutline.translated(FMaskAt);
            }
        }
    }
    // The ants only march with a selection, so an idle view does not keep repainting.
    if (FImage->HasSelection())
        FAntsTimer.start();
    else
        FAntsTimer.stop();
    viewport()->update();
    FRulerTop->update();
    FRulerLeft->update();
}

void TImageView::SetTool(TMouseTool tool)
{
    FTool = tool;
    // Switching tools discards an open polygon and any drag in progress.
    CancelPolygon();
    FDrag = dgNone;
    UpdateCursor();
}

void TImageView::SetPickerCursor(bool on)
{
    FPickerCursor = on;
    UpdateCursor();
}

void TImageView::UpdateCursor()
{
    // The picker cursor overrides the tool's cursor; the closed hand shows only during a scroll
    // drag.
    if (FPickerCursor)
        viewport()->setCursor(PickerCursor());
    else if (FTool == mtScroll)
        viewport()->setCursor(FDrag == dgScroll ? Qt::ClosedHandCursor : Qt::ArrowCursor);
    else
        viewport()->setCursor(Qt::CrossCursor);
}

void TImageView::SetShowAlpha(bool on)
{
    FShowAlpha = on;
    viewport()->update();
}

void TImageView::SetSmooth(bool on)
{
    FSmooth = on;
    viewport()->update();
}

void TImageView::SetAutoFit(bool on)
{
    FAutoFit = on;
    if (on)
        FitToView();
}

void TImageView::FitToView()
{
    if (FPicture.isNull())
        return;
    const QSize room = viewport()->size();
    // The largest zoom that fits the whole picture, capped at 100 % so small pictures are never
    // enlarged. Example: 2000×1000 in a 500×400 viewport gives min(25, 40) = 25 %.
    const double fit = std::min(double(room.width()) / FPicture.width(), double(room.height()) / FPicture.height()) * 100;
    SetZoom(std::min(fit, 100.0));
}

void TImageView::SetZoom(double percent, const QPoint *anchor)
{
    percent = std::clamp(percent, MinZoom, MaxZoom);
    const QPointF at = anchor ? QPointF(*anchor) : QPointF(viewport()->rect().center());
    // The image point under the anchor is taken at the old zoom, before FZoom changes. The anchor
    // is the mouse for wheel zoom, else the viewport centre. Example: anchor x 100 with the
    // picture's left at −300 gives image x 400; at 200 % this scales to 800, and the scroll value
    // 700 puts it back at x 100.
    const QPointF imagePoint = (at - ImageArea().topLeft()) / (FZoom / 100.0);
    FZoom = percent;
    UpdateScrollBars();
    // Keep the image point under the anchor where it was.
    const QPointF scaled = imagePoint * (FZoom / 100.0);
    horizontalScrollBar()->setValue(int(std::lround(scaled.x() - at.x())));
    verticalScrollBar()->setValue(int(std::lround(scaled.y() - at.y())));
    Moved();
    emit ViewChanged();
}

void TImageView::UpdateScrollBars()
{
    const QSize room = viewport()->size();
    const int w = int(std::ceil(FPicture.width() * FZoom / 100.0));
    const int h = int(std::ceil(FPicture.height() * FZoom / 100.0));
    // The range is the part of the scaled picture that does not fit. It is zero when the picture
    // fits, and ImageArea then centres it.
    horizontalScrollBar()->setRange(0, std::max(0, w - room.width()));
    verticalScrollBar()->setRange(0, std::max(0, h - room.height()));
    horizontalScrollBar()->setPageStep(room.width());
    verticalScrollBar()->setPageStep(room.height());
    horizontalScrollBar()->setSingleStep(20);
    verticalScrollBar()->setSingleStep(20);
}

void TImageView::Moved()
{
    // Painting uses fast scaling until the rest timer fires again; rulers repaint because their
    // ticks follow the view.
    FResting = false;
    FRestTimer.start();
    viewport()->update();
    FRulerTop->update();
    FRulerLeft->update();
}

QRectF TImageView::ImageArea() const
{
    const double z = FZoom / 100.0;
    const QSizeF size(FPicture.width() * z, FPicture.height() * z);
    const QSize room = viewport()->size();
    // The picture is centred on an axis where it is smaller than the viewport, otherwise shifted
    // by the scroll value. Example: a 300-pixel-wide scaled picture in a 500-pixel viewport starts
    // at x 100.
    const double x = size.width() < room.width() ? (room.width() - size.width()) / 2 : -horizontalScrollBar()->value();
    const double y = size.height() < room.height() ? (room.height() - size.height()) / 2 : -verticalScrollBar()->value();
    // Flooring to whole pixels keeps the picture and the overlay on the same pixel boundaries.
    return QRectF(QPointF(std::floor(x), std::floor(y)), size);
}

QPoint TImageView::ToImage(const QPointF &viewportPos) const
{
    const QPointF p = (viewportPos - ImageArea().topLeft()) / (FZoom / 100.0);
    // Flooring rather than truncating maps points left of or above the picture to negative
    // coordinates (−0.5 becomes −1) instead of to pixel 0.
    return QPoint(int(std::floor(p.x())), int(std::floor(p.y())));
}

QPointF TImageView::ToViewport(const QPointF &imagePos) const
{
    return ImageArea().topLeft() + imagePos * (FZoom / 100.0);
}

QRgb TImageView::PixelAt(const QPoint &imagePos) const
{
    // Outside the picture this returns 0, transparent black.
    return FPicture.valid(imagePos) ? FPicture.pixel(imagePos) : 0;
}

// --- selection shapes ----------------------------------------------------------------------------

QRect TImageView::ShapeBox() const
{
    return FShape == shPolygon ? FPolygon.boundingRect() : FShapeRect;
}

void TImageView::ApplyShape()
{
    FApplying = true;
    // The guard lowers FApplying on every exit, including the catch; ImageChanged reads it to keep
    // the shape as drawn.
    const auto applied = qScopeGuard([this] { FApplying = false; });
    try {
        if (FShape == shRect)
            FImage->SelectRect(FShapeRect);
        else if (FShape == shEllipse)
            FImage->SelectEllipse(FShapeRect);
        else if (FShape == shPolygon)
            FImage->SelectPolygon(FPolygon);
        else if (FShape == shMask)
            FImage->SelectMask(FMaskShape, FMaskAt);
    } catch (const EImageError &) {
        FShape = shNone; // busy: the selection stays as it was
        return;
    }
    // When the applied shape leaves no selection, for instance because it covers no pixel, the
    // view drops the shape too.
    if (!FImage->HasSelection()) {
        FShape = shNone;
        return;
    }
    // The outline is rebuilt from the local shape in image coordinates, matching what was sent.
    QPainterPath path;
    if (FShape == shRect)
        path.addRect(FShapeRect);
    else if (FShape == shEllipse)
        path.addEllipse(FShapeRect);
    else if (FShape == shMask)
        path = FMaskOutline.translated(FMaskAt);
    else
        path.addPolygon(QPolygonF(FPolygon)), path.closeSubpath();
    FOutline = path;
    viewport()->update();
}

bool TImageView::CancelPolygon()
{
    // Only a polygon still in progress is discarded; a finished one survives. The return value
    // tells whether one was open.
    const bool open = FPolygonOpen;
    FPolygonOpen = false;
    if (open) {
        FPolygon.clear();
        FShape = shNone;
        viewport()->update();
    }
    return open;
}

bool TImageView::MoveSelection(const QPoint &step)
{
    // When this refuses, keyPressEvent hands the arrow key to the scroll area. Otherwise all three
    // positions shift together, so whichever shape is active moves, and the image selection is
    // replaced.
    if (FShape == shNone || FPolygonOpen || !FImage->HasSelection())
        return false;
    FShapeRect.translate(step);
    FPolygon.translate(step);
    FMaskAt += step;
    ApplyShape();
    return true;
}

void TImageView::StartMove()
{
    FDrag = dgMove;
    // For a mask only its corner is needed, so it is stored as a 1×1 rect.
    FDragOrigin = FShape == shMask ? QRect(FMaskAt, QSize(1, 1)) : FShapeRect;
    FDragPolygon = FPolygon;
}

void TImageView::WandAt(const QPoint &at)
{
    try {
        // Cleared first so a failed wand leaves no stale editable shape. On success ImageChanged
        // takes the new mask as the shape, and the click is reported either way.
        FShape = shNone;
        FImage->SelectMagicWand(at);
    } catch (const EImageError &) {
    }
    emit Clicked(at);
}

bool TImageView::InsideShape(const QPoint &at) const
{
    // The hit test is in image coordinates. An ellipse uses its whole box, so its corners count as
    // inside. A finished polygon uses odd-even filling, and a mask needs nonzero coverage at the
    // offset position.
    switch (FShape) {
    case shRect:
    case shEllipse:
        return FShapeRect.contains(at);
    case shPolygon:
        return !FPolygonOpen && FPolygon.containsPoint(at, Qt::OddEvenFill);
    case shMask:
        return FMaskShape.valid(at - FMaskAt) && FMaskShape.constScanLine(at.y() - FMaskAt.y())[at.x() - FMaskAt.x()] > 0;
    case shNone:
        break;
    }
    return false;
}

int TImageView::HandleAt(const QPointF &pos) const
{
    if (FShape != shRect && FShape != shEllipse)
        return -1;
    // The box uses the rect's outer edges (corner plus width and height). Handles are numbered
    // clockwise from 0 at top-left: 1 top, 2 top-right, 3 right, 4 bottom-right, 5 bottom, 6
    // bottom-left, 7 left. mouseMoveEvent relies on this order. Where handles overlap on a tiny
    // box, the lower index wins.
    const QRectF box(ToViewport(FShapeRect.topLeft()), ToViewport(FShapeRect.topLeft() + QPoint(FShapeRect.width(), FShapeRect.height())));
    const QPointF points[8] = {box.topLeft(),     QPointF(box.center().x(), box.top()),    box.topRight(),
                               QPointF(box.right(), box.center().y()), box.bottomRight(),
                               QPointF(box.center().x(), box.bottom()), box.bottomLeft(), QPointF(box.left(), box.center().y())};
    for (int i = 0; i < 8; ++i) {
        if (std::abs(pos.x() - points[i].x()) <= HandleSize && std::abs(pos.y() - points[i].y()) <= HandleSize)
            return i;
    }
    return -1;
}

// --- painting ------------------------------------------------------------------------------------

const QImage &TImageView::ScaledPicture(bool smooth)
{
    // The cache is rebuilt after ImageChanged nulls it, or when zoom or smoothing differ from the
    // cached values. Each side is at least 1 pixel, so a tiny zoom never yields an empty image.
    if (FScaled.isNull() || FScaledZoom != FZoom || FScaledSmooth != smooth) {
        const QSize size(std::max(1, int(std::lround(FPicture.width() * FZoom / 100.0))),
                         std::max(1, int(std::lround(FPicture.height() * FZoom / 100.0))));
        FScaled = FPicture.scaled(size, Qt::IgnoreAspectRatio, smooth ? Qt::SmoothTransformation : Qt::FastTransformation);
        FScaledZoom = FZoom;
        FScaledSmooth = smooth;
    }
    return FScaled;
}

void TImageView::paintEvent(QPaintEvent *)
{
    QPainter p(viewport());
    // Layers are drawn in order: base colour, a white or checkered backdrop under the visible
    // picture, the picture, a grid from 800 %, then the selection overlay.
    p.fillRect(viewport()->rect(), palette().color(QPalette::Base));
    if (FPicture.isNull())
        return;
    const QRectF area = ImageArea();
    const QRect visible = area.toAlignedRect() & viewport()->rect();
    if (visible.isEmpty())
        return;
    if (FShowAlpha) {
        QPixmap tile(16, 16);
        tile.fill(Qt::white);
        QPainter t(&tile);
        t.fillRect(0, 0, 8, 8, QColor(204, 204, 204));
        t.fillRect(8, 8, 8, 8, QColor(204, 204, 204));
        t.end();
        QBrush checker(tile);
        // Anchoring the 8-pixel checkers at the picture's corner makes them scroll with the image.
        checker.setTransform(QTransform::fromTranslate(area.left(), area.top()));
        p.fillRect(visible, checker);
    } else {
        p.fillRect(visible, Qt::white);
    }
    // Smooth scaling waits until the view rests, so drags and zooms repaint quickly.
    const bool smooth = FSmooth && FResting;
    const double z = FZoom / 100.0;
    // Below 100 % the cached scaled copy is cut to the visible part. From 100 % the painter scales
    // only the source pixels under the view, so high zooms never build a huge image.
    if (FZoom < 100) {
        const QImage &scaled = ScaledPicture(smooth);
        p.drawImage(visible.topLeft(), scaled, visible.translated(-area.topLeft().toPoint()));
    } else {
        // Only the visible pixels, scaled while drawn.
        const QPointF from = (QPointF(visible.topLeft()) - area.topLeft()) / z;
        const QPointF to = (QPointF(visible.bottomRight() + QPoint(1, 1)) - area.topLeft()) / z;
        // The bounds are widened to whole source pixels and clamped to the picture. The target
        // maps those pixel edges back, so partly visible pixels draw at full size and the grid
        // lands on pixel borders.
        const int x0 = std::max(0, int(std::floor(from.x()))), y0 = std::max(0, int(std::floor(from.y())));
        const int x1 = std::min(FPicture.width(), int(std::ceil(to.x()))), y1 = std::min(FPicture.height(), int(std::ceil(to.y())));
        const QRectF target(ToViewport(QPointF(x0, y0)), ToViewport(QPointF(x1, y1)));
        p.setRenderHint(QPainter::SmoothPixmapTransform, smooth);
        p.drawImage(target, FPicture, QRect(x0, y0, x1 - x0, y1 - y0));
        if (FZoom >= 800) {
            p.setPen(QPen(QColor(128, 128, 128, 96), 0));
            for (int x = x0; x <= x1; ++x)
                p.drawLine(ToViewport(QPointF(x, y0)), ToViewport(QPointF(x, y1)));
            for (int y = y0; y <= y1; ++y)
                p.drawLine(ToViewport(QPointF(x0, y)), ToViewport(QPointF(x1, y)));
        }
    }

    // The selection: marching ants over its outline, handles on a drawn box.
    QPainterPath outline;
    // During a drag the outline follows the local shape live; otherwise the last applied outline
    // shows, hidden while a polygon is being drawn.
    if (FDrag == dgNew || FDrag == dgMove || FDrag == dgHandle) {
        if (FShape == shEllipse)
            outline.addEllipse(FShapeRect);
        else if (FShape == shRect)
            outline.addRect(FShapeRect);
        else if (FShape == shPolygon)
            outline.addPolygon(QPolygonF(FPolygon)), outline.closeSubpath();
        else if (FShape == shMask)
            outline = FMaskOutline.translated(FMaskAt);
    } else if (!FPolygonOpen) {
        outline = FOutline;
    }
    // Same mapping as ToViewport: scale by zoom, then move to the picture's corner.
    const QTransform toView = QTransform::fromScale(z, z) * QTransform::fromTranslate(area.left(), area.top());
    p.setRenderHint(QPainter::Antialiasing, false);
    // Black dashes over a white line stay visible on any background. Width-0 pens are cosmetic,
    // one screen pixel at any zoom.
    if (!outline.isEmpty()) {
        const QPainterPath shown = toView.map(outline);
        p.setPen(QPen(Qt::white, 0));
        p.drawPath(shown);
        QPen ants(Qt::black, 0, Qt::CustomDashLine);
        ants.setDashPattern({4, 4});
        ants.setDashOffset(FAntsOffset);
        p.setPen(ants);
        p.drawPath(shown);
    }
    if (FPolygonOpen && !FPolygon.isEmpty()) {
        QPolygonF open = toView.map(QPolygonF(FPolygon));
        // The rubber band ends at the mouse position tracked while no button is held.
        open.append(toView.map(QPointF(FPolygonHover)));
        p.setPen(QPen(Qt::black, 0, Qt::DashLine));
        p.drawPolyline(open);
    }
    // Handles are drawn only while a box tool is active and the picker is off, in HandleAt's
    // positions.
    if ((FShape == shRect || FShape == shEllipse) && (FTool == mtSelect || FTool == mtSelectCircle) && !FPickerCursor) {
        const QRectF box = toView.mapRect(QRectF(FShapeRect));
        const QPointF points[8] = {box.topLeft(),     QPointF(box.center().x(), box.top()),    box.topRight(),
                                   QPointF(box.right(), box.center().y()), box.bottomRight(),
                                   QPointF(box.center().x(), box.bottom()), box.bottomLeft(), QPointF(box.left(), box.center().y())};
        p.setPen(QPen(Qt::black, 0));
        p.setBrush(Qt::white);
        for (const QPointF &pt : points)
            p.drawRect(QRectF(pt.x() - HandleSize / 2.0, pt.y() - HandleSize / 2.0, HandleSize, HandleSize));
    }
}

void TImageView::resizeEvent(QResizeEvent *event)
{
    QAbstractScrollArea::resizeEvent(event);
    const QRect vp = viewport()->geometry();
    // The rulers sit in the margins along the viewport's top and left edges.
    FRulerTop->setGeometry(vp.left(), vp.top() - RulerSize, vp.width(), RulerSize);
    FRulerLeft->setGeometry(vp.left() - RulerSize, vp.top(), RulerSize, vp.height());
    if (FAutoFit)
        FitToView();
    UpdateScrollBars();
    emit ViewChanged();
}

void TImageView::scrollContentsBy(int, int)
{
    // Painting reads the scroll values through ImageArea, so a repaint is all a scroll needs.
    Moved();
    emit ViewChanged();
}

bool TImageView::viewportEvent(QEvent *event)
{
    if (event->type() == QEvent::Leave)
        emit MouseMoved(QPoint(-1, -1));
    return QAbstractScrollArea::viewportEvent(event);
}

// --- mouse and keys ------------------------------------------------------------------------------

void TImageView::mousePressEvent(QMouseEvent *event)
{
    // Focus is taken so arrow keys reach keyPressEvent.
    setFocus(Qt::MouseFocusReason);
    if (event->button() != Qt::LeftButton || FPicture.isNull()) {
        QAbstractScrollArea::mousePressEvent(event);
        return;
    }
    const QPointF pos = event->position();
    const QPoint at = ToImage(pos);
    FDragStart = at;
    FDragScroll = pos.toPoint();
    // With the picker on, a click only reports the pixel, except under alpha fill, which fills as
    // usual.
    if (FPickerCursor && FTool != mtAlphaFill) {
        emit Clicked(at);
        return;
    }
    switch (FTool) {
    case mtScroll:
        FDrag = dgScroll;
        // Scroll values at press are kept in the rect's corner; moves subtract the mouse travel
        // from them.
        FDragOrigin = QRect(QPoint(horizontalScrollBar()->value(), verticalScrollBar()->value()), QSize(1, 1));
        UpdateCursor();
        break;
    case mtSelect:
    case mtSelectCircle:
        // A handle takes precedence, then a press inside the shape starts a move, and otherwise a
        // new box starts as a 0×0 rect at the pixel.
        FHandle = HandleAt(pos);
        if (FHandle >= 0) {
            FDrag = dgHandle;
            FDragOrigin = FShapeRect;
        } else if (InsideShape(at)) {
            StartMove();
        } else {
            FDrag = dgNew;
            FShape = FTool == mtSelect ? shRect : shEllipse;
            FShapeRect = QRect(at, QSize(0, 0));
        }
        break;
    case mtSelectPolygon:
        // A press inside a finished polygon moves it. Otherwise each press adds a vertex, and the
        // first one opens a new polygon.
        if (!FPolygonOpen && InsideShape(at)) {
            StartMove();
            break;
        }
        if (!FPolygonOpen) {
            FPolygon.clear();
            FPolygonOpen = true;
            FShape = shPolygon;
        }
        FPolygon.append(at);
        FPolygonHover = at;
        viewport()->update();
        break;
    case mtSelectMagicWand:
        // A drag inside the selection moves it; a click selects anew.
        if (InsideShape(at))
            StartMove();
        else
            WandAt(at);
        break;
    case mtAlphaFill:
        try {
            FImage->FillTransparent(at);
            emit AlphaFilled();
        } catch (const EImageError &) {
        }
        emit Clicked(at);
        break;
    }
}

void TImageView::mouseMoveEvent(QMouseEvent *event)
{
    const QPointF pos = event->position();
    const QPoint at = ToImage(pos);
    emit MouseMoved(at);
    switch (FDrag) {
    case dgScroll: {
        // Measured from the press each time, so the travel does not accumulate rounding.
        const QPoint delta = pos.toPoint() - FDragScroll;
        horizontalScrollBar()->setValue(FDragOrigin.left() - delta.x());
        verticalScrollBar()->setValue(FDragOrigin.top() - delta.y());
        break;
    }
    case dgNew:
        // Inclusive from the pressed pixel to the current one, in any direction.
        FShapeRect = QRect(FDragStart, at).normalized();
        viewport()->update();
        break;
    case dgMove:
        if (FShape == shPolygon) {
            // Moves are relative to the press and applied to the saved start, never to the last
            // position.
            FPolygon = FDragPolygon.translated(at - FDragStart);
        } else if (FShape == shMask) {
            FMaskAt = FDragOrigin.topLeft() + (at - FDragStart);
        } else {
            FShapeRect = FDragOrigin.translated(at - FDragStart);
        }
        viewport()->update();
        break;
    case dgHandle: {
        // The box is held with an exclusive right and bottom (left plus width). Handles 0, 6, 7
        // set the left edge, 2, 3, 4 the right, 0, 1, 2 the top and 4, 5, 6 the bottom. Min/max
        // flips a box dragged past its opposite edge, and −1 returns to QRect's inclusive corner.
        // Example: (10,10) 20×20 with handle 4 at (50,40) gives (10,10)–(49,39).
        int l = FDragOrigin.left(), t = FDragOrigin.top();
        int r = FDragOrigin.left() + FDragOrigin.width(), b = FDragOrigin.top() + FDragOrigin.height();
        if (FHandle == 0 || FHandle == 6 || FHandle == 7)
            l = at.x();
        if (FHandle == 2 || FHandle == 3 || FHandle == 4)
            r = at.x();
        if (FHandle == 0 || FHandle == 1 || FHandle == 2)
            t = at.y();
        if (FHandle == 4 || FHandle == 5 || FHandle == 6)
            b = at.y();
        FShapeRect = QRect(QPoint(std::min(l, r), std::min(t, b)), QPoint(std::max(l, r) - 1, std::max(t, b) - 1));
        viewport()->update();
        break;
    }
    case dgNone:
        if (FPolygonOpen) {
            FPolygonHover = at;
            viewport()->update();
        }
        break;
    }
}

void TImageView::mouseReleaseEvent(QMouseEvent *event)
{
    if (event->button() != Qt::LeftButton)
        return;
    // The drag is reset first, so no exit path leaves one behind.
    const TDrag drag = std::exchange(FDrag, dgNone);
    const QPoint at = ToImage(event->position());
    switch (drag) {
    case dgScroll:
        UpdateCursor();
        // A scroll-tool press that travelled under 3 pixels counts as a click.
        if ((event->position().toPoint() - FDragScroll).manhattanLength() < 3)
            emit Clicked(at);
        break;
    case dgNew:
        FShapeRect = QRect(FDragStart, at).normalized();
        // A release on the pressed pixel is a click: the selection is removed and the click
        // reported.
        if (FShapeRect.width() < 1 || FShapeRect.height() < 1 || FDragStart == at) {
            FShape = shNone;
            try {
                FImage->RemoveSelection();
            } catch (const EImageError &) {
            }
            emit Clicked(at);
        } else {
            ApplyShape(); // the drag's end pixel belongs to the box
        }
        break;
    case dgMove:
        // The press inside the selection started a move, but a release on the same pixel was only
        // a click, so the wand selects anew.
        if (FTool == mtSelectMagicWand && at == FDragStart) {
            WandAt(at);
            break;
        }
        if (FTool == mtSelectPolygon && at == FDragStart) {
            // A click inside the polygon starts a new one there.
            FPolygon = {at};
            FPolygonOpen = true;
            FPolygonHover = at;
            viewport()->update();
            break;
        }
        ApplyShape();
        break;
    case dgHandle:
        ApplyShape();
        break;
    case dgNone:
        break;
    }
}

void TImageView::mouseDoubleClickEvent(QMouseEvent *event)
{
    // Qt delivers the second press of a double click here. For an open polygon it closes the
    // polygon, applying it only with at least three points and dropping it otherwise. Anything
    // else is handled as a plain press.
    if (event->button() == Qt::LeftButton && FTool == mtSelectPolygon && FPolygonOpen && !FPickerCursor) {
        FPolygonOpen = false;
        if (FPolygon.size() >= 3)
            ApplyShape();
        else
            FShape = shNone;
        viewport()->update();
        return;
    }
    mousePressEvent(event);
}

void TImageView::wheelEvent(QWheelEvent *event)
{
    // Only vertical wheel motion zooms, one factor per event whatever the delta, anchored at the
    // mouse so the pixel under it stays put.
    const int delta = event->angleDelta().y();
    if (delta == 0 || FPicture.isNull())
        return;
    const QPoint at = event->position().toPoint();
    SetZoom(delta > 0 ? FZoom * WheelFactor : FZoom / WheelFactor, &at);
    event->accept();
}

void TImageView::keyPressEvent(QKeyEvent *event)
{
    // Unmodified arrows, keypad included, nudge the selection one image pixel. Without anything to
    // move, the key goes to the scroll area, which scrolls.
    if (event->modifiers() == Qt::NoModifier || event->modifiers() == Qt::KeypadModifier) {
        QPoint step;
        switch (event->key()) {
        case Qt::Key_Left: step = {-1, 0}; break;
        case Qt::Key_Right: step = {1, 0}; break;
        case Qt::Key_Up: step = {0, -1}; break;
        case Qt::Key_Down: step = {0, 1}; break;
        default: break;
        }
        if (!step.isNull() && MoveSelection(step))
            return;
    }
    QAbstractScrollArea::keyPressEvent(event);
}

} // namespace ziven
