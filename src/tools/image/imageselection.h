#pragma once

// The selection of an image: an 8-bit coverage mask of the image's size (255 selected, 0 not,
// between for feathered edges) with its bounding rectangle.

#include <QImage>
#include <QPolygon>
#include <QRect>

namespace ziven {

class TImageSelection
{
public:
    bool IsEmpty() const { return FBounds.isEmpty(); }
    /// The bounding rectangle of the covered pixels (empty without selection).
    QRect Bounds() const { return FBounds; }
    const QImage &Mask() const { return FMask; }
    /// Coverage 0…255 at a pixel (0 outside the mask).
    int Coverage(int x, int y) const;

    void Clear();
    void SetRect(const QSize &imageSize, const QRect &rect);
    void SetEllipse(const QSize &imageSize, const QRect &rect);
    void SetPolygon(const QSize &imageSize, const QPolygon &polygon);
    /// Flood fill on `image` (8 bits per channel) from `seed`: 4-connected, each channel of
    /// every pixel within `tolerance` of the seed's.
    void SetMagicWand(const QImage &image, const QPoint &seed, int tolerance);
    /// `mask` (8-bit coverage of any size) placed at `offset`; what falls outside is cut off.
    void SetShifted(const QSize &imageSize, const QImage &mask, const QPoint &offset);
    /// Inside becomes outside (an empty selection becomes the whole image).
    void Invert(const QSize &imageSize);
    /// Softens the edge: a blur of the mask with radius 1.
    void Feather();
    /// Drops the selection when the image no longer has its size.
    void Fit(const QSize &imageSize);

private:
    void SetMask(QImage mask);
    void UpdateBounds();

    QImage FMask; // Format_Grayscale8, image-sized
    QRect FBounds;
};

} // namespace ziven
