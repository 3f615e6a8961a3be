#pragma once

// The seam between the image frame and the image kit module (libzivenimagekit.so). The frame
// (scriptimageload.cpp, in the core) opens the module on the first use of an image and forwards
// every operation to the kit frame it makes; programs that never touch an image (zvmrun running
// most macros) load neither Magick++ nor Qt Gui. The module sees nothing of the core's code: what
// it needs of the frame comes through TImageKitHost.

#include <tools/image/scriptimage.h>

#include <QByteArray>
#include <QString>
#include <QStringList>

namespace ziven {

/// The frame's functions the module calls (the module cannot link the core's static code).
struct TImageKitHost
{
    void (*Notify)(TScriptImage &frame, int action) = nullptr;
    void (*SetModified)(TScriptImage &frame, bool value) = nullptr;
    void (*Changed)(TScriptImage &frame) = nullptr;
    bool (*FileBackup)(const QString &fileName) = nullptr;
    bool (*SaveFileAtomically)(const QString &fileName, const QByteArray &bytes, QString *error) = nullptr;
};

/// The kit frame: the image, its selection and history, and every operation that needs pixels.
/// Made by the module; its members follow TScriptImage's of the same name.
class TScriptImage::Private
{
public:
    /// The module's kit frame (scriptimage.cpp).
    class TKit;
    /// What the module hands out: its one exported function, ZivenImageKit, returns it.
    struct TApi
    {
        int Version;
        Private *(*Create)(TScriptImage &frame, const TImageKitHost &host);
        QStringList (*SupportedExtensions)();
    };

    virtual ~Private() = default;

    virtual bool Load(const QString &fileName) = 0;
    virtual bool Save(const QString &fileName, bool createBackup, TZVImageFormat format) = 0;
    virtual bool Exists() const = 0;
    virtual int Width() const = 0;
    virtual int Height() const = 0;
    virtual int Dpi() const = 0;
    virtual int BitsPerPixel() const = 0;
    virtual QImage ToQImage() const = 0;
    virtual quint64 PixelRevision() const = 0;
    virtual void SetImage(const QImage &image) = 0;

    virtual void SetUndoLimit(int limit) = 0;
    virtual int UndoCount() const = 0;
    virtual int RedoCount() const = 0;
    virtual QString UndoName() const = 0;
    virtual QString RedoName() const = 0;
    virtual int Undo() = 0;
    virtual int Redo() = 0;
    virtual qint64 HistoryMemoryBytes() const = 0;
    virtual qint64 HistorySpillBytes() const = 0;
    virtual void SetHistoryPackedBudget(qint64 bytes) = 0;
    virtual QString HistorySpillFolder() const = 0;

    virtual bool HasSelection() const = 0;
    /// The selection's bounding rectangle (empty without selection).
    virtual QRect SelectionBounds() const = 0;
    virtual QImage SelectionMask() const = 0;
    virtual void SelectRect(const QRect &rect) = 0;
    virtual void SelectEllipse(const QRect &rect) = 0;
    virtual void SelectPolygon(const QPolygon &polygon) = 0;
    virtual void SelectMagicWand(const QPoint &point) = 0;
    virtual void SelectMask(const QImage &mask, const QPoint &offset) = 0;
    virtual void InvertSelection() = 0;
    virtual void FeatherSelection() = 0;
    virtual void RemoveSelection() = 0;

    virtual bool Copy() = 0;
    virtual bool DeleteSelection(quint32 alphaColor) = 0;
    virtual void Adjust(int maxWidth, int maxHeight) = 0;
    virtual void Resample(int newWidth, int newHeight) = 0;
    virtual void Resize(int newWidth, int newHeight, int fillAlpha) = 0;
    virtual void Remold(int newWidth, int newHeight) = 0;
    virtual void ChangeResolution(int newDpi) = 0;
    virtual void ProcessSimpleFilter(TSimpleFilter filter) = 0;
    virtual void Contrast(double value) = 0;
    virtual void Rotate(double angle, bool crop) = 0;
    virtual void Blur(double radius) = 0;
    virtual void Reflect(int percentage) = 0;
    virtual void Crop(int left, int top, int right, int bottom) = 0;
    virtual void CropTop(int pixels) = 0;
    virtual void CropBottom(int pixels) = 0;
    virtual void Round(int width, int height) = 0;
    virtual void Sharpen(int intensity) = 0;
    virtual void UnsharpMask(double radius, double amount) = 0;
    virtual void Sketch() = 0;
    virtual void AutoSharp() = 0;
    virtual void CreateShadow(double intensity) = 0;
    virtual void CreateBorder(int size) = 0;
    virtual void RemoveColor(quint32 color) = 0;
    virtual void FillTransparent(const QPoint &point) = 0;
    virtual void CropToSelection() = 0;
    virtual void Adjustment(TImageAdjustment kind, const TAdjustmentValues &values) = 0;
    virtual QImage AdjustmentPreview(TImageAdjustment kind, const TAdjustmentValues &values, int maxSide) const = 0;

    /// The kit frame of `frame`, made (and the module opened) on first use. Throws EImageError
    /// with a German reason when the module cannot be loaded.
    static Private &Of(TScriptImage &frame);

protected:
    Private(TScriptImage &q, const TImageKitHost &host) : Q(q), Host(host) {}

    TScriptImage &Q;
    const TImageKitHost Host;

    // The frame's own state (this class is the frame's friend; its heirs are not).
    const TImageServices &Services() const { return Q.FServices; }
    IImageSettings *Settings() const { return Q.FSettings; }
    QString &FileName() const { return Q.FFileName; }
    QString &FileType() const { return Q.FFileType; }
    QString &LastError() const { return Q.FLastError; }
    bool &Busy() const { return Q.FBusy; }
    bool Modified() const { return Q.FModified; }
    void SetModified(bool value) const { Host.SetModified(Q, value); }
    void Changed() const { Host.Changed(Q); }
    void Notify(int action) const { Host.Notify(Q, action); }
};

/// Changes with TApi and Private: a module of another build is refused.
constexpr int ImageKitVersion = 2;

} // namespace ziven

/// The module's entry point: the address of its TScriptImage::Private::TApi.
extern "C" {
using TZivenImageKitEntry = const void *();
}
