// Any path (with arguments) is read and written against a small document without a crash;
// formatting errors raise EKVException and nothing else.
#include <korvel/kvexception.h>
#include <korvel/xmldocument.h>

#include <cstdint>

using namespace korvel;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    // A fixed document with nested settings, repeated bookmark and command elements and attributes
    // gives paths something to find; it is loaded fresh for each argument list.
    static const QByteArray base =
        "<?xml version=\"1.0\"?><settings><enviroment><hotkey modifier=\"3\" virtualkey=\"32\"/>"
        "<skin>Default</skin></enviroment><smartpad><bookmarks><bookmark id=\"1\" Line=\"2\"/>"
        "<bookmark id=\"2\"/></bookmarks></smartpad></settings><commands><command shortcut=\"g\" "
        "description=\"x\">QQ==</command><command shortcut=\"G\"/></commands>";
    const QString path = QString::fromUtf8(reinterpret_cast<const char *>(data), qsizetype(size));
    // Each path is tried with no arguments, with a string, an integer and a float, and with an
    // integer and a string.
    const QVariantList argLists[] = {{}, {QStringLiteral("g"), 2, 1.5}, {3, QStringLiteral("x")}};
    for (const QVariantList &args : argLists) {
        TKVXmlDocument doc;
        doc.LoadFromBytes(base);
        try {
            (void)doc.Search(path, args);
            (void)doc.Read(path, args, QStringLiteral("-"));
            (void)doc.ReadInteger(path, args, 0);
            // When WriteString resolves the path to an element, an attribute is written on it too,
            // and the changed document is saved; only EKVException may leave these calls.
            if (TKVXmlElement *e = doc.WriteString(path, args, QStringLiteral("v")))
                e->Attributes().WriteString(QStringLiteral("k"), QStringLiteral("v"));
            (void)doc.SaveToBytes();
        } catch (const EKVException &) {
        }
    }
    return 0;
}
