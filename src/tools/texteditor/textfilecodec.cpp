/*
 * Reads text files into UTF-8 and writes them back, noting whether a file was UTF-8 or
 * Windows-1252. ReadTextFile checks and reads the file and has DecodeTextFile turn its bytes into
 * UTF-8 and report the encoding. EncodeTextFile turns UTF-8 back into the reported encoding when
 * saving, and FirstLineBreak finds the file's line break style.
 */
#include "textfilecodec.h"

#include <korvel/textencoding.h>

#include <QFile>
#include <QFileInfo>
#include <QStringConverter>

namespace ziven {

QString EncodingName(TTextEncoding encoding)
{
    return encoding == TTextEncoding::Utf8 ? QStringLiteral("UTF-8") : QStringLiteral("ASCII");
}

QString TooLargeText()
{
    return QStringLiteral("Die Datei ist zu groß für den Text-Editor.");
}

QByteArray DecodeTextFile(const QByteArray &bytes, TTextEncoding *encoding)
{
    *encoding = TTextEncoding::Utf8;
    // A file that starts with these three bytes counts as UTF-8 and loses them, so a save writes
    // it without them.
    if (bytes.startsWith("\xEF\xBB\xBF"))
        return bytes.mid(3);
    // Text with another mark is converted to UTF-8 and reported as Utf8, so a save writes it back
    // as UTF-8 and not in its former encoding.
    if (const std::optional<QStringConverter::Encoding> marked = QStringConverter::encodingForData(bytes)) {
        if (*marked != QStringConverter::Utf8) {
            QStringDecoder decoder(*marked); // drops the mark
            const QString text = decoder.decode(bytes);
            return text.toUtf8();
        }
    }
    // Unmarked bytes that are valid UTF-8 are kept as they are; only invalid ones are read as
    // Windows-1252.
    if (korvel::IsValidUtf8(bytes))
        return bytes;
    *encoding = TTextEncoding::Ansi;
    return korvel::DecodeWindows1252(bytes).toUtf8();
}

QByteArray EncodeTextFile(QByteArrayView utf8, TTextEncoding *encoding)
{
    // encoding is both input and output: when the text holds a character Windows-1252 cannot
    // encode, the file is written as UTF-8 and encoding is set to Utf8 so the caller sees the
    // change.
    if (*encoding == TTextEncoding::Ansi) {
        if (std::optional<QByteArray> ansi = korvel::EncodeWindows1252(QString::fromUtf8(utf8)))
            return *ansi;
        *encoding = TTextEncoding::Utf8;
    }
    return utf8.toByteArray();
}

bool ReadTextFile(const QString &fileName, qint64 maxBytes, QByteArray *utf8, TTextEncoding *encoding,
                  QString *error)
{
    const QFileInfo info(fileName);
    // A folder, pipe or device would never end or block the read: only regular files.
    if (!info.exists()) {
        *error = QStringLiteral("Die Datei existiert nicht.");
        return false;
    }
    if (!info.isFile()) {
        *error = QStringLiteral("Es ist keine normale Datei.");
        return false;
    }
    // The size is checked three times: before opening, after reading because the file can grow in
    // between, and after decoding because Windows-1252 bytes above 127 become two or three UTF-8
    // bytes. Only the last failure clears utf8; earlier ones leave it as it was.
    if (info.size() > maxBytes) {
        *error = TooLargeText();
        return false;
    }
    QFile file(fileName);
    if (!file.open(QIODevice::ReadOnly)) {
        *error = file.error() == QFileDevice::PermissionsError ? QStringLiteral("Zugriff verweigert.")
                                                                : file.errorString();
        return false;
    }
    const QByteArray bytes = file.readAll();
    if (file.error() != QFileDevice::NoError) {
        *error = file.errorString();
        return false;
    }
    if (bytes.size() > maxBytes) {
        *error = TooLargeText();
        return false;
    }
    *utf8 = DecodeTextFile(bytes, encoding);
    if (utf8->size() > maxBytes) {
        utf8->clear();
        *error = TooLargeText();
        return false;
    }
    return true;
}

QByteArray FirstLineBreak(QByteArrayView text)
{
    // The first break decides the style: "a\r\nb\n" gives "\r\n", a lone \r at the end gives "\r",
    // and text with no break gives "\n".
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (text[i] == '\n')
            return QByteArrayLiteral("\n");
        if (text[i] == '\r')
            return i + 1 < text.size() && text[i + 1] == '\n' ? QByteArrayLiteral("\r\n") : QByteArrayLiteral("\r");
    }
    return QByteArrayLiteral("\n");
}

} // namespace ziven
