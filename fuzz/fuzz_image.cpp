// Opens arbitrary bytes as an image file: the format check by content, the size caps and the
// kit's readers behind them; a picture that opens is written back as an icon and a PNG. Any
// crash, sanitizer report or escaping exception is a finding.

#include <tools/image/scriptimage.h>

#include <Magick++.h>

#include <QByteArray>
#include <QCoreApplication>
#include <QFile>
#include <QTemporaryDir>

#include <cstddef>
#include <cstdint>
#include <algorithm>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    if (size > 1 << 16)
        return 0;
    // PostScript and PDF go to Ghostscript, another program with its own 30-second limit.
    const QByteArray head(reinterpret_cast<const char *>(data), qsizetype(std::min<std::size_t>(size, 1024)));
    if (head.contains("%!") || head.contains("%PDF"))
        return 0;
    static int argc = 1;
    static char name[] = "fuzz_image";
    static char *argv[] = {name, nullptr};
    static QCoreApplication app(argc, argv);
    static QTemporaryDir dir;
    static ziven::TScriptImage frame;
    // Small caps keep each run within the fuzzer's time limit (the frame's own caps are far
    // above what a run may take).
    static const bool limited = [] {
        MagickCore::SetMagickResourceLimit(MagickCore::AreaResource, 4 << 20);
        MagickCore::SetMagickResourceLimit(MagickCore::WidthResource, 4096);
        MagickCore::SetMagickResourceLimit(MagickCore::HeightResource, 4096);
        return true;
    }();
    (void)limited;
    const QString file = dir.filePath(QStringLiteral("input"));
    {
        QFile f(file);
        if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate))
            return 0;
        f.write(reinterpret_cast<const char *>(data), qint64(size));
    }
    if (frame.Load(file) && frame.Width() * qint64(frame.Height()) <= 1 << 20) {
        frame.Save(dir.filePath(QStringLiteral("out.ico")), false, ziven::ifICO);
        frame.Save(dir.filePath(QStringLiteral("out.png")), false, ziven::ifPNG);
    }
    return 0;
}
