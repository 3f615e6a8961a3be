// The image frame's side in the core: its state, and every image operation forwarded to the
// image kit module, which is opened on the first use of an image. Linked normally, Magick++,
// Qt Gui and the forty libraries behind them were loaded at every start of every program of
// ours and took most of zvmrun's start-up, although few macros touch an image.
//
// Where the module is looked for, in this order (the first file that exists is opened):
//   1. beside the executable:               <bin>/libzivenimagekit.so
//   2. in the library folder next to it:    <bin>/../lib/ziven/libzivenimagekit.so
//   3. for a program inside the build tree: the module the same build made.
#include "scriptimage_p.h"

#include "imagespill.h"

#include <korvel/kvenvironment.h>
#include <korvel/observer.h>
#include <korvel/savefile.h>

#include <QFileInfo>

#include <dlfcn.h>

#include <mutex>

namespace ziven {

namespace {

// Only the bare file name; KitCandidates puts the folders in front of it, and Kit puts it into the
// load error text.
const char KitFileName[] = "libzivenimagekit.so";

// Resolves the /proc/self/exe link through any symlinks, so a program started through a link still
// looks for the module beside its real binary.
QString ExecutableFolder()
{
    return QFileInfo(QFileInfo(QStringLiteral("/proc/self/exe")).canonicalFilePath()).absolutePath();
}

// Builds the search list in the order Kit tries it. Paths are not checked here, so the list may
// name files that do not exist.
QStringList KitCandidates()
{
    const QString bin = ExecutableFolder();
    QStringList files{bin + QLatin1Char('/') + QLatin1String(KitFileName),
                      bin + QStringLiteral("/../lib/ziven/") + QLatin1String(KitFileName)};
#ifdef ZIVEN_IMAGEKIT_BUILD_PATH
    // The build-tree path is added only for a binary that lies inside the build tree, so an
    // installed program never opens a module from a build folder. Example: bin "/b/out/bin" with
    // tree "/b/out" gives "/b/out/bin/", which starts with "/b/out/", so the path is added. The
    // slash on both sides keeps "/b/output/bin" from matching.
    const QString buildTree = QStringLiteral(ZIVEN_BUILD_TREE) + QLatin1Char('/');
    if ((bin + QLatin1Char('/')).startsWith(buildTree))
        files << QStringLiteral(ZIVEN_IMAGEKIT_BUILD_PATH);
#endif
    return files;
}

// Holds the result of the single loading attempt. After Kit has run, exactly one of Api and Error
// is set.
struct TKitModule
{
    const void *Api = nullptr; // the module's TScriptImage::Private::TApi
    QString Error;             // German, when Api is empty
};

// call_once makes the load happen at most once per process, even with concurrent callers. Every
// later call returns the stored result, so a failed load is not retried.
const TKitModule &Kit()
{
    static TKitModule kit;
    static std::once_flag once;
    std::call_once(once, [] {
        QString reason = QStringLiteral("nicht gefunden");
        // The first candidate that exists decides the outcome. A dlopen or version failure breaks
        // out of the loop instead of falling back to a later file, and the reason names that
        // failure. If no candidate exists, the reason stays "not found".
        for (const QString &file : KitCandidates()) {
            if (!QFileInfo(file).isFile())
                continue;
            // RTLD_NOW binds all symbols at once, so a missing dependency fails here instead of at
            // some later image call. RTLD_LOCAL keeps the module's symbols out of the global
            // namespace. The handle is not closed here, so the table the module returns stays
            // usable.
            void *lib = dlopen(QFile::encodeName(file).constData(), RTLD_NOW | RTLD_LOCAL);
            if (!lib) {
                reason = QString::fromLocal8Bit(dlerror());
                break;
            }
            // A missing entry symbol gives a null api, and that case gets the same wrong-version
            // message as a mismatching table.
            const auto entry = reinterpret_cast<TZivenImageKitEntry *>(dlsym(lib, "ZivenImageKit"));
            const void *api = entry ? entry() : nullptr;
            // Version comes first in every build's table.
            if (!api || *static_cast<const int *>(api) != ImageKitVersion) {
                reason = QStringLiteral("%1 gehört zu einer anderen Programmversion").arg(file);
                break;
            }
            // On success, return leaves Error empty.
            kit.Api = api;
            return;
        }
        kit.Error = QStringLiteral("Die Bildfunktionen sind nicht verfügbar: Das Modul %1 konnte nicht geladen "
                                   "werden (%2).")
                        .arg(QLatin1String(KitFileName), reason);
    });
    return kit;
}

} // namespace

// Creates the frame's module-side state on first need and returns it. If the module cannot be
// loaded, this throws before d is set, so d stays empty and the next call asks Kit again, getting
// the same stored error.
TScriptImage::Private &TScriptImage::Private::Of(TScriptImage &frame)
{
    if (!frame.d) {
        // The callbacks the module uses to reach back into the core: application notification, the
        // modified flag, the Changed signal, file backup and atomic save. The table is static and
        // built once. None of the lambdas captures anything, so the module reaches a frame only
        // through the argument it passes.
        static const TImageKitHost host{
            [](TScriptImage &f, int action) {
                // The observer is optional; without one the notification is dropped.
                if (f.FServices.ObServer)
                    f.FServices.ObServer->Notify(korvel::otApplication, action, 0);
            },
            [](TScriptImage &f, bool value) { f.SetModified(value); },
            [](TScriptImage &f) { emit f.Changed(); },
            [](const QString &fileName) { return korvel::TKVEnvironment::FileBackup(fileName, false); },
            [](const QString &fileName, const QByteArray &bytes, QString *error) {
                return korvel::SaveFileAtomically(fileName, bytes, error);
            }};
        const TKitModule &kit = Kit();
        if (!kit.Api)
            throw EImageError(kit.Error);
        // d takes the object that the module's Create returns.
        frame.d.reset(static_cast<const TApi *>(kit.Api)->Create(frame, host));
    }
    return *frame.d;
}

// --- life ------------------------------------------------------------------------------------

TScriptImage::TScriptImage(TImageServices services, IImageSettings *settings, QObject *parent)
    : QObject(parent), FServices(std::move(services)), FSettings(settings)
{
    // The static initializer runs RemoveStaleImageSpills once per process, when the first frame is
    // constructed, not once per frame.
    static const bool cleaned = [] {
        RemoveStaleImageSpills();
        return true;
    }();
    Q_UNUSED(cleaned);
}

// Destroying d releases the module-side state; a frame that never opened the module has none to
// release.
TScriptImage::~TScriptImage() = default;

// --- file ------------------------------------------------------------------------------------

bool TScriptImage::IsValid(const QString &fileName)
{
    // Checks the path only. It neither opens the module nor tests whether the format can be read.
    return !fileName.isEmpty() && QFileInfo(fileName).isFile();
}

// A missing module reaches this point as EImageError from Of, so it is reported through FLastError
// like an unreadable file instead of escaping to the caller. Exceptions of other types pass
// through.
bool TScriptImage::Load(const QString &fileName)
{
    try {
        return Private::Of(*this).Load(fileName);
    } catch (const EImageError &e) {
        FLastError = e.Message();
        return false;
    }
}

bool TScriptImage::Save(const QString &fileName, bool createBackup, TZVImageFormat format)
{
    try {
        return Private::Of(*this).Save(fileName, createBackup, format);
    } catch (const EImageError &e) {
        FLastError = e.Message();
        return false;
    }
}

// Asks without opening the module, so a frame that never loaded an image reports false.
bool TScriptImage::Exists() const
{
    return d && d->Exists();
}

// Opens the module if needed. When the module cannot be loaded, the list is empty and the reason
// is not passed on here.
QStringList TScriptImage::SupportedExtensions()
{
    const TKitModule &kit = Kit();
    return kit.Api ? static_cast<const Private::TApi *>(kit.Api)->SupportedExtensions() : QStringList();
}

// --- facts -----------------------------------------------------------------------------------

int TScriptImage::Width() const
{
    // The fact getters never open the module: without d they return 0 sizes, 72 dpi and no bits.
    return d ? d->Width() : 0;
}

int TScriptImage::Height() const
{
    return d ? d->Height() : 0;
}

int TScriptImage::Dpi() const
{
    return d ? d->Dpi() : 72;
}

int TScriptImage::BitsPerPixel() const
{
    return d ? d->BitsPerPixel() : 0;
}

QString TScriptImage::BitDepth() const
{
    // An empty frame has 0 bits, which falls to the default text.
    return BitDepthText(BitsPerPixel());
}

QString TScriptImage::BitDepthText(int bitsPerPixel)
{
    // Maps a bits-per-pixel value to fixed display text. Any value not listed, including 0, gives
    // "Unbekannt".
    switch (bitsPerPixel) {
    case 1:
        return QStringLiteral("2");
    case 2:
        return QStringLiteral("4");
    case 3:
        return QStringLiteral("8");
    case 4:
        return QStringLiteral("16");
    case 5:
        return QStringLiteral("32");
    case 6:
        return QStringLiteral("64");
    case 7:
        return QStringLiteral("128");
    case 8:
        return QStringLiteral("256");
    case 16:
        return QStringLiteral("65.536");
    case 24:
        return QStringLiteral("16 Mio");
    case 32:
        return QStringLiteral("32 Mio.");
    default:
        return QStringLiteral("Unbekannt");
    }
}

// The QImage members open the kit even on an empty frame: only windows call them, and the core
// then needs no Qt Gui code of its own.
QImage TScriptImage::ToQImage() const
{
    // The const_cast is needed because Of may create d.
    return Private::Of(const_cast<TScriptImage &>(*this)).ToQImage();
}

quint64 TScriptImage::PixelRevision() const
{
    return d ? d->PixelRevision() : 0;
}

void TScriptImage::SetImage(const QImage &image)
{
    Private::Of(*this).SetImage(image);
}

// --- state -----------------------------------------------------------------------------------

void TScriptImage::SetModified(bool value)
{
    // The notification goes out on every call, even when the value does not change.
    FModified = value;
    if (FServices.ObServer)
        FServices.ObServer->Notify(korvel::otApplication, korvel::oaImageModified, 0);
}

// --- undo ------------------------------------------------------------------------------------

void TScriptImage::SetUndoLimit(int limit)
{
    Private::Of(*this).SetUndoLimit(limit);
}

int TScriptImage::UndoCount() const
{
    return d ? d->UndoCount() : 0;
}

int TScriptImage::RedoCount() const
{
    return d ? d->RedoCount() : 0;
}

QString TScriptImage::UndoName() const
{
    return d ? d->UndoName() : QString();
}

QString TScriptImage::RedoName() const
{
    return d ? d->RedoName() : QString();
}

int TScriptImage::Undo()
{
    if (!d) {
        // Nothing to take back: the image counts as unchanged (so UndoAll ends).
        if (FBusy)
            throw EImageError(QStringLiteral("Image is busy"));
        // Only a set flag is cleared, so an already unchanged frame sends no notification. The
        // busy check above comes first, so a busy frame is never marked unchanged.
        if (FModified)
            SetModified(false);
        return 0;
    }
    return d->Undo();
}

int TScriptImage::Redo()
{
    return d ? d->Redo() : 0;
}

qint64 TScriptImage::HistoryMemoryBytes() const
{
    return d ? d->HistoryMemoryBytes() : 0;
}

qint64 TScriptImage::HistorySpillBytes() const
{
    return d ? d->HistorySpillBytes() : 0;
}

void TScriptImage::SetHistoryPackedBudget(qint64 bytes)
{
    Private::Of(*this).SetHistoryPackedBudget(bytes);
}

QString TScriptImage::HistorySpillFolder() const
{
    return d ? d->HistorySpillFolder() : QString();
}

// --- selection -------------------------------------------------------------------------------

bool TScriptImage::HasSelection() const
{
    return d && d->HasSelection();
}

int TScriptImage::SelX1() const
{
    // SelX1 and SelY1 read the bounds without checking HasSelection.
    return d ? d->SelectionBounds().left() : 0;
}

int TScriptImage::SelY1() const
{
    return d ? d->SelectionBounds().top() : 0;
}

int TScriptImage::SelX2() const
{
    // X2 and Y2 are exclusive ends. Example: a selection covering columns 10 to 19 gives SelX1 10
    // and SelX2 20. Without a selection, both are 0.
    return HasSelection() ? d->SelectionBounds().right() + 1 : 0;
}

int TScriptImage::SelY2() const
{
    return HasSelection() ? d->SelectionBounds().bottom() + 1 : 0;
}

QImage TScriptImage::SelectionMask() const
{
    return Private::Of(const_cast<TScriptImage &>(*this)).SelectionMask();
}

void TScriptImage::SelectRect(const QRect &rect)
{
    Private::Of(*this).SelectRect(rect);
}

void TScriptImage::SelectEllipse(const QRect &rect)
{
    Private::Of(*this).SelectEllipse(rect);
}

void TScriptImage::SelectPolygon(const QPolygon &polygon)
{
    Private::Of(*this).SelectPolygon(polygon);
}

void TScriptImage::SelectMagicWand(const QPoint &point)
{
    Private::Of(*this).SelectMagicWand(point);
}

void TScriptImage::SelectMask(const QImage &mask, const QPoint &offset)
{
    Private::Of(*this).SelectMask(mask, offset);
}

void TScriptImage::InvertSelection()
{
    Private::Of(*this).InvertSelection();
}

void TScriptImage::FeatherSelection()
{
    Private::Of(*this).FeatherSelection();
}

void TScriptImage::RemoveSelection()
{
    // Without d there is no selection to drop, but Changed is still emitted, so views refresh as
    // if one had been removed.
    if (d)
        d->RemoveSelection();
    else
        emit Changed();
}

// --- operations ------------------------------------------------------------------------------

bool TScriptImage::Copy()
{
    // From here on, each operation opens the module on demand. When the module is missing, each
    // one throws EImageError to its caller, unlike Load and Save, which turn that into a false
    // result.
    return Private::Of(*this).Copy();
}

bool TScriptImage::DeleteSelection(quint32 alphaColor)
{
    return Private::Of(*this).DeleteSelection(alphaColor);
}

void TScriptImage::Adjust(int maxWidth, int maxHeight)
{
    Private::Of(*this).Adjust(maxWidth, maxHeight);
}

void TScriptImage::Resample(int newWidth, int newHeight)
{
    Private::Of(*this).Resample(newWidth, newHeight);
}

void TScriptImage::Resize(int newWidth, int newHeight, int fillAlpha)
{
    Private::Of(*this).Resize(newWidth, newHeight, fillAlpha);
}

void TScriptImage::Remold(int newWidth, int newHeight)
{
    Private::Of(*this).Remold(newWidth, newHeight);
}

void TScriptImage::ChangeResolution(int newDpi)
{
    Private::Of(*this).ChangeResolution(newDpi);
}

void TScriptImage::ProcessSimpleFilter(TSimpleFilter filter)
{
    Private::Of(*this).ProcessSimpleFilter(filter);
}

void TScriptImage::Contrast(double value)
{
    Private::Of(*this).Contrast(value);
}

void TScriptImage::Rotate(double angle, bool crop)
{
    Private::Of(*this).Rotate(angle, crop);
}

void TScriptImage::Blur(double radius)
{
    Private::Of(*this).Blur(radius);
}

void TScriptImage::Reflect(int percentage)
{
    Private::Of(*this).Reflect(percentage);
}

void TScriptImage::Crop(int left, int top, int right, int bottom)
{
    Private::Of(*this).Crop(left, top, right, bottom);
}

void TScriptImage::CropTop(int pixels)
{
    Private::Of(*this).CropTop(pixels);
}

void TScriptImage::CropBottom(int pixels)
{
    Private::Of(*this).CropBottom(pixels);
}

void TScriptImage::Round(int width, int height)
{
    Private::Of(*this).Round(width, height);
}

void TScriptImage::Sharpen(int intensity)
{
    Private::Of(*this).Sharpen(intensity);
}

void TScriptImage::UnsharpMask(double radius, double amount)
{
    Private::Of(*this).UnsharpMask(radius, amount);
}

void TScriptImage::Sketch()
{
    Private::Of(*this).Sketch();
}

void TScriptImage::AutoSharp()
{
    Private::Of(*this).AutoSharp();
}

void TScriptImage::CreateShadow(double intensity)
{
    Private::Of(*this).CreateShadow(intensity);
}

void TScriptImage::CreateBorder(int size)
{
    Private::Of(*this).CreateBorder(size);
}

void TScriptImage::RemoveColor(quint32 color)
{
    Private::Of(*this).RemoveColor(color);
}

void TScriptImage::FillTransparent(const QPoint &point)
{
    Private::Of(*this).FillTransparent(point);
}

void TScriptImage::CropToSelection()
{
    Private::Of(*this).CropToSelection();
}

void TScriptImage::Adjustment(TImageAdjustment kind, const TAdjustmentValues &values)
{
    Private::Of(*this).Adjustment(kind, values);
}

QImage TScriptImage::AdjustmentPreview(TImageAdjustment kind, const TAdjustmentValues &values, int maxSide) const
{
    // Like ToQImage, this creates d when needed, even though the method is const.
    return Private::Of(const_cast<TScriptImage &>(*this)).AdjustmentPreview(kind, values, maxSide);
}

} // namespace ziven
