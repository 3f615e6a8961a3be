// Any bytes load or are refused; the written text, every value read and a string set through
// SetString survive without a crash, and an ASCII string comes back from SetString unchanged.
#include <korvel/jsondocument.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>

using namespace korvel;

namespace {

void Walk(const TKVJSONObjects &items)
{
    for (const auto &o : items) {
        (void)o->AsString();
        (void)o->AsInteger();
        (void)o->AsFloat();
        (void)o->AsBoolean();
        Walk(o->Objects());
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray bytes(reinterpret_cast<const char *>(data), qsizetype(size));
    TKVJSONDocument doc;
    if (doc.LoadFromBytes(bytes)) {
        Walk(doc.Objects());
        const QString text = doc.Content(false);
        (void)doc.Content(true);
        TKVJSONDocument again;
        again.LoadFromString(text);
    }
    const QString s = QString::fromLatin1(bytes.left(200));
    bool ascii = !s.isEmpty();
    for (const QChar c : s)
        ascii = ascii && c.unicode() < 0x80;
    if (ascii) {
        TKVJSONItem item;
        item.SetString(QStringLiteral("n"), s);
        if (item.AsString() != s) {
            std::fprintf(stderr, "SetString/AsString changed %s\n", bytes.left(200).constData());
            std::abort();
        }
    }
    return 0;
}
