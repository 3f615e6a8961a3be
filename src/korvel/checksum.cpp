/*
 * Computes the program's CRC-32 variant from a table built at compile time and formats the result
 * as hexadecimal text.
 */
#include "checksum.h"

#include <QUuid>

#include <array>

namespace korvel {

namespace {

constexpr std::array<std::uint32_t, 256> MakeTable()
{
    std::array<std::uint32_t, 256> table{};
    for (std::uint32_t i = 0; i < 256; ++i) {
        std::uint32_t c = i;
        for (int k = 0; k < 8; ++k)
            c = (c & 1) ? (0xEDB88320u ^ (c >> 1)) : (c >> 1);
        table[i] = c;
    }
    return table;
}

constexpr auto kTable = MakeTable();

} // namespace

std::uint32_t ChecksumValue(QStringView text)
{
    std::uint32_t crc = 0x0FFFFFFFu;
    for (const QChar ch : text)
        crc = kTable[(crc ^ (ch.unicode() & 0xFFu)) & 0xFFu] ^ (crc >> 8);
    return crc ^ 0xFFFFFFFFu;
}

QString Checksum(QStringView text)
{
    return QStringLiteral("%1").arg(ChecksumValue(text), 8, 16, QLatin1Char('0')).toUpper();
}

QString ShortId()
{
    return Checksum(QUuid::createUuid().toString(QUuid::WithBraces).toUpper());
}

} // namespace korvel
