#include <korvel/url.h>

#include <QString>

#include <cstddef>
#include <cstdint>
#include <cstdlib>

// Any text a macro may pass as a URL: cracking never crashes, and what would go on the wire
// holds no blank, control character, raw non-ASCII character or fragment.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QString url = QString::fromUtf8(reinterpret_cast<const char *>(data), qsizetype(size));
    korvel::TKVUrl parts;
    if (!korvel::CrackUrl(url, parts))
        return 0;
    const QString target = parts.RequestTarget();
    for (QChar c : target)
        if (c.unicode() <= 0x20 || c.unicode() >= 0x7F || c == u'#')
            std::abort();
    if (!target.startsWith(u'/') || parts.HostName.isEmpty())
        std::abort();
    return 0;
}
