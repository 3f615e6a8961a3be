// Program-file readers on arbitrary bytes: header types, console test, version resource.
#include <korvel/exefile.h>

#include <QBuffer>

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    QByteArray bytes(reinterpret_cast<const char *>(data), static_cast<qsizetype>(size));
    QBuffer buffer(&bytes);
    if (!buffer.open(QIODevice::ReadOnly))
        return 0;
    // ExecutableType runs with both flag values, then IsConsole, on the same read-only buffer;
    // results are dropped, so only a crash or sanitizer report counts.
    korvel::exefile::ExecutableType(buffer, true);
    korvel::exefile::ExecutableType(buffer, false);
    korvel::exefile::IsConsole(buffer);
    // Every version kind from 0 to 9 is requested, and none of the answers is checked.
    for (int kind = 0; kind <= 9; ++kind)
        korvel::exefile::VersionInfo(buffer, kind);
    return 0;
}
