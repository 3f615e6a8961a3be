// The external browser's session file as it lies on disk: the mozLz4 container and LZ4 block,
// then the session JSON; the JSON text alone as well.

#include <tools/browser/externalpage.h>

#include <QByteArray>

#include <cstddef>
#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    const QByteArray bytes(reinterpret_cast<const char *>(data), qsizetype(size));
    const QString title = QStringLiteral("Zweite Seite");
    if (const auto json = ziven::TExternalBrowser::DecodeSessionFile(bytes)) {
        if (json->size() > ziven::TExternalBrowser::MaxSessionSize)
            std::abort();
        if (const auto page = ziven::TExternalBrowser::SelectedPage(*json, title); page && page->Title != title)
            std::abort();
    }
    if (const auto page = ziven::TExternalBrowser::SelectedPage(bytes, title); page && page->Title != title)
        std::abort();
    ziven::TExternalBrowser::DefaultProfile(bytes, QStringLiteral("/r"));
    return 0;
}
