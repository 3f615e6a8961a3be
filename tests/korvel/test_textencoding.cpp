/*
 * Checks IsValidUtf8 against a table of well-formed and malformed byte runs, including rows placed
 * around the word-sized ASCII checks. It then covers DecodeAnsi, which chooses between UTF-8 and
 * Windows-1252, and a Windows-1252 round trip. In that round trip all 256 byte values must come
 * back unchanged, and characters outside the code page must yield an empty optional.
 */
#include <korvel/textencoding.h>

#include <gtest/gtest.h>

using namespace korvel;

TEST(TextEncoding, Utf8Validity)
{
    struct Row { const char *name; QByteArray bytes; bool valid; };
    const Row rows[] = {
        {"ascii", "plain", true},
        {"umlauts", "Gr\xC3\xBC\xC3\x9F" "e", true},
        {"euro (3 bytes)", "\xE2\x82\xAC", true},
        {"emoji (4 bytes)", "\xF0\x9F\x98\x80", true},
        {"highest code point", "\xF4\x8F\xBF\xBF", true},
        {"above U+10FFFF", "\xF4\x90\x80\x80", false},
        {"overlong slash", "\xC0\xAF", false},
        {"overlong 3-byte", "\xE0\x80\xAF", false},
        {"overlong 4-byte", "\xF0\x80\x80\xAF", false},
        {"surrogate", "\xED\xA0\x80", false},
        {"cut at end", "ab\xE2\x82", false},
        {"lone continuation", "\x80", false},
        {"latin-1 umlaut", "Gr\xFC\xDF" "e", false},
        // ASCII is checked in words: a fault right after one, or in the bytes after the last.
        {"umlaut between long ASCII runs", QByteArray(9, 'a') + "\xC3\xBC" + QByteArray(8, 'b'), true},
        {"fault after two words", QByteArray(16, 'a') + "\xFC", false},
        {"fault in the tail", QByteArray(13, 'a') + "\xFC" "b", false},
        {"cut after a word", QByteArray(8, 'a') + "\xE2\x82", false},
    };
    // SCOPED_TRACE labels each failure with the row name, so one bad row does not hide which case
    // broke.
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(IsValidUtf8(row.bytes), row.valid);
    }
}

TEST(TextEncoding, DecodeFallsBackToWindows1252)
{
    // Valid UTF-8 decodes as UTF-8 and a leading byte-order mark is dropped, while input that is
    // not valid UTF-8 decodes as Windows-1252.
    EXPECT_EQ(DecodeAnsi("Gr\xC3\xBC\xC3\x9F" "e \xF0\x9F\x98\x80"), QString::fromUtf8("Grüße 😀"));
    EXPECT_EQ(DecodeAnsi("\xEF\xBB\xBF" "abc"), QStringLiteral("abc"));
    EXPECT_EQ(DecodeAnsi("Gr\xFC\xDF" "e \x80 \x93x\x94"), QString::fromUtf8("Grüße € “x”"));
}

TEST(TextEncoding, Windows1252RoundTripAndMisfit)
{
    QByteArray all;
    for (int b = 0; b < 256; ++b)
        all.append(static_cast<char>(b));
    // Decoding every byte and encoding again must give an engaged optional holding the same 256
    // bytes, so no byte value is lost or merged.
    const auto back = EncodeWindows1252(DecodeWindows1252(all));
    ASSERT_TRUE(back.has_value());
    EXPECT_EQ(*back, all);
    // A character with no Windows-1252 byte yields nullopt instead of a substitute character.
    EXPECT_FALSE(EncodeWindows1252(QString::fromUtf8("Ω")).has_value());
    EXPECT_FALSE(EncodeWindows1252(QString::fromUtf8("😀")).has_value());
}
