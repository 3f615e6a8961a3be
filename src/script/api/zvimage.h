#pragma once

// The image object of macros: a facade over an image frame (TScriptImage). It also holds the
// settings every frame reads: the resample filter, the crop anchor and the icon sizes.

#include <script/api/zvobject.h>
#include <tools/image/imagetypes.h>

#include <QPointer>

namespace ziven {

class TScriptImage;
class TZVImage;

/// One icon size of the list.
class TZVICOFormat : public TZVObject
{
    ZV_SCRIPT_CLASS(TZVICOFormat)
    int Width = 0;
    int Height = 0;
    int Bits = 0;
    void Assign(const TZVObject &source) override;
};

/// The icon sizes an icon file gets; emptied by every load and save.
class TZVICOFormats : public TZVCollection<TZVICOFormat>
{
    ZV_SCRIPT_CLASS(TZVICOFormats)
    explicit TZVICOFormats(TZVImage &owner) : FOwner(owner) {}
    TZVImage &Owner() const { return FOwner; }

private:
    TZVImage &FOwner;
};

/// How a macro sees an image frame (the Instance property).
class TZVImageFrame : public TZVObject
{
    ZV_SCRIPT_CLASS(TScriptImage)
    QPointer<TScriptImage> Frame;
    void Assign(const TZVObject &source) override { Frame = AssignSource(source, *this).Frame; }
};

class TZVImage : public TZVObject, public IImageSettings
{
    ZV_SCRIPT_CLASS(TZVImage)
    TZVImage() : FICO(*this) {}

    TZVICOFormats &ICO() { return FICO; }
    /// The frame the operations work on (not owned; it may go first).
    TScriptImage *Instance() const { return FInstance; }
    void SetInstance(TScriptImage *frame);
    /// The frame; throws EZVError when the object has none.
    TScriptImage &Frame() const;
    TZVImageFrame &FrameRef() { return FFrameRef; }

    void SetResampleFilter(TZVResampleFilter filter) { FResampleFilter = filter; }
    void SetCropAnchor(TZVCropAnchor anchor) override { FCropAnchor = anchor; }
    /// rfDefault and caCenter.
    void SetDefaults();

    TZVResampleFilter ResampleFilter() const override { return FResampleFilter; }
    TZVCropAnchor CropAnchor() const override { return FCropAnchor; }
    QList<TIconFormat> IconFormats() const override;
    void ClearIconFormats() override { FICO.Clear(); }

    /// Copies the settings and the icon list (the frame stays).
    void Assign(const TZVObject &source) override;

private:
    TZVICOFormats FICO;
    QPointer<TScriptImage> FInstance;
    TZVImageFrame FFrameRef;
    TZVResampleFilter FResampleFilter = rfDefault;
    TZVCropAnchor FCropAnchor = caCenter;
};

/// Binds TZVImage, TZVICOFormats, TZVICOFormat and the frame class (declared by
/// DeclareScriptTypes).
void RegisterImageClasses(zvengine::THost &host);

} // namespace ziven
