// Reads arbitrary bytes as a program-data backup into memory buffers. Any crash, sanitizer report,
// a section beyond the cap or a fifth section is a finding.

#include <app/programdatabackup.h>

#include <QBuffer>
#include <QByteArray>

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    constexpr qint64 Cap = 1 << 20;
    QByteArray bytes(reinterpret_cast<const char *>(data), static_cast<qsizetype>(size));
    QBuffer in(&bytes);
    in.open(QIODevice::ReadOnly);
    std::array<QByteArray, ziven::TProgramDataBackup::SectionCount> contents;
    std::array<QBuffer, ziven::TProgramDataBackup::SectionCount> sinks;
    int opened = 0;
    const bool ok = ziven::TProgramDataBackup::ReadSections(
        in, Cap, [&](int index, int count, const QByteArray &head) -> QIODevice * {
            if (index < 0 || index >= count || count > ziven::TProgramDataBackup::SectionCount || index != opened)
                std::abort();
            (void)ziven::TProgramDataBackup::SectionOfContent(head);
            QBuffer &sink = sinks[std::size_t(opened++)];
            sink.setBuffer(&contents[std::size_t(index)]);
            sink.open(QIODevice::WriteOnly);
            return &sink;
        });
    for (const QByteArray &content : contents) {
        if (content.size() > Cap)
            std::abort();
    }
    (void)ok;
    return 0;
}
