// The format table, shared by the core and the image kit module (both compile it).
#include "imagetypes.h"

namespace ziven {

namespace {

struct TExtension
{
    TZVImageFormat Format;
    const char *Extension;
};

// ifDefault has no row, so ImageFormatExtension returns an empty string for it.
constexpr TExtension Extensions[] = {
    {ifJPG, "jpg"}, {ifJPG2000, "jp2"}, {ifPNG, "png"},  {ifICO, "ico"}, {ifBMP, "bmp"},
    {ifPS, "ps"},   {ifPSD, "psd"},     {ifGIF, "gif"},  {ifTIFF, "tiff"}, {ifTGA, "tga"},
    {ifPDF, "pdf"}, {ifPCX, "pcx"},
};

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
    // Example: ".JPG" becomes "jpg" and gives ifJPG. "eps" maps to ifPS without a row of its own,
    // while the extension of ifPS stays ".ps". Unknown or empty input gives ifDefault.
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

} // namespace ziven
