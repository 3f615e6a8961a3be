#include <korvel/checksum.h>

#include <gtest/gtest.h>

using namespace korvel;

namespace {

// Straightforward bitwise CRC with the same start value: the oracle for the table version.
QString Reference(const QByteArray &bytes)
{
    quint32 crc = 0x0FFFFFFFu;
    for (const char ch : bytes) {
        crc ^= static_cast<unsigned char>(ch);
        for (int k = 0; k < 8; ++k)
            crc = (crc & 1) ? (crc >> 1) ^ 0xEDB88320u : crc >> 1;
    }
    return QString::number(crc ^ 0xFFFFFFFFu, 16).rightJustified(8, QLatin1Char('0')).toUpper();
}

} // namespace

TEST(Checksum, ProgramVariant)
{
    EXPECT_EQ(Checksum(u""), QStringLiteral("F0000000"));
    EXPECT_EQ(Checksum(u"123456789"), Reference("123456789"));
    // Only the low byte of each UTF-16 unit counts: U+0141 feeds the same byte as "A".
    EXPECT_EQ(Checksum(u"\u0141"), Checksum(u"A"));
    EXPECT_EQ(Checksum(QString::fromUtf8("äöü")), Reference("\xE4\xF6\xFC"));
}

TEST(Checksum, ShortIdIsEightHexDigits)
{
    const QString a = ShortId(), b = ShortId();
    EXPECT_EQ(a.size(), 8);
    EXPECT_EQ(a, a.toUpper());
    EXPECT_NE(a, b);
}
