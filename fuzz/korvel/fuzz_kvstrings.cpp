// The string functions that macros and stored files feed with outside text: no crash, no
// sanitizer report, decoders either succeed or raise EKVException, the ordering stays
// antisymmetric and the scramble reverses.
#include <korvel/formatsettings.h>
#include <korvel/kvexception.h>
#include <korvel/kvformat.h>
#include <korvel/kvstrings.h>
#include <korvel/naturalcompare.h>

#include <QStringDecoder>

#include <cstdint>
#include <cstdlib>

using namespace korvel;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray bytes(reinterpret_cast<const char *>(data), static_cast<qsizetype>(size));
    // Two texts, split at the first 0xFF byte (never part of UTF-8); a leading U+FEFF stays text.
    const qsizetype cut = bytes.indexOf('\xFF');
    const auto decode = [](const QByteArray &utf8) {
        QStringDecoder decoder(QStringConverter::Utf8, QStringConverter::Flag::ConvertInitialBom);
        return QString(decoder.decode(utf8));
    };
    const QString a = decode(cut < 0 ? bytes : bytes.left(cut));
    const QString b = cut < 0 ? QString() : decode(bytes.mid(cut + 1));

    try {
        TKVStrings::DecodeHTTP(a);
    } catch (const EKVException &) {
    }
    if (a.isValidUtf16() && TKVStrings::DecodeHTTP(TKVStrings::EncodeHTTP(a)) != a)
        std::abort();
    if (TKVStrings::Decrypt(TKVStrings::Encrypt(a, 0x5A17), 0x5A17) != a)
        std::abort();
    if (NaturalCompare(a, b) != -NaturalCompare(b, a))
        std::abort();

    TKVStrings::DecodeHTMLEntities(a);
    TKVStrings::DecodeHTML(a);
    TKVStrings::DecodeBase64(a);
    TKVStrings::EncodeURL(a);
    TKVStrings::Extract(a, 2, b, u',');
    TKVStrings::Extract(a, 1, 3, b, u';');
    TKVStrings::FormatGroups(b, a);
    TKVStrings::Between(a.left(2), b.left(2), true, a + b);
    TKVStrings::Inject(a, 3, b);
    TKVStrings::AsInteger(a, 0);
    TKVStrings::AsFloat(a, 0, lfGerman);
    TKVStrings::AsDateTime(a, 0);
    TKVStrings::IsValidEmail(a, false);
    FormatLenient(a, {42, b, 1.5, qint64(-7)});
    FormatDateTime(b, TKVStrings::AsFloat(a, 0));
    return 0;
}
