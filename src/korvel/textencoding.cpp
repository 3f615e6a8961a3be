/*
 * Converts between bytes and text for files in two encodings. It has a UTF-8 validator, a
 * Windows-1252 decoder and encoder that share one 32-entry table for bytes 0x80 to 0x9F, and
 * DecodeAnsi, which decodes as UTF-8 when the validator accepts the bytes and as Windows-1252
 * otherwise. Bytes below 0x80 and from 0xA0 up stand for the same code point in both directions,
 * so only the table range needs a lookup. Encoding for writing produces UTF-8.
 */
#include "textencoding.h"

#include <array>
#include <cstring>

namespace korvel {

namespace {

// Windows-1252 0x80..0x9F; the unassigned 0x81, 0x8D, 0x8F, 0x90, 0x9D keep their C1 code.
constexpr std::array<char16_t, 32> kHigh1252 = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,
    0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0x008D, 0x017D, 0x008F,
    0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
    0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178,
};

} // namespace

bool IsValidUtf8(QByteArrayView bytes)
{
    const auto *p = reinterpret_cast<const unsigned char *>(bytes.data());
    const qsizetype n = bytes.size();
    qsizetype i = 0;
    while (i < n) {
        const unsigned char c = p[i];
        if (c < 0x80) {
            // Text is mostly ASCII: eight bytes at a time.
            ++i;
            quint64 word;
            // memcpy reads eight bytes without an alignment demand, and the mask tests the top bit
            // of all eight. The first word holding a non-ASCII byte falls back to the outer loop,
            // byte by byte.
            while (i + 8 <= n && (std::memcpy(&word, p + i, 8), (word & 0x8080808080808080ULL) == 0))
                i += 8;
            continue;
        }
        int extra;
        char32_t cp;
        // Starting two-byte leads at C2 excludes the overlong C0 and C1 forms; three- and
        // four-byte overlongs are checked after decoding.
        if (c >= 0xC2 && c <= 0xDF) {
            extra = 1;
            cp = c & 0x1F;
        } else if (c >= 0xE0 && c <= 0xEF) {
            extra = 2;
            cp = c & 0x0F;
        } else if (c >= 0xF0 && c <= 0xF4) {
            extra = 3;
            cp = c & 0x07;
        } else {
            return false; // continuation byte, overlong lead (C0, C1) or beyond F4
        }
        // The last continuation byte must lie before n, e.g. n = 2 with lead E2 at index 0 needs
        // index 2, so it fails.
        if (i + extra >= n) // cut sequence at the end
            return false;
        for (int k = 1; k <= extra; ++k) {
            const unsigned char cc = p[i + k];
            if ((cc & 0xC0) != 0x80)
                return false;
            // Six bits are added per byte, e.g. E2 82 AC gives 0x2, then 0x82, then 0x20AC.
            cp = (cp << 6) | (cc & 0x3F);
        }
        // This rejects F4 90 and above (over U+10FFFF) and ED A0 to ED BF (surrogates).
        if ((extra == 2 && cp < 0x800) || (extra == 3 && cp < 0x10000) || cp > 0x10FFFF
            || (cp >= 0xD800 && cp <= 0xDFFF))
            return false;
        i += extra + 1;
    }
    return true;
}

QString DecodeWindows1252(QByteArrayView bytes)
{
    // Exactly one character comes from each byte, so the size is known beforehand.
    QString out(bytes.size(), Qt::Uninitialized);
    QChar *d = out.data();
    for (const char ch : bytes) {
        const auto b = static_cast<unsigned char>(ch);
        *d++ = (b >= 0x80 && b <= 0x9F) ? QChar(kHigh1252[b - 0x80]) : QChar(b);
    }
    return out;
}

std::optional<QByteArray> EncodeWindows1252(QStringView text)
{
    QByteArray out;
    out.reserve(text.size());
    for (const QChar ch : text) {
        const char16_t u = ch.unicode();
        if (u < 0x80 || (u >= 0xA0 && u <= 0xFF)) {
            out.append(static_cast<char>(u));
            continue;
        }
        int found = -1;
        // A linear search of the table. Its five C1 entries let U+0081, U+008D, U+008F, U+0090 and
        // U+009D map back to their own byte.
        for (int k = 0; k < 32; ++k) {
            if (kHigh1252[k] == u) {
                found = k;
                break;
            }
        }
        if (found < 0)
            return std::nullopt;
        out.append(static_cast<char>(0x80 + found));
    }
    return out;
}

QString DecodeAnsi(QByteArrayView bytes)
{
    if (IsValidUtf8(bytes)) {
        // Validity is checked on the whole input, byte-order mark included; EF BB BF is itself
        // valid UTF-8.
        if (bytes.startsWith("\xEF\xBB\xBF"))
            bytes = bytes.sliced(3);
        return QString::fromUtf8(bytes);
    }
    return DecodeWindows1252(bytes);
}

QByteArray EncodeAnsi(QStringView text)
{
    return text.toUtf8();
}

} // namespace korvel
