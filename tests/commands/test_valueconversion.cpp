/*
 * Tests value conversion helpers behind command line keys: decimal, binary and hexadecimal text
 * conversions, HTML and Delphi color codes, color arithmetic, and the checksum and short ID
 * helpers. Bad or overflowing input gives a fixed fallback such as zeros or empty text, except
 * where a std::optional result reports the overflow as nullopt. Colors are TColor values with red
 * in the low byte, as the code conversions show.
 */
#include <commands/valueconversion.h>

#include <gtest/gtest.h>

#include <optional>

// Readable failure output for QString values.
static void PrintTo(const QString &text, std::ostream *os) { *os << '"' << text.toStdString() << '"'; }

using namespace ziven;

namespace {

QString Str(const char *text) { return QString::fromUtf8(text); }

} // namespace

TEST(ValueConversion, BinaryDigits)
{
    // The width is applied exactly: 5 with width 2 keeps only the low bits "01", and width 66 pads
    // with zeros beyond 64 bits.
    EXPECT_EQ(IntToBin(5, 8), Str("00000101"));
    EXPECT_EQ(IntToBin(5, 2), Str("01"));
    EXPECT_EQ(IntToBin(1, 66), QString(65, u'0') + u'1');
    EXPECT_EQ(BinToInt(u"101"), 5u);
    // Characters other than 0 and 1 are skipped, any number of leading zeros is accepted, and more
    // than 64 significant bits gives nullopt.
    EXPECT_EQ(BinToInt(u"1x1"), 5u);
    EXPECT_EQ(BinToInt(u""), 0u);
    EXPECT_EQ(BinToInt(QString(64, u'1')), 0xFFFFFFFFFFFFFFFFu);
    EXPECT_EQ(BinToInt(QString(69, u'0') + u'1'), 1u);
    EXPECT_EQ(BinToInt(u'1' + QString(64, u'0')), std::nullopt);
}

TEST(ValueConversion, CommandLineKeys)
{
    // The name only labels the trace; convert is applied to first and compared with result.
    struct Row { const char *name; QString (*convert)(QStringView); const char *first; const char *result; };
    // Binary text has at least 8 digits (300 needs 9), hex text an even digit count ("5" gives
    // "05"), and invalid or overflowing input gives "00000000", "00" or "0"; hex input may have a
    // "$" prefix and lower case.
    const Row rows[] = {
        {"Ctrl+B", DecimalToBinaryText, "5", "00000101"},
        {"Ctrl+B", DecimalToBinaryText, "255", "11111111"},
        {"Ctrl+B", DecimalToBinaryText, "300", "100101100"},
        {"Ctrl+B", DecimalToBinaryText, "9223372036854775807", "111111111111111111111111111111111111111111111111111111111111111"},
        {"Ctrl+B", DecimalToBinaryText, "5x", "00000000"},
        {"Ctrl+B", DecimalToBinaryText, "99999999999999999999", "00000000"},
        {"Ctrl+H", DecimalToHexText, "3000000000", "B2D05E00"},
        {"Ctrl+H", DecimalToHexText, "5", "05"},
        {"Ctrl+H", DecimalToHexText, "255", "FF"},
        {"Ctrl+H", DecimalToHexText, "1,5", "00"},
        {"Ctrl+I", HexToDecimalText, "FFFFFFFF", "4294967295"},
        {"Ctrl+I", HexToDecimalText, "$ff", "255"},
        {"Ctrl+I", HexToDecimalText, "FFFFFFFFFFFFFFFF", "18446744073709551615"},
        {"Ctrl+I", HexToDecimalText, "00000000000000000001", "1"},
        {"Ctrl+I", HexToDecimalText, "1FFFFFFFFFFFFFFFF", "0"},
        {"Ctrl+I", HexToDecimalText, "xyz", "0"},
        {"Ctrl+I", HexToDecimalText, "$", "0"},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(std::string(row.name) + " " + row.first);
        EXPECT_EQ(row.convert(Str(row.first)), Str(row.result));
    }

    EXPECT_EQ(BinaryToDecimalText(u"101"), Str("5"));
    EXPECT_EQ(BinaryToDecimalText(QString(64, u'1')), Str("18446744073709551615"));
    EXPECT_EQ(BinaryToDecimalText(u'1' + QString(69, u'0')), std::nullopt);
}

TEST(ValueConversion, ColorCodes)
{
    struct Row { const char *first; TColorMode mode; const char *bytes; };
    // HTML is #RRGGBB and Delphi $BBGGRR; the text is read in pairs, so "#fff" gives 255 and then
    // 15, a bad pair gives 0, and cmOther gives empty text.
    const Row toBytes[] = {
        {"#ff8800", cmHtml, "255,136,0"},
        {"$0088FF", cmDelphi, "255,136,0"},
        {"#fff", cmHtml, "255,15"}, // not a shorthand
        {"#zz8800", cmHtml, "0,136,0"},
        {"#", cmHtml, ""},
        {"#ff8800", cmOther, ""},
    };
    for (const Row &row : toBytes) {
        SCOPED_TRACE(row.first);
        EXPECT_EQ(ColorCodeToBytes(Str(row.first), row.mode), Str(row.bytes));
    }

    struct CodeRow { const char *first; TColorMode mode; std::optional<QString> code; };
    // A non-number field counts as 0, an empty field is dropped ("1,,2" gives "#0102"), a value
    // outside 0..255 gives nullopt, and cmOther gives an empty QString rather than nullopt.
    const CodeRow toCode[] = {
        {"255,136,0", cmHtml, Str("#FF8800")},
        {"255,136,0", cmDelphi, Str("$0088FF")},
        {"a,0,0", cmHtml, Str("#000000")},
        {"1,,2", cmHtml, Str("#0102")},
        {"255,136,0", cmOther, QString()},
        {"300,0,0", cmHtml, std::nullopt},
        {"0,0,256", cmDelphi, std::nullopt},
        {"-1,0,0", cmHtml, std::nullopt},
        {"99999999999999999999,0,0", cmHtml, std::nullopt},
    };
    for (const CodeRow &row : toCode) {
        SCOPED_TRACE(row.first);
        EXPECT_EQ(BytesToColorCode(Str(row.first), row.mode), row.code);
    }

    EXPECT_TRUE(IsColorTriple(u"255,136,0"));
    EXPECT_FALSE(IsColorTriple(u"#1,2,3"));
    EXPECT_FALSE(IsColorTriple(u"1,2"));
    EXPECT_FALSE(IsColorTriple(u"1,2,3,4"));

    // #FF8800 becomes 0x0088FF, red in the low byte; invalid or overlong codes give clNone.
    EXPECT_EQ(ColorCodeToColor(u"#FF8800"), 0x0088FFu);
    EXPECT_EQ(ColorCodeToColor(u"$0088FF"), 0x0088FFu);
    EXPECT_EQ(ColorCodeToColor(u"#fff"), 0xFF0F00u);
    EXPECT_EQ(ColorCodeToColor(u"#xyz"), clNone);
    EXPECT_EQ(ColorCodeToColor(u"#"), clNone);
    EXPECT_EQ(ColorCodeToColor(u"$123456789"), clNone);
    EXPECT_EQ(ColorToCode(0x0088FF, cmHtml), Str("#FF8800"));
    EXPECT_EQ(ColorToCode(0x0088FF, cmDelphi), Str("$0088FF"));
    EXPECT_EQ(ColorToCode(0x0088FF, cmOther), QString());
    EXPECT_EQ(ColorModeFromSetting(u"html"), cmHtml);
    EXPECT_EQ(ColorModeFromSetting(u"DELPHI"), cmDelphi);
    EXPECT_EQ(ColorModeFromSetting(u"CSS"), cmOther);
}

TEST(ValueConversion, ColorOperations)
{
    const TColor grey10 = 0x0A0A0A;
    // With the last flag true a color is left unchanged if any channel would leave 0..255,
    // otherwise channels clamp; the first amount goes to the low byte: 0x102030 plus (1,2,3) gives
    // 0x132231.
    EXPECT_EQ(LightenColor(clWhite, 4, 4, 4, true), clWhite);
    EXPECT_EQ(LightenColor(0x0000FA, 10, 10, 10, true), 0x0000FAu);
    EXPECT_EQ(LightenColor(0x0000FA, 10, 10, 10, false), 0x0A0AFFu);
    EXPECT_EQ(LightenColor(0x102030, 1, 2, 3, true), 0x132231u);
    EXPECT_EQ(DarkenColor(grey10, 32, 32, 32, false), clBlack);
    EXPECT_EQ(DarkenColor(grey10, 32, 32, 32, true), grey10);
    EXPECT_EQ(DarkenColor(0x303030, 16, 0, 8, true), 0x283020u);
    EXPECT_EQ(InvertColor(0x0088FF), 0xFF7700u);
    EXPECT_DOUBLE_EQ(ColorBrightness(clWhite), 255.0);
    // Pure red gives 76.5, which is 0.3 × 255 for the low byte.
    EXPECT_DOUBLE_EQ(ColorBrightness(0x0000FF), 76.5);
    EXPECT_EQ(ContrastColor(clWhite), clBlack);
    EXPECT_EQ(ContrastColor(clBlack), clWhite);
    // Only a brightness above 128 picks black.
    EXPECT_EQ(ContrastColor(0x808080), clWhite); // brightness 128 is not above 128
    EXPECT_EQ(ContrastColor(0x818181), clBlack);
}

TEST(ValueConversion, ChecksumIsTheProgramVariant)
{
    // Only the value for empty input and the length of the ID are fixed here.
    EXPECT_EQ(Checksum(u""), Str("F0000000"));
    EXPECT_EQ(ShortId().size(), 8);
}
