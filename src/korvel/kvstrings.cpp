/*
 * Implements TKVStrings, a set of static text helpers: cutting at markers and 1-based positions,
 * affixes and padding, ASCII case changes, character filters, replacing, HTTP/HTML/URL/Base64
 * encodings, an MD5 digest, a reversible key-stream scramble, conversions to numbers, booleans and
 * dates, and delimited-field parsing. The helpers in the anonymous namespace carry the shared
 * logic: ParseInteger backs AsInteger, AsInt64, AsBoolean, IsInteger, DecodeHTMLEntities and
 * ParseVersion; the mask matcher backs IsValidEmail; SplitDelimited backs Extract and
 * FormatGroups. The methods keep no state of their own between calls. Most comparisons ignore
 * letter case, while After, AfterLast and Before search case-sensitively.
 */
#include "kvstrings.h"

#include "kvspeech.h"

#include <korvel/checksum.h>
#include <korvel/kvexception.h>
#include <korvel/kvformat.h>
#include <korvel/naturalcompare.h>
#include <korvel/textencoding.h>

#include <QLocale>
#include <QStringDecoder>

#include <openssl/evp.h>

#include <algorithm>
#include <cstring>
#include <limits>
#include <optional>
#include <vector>

namespace korvel {

namespace {

inline bool IsAsciiLetter(char16_t c)
{
    // Only ASCII letters count, so accented and other Unicode letters are dropped by the Keep
    // filters and escaped by the HTTP and URL encoders.
    return (c >= u'A' && c <= u'Z') || (c >= u'a' && c <= u'z');
}

inline bool IsLetter(char16_t c)
{
    // The underscore counts as a letter here, so KeepAlpha keeps it and the HTTP and URL encoders
    // pass it unescaped.
    return IsAsciiLetter(c) || c == u'_';
}

inline bool IsDigit(char16_t c)
{
    return c >= u'0' && c <= u'9';
}

inline bool IsBlankChar(QChar c)
{
    // Any code unit up to U+0020 counts as blank, so tabs, line breaks and other control
    // characters are trimmed and split on like spaces.
    return c.unicode() <= u' ';
}

// Leading and trailing blanks and control characters removed (not Unicode spaces such as U+00A0).
QString Trimmed(const QString &s)
{
    qsizetype b = 0;
    qsizetype e = s.size();
    while (b < e && IsBlankChar(s[b]))
        ++b;
    while (e > b && IsBlankChar(s[e - 1]))
        --e;
    return (b == 0 && e == s.size()) ? s : s.mid(b, e - b);
}

template <typename Pred>
QString Filter(const QString &s, Pred keep)
{
    QString out;
    out.reserve(s.size());
    for (const QChar ch : s) {
        if (keep(ch.unicode()))
            out += ch;
    }
    return out;
}

// Whole-string integer literal: optional leading blanks, sign, decimal digits or "$"/"0x" and
// hexadecimal digits. Hexadecimal values fill the unsigned range of `bits` and read as two's
// complement, as colours and masks are written.
std::optional<qint64> ParseInteger(QStringView s, int bits)
{
    // Only spaces and tabs may lead, and nothing may trail: the digit loop returns nullopt at the
    // first character that is no digit of the base, so " 12" parses and "12 " does not.
    qsizetype i = 0;
    while (i < s.size() && (s[i] == u' ' || s[i] == u'\t'))
        ++i;
    bool negative = false;
    if (i < s.size() && (s[i] == u'+' || s[i] == u'-')) {
        negative = s[i] == u'-';
        ++i;
    }
    // The sign comes before the hex marker: "-$10" and "-0x10" both give -16.
    bool hex = false;
    if (i < s.size() && s[i] == u'$') {
        hex = true;
        ++i;
    } else if (i + 1 < s.size() && s[i] == u'0' && (s[i + 1] == u'x' || s[i + 1] == u'X')) {
        hex = true;
        i += 2;
    }
    // With 32 bits, decimal allows up to 2147483647, or 2147483648 behind a minus, while hex
    // allows the whole unsigned 32-bit range.
    const quint64 hexMax = bits == 32 ? 0xFFFFFFFFull : std::numeric_limits<quint64>::max();
    const quint64 decMax = bits == 32 ? (negative ? 0x80000000ull : 0x7FFFFFFFull)
                                      : (negative ? 0x8000000000000000ull : 0x7FFFFFFFFFFFFFFFull);
    const quint64 limit = hex ? hexMax : decMax;
    const unsigned base = hex ? 16 : 10;
    quint64 value = 0;
    int digits = 0;
    for (; i < s.size(); ++i) {
        const char16_t c = s[i].unicode();
        unsigned d = 0;
        if (IsDigit(c))
            d = c - u'0';
        else if (hex && c >= u'a' && c <= u'f')
            d = c - u'a' + 10;
        else if (hex && c >= u'A' && c <= u'F')
            d = c - u'A' + 10;
        else
            return std::nullopt;
        // Overflow is caught before it happens: reading "2147483648" with 32 bits, the last step
        // has value 214748364 and d 8, and (2147483647 - 8) / 10 = 214748363 is smaller, so the
        // call gives nullopt.
        if (value > (limit - d) / base)
            return std::nullopt;
        value = value * base + d;
        ++digits;
    }
    // A lone sign or marker such as "-" or "$" has no digits and is rejected, as is the empty
    // string.
    if (digits == 0)
        return std::nullopt;
    if (hex) {
        // With 32 bits, "$FFFFFFFF" reads as 4294967295 and becomes -1 through the qint32 cast.
        const qint64 signedValue = bits == 32 ? static_cast<qint32>(static_cast<quint32>(value))
                                              : static_cast<qint64>(value);
        if (!negative)
            return signedValue;
        // negating the lowest value of the range wraps as the original does
        return static_cast<qint64>(0 - static_cast<quint64>(signedValue));
    }
    // Subtracting in unsigned arithmetic lets 2147483648 behind a minus become -2147483648 without
    // signed overflow.
    return negative ? static_cast<qint64>(0 - value) : static_cast<qint64>(value);
}

bool InSet(QChar ch, const QList<QChar> &chars, bool ignoreCase)
{
    for (const QChar c : chars) {
        // With ignoreCase, both characters are case-folded before comparing, which StripLeft and
        // StripRight rely on.
        if (c == ch || (ignoreCase && c.toCaseFolded() == ch.toCaseFolded()))
            return true;
    }
    return false;
}

// File-mask matching, letter case ignored: "*" any run, "?" one character, "[A-Z0-9]" one
// character of the class ("[!...]" negated), everything else literally.
struct TMaskToken
{
    // Kind picks the matching rule; Literal holds the mask character for mtLiteral, Ranges holds
    // inclusive upper-case bounds for mtSet, and Negated flips the result of a set.
    enum { mtLiteral, mtAny, mtOne, mtSet } Kind;
    QChar Literal;
    QList<std::pair<QChar, QChar>> Ranges;
    bool Negated = false;
};

std::vector<TMaskToken> ParseMask(QStringView mask)
{
    std::vector<TMaskToken> tokens;
    for (qsizetype i = 0; i < mask.size(); ++i) {
        const QChar ch = mask[i];
        TMaskToken t{TMaskToken::mtLiteral, ch, {}, false};
        if (ch == u'*') {
            t.Kind = TMaskToken::mtAny;
        } else if (ch == u'?') {
            t.Kind = TMaskToken::mtOne;
        } else if (ch == u'[') {
            // A '[' without a later ']' stays a literal token. "[]" gives a set with no ranges,
            // which matches no character, while "[!]" matches any.
            const qsizetype close = mask.indexOf(u']', i + 1);
            if (close > i) {
                t.Kind = TMaskToken::mtSet;
                qsizetype k = i + 1;
                if (k < close && mask[k] == u'!') {
                    t.Negated = true;
                    ++k;
                }
                while (k < close) {
                    // A dash forms a range only when a character follows it before ']': "[A-Z]" is
                    // the range A..Z, while in "[A-]" the 'A' and the '-' are single characters.
                    if (k + 2 < close && mask[k + 1] == u'-') {
                        // Both bounds are stored upper-cased and TokenMatches upper-cases the text
                        // character too, so sets ignore letter case.
                        t.Ranges.append({mask[k].toUpper(), mask[k + 2].toUpper()});
                        k += 3;
                    } else {
                        t.Ranges.append({mask[k].toUpper(), mask[k].toUpper()});
                        ++k;
                    }
                }
                i = close;
            }
        }
        tokens.push_back(std::move(t));
    }
    return tokens;
}

bool TokenMatches(const TMaskToken &t, QChar ch)
{
    const QChar up = ch.toUpper();
    switch (t.Kind) {
    case TMaskToken::mtOne:
        return true;
    case TMaskToken::mtLiteral:
        return up == t.Literal.toUpper();
    case TMaskToken::mtSet: {
        bool in = false;
        for (const auto &[lo, hi] : t.Ranges) {
            if (up >= lo && up <= hi) {
                in = true;
                break;
            }
        }
        return in != t.Negated;
    }
    // MatchesMask spreads reach for '*' itself and never asks this function about it, so this case
    // just falls through to false.
    case TMaskToken::mtAny:
        break;
    }
    return false;
}

bool MatchesMask(QStringView text, QStringView mask)
{
    // Each token turns the set of reachable prefix lengths into the next one; the text matches
    // when its full length is reachable after the last token. Example "a*c" against "abc": reach
    // {0}, after 'a' {1}, after '*' {1,2,3}, after 'c' {3}, so it matches. The cost is tokens
    // times text length, with no backtracking.
    const std::vector<TMaskToken> tokens = ParseMask(mask);
    // reach[j]: the first j characters are matched by the tokens read so far
    std::vector<char> reach(static_cast<size_t>(text.size()) + 1, 0);
    reach[0] = 1;
    for (const TMaskToken &t : tokens) {
        std::vector<char> next(reach.size(), 0);
        // A '*' may consume any number of characters, so every length at or after the first
        // reachable one becomes reachable, computed as a running OR.
        if (t.Kind == TMaskToken::mtAny) {
            char any = 0;
            for (size_t j = 0; j < reach.size(); ++j) {
                any = static_cast<char>(any | reach[j]);
                next[j] = any;
            }
        } else {
            // Other tokens consume exactly one character; a length equal to the text size cannot
            // advance any further.
            for (size_t j = 0; j + 1 < reach.size(); ++j) {
                if (reach[j] && TokenMatches(t, text[static_cast<qsizetype>(j)]))
                    next[j + 1] = 1;
            }
        }
        reach.swap(next);
    }
    return reach.back() != 0;
}

// Multiplier and addend of the key sequence; Encrypt and Decrypt rely on the same values, so
// changing either makes earlier output undecodable.
constexpr quint32 kScrambleMul = 52845;
constexpr quint32 kScrambleAdd = 22719;

// The key runs on with each scrambled unit; unsigned, so the products wrap instead of overflowing.
inline quint16 NextKey(quint16 scrambled, quint16 key)
{
    return static_cast<quint16>((quint32(scrambled) + key) * kScrambleMul + kScrambleAdd);
}

} // namespace

// ---- Cutting at markers and positions ----

QString TKVStrings::After(const QString &subStr, const QString &s)
{
    // An empty or missing marker gives an empty result, and the search is case-sensitive.
    // After("=", "a=b=c") gives "b=c".
    if (subStr.isEmpty())
        return QString();
    const qsizetype i = s.indexOf(subStr);
    return i < 0 ? QString() : s.mid(i + subStr.size());
}

QString TKVStrings::AfterLast(const QString &subStr, const QString &s)
{
    // Same rules as After but from the last occurrence: AfterLast("=", "a=b=c") gives "c".
    if (subStr.isEmpty())
        return QString();
    const qsizetype i = s.lastIndexOf(subStr);
    return i < 0 ? QString() : s.mid(i + subStr.size());
}

QString TKVStrings::Before(const QString &subStr, const QString &s)
{
    // Unlike After, a missing or empty marker returns the whole string: Before("=", "key") is
    // "key".
    if (subStr.isEmpty())
        return s;
    const qsizetype i = s.indexOf(subStr);
    return i < 0 ? s : s.left(i);
}

QString TKVStrings::Between(const QString &left, const QString &right, bool ignoreCase, const QString &s)
{
    // Both markers must be non-empty; the right one is searched only after the end of the first
    // left one, so Between("[", "]", false, "x[a]b]") gives "a".
    if (left.isEmpty() || right.isEmpty())
        return QString();
    const Qt::CaseSensitivity cs = ignoreCase ? Qt::CaseInsensitive : Qt::CaseSensitive;
    const qsizetype l = s.indexOf(left, 0, cs);
    if (l < 0)
        return QString();
    const qsizetype start = l + left.size();
    const qsizetype r = s.indexOf(right, start, cs);
    return r < 0 ? QString() : s.mid(start, r - start);
}

QString TKVStrings::Between(QChar left, QChar right, const QString &s)
{
    // The right character is searched from one past the left, so equal characters work:
    // Between('|', '|', "x|ab|c") gives "ab".
    const qsizetype l = s.indexOf(left);
    if (l < 0)
        return QString();
    const qsizetype r = s.indexOf(right, l + 1);
    return r < 0 ? QString() : s.mid(l + 1, r - l - 1);
}

QString TKVStrings::RestOf(const QString &s, qsizetype n)
{
    // n is 1-based and values below 1 count as 1: RestOf("abcdef", 3) is "cdef".
    return s.mid(std::max<qsizetype>(n, 1) - 1);
}

QString TKVStrings::Left(const QString &s, qsizetype count)
{
    // A count of zero or below gives an empty string rather than being passed to QString::left.
    return count <= 0 ? QString() : s.left(count);
}

QString TKVStrings::Right(const QString &s, qsizetype count)
{
    return count <= 0 ? QString() : s.right(count);
}

QString TKVStrings::ChopRight(const QString &s, qsizetype n)
{
    if (n <= 0)
        return s;
    // ChopRight("abcdef", 2) is "abcd"; removing as many characters as s has or more gives an
    // empty string, and a non-positive n leaves s unchanged.
    return n >= s.size() ? QString() : s.left(s.size() - n);
}

QString TKVStrings::Mid(const QString &s, qsizetype start, qsizetype count)
{
    if (count <= 0)
        return QString();
    // start is 1-based and clamped to 1, and the count is clamped to what remains: Mid("abcdef",
    // 2, 3) is "bcd", Mid("abc", 3, 5) is "c".
    const qsizetype from = std::max<qsizetype>(start, 1) - 1;
    if (from >= s.size())
        return QString();
    return s.mid(from, std::min(count, s.size() - from));
}

bool TKVStrings::Contains(const QString &subStr, const QString &s)
{
    // Case is ignored, and an empty subStr is never contained, whereas HasPrefix and HasSuffix
    // treat an empty affix as present.
    return !subStr.isEmpty() && s.contains(subStr, Qt::CaseInsensitive);
}

bool TKVStrings::HasPrefix(const QString &prefix, const QString &s)
{
    return prefix.isEmpty() || s.startsWith(prefix, Qt::CaseInsensitive);
}

bool TKVStrings::HasSuffix(const QString &suffix, const QString &s)
{
    return suffix.isEmpty() || s.endsWith(suffix, Qt::CaseInsensitive);
}

qsizetype TKVStrings::LastPosOf(const QString &subStr, const QString &s)
{
    // The result is 1-based, so 0 means not found (lastIndexOf gives -1); an empty subStr also
    // gives 0. LastPosOf("b", "abab") is 4.
    if (subStr.isEmpty())
        return 0;
    return s.lastIndexOf(subStr) + 1;
}

qsizetype TKVStrings::IndexOf(const QString &s, const TKVStringArray &items, bool raiseIfMissing)
{
    for (qsizetype i = 0; i < items.size(); ++i) {
        // Case-insensitive; the first equal item wins, so a later duplicate in items is never
        // returned.
        if (items[i].compare(s, Qt::CaseInsensitive) == 0)
            return i;
    }
    if (raiseIfMissing)
        throw EKVException(QStringLiteral("[TKVStrings]: Index out of bounds!"));
    return -1;
}

qsizetype TKVStrings::CountChars(const QString &s, QChar aChar)
{
    return s.count(aChar);
}

// ---- Affixes, padding, defaults ----

QString TKVStrings::EnsurePrefix(const QString &prefix, const QString &s, bool doIt)
{
    if (!doIt || HasPrefix(prefix, s))
        return s;
    return prefix + s;
}

QString TKVStrings::EnsureSuffix(const QString &suffix, const QString &s, bool doIt)
{
    if (!doIt || HasSuffix(suffix, s))
        return s;
    return s + suffix;
}

QString TKVStrings::EnsureNoPrefix(const QString &prefix, const QString &s, bool doIt)
{
    // Removes one occurrence only: EnsureNoPrefix("a", "aab") is "ab".
    if (!doIt || prefix.isEmpty() || !s.startsWith(prefix, Qt::CaseInsensitive))
        return s;
    return s.mid(prefix.size());
}

QString TKVStrings::EnsureNoSuffix(const QString &suffix, const QString &s, bool doIt)
{
    if (!doIt || suffix.isEmpty() || !s.endsWith(suffix, Qt::CaseInsensitive))
        return s;
    return s.left(s.size() - suffix.size());
}

QString TKVStrings::SurroundWith(const QString &left, const QString &right, const QString &s, bool doIt)
{
    if (!doIt)
        return s;
    // Each side is added only if missing. A lone character serving as both sides is doubled: with
    // left and right "'" and s empty, the prefix step gives "'", the suffix test finds it already
    // ends with "'", and the size check makes it "''".
    QString result = EnsureSuffix(right, EnsurePrefix(left, s));
    if (result.size() == 1 && left.compare(right, Qt::CaseInsensitive) == 0)
        result += right;
    return result;
}

QString TKVStrings::RelieveOf(const QString &chars, const QString &s, bool doIt)
{
    if (!doIt)
        return s;
    // chars is matched as a whole string, not as a set, and at most one copy goes from each end,
    // ignoring case: RelieveOf("'", "'x'") is "x", RelieveOf("ab", "abxab") is "x".
    return EnsureNoSuffix(chars, EnsureNoPrefix(chars, s));
}

QString TKVStrings::FillLeft(const QString &s, QChar fillChar, qsizetype fillCount)
{
    // FillLeft("7", '0', 3) gives "007"; a string already fillCount long or longer is returned
    // uncut.
    if (s.size() >= fillCount)
        return s;
    return QString(fillCount - s.size(), fillChar) + s;
}

QString TKVStrings::FillRight(const QString &s, QChar fillChar, qsizetype fillCount)
{
    if (s.size() >= fillCount)
        return s;
    return s + QString(fillCount - s.size(), fillChar);
}

// All positions refer to the original text, so the result is built in one pass from the
// sorted positions (the same as inserting from the highest position down).
QString TKVStrings::Inject(const QString &s, const QList<qsizetype> &positions, const QString &affix)
{
    // Positions outside 0..size are dropped; duplicates stay, so a repeated position inserts the
    // affix twice. Example s "abcd", positions {3, 1, 9}, affix "-": 9 is dropped and the sorted
    // {1, 3} give "a-bc-d".
    QList<qsizetype> sorted;
    sorted.reserve(positions.size());
    for (const qsizetype p : positions) {
        if (p >= 0 && p <= s.size())
            sorted.append(p);
    }
    std::sort(sorted.begin(), sorted.end());
    QString result;
    result.reserve(s.size() + sorted.size() * affix.size());
    qsizetype from = 0;
    for (const qsizetype p : sorted) {
        result += QStringView(s).mid(from, p - from);
        result += affix;
        from = p;
    }
    result += QStringView(s).mid(from);
    return result;
}

QString TKVStrings::Inject(const QString &s, qsizetype position, const QString &affix)
{
    // Inserts affix after each full group of position characters, the last full group included:
    // "abcdef" with 2 and "-" gives "ab-cd-ef-", and "abcde" gives "ab-cd-e".
    if (position <= 0 || s.isEmpty())
        return s;
    QString result;
    result.reserve(s.size() + s.size() / position * affix.size());
    for (qsizetype p = 0; p + position <= s.size(); p += position) {
        result += QStringView(s).mid(p, position);
        result += affix;
    }
    // s.size() / position * position is where the last full group ends, so only the shorter
    // leftover tail is appended here.
    result += QStringView(s).mid(s.size() / position * position);
    return result;
}

QString TKVStrings::Default(const QString &s, const QString &aDefault)
{
    return s.isEmpty() ? aDefault : s;
}

QString TKVStrings::Overwrite(const QString &s, const QString &condition, const QString &overwriteText)
{
    // Whole-string comparison ignoring case: Overwrite("N/A", "n/a", "") gives "", while any other
    // text passes unchanged.
    return s.compare(condition, Qt::CaseInsensitive) == 0 ? overwriteText : s;
}

QString TKVStrings::Truncate(const QString &s, qsizetype maxLength)
{
    // The ellipsis comes on top of maxLength, so the result can be three characters longer:
    // Truncate("abcdef", 3) is "abc...". A negative maxLength keeps no characters and gives just
    // "...".
    if (s.size() <= maxLength)
        return s;
    return s.left(std::max<qsizetype>(maxLength, 0)) + QStringLiteral("...");
}

QString TKVStrings::Trim(const QString &s)
{
    return Trimmed(s);
}

// ---- Letter case ----

QString TKVStrings::LowerCase(const QString &s)
{
    // Only ASCII letters change; 'Ä' and every other character are copied, so the result does not
    // depend on the locale.
    QString out = s;
    for (QChar &ch : out) {
        if (ch.unicode() >= u'A' && ch.unicode() <= u'Z')
            ch = QChar(ch.unicode() + 32);
    }
    return out;
}

QString TKVStrings::UpperCase(const QString &s)
{
    QString out = s;
    for (QChar &ch : out) {
        if (ch.unicode() >= u'a' && ch.unicode() <= u'z')
            ch = QChar(ch.unicode() - 32);
    }
    return out;
}

QString TKVStrings::LowerFirst(const QString &s)
{
    // A string of one character is returned unchanged; longer ones get their first character
    // converted by the system locale.
    if (s.size() <= 1)
        return s;
    return QLocale::system().toLower(s.left(1)) + s.mid(1);
}

QString TKVStrings::UpperFirst(const QString &s)
{
    if (s.size() <= 1)
        return s;
    return QLocale::system().toUpper(s.left(1)) + s.mid(1);
}

QString TKVStrings::CamelCase(const QString &s)
{
    // Lowers everything, then raises the first character: "hELLO wORLD" becomes "Hello world".
    return UpperFirst(QLocale::system().toLower(s));
}

// ---- Character filters and removal ----

QString TKVStrings::Keep(const QString &s, const QString &chars)
{
    return Filter(s, [&](char16_t c) { return chars.contains(QChar(c)); });
}

QString TKVStrings::Keep(const QString &s, const QString &chars, const QString &replace)
{
    // Each character not in chars is replaced by the whole replace string, so the length changes
    // when replace is not one character: Keep("a-b", "ab", "") is "ab".
    QString out;
    out.reserve(s.size());
    for (const QChar ch : s) {
        if (chars.contains(ch))
            out += ch;
        else
            out += replace;
    }
    return out;
}

QString TKVStrings::KeepUntil(const QString &s, const QString &chars)
{
    // Returns the text before the first character that is in chars, or all of s when none occurs:
    // KeepUntil("name=val", "=:") is "name".
    for (qsizetype i = 0; i < s.size(); ++i) {
        if (chars.contains(s[i]))
            return s.left(i);
    }
    return s;
}

QString TKVStrings::KeepAlpha(const QString &s)
{
    return Filter(s, IsLetter);
}

QString TKVStrings::KeepNumeric(const QString &s)
{
    return Filter(s, IsDigit);
}

QString TKVStrings::KeepAlphaNumeric(const QString &s)
{
    return Filter(s, [](char16_t c) { return IsLetter(c) || IsDigit(c); });
}

QString TKVStrings::Strip(const QString &s, const QString &chars)
{
    // Removes every occurrence of each character of chars wherever it stands, whereas StripLeft
    // and StripRight work only at the ends.
    return Filter(s, [&](char16_t c) { return !chars.contains(QChar(c)); });
}

QString TKVStrings::StripNot(const QString &s, const QString &chars)
{
    return Keep(s, chars);
}

QString TKVStrings::StripNonAlpha(const QString &s)
{
    return KeepAlpha(s);
}

QString TKVStrings::StripNonNumeric(const QString &s)
{
    return KeepNumeric(s);
}

QString TKVStrings::StripNonAlphaNumeric(const QString &s)
{
    return KeepAlphaNumeric(s);
}

QString TKVStrings::StripLeft(const QString &s, const QList<QChar> &chars, bool ignoreCase)
{
    qsizetype i = 0;
    // Stops at the first character outside the set: StripLeft("00120", {'0'}, false) is "120", and
    // StripRight with the same set would give "0012".
    while (i < s.size() && InSet(s[i], chars, ignoreCase))
        ++i;
    return s.mid(i);
}

QString TKVStrings::StripRight(const QString &s, const QList<QChar> &chars, bool ignoreCase)
{
    qsizetype e = s.size();
    while (e > 0 && InSet(s[e - 1], chars, ignoreCase))
        --e;
    return s.left(e);
}

QString TKVStrings::Strip(const QString &s, const TKVStringArray &patterns)
{
    QString result = s;
    for (const QString &p : patterns) {
        // Patterns are removed in the given order, each everywhere and ignoring case; empty
        // patterns are skipped.
        if (!p.isEmpty())
            result.remove(p, Qt::CaseInsensitive);
    }
    return result;
}

QString TKVStrings::Remove(const QString &s, const TKVStringArray &patterns)
{
    return Strip(s, patterns);
}

QString TKVStrings::Remove(const QString &s, const QString &pattern)
{
    return Strip(s, TKVStringArray{pattern});
}

// ---- Replacing ----

QString TKVStrings::Replace(const QString &s, const QString &oldPattern, const QString &newPattern)
{
    // An empty oldPattern returns s unchanged; otherwise all matches are replaced, ignoring case.
    if (oldPattern.isEmpty())
        return s;
    QString result = s;
    result.replace(oldPattern, newPattern, Qt::CaseInsensitive);
    return result;
}

QString TKVStrings::Replace(const QString &s, const QList<TStrReplacePattern> &patterns)
{
    QString result = s;
    // Patterns run in order on the running result, so a later pattern also sees text that an
    // earlier one inserted.
    for (const TStrReplacePattern &p : patterns)
        result = Replace(result, p.OldPattern, p.NewPattern);
    return result;
}

QString TKVStrings::Replace(const QString &s, const TKVStringArray &pairs)
{
    QString result = s;
    // pairs holds old, new, old, new and so on; an odd last entry has no partner and its matches
    // are removed.
    for (qsizetype i = 0; i < pairs.size(); i += 2)
        result = Replace(result, pairs[i], i + 1 < pairs.size() ? pairs[i + 1] : QString());
    return result;
}

QString TKVStrings::Replace(const QString &s, const TKVStringArray &patterns, bool ignoreCase,
                            const QString &newPattern)
{
    QString result = s;
    for (const QString &p : patterns) {
        if (!p.isEmpty())
            result.replace(p, newPattern, ignoreCase ? Qt::CaseInsensitive : Qt::CaseSensitive);
    }
    return result;
}

// ---- Encodings and digests ----

QString TKVStrings::EncodeHTTP(const QString &s)
{
    static constexpr char kHex[] = "0123456789abcdef";
    // Works on the bytes from EncodeAnsi. Letters, '_', digits and "!$'()*-.@" pass, a space
    // becomes '+', and each other byte becomes '%' with two lower-case hex digits: "a b&" gives
    // "a+b%26".
    const QByteArray bytes = EncodeAnsi(s);
    QString out;
    out.reserve(bytes.size() * 3);
    for (const char b : bytes) {
        const auto c = static_cast<unsigned char>(b);
        // The c != 0 test matters because strchr also finds the terminating zero, which would let
        // a NUL byte through unescaped.
        if (IsLetter(c) || IsDigit(c) || (c != 0 && std::strchr("!$'()*-.@", c))) {
            out += QChar(c);
        } else if (c == ' ') {
            out += u'+';
        } else {
            out += u'%';
            out += QLatin1Char(kHex[c >> 4]);
            out += QLatin1Char(kHex[c & 0xF]);
        }
    }
    return out;
}

QString TKVStrings::DecodeHTTP(const QString &s)
{
    const auto hexValue = [](QChar ch) -> int {
        const char16_t c = ch.unicode();
        if (IsDigit(c))
            return c - u'0';
        if (c >= u'a' && c <= u'f')
            return c - u'a' + 10;
        if (c >= u'A' && c <= u'F')
            return c - u'A' + 10;
        return -1;
    };
    QByteArray bytes;
    bytes.reserve(s.size());
    // Unescaped text is collected as runs from runStart to the current index and converted to
    // UTF-8 by flush, so the buffer mixes those bytes with decoded %XX bytes before one final
    // decode.
    qsizetype runStart = 0;
    qsizetype i = 0;
    const auto flush = [&](qsizetype end) {
        if (end > runStart)
            bytes += QStringView(s).mid(runStart, end - runStart).toUtf8();
    };
    while (i < s.size()) {
        const QChar ch = s[i];
        if (ch == u'+') {
            flush(i);
            bytes += ' ';
            runStart = ++i;
        } else if (ch == u'%') {
            flush(i);
            // "%%" is accepted as an escaped percent sign besides "%25".
            if (i + 1 < s.size() && s[i + 1] == u'%') {
                bytes += '%';
                i += 2;
            } else if (i + 2 >= s.size()) {
                throw EKVException(
                    QStringLiteral("[TKVStrings]: Error while decoding url-encoded string (%XX) at position %1!")
                        .arg(i + 1));
            } else {
                const int hi = hexValue(s[i + 1]);
                const int lo = hexValue(s[i + 2]);
                if (hi < 0 || lo < 0)
                    throw EKVException(QStringLiteral("[TKVStrings]: Invalid url-encoded char (%1) at position %2!")
                                           .arg(s.mid(i, 3))
                                           .arg(i + 1));
                // "%C3%A4" gives the two bytes of a UTF-8 'ä'.
                bytes += static_cast<char>(hi * 16 + lo);
                i += 3;
            }
            runStart = i;
        } else {
            ++i;
        }
    }
    flush(i);
    // Not DecodeAnsi: an encoded U+FEFF at the start is text here, not a file's byte-order mark.
    if (!IsValidUtf8(bytes))
        return DecodeWindows1252(bytes);
    // Only valid UTF-8 reaches here; a lone "%E4" is invalid UTF-8 and took the Windows-1252
    // branch above, which also gives 'ä'.
    QStringDecoder utf8(QStringConverter::Utf8, QStringConverter::Flag::ConvertInitialBom);
    return utf8.decode(bytes);
}

QString TKVStrings::EncodeHTML(const QString &s)
{
    QString out;
    out.reserve(s.size());
    for (const QChar ch : s) {
        // Only the double quote and the listed Latin-1 characters become named entities; every
        // other character, '&', '<' and '>' included, is copied as it is. DecodeHTML reverses this
        // set plus "&amp;".
        switch (ch.unicode()) {
        case u'"': out += QStringLiteral("&quot;"); break;
        case 0x00A9: out += QStringLiteral("&copy;"); break;
        case 0x00C4: out += QStringLiteral("&Auml;"); break;
        case 0x00D6: out += QStringLiteral("&Ouml;"); break;
        case 0x00DC: out += QStringLiteral("&Uuml;"); break;
        case 0x00DF: out += QStringLiteral("&szlig;"); break;
        case 0x00E4: out += QStringLiteral("&auml;"); break;
        case 0x00F6: out += QStringLiteral("&ouml;"); break;
        case 0x00FC: out += QStringLiteral("&uuml;"); break;
        default: out += ch; break;
        }
    }
    return out;
}

QString TKVStrings::DecodeHTML(const QString &s)
{
    // ORDER: "&amp;" comes after the umlauts and before "&quot;", so "&amp;quot;" gives a quote.
    static const std::pair<QString, QString> kEntities[] = {
        {QStringLiteral("&uuml;"), QString(QChar(0x00FC))}, {QStringLiteral("&ouml;"), QString(QChar(0x00F6))},
        {QStringLiteral("&auml;"), QString(QChar(0x00E4))}, {QStringLiteral("&Uuml;"), QString(QChar(0x00DC))},
        {QStringLiteral("&Ouml;"), QString(QChar(0x00D6))}, {QStringLiteral("&Auml;"), QString(QChar(0x00C4))},
        {QStringLiteral("&szlig;"), QString(QChar(0x00DF))}, {QStringLiteral("&copy;"), QString(QChar(0x00A9))},
        {QStringLiteral("&amp;"), QStringLiteral("&")},      {QStringLiteral("&quot;"), QStringLiteral("\"")},
    };
    QString result = s;
    // Each entity is replaced everywhere, case-sensitively, in table order, so "&AUML;" stays as
    // it is.
    for (const auto &[entity, text] : kEntities)
        result.replace(entity, text, Qt::CaseSensitive);
    return result;
}

QString TKVStrings::DecodeHTMLEntities(const QString &s)
{
    // Every round replaces a reference of at least four characters by one or two, so it ends.
    QString result = s;
    for (;;) {
        // Takes the first "&#...;" found; the replace below changes every copy of that same
        // reference at once.
        const QString number = Between(QStringLiteral("&#"), QStringLiteral(";"), true, result);
        if (number.isEmpty())
            return result;
        // The number goes through ParseInteger, so "&#65;" and "&#$41;" both give 'A'; text it
        // rejects, surrogate code points and values above U+10FFFF become '?'.
        const std::optional<qint64> code = ParseInteger(number, 32);
        QString replacement;
        if (code && *code >= 0 && *code <= 0x10FFFF && !(*code >= 0xD800 && *code <= 0xDFFF)) {
            const char32_t cp = static_cast<char32_t>(*code);
            replacement = QString::fromUcs4(&cp, 1);
        } else {
            replacement = QStringLiteral("?");
        }
        result.replace(QStringLiteral("&#") + number + u';', replacement, Qt::CaseInsensitive);
    }
}

QString TKVStrings::EncodeBase64(const QString &s)
{
    // UTF-8 bytes in Base64, split into lines of 76 characters joined by CR LF; the last line may
    // be shorter.
    const QByteArray encoded = s.toUtf8().toBase64();
    QString out;
    out.reserve(encoded.size() + encoded.size() / 76 * 2);
    for (qsizetype i = 0; i < encoded.size(); i += 76) {
        if (i > 0)
            out += QStringLiteral("\r\n");
        out += QLatin1StringView(encoded.constData() + i, std::min<qsizetype>(76, encoded.size() - i));
    }
    return Trimmed(out);
}

QString TKVStrings::DecodeBase64(const QString &s)
{
    // Line breaks such as those from EncodeBase64 are removed before decoding; the bytes are read
    // as UTF-8 and trimmed of blanks and control characters at both ends.
    QByteArray ascii = s.toLatin1();
    ascii.removeIf([](char c) { return c == '\r' || c == '\n'; });
    return Trimmed(QString::fromUtf8(QByteArray::fromBase64(ascii)));
}

QString TKVStrings::EncodeURL(const QString &s)
{
    static constexpr char kHex[] = "0123456789ABCDEF";
    QString text = Trimmed(s);
    const bool quoted = text.startsWith(u'"');
    if (quoted)
        text = RelieveOf(QStringLiteral("'"), text);
    QString out;
    out.reserve(text.size() * 3);
    const auto escapeByte = [&](unsigned byte) {
        out += u'%';
        out += QLatin1Char(kHex[(byte >> 4) & 0xF]);
        out += QLatin1Char(kHex[byte & 0xF]);
    };
    for (qsizetype i = 0; i < text.size(); ++i) {
        const char16_t c = text[i].unicode();
        // ASCII letters, '_', digits and "&-./:=?[]~" pass; a character up to U+00FF is escaped as
        // its single byte in upper-case hex ("ä" gives "%E4"), higher ones as UTF-8 bytes ("€"
        // gives "%E2%82%AC"). The c < 0x80 and c != 0 checks keep strchr on plain characters and
        // off the terminator.
        if (IsLetter(c) || IsDigit(c) || (c < 0x80 && c != 0 && std::strchr("&-./:=?[]~", static_cast<char>(c)))) {
            out += QChar(c);
        } else if (c <= 0xFF) {
            escapeByte(c);
        } else {
            // Above U+00FF: the UTF-8 bytes, so servers read a real percent-encoding.
            const qsizetype len = (QChar::isHighSurrogate(c) && i + 1 < text.size()
                                   && text[i + 1].isLowSurrogate()) ? 2 : 1;
            for (const char b : QStringView(text).mid(i, len).toUtf8())
                escapeByte(static_cast<unsigned char>(b));
            // Skips the low surrogate that was already encoded together with its high surrogate.
            i += len - 1;
        }
    }
    return quoted ? QStringLiteral("'") + out + QStringLiteral("'") : out;
}

QString TKVStrings::Checksum(const QString &s)
{
    return korvel::Checksum(s);
}

QString TKVStrings::MD5(const QString &s)
{
    // The digest of the UTF-8 bytes as upper-case hex, 32 characters for MD5; an OpenSSL failure
    // gives an empty string.
    const QByteArray bytes = s.toUtf8();
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    if (EVP_Digest(bytes.constData(), static_cast<size_t>(bytes.size()), digest, &length, EVP_md5(), nullptr) != 1)
        return QString();
    return QString::fromLatin1(QByteArray(reinterpret_cast<const char *>(digest), length).toHex().toUpper());
}

QString TKVStrings::Encrypt(const QString &s, quint16 key)
{
    QString out;
    out.reserve(s.size() * 4);
    quint16 k = key;
    for (const QChar ch : s) {
        // Each UTF-16 unit is XORed with the running key and written as four upper-case hex
        // digits, and the key then advances from that output unit, so Decrypt rebuilds the same
        // key sequence from the text alone. Example: "A" with key 0 gives "0041".
        const quint16 e = ch.unicode() ^ k;
        k = NextKey(e, k);
        out += QStringLiteral("%1").arg(e, 4, 16, QLatin1Char('0')).toUpper();
    }
    return out;
}

QString TKVStrings::Decrypt(const QString &s, quint16 key)
{
    // Input must be whole groups of four hex digits; a wrong length or any non-hex character gives
    // an empty string, never partial text.
    if (s.size() % 4 != 0)
        return QString();
    QString out;
    out.reserve(s.size() / 4);
    quint16 k = key;
    for (qsizetype i = 0; i < s.size(); i += 4) {
        bool ok = false;
        const QStringView group = QStringView(s).mid(i, 4);
        for (const QChar ch : group) {
            if (!IsDigit(ch.unicode()) && !(ch.unicode() >= u'A' && ch.unicode() <= u'F')
                && !(ch.unicode() >= u'a' && ch.unicode() <= u'f'))
                return QString();
        }
        const auto e = static_cast<quint16>(group.toUInt(&ok, 16));
        if (!ok)
            return QString();
        out += QChar(static_cast<char16_t>(e ^ k));
        // The key advances from the encrypted unit e, not from the decoded character, matching the
        // order in Encrypt.
        k = NextKey(e, k);
    }
    return out;
}

// ---- Conversions and tests ----

QString TKVStrings::AsString(const QString &s, const QString &aDefault)
{
    return Default(s, aDefault);
}

int TKVStrings::AsInteger(const QString &s, int aDefault)
{
    // Values outside the 32-bit range are rejected by ParseInteger and give aDefault rather than a
    // truncated number; "$FFFFFFFF" gives -1.
    const auto v = ParseInteger(s, 32);
    return v ? static_cast<int>(*v) : aDefault;
}

qint64 TKVStrings::AsInt64(const QString &s, qint64 aDefault)
{
    return ParseInteger(s, 64).value_or(aDefault);
}

double TKVStrings::AsFloat(const QString &s, double aDefault, TKVLanguageFormat languageFormat)
{
    QString text = s;
    // lfGerman turns every '.' into ',' and lfEnglish every ',' into '.' before parsing with
    // FormatSettings(); any other format parses the text unchanged.
    if (languageFormat == lfGerman)
        text.replace(u'.', u',');
    else if (languageFormat == lfEnglish)
        text.replace(u',', u'.');
    return TryStrToFloat(text, FormatSettings()).value_or(aDefault);
}

bool TKVStrings::AsBoolean(const QString &s, bool aDefault)
{
    // Tried in order: an integer (non-zero is true), then a float, then "True" or "False" ignoring
    // case, else aDefault. "0x0" and "0.0" are false, "2" is true.
    if (const auto i = ParseInteger(s, 64))
        return *i != 0;
    if (const auto f = TryStrToFloat(s, FormatSettings()))
        return *f != 0.0;
    if (s.compare(u"True", Qt::CaseInsensitive) == 0)
        return true;
    if (s.compare(u"False", Qt::CaseInsensitive) == 0)
        return false;
    return aDefault;
}

TDateTime TKVStrings::AsDateTime(const QString &s, TDateTime aDefault)
{
    return TryStrToDateTime(s, FormatSettings()).value_or(aDefault);
}

QString TKVStrings::AsName(const QString &s, QChar separator, const QString &aDefault)
{
    // The name is everything before the first separator, trimmed, or all of s when there is none:
    // "Port = 8080" gives "Port", while "=x" gives aDefault.
    const qsizetype i = s.indexOf(separator);
    const QString name = Trimmed(i < 0 ? s : s.left(i));
    return name.isEmpty() ? aDefault : name;
}

QString TKVStrings::AsValue(const QString &s, QChar separator, const QString &aDefault)
{
    const qsizetype i = s.indexOf(separator);
    // Without a separator there is no value; with one, everything after the first separator is
    // trimmed and kept, so "a=b=c" gives "b=c".
    if (i < 0)
        return aDefault;
    const QString value = Trimmed(s.mid(i + 1));
    return value.isEmpty() ? aDefault : value;
}

bool TKVStrings::IsBlank(const QString &s)
{
    // Blank means empty after Trimmed, so a string of only spaces, tabs or line breaks counts as
    // blank.
    return Trimmed(s).isEmpty();
}

bool TKVStrings::IsValidEmail(const QString &s, bool allowEmptyAddresses)
{
    if (allowEmptyAddresses && IsBlank(s))
        return true;
    return MatchesMask(s, u"[A-Z0-9]*[A-Z0-9]@[A-Z0-9]*[A-Z0-9].[A-Z0-9]*");
}

bool TKVStrings::IsValidUrlSchema(const QString &s)
{
    // Only the scheme is tested, ignoring case; nothing after "://" is checked.
    return s.startsWith(u"http://", Qt::CaseInsensitive) || s.startsWith(u"https://", Qt::CaseInsensitive);
}

bool TKVStrings::IsInteger(const QString &s)
{
    // Hex forms count too: "$FF" and "0x10" are integers.
    return ParseInteger(s, 64).has_value();
}

bool TKVStrings::IsFloat(const QString &s)
{
    // An integer text is never a float here: "12" gives false and "1.5" true, with '.' as the
    // decimal separator for this test.
    if (IsInteger(s))
        return false;
    TKVFormatSettings pointFormat;
    pointFormat.DecimalSeparator = u'.';
    return TryStrToFloat(s, pointFormat).has_value();
}

bool TKVStrings::IsNumeric(const QString &s)
{
    return IsInteger(s) || IsFloat(s);
}

// ---- Joining, fields and sorting ----

QString TKVStrings::JoinPlain(const QString &current, const QString &value, const QString &separator, bool doIt)
{
    // Empty values are skipped and the first value gets no separator: ("", "a", ",") gives "a",
    // then ("a", "b", ",") gives "a,b".
    if (!doIt || value.isEmpty())
        return current;
    return current.isEmpty() ? value : current + separator + value;
}

QString TKVStrings::JoinValue(const QString &current, const QString &format, const QVariantList &args,
                              const QString &separator, bool doIt)
{
    if (!doIt)
        return current;
    // The formatted text goes through JoinPlain, so a format that yields an empty string adds
    // nothing.
    return JoinPlain(current, FormatLenient(format, args), separator, doIt);
}

QString TKVStrings::AppendIf(const QString &s, const QString &str, bool doIt)
{
    return doIt ? s + str : s;
}

TKVStringArray TKVStrings::SplitDelimited(const QString &s, QChar delimiter)
{
    TKVStringArray fields;
    const qsizetype n = s.size();
    qsizetype p = 0;
    const auto skipBlanks = [&] {
        while (p < n && IsBlankChar(s[p]))
            ++p;
    };
    skipBlanks();
    // Fields end at the delimiter or at a blank, and blanks around delimiters are skipped: `a,
    // "b""c" ,` gives "a", `b"c` and an empty third field; "a,,b" keeps its empty middle field,
    // and "a b" gives two fields.
    while (p < n) {
        QString field;
        // Inside quotes a doubled quote stands for one quote, and blanks and delimiters are kept;
        // a missing closing quote takes the field to the end of s.
        if (s[p] == u'"') {
            ++p;
            while (p < n) {
                if (s[p] == u'"') {
                    ++p;
                    if (p >= n || s[p] != u'"')
                        break;
                }
                field += s[p];
                ++p;
            }
        } else {
            const qsizetype start = p;
            while (p < n && !IsBlankChar(s[p]) && s[p] != delimiter)
                ++p;
            field = s.mid(start, p - start);
        }
        fields.append(field);
        skipBlanks();
        if (p < n && s[p] == delimiter) {
            // A delimiter as the very last character adds an empty final field; a delimiter
            // followed only by blanks does not.
            if (p + 1 == n)
                fields.append(QString());
            ++p;
            skipBlanks();
        }
    }
    return fields;
}

QString TKVStrings::Extract(const QString &s, qsizetype index, const QString &aDefault, QChar separator)
{
    if (index < 0)
        return aDefault;
    const TKVStringArray fields = SplitDelimited(s, separator);
    // index is 0-based; an index past the end or an empty field gives aDefault.
    if (index >= fields.size() || fields[index].isEmpty())
        return aDefault;
    return fields[index];
}

QString TKVStrings::Extract(const QString &s, qsizetype fromIndex, qsizetype toIndex, const QString &aDefault,
                            QChar separator)
{
    if (toIndex < fromIndex)
        return QString();
    const TKVStringArray fields = SplitDelimited(s, separator);
    QString result;
    // fromIndex is clamped to 0 and toIndex to the last field; toIndex below fromIndex gives an
    // empty string, not aDefault.
    const qsizetype last = std::min(toIndex, fields.size() - 1);
    for (qsizetype i = std::max<qsizetype>(fromIndex, 0); i <= last; ++i)
        result = JoinValue(result, fields[i].isEmpty() ? aDefault : fields[i], QString(separator));
    return result;
}

QString TKVStrings::FormatGroups(const QString &pattern, const QString &s)
{
    // Only the lengths of the pattern words matter: with pattern "XXXX,XXXX" and s "DE12 3456
    // 7890", spaces are removed, "DE12" and "3456" are cut, and the rest "7890" is appended as one
    // more group, giving "DE12 3456 7890". Empty words are skipped.
    const TKVStringArray words = SplitDelimited(pattern, u',');
    QString text = s;
    text.remove(u' ');
    QStringList groups;
    qsizetype pos = 0;
    for (const QString &word : words) {
        if (pos >= text.size())
            break;
        if (word.isEmpty())
            continue;
        groups.append(text.mid(pos, word.size()));
        pos += word.size();
    }
    if (pos < text.size())
        groups.append(text.mid(pos));
    return groups.join(u' ');
}

bool TKVStrings::ParseVersion(const QString &s, int &major, int &minor, int &part3, int &part4)
{
    // All four parts are reset first, so missing parts read as 0; a part that is no integer reads
    // as 0 and parts past the fourth are ignored: "1.2.x" gives 1, 2, 0, 0. Only an empty s
    // returns false.
    major = minor = part3 = part4 = 0;
    if (s.isEmpty())
        return false;
    const QStringList parts = s.split(u'.');
    int *const out[] = {&major, &minor, &part3, &part4};
    for (qsizetype i = 0; i < std::min<qsizetype>(parts.size(), 4); ++i)
        *out[i] = AsInteger(parts[i], 0);
    return true;
}

int TKVStrings::CompareVersions(const QString &a, const QString &b)
{
    int pa[4], pb[4];
    ParseVersion(a, pa[0], pa[1], pa[2], pa[3]);
    ParseVersion(b, pb[0], pb[1], pb[2], pb[3]);
    for (int i = 0; i < 4; ++i) {
        if (pa[i] != pb[i])
            return pa[i] < pb[i] ? -1 : 1;
    }
    return 0;
}

int TKVStrings::NaturalCompare(const QString &a, const QString &b)
{
    return korvel::NaturalCompare(a, b);
}

void TKVStrings::ToSpeech(const QString &s)
{
    TKVSpeech::Speak(s);
}

} // namespace korvel
