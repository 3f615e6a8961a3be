// The image kit module: the frame's image, selection, history and operations on Magick++.
// Opened by the core on the first use of an image (scriptimageload.cpp); it reaches the core
// only through the host functions it is given.
#include "scriptimage_p.h"

#include "imagekit_p.h"
#include "imagespill.h"
#include "imageselection.h"

#include <korvel/observer.h>

#include <QPolygon>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QScopeGuard>

#include <cmath>
#include <limits>

namespace ziven {

using namespace imagedetail;

namespace {

// Files larger than this (1 << 30 bytes, 1 GiB) are rejected by Load before any byte is read into
// memory.
constexpr qint64 MaxFileBytes = 1LL << 30;
// Upper bound that CheckRadius enforces for blur and unsharp-mask radii and for the shadow
// intensity.
constexpr double MaxRadius = 1000;

// Message shared by RequireImage and by SetImage when it is given a null QImage.
const QString NoImage = QStringLiteral("No image loaded");

// A size a macro asks for: sides 1…65535 and within the kit's caps, checked in 64 bits.
void CheckSize(qint64 width, qint64 height)
{
    // Both sides and their product are checked as qint64, so the product cannot overflow. For
    // example, 65535 x 65535 is about 4.29e9, which is above the int range but fits here before it
    // is compared with MaxPixels.
    if (width < 1 || height < 1 || width > 65535 || height > 65535 || width > TScriptImage::MaxSide
        || height > TScriptImage::MaxSide || width * height > TScriptImage::MaxPixels)
        throw EImageError(QStringLiteral("Invalid image size (%1 x %2)").arg(width).arg(height));
}

// NaN and infinities fail std::isfinite, and so do negative values and values above MaxRadius.
// Zero passes, and Blur and UnsharpMask then leave the pixels alone but still record an undo step.
void CheckRadius(double radius)
{
    if (!std::isfinite(radius) || radius < 0 || radius > MaxRadius)
        throw EImageError(QStringLiteral("Invalid radius (%1)").arg(radius));
}

// The low byte of `bgr` becomes the first channel, bits 8–15 the second and bits 16–23 the third.
// The fourth argument is the complement of `alpha`, so alpha 255 gives 0 and alpha 0 gives 65535.
Magick::Color FillColor(quint32 bgr, int alpha)
{
    // Each value is clamped to 0…255 and multiplied by 257, so 0xFF becomes 0xFFFF and 0x80
    // becomes 0x8080.
    const auto q = [](int v) { return Magick::Quantum(std::clamp(v, 0, 255) * 257); };
    return Magick::Color(q(int(bgr & 0xFF)), q(int((bgr >> 8) & 0xFF)), q(int((bgr >> 16) & 0xFF)),
                         q(255 - std::clamp(alpha, 0, 255)));
}

// The canvas becomes the new size; the picture is placed by the anchor, new area filled.
void Canvas(Magick::Image &image, int width, int height, const Magick::Color &fill, TZVCropAnchor anchor)
{
    // Offsets start centred. For example, 100x50 onto 120x80 gives x=10 and y=15. They turn
    // negative when the canvas is smaller: 100 wide onto 80 gives x=-10, trimming 10 columns on
    // each side.
    const int w = int(image.columns()), h = int(image.rows());
    int x = (width - w) / 2, y = (height - h) / 2;
    // Each anchor overrides only one axis. caTop, for instance, keeps the horizontal centring.
    switch (anchor) {
    case caTop:
        y = 0;
        break;
    case caBottom:
        // The bottom edges line up. If the canvas is shorter than the picture, y is negative and
        // rows are dropped from the top.
        y = height - h;
        break;
    case caLeft:
        x = 0;
        break;
    case caRight:
        x = width - w;
        break;
    case caCenter:
        break;
    }
    // The fill covers the whole new canvas. The copy-composite then lays the picture over it at
    // (x, y), and anything outside the canvas is clipped.
    Magick::Image out = NewImage(width, height, fill);
    out.composite(image, x, y, Magick::CopyCompositeOp);
    // Density and units are copied over so the result reports the same DPI as the source.
    out.density(image.density());
    out.resolutionUnits(image.resolutionUnits());
    image = out;
}

// The result has exactly width x height pixels. No aspect ratio is kept here; callers work out the
// proportional side themselves.
void ResampleTo(Magick::Image &image, int width, int height, TZVResampleFilter filter)
{
    Magick::Geometry size{size_t(width), size_t(height)};
    // The aspect flag makes the geometry exact rather than a box to fit inside.
    size.aspect(true);
    // rfNone uses sample(), which picks pixels without filtering. Every other filter goes through
    // resize() with the matching kit filter.
    if (filter == rfNone) {
        image.sample(size);
    } else {
        image.filterType(KitFilter(filter));
        image.resize(size);
    }
    // The page geometry is reset so no virtual canvas offset from the resize carries into later
    // composites or saves.
    image.page(Magick::Geometry(0, 0, 0, 0));
}

} // namespace

// The Magick++ backend behind TScriptImage::Private. It holds one image together with its
// selection and undo history. Every pixel change goes through Change, which records the previous
// image in History, bumps Revision and calls Changed.
class TScriptImage::Private::TKit final : public TScriptImage::Private
{
public:
    TKit(TScriptImage &q, const TImageKitHost &host) : Private(q, host) {}

    static Private *Create(TScriptImage &frame, const TImageKitHost &host);
    static QStringList Extensions();
    // The table the module exports: kit version plus the Create and Extensions entry points.
    static const TApi Api;
    // Exists only so that its initializer stores &Api in EntryApi at static initialization.
    static const bool Registered;

    bool Load(const QString &fileName) override;
    bool Save(const QString &fileName, bool createBackup, TZVImageFormat format) override;
    bool Exists() const override;
    int Width() const override;
    int Height() const override;
    int Dpi() const override;
    int BitsPerPixel() const override;
    QImage ToQImage() const override;
    quint64 PixelRevision() const override;
    void SetImage(const QImage &image) override;
    void SetUndoLimit(int limit) override;
    int UndoCount() const override;
    int RedoCount() const override;
    QString UndoName() const override;
    QString RedoName() const override;
    int Undo() override;
    int Redo() override;
    qint64 HistoryMemoryBytes() const override;
    qint64 HistorySpillBytes() const override;
    void SetHistoryPackedBudget(qint64 bytes) override;
    QString HistorySpillFolder() const override;
    bool HasSelection() const override;
    QRect SelectionBounds() const override;
    QImage SelectionMask() const override;
    void SelectRect(const QRect &rect) override;
    void SelectEllipse(const QRect &rect) override;
    void SelectPolygon(const QPolygon &polygon) override;
    void SelectMagicWand(const QPoint &point) override;
    void SelectMask(const QImage &mask, const QPoint &offset) override;
    void InvertSelection() override;
    void FeatherSelection() override;
    void RemoveSelection() override;
    bool Copy() override;
    bool DeleteSelection(quint32 alphaColor) override;
    void Adjust(int maxWidth, int maxHeight) override;
    void Resample(int newWidth, int newHeight) override;
    void Resize(int newWidth, int newHeight, int fillAlpha) override;
    void Remold(int newWidth, int newHeight) override;
    void ChangeResolution(int newDpi) override;
    void ProcessSimpleFilter(TSimpleFilter filter) override;
    void Contrast(double value) override;
    void Rotate(double angle, bool crop) override;
    void Blur(double radius) override;
    void Reflect(int percentage) override;
    void Crop(int left, int top, int right, int bottom) override;
    void CropTop(int pixels) override;
    void CropBottom(int pixels) override;
    void Round(int width, int height) override;
    void Sharpen(int intensity) override;
    void UnsharpMask(double radius, double amount) override;
    void Sketch() override;
    void AutoSharp() override;
    void CreateShadow(double intensity) override;
    void CreateBorder(int size) override;
    void RemoveColor(quint32 color) override;
    void FillTransparent(const QPoint &point) override;
    void CropToSelection() override;
    void Adjustment(TImageAdjustment kind, const TAdjustmentValues &values) override;
    QImage AdjustmentPreview(TImageAdjustment kind, const TAdjustmentValues &values, int maxSide) const override;

private:
    // Only meaningful while HasImage is true. Load clears it to an empty Magick::Image first.
    Magick::Image Image;
    bool HasImage = false;
    // Load (twice: on clearing and on success), SetImage, Change, Undo and Redo bump it. Selection
    // calls do not, since they leave the pixels untouched.
    quint64 Revision = 0; // counts every change of the pixels
    // Set from the decoder on Load and handed to Encode on Save. Load resets it to 0 before
    // reading.
    int JpegQuality = 0;
    // 0 means the decoder gave no depth; BitsPerPixel then reports 32. SetImage on an empty frame
    // sets 32.
    int Bits = 0;
    THistory History{TScriptImage::UndoLimit};
    // Kept in image pixels. After every change of size it is refitted with Selection.Fit(Size()).
    TImageSelection Selection;


    // Busy() stays true for the whole of RunBusy. Calls that reach this object meanwhile are
    // refused instead of touching Image mid-operation.
    void CheckIdle() const
    {
        if (Busy())
            throw EImageError(QStringLiteral("Image is busy"));
    }

    void RequireImage() const
    {
        CheckIdle();
        if (!HasImage)
            throw EImageError(NoImage);
    }

    // Returns an empty QSize when no image is loaded, so selection setters never see stale
    // dimensions.
    QSize Size() const { return HasImage ? QSize(int(Image.columns()), int(Image.rows())) : QSize(); }

    // Settings() may be null. The defaults rfDefault and caCenter apply then.
    TZVResampleFilter Filter() const { return Settings() ? Settings()->ResampleFilter() : rfDefault; }
    TZVCropAnchor Anchor() const { return Settings() ? Settings()->CropAnchor() : caCenter; }

    // Runs slow work through the services' runner, or here between the busy notifications.
    // The work owns what it reads and writes (shared with this call), so a runner that gives up
    // waiting leaves it nothing of ours to touch. Errors come back as EImageError.
    void RunBusy(const std::function<void()> &work)
    {
        struct TTask
        {
            std::function<void()> Work;
            QString Error;
            bool Done = false;
        };
        // The task is shared between this frame and the runner's copy of `run`. If the runner
        // stops waiting, the work still holds its own TTask and never reaches into TKit.
        auto task = std::make_shared<TTask>();
        task->Work = work;
        // Every exception is turned into text inside the task. Done is set only when Work returns
        // normally, so a thrown or interrupted run never counts as success.
        const std::function<void()> run = [task] {
            try {
                task->Work();
                task->Done = true;
            } catch (const korvel::TKVMessageException &e) {
                task->Error = e.Message();
            } catch (const std::bad_alloc &) {
                task->Error = QStringLiteral("Out of memory");
            } catch (const std::exception &e) {
                task->Error = QString::fromLocal8Bit(e.what());
            }
        };
        Busy() = true;
        // The guard clears Busy on every exit, including the two throws below.
        const auto idle = qScopeGuard([this] { Busy() = false; });
        bool finished = true;
        if (Services().Background) {
            // With a runner, its return value says whether the work finished. Without one, the
            // work runs inline between oaBusyBegin and oaBusyEnd.
            finished = Services().Background(run);
        } else {
            Notify(korvel::oaBusyBegin);
            run();
            Notify(korvel::oaBusyEnd);
        }
        // The work's own message wins over the generic one below.
        if (!task->Error.isEmpty())
            throw EImageError(task->Error);
        // This covers a runner that gave up waiting as well as a run that ended without setting
        // Done.
        if (!finished || !task->Done)
            throw EImageError(QStringLiteral("Image operation did not finish"));
    }

    // One change of the image: `op` works on a copy (through the runner when slow); with
    // `selective` and a selection only the selected pixels take the result. Then one undo step.
    void Change(const QString &name, TStepKind kind, bool selective, bool slow,
                const std::function<void(Magick::Image &)> &op)
    {
        // Every image operation goes through here, so they all share the busy and no-image checks.
        RequireImage();
        const bool masked = selective && !Selection.IsEmpty();
        // Only selective operations with a non-empty selection are masked. Their step kind is
        // forced to skPixels, because undoing a blend by re-running an inverse operation would
        // touch unselected pixels too.
        if (masked && kind != skPixels)
            kind = skPixels; // the inverse of a partial change needs the pixels
        // The result lives in a shared_ptr captured by value, like everything else the lambda
        // reads. This keeps slow work independent of this object, as RunBusy requires.
        auto result = std::make_shared<Magick::Image>(Image);
        const QImage mask = masked ? Selection.Mask() : QImage();
        const QRect bounds = Selection.Bounds();
        const Magick::Image before = Image;
        // Each capture is taken by value at this point, so later changes to Selection or Image
        // cannot reach the work.
        const auto work = [result, op, masked, mask, bounds, before] {
            Magick::Image changed = *result;
            op(changed);
            if (masked) {
                Magick::Image blended = before;
                // The blend starts from the untouched `before` and takes the operation's output
                // only where the mask allows, within `bounds`.
                BlendByMask(blended, changed, mask, bounds);
                changed = blended;
            }
            changed.page(Magick::Geometry(0, 0, 0, 0));
            *result = changed;
        };
        // Slow work goes through RunBusy. Fast work runs inline, where EImageError passes through
        // unchanged and any other std::exception (std::bad_alloc included) is rewrapped as
        // EImageError.
        if (slow) {
            RunBusy(work);
        } else {
            try {
                work();
            } catch (const EImageError &) {
                throw;
            } catch (const std::exception &e) {
                throw EImageError(QString::fromLocal8Bit(e.what()));
            }
        }
        // A zero-sized result is refused before History or Image change, so a failed operation
        // leaves both intact.
        if (result->columns() == 0 || result->rows() == 0)
            throw EImageError(QStringLiteral("Invalid image size (0 x 0)"));
        // The old image is pushed before it is replaced. Undo restores exactly this copy.
        History.Push(name, kind, Image);
        Image = *result;
        ++Revision;
        // The selection is refitted after the size may have changed (crop, rotate, resize).
        Selection.Fit(Size());
        SetModified(true);
        Changed();
    }

    void ResampleImage(int width, int height)
    {
        RequireImage();
        // Negative sizes are errors. A zero side means "derive it from the other side".
        if (width < 0 || height < 0)
            throw EImageError(QStringLiteral("Invalid image size (%1 x %2)").arg(width).arg(height));
        // Zero for both sides is a silent no-op with no undo step.
        if (width == 0 && height == 0)
            return; // the kit keeps both sides
        const qint64 w = qint64(Image.columns()), h = qint64(Image.rows());
        qint64 nw = width, nh = height;
        // The missing side keeps the aspect ratio. For example, 400x300 asked for width 200 and
        // height 0 gives nh = round(300 * 200 / 400) = 150. std::max keeps a derived side at least
        // 1: 1000x1 at width 10 would round to 0.
        if (nw == 0)
            nw = std::max<qint64>(1, std::llround(double(w) * double(nh) / double(h)));
        if (nh == 0)
            nh = std::max<qint64>(1, std::llround(double(h) * double(nw) / double(w)));
        CheckSize(nw, nh);
        // The filter is read here, before the work runs, so background work never calls
        // Settings().
        const TZVResampleFilter filter = Filter();
        Change(QStringLiteral("Resample"), skPixels, false, true,
               [nw, nh, filter](Magick::Image &image) { ResampleTo(image, int(nw), int(nh), filter); });
    }
};

// --- file ------------------------------------------------------------------------------------

bool TScriptImage::Private::TKit::Load(const QString &fileName)
{
    // Load reports problems through LastError and false instead of throwing.
    if (Busy()) {
        LastError() = QStringLiteral("Image is busy");
        return false;
    }
    // All state is cleared before the file is checked. A failed Load therefore leaves no image, no
    // history and no selection.
    Image = Magick::Image();
    HasImage = false;
    ++Revision;
    History.Clear();
    Selection.Clear();
    JpegQuality = 0;
    Bits = 0;
    FileName().clear();
    FileType().clear();
    LastError().clear();
    // Icon formats queued for a save are dropped along with the old image.
    if (Settings())
        Settings()->ClearIconFormats();
    // Changed fires on every return path below, whether success or failure.
    const auto changed = qScopeGuard([this] { Changed(); });
    const QFileInfo info(fileName);
    if (fileName.isEmpty() || !info.isFile()) {
        LastError() = QStringLiteral("Die Datei \"%1\" wurde nicht gefunden.").arg(fileName);
        SetModified(false);
        return false;
    }
    auto decoded = std::make_shared<TDecoded>();
    const QString path = info.absoluteFilePath();
    try {
        // Opening, the size check and decoding all run through the runner. The size is checked
        // before readAll, so an oversized file is never read.
        RunBusy([decoded, path] {
            QFile f(path);
            if (!f.open(QIODevice::ReadOnly))
                throw EImageError(QStringLiteral("Die Datei konnte nicht gelesen werden: %1").arg(f.errorString()));
            if (f.size() > MaxFileBytes)
                throw EImageError(QStringLiteral("Die Datei ist größer als 1 GiB."));
            *decoded = Decode(f.readAll(), QFileInfo(path).suffix());
        });
    } catch (const EImageError &e) {
        LastError() = e.Message();
        SetModified(false);
        return false;
    }
    // State is taken from the decode only after RunBusy returned without throwing.
    Image = decoded->Image;
    HasImage = true;
    ++Revision;
    JpegQuality = decoded->JpegQuality;
    Bits = decoded->BitsPerPixel;
    FileType() = decoded->FileType;
    FileName() = path;
    SetModified(false);
    return true;
}

bool TScriptImage::Private::TKit::Save(const QString &fileName, bool createBackup, TZVImageFormat format)
{
    LastError().clear();
    if (Busy()) {
        LastError() = QStringLiteral("Image is busy");
        return false;
    }
    // An empty name saves back to the loaded file.
    QString name = fileName.isEmpty() ? FileName() : fileName;
    if (name.isEmpty()) {
        LastError() = QStringLiteral("Kein Dateiname angegeben.");
        return false;
    }
    // The queued icon formats are taken and cleared before the no-image check. Any attempt that
    // gets this far consumes them, even one that fails later.
    const QList<TIconFormat> icons = Settings() ? Settings()->IconFormats() : QList<TIconFormat>();
    if (Settings())
        Settings()->ClearIconFormats();
    if (!HasImage) {
        LastError() = QStringLiteral("Es ist kein Bild geladen.");
        return false;
    }
    // A relative name resolves against the loaded file's folder, or else the current directory.
    // For example, "out.png" with /a/b/c.jpg loaded becomes /a/b/out.png.
    if (QFileInfo(name).isRelative()) {
        const QString base = FileName().isEmpty() ? QDir::currentPath() : QFileInfo(FileName()).absolutePath();
        name = QDir(base).absoluteFilePath(name);
    }
    QFileInfo target(name);
    // A missing suffix comes from the loaded file when the format is ifDefault, otherwise from the
    // format's extension minus its first character. For example, "out" with c.jpg loaded becomes
    // out.jpg.
    if (target.suffix().isEmpty()) {
        const QString ext = format == ifDefault ? QFileInfo(FileName()).suffix() : ImageFormatExtension(format).mid(1);
        if (!ext.isEmpty())
            name += QLatin1Char('.') + ext;
        target = QFileInfo(name);
    }
    // With no explicit format, the target's suffix decides it.
    if (format == ifDefault)
        format = ImageFormatOfExtension(target.suffix());
    // A backup is only attempted when the target already exists as a file. Failing to make one
    // aborts the save.
    if (createBackup && target.isFile() && !Host.FileBackup(name)) {
        LastError() = QStringLiteral("Die Sicherungskopie von \"%1\" konnte nicht angelegt werden.").arg(name);
        return false;
    }
    // Missing parent folders are created.
    if (!QDir().mkpath(target.absolutePath())) {
        LastError() = QStringLiteral("Der Ordner \"%1\" konnte nicht angelegt werden.").arg(target.absolutePath());
        return false;
    }
    // The image, paths, quality and icons are copied into locals so the background lambda captures
    // no member of TKit.
    const Magick::Image image = Image;
    const QString suffix = target.suffix();
    const int quality = JpegQuality;
    auto error = std::make_shared<QString>();
    try {
        const auto saveFile = Host.SaveFileAtomically;
        RunBusy([image, format, suffix, icons, quality, name, error, saveFile] {
            const QByteArray bytes = Encode(image, format, suffix, icons, quality);
            // The host writes the bytes. Its error text reaches the message through the shared
            // string.
            if (!saveFile(name, bytes, error.get()))
                throw EImageError(QStringLiteral("Die Datei \"%1\" konnte nicht gespeichert werden: %2").arg(name, *error));
        });
    } catch (const EImageError &e) {
        LastError() = e.Message();
        return false;
    }
    // Only a successful write clears the modified flag.
    SetModified(false);
    return true;
}

bool TScriptImage::Private::TKit::Exists() const
{
    return HasImage;
}

// --- facts -----------------------------------------------------------------------------------

int TScriptImage::Private::TKit::Width() const
{
    return HasImage ? int(Image.columns()) : 0;
}

int TScriptImage::Private::TKit::Height() const
{
    return HasImage ? int(Image.rows()) : 0;
}

int TScriptImage::Private::TKit::Dpi() const
{
    // Without an image, 72 is reported.
    return HasImage ? int(std::lround(DpiOf(Image))) : 72;
}

int TScriptImage::Private::TKit::BitsPerPixel() const
{
    return HasImage ? (Bits > 0 ? Bits : 32) : 0;
}

QImage TScriptImage::Private::TKit::ToQImage() const
{
    if (!HasImage)
        return QImage();
    QImage out = imagedetail::ToQImage(Image);
    // DPI is converted to dots per meter (1 inch = 0.0254 m). For example, 72 DPI gives about
    // 2834.6, stored as 2835.
    const double dpm = DpiOf(Image) / 0.0254;
    out.setDotsPerMeterX(int(std::lround(dpm)));
    out.setDotsPerMeterY(int(std::lround(dpm)));
    return out;
}

void TScriptImage::Private::TKit::SetImage(const QImage &image)
{
    // SetImage checks only for busy, not for a loaded image, since it may create the first one.
    CheckIdle();
    if (image.isNull())
        throw EImageError(NoImage);
    CheckSize(image.width(), image.height());
    Magick::Image made = FromQImage(image);
    // The first image needs no undo step: it is installed directly with a fresh selection and
    // marked modified.
    if (!HasImage) {
        Image = made;
        HasImage = true;
        ++Revision;
        Bits = 32;
        Selection.Clear();
        SetModified(true);
        Changed();
        return;
    }
    // With an image already present, the replacement becomes a normal "Paste" step and can be
    // undone.
    Change(QStringLiteral("Paste"), skPixels, false, false, [made](Magick::Image &i) { i = made; });
}

// --- state -----------------------------------------------------------------------------------

void TScriptImage::Private::TKit::SetUndoLimit(int limit)
{
    // Negative limits are treated as 0.
    History.SetLimit(std::max(0, limit));
}

int TScriptImage::Private::TKit::UndoCount() const
{
    return History.UndoCount();
}

int TScriptImage::Private::TKit::RedoCount() const
{
    return History.RedoCount();
}

QString TScriptImage::Private::TKit::UndoName() const
{
    return History.UndoName();
}

QString TScriptImage::Private::TKit::RedoName() const
{
    return History.RedoName();
}

int TScriptImage::Private::TKit::Undo()
{
    CheckIdle();
    if (!History.Undo(Image)) {
        // Nothing to take back: the image counts as unchanged (so UndoAll ends).
        if (Modified())
            SetModified(false);
        return 0;
    }
    // History.Undo has already written the earlier image into Image. Only the revision, selection
    // and flags follow here.
    ++Revision;
    Selection.Fit(Size());
    // The frame counts as modified while undo steps remain. Undoing the last step leaves it
    // unmodified.
    SetModified(History.UndoCount() > 0);
    Changed();
    return History.UndoCount();
}

int TScriptImage::Private::TKit::Redo()
{
    CheckIdle();
    // Nothing to redo returns 0 and changes nothing.
    if (!History.Redo(Image))
        return 0;
    ++Revision;
    Selection.Fit(Size());
    // After a redo the image always differs from a fully undone state, so it is marked modified.
    SetModified(true);
    Changed();
    return History.RedoCount();
}

quint64 TScriptImage::Private::TKit::PixelRevision() const
{
    return Revision;
}

qint64 TScriptImage::Private::TKit::HistoryMemoryBytes() const
{
    return History.MemoryBytes();
}

qint64 TScriptImage::Private::TKit::HistorySpillBytes() const
{
    return History.SpillBytes();
}

void TScriptImage::Private::TKit::SetHistoryPackedBudget(qint64 bytes)
{
    History.SetPackedBudget(bytes);
}

QString TScriptImage::Private::TKit::HistorySpillFolder() const
{
    return History.SpillPath();
}

// --- selection -------------------------------------------------------------------------------

bool TScriptImage::Private::TKit::HasSelection() const
{
    return !Selection.IsEmpty();
}

QRect TScriptImage::Private::TKit::SelectionBounds() const
{
    // An empty selection reports a null QRect rather than whatever Bounds() holds.
    return Selection.IsEmpty() ? QRect() : Selection.Bounds();
}

QImage TScriptImage::Private::TKit::SelectionMask() const
{
    return Selection.Mask();
}

void TScriptImage::Private::TKit::SelectRect(const QRect &rect)
{
    RequireImage();
    // Selection changes call Changed but add no undo step and leave Revision alone.
    Selection.SetRect(Size(), rect);
    Changed();
}

void TScriptImage::Private::TKit::SelectEllipse(const QRect &rect)
{
    RequireImage();
    Selection.SetEllipse(Size(), rect);
    Changed();
}

void TScriptImage::Private::TKit::SelectPolygon(const QPolygon &polygon)
{
    RequireImage();
    Selection.SetPolygon(Size(), polygon);
    Changed();
}

void TScriptImage::Private::TKit::SelectMagicWand(const QPoint &point)
{
    RequireImage();
    // The wand reads the current image converted to a QImage and uses the frame-wide tolerance.
    Selection.SetMagicWand(ToQImage(), point, TScriptImage::WandTolerance);
    Changed();
}

void TScriptImage::Private::TKit::SelectMask(const QImage &mask, const QPoint &offset)
{
    RequireImage();
    // The mask is converted to one byte per pixel and placed at `offset`, measured against the
    // current image size.
    Selection.SetShifted(Size(), mask.convertToFormat(QImage::Format_Grayscale8), offset);
    Changed();
}

void TScriptImage::Private::TKit::InvertSelection()
{
    RequireImage();
    Selection.Invert(Size());
    Changed();
}

void TScriptImage::Private::TKit::FeatherSelection()
{
    RequireImage();
    Selection.Feather();
    Changed();
}

void TScriptImage::Private::TKit::RemoveSelection()
{
    // Works even without an image or while busy, because it touches nothing but the selection.
    Selection.Clear();
    Changed();
}

// --- operations ------------------------------------------------------------------------------

bool TScriptImage::Private::TKit::Copy()
{
    RequireImage();
    // No clipboard service means false rather than an error.
    if (!Services().SetClipboardImage)
        return false;
    QImage image = ToQImage();
    // Within the selection's bounds, each alpha is scaled by the mask byte with rounding. For
    // example, alpha 255 with mask 128 gives (32640 + 127) / 255 = 128.
    if (!Selection.IsEmpty()) {
        const QRect r = Selection.Bounds();
        const QImage &mask = Selection.Mask();
        for (int y = r.top(); y <= r.bottom(); ++y) {
            QRgb *row = reinterpret_cast<QRgb *>(image.scanLine(y));
            const uchar *m = mask.constScanLine(y);
            for (int x = r.left(); x <= r.right(); ++x)
                row[x] = qRgba(qRed(row[x]), qGreen(row[x]), qBlue(row[x]), (qAlpha(row[x]) * m[x] + 127) / 255);
        }
        // The clipboard gets only the bounding rectangle of the selection.
        image = image.copy(r);
    }
    return Services().SetClipboardImage(image);
}

bool TScriptImage::Private::TKit::DeleteSelection(quint32 alphaColor)
{
    CheckIdle();
    // Returns false instead of throwing when there is nothing to delete.
    if (!HasImage || Selection.IsEmpty())
        return false;
    const Magick::Color clear = FillColor(alphaColor, 0);
    // The operation replaces the whole image with a blank canvas, but `selective` makes the blend
    // in Change keep every pixel outside the selection.
    Change(QStringLiteral("DeleteSelection"), skPixels, true, false, [clear](Magick::Image &image) {
        image = NewImage(int(image.columns()), int(image.rows()), clear);
    });
    return true;
}

void TScriptImage::Private::TKit::Adjust(int maxWidth, int maxHeight)
{
    RequireImage();
    // The longer side goes to its limit and the other follows. For example, 800x600 with
    // Adjust(400, 400) gives 400x300. A square image uses maxHeight.
    if (Image.columns() > Image.rows())
        ResampleImage(maxWidth, 0);
    else
        ResampleImage(0, maxHeight);
}

void TScriptImage::Private::TKit::Resample(int newWidth, int newHeight)
{
    ResampleImage(newWidth, newHeight);
}

void TScriptImage::Private::TKit::Resize(int newWidth, int newHeight, int fillAlpha)
{
    RequireImage();
    // The canvas changes size without scaling; the picture is placed by the crop anchor.
    CheckSize(newWidth, newHeight);
    const Magick::Color fill = FillColor(0xFFFFFF, fillAlpha);
    const TZVCropAnchor anchor = Anchor();
    Change(QStringLiteral("Resize"), skPixels, false, false,
              [=](Magick::Image &image) { Canvas(image, newWidth, newHeight, fill, anchor); });
}

void TScriptImage::Private::TKit::Remold(int newWidth, int newHeight)
{
    RequireImage();
    CheckSize(newWidth, newHeight);
    const double w = double(Image.columns()), h = double(Image.rows());
    // The side the other one implies, halves to even (the default rounding mode).
    const qint64 hw = std::llrint(w / 100.0 * (100.0 / h * newHeight));
    const qint64 hh = std::llrint(h / 100.0 * (100.0 / w * newWidth));
    // Each limit takes the derived value only when the image is smaller than the target on that
    // axis and shorter on the other; otherwise it keeps the requested side.
    const qint64 heightLimit = (h < newHeight && w < h) ? hh : newHeight;
    const qint64 widthLimit = (w < newWidth && h < w) ? hw : newWidth;
    // Fit: the longer side to its limit.
    qint64 fw, fh;
    // For example, 400x200 into 300x300: both limits stay 300, the wider side takes 300, and fh =
    // round(200 * 300 / 400) = 150. The 300x150 result is then centred (by default) on a 300x300
    // canvas.
    if (w > h) {
        fw = widthLimit;
        fh = std::max<qint64>(1, std::llround(h * double(fw) / w));
    } else {
        fh = heightLimit;
        fw = std::max<qint64>(1, std::llround(w * double(fh) / h));
    }
    // The intermediate fitted size must pass the caps as well, not only the final canvas.
    CheckSize(fw, fh);
    const TZVResampleFilter filter = Filter();
    const TZVCropAnchor anchor = Anchor();
    Change(QStringLiteral("Remold"), skPixels, false, true, [=](Magick::Image &image) {
        ResampleTo(image, int(fw), int(fh), filter);
        Canvas(image, newWidth, newHeight, FillColor(0xFFFFFF, 0), anchor);
    });
}

void TScriptImage::Private::TKit::ChangeResolution(int newDpi)
{
    RequireImage();
    if (newDpi < 1 || newDpi > 65535)
        throw EImageError(QStringLiteral("Invalid resolution (%1)").arg(newDpi));
    const double old = DpiOf(Image);
    // Pixel counts scale with the DPI ratio. For example, 1000x500 at 72 DPI changed to 144 gives
    // 2000x1000.
    const qint64 nw = std::max<qint64>(1, std::llround(double(Image.columns()) * newDpi / old));
    const qint64 nh = std::max<qint64>(1, std::llround(double(Image.rows()) * newDpi / old));
    CheckSize(nw, nh);
    const TZVResampleFilter filter = Filter();
    Change(QStringLiteral("ChangeResolution"), skPixels, false, true, [=](Magick::Image &image) {
        ResampleTo(image, int(nw), int(nh), filter);
        // The new DPI is written as pixels per inch after the resample, so the file reports it.
        image.resolutionUnits(Magick::PixelsPerInchResolution);
        image.density(Magick::Geometry(size_t(newDpi), size_t(newDpi)));
    });
}

void TScriptImage::Private::TKit::ProcessSimpleFilter(TSimpleFilter filter)
{
    // Negative, grayscale, sepia and red-eye honour the selection. Flips and quarter turns always
    // act on the whole image and keep their own step kinds.
    switch (filter) {
    case sfNegative:
        Change(QStringLiteral("Negative"), skNegate, true, false, [](Magick::Image &i) { ApplyKind(i, skNegate, false); });
        break;
    case sfGrayScale:
        Change(QStringLiteral("GrayScale"), skPixels, true, true, [](Magick::Image &i) {
            // The grayscale type with matte is chosen when the image has an alpha channel, so
            // transparency survives.
            i.type(i.matte() ? Magick::GrayscaleMatteType : Magick::GrayscaleType);
            Prepare(i);
        });
        break;
    case sfSepiaScale:
        Change(QStringLiteral("SepiaScale"), skPixels, true, true, [](Magick::Image &i) {
            i.sepiaTone(0.8 * QuantumRange);
            Prepare(i);
        });
        break;
    case sfRedEyes:
        Change(QStringLiteral("RedEyes"), skPixels, true, false, [](Magick::Image &i) { RemoveRedEyes(i); });
        break;
    case sfFlipHorz:
        // Upside down, as the kit's vertical flip.
        Change(QStringLiteral("FlipHorz"), skFlip, false, false, [](Magick::Image &i) { ApplyKind(i, skFlip, false); });
        break;
    case sfFlipVert:
        Change(QStringLiteral("FlipVert"), skFlop, false, false, [](Magick::Image &i) { ApplyKind(i, skFlop, false); });
        break;
    case sfRotateLeft:
        Change(QStringLiteral("RotateLeft"), skRotateLeft, false, false,
                  [](Magick::Image &i) { ApplyKind(i, skRotateLeft, false); });
        break;
    case sfRotateRight:
        Change(QStringLiteral("RotateRight"), skRotateRight, false, false,
                  [](Magick::Image &i) { ApplyKind(i, skRotateRight, false); });
        break;
    default:
        // Any value outside the handled cases throws.
        throw EImageError(QStringLiteral("Invalid filter (%1)").arg(int(filter)));
    }
}

void TScriptImage::Private::TKit::Contrast(double value)
{
    if (!std::isfinite(value))
        throw EImageError(QStringLiteral("Invalid contrast"));
    // The value is clamped to -100…100; the other adjustment fields are fixed at 50, 0 and empty.
    const TAdjustmentValues v{std::clamp(value, -100.0, 100.0), 50, 0, {}};
    Change(QStringLiteral("Contrast"), skPixels, true, true,
              [v](Magick::Image &i) { ApplyAdjustment(i, iaContrast, v); });
}

void TScriptImage::Private::TKit::Rotate(double angle, bool crop)
{
    if (!std::isfinite(angle))
        throw EImageError(QStringLiteral("Invalid angle"));
    RequireImage();
    // The turned picture's bounding box must fit the caps too.
    const double a = angle * M_PI / 180.0, w = double(Image.columns()), h = double(Image.rows());
    // The bounding box of the rotated picture, plus 2 on each side, must pass CheckSize. For
    // example, 100x50 at 45° needs ceil(70.71 + 35.36) + 2 = 109 on both sides.
    CheckSize(qint64(std::ceil(std::abs(w * std::cos(a)) + std::abs(h * std::sin(a)))) + 2,
              qint64(std::ceil(std::abs(w * std::sin(a)) + std::abs(h * std::cos(a)))) + 2);
    Change(QStringLiteral("Rotate"), skPixels, false, true, [angle, crop](Magick::Image &i) { RotateImage(i, angle, crop); });
}

void TScriptImage::Private::TKit::Blur(double radius)
{
    CheckRadius(radius);
    Change(QStringLiteral("Blur"), skPixels, true, true, [radius](Magick::Image &i) {
        if (radius > 0)
            i.blur(0, radius);
    });
}

void TScriptImage::Private::TKit::Reflect(int percentage)
{
    RequireImage();
    const qint64 h = qint64(Image.rows());
    // Extra rows are a truncated percentage of the height, clamped to 0…h. For example, h = 200 at
    // 30 % adds 60, and the check is for w x 260.
    const qint64 extra = std::clamp<qint64>(qint64(std::trunc(double(h) / 100.0 * percentage)), 0, h);
    CheckSize(qint64(Image.columns()), h + extra);
    Change(QStringLiteral("Reflect"), skPixels, false, true, [extra](Magick::Image &i) { Reflection(i, int(extra)); });
}

void TScriptImage::Private::TKit::Crop(int left, int top, int right, int bottom)
{
    RequireImage();
    const qint64 w = qint64(Image.columns()), h = qint64(Image.rows());
    const qint64 x1 = std::max<qint64>(0, left), y1 = std::max<qint64>(0, top);
    // Left and top are inclusive, right and bottom exclusive, clamped to the image. For example,
    // Crop(10, 10, 110, 60) on 200x100 keeps 100x50 from (10, 10).
    const qint64 x2 = std::min<qint64>(w, right) - 1, y2 = std::min<qint64>(h, bottom) - 1;
    // An empty or full-image rectangle returns without an undo step.
    if (x2 < x1 || y2 < y1 || (x1 == 0 && y1 == 0 && x2 == w - 1 && y2 == h - 1))
        return;
    Change(QStringLiteral("Crop"), skPixels, false, false, [=](Magick::Image &i) {
        i.crop(Magick::Geometry(size_t(x2 - x1 + 1), size_t(y2 - y1 + 1), ssize_t(x1), ssize_t(y1)));
    });
}

void TScriptImage::Private::TKit::CropTop(int pixels)
{
    RequireImage();
    // Removing all rows makes Crop's rectangle empty, so that case does nothing.
    const int p = std::clamp(pixels, 0, Height());
    Crop(0, p, Width(), Height());
}

void TScriptImage::Private::TKit::CropBottom(int pixels)
{
    RequireImage();
    const int p = std::clamp(pixels, 0, Height());
    // With p equal to the height, bottom becomes 0 and Crop returns unchanged.
    Crop(0, 0, Width(), Height() - p);
}

void TScriptImage::Private::TKit::Round(int width, int height)
{
    // Zero radii are allowed; negative values and values above 65535 are rejected.
    if (width < 0 || height < 0 || width > 65535 || height > 65535)
        throw EImageError(QStringLiteral("Invalid image size (%1 x %2)").arg(width).arg(height));
    Change(QStringLiteral("RoundImage"), skPixels, false, false,
              [width, height](Magick::Image &i) { RoundCorners(i, width, height); });
}

void TScriptImage::Private::TKit::Sharpen(int intensity)
{
    // Intensity is clamped to 0…100 and divided by 20. For example, 50 gives an amount of 2.5. At
    // 0 the pixels stay as they are, but a step is still recorded.
    const double amount = std::clamp(intensity, 0, 100) / 20.0;
    Change(QStringLiteral("Sharpen"), skPixels, true, true, [amount](Magick::Image &i) {
        if (amount > 0)
            i.unsharpmask(0, 1.0, amount, 0);
    });
}

void TScriptImage::Private::TKit::UnsharpMask(double radius, double amount)
{
    CheckRadius(radius);
    if (!std::isfinite(amount) || amount < 0 || amount > 1000)
        throw EImageError(QStringLiteral("Invalid amount (%1)").arg(amount));
    Change(QStringLiteral("UnsharpMask"), skPixels, true, true, [radius, amount](Magick::Image &i) {
        if (radius > 0)
            i.unsharpmask(0, radius, amount, 0.05);
    });
}

void TScriptImage::Private::TKit::Sketch()
{
    Change(QStringLiteral("Sketch"), skPixels, false, true, [](Magick::Image &i) {
        // Unlike most filters, the sketch always covers the whole image.
        i.sketch(0, 4, 45);
        Prepare(i);
    });
}

void TScriptImage::Private::TKit::AutoSharp()
{
    Change(QStringLiteral("AutoSharp"), skPixels, true, true, [](Magick::Image &i) { i.adaptiveSharpen(0, 1.0); });
}

void TScriptImage::Private::TKit::CreateShadow(double intensity)
{
    CheckRadius(intensity);
    RequireImage();
    // The shadow's growth is checked ahead of time. For example, intensity 3 gives 2 * 6 + 8 = 20,
    // so a 100x100 image must fit as 120x120.
    const qint64 grow = 2 * qint64(std::ceil(intensity * 2)) + 8;
    CheckSize(qint64(Image.columns()) + grow, qint64(Image.rows()) + grow);
    Change(QStringLiteral("CreateShadow"), skPixels, false, true, [intensity](Magick::Image &i) { SoftShadow(i, intensity); });
}

void TScriptImage::Private::TKit::CreateBorder(int size)
{
    RequireImage();
    // `size` is added once to each dimension, not per edge. For example, 10 on 100x80 gives a
    // 110x90 canvas, with the picture 5 pixels in from each side under the centre anchor.
    const qint64 w = qint64(Image.columns()) + size, h = qint64(Image.rows()) + size;
    if (size < 0)
        throw EImageError(QStringLiteral("Invalid image size (%1 x %2)").arg(w).arg(h));
    CheckSize(w, h);
    const TZVCropAnchor anchor = Anchor();
    Change(QStringLiteral("CreateBorder"), skPixels, false, false, [=](Magick::Image &image) {
        Canvas(image, int(w), int(h), FillColor(0, 255), anchor);
    });
}

void TScriptImage::Private::TKit::RemoveColor(quint32 color)
{
    // Not selective: the whole image is processed whatever is selected.
    Change(QStringLiteral("RemoveColor"), skPixels, false, false, [color](Magick::Image &i) { ColorToAlpha(i, color, 3); });
}

void TScriptImage::Private::TKit::FillTransparent(const QPoint &point)
{
    RequireImage();
    // A point outside the image does nothing and records no step.
    if (point.x() < 0 || point.y() < 0 || point.x() >= Width() || point.y() >= Height())
        return;
    TImageSelection area;
    // A local selection is used so the user's own selection stays unchanged.
    area.SetMagicWand(ToQImage(), point, TScriptImage::WandTolerance);
    if (area.IsEmpty())
        return;
    QImage keep = area.Mask();
    // The inverted mask is high outside the wand area and low inside it, and it is that mask that
    // scales the alpha.
    keep.invertPixels();
    Change(QStringLiteral("AlphaFill"), skPixels, false, false, [keep](Magick::Image &i) { MultiplyAlpha(i, keep); });
}

void TScriptImage::Private::TKit::CropToSelection()
{
    RequireImage();
    if (Selection.IsEmpty())
        return;
    const QImage mask = Selection.Mask();
    const QRect r = Selection.Bounds();
    Change(QStringLiteral("Crop"), skPixels, false, false, [mask, r](Magick::Image &i) {
        // Alpha is multiplied by the mask before cropping, so pixels inside the bounds but outside
        // the selected shape carry the mask's weight.
        MultiplyAlpha(i, mask);
        i.crop(Magick::Geometry(size_t(r.width()), size_t(r.height()), ssize_t(r.x()), ssize_t(r.y())));
    });
    // The selection is dropped after the crop, since it referred to the old coordinates.
    RemoveSelection();
}

void TScriptImage::Private::TKit::Adjustment(TImageAdjustment kind, const TAdjustmentValues &values)
{
    // One name per adjustment from iaContrast to iaLevels, in the enum's order, because
    // names[kind] indexes the array directly.
    static const char *const names[] = {"Contrast",     "HSV",       "HSL",         "RGB",         "Equalize",
                                        "FFT",          "Gamma",     "AutoEnhance", "ColorCurve",  "Levels"};
    if (kind < iaContrast || kind > iaLevels)
        throw EImageError(QStringLiteral("Invalid adjustment (%1)").arg(int(kind)));
    // Every adjustment except FFT honours the selection.
    Change(QLatin1String(names[kind]), skPixels, kind != iaFFT, true,
              [kind, values](Magick::Image &i) { ApplyAdjustment(i, kind, values); });
}

QImage TScriptImage::Private::TKit::AdjustmentPreview(TImageAdjustment kind, const TAdjustmentValues &values, int maxSide) const
{
    RequireImage();
    // The preview works on a copy and touches no history, revision or selection.
    Magick::Image copy = Image;
    // Images larger than maxSide on either side are thumbnailed first. A maxSide of 0 or less
    // previews at full size.
    if (maxSide > 0 && (int(copy.columns()) > maxSide || int(copy.rows()) > maxSide))
        copy.thumbnail(Magick::Geometry(size_t(maxSide), size_t(maxSide)));
    ApplyAdjustment(copy, kind, values);
    return imagedetail::ToQImage(copy);
}

// The entry point hands out the table (set when the module is opened).
const void *EntryApi = nullptr;

TScriptImage::Private *TScriptImage::Private::TKit::Create(TScriptImage &frame, const TImageKitHost &host)
{
    // The function-local static runs InitializeMagick once, on the first Create.
    static const bool ready = [] {
        Magick::InitializeMagick(nullptr);
        return true;
    }();
    Q_UNUSED(ready);
    return new TKit(frame, host);
}

QStringList TScriptImage::Private::TKit::Extensions()
{
    // Extensions also initializes the library, because it may be called before any frame is
    // created.
    static const QStringList extensions = [] {
        Magick::InitializeMagick(nullptr);
        return ReadableExtensions();
    }();
    return extensions;
}

const TScriptImage::Private::TApi TScriptImage::Private::TKit::Api{ImageKitVersion, Create, Extensions};
// The comma expression stores &Api in EntryApi during static initialization and yields true.
const bool TScriptImage::Private::TKit::Registered = (EntryApi = &Api, true);

} // namespace ziven

// The exported C entry point through which the core finds the table.
extern "C" __attribute__((visibility("default"))) const void *ZivenImageKit()
{
    return ziven::EntryApi;
}
