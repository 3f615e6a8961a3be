/*
 * Tokenizes a loaded text that is stored with one trailing NUL, and every scan loop stops on that
 * NUL instead of checking the length. Scan methods move FTokenPos forward, set FSourcePos to where
 * the scanned part starts, count line feeds into FSourceLine and FLineTokens, and set FToken.
 * TokenString slices from FSourcePos to FTokenPos, so it must be read before the next scan. The
 * Skip-to methods take their result first and then call SkipToken, leaving the parser on the
 * following token. The free functions choose UTF-8 or Windows-1252 for document text.
 */
#include "stringparser.h"

#include <korvel/kvexception.h>
#include <korvel/textencoding.h>

#include <QFile>
#include <QFileInfo>
#include <QIODevice>

namespace korvel {

QString TrimLow(QStringView text)
{
    qsizetype b = 0;
    qsizetype e = text.size();
    while (b < e && text[b].unicode() <= 32)
        ++b;
    while (e > b && text[e - 1].unicode() <= 32)
        --e;
    return text.sliced(b, e - b).toString();
}

QString DecodeDocumentBytes(const QByteArray &bytes, bool &isUtf8)
{
    // Empty input counts as not UTF-8 and decodes to an empty string; DecodeAnsi checks validity
    // again and drops a byte-order mark.
    isUtf8 = !bytes.isEmpty() && IsValidUtf8(bytes);
    return isUtf8 ? DecodeAnsi(bytes) : DecodeWindows1252(bytes);
}

QString DecodeDocumentText(const QString &text, bool &isUtf8)
{
    // The string is turned back into bytes, e.g. "Ã©" (U+00C3 U+00A9) gives C3 A9, which is valid
    // UTF-8 and decodes to "é".
    const std::optional<QByteArray> bytes = EncodeWindows1252(text);
    // A character without a Windows-1252 byte shows the text is already real Unicode, so it is
    // returned as is.
    if (!bytes) {
        isUtf8 = true;
        return text;
    }
    isUtf8 = !bytes->isEmpty() && IsValidUtf8(*bytes);
    // When the bytes are not UTF-8, the original string is returned rather than a decoded copy.
    return isUtf8 ? DecodeAnsi(*bytes) : text;
}

TKVStringParser::TKVStringParser()
{
    SetKeySet(u"-0123456789:ABCDEFGHIJKLMNOPQRSTUVWXYZ_abcdefghijklmnopqrstuvwxyz");
    // The lone NUL gives an empty parser its terminator, so Length() is 0 and Peek() returns NUL.
    FParseString = QString(QChar(0));
}

void TKVStringParser::LoadFromString(const QString &text)
{
    FParseString = text;
    // This NUL is the terminator; a NUL inside the text also ends every scan there.
    FParseString.append(QChar(0));
    FToken = tkNone;
}

void TKVStringParser::LoadFromStream(QIODevice &stream)
{
    // Sequential devices cannot seek, so they are read from wherever they stand.
    if (!stream.isSequential())
        stream.seek(0);
    LoadFromString(DecodeAnsi(stream.readAll()));
}

bool TKVStringParser::LoadFromFile(const QString &fileName)
{
    // A missing file returns false, while an existing file that cannot be opened throws.
    if (!QFileInfo::exists(fileName))
        return false;
    QFile file(fileName);
    if (!file.open(QIODevice::ReadOnly))
        throw EKVException(QStringLiteral("[TKVStringParser]: Cannot open \"%1\": %2")
                               .arg(fileName, file.errorString()));
    LoadFromStream(file);
    return true;
}

void TKVStringParser::SetKeySet(QStringView characters)
{
    FKeySet.reset();
    // Characters from 256 up are dropped here, and IsKey rejects them anyway.
    for (const QChar ch : characters)
        if (ch.unicode() < 256)
            FKeySet.set(ch.unicode());
}

void TKVStringParser::SetTokenPos(int pos)
{
    // Converts from 1-based, e.g. 1 becomes 0; 0 or less also becomes 0; anything past the end is
    // clamped to Length(), the NUL.
    FTokenPos = qBound(qsizetype(0), qsizetype(pos) - 1, Length());
}

void TKVStringParser::CountLine(qsizetype pos)
{
    ++FSourceLine;
    // Stores the line feed's index plus one. A line feed at index 4 and a token at index 5 give
    // SourcePos 5+1-5 = 1, the first column.
    FLineTokens = int(pos + 1);
}

void TKVStringParser::SkipBlanks()
{
    for (;;) {
        const char16_t c = Char(FTokenPos);
        // Stops at NUL or at 33 to 255; characters from 256 up are passed over like controls.
        if (c == 0 || (c > 32 && c < 256))
            break;
        if (c == u'\n')
            CountLine(FTokenPos);
        ++FTokenPos;
    }
    // FToken holds the raw character here, not a token kind.
    FToken = Char(FTokenPos);
}

char16_t TKVStringParser::SkipToken()
{
    SkipBlanks();
    FSourcePos = FTokenPos;
    const char16_t c = Char(FTokenPos);
    if (c == 0) {
        FToken = tkEnd;
    } else if (IsKey(c)) {
        // A key run, e.g. with the default key set "ab-1:x=2" yields the name "ab-1:x" and then
        // '=' as its own token.
        while (IsKey(Char(FTokenPos)))
            ++FTokenPos;
        FToken = tkName;
    } else {
        // The token is the character code itself. After SkipBlanks it is above 32, so it never
        // clashes with tkName (1) or tkNone (7).
        FToken = c;
        ++FTokenPos;
    }
    return FToken;
}

QString TKVStringParser::TokenString() const
{
    return TrimLow(QStringView(FParseString).sliced(FSourcePos, FTokenPos - FSourcePos));
}

QString TKVStringParser::SkipTokenString()
{
    SkipToken();
    return TokenString();
}

QString TKVStringParser::SkipToToken(char16_t c)
{
    // Starts at the scan position, not after blanks; leading blanks fall inside the slice and
    // TokenString trims them.
    FSourcePos = FTokenPos;
    for (;;) {
        const char16_t ch = Char(FTokenPos);
        if (ch == 0 || ch == c)
            break;
        if (ch == u'\n')
            CountLine(FTokenPos);
        ++FTokenPos;
    }
    const bool found = Char(FTokenPos) != 0;
    // The slice ends before c because FTokenPos still stands on it; SkipToken then reads from c
    // onward.
    FToken = found ? c : char16_t(tkEnd);
    QString result = TokenString();
    if (found)
        SkipToken();
    return result;
}

QString TKVStringParser::SkipToUnescapedToken(char16_t c)
{
    FSourcePos = FTokenPos;
    int backslashes = 0;
    for (;;) {
        const char16_t ch = Char(FTokenPos);
        if (ch == 0 || (ch == c && backslashes % 2 == 0))
            break;
        if (ch == u'\n')
            CountLine(FTokenPos);
        // Counts the backslashes right before each character. In a\\" two backslashes come before
        // the quote, an even count, so the quote ends the scan; in a\" there is one, so the quote
        // is kept.
        backslashes = ch == u'\\' ? backslashes + 1 : 0;
        ++FTokenPos;
    }
    const bool found = Char(FTokenPos) != 0;
    FToken = found ? c : char16_t(tkEnd);
    QString result = TokenString();
    if (found)
        SkipToken();
    return result;
}

QString TKVStringParser::SkipToTokenString(QStringView s, bool freezeTokenPos)
{
    FSourcePos = FTokenPos;
    const qsizetype n = s.size();
    // An empty pattern returns empty text, and the position does not move.
    if (n == 0)
        return QString();
    const QChar *text = FParseString.constData();
    for (;;) {
        const char16_t ch = Char(FTokenPos);
        if (ch == 0)
            break;
        if (ch == u'\n')
            CountLine(FTokenPos);
        // This is the start of the n characters ending at the current one, and it must lie within
        // the scanned part. For s = "-->", the match is seen while FTokenPos stands on the final
        // '>'.
        const qsizetype start = FTokenPos - n + 1;
        if (start >= FSourcePos
            && QStringView(text + start, n).compare(s, Qt::CaseInsensitive) == 0)
            break;
        ++FTokenPos;
    }
    const bool found = Char(FTokenPos) != 0;
    // With freezeTokenPos, a match moves the scan position back n places from the match's last
    // character and no token is read afterwards.
    if (found && freezeTokenPos)
        FTokenPos -= n;
    FToken = Char(FTokenPos);
    QString result = TokenString();
    if (!freezeTokenPos)
        SkipToken();
    return result;
}

} // namespace korvel
