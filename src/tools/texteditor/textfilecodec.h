#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QString>

namespace ziven {

/// How a text file is stored: UTF-8, or the system code page (Windows-1252 here, which maps
/// every byte, so a file of any bytes reads and writes back unchanged).
enum class TTextEncoding { Utf8, Ansi };

/// The status text of an encoding: "UTF-8" or "ASCII".
QString EncodingName(TTextEncoding encoding);

/// A file's bytes as the editor holds them (UTF-8). A byte-order mark (UTF-8, UTF-16, UTF-32)
/// selects the decoding and is dropped; otherwise valid UTF-8 stays as it is and anything else
/// reads as Windows-1252. *encoding receives how the file is to be written back.
QByteArray DecodeTextFile(const QByteArray &bytes, TTextEncoding *encoding);

/// The editor's text (UTF-8) as the file's bytes, without byte-order mark. Windows-1252 when
/// *encoding says so and every character has a form there; otherwise UTF-8, and *encoding
/// becomes Utf8.
QByteArray EncodeTextFile(QByteArrayView utf8, TTextEncoding *encoding);

/// Reads a text file for the editor: false with a German reason in *error for a file that is
/// no regular file, cannot be read or holds more than maxBytes (also once converted).
bool ReadTextFile(const QString &fileName, qint64 maxBytes, QByteArray *utf8, TTextEncoding *encoding,
                  QString *error);

/// The reason for a file beyond the editor's size limit.
QString TooLargeText();

/// The line break a text uses first ("\r\n", "\r" or "\n"); "\n" when it has none.
QByteArray FirstLineBreak(QByteArrayView text);

} // namespace ziven
