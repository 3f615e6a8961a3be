// Reading and writing image files. The kit never sees a file name: it decodes bytes and encodes
// into bytes, so no name can pick a coder or another file. PostScript and PDF, which Debian's
// policy keeps from the kit, go through Ghostscript, our PostScript writer and QPdfWriter.
#include "imagekit_p.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QHash>
#include <QPainter>
#include <QPdfWriter>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <zlib.h>

#include <sys/resource.h>

#include <algorithm>
#include <cmath>
#include <list>

namespace ziven::imagedetail {

namespace {

// Ghostscript gets 30 seconds to draw the page before it is killed.
constexpr int GhostscriptTimeoutMs = 30000;
// 2 shifted left by 30 is 2 GiB, the cap on the child's address space.
constexpr rlim_t GhostscriptMemory = rlim_t(2) << 30;
// Also 2 GiB, the cap on the size of any file the child writes, the PNG included.
constexpr rlim_t GhostscriptOutput = rlim_t(2) << 30;

// Coders that read or write files other than the one given, draw text files or fetch addresses.
const QStringList &RefusedCoders()
{
    // Built once on first use and matched upper-case, so IsRefusedCoder upper-cases its argument
    // before the lookup. Decode refuses these names on reading, Encode refuses them when saving by
    // extension, and ReadableExtensions leaves them out of the list.
    static const QStringList names{
        QStringLiteral("MSL"),    QStringLiteral("MVG"),       QStringLiteral("SVG"),    QStringLiteral("MSVG"),
        QStringLiteral("RSVG"),   QStringLiteral("TEXT"),      QStringLiteral("TXT"),    QStringLiteral("EPHEMERAL"),
        QStringLiteral("INLINE"), QStringLiteral("URL"),       QStringLiteral("HTTP"),   QStringLiteral("HTTPS"),
        QStringLiteral("FTP"),    QStringLiteral("FILE"),      QStringLiteral("MPEG"),   QStringLiteral("LABEL"),
        QStringLiteral("CAPTION"), QStringLiteral("PANGO"),    QStringLiteral("PANGO"),  QStringLiteral("SHOW"),
        QStringLiteral("WIN"),    QStringLiteral("X"),         QStringLiteral("SCAN"),   QStringLiteral("HTML"),
        QStringLiteral("SHTML"),  QStringLiteral("MAGICK"),    QStringLiteral("CLIPBOARD")};
    return names;
}

const QStringList &VideoCoders()
{
    // Used only by ReadableExtensions, to keep these formats out of the offered extensions; Decode
    // does not consult this list.
    static const QStringList names{QStringLiteral("MPEG"), QStringLiteral("MPG"), QStringLiteral("MP4"),
                                   QStringLiteral("M2V"),  QStringLiteral("M4V"), QStringLiteral("MOV"),
                                   QStringLiteral("AVI"),  QStringLiteral("WMV"), QStringLiteral("MKV"),
                                   QStringLiteral("FLV"),  QStringLiteral("3GP"), QStringLiteral("3G2")};
    return names;
}

// Formats Ghostscript renders for us.
bool IsPostScriptCoder(const QString &magick)
{
    // Matching is exact and case-sensitive; DetectCoder and both extension paths upper-case before
    // asking. Decode routes these names to RenderWithGhostscript, and Encode's fallback refuses
    // them because ifPS and ifPDF have their own writers.
    static const QStringList names{QStringLiteral("PS"),  QStringLiteral("PS2"), QStringLiteral("PS3"),
                                   QStringLiteral("EPS"), QStringLiteral("EPSF"), QStringLiteral("EPSI"),
                                   QStringLiteral("EPI"), QStringLiteral("EPT"), QStringLiteral("PDF"),
                                   QStringLiteral("EPDF"), QStringLiteral("AI"), QStringLiteral("PDFA")};
    return names.contains(magick);
}

[[noreturn]] void Fail(const QString &reason)
{
    // Every message meant for the user leaves as EImageError; Decode and Encode rethrow it
    // untouched and wrap any other exception.
    throw EImageError(reason);
}

QString KitMessage(const std::exception &e)
{
    // Keeps only the text after the first ": ", dropping the kit's prefix. For example, "x: bad
    // header" becomes "bad header", and a message without that pair passes through whole.
    QString text = QString::fromLocal8Bit(e.what());
    const qsizetype colon = text.indexOf(QLatin1String(": "));
    return colon >= 0 ? text.mid(colon + 2) : text;
}

// The kit's format of the bytes by their content alone (no name is given).
QString DetectCoder(const QByteArray &bytes)
{
    // SetImageInfo with zero frames inspects the blob's leading bytes to fill info->magick. No
    // file name is set, so only the content can choose the coder.
    MagickCore::ImageInfo *info = MagickCore::AcquireImageInfo();
    MagickCore::ExceptionInfo *exception = MagickCore::AcquireExceptionInfo();
    MagickCore::SetImageInfoBlob(info, bytes.constData(), size_t(bytes.size()));
    MagickCore::SetImageInfo(info, 0, exception);
    QString magick = QString::fromLatin1(info->magick).toUpper();
    // Detaches the borrowed QByteArray buffer before the info is destroyed, so the info is left
    // holding no pointer into memory it does not own.
    MagickCore::SetImageInfoBlob(info, nullptr, 0);
    MagickCore::DestroyImageInfo(info);
    MagickCore::DestroyExceptionInfo(exception);
    return magick;
}

QString CoderDescription(const QString &magick)
{
    try {
        // Falls back to the bare coder name when the kit has an empty description or throws for
        // the name.
        const QString d = QString::fromStdString(Magick::CoderInfo(magick.toStdString()).description());
        return d.isEmpty() ? magick : d;
    } catch (const std::exception &) {
        return magick;
    }
}

// Ghostscript renders the first page into a PNG; -dSAFER keeps it off other files, the limits
// keep a hostile file from running forever or eating the memory.
QByteArray RenderWithGhostscript(const QByteArray &bytes, bool eps)
{
    // Looked up on PATH on every call; when it is missing, the user gets this message instead of a
    // kit error.
    const QString gs = QStandardPaths::findExecutable(QStringLiteral("gs"));
    if (gs.isEmpty())
        Fail(QStringLiteral("PostScript und PDF werden mit Ghostscript gelesen, das nicht installiert ist."));
    // The directory and both files in it are removed when dir leaves scope, on success and when
    // Fail throws alike.
    QTemporaryDir dir;
    if (!dir.isValid())
        Fail(QStringLiteral("Kein temporärer Ordner für Ghostscript: %1").arg(dir.errorString()));
    const QString input = dir.filePath(QStringLiteral("input"));
    const QString output = dir.filePath(QStringLiteral("page.png"));
    {
        // The inner scope closes the file, flushing every byte, before Ghostscript opens it.
        QFile f(input);
        if (!f.open(QIODevice::WriteOnly) || f.write(bytes) != bytes.size())
            Fail(QStringLiteral("Die Datei konnte nicht für Ghostscript abgelegt werden."));
    }
    // pngalpha keeps transparency, and at 72 dpi one pixel is one point. FirstPage and LastPage
    // limit drawing to page 1, however many pages the file holds.
    QStringList args{QStringLiteral("-q"),           QStringLiteral("-dSAFER"),       QStringLiteral("-dBATCH"),
                     QStringLiteral("-dNOPAUSE"),    QStringLiteral("-dNOPROMPT"),    QStringLiteral("-sDEVICE=pngalpha"),
                     QStringLiteral("-r72"),         QStringLiteral("-dFirstPage=1"), QStringLiteral("-dLastPage=1")};
    // For EPS-like names, the page is cropped to the file's bounding box instead of a full paper
    // size.
    if (eps)
        args << QStringLiteral("-dEPSCrop");
    // The input comes last, after -f, following all options.
    args << QStringLiteral("-sOutputFile=") + output << QStringLiteral("-f") << input;
    QProcess process;
    process.setProcessChannelMode(QProcess::MergedChannels);
    // The modifier runs in the forked child before exec, so the limits bind only Ghostscript and
    // not this process.
    process.setChildProcessModifier([] {
        const rlimit memory{GhostscriptMemory, GhostscriptMemory};
        setrlimit(RLIMIT_AS, &memory);
        const rlimit fileSize{GhostscriptOutput, GhostscriptOutput};
        setrlimit(RLIMIT_FSIZE, &fileSize);
    });
    process.start(gs, args);
    if (!process.waitForStarted())
        Fail(QStringLiteral("Ghostscript konnte nicht gestartet werden."));
    // On timeout the child is killed and then waited for, so it has ended before Fail throws.
    if (!process.waitForFinished(GhostscriptTimeoutMs)) {
        process.kill();
        process.waitForFinished();
        Fail(QStringLiteral("Ghostscript hat die Datei nicht innerhalb von 30 Sekunden gezeichnet."));
    }
    QFile page(output);
    // A crash, a nonzero exit code or a missing page.png all end in the same message.
    if (process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0 || !page.open(QIODevice::ReadOnly))
        Fail(QStringLiteral("Ghostscript konnte die Datei nicht lesen."));
    return page.readAll();
}

int BitsOf(const Magick::Image &image)
{
    // Bits per pixel as the file stores them. For an 8-bit image: grayscale gives 8, grayscale
    // with alpha 16, RGB 24, and RGB with alpha or colour separation 32. Bilevel gives 1, and
    // palettes report 8 whatever their colour count.
    const int depth = int(image.depth());
    switch (image.type()) {
    case Magick::BilevelType:
        return 1;
    case Magick::GrayscaleType:
        return depth;
    case Magick::GrayscaleMatteType:
        return 2 * depth;
    case Magick::PaletteType:
    case Magick::PaletteMatteType:
        return 8;
    case Magick::TrueColorMatteType:
    case Magick::ColorSeparationType:
        return 4 * depth;
    default:
        return image.matte() ? 4 * depth : 3 * depth;
    }
}

QString TooLarge(qint64 w = 0, qint64 h = 0)
{
    // With no size given (the defaults of 0), the pixel part is left out and only the limits are
    // named.
    const QString size = w > 0 ? QStringLiteral("%1 × %2 Pixel; ").arg(w).arg(h) : QString();
    return QStringLiteral("Das Bild ist zu groß (%1höchstens 16384 Pixel je Seite und 128 Megapixel).").arg(size);
}

void CheckPingedSize(const Magick::Image &pinged)
{
    // Widened to 64 bits so that a product such as 50000 × 50000 = 2500000000 is formed without
    // overflowing int.
    const qint64 w = qint64(pinged.columns()), h = qint64(pinged.rows());
    if (w <= 0 || h <= 0)
        Fail(QStringLiteral("Die Datei enthält kein Bild."));
    if (w > TScriptImage::MaxSide || h > TScriptImage::MaxSide || w * h > TScriptImage::MaxPixels)
        Fail(TooLarge(w, h));
}

Magick::Image ReadWith(const QByteArray &bytes, const QString &magick, bool firstOnly)
{
    const Magick::Blob blob(bytes.constData(), size_t(bytes.size()));
    // A ping reads only the header, giving width and height without decoding pixels, so an
    // oversized file is rejected before its pixel memory is allocated.
    Magick::Image pinged;
    pinged.magick(magick.toStdString());
    // subImage(0) with subRange(1) asks for the first frame only, so animations and multi-page
    // files yield one image.
    if (firstOnly) {
        pinged.subImage(0);
        pinged.subRange(1);
    }
    try {
        pinged.ping(blob);
    } catch (const Magick::Exception &) {
        // The kit stops at its caps without saying so: no size comes back.
        Fail(QStringLiteral("Das Bild ist beschädigt oder zu groß (höchstens 16384 Pixel je Seite und 128 Megapixel)."));
    }
    CheckPingedSize(pinged);
    // quiet keeps kit warnings from being thrown. Errors from this full read are not caught here;
    // Decode wraps them.
    Magick::Image image;
    image.quiet(true);
    image.magick(magick.toStdString());
    if (firstOnly) {
        image.subImage(0);
        image.subRange(1);
    }
    image.read(blob);
    return image;
}

// An icon opens at its largest entry.
Magick::Image ReadLargestIcon(const QByteArray &bytes)
{
    const Magick::Blob blob(bytes.constData(), size_t(bytes.size()));
    // Every entry is pinged first: one may be a PNG of any size.
    const auto readAll = [&](bool ping) {
        // Each call builds fresh options. Writing "ICO" into both the magick and the filename
        // prefix forces the icon reader, and MaxTextExtent is the size of those two buffers.
        Magick::ReadOptions options;
        options.quiet(true);
        MagickCore::ImageInfo *info = options.imageInfo();
        MagickCore::CopyMagickString(info->magick, "ICO", MaxTextExtent);
        MagickCore::CopyMagickString(info->filename, "ICO:", MaxTextExtent);
        // With ping set, each entry yields only its header, so sizes are known before any pixel
        // data is decoded.
        info->ping = ping ? MagickCore::MagickTrue : MagickCore::MagickFalse;
        std::list<Magick::Image> entries;
        Magick::readImages(&entries, blob, options);
        return entries;
    };
    // One oversized entry stops the whole file before the full read.
    for (const Magick::Image &pinged : readAll(true))
        CheckPingedSize(pinged);
    std::list<Magick::Image> entries = readAll(false);
    if (entries.empty())
        Fail(QStringLiteral("Die Datei enthält kein Bild."));
    // Largest by area, width times height. Among equal areas max_element keeps the first, so of
    // two 48 × 48 entries the earlier one wins.
    return *std::max_element(entries.begin(), entries.end(), [](const Magick::Image &a, const Magick::Image &b) {
        return a.columns() * a.rows() < b.columns() * b.rows();
    });
}

} // namespace

bool IsRefusedCoder(const QString &magick)
{
    // Case-insensitive: "svg" and "Svg" are refused like "SVG".
    return RefusedCoders().contains(magick.toUpper());
}

void Prepare(Magick::Image &image)
{
    // quiet keeps warnings from later operations on this image from being thrown as exceptions.
    image.quiet(true);
    // Alpha only where the picture has it (an opaque photo resamples a third faster without);
    // the operations that make pixels transparent switch it on.
    if (image.colorSpace() != Magick::sRGBColorspace)
        image.colorSpace(Magick::sRGBColorspace);
    // DirectClass gives each pixel its own colour instead of a palette index, so pixel views can
    // write colours straight into it.
    if (image.classType() != Magick::DirectClass)
        image.classType(Magick::DirectClass);
    // Clearing the page geometry drops any canvas offset the file carried, so later crops and
    // composites count from the image's own top-left corner.
    image.page(Magick::Geometry(0, 0, 0, 0));
}

TDecoded Decode(const QByteArray &bytes, const QString &extension)
{
    if (bytes.isEmpty())
        Fail(QStringLiteral("Die Datei ist leer."));
    // The content decides; only formats without a signature (icons, Targa) go by the name.
    QString magick = DetectCoder(bytes);
    // The extension is used only when the content names no coder: "tga" becomes "TGA", and "jpg"
    // maps to the kit's name "JPEG".
    if (magick.isEmpty() && !extension.isEmpty()) {
        magick = extension.toUpper();
        if (magick == QLatin1String("JPG"))
            magick = QStringLiteral("JPEG");
    }
    if (magick.isEmpty())
        Fail(QStringLiteral("Das Dateiformat ist unbekannt."));
    // Checked after the fallback, so a refused name is stopped whether it came from the content or
    // from the extension.
    if (IsRefusedCoder(magick))
        Fail(QStringLiteral("Dateien im Format %1 werden nicht geöffnet: es kann andere Dateien lesen oder schreiben.")
                 .arg(magick));
    TDecoded result;
    try {
        if (IsPostScriptCoder(magick)) {
            // Every name starting with "EP" counts as encapsulated: EPS, EPSF, EPSI, EPI, EPT and
            // EPDF are cropped with -dEPSCrop, while PS, PS2, PS3, PDF, PDFA and AI are drawn on
            // their full page.
            const bool eps = magick.startsWith(QLatin1String("EP"));
            result.Image = ReadWith(RenderWithGhostscript(bytes, eps), QStringLiteral("PNG"), true);
            // Ghostscript drew at 72 dpi, so the density is set to 72 pixels per inch and the
            // picture keeps its size in points.
            result.Image.density(Magick::Geometry(72, 72));
            result.Image.resolutionUnits(Magick::PixelsPerInchResolution);
        } else if (magick == QLatin1String("ICO") || magick == QLatin1String("ICON")) {
            result.Image = ReadLargestIcon(bytes);
        } else {
            result.Image = ReadWith(bytes, magick, true);
            // Only JPEG records a quality: the value the kit reports for the file just read.
            if (magick == QLatin1String("JPEG"))
                result.JpegQuality = int(result.Image.quality());
            // The Targa reader turns the rows itself but leaves the file's orientation set.
            if (magick == QLatin1String("TGA"))
                result.Image.orientation(Magick::TopLeftOrientation);
        }
        // FileType and BitsPerPixel are taken before autoOrient and Prepare, so they describe the
        // file and not the sRGB DirectClass form it is turned into.
        result.FileType = CoderDescription(magick);
        result.BitsPerPixel = BitsOf(result.Image);
        result.Image.autoOrient();
        Prepare(result.Image);
        // The image's own format becomes MIFF, so it no longer carries the name of the coder it
        // was read with.
        result.Image.magick("MIFF");
    } catch (const EImageError &) {
        // Messages already phrased for the user pass through; anything else from the kit is
        // wrapped below with the text after its prefix.
        throw;
    } catch (const std::exception &e) {
        Fail(QStringLiteral("Das Bild konnte nicht gelesen werden: %1").arg(KitMessage(e)));
    }
    return result;
}

// --- 8-bit conversion -----------------------------------------------------------------------

QImage ToQImage(const Magick::Image &image)
{
    // An image with no pixels gives a null QImage instead of an exception.
    const int w = int(image.columns()), h = int(image.rows());
    if (w <= 0 || h <= 0)
        return QImage();
    QImage out(w, h, QImage::Format_ARGB32);
    // A null QImage right after construction means its memory could not be allocated, reported as
    // bad_alloc like any other out-of-memory case.
    if (out.isNull())
        throw std::bad_alloc();
    // The export call is not const, so it runs on a copy of the const image. Exporting one row per
    // call writes exactly w pixels into each scan line.
    Magick::Image copy = image;
    // ARGB32 lies in memory as B, G, R, A on this little-endian machine.
    for (int y = 0; y < h; ++y)
        copy.write(0, y, size_t(w), 1, "BGRA", Magick::CharPixel, out.scanLine(y));
    return out;
}

Magick::Image FromQImage(const QImage &source)
{
    // Straight, not premultiplied, ARGB32, so qRed and the others return unmultiplied channels.
    const QImage image = source.convertToFormat(QImage::Format_ARGB32);
    // Starts as transparent black; every pixel is then overwritten.
    Magick::Image out(Magick::Geometry(size_t(image.width()), size_t(image.height())), Magick::Color(0, 0, 0, 0));
    Prepare(out);
    out.matte(true);
    Magick::Pixels view(out);
    for (int y = 0; y < image.height(); ++y) {
        Magick::PixelPacket *p = view.get(0, y, size_t(image.width()), 1);
        const QRgb *row = reinterpret_cast<const QRgb *>(image.constScanLine(y));
        for (int x = 0; x < image.width(); ++x) {
            // Multiplying by 257 spreads 0..255 over 0..65535, since 255 × 257 = 65535.
            p[x].red = Magick::Quantum(qRed(row[x]) * 257);
            p[x].green = Magick::Quantum(qGreen(row[x]) * 257);
            p[x].blue = Magick::Quantum(qBlue(row[x]) * 257);
            // The kit stores opacity, with 0 for opaque, so alpha is inverted: alpha 255 gives 0
            // and alpha 0 gives 65535.
            p[x].opacity = Magick::Quantum((255 - qAlpha(row[x])) * 257);
        }
        // sync writes the row back into the image; without it, the edits to the view would be
        // lost.
        view.sync();
    }
    if (source.dotsPerMeterX() > 0) {
        // Dots per metre to dots per inch: 2835 × 0.0254 = 72.009, rounded to 72. A source without
        // a resolution leaves the new image's density as the kit made it.
        const double dpi = std::round(source.dotsPerMeterX() * 0.0254);
        out.density(Magick::Geometry(size_t(dpi), size_t(dpi)));
        out.resolutionUnits(Magick::PixelsPerInchResolution);
    }
    return out;
}

Magick::Image NewImage(int width, int height, const Magick::Color &color)
{
    // matte is switched on so that the alpha of the fill colour counts.
    Magick::Image out(Magick::Geometry(size_t(width), size_t(height)), color);
    Prepare(out);
    out.matte(true);
    return out;
}

// --- writers --------------------------------------------------------------------------------

double DpiOf(const Magick::Image &image)
{
    // Only the horizontal resolution is used. Per centimetre becomes per inch by × 2.54, so 28.35
    // gives 72.009, and a zero resolution falls back to 72.
    double x = image.xResolution();
    if (image.resolutionUnits() == Magick::PixelsPerCentimeterResolution)
        x *= 2.54;
    return x > 0 ? x : 72.0;
}

namespace {

Magick::Image FlattenedOnWhite(const Magick::Image &image)
{
    // A white canvas of the same size. Compositing Over blends partly transparent pixels with
    // white, then alpha is dropped and the resolution copied so page sizes stay the same.
    Magick::Image flat(Magick::Geometry(image.columns(), image.rows()), Magick::Color("white"));
    flat.quiet(true);
    flat.composite(image, 0, 0, Magick::OverCompositeOp);
    flat.matte(false);
    flat.density(image.density());
    flat.resolutionUnits(image.resolutionUnits());
    return flat;
}

bool HasTransparency(const Magick::Image &image)
{
    // An image without an alpha channel counts as opaque without scanning.
    if (!image.matte())
        return false;
    // Reads through a temporary copy and scans every pixel; the first nonzero opacity ends the
    // search.
    const Magick::PixelPacket *p = Magick::Image(image).getConstPixels(0, 0, image.columns(), image.rows());
    const size_t n = image.columns() * image.rows();
    for (size_t i = 0; i < n; ++i)
        if (p[i].opacity != 0)
            return true;
    return false;
}

QByteArray ToBytes(Magick::Image image, const char *magick)
{
    // The image is taken by value, so whatever write changes on it stays with this copy.
    Magick::Blob blob;
    image.write(&blob, magick);
    return QByteArray(static_cast<const char *>(blob.data()), qsizetype(blob.length()));
}

QByteArray Ascii85(const QByteArray &data)
{
    QByteArray out;
    // The reserve allows 5 characters per 4 bytes, one newline per 60 bytes (75 characters) and a
    // little for the tail.
    out.reserve(data.size() * 5 / 4 + data.size() / 60 + 8);
    int column = 0;
    // Every character goes through put, which breaks lines at 75 characters.
    const auto put = [&](char c) {
        out.append(c);
        if (++column == 75) {
            out.append('\n');
            column = 0;
        }
    };
    const auto *d = reinterpret_cast<const unsigned char *>(data.constData());
    const qsizetype n = data.size();
    for (qsizetype i = 0; i < n; i += 4) {
        const int chunk = int(std::min<qsizetype>(4, n - i));
        // Each group of up to 4 bytes is read big-endian into 32 bits, padded with zero bytes when
        // fewer remain.
        quint32 v = 0;
        for (int k = 0; k < 4; ++k)
            v = (v << 8) | (k < chunk ? d[i + k] : 0);
        // A full group of four zero bytes shortens to "z". A short final group of zeros does not,
        // because its length must survive.
        if (v == 0 && chunk == 4) {
            put('z');
            continue;
        }
        char digits[5];
        // Five base-85 digits, most significant first, each offset from '!'.
        for (int k = 4; k >= 0; --k) {
            digits[k] = char('!' + v % 85);
            v /= 85;
        }
        // A group of n bytes writes n + 1 digits, so the decoder knows how many bytes to keep. For
        // example, 5 input bytes give 5 + 2 = 7 characters.
        for (int k = 0; k <= chunk; ++k)
            put(digits[k]);
    }
    // "~>" marks the end of the data for the ASCII85Decode filter.
    out.append("~>\n");
    return out;
}

// Level 3 PostScript: the picture flattened on white as one RGB image, Flate-compressed and
// ASCII85-armoured; its size is pixels × 72 / dpi points.
QByteArray WritePostScript(const Magick::Image &image, bool eps)
{
    // Flattened on white, then RGB888 drops alpha, leaving three bytes per pixel.
    const QImage rgb = ToQImage(FlattenedOnWhite(image)).convertToFormat(QImage::Format_RGB888);
    QByteArray raw;
    raw.reserve(qsizetype(rgb.width()) * rgb.height() * 3);
    // Each row copies only width × 3 bytes, leaving out the padding that QImage adds to reach
    // 4-byte scan lines.
    for (int y = 0; y < rgb.height(); ++y)
        raw.append(reinterpret_cast<const char *>(rgb.constScanLine(y)), qsizetype(rgb.width()) * 3);
    // compressBound is zlib's worst-case output size, so compress2 has room enough; packed is cut
    // to the real size afterwards.
    uLongf packedSize = compressBound(uLong(raw.size()));
    QByteArray packed(qsizetype(packedSize), Qt::Uninitialized);
    if (compress2(reinterpret_cast<Bytef *>(packed.data()), &packedSize, reinterpret_cast<const Bytef *>(raw.constData()),
                  uLong(raw.size()), Z_DEFAULT_COMPRESSION)
        != Z_OK)
        Fail(QStringLiteral("Das Bild konnte nicht komprimiert werden."));
    packed.resize(qsizetype(packedSize));
    const double dpi = DpiOf(image);
    // Page size in points, 72 per inch: 300 × 150 pixels at 150 dpi is 144 × 72 points.
    const double w = rgb.width() * 72.0 / dpi, h = rgb.height() * 72.0 / dpi;
    const QString wt = QString::number(w, 'f', 2), ht = QString::number(h, 'f', 2);
    QString head = eps ? QStringLiteral("%!PS-Adobe-3.0 EPSF-3.0\n") : QStringLiteral("%!PS-Adobe-3.0\n");
    // BoundingBox takes whole numbers and is rounded up so it covers the picture; HiResBoundingBox
    // carries the size to two decimals.
    head += QStringLiteral("%%Creator: Ziven\n%%BoundingBox: 0 0 %1 %2\n%%HiResBoundingBox: 0 0 %3 %4\n"
                           "%%LanguageLevel: 3\n%%Pages: 1\n%%EndComments\n%%Page: 1 1\n")
                .arg(int(std::ceil(w)))
                .arg(int(std::ceil(h)))
                .arg(wt, ht);
    // Only plain PostScript sets a page size; EPS has only its bounding box.
    if (!eps)
        head += QStringLiteral("<< /PageSize [%1 %2] >> setpagedevice\n").arg(wt, ht);
    // The unit square is scaled to the page. The ImageMatrix, with minus the height and an offset
    // of the height, puts the first data row at the top, matching QImage's top-down rows.
    head += QStringLiteral("gsave\n%1 %2 scale\n/DeviceRGB setcolorspace\n"
                           "<< /ImageType 1 /Width %3 /Height %4 /BitsPerComponent 8 /Decode [0 1 0 1 0 1]\n"
                           "   /ImageMatrix [%3 0 0 -%4 0 %4]\n"
                           "   /DataSource currentfile /ASCII85Decode filter /FlateDecode filter >> image\n")
                .arg(wt, ht)
                .arg(rgb.width())
                .arg(rgb.height());
    // The header is plain ASCII, so the Latin-1 conversion loses nothing.
    QByteArray out = head.toLatin1();
    out += Ascii85(packed);
    out += "grestore\nshowpage\n%%EOF\n";
    return out;
}

// One page of pixels × 72 / dpi points without margins, alpha kept.
QByteArray WritePdf(const Magick::Image &image)
{
    // The picture keeps its ARGB32 alpha, so transparency reaches the PDF.
    const QImage picture = ToQImage(image);
    const double dpi = DpiOf(image);
    QBuffer buffer;
    buffer.open(QIODevice::WriteOnly);
    {
        // The writer lives in an inner scope so it finishes the PDF into the buffer before
        // buffer.data() is read.
        QPdfWriter writer(&buffer);
        writer.setCreator(QStringLiteral("Ziven"));
        // The writer's resolution is the image's dpi rounded, so one device unit stands for about
        // one image pixel.
        writer.setResolution(int(std::lround(dpi)));
        writer.setPageMargins(QMarginsF(0, 0, 0, 0));
        // ExactMatch keeps the computed size instead of snapping to a nearby standard paper size.
        writer.setPageSize(QPageSize(QSizeF(picture.width() * 72.0 / dpi, picture.height() * 72.0 / dpi),
                                     QPageSize::Point, QString(), QPageSize::ExactMatch));
        QPainter painter;
        if (!painter.begin(&writer))
            Fail(QStringLiteral("Die PDF-Datei konnte nicht angelegt werden."));
        // Drawn over the whole page in device units, so the picture fills the page edge to edge.
        painter.drawImage(QRectF(0, 0, writer.width(), writer.height()), picture);
        painter.end();
    }
    return buffer.data();
}

void WriteLE16(QByteArray &out, int v)
{
    // Little-endian: low byte first, as the icon format wants.
    out.append(char(v & 0xFF));
    out.append(char((v >> 8) & 0xFF));
}

void WriteLE32(QByteArray &out, quint32 v)
{
    for (int i = 0; i < 4; ++i)
        out.append(char((v >> (8 * i)) & 0xFF));
}

// One icon entry as a DIB: colour rows bottom-up, then the 1-bit transparency mask.
QByteArray IconEntry(const Magick::Image &source, const TIconFormat &f)
{
    // Resizes a copy, so the caller's image keeps its size for the other entries.
    Magick::Image entry = source;
    Magick::Geometry size{size_t(f.Width), size_t(f.Height)};
    // aspect(true) forces exactly f.Width × f.Height and ignores the aspect ratio.
    size.aspect(true);
    entry.resize(size);
    QImage pixels;
    QList<QRgb> palette;
    if (f.Bits >= 24) {
        // 24-bit entries carry no alpha and are flattened on white; 32-bit entries keep alpha.
        pixels = ToQImage(f.Bits == 24 ? FlattenedOnWhite(entry) : entry);
        // Fully transparent pixels become white with zero alpha, so the hidden colour is uniform.
        if (f.Bits == 32)
            for (int y = 0; y < pixels.height(); ++y) {
                QRgb *row = reinterpret_cast<QRgb *>(pixels.scanLine(y));
                for (int x = 0; x < pixels.width(); ++x)
                    if (qAlpha(row[x]) == 0)
                        row[x] = qRgba(255, 255, 255, 0);
            }
    } else {
        // Palette entries: flattened, then quantized without dithering to 2^bits colours, for
        // example 16 at 4 bits.
        Magick::Image reduced = FlattenedOnWhite(entry);
        reduced.quantizeColors(size_t(1) << f.Bits);
        reduced.quantizeDither(false);
        reduced.quantize();
        pixels = ToQImage(reduced);
        // Alpha comes from the unflattened entry, because the flattened one is opaque everywhere.
        const QImage alpha = ToQImage(entry);
        for (int y = 0; y < pixels.height(); ++y) {
            QRgb *row = reinterpret_cast<QRgb *>(pixels.scanLine(y));
            const QRgb *a = reinterpret_cast<const QRgb *>(alpha.constScanLine(y));
            for (int x = 0; x < pixels.width(); ++x) {
                row[x] = qRgba(qRed(row[x]), qGreen(row[x]), qBlue(row[x]), qAlpha(a[x]));
                // Palette colours are compared with alpha forced to 255, so one colour at
                // different alphas shares an entry.
                const QRgb opaque = row[x] | 0xFF000000u;
                if (!palette.contains(opaque))
                    palette.append(opaque);
            }
        }
        // Padded with black up to 2^bits entries; 3 colours in a 4-bit entry become 16.
        palette.resize(qsizetype(1) << f.Bits, qRgb(0, 0, 0));
    }
    const int w = f.Width, h = f.Height;
    QByteArray out;
    // A 40-byte BITMAPINFOHEADER. The height is doubled because an icon's DIB counts the colour
    // rows and the mask rows together.
    WriteLE32(out, 40);
    WriteLE32(out, quint32(w));
    WriteLE32(out, quint32(h * 2));
    WriteLE16(out, 1);
    WriteLE16(out, f.Bits);
    WriteLE32(out, 0); // BI_RGB
    WriteLE32(out, 0);
    WriteLE32(out, 0);
    WriteLE32(out, 0);
    // The colours-used field is filled only for palette entries; 24 and 32 bits give 0.
    WriteLE32(out, f.Bits < 24 ? quint32(palette.size()) : 0);
    WriteLE32(out, 0);
    // Each palette colour is stored as blue, green, red and a zero byte.
    for (QRgb c : palette) {
        out.append(char(qBlue(c)));
        out.append(char(qGreen(c)));
        out.append(char(qRed(c)));
        out.append('\0');
    }
    QHash<QRgb, int> index;
    for (int i = 0; i < palette.size(); ++i)
        index.insert(palette[i], i);
    // Rows are padded to 32 bits: 13 pixels at 4 bits are 52 bits, (52 + 31) / 32 = 2 words, 8
    // bytes.
    const int stride = ((w * f.Bits + 31) / 32) * 4;
    // DIB rows run bottom-up, so the last QImage row is written first.
    for (int y = h - 1; y >= 0; --y) {
        const QRgb *row = reinterpret_cast<const QRgb *>(pixels.constScanLine(y));
        QByteArray line(stride, '\0');
        for (int x = 0; x < w; ++x) {
            const QRgb c = row[x];
            switch (f.Bits) {
            case 32:
                line[4 * x] = char(qBlue(c));
                line[4 * x + 1] = char(qGreen(c));
                line[4 * x + 2] = char(qRed(c));
                line[4 * x + 3] = char(qAlpha(c));
                break;
            case 24:
                line[3 * x] = char(qBlue(c));
                line[3 * x + 1] = char(qGreen(c));
                line[3 * x + 2] = char(qRed(c));
                break;
            default: {
                // The index is looked up by the opaque colour. Pixels pack from the most
                // significant bit: at 4 bits, x = 1 starts at bit 4 and shifts by 8 − 4 − 4 = 0,
                // into the low nibble.
                const int i = index.value(c | 0xFF000000u);
                const int bit = x * f.Bits;
                line[bit / 8] = char(line[bit / 8] | (i << (8 - f.Bits - bit % 8)));
            }
            }
        }
        out += line;
    }
    // The mask has one bit per pixel, also padded to 32 bits, with a set bit for a transparent
    // pixel. For 32-bit entries only alpha 0 counts as transparent; for the others, alpha below
    // 128 does.
    const int maskStride = ((w + 31) / 32) * 4;
    for (int y = h - 1; y >= 0; --y) {
        const QRgb *row = reinterpret_cast<const QRgb *>(pixels.constScanLine(y));
        QByteArray line(maskStride, '\0');
        for (int x = 0; x < w; ++x)
            if (qAlpha(row[x]) < (f.Bits == 32 ? 1 : 128))
                line[x / 8] = char(line[x / 8] | (0x80 >> (x % 8)));
        out += line;
    }
    return out;
}

QByteArray WriteIcon(const Magick::Image &image, QList<TIconFormat> icons)
{
    // Every requested entry must be 1 to 256 pixels a side with 1, 4, 8, 24 or 32 bits; one bad
    // entry fails the whole file.
    for (const TIconFormat &f : icons)
        if (f.Width < 1 || f.Width > 256 || f.Height < 1 || f.Height > 256
            || !(f.Bits == 1 || f.Bits == 4 || f.Bits == 8 || f.Bits == 24 || f.Bits == 32))
            Fail(QStringLiteral("Ungültiges Symbolformat %1 × %2 mit %3 Bit.").arg(f.Width).arg(f.Height).arg(f.Bits));
    if (icons.isEmpty()) {
        // One entry fitted into 256 × 256.
        const double scale = std::min(256.0 / double(image.columns()), 256.0 / double(image.rows()));
        // The scale is capped at 1 so small images keep their size: 1000 × 500 gives 0.256 and a
        // 256 × 128 entry, 100 × 40 stays as it is, and each side is at least 1.
        icons.append({std::max(1, int(std::lround(double(image.columns()) * std::min(1.0, scale)))),
                      std::max(1, int(std::lround(double(image.rows()) * std::min(1.0, scale)))), 32});
    }
    QByteArray out;
    // The 6-byte ICONDIR header: reserved 0, type 1 for icons, then the entry count.
    WriteLE16(out, 0);
    WriteLE16(out, 1);
    WriteLE16(out, int(icons.size()));
    // All entries are encoded first, so their sizes are known when the directory records offsets.
    QList<QByteArray> entries;
    for (const TIconFormat &f : icons)
        entries.append(IconEntry(image, f));
    // Data starts after the 6-byte header and a 16-byte directory entry per icon; with two
    // entries, the first begins at 38.
    quint32 offset = 6 + 16 * quint32(icons.size());
    for (int i = 0; i < icons.size(); ++i) {
        const TIconFormat &f = icons[i];
        // The size byte holds 0 to 255, so 256 is stored as 0. The colour count is 2^bits below 8
        // bits and 0 otherwise.
        out.append(char(f.Width == 256 ? 0 : f.Width));
        out.append(char(f.Height == 256 ? 0 : f.Height));
        out.append(char(f.Bits < 8 ? (1 << f.Bits) : 0));
        out.append('\0');
        WriteLE16(out, 1);
        WriteLE16(out, f.Bits);
        WriteLE32(out, quint32(entries[i].size()));
        WriteLE32(out, offset);
        offset += quint32(entries[i].size());
    }
    for (const QByteArray &e : entries)
        out += e;
    return out;
}

} // namespace

QByteArray Encode(const Magick::Image &source, TZVImageFormat format, const QString &extension,
                  const QList<TIconFormat> &icons, int jpegQuality)
{
    try {
        // Works on a copy, so nothing set below reaches the caller's image.
        Magick::Image image = source;
        image.quiet(true);
        // Every writer sees pixels per inch. A per-centimetre density is turned into rounded dpi,
        // so 28.35 becomes 72.
        image.resolutionUnits(Magick::PixelsPerInchResolution);
        if (source.resolutionUnits() == Magick::PixelsPerCentimeterResolution)
            image.density(Magick::Geometry(size_t(std::lround(DpiOf(source))), size_t(std::lround(DpiOf(source)))));
        switch (format) {
        case ifJPG: {
            Magick::Image flat = FlattenedOnWhite(image);
            // A quality of 0 or less means the default of 92.
            flat.quality(size_t(jpegQuality > 0 ? jpegQuality : 92));
            return ToBytes(flat, "JPEG");
        }
        case ifJPG2000:
            return ToBytes(image, "JP2");
        case ifPNG:
            return ToBytes(image, "PNG");
        case ifPSD:
            return ToBytes(image, "PSD");
        case ifTIFF:
            // LZW keeps TIFF lossless.
            image.compressType(Magick::LZWCompression);
            return ToBytes(image, "TIFF");
        case ifTGA:
            return ToBytes(image, "TGA");
        case ifBMP:
            // A fully opaque image is written as plain true colour without alpha; any transparent
            // pixel keeps the alpha channel.
            if (!HasTransparency(image)) {
                image.matte(false);
                image.type(Magick::TrueColorType);
            }
            return ToBytes(image, "BMP");
        case ifGIF: {
            // One transparent index for what is less than half opaque.
            image.matte(true);
            image.modifyImage(); // the view writes into the image: not into the frame's
            Magick::Pixels view(image);
            // Opacity above half the range becomes fully transparent and anything else fully
            // opaque, so the quantizer sees only two alpha levels.
            for (size_t y = 0; y < image.rows(); ++y) {
                Magick::PixelPacket *p = view.get(0, ssize_t(y), image.columns(), 1);
                for (size_t x = 0; x < image.columns(); ++x)
                    p[x].opacity = p[x].opacity > QuantumRange / 2 ? QuantumRange : 0;
                view.sync();
            }
            // GIF holds at most 256 colours.
            image.quantizeColors(256);
            image.quantize();
            return ToBytes(image, "GIF");
        }
        case ifPCX: {
            // PCX gets no alpha: flattened on white, then reduced to a palette of 256 colours.
            Magick::Image flat = FlattenedOnWhite(image);
            flat.quantizeColors(256);
            flat.quantize();
            flat.type(Magick::PaletteType);
            return ToBytes(flat, "PCX");
        }
        case ifICO:
            return WriteIcon(image, icons);
        case ifPS:
            // The extension "eps", in any case, writes EPS; every other name, .ps included, writes
            // plain PostScript.
            return WritePostScript(image, extension.compare(QLatin1String("eps"), Qt::CaseInsensitive) == 0);
        case ifPDF:
            return WritePdf(image);
        case ifDefault:
            break;
        }
        // Without a fixed format, the extension names the kit's coder.
        const QString magick = extension.toUpper();
        if (magick.isEmpty())
            Fail(QStringLiteral("Ohne Dateiendung ist das Format unbekannt."));
        // Refused names and the names Ghostscript reads never reach the kit's writers here.
        if (IsRefusedCoder(magick) || IsPostScriptCoder(magick))
            Fail(QStringLiteral("Im Format %1 wird nicht gespeichert.").arg(magick));
        Magick::CoderInfo coder(magick.toStdString());
        if (!coder.isWritable())
            Fail(QStringLiteral("Im Format %1 kann nicht gespeichert werden.").arg(magick));
        // The file is written under the coder's own name, not the extension string.
        return ToBytes(image, coder.name().c_str());
    } catch (const EImageError &) {
        throw;
    } catch (const std::exception &e) {
        Fail(QStringLiteral("Das Bild konnte nicht geschrieben werden: %1").arg(KitMessage(e)));
    }
}

QStringList ReadableExtensions()
{
    QStringList out;
    std::list<Magick::CoderInfo> coders;
    // Readable coders only (TrueMatch), whatever their writability or multi-frame support.
    Magick::coderInfoList(&coders, Magick::CoderInfo::TrueMatch, Magick::CoderInfo::AnyMatch,
                          Magick::CoderInfo::AnyMatch);
    for (const Magick::CoderInfo &c : coders) {
        const QString name = QString::fromStdString(c.name());
        // Video formats, refused coders and the Ghostscript names are kept out of the list; the
        // latter come back below when gs exists.
        if (IsRefusedCoder(name) || VideoCoders().contains(name) || IsPostScriptCoder(name))
            continue;
        // A coder named "PNG" gives ".png".
        out << QLatin1Char('.') + name.toLower();
    }
    // PostScript and PDF are offered only when gs is found, since only Ghostscript reads them
    // here.
    if (!QStandardPaths::findExecutable(QStringLiteral("gs")).isEmpty())
        out << QStringLiteral(".ps") << QStringLiteral(".eps") << QStringLiteral(".pdf");
    // Coders with the same lower-case name collapse into one entry before sorting.
    out.removeDuplicates();
    out.sort();
    return out;
}

} // namespace ziven::imagedetail
