#pragma once

// Inside the image frame: the image kit (Magick++, 16-bit samples) and the parts that use it.
// Only the files of this folder include it.

#include <tools/image/imagetypes.h>
#include <tools/image/scriptimage.h>

#include <Magick++.h>

#include <QByteArray>
#include <QImage>
#include <QList>
#include <QString>

#include <deque>
#include <memory>
#include <optional>

class QTemporaryDir;

namespace ziven::imagedetail {

// The kit's QuantumRange names its sample type unqualified.
using MagickCore::Quantum;

// --- reading and writing -------------------------------------------------------------------------

struct TDecoded
{
    Magick::Image Image;
    QString FileType;   // the reader's description of the file's format
    int JpegQuality = 0; // the source JPEG's quality, else 0
    int BitsPerPixel = 0;
};

/// Reads the first image of a file's bytes (the largest entry of an icon); PostScript and PDF
/// through Ghostscript. The file's extension counts only for bytes without a signature.
/// Throws EImageError with a German reason.
TDecoded Decode(const QByteArray &bytes, const QString &extension);

/// The bytes of `image` in `format`; for ifDefault the kit's writer named by `extension`
/// (without dot). Throws EImageError.
QByteArray Encode(const Magick::Image &image, TZVImageFormat format, const QString &extension,
                  const QList<TIconFormat> &icons, int jpegQuality);

/// Whether the kit's coder `magick` is one we never let read or write: it reads or writes
/// other files than the one given.
bool IsRefusedCoder(const QString &magick);

QStringList ReadableExtensions();

/// 8 bits per channel with alpha, and back (16-bit samples scaled exactly).
QImage ToQImage(const Magick::Image &image);
Magick::Image FromQImage(const QImage &image);

/// The horizontal resolution in dots per inch (per-cm converted); 72 when none is stored.
double DpiOf(const Magick::Image &image);

/// A new image of the size filled with the colour (the kit's colour spec).
Magick::Image NewImage(int width, int height, const Magick::Color &color);

/// Sets the kit's common options of our images (quiet, alpha on).
void Prepare(Magick::Image &image);

// --- undo ----------------------------------------------------------------------------------------

/// How an undo step takes back its change: the pixels it stored, or the inverse operation
/// (flips, quarter turns and the negative need no pixels).
enum TStepKind : int { skPixels, skFlip, skFlop, skRotateLeft, skRotateRight, skNegate };

/// Undo and redo stacks. Pixel steps are kept as kit images (only the newest), the rest
/// compressed in memory, and the oldest spilled to files in a private temporary folder.
class THistory
{
public:
    explicit THistory(int limit);
    ~THistory();

    void SetLimit(int limit);
    int UndoCount() const { return int(FUndo.size()); }
    int RedoCount() const { return int(FRedo.size()); }
    QString UndoName() const;
    QString RedoName() const;
    void Clear();

    /// A new change: `before` is the image before it (ignored for inverse kinds); empties redo;
    /// the step past the limit drops the oldest.
    void Push(const QString &name, TStepKind kind, const Magick::Image &before);
    /// Removes the latest undo step (compound operations keep their first).
    void DropLatest();

    /// Takes back the latest step on `current`: true when there was one.
    bool Undo(Magick::Image &current);
    bool Redo(Magick::Image &current);

    qint64 MemoryBytes() const;
    qint64 SpillBytes() const;

    /// The packed steps' memory before the oldest go to files (32 MiB).
    void SetPackedBudget(qint64 bytes);
    /// The spill folder (empty while none was needed).
    QString SpillPath() const;

private:
    struct TPackedForm;
    struct TStep;
    using TStack = std::deque<std::unique_ptr<TStep>>;
    bool Move(TStack &from, TStack &to, Magick::Image &current);
    /// Packs and spills what the limits ask for (while moving through the history, packing runs
    /// on workers); returns the whole images kept aside (kit images, packings, read-ahead).
    int Enforce(bool moving = false);
    QString SpillFolder();

    int FLimit;
    TStack FUndo;
    TStack FRedo;
    std::unique_ptr<QTemporaryDir> FSpill;
    std::unique_ptr<TPackedForm> FCurrentForm; // the packed form of the current image, when known
    qint64 FPackedBudget = 32LL << 20;
    int FSpillSerial = 0;
};

/// Applies the inverse-free operation of a step kind (each is its own inverse but for turns).
void ApplyKind(Magick::Image &image, TStepKind kind, bool inverse);

// --- effects -------------------------------------------------------------------------------------

/// `changed` replaces `original` where the mask covers it, blended by its coverage.
void BlendByMask(Magick::Image &original, const Magick::Image &changed, const QImage &mask, const QRect &bounds);
/// Multiplies alpha by mask/255 (image-sized Grayscale8).
void MultiplyAlpha(Magick::Image &image, const QImage &mask);
/// Pixels within `tolerance` (8-bit units) of the colour in each channel become transparent,
/// where the mask (if any) covers them.
void ColorToAlpha(Magick::Image &image, quint32 bgr, int tolerance);
/// Red R > 1.5 × max(G, B) becomes the mean of G and B.
void RemoveRedEyes(Magick::Image &image);
void Reflection(Magick::Image &image, int reflectionHeight);
void RoundCorners(Magick::Image &image, int width, int height);
void SoftShadow(Magick::Image &image, double radius);
void RotateImage(Magick::Image &image, double angle, bool crop);
void ApplyAdjustment(Magick::Image &image, TImageAdjustment kind, const TAdjustmentValues &values);
Magick::FilterTypes KitFilter(TZVResampleFilter filter);

} // namespace ziven::imagedetail
