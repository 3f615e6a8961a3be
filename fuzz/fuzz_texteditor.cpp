// A file's bytes as the text editor reads them: decoded and written back unchanged when the text
// was not edited (UTF-8 stays, anything else round-trips through Windows-1252); re-formatting
// the decoded text as XML and JSON ends without a crash, and a result it accepts reads as the
// same data (checked inside ReformatCode).
#include <tools/texteditor/reformat.h>
#include <tools/texteditor/textfilecodec.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>

using namespace ziven;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray bytes(reinterpret_cast<const char *>(data), qsizetype(size));
    TTextEncoding encoding = TTextEncoding::Utf8;
    const QByteArray utf8 = DecodeTextFile(bytes, &encoding);
    const bool marked = bytes.startsWith("\xEF\xBB\xBF") || bytes.startsWith("\xFF\xFE") || bytes.startsWith("\xFE\xFF")
                        || bytes.startsWith(QByteArray("\0\0\xFE\xFF", 4));
    if (!marked && EncodeTextFile(utf8, &encoding) != bytes) {
        std::fprintf(stderr, "an unedited text was not written back as read\n");
        std::abort();
    }
    if (size < 4096) {
        QString formatted;
        const QString text = QString::fromUtf8(utf8);
        (void)ReformatCode(text, true, true, QStringLiteral("\n"), &formatted);
        (void)ReformatCode(text, false, false, QStringLiteral("\r\n"), &formatted);
    }
    return 0;
}
