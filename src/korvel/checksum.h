#pragma once

#include <QString>
#include <QStringView>

#include <cstdint>

namespace korvel {

/// The program's checksum: CRC-32 table (reflected polynomial 0xEDB88320) over the low byte of
/// each UTF-16 unit, start value 0x0FFFFFFF, final inversion. Short ids, the hardware key (and
/// every text encrypted with it) and checksums that macros store depend on exactly this variant.
std::uint32_t ChecksumValue(QStringView text);

/// ChecksumValue as eight upper-case hexadecimal digits ("F0000000" for an empty text).
QString Checksum(QStringView text);

/// Checksum of the braced, upper-case text of a new random GUID.
QString ShortId();

} // namespace korvel
