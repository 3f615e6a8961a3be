#pragma once

#include <QString>
#include <QStringView>

#include <bitset>

class QIODevice;

namespace korvel {

/// Trims characters up to the blank (code 32) at both ends; unlike QString::trimmed it leaves
/// Unicode spaces such as U+00A0 alone, which stored files rely on.
QString TrimLow(QStringView text);

/// Text of a document file: UTF-8 when the bytes are valid UTF-8 (a byte-order mark dropped),
/// else Windows-1252. `isUtf8` tells which.
QString DecodeDocumentBytes(const QByteArray &bytes, bool &isUtf8);

/// The same detection for text handed over as a string: when the text's Windows-1252 bytes are
/// valid UTF-8 they are decoded (UTF-8 read as 8-bit text is repaired); text with characters
/// beyond Windows-1252 stays as it is and counts as UTF-8.
QString DecodeDocumentText(const QString &text, bool &isUtf8);

/// The character tokenizer under the XML and JSON parsers.
///
/// A name token is a run of key-set characters (default `-`, `0`-`9`, `:`, `A`-`Z`, `_`, `a`-`z`);
/// every other character from 33 to 255 is a token of its own. Characters from 1 to 32 and from
/// 256 upward are blanks between tokens. Positions seen from outside count from 1.
class TKVStringParser
{
public:
    /// Kinds of `Token()` besides the character itself.
    enum : char16_t { tkEnd = 0, tkName = 1, tkNone = 7 };

    TKVStringParser();

    /// Takes the text; each load is meant for a fresh tokenizer (positions are not reset).
    void LoadFromString(const QString &text);
    /// Reads every byte of the device from position 0 as text of the system code page.
    void LoadFromStream(QIODevice &stream);
    /// False when the file does not exist; a file that cannot be read raises EKVException.
    bool LoadFromFile(const QString &fileName);

    /// Replaces the characters that form name tokens (only 8-bit characters count).
    void SetKeySet(QStringView characters);

    void SkipBlanks();
    char16_t SkipToken();
    /// The text of the current token, or of what SkipToToken/SkipToTokenString skipped, trimmed.
    QString TokenString() const;
    QString SkipTokenString();
    /// Scans to the character `c` (or the end); returns the text before it, trimmed, and consumes c.
    QString SkipToToken(char16_t c);
    /// SkipToToken for a closing quote: a `c` preceded by an odd number of backslashes is
    /// part of the text.
    QString SkipToUnescapedToken(char16_t c);
    /// Scans until the last `s.size()` characters equal `s` ignoring case (or the end); returns the
    /// skipped text with the match but its last character, trimmed.
    QString SkipToTokenString(QStringView s, bool freezeTokenPos = false);

    QString ParseString() const { return FParseString.left(FParseString.size() - 1); }
    int SourceLine() const { return FSourceLine; }
    int SourcePos() const { return FSourcePos + 1 - FLineTokens; }
    char16_t Token() const { return FToken; }
    int TokenPos() const { return FTokenPos + 1; }
    void SetTokenPos(int pos);

    /// The character at the scan position (NUL at the end).
    char16_t Peek() const { return Char(FTokenPos); }
    /// Length of the loaded text without the terminating NUL.
    qsizetype Length() const { return FParseString.size() - 1; }

private:
    char16_t Char(qsizetype pos) const { return FParseString.at(pos).unicode(); }
    bool IsKey(char16_t c) const { return c < 256 && FKeySet.test(c); }
    void CountLine(qsizetype pos);

    int FLineTokens = 0;   // 1-based position of the last line feed met
    int FSourceLine = 1;
    qsizetype FSourcePos = 0;  // 0-based start of the current token
    qsizetype FTokenPos = 0;   // 0-based scan position
    char16_t FToken = tkNone;
    QString FParseString;  // always ends with one NUL
    std::bitset<256> FKeySet;
};

} // namespace korvel
