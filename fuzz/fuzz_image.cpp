// Opens arbitrary bytes as an image file: the format check by content, the size caps and the
// kit's readers behind them; a picture that opens is written back as an icon and a PNG. Any
// crash, sanitizer report or escaping exception is a finding.

#include <tools/image/scriptimage.h>

#include <QByteArray>
#include <QCoreApplication>
#include <QFile>
#include <QTemporaryDir>

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    if (size > 1 << 16)
        return 0;
    static int argc = 1;
    static char name[] = "fuzz_image";
    static char *argv[] = {name, nullptr};
    static QCoreApplication app(argc, argv);
    static QTemporaryDir dir;
    static ziven::TScriptImage frame;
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
