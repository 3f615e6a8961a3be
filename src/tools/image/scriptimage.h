#pragma once

// The image frame: one image with its selection and undo history and the program's image
// operations. Two exist: the one behind the macro object ZVImage and the one inside the image
// editor window; both read the resample filter, crop anchor and icon sizes of ZVImage.
//
// Errors: operations throw EImageError (a korvel message exception; macros see its text as a
// run-time error); Load and Save answer false and keep a German reason in LastError().
// GUI thread only; Load, Save and the slow operations run through the services' Background,
// and a call during one is refused with "Image is busy".

#include <tools/image/imagetypes.h>

#include <korvel/kvexception.h>

#include <QImage>
#include <QObject>
#include <QPointF>
#include <QPolygon>
#include <QRect>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>

class QMimeData;

namespace korvel {
class TKVObServer;
}

namespace ziven {

class TImageSelection;

class EImageError : public korvel::TKVMessageException
{
public:
    using korvel::TKVMessageException::TKVMessageException;
};

/// What a frame reaches beyond its image. Every member may stay empty.
struct TImageServices
{
    /// Gets (1, 10) for every change of Modified; without Background also (1, 5) and (1, 6)
    /// around slow work.
    korvel::TKVObServer *ObServer = nullptr;
    /// Runs work on a worker while events keep flowing (the program's runner, which sends the
    /// busy notifications itself); true when it finished. Empty: the work runs right here.
    std::function<bool(const std::function<void()> &work)> Background;
    /// Puts an image on the clipboard. Empty: Copy answers false.
    std::function<bool(const QImage &image)> SetClipboardImage;
};

/// The adjustments of the image editor's adjustment dialog; each is one undo step.
enum TImageAdjustment : int {
    iaContrast,    ///< Value1: contrast −100…100, Value2: mid-point 0…100 (50)
    iaHSV,         ///< Value1: hue −180…180, Value2: saturation −100…100, Value3: value −100…100
    iaHSL,         ///< Value1: hue −180…180, Value2: saturation −100…100, Value3: lightness −100…100
    iaRGB,         ///< Value1…3: red, green, blue shift −255…255
    iaEqualize,    ///< histogram equalisation
    iaFFT,         ///< the magnitude spectrum of the Fourier transform
    iaGamma,       ///< Value1: gamma 0.1…10
    iaAutoEnhance, ///< stretch to the full range
    iaColorCurve,  ///< Curve: points (input, output) in 0…255, sorted by input
    iaLevels       ///< Value1: black point, Value2: white point (0…255), Value3: gamma
};

struct TAdjustmentValues
{
    double Value1 = 0;
    double Value2 = 0;
    double Value3 = 0;
    QList<QPointF> Curve;
};

/// What a copied image offers on the clipboard: PNG with alpha (which other programs read)
/// and Qt's own image. The caller owns it until the clipboard takes it.
QMimeData *ImageClipboardData(const QImage &image);

class TScriptImage : public QObject
{
    Q_OBJECT

public:
    static constexpr int UndoLimit = 64;
    static constexpr int WandTolerance = 15;
    /// The kit's caps per image (Debian's policy): sides and area.
    static constexpr int MaxSide = 16384;
    static constexpr qint64 MaxPixels = 128LL * 1000 * 1000;

    explicit TScriptImage(TImageServices services = {}, IImageSettings *settings = nullptr, QObject *parent = nullptr);
    ~TScriptImage() override;

    void SetSettings(IImageSettings *settings) { FSettings = settings; }
    IImageSettings *Settings() const { return FSettings; }

    // --- file ------------------------------------------------------------------------------
    /// The file exists.
    static bool IsValid(const QString &fileName);
    /// Empties the frame and the icon list, then reads the file's first image; false with a
    /// reason in LastError() when it is missing, damaged, refused or too large.
    bool Load(const QString &fileName);
    /// Writes the image (rules in the .cpp); false with a reason, the old file intact.
    bool Save(const QString &fileName, bool createBackup, TZVImageFormat format);
    QString LastError() const { return FLastError; }
    QString FileName() const { return FFileName; }
    /// An image is loaded (or made).
    bool Exists() const;
    /// The reader's description of the loaded file's type.
    QString FileType() const { return FFileType; }
    /// Lower-case extensions with the dot that Load reads.
    static QStringList SupportedExtensions();

    // --- facts -----------------------------------------------------------------------------
    int Width() const;
    int Height() const;
    /// Horizontal resolution in dots per inch; 72 when the image stores none.
    int Dpi() const;
    int BitsPerPixel() const;
    /// The number of colours for BitsPerPixel as text ("16 Mio", "Unbekannt").
    QString BitDepth() const;
    static QString BitDepthText(int bitsPerPixel);
    /// The image in 8 bits per channel with alpha (empty without image).
    QImage ToQImage() const;
    /// Grows with every change of the pixels (a view's cache key).
    quint64 PixelRevision() const;
    /// Replaces the image (one undo step "Paste" when one was there).
    void SetImage(const QImage &image);

    // --- state -----------------------------------------------------------------------------
    bool Modified() const { return FModified; }
    /// Sets the flag and sends (1, 10).
    void SetModified(bool value);
    /// Clears the flag without a notification (the editor after its own save).
    void ClearModifiedSilently() { FModified = false; }
    bool IsBusy() const { return FBusy; }
    void Refresh() { emit Changed(); }
    void AutoBlur(bool value) { FAutoBlur = value; }
    bool AutoBlurOn() const { return FAutoBlur; }

    // --- undo ------------------------------------------------------------------------------
    /// Steps kept (UndoLimit at creation; 0 keeps none).
    void SetUndoLimit(int limit);
    int UndoCount() const;
    int RedoCount() const;
    /// The name of the step Undo / Redo would take back (empty when none).
    QString UndoName() const;
    QString RedoName() const;
    /// Returns the remaining undo count; with the history empty Modified becomes false.
    int Undo();
    /// Returns the remaining redo count.
    int Redo();
    /// The bytes the history keeps in memory and in its spill folder (for the editor and the
    /// benchmark).
    qint64 HistoryMemoryBytes() const;
    qint64 HistorySpillBytes() const;
    /// The memory the packed steps may take before the oldest go to the spill folder (32 MiB;
    /// tests lower it), and that folder (empty while none is needed).
    void SetHistoryPackedBudget(qint64 bytes);
    QString HistorySpillFolder() const;

    // --- selection -------------------------------------------------------------------------
    bool HasSelection() const;
    /// The selection's bounding rectangle; right and bottom exclusive.
    int SelX1() const;
    int SelY1() const;
    int SelX2() const;
    int SelY2() const;
    /// The coverage mask (8 bits, image-sized; empty without selection).
    QImage SelectionMask() const;
    void SelectRect(const QRect &rect);
    void SelectEllipse(const QRect &rect);
    void SelectPolygon(const QPolygon &polygon);
    /// The 4-connected area around the point whose channels lie within WandTolerance.
    void SelectMagicWand(const QPoint &point);
    /// `mask` (8-bit coverage, e.g. a part of SelectionMask) placed at `offset`: a moved selection.
    void SelectMask(const QImage &mask, const QPoint &offset);
    void InvertSelection();
    void FeatherSelection();
    void RemoveSelection();

    // --- operations ------------------------------------------------------------------------
    /// The image (or the selection's rectangle, unselected pixels transparent) to the clipboard.
    bool Copy();
    /// Clears the selection to transparent; false without one.
    bool DeleteSelection(quint32 alphaColor);
    void Adjust(int maxWidth, int maxHeight);
    void Resample(int newWidth, int newHeight);
    void Resize(int newWidth, int newHeight, int fillAlpha);
    void Remold(int newWidth, int newHeight);
    void ChangeResolution(int newDpi);
    void ProcessSimpleFilter(TSimpleFilter filter);
    void Contrast(double value);
    void Rotate(double angle, bool crop);
    void Blur(double radius);
    void Reflect(int percentage);
    void Crop(int left, int top, int right, int bottom);
    void CropTop(int pixels);
    void CropBottom(int pixels);
    void Round(int width, int height);
    void Sharpen(int intensity);
    void UnsharpMask(double radius, double amount);
    void Sketch();
    void AutoSharp();
    void CreateShadow(double intensity);
    void CreateBorder(int size);
    void RemoveColor(quint32 color);
    /// Makes the area around the point that the magic wand would select transparent (one
    /// step "AlphaFill"); the colour remover of the editor.
    void FillTransparent(const QPoint &point);
    /// Keeps the selection's bounding rectangle with unselected pixels transparent (one step
    /// "Crop"); nothing without a selection.
    void CropToSelection();
    void Adjustment(TImageAdjustment kind, const TAdjustmentValues &values);
    /// The adjustment on a copy reduced to fit maxSide (for the dialog's preview).
    QImage AdjustmentPreview(TImageAdjustment kind, const TAdjustmentValues &values, int maxSide) const;

signals:
    /// The image, its selection or its state changed: a view repaints.
    void Changed();

private:
    class Private;
    friend class Private;
    std::unique_ptr<Private> d;
    TImageServices FServices;
    IImageSettings *FSettings = nullptr;
    QString FFileName;
    QString FFileType;
    QString FLastError;
    bool FModified = false;
    bool FBusy = false;
    bool FAutoBlur = false;
};

} // namespace ziven
