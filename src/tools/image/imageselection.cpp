/*
 * Builds and edits an image selection held as an 8-bit grayscale coverage mask the size of the
 * image, together with the bounding box of its nonzero pixels. It also packs an image as clipboard
 * data. Each setter builds a fresh mask and hands it to SetMask. SetMask rescans the bounds and
 * turns a mask that covers nothing into a null image, so an empty selection has both a null mask
 * and empty bounds. Coverage reads through those bounds, so it never indexes a null mask. Fit and
 * Invert compare the mask size with the current image size to decide whether the stored mask still
 * applies.
 */
#include "imageselection.h"

#include <tools/image/scriptimage.h>

#include <QBuffer>
#include <QMimeData>
#include <QPainter>
#include <QPainterPath>

#include <algorithm>
#include <cstdlib>
#include <vector>

namespace ziven {

// The returned object is allocated here and belongs to the caller; QClipboard::setMimeData, for
// instance, takes it over. It carries Qt's native image data, plus image/png bytes only when PNG
// encoding succeeds.
QMimeData *ImageClipboardData(const QImage &image)
{
    auto *data = new QMimeData;
    data->setImageData(image);
    QBuffer png;
    png.open(QIODevice::WriteOnly);
    if (image.save(&png, "PNG"))
        data->setData(QStringLiteral("image/png"), png.data());
    return data;
}

namespace {

// A zero or invalid size gives a null image, and fill on it does nothing.
QImage EmptyMask(const QSize &size)
{
    QImage mask(size, QImage::Format_Grayscale8);
    mask.fill(0);
    return mask;
}

// Shapes are drawn white on black, anti-aliased, so edges get partial coverage.
template <class Draw>
QImage DrawnMask(const QSize &size, Draw draw)
{
    QImage mask = EmptyMask(size);
    // A null mask comes from an empty image size, and QPainter cannot paint on it; SetMask then
    // clears the selection.
    if (mask.isNull())
        return mask;
    QPainter p(&mask);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(Qt::white);
    draw(p);
    return mask;
}

} // namespace

// UpdateBounds encloses every nonzero pixel, so a point outside the bounds is uncovered, and the
// check also keeps x and y inside the mask.
int TImageSelection::Coverage(int x, int y) const
{
    if (FBounds.isEmpty() || !FBounds.contains(x, y))
        return 0;
    return FMask.constScanLine(y)[x];
}

void TImageSelection::Clear()
{
    FMask = QImage();
    FBounds = QRect();
}

void TImageSelection::SetRect(const QSize &imageSize, const QRect &rect)
{
    QImage mask = EmptyMask(imageSize);
    // Normalized so a box dragged in any direction works, then clipped. Example: rect (-5,-5)
    // 10×10 on a 100×100 image becomes (0,0)–(4,4). A rect fully outside the image leaves r empty,
    // the loop does nothing and the selection clears.
    const QRect r = rect.normalized().intersected(QRect(QPoint(0, 0), imageSize));
    for (int y = r.top(); y <= r.bottom(); ++y)
        std::fill_n(mask.scanLine(y) + r.left(), r.width(), uchar(255));
    SetMask(mask);
}

void TImageSelection::SetEllipse(const QSize &imageSize, const QRect &rect)
{
    SetMask(DrawnMask(imageSize, [&](QPainter &p) { p.drawEllipse(QRectF(rect.normalized())); }));
}

void TImageSelection::SetPolygon(const QSize &imageSize, const QPolygon &polygon)
{
    // QPainter's default odd-even fill applies, so overlapping parts of a self-crossing polygon
    // stay unselected.
    SetMask(DrawnMask(imageSize, [&](QPainter &p) { p.drawPolygon(polygon); }));
}

void TImageSelection::SetMagicWand(const QImage &source, const QPoint &seed, int tolerance)
{
    // ARGB32 lets each scan-line slot be read as one QRgb.
    const QImage image = source.convertToFormat(QImage::Format_ARGB32);
    if (!image.rect().contains(seed)) {
        Clear();
        return;
    }
    QImage mask = EmptyMask(image.size());
    const QRgb s = image.pixel(seed);
    // Every channel must lie within tolerance of the seed's. Example: with tolerance 10 and seed
    // red 200, reds 190–210 pass. Tolerance 0 takes exact matches only.
    const auto near = [&](QRgb c) {
        return std::abs(qRed(c) - qRed(s)) <= tolerance && std::abs(qGreen(c) - qGreen(s)) <= tolerance
               && std::abs(qBlue(c) - qBlue(s)) <= tolerance && std::abs(qAlpha(c) - qAlpha(s)) <= tolerance;
    };
    // Scan-line flood fill with an explicit stack: no recursion depth on large areas.
    std::vector<QPoint> stack{seed};
    while (!stack.empty()) {
        const QPoint p = stack.back();
        stack.pop_back();
        uchar *m = mask.scanLine(p.y());
        const QRgb *row = reinterpret_cast<const QRgb *>(image.constScanLine(p.y()));
        // A point may have been filled by another run after it was pushed, so marked or
        // non-matching points are skipped.
        if (m[p.x()] || !near(row[p.x()]))
            continue;
        int left = p.x(), right = p.x();
        while (left > 0 && !m[left - 1] && near(row[left - 1]))
            --left;
        while (right + 1 < image.width() && !m[right + 1] && near(row[right + 1]))
            ++right;
        std::fill(m + left, m + right + 1, uchar(255));
        // For each neighbouring row, only the first pixel of each open stretch under [left, right]
        // is pushed. Widening on pop finds the rest of that stretch, which keeps the stack small
        // and the fill 4-connected.
        for (int dy : {-1, 1}) {
            const int y = p.y() + dy;
            if (y < 0 || y >= image.height())
                continue;
            const uchar *mm = mask.constScanLine(y);
            const QRgb *r = reinterpret_cast<const QRgb *>(image.constScanLine(y));
            bool inRun = false;
            for (int x = left; x <= right; ++x) {
                const bool open = !mm[x] && near(r[x]);
                if (open && !inRun)
                    stack.emplace_back(x, y);
                inRun = open;
            }
        }
    }
    SetMask(mask);
}

void TImageSelection::SetShifted(const QSize &imageSize, const QImage &mask, const QPoint &offset)
{
    QImage shifted = EmptyMask(imageSize);
    // Example: a 10×10 mask at (-3,2) in a 100×100 image gives target (0,2)–(6,11). Image row 2
    // takes 7 bytes of mask row 0 from column 3. The mask is read one byte per pixel.
    const QRect target = QRect(offset, mask.size()).intersected(shifted.rect());
    for (int y = target.top(); y <= target.bottom(); ++y)
        std::copy_n(mask.constScanLine(y - offset.y()) + (target.left() - offset.x()), target.width(),
                    shifted.scanLine(y) + target.left());
    SetMask(shifted);
}

void TImageSelection::Invert(const QSize &imageSize)
{
    // This covers the null mask of an empty selection, so inverting nothing selects everything.
    if (FMask.size() != imageSize) {
        SetRect(imageSize, QRect(QPoint(0, 0), imageSize));
        return;
    }
    // scanLine detaches this copy, so FMask stays intact until SetMask replaces it.
    QImage mask = FMask;
    for (int y = 0; y < mask.height(); ++y) {
        uchar *m = mask.scanLine(y);
        for (int x = 0; x < mask.width(); ++x)
            m[x] = uchar(255 - m[x]);
    }
    SetMask(mask);
}

void TImageSelection::Feather()
{
    if (IsEmpty())
        return;
    // A 3 × 3 binomial kernel (1 2 1) in both directions: a blur of radius 1.
    const int w = FMask.width(), h = FMask.height();
    // The horizontal 1-2-1 sums are kept in ints, up to 4·255, so nothing clips before the final
    // division by 16 (+8 rounds). Clamped indices make border pixels their own neighbours.
    // Example: a lone 255 pixel becomes 64 at its centre, 32 beside it and 16 diagonally.
    std::vector<int> tmp(size_t(w) * size_t(h));
    for (int y = 0; y < h; ++y) {
        const uchar *m = FMask.constScanLine(y);
        for (int x = 0; x < w; ++x)
            tmp[size_t(y) * w + x] = m[std::max(0, x - 1)] + 2 * m[x] + m[std::min(w - 1, x + 1)];
    }
    QImage mask = EmptyMask(FMask.size());
    for (int y = 0; y < h; ++y) {
        uchar *m = mask.scanLine(y);
        const int *up = &tmp[size_t(std::max(0, y - 1)) * w];
        const int *mid = &tmp[size_t(y) * w];
        const int *down = &tmp[size_t(std::min(h - 1, y + 1)) * w];
        for (int x = 0; x < w; ++x)
            m[x] = uchar((up[x] + 2 * mid[x] + down[x] + 8) / 16);
    }
    SetMask(mask);
}

void TImageSelection::Fit(const QSize &imageSize)
{
    // A mask of another size no longer lines up with the image's pixels.
    if (!FMask.isNull() && FMask.size() != imageSize)
        Clear();
}

void TImageSelection::SetMask(QImage mask)
{
    FMask = std::move(mask);
    UpdateBounds();
    // Dropping an all-zero mask lets a null mask stand for no selection everywhere else.
    if (FBounds.isEmpty())
        FMask = QImage();
}

void TImageSelection::UpdateBounds()
{
    // Starts from an inverted box, so the first covered pixel sets all four edges. Rows run in
    // order, so y2 simply takes the latest covered row. Any nonzero coverage counts. The corners
    // are inclusive, and a mask with nothing covered leaves x2 at −1 and gives an empty rect.
    int x1 = FMask.width(), y1 = FMask.height(), x2 = -1, y2 = -1;
    for (int y = 0; y < FMask.height(); ++y) {
        const uchar *m = FMask.constScanLine(y);
        for (int x = 0; x < FMask.width(); ++x)
            if (m[x]) {
                x1 = std::min(x1, x);
                x2 = std::max(x2, x);
                y1 = std::min(y1, y);
                y2 = y;
            }
    }
    FBounds = x2 < 0 ? QRect() : QRect(QPoint(x1, y1), QPoint(x2, y2));
}

} // namespace ziven
