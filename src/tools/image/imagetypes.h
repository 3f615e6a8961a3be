#pragma once

// The settings and names the image operations share with the macro image object and the image
// editor window.

#include <QList>
#include <QString>

namespace ziven {

enum TZVResampleFilter : int {
    rfNone,
    rfDefault,
    rfLanczos3,
    rfNearest,
    rfLinear,
    rfFastLinear,
    rfBilinear,
    rfBicubic
};

enum TZVCropAnchor : int { caCenter, caTop, caBottom, caLeft, caRight };

enum TZVImageFormat : int {
    ifDefault,
    ifJPG,
    ifJPG2000,
    ifPNG,
    ifICO,
    ifBMP,
    ifPS,
    ifPSD,
    ifGIF,
    ifTIFF,
    ifTGA,
    ifPDF,
    ifPCX
};

enum TSimpleFilter : int {
    sfNegative,
    sfGrayScale,
    sfSepiaScale,
    sfRedEyes,
    sfFlipHorz,
    sfFlipVert,
    sfRotateLeft,
    sfRotateRight
};

/// One size of an icon file: 1 to 256 pixels a side, 1, 4, 8, 24 or 32 bits per pixel.
struct TIconFormat
{
    int Width = 0;
    int Height = 0;
    int Bits = 0;
};

/// The extension of a format with its dot (empty for ifDefault).
QString ImageFormatExtension(TZVImageFormat format);
/// The format of an extension (with or without dot, any case); ifDefault when none has it.
TZVImageFormat ImageFormatOfExtension(const QString &extension);

/// Where the image frames read the resample filter, the crop anchor and the icon sizes: the
/// macro image object, so that a macro's choice holds in the image editor too.
class IImageSettings
{
public:
    virtual TZVResampleFilter ResampleFilter() const = 0;
    virtual TZVCropAnchor CropAnchor() const = 0;
    /// The image editor's size dialog sets the anchor for one resize and puts it back.
    virtual void SetCropAnchor(TZVCropAnchor anchor) = 0;
    virtual QList<TIconFormat> IconFormats() const = 0;
    /// Every load and save empties the icon list.
    virtual void ClearIconFormats() = 0;

protected:
    ~IImageSettings() = default;
};

/// Settings held in place (a frame without the macro image object).
class TImageSettingsValues : public IImageSettings
{
public:
    TZVResampleFilter Filter = rfDefault;
    TZVCropAnchor Anchor = caCenter;
    QList<TIconFormat> Icons;
    TZVResampleFilter ResampleFilter() const override { return Filter; }
    TZVCropAnchor CropAnchor() const override { return Anchor; }
    void SetCropAnchor(TZVCropAnchor anchor) override { Anchor = anchor; }
    QList<TIconFormat> IconFormats() const override { return Icons; }
    void ClearIconFormats() override { Icons.clear(); }
};

} // namespace ziven
