#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QString>
#include <QStringView>

#include <optional>

namespace korvel {

/// Bytes of the "system code page" on this platform: text files that are valid UTF-8 read as
/// UTF-8, anything else as Windows-1252 (so old files from the other platform still read).
///
/// True when bytes are well-formed UTF-8: one to four bytes a character, no overlong forms,
/// no surrogates, nothing above U+10FFFF, no cut sequence at the end.
bool IsValidUtf8(QByteArrayView bytes);

/// UTF-8 when valid (a leading byte-order mark is dropped), else Windows-1252.
QString DecodeAnsi(QByteArrayView bytes);

/// Windows-1252 bytes to text; the five unassigned bytes map to the C1 controls of the same code.
QString DecodeWindows1252(QByteArrayView bytes);

/// Text to Windows-1252 bytes; nullopt when a character has no Windows-1252 form.
std::optional<QByteArray> EncodeWindows1252(QStringView text);

/// Plain text as this platform writes it: UTF-8 without byte-order mark.
QByteArray EncodeAnsi(QStringView text);

} // namespace korvel
