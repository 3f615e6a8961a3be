#include "scriptimage.h"

#include "imagekit_p.h"
#include "imageselection.h"

#include <korvel/kvenvironment.h>
#include <korvel/observer.h>
#include <korvel/savefile.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QScopeGuard>

#include <cmath>
#include <limits>

namespace ziven {

using namespace imagedetail;

namespace {

constexpr qint64 MaxFileBytes = 1LL << 30;
constexpr double MaxRadius = 1000;

const QString NoImage = QStringLiteral("No image loaded");

struct TExtension
{
    TZVImageFormat Format;
    const char *Extension;
};

constexpr TExtension Extensions[] = {
    {ifJPG, "jpg"}, {ifJPG2000, "jp2"}, {ifPNG, "png"},  {ifICO, "ico"}, {ifBMP, "bmp"},
    {ifPS, "ps"},   {ifPSD, "psd"},     {ifGIF, "gif"},  {ifTIFF, "tiff"}, {ifTGA, "tga"},
    {ifPDF, "pdf"}, {ifPCX, "pcx"},
};

// A size a macro asks for: sides 1…65535 and within the kit's caps, checked in 64 bits.
void CheckSize(qint64 width, qint64 height)
{
    if (width < 1 || height < 1 || width > 65535 || height > 65535 || width > TScriptImage::MaxSide
        || height > TScriptImage::MaxSide || width * height > TScriptImage::MaxPixels)
        throw EImageError(QStringLiteral("Invalid image size (%1 x %2)").arg(width).arg(height));
}

void CheckRadius(double radius)
{
    if (!std::isfinite(radius) || radius < 0 || radius > MaxRadius)
        throw EImageError(QStringLiteral("Invalid radius (%1)").arg(radius));
}

Magick::Color FillColor(quint32 bgr, int alpha)
{
    const auto q = [](int v) { return Magick::Quantum(std::clamp(v, 0, 255) * 257); };
    return Magick::Color(q(int(bgr & 0xFF)), q(int((bgr >> 8) & 0xFF)), q(int((bgr >> 16) & 0xFF)),
                         q(255 - std::clamp(alpha, 0, 255)));
}

// The canvas becomes the new size; the picture is placed by the anchor, new area filled.
void Canvas(Magick::Image &image, int width, int height, const Magick::Color &fill, TZVCropAnchor anchor)
{
    const int w = int(image.columns()), h = int(image.rows());
    int x = (width - w) / 2, y = (height - h) / 2;
    switch (anchor) {
    case caTop:
        y = 0;
        break;
    case caBottom:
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
    Magick::Image out = NewImage(width, height, fill);
    out.composite(image, x, y, Magick::CopyCompositeOp);
    out.density(image.density());
    out.resolutionUnits(image.resolutionUnits());
    image = out;
}

void ResampleTo(Magick::Image &image, int width, int height, TZVResampleFilter filter)
{
    Magick::Geometry size{size_t(width), size_t(height)};
    size.aspect(true);
    if (filter == rfNone) {
        image.sample(size);
    } else {
        image.filterType(KitFilter(filter));
        image.resize(size);
    }
    image.page(Magick::Geometry(0, 0, 0, 0));
}

} // namespace

QString ImageFormatExtension(TZVImageFormat format)
{
    for (const TExtension &e : Extensions)
        if (e.Format == format)
            return QLatin1Char('.') + QLatin1String(e.Extension);
    return QString();
}

TZVImageFormat ImageFormatOfExtension(const QString &extension)
{
    QString ext = extension.toLower();
    if (ext.startsWith(QLatin1Char('.')))
        ext.remove(0, 1);
    if (ext == QLatin1String("eps"))
        return ifPS;
    for (const TExtension &e : Extensions)
        if (ext == QLatin1String(e.Extension))
            return e.Format;
    return ifDefault;
}

class TScriptImage::Private
{
public:
    explicit Private(TScriptImage &q) : Q(q) {}

    TScriptImage &Q;
    Magick::Image Image;
    bool HasImage = false;
    quint64 Revision = 0; // counts every change of the pixels
    int JpegQuality = 0;
    int BitsPerPixel = 0;
    THistory History{UndoLimit};
    TImageSelection Selection;

    void Notify(int action) const
    {
        if (Q.FServices.ObServer)
            Q.FServices.ObServer->Notify(korvel::otApplication, action, 0);
    }

    void CheckIdle() const
    {
        if (Q.FBusy)
            throw EImageError(QStringLiteral("Image is busy"));
    }

    void RequireImage() const
    {
        CheckIdle();
        if (!HasImage)
            throw EImageError(NoImage);
    }

    QSize Size() const { return HasImage ? QSize(int(Image.columns()), int(Image.rows())) : QSize(); }

    TZVResampleFilter Filter() const { return Q.FSettings ? Q.FSettings->ResampleFilter() : rfDefault; }
    TZVCropAnchor Anchor() const { return Q.FSettings ? Q.FSettings->CropAnchor() : caCenter; }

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
        auto task = std::make_shared<TTask>();
        task->Work = work;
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
        Q.FBusy = true;
        const auto idle = qScopeGuard([this] { Q.FBusy = false; });
        bool finished = true;
        if (Q.FServices.Background) {
            finished = Q.FServices.Background(run);
        } else {
            Notify(korvel::oaBusyBegin);
            run();
            Notify(korvel::oaBusyEnd);
        }
        if (!task->Error.isEmpty())
            throw EImageError(task->Error);
        if (!finished || !task->Done)
            throw EImageError(QStringLiteral("Image operation did not finish"));
    }

    // One change of the image: `op` works on a copy (through the runner when slow); with
    // `selective` and a selection only the selected pixels take the result. Then one undo step.
    void Change(const QString &name, TStepKind kind, bool selective, bool slow,
                const std::function<void(Magick::Image &)> &op)
    {
        RequireImage();
        const bool masked = selective && !Selection.IsEmpty();
        if (masked && kind != skPixels)
            kind = skPixels; // the inverse of a partial change needs the pixels
        auto result = std::make_shared<Magick::Image>(Image);
        const QImage mask = masked ? Selection.Mask() : QImage();
        const QRect bounds = Selection.Bounds();
        const Magick::Image before = Image;
        const auto work = [result, op, masked, mask, bounds, before] {
            Magick::Image changed = *result;
            op(changed);
            if (masked) {
                Magick::Image blended = before;
                BlendByMask(blended, changed, mask, bounds);
                changed = blended;
            }
            changed.page(Magick::Geometry(0, 0, 0, 0));
            *result = changed;
        };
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
        if (result->columns() == 0 || result->rows() == 0)
            throw EImageError(QStringLiteral("Invalid image size (0 x 0)"));
        History.Push(name, kind, Image);
        Image = *result;
        ++Revision;
        Selection.Fit(Size());
        Q.SetModified(true);
        emit Q.Changed();
    }

    void ResampleImage(int width, int height)
    {
        RequireImage();
        if (width < 0 || height < 0)
            throw EImageError(QStringLiteral("Invalid image size (%1 x %2)").arg(width).arg(height));
        if (width == 0 && height == 0)
            return; // the kit keeps both sides
        const qint64 w = qint64(Image.columns()), h = qint64(Image.rows());
        qint64 nw = width, nh = height;
        if (nw == 0)
            nw = std::max<qint64>(1, std::llround(double(w) * double(nh) / double(h)));
        if (nh == 0)
            nh = std::max<qint64>(1, std::llround(double(h) * double(nw) / double(w)));
        CheckSize(nw, nh);
        const TZVResampleFilter filter = Filter();
        Change(QStringLiteral("Resample"), skPixels, false, true,
               [nw, nh, filter](Magick::Image &image) { ResampleTo(image, int(nw), int(nh), filter); });
    }
};

// --- life ------------------------------------------------------------------------------------

TScriptImage::TScriptImage(TImageServices services, IImageSettings *settings, QObject *parent)
    : QObject(parent), d(std::make_unique<Private>(*this)), FServices(std::move(services)), FSettings(settings)
{
    static const bool cleaned = [] {
        Magick::InitializeMagick(nullptr);
        THistory::RemoveStaleSpills();
        return true;
    }();
    Q_UNUSED(cleaned);
}

TScriptImage::~TScriptImage() = default;

// --- file ------------------------------------------------------------------------------------

bool TScriptImage::IsValid(const QString &fileName)
{
    return !fileName.isEmpty() && QFileInfo(fileName).isFile();
}

bool TScriptImage::Load(const QString &fileName)
{
    if (FBusy) {
        FLastError = QStringLiteral("Image is busy");
        return false;
    }
    d->Image = Magick::Image();
    d->HasImage = false;
    ++d->Revision;
    d->History.Clear();
    d->Selection.Clear();
    d->JpegQuality = 0;
    d->BitsPerPixel = 0;
    FFileName.clear();
    FFileType.clear();
    FLastError.clear();
    if (FSettings)
        FSettings->ClearIconFormats();
    const auto changed = qScopeGuard([this] { emit Changed(); });
    const QFileInfo info(fileName);
    if (fileName.isEmpty() || !info.isFile()) {
        FLastError = QStringLiteral("Die Datei \"%1\" wurde nicht gefunden.").arg(fileName);
        SetModified(false);
        return false;
    }
    auto decoded = std::make_shared<TDecoded>();
    const QString path = info.absoluteFilePath();
    try {
        d->RunBusy([decoded, path] {
            QFile f(path);
            if (!f.open(QIODevice::ReadOnly))
                throw EImageError(QStringLiteral("Die Datei konnte nicht gelesen werden: %1").arg(f.errorString()));
            if (f.size() > MaxFileBytes)
                throw EImageError(QStringLiteral("Die Datei ist größer als 1 GiB."));
            *decoded = Decode(f.readAll(), QFileInfo(path).suffix());
        });
    } catch (const EImageError &e) {
        FLastError = e.Message();
        SetModified(false);
        return false;
    }
    d->Image = decoded->Image;
    d->HasImage = true;
    ++d->Revision;
    d->JpegQuality = decoded->JpegQuality;
    d->BitsPerPixel = decoded->BitsPerPixel;
    FFileType = decoded->FileType;
    FFileName = path;
    SetModified(false);
    return true;
}

bool TScriptImage::Save(const QString &fileName, bool createBackup, TZVImageFormat format)
{
    FLastError.clear();
    if (FBusy) {
        FLastError = QStringLiteral("Image is busy");
        return false;
    }
    QString name = fileName.isEmpty() ? FFileName : fileName;
    if (name.isEmpty()) {
        FLastError = QStringLiteral("Kein Dateiname angegeben.");
        return false;
    }
    const QList<TIconFormat> icons = FSettings ? FSettings->IconFormats() : QList<TIconFormat>();
    if (FSettings)
        FSettings->ClearIconFormats();
    if (!d->HasImage) {
        FLastError = QStringLiteral("Es ist kein Bild geladen.");
        return false;
    }
    if (QFileInfo(name).isRelative()) {
        const QString base = FFileName.isEmpty() ? QDir::currentPath() : QFileInfo(FFileName).absolutePath();
        name = QDir(base).absoluteFilePath(name);
    }
    QFileInfo target(name);
    if (target.suffix().isEmpty()) {
        const QString ext = format == ifDefault ? QFileInfo(FFileName).suffix() : ImageFormatExtension(format).mid(1);
        if (!ext.isEmpty())
            name += QLatin1Char('.') + ext;
        target = QFileInfo(name);
    }
    if (format == ifDefault)
        format = ImageFormatOfExtension(target.suffix());
    if (createBackup && target.isFile() && !korvel::TKVEnvironment::FileBackup(name, false)) {
        FLastError = QStringLiteral("Die Sicherungskopie von \"%1\" konnte nicht angelegt werden.").arg(name);
        return false;
    }
    if (!QDir().mkpath(target.absolutePath())) {
        FLastError = QStringLiteral("Der Ordner \"%1\" konnte nicht angelegt werden.").arg(target.absolutePath());
        return false;
    }
    const Magick::Image image = d->Image;
    const QString suffix = target.suffix();
    const int quality = d->JpegQuality;
    auto error = std::make_shared<QString>();
    try {
        d->RunBusy([image, format, suffix, icons, quality, name, error] {
            const QByteArray bytes = Encode(image, format, suffix, icons, quality);
            if (!korvel::SaveFileAtomically(name, bytes, error.get()))
                throw EImageError(QStringLiteral("Die Datei \"%1\" konnte nicht gespeichert werden: %2").arg(name, *error));
        });
    } catch (const EImageError &e) {
        FLastError = e.Message();
        return false;
    }
    SetModified(false);
    return true;
}

bool TScriptImage::Exists() const
{
    return d->HasImage;
}

QStringList TScriptImage::SupportedExtensions()
{
    static const QStringList extensions = [] {
        Magick::InitializeMagick(nullptr);
        return ReadableExtensions();
    }();
    return extensions;
}

// --- facts -----------------------------------------------------------------------------------

int TScriptImage::Width() const
{
    return d->HasImage ? int(d->Image.columns()) : 0;
}

int TScriptImage::Height() const
{
    return d->HasImage ? int(d->Image.rows()) : 0;
}

int TScriptImage::Dpi() const
{
    return d->HasImage ? int(std::lround(DpiOf(d->Image))) : 72;
}

int TScriptImage::BitsPerPixel() const
{
    return d->HasImage ? (d->BitsPerPixel > 0 ? d->BitsPerPixel : 32) : 0;
}

QString TScriptImage::BitDepth() const
{
    return BitDepthText(BitsPerPixel());
}

QString TScriptImage::BitDepthText(int bitsPerPixel)
{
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

QImage TScriptImage::ToQImage() const
{
    if (!d->HasImage)
        return QImage();
    QImage out = imagedetail::ToQImage(d->Image);
    const double dpm = DpiOf(d->Image) / 0.0254;
    out.setDotsPerMeterX(int(std::lround(dpm)));
    out.setDotsPerMeterY(int(std::lround(dpm)));
    return out;
}

void TScriptImage::SetImage(const QImage &image)
{
    d->CheckIdle();
    if (image.isNull())
        throw EImageError(NoImage);
    CheckSize(image.width(), image.height());
    Magick::Image made = FromQImage(image);
    if (!d->HasImage) {
        d->Image = made;
        d->HasImage = true;
        ++d->Revision;
        d->BitsPerPixel = 32;
        d->Selection.Clear();
        SetModified(true);
        emit Changed();
        return;
    }
    d->Change(QStringLiteral("Paste"), skPixels, false, false, [made](Magick::Image &i) { i = made; });
}

// --- state -----------------------------------------------------------------------------------

void TScriptImage::SetModified(bool value)
{
    FModified = value;
    d->Notify(korvel::oaImageModified);
}

void TScriptImage::SetUndoLimit(int limit)
{
    d->History.SetLimit(std::max(0, limit));
}

int TScriptImage::UndoCount() const
{
    return d->History.UndoCount();
}

int TScriptImage::RedoCount() const
{
    return d->History.RedoCount();
}

QString TScriptImage::UndoName() const
{
    return d->History.UndoName();
}

QString TScriptImage::RedoName() const
{
    return d->History.RedoName();
}

int TScriptImage::Undo()
{
    d->CheckIdle();
    if (!d->History.Undo(d->Image)) {
        // Nothing to take back: the image counts as unchanged (so UndoAll ends).
        if (FModified)
            SetModified(false);
        return 0;
    }
    ++d->Revision;
    d->Selection.Fit(d->Size());
    SetModified(d->History.UndoCount() > 0);
    emit Changed();
    return d->History.UndoCount();
}

int TScriptImage::Redo()
{
    d->CheckIdle();
    if (!d->History.Redo(d->Image))
        return 0;
    ++d->Revision;
    d->Selection.Fit(d->Size());
    SetModified(true);
    emit Changed();
    return d->History.RedoCount();
}

quint64 TScriptImage::PixelRevision() const
{
    return d->Revision;
}

qint64 TScriptImage::HistoryMemoryBytes() const
{
    return d->History.MemoryBytes();
}

qint64 TScriptImage::HistorySpillBytes() const
{
    return d->History.SpillBytes();
}

void TScriptImage::SetHistoryPackedBudget(qint64 bytes)
{
    d->History.SetPackedBudget(bytes);
}

QString TScriptImage::HistorySpillFolder() const
{
    return d->History.SpillPath();
}

// --- selection -------------------------------------------------------------------------------

bool TScriptImage::HasSelection() const
{
    return !d->Selection.IsEmpty();
}

int TScriptImage::SelX1() const
{
    return d->Selection.Bounds().left();
}

int TScriptImage::SelY1() const
{
    return d->Selection.Bounds().top();
}

int TScriptImage::SelX2() const
{
    return d->Selection.IsEmpty() ? 0 : d->Selection.Bounds().right() + 1;
}

int TScriptImage::SelY2() const
{
    return d->Selection.IsEmpty() ? 0 : d->Selection.Bounds().bottom() + 1;
}

QImage TScriptImage::SelectionMask() const
{
    return d->Selection.Mask();
}

void TScriptImage::SelectRect(const QRect &rect)
{
    d->RequireImage();
    d->Selection.SetRect(d->Size(), rect);
    emit Changed();
}

void TScriptImage::SelectEllipse(const QRect &rect)
{
    d->RequireImage();
    d->Selection.SetEllipse(d->Size(), rect);
    emit Changed();
}

void TScriptImage::SelectPolygon(const QPolygon &polygon)
{
    d->RequireImage();
    d->Selection.SetPolygon(d->Size(), polygon);
    emit Changed();
}

void TScriptImage::SelectMagicWand(const QPoint &point)
{
    d->RequireImage();
    d->Selection.SetMagicWand(ToQImage(), point, WandTolerance);
    emit Changed();
}

void TScriptImage::SelectMask(const QImage &mask, const QPoint &offset)
{
    d->RequireImage();
    d->Selection.SetShifted(d->Size(), mask.convertToFormat(QImage::Format_Grayscale8), offset);
    emit Changed();
}

void TScriptImage::InvertSelection()
{
    d->RequireImage();
    d->Selection.Invert(d->Size());
    emit Changed();
}

void TScriptImage::FeatherSelection()
{
    d->RequireImage();
    d->Selection.Feather();
    emit Changed();
}

void TScriptImage::RemoveSelection()
{
    d->Selection.Clear();
    emit Changed();
}

// --- operations ------------------------------------------------------------------------------

bool TScriptImage::Copy()
{
    d->RequireImage();
    if (!FServices.SetClipboardImage)
        return false;
    QImage image = ToQImage();
    if (!d->Selection.IsEmpty()) {
        const QRect r = d->Selection.Bounds();
        const QImage &mask = d->Selection.Mask();
        for (int y = r.top(); y <= r.bottom(); ++y) {
            QRgb *row = reinterpret_cast<QRgb *>(image.scanLine(y));
            const uchar *m = mask.constScanLine(y);
            for (int x = r.left(); x <= r.right(); ++x)
                row[x] = qRgba(qRed(row[x]), qGreen(row[x]), qBlue(row[x]), (qAlpha(row[x]) * m[x] + 127) / 255);
        }
        image = image.copy(r);
    }
    return FServices.SetClipboardImage(image);
}

bool TScriptImage::DeleteSelection(quint32 alphaColor)
{
    d->CheckIdle();
    if (!d->HasImage || d->Selection.IsEmpty())
        return false;
    const Magick::Color clear = FillColor(alphaColor, 0);
    d->Change(QStringLiteral("DeleteSelection"), skPixels, true, false, [clear](Magick::Image &image) {
        image = NewImage(int(image.columns()), int(image.rows()), clear);
    });
    return true;
}

void TScriptImage::Adjust(int maxWidth, int maxHeight)
{
    d->RequireImage();
    if (d->Image.columns() > d->Image.rows())
        d->ResampleImage(maxWidth, 0);
    else
        d->ResampleImage(0, maxHeight);
}

void TScriptImage::Resample(int newWidth, int newHeight)
{
    d->ResampleImage(newWidth, newHeight);
}

void TScriptImage::Resize(int newWidth, int newHeight, int fillAlpha)
{
    d->RequireImage();
    CheckSize(newWidth, newHeight);
    const Magick::Color fill = FillColor(0xFFFFFF, fillAlpha);
    const TZVCropAnchor anchor = d->Anchor();
    d->Change(QStringLiteral("Resize"), skPixels, false, false,
              [=](Magick::Image &image) { Canvas(image, newWidth, newHeight, fill, anchor); });
}

void TScriptImage::Remold(int newWidth, int newHeight)
{
    d->RequireImage();
    CheckSize(newWidth, newHeight);
    const double w = double(d->Image.columns()), h = double(d->Image.rows());
    // The side the other one implies, halves to even (the default rounding mode).
    const qint64 hw = std::llrint(w / 100.0 * (100.0 / h * newHeight));
    const qint64 hh = std::llrint(h / 100.0 * (100.0 / w * newWidth));
    const qint64 heightLimit = (h < newHeight && w < h) ? hh : newHeight;
    const qint64 widthLimit = (w < newWidth && h < w) ? hw : newWidth;
    // Fit: the longer side to its limit.
    qint64 fw, fh;
    if (w > h) {
        fw = widthLimit;
        fh = std::max<qint64>(1, std::llround(h * double(fw) / w));
    } else {
        fh = heightLimit;
        fw = std::max<qint64>(1, std::llround(w * double(fh) / h));
    }
    CheckSize(fw, fh);
    const TZVResampleFilter filter = d->Filter();
    const TZVCropAnchor anchor = d->Anchor();
    d->Change(QStringLiteral("Remold"), skPixels, false, true, [=](Magick::Image &image) {
        ResampleTo(image, int(fw), int(fh), filter);
        Canvas(image, newWidth, newHeight, FillColor(0xFFFFFF, 0), anchor);
    });
}

void TScriptImage::ChangeResolution(int newDpi)
{
    d->RequireImage();
    if (newDpi < 1 || newDpi > 65535)
        throw EImageError(QStringLiteral("Invalid resolution (%1)").arg(newDpi));
    const double old = DpiOf(d->Image);
    const qint64 nw = std::max<qint64>(1, std::llround(double(d->Image.columns()) * newDpi / old));
    const qint64 nh = std::max<qint64>(1, std::llround(double(d->Image.rows()) * newDpi / old));
    CheckSize(nw, nh);
    const TZVResampleFilter filter = d->Filter();
    d->Change(QStringLiteral("ChangeResolution"), skPixels, false, true, [=](Magick::Image &image) {
        ResampleTo(image, int(nw), int(nh), filter);
        image.resolutionUnits(Magick::PixelsPerInchResolution);
        image.density(Magick::Geometry(size_t(newDpi), size_t(newDpi)));
    });
}

void TScriptImage::ProcessSimpleFilter(TSimpleFilter filter)
{
    switch (filter) {
    case sfNegative:
        d->Change(QStringLiteral("Negative"), skNegate, true, false, [](Magick::Image &i) { ApplyKind(i, skNegate, false); });
        break;
    case sfGrayScale:
        d->Change(QStringLiteral("GrayScale"), skPixels, true, true, [](Magick::Image &i) {
            i.type(i.matte() ? Magick::GrayscaleMatteType : Magick::GrayscaleType);
            Prepare(i);
        });
        break;
    case sfSepiaScale:
        d->Change(QStringLiteral("SepiaScale"), skPixels, true, true, [](Magick::Image &i) {
            i.sepiaTone(0.8 * QuantumRange);
            Prepare(i);
        });
        break;
    case sfRedEyes:
        d->Change(QStringLiteral("RedEyes"), skPixels, true, false, [](Magick::Image &i) { RemoveRedEyes(i); });
        break;
    case sfFlipHorz:
        // Upside down, as the kit's vertical flip.
        d->Change(QStringLiteral("FlipHorz"), skFlip, false, false, [](Magick::Image &i) { ApplyKind(i, skFlip, false); });
        break;
    case sfFlipVert:
        d->Change(QStringLiteral("FlipVert"), skFlop, false, false, [](Magick::Image &i) { ApplyKind(i, skFlop, false); });
        break;
    case sfRotateLeft:
        d->Change(QStringLiteral("RotateLeft"), skRotateLeft, false, false,
                  [](Magick::Image &i) { ApplyKind(i, skRotateLeft, false); });
        break;
    case sfRotateRight:
        d->Change(QStringLiteral("RotateRight"), skRotateRight, false, false,
                  [](Magick::Image &i) { ApplyKind(i, skRotateRight, false); });
        break;
    default:
        throw EImageError(QStringLiteral("Invalid filter (%1)").arg(int(filter)));
    }
}

void TScriptImage::Contrast(double value)
{
    if (!std::isfinite(value))
        throw EImageError(QStringLiteral("Invalid contrast"));
    const TAdjustmentValues v{std::clamp(value, -100.0, 100.0), 50, 0, {}};
    d->Change(QStringLiteral("Contrast"), skPixels, true, true,
              [v](Magick::Image &i) { ApplyAdjustment(i, iaContrast, v); });
}

void TScriptImage::Rotate(double angle, bool crop)
{
    if (!std::isfinite(angle))
        throw EImageError(QStringLiteral("Invalid angle"));
    d->RequireImage();
    // The turned picture's bounding box must fit the caps too.
    const double a = angle * M_PI / 180.0, w = double(d->Image.columns()), h = double(d->Image.rows());
    CheckSize(qint64(std::ceil(std::abs(w * std::cos(a)) + std::abs(h * std::sin(a)))) + 2,
              qint64(std::ceil(std::abs(w * std::sin(a)) + std::abs(h * std::cos(a)))) + 2);
    d->Change(QStringLiteral("Rotate"), skPixels, false, true, [angle, crop](Magick::Image &i) { RotateImage(i, angle, crop); });
}

void TScriptImage::Blur(double radius)
{
    CheckRadius(radius);
    d->Change(QStringLiteral("Blur"), skPixels, true, true, [radius](Magick::Image &i) {
        if (radius > 0)
            i.blur(0, radius);
    });
}

void TScriptImage::Reflect(int percentage)
{
    d->RequireImage();
    const qint64 h = qint64(d->Image.rows());
    const qint64 extra = std::clamp<qint64>(qint64(std::trunc(double(h) / 100.0 * percentage)), 0, h);
    CheckSize(qint64(d->Image.columns()), h + extra);
    d->Change(QStringLiteral("Reflect"), skPixels, false, true, [extra](Magick::Image &i) { Reflection(i, int(extra)); });
}

void TScriptImage::Crop(int left, int top, int right, int bottom)
{
    d->RequireImage();
    const qint64 w = qint64(d->Image.columns()), h = qint64(d->Image.rows());
    const qint64 x1 = std::max<qint64>(0, left), y1 = std::max<qint64>(0, top);
    const qint64 x2 = std::min<qint64>(w, right) - 1, y2 = std::min<qint64>(h, bottom) - 1;
    if (x2 < x1 || y2 < y1 || (x1 == 0 && y1 == 0 && x2 == w - 1 && y2 == h - 1))
        return;
    d->Change(QStringLiteral("Crop"), skPixels, false, false, [=](Magick::Image &i) {
        i.crop(Magick::Geometry(size_t(x2 - x1 + 1), size_t(y2 - y1 + 1), ssize_t(x1), ssize_t(y1)));
    });
}

void TScriptImage::CropTop(int pixels)
{
    d->RequireImage();
    const int p = std::clamp(pixels, 0, Height());
    Crop(0, p, Width(), Height());
}

void TScriptImage::CropBottom(int pixels)
{
    d->RequireImage();
    const int p = std::clamp(pixels, 0, Height());
    Crop(0, 0, Width(), Height() - p);
}

void TScriptImage::Round(int width, int height)
{
    if (width < 0 || height < 0 || width > 65535 || height > 65535)
        throw EImageError(QStringLiteral("Invalid image size (%1 x %2)").arg(width).arg(height));
    d->Change(QStringLiteral("RoundImage"), skPixels, false, false,
              [width, height](Magick::Image &i) { RoundCorners(i, width, height); });
}

void TScriptImage::Sharpen(int intensity)
{
    const double amount = std::clamp(intensity, 0, 100) / 20.0;
    d->Change(QStringLiteral("Sharpen"), skPixels, true, true, [amount](Magick::Image &i) {
        if (amount > 0)
            i.unsharpmask(0, 1.0, amount, 0);
    });
}

void TScriptImage::UnsharpMask(double radius, double amount)
{
    CheckRadius(radius);
    if (!std::isfinite(amount) || amount < 0 || amount > 1000)
        throw EImageError(QStringLiteral("Invalid amount (%1)").arg(amount));
    d->Change(QStringLiteral("UnsharpMask"), skPixels, true, true, [radius, amount](Magick::Image &i) {
        if (radius > 0)
            i.unsharpmask(0, radius, amount, 0.05);
    });
}

void TScriptImage::Sketch()
{
    d->Change(QStringLiteral("Sketch"), skPixels, false, true, [](Magick::Image &i) {
        i.sketch(0, 4, 45);
        Prepare(i);
    });
}

void TScriptImage::AutoSharp()
{
    d->Change(QStringLiteral("AutoSharp"), skPixels, true, true, [](Magick::Image &i) { i.adaptiveSharpen(0, 1.0); });
}

void TScriptImage::CreateShadow(double intensity)
{
    CheckRadius(intensity);
    d->RequireImage();
    const qint64 grow = 2 * qint64(std::ceil(intensity * 2)) + 8;
    CheckSize(qint64(d->Image.columns()) + grow, qint64(d->Image.rows()) + grow);
    d->Change(QStringLiteral("CreateShadow"), skPixels, false, true, [intensity](Magick::Image &i) { SoftShadow(i, intensity); });
}

void TScriptImage::CreateBorder(int size)
{
    d->RequireImage();
    const qint64 w = qint64(d->Image.columns()) + size, h = qint64(d->Image.rows()) + size;
    if (size < 0)
        throw EImageError(QStringLiteral("Invalid image size (%1 x %2)").arg(w).arg(h));
    CheckSize(w, h);
    const TZVCropAnchor anchor = d->Anchor();
    d->Change(QStringLiteral("CreateBorder"), skPixels, false, false, [=](Magick::Image &image) {
        Canvas(image, int(w), int(h), FillColor(0, 255), anchor);
    });
}

void TScriptImage::RemoveColor(quint32 color)
{
    d->Change(QStringLiteral("RemoveColor"), skPixels, false, false, [color](Magick::Image &i) { ColorToAlpha(i, color, 3); });
}

void TScriptImage::FillTransparent(const QPoint &point)
{
    d->RequireImage();
    if (point.x() < 0 || point.y() < 0 || point.x() >= Width() || point.y() >= Height())
        return;
    TImageSelection area;
    area.SetMagicWand(ToQImage(), point, WandTolerance);
    if (area.IsEmpty())
        return;
    QImage keep = area.Mask();
    keep.invertPixels();
    d->Change(QStringLiteral("AlphaFill"), skPixels, false, false, [keep](Magick::Image &i) { MultiplyAlpha(i, keep); });
}

void TScriptImage::CropToSelection()
{
    d->RequireImage();
    if (d->Selection.IsEmpty())
        return;
    const QImage mask = d->Selection.Mask();
    const QRect r = d->Selection.Bounds();
    d->Change(QStringLiteral("Crop"), skPixels, false, false, [mask, r](Magick::Image &i) {
        MultiplyAlpha(i, mask);
        i.crop(Magick::Geometry(size_t(r.width()), size_t(r.height()), ssize_t(r.x()), ssize_t(r.y())));
    });
    RemoveSelection();
}

void TScriptImage::Adjustment(TImageAdjustment kind, const TAdjustmentValues &values)
{
    static const char *const names[] = {"Contrast",     "HSV",       "HSL",         "RGB",         "Equalize",
                                        "FFT",          "Gamma",     "AutoEnhance", "ColorCurve",  "Levels"};
    if (kind < iaContrast || kind > iaLevels)
        throw EImageError(QStringLiteral("Invalid adjustment (%1)").arg(int(kind)));
    d->Change(QLatin1String(names[kind]), skPixels, kind != iaFFT, true,
              [kind, values](Magick::Image &i) { ApplyAdjustment(i, kind, values); });
}

QImage TScriptImage::AdjustmentPreview(TImageAdjustment kind, const TAdjustmentValues &values, int maxSide) const
{
    d->RequireImage();
    Magick::Image copy = d->Image;
    if (maxSide > 0 && (int(copy.columns()) > maxSide || int(copy.rows()) > maxSide))
        copy.thumbnail(Magick::Geometry(size_t(maxSide), size_t(maxSide)));
    ApplyAdjustment(copy, kind, values);
    return imagedetail::ToQImage(copy);
}

} // namespace ziven
