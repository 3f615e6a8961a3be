#pragma once

#include <korvel/formatsettings.h>

#include <QList>
#include <QString>
#include <QStringList>
#include <QVariantList>

#include <concepts>

namespace korvel {

/// A dynamic array of strings.
using TKVStringArray = QStringList;

/// The string toolkit: static functions on plain texts that never change their arguments.
///
/// Rules that macros see and that every function keeps:
/// - Markers are searched case-sensitively and from the left unless a function says otherwise;
///   an empty marker is never found; an empty text gives an empty result.
/// - Positions count from 1 (0 = not found); indexes into arrays count from 0.
/// - Letters are A-Z, a-z and "_"; digits 0-9; umlauts and anything above U+00FF are neither.
/// - Nothing raises, except DecodeHTTP on a malformed escape and IndexOf when asked to
///   (EKVException).
/// - Any thread may call them; ToSpeech returns once the text was spoken (see TKVSpeech).
class TKVStrings
{
public:
    struct TStrReplacePattern
    {
        QString OldPattern;
        QString NewPattern;
    };

    TKVStrings() = delete;

    // Cutting at markers and positions

    /// The text after the first `subStr`; empty when it does not occur.
    static QString After(const QString &subStr, const QString &s);
    /// The text after the whole last `subStr`; empty when it does not occur.
    static QString AfterLast(const QString &subStr, const QString &s);
    /// The text before the first `subStr`; all of `s` when it does not occur.
    static QString Before(const QString &subStr, const QString &s);
    /// The text between the first `left` and the nearest `right` after it; empty when either is
    /// missing or when `right` follows `left` at once.
    static QString Between(const QString &left, const QString &right, bool ignoreCase, const QString &s);
    static QString Between(QChar left, QChar right, const QString &s);
    /// From position `n` (1-based) to the end.
    static QString RestOf(const QString &s, qsizetype n);
    static QString Left(const QString &s, qsizetype count);
    static QString Right(const QString &s, qsizetype count);
    /// `s` without its last `n` characters.
    static QString ChopRight(const QString &s, qsizetype n);
    /// `count` characters from position `start` (1-based).
    static QString Mid(const QString &s, qsizetype start, qsizetype count);
    /// Letter case ignored; false for an empty `subStr`.
    static bool Contains(const QString &subStr, const QString &s);
    /// Letter case ignored; an empty affix always matches.
    static bool HasPrefix(const QString &prefix, const QString &s);
    static bool HasSuffix(const QString &suffix, const QString &s);
    /// 1-based position of the last `subStr` (letter case counts), 0 when none.
    static qsizetype LastPosOf(const QString &subStr, const QString &s);
    /// 0-based index of the first element equal to `s` ignoring case; -1 when none, or
    /// EKVException "[TKVStrings]: Index out of bounds!" when `raiseIfMissing`.
    static qsizetype IndexOf(const QString &s, const TKVStringArray &items, bool raiseIfMissing = false);
    static qsizetype CountChars(const QString &s, QChar aChar);

    // Affixes, padding, defaults (letter case ignored; `doIt` false returns `s` unchanged)

    static QString EnsurePrefix(const QString &prefix, const QString &s, bool doIt = true);
    static QString EnsureSuffix(const QString &suffix, const QString &s, bool doIt = true);
    /// Removes one leading `prefix`.
    static QString EnsureNoPrefix(const QString &prefix, const QString &s, bool doIt = true);
    /// Removes one trailing `suffix`.
    static QString EnsureNoSuffix(const QString &suffix, const QString &s, bool doIt = true);
    /// EnsureSuffix(right, EnsurePrefix(left, s)); with equal markers a one-character result gets
    /// `right` once more, so an empty text in quotes becomes two quote characters.
    static QString SurroundWith(const QString &left, const QString &right, const QString &s, bool doIt = true);
    /// (`doIt` must be a real bool: a third text argument selects the form above.)
    template <std::same_as<bool> TBool = bool>
    static QString SurroundWith(const QString &leftRight, const QString &s, TBool doIt = true)
    {
        return SurroundWith(leftRight, leftRight, s, doIt);
    }
    /// One leading and one trailing `chars` removed (as in removing quotes).
    static QString RelieveOf(const QString &chars, const QString &s, bool doIt = true);
    static QString FillLeft(const QString &s, QChar fillChar, qsizetype fillCount);
    static QString FillRight(const QString &s, QChar fillChar, qsizetype fillCount);
    /// `affix` after each listed character position of the original `s` (0 = in front, the
    /// length = at the end; positions outside are ignored).
    static QString Inject(const QString &s, const QList<qsizetype> &positions, const QString &affix);
    /// `affix` after every `position` characters, up to and including the end.
    static QString Inject(const QString &s, qsizetype position, const QString &affix);
    static QString Default(const QString &s, const QString &aDefault);
    /// `overwriteText` when `s` equals `condition` ignoring case, else `s`.
    static QString Overwrite(const QString &s, const QString &condition, const QString &overwriteText);
    /// The first `maxLength` characters and "..." when `s` is longer, else `s`.
    static QString Truncate(const QString &s, qsizetype maxLength);
    /// Leading and trailing blanks and control characters (up to U+0020) removed.
    static QString Trim(const QString &s);

    // Letter case

    /// Only A-Z / a-z change; umlauts and other letters stay (stored switches and macros rely on it).
    static QString LowerCase(const QString &s);
    static QString UpperCase(const QString &s);
    /// The first character by the locale's rules; texts of one character stay unchanged.
    static QString LowerFirst(const QString &s);
    static QString UpperFirst(const QString &s);
    /// UpperFirst of the whole text in small letters by the locale's rules.
    static QString CamelCase(const QString &s);

    // Character filters and removal (`chars` is a set of characters)

    static QString Keep(const QString &s, const QString &chars);
    /// Characters of `chars` kept, each other one replaced by `replace`.
    static QString Keep(const QString &s, const QString &chars, const QString &replace);
    /// The characters before the first one that is in `chars`.
    static QString KeepUntil(const QString &s, const QString &chars);
    static QString KeepAlpha(const QString &s);
    static QString KeepNumeric(const QString &s);
    static QString KeepAlphaNumeric(const QString &s);
    static QString Strip(const QString &s, const QString &chars);
    static QString StripNot(const QString &s, const QString &chars);
    static QString StripNonAlpha(const QString &s);
    static QString StripNonNumeric(const QString &s);
    static QString StripNonAlphaNumeric(const QString &s);
    /// Without the leading / trailing run of characters from `chars`.
    static QString StripLeft(const QString &s, const QList<QChar> &chars, bool ignoreCase = false);
    static QString StripRight(const QString &s, const QList<QChar> &chars, bool ignoreCase = false);
    /// Every occurrence of each pattern removed, in order, letter case ignored.
    static QString Strip(const QString &s, const TKVStringArray &patterns);
    static QString Remove(const QString &s, const TKVStringArray &patterns);
    static QString Remove(const QString &s, const QString &pattern);

    // Replacing (left to right, inserted text is not scanned again)

    /// Letter case ignored.
    static QString Replace(const QString &s, const QString &oldPattern, const QString &newPattern);
    static QString Replace(const QString &s, const QList<TStrReplacePattern> &patterns);
    /// Old/new pairs in order; an odd last element is removed from `s`.
    static QString Replace(const QString &s, const TKVStringArray &pairs);
    static QString Replace(const QString &s, const TKVStringArray &patterns, bool ignoreCase,
                           const QString &newPattern);

    // Encodings and digests

    /// Form encoding of the UTF-8 bytes: letters, digits and ! $ ' ( ) * - . @ _ stay, a blank
    /// becomes "+", every other byte "%" and two lower-case hexadecimal digits.
    static QString EncodeHTTP(const QString &s);
    /// The reverse ("%%" is a percent sign); bytes that are not UTF-8 read as Windows-1252.
    /// EKVException on a cut or non-hexadecimal escape, naming the 0-based position of the
    /// character after "%".
    static QString DecodeHTTP(const QString &s);
    /// Only `"`, the copyright sign and the German umlauts and sharp s become entities; "&", "<"
    /// and ">" stay (macros pass mark-up through it).
    static QString EncodeHTML(const QString &s);
    /// The entities of EncodeHTML plus "&amp;", in a fixed order ("&amp;quot;" gives `"`).
    static QString DecodeHTML(const QString &s);
    /// Decimal references "&#NNN;"; a non-number gives "?".
    static QString DecodeHTMLEntities(const QString &s);
    /// Base64 of the UTF-8 bytes, CR LF after every 76 output characters.
    static QString EncodeBase64(const QString &s);
    static QString DecodeBase64(const QString &s);
    /// `s` trimmed; letters, digits and & - . / : = ? [ ] _ ~ stay; characters up to U+00FF
    /// become "%XX", characters above become their UTF-8 bytes, each "%XX". A text that begins
    /// with a double quote loses one single quote at each end and is returned in single quotes.
    static QString EncodeURL(const QString &s);
    /// The program's checksum (see korvel/checksum.h).
    static QString Checksum(const QString &s);
    /// MD5 of the UTF-8 bytes, 32 upper-case hexadecimal digits.
    static QString MD5(const QString &s);
    /// A keyed scramble of the UTF-16 units, written as upper-case hexadecimal (four digits per
    /// character). Not encryption in any strong sense: it only keeps text from the casual eye.
    static QString Encrypt(const QString &s, quint16 key);
    /// The exact reverse of Encrypt with the same key; empty for text Encrypt cannot have made.
    static QString Decrypt(const QString &s, quint16 key);

    // Conversions and tests: the As... functions return the default on bad input

    static QString AsString(const QString &s, const QString &aDefault);
    /// Decimal, or hexadecimal after "$" or "0x" (up to 32 bits, read as two's complement).
    static int AsInteger(const QString &s, int aDefault);
    static qint64 AsInt64(const QString &s, qint64 aDefault);
    /// In the process-wide format; lfGerman first turns every "." into ",", lfEnglish every ","
    /// into ".".
    static double AsFloat(const QString &s, double aDefault, TKVLanguageFormat languageFormat = lfDefault);
    /// A number: false when zero; "True"/"False" in any letter case.
    static bool AsBoolean(const QString &s, bool aDefault);
    /// A date and time in the process-wide format.
    static TDateTime AsDateTime(const QString &s, TDateTime aDefault);
    /// The trimmed part before / after the first `separator`; `aDefault` when it is empty. A text
    /// without the separator is all name and has the default value.
    static QString AsName(const QString &s, QChar separator, const QString &aDefault);
    static QString AsValue(const QString &s, QChar separator, const QString &aDefault);
    static bool IsBlank(const QString &s);
    static bool IsValidEmail(const QString &s, bool allowEmptyAddresses);
    static bool IsValidUrlSchema(const QString &s);
    /// A complete integer literal (as AsInt64 reads it).
    static bool IsInteger(const QString &s);
    /// Not an integer but a complete floating-point literal with "." as decimal point.
    static bool IsFloat(const QString &s);
    static bool IsNumeric(const QString &s);

    // Joining, fields and sorting

    /// `current` + (`separator` when `current` is not empty) + `value`; `current` when `value`
    /// is empty or `doIt` is false.
    /// (`doIt` must be a real bool, so that a call with format arguments cannot land here.)
    template <std::same_as<bool> TBool = bool>
    static QString JoinValue(const QString &current, const QString &value, const QString &separator,
                             TBool doIt = true)
    {
        return JoinPlain(current, value, separator, doIt);
    }
    /// The same with `value` formatted from `format` and `args` (the pattern itself when they do
    /// not fit).
    static QString JoinValue(const QString &current, const QString &format, const QVariantList &args,
                             const QString &separator, bool doIt = true);
    static QString AppendIf(const QString &s, const QString &str, bool doIt);
    /// Field `index` (0-based) of `s` as a delimited list (blanks separate too, double quotes
    /// group), or `aDefault` when it is missing or empty.
    static QString Extract(const QString &s, qsizetype index, const QString &aDefault = QString(),
                           QChar separator = u',');
    /// Fields `fromIndex` to `toIndex` that exist, an empty one as `aDefault`, joined with
    /// `separator` by JoinValue (empty ones skipped); empty when `toIndex` < `fromIndex`.
    static QString Extract(const QString &s, qsizetype fromIndex, qsizetype toIndex, const QString &aDefault,
                           QChar separator = u',');
    /// `s` without blanks, cut into groups as long as the words of `pattern`, joined by blanks; the
    /// rest follows as a last group.
    static QString FormatGroups(const QString &pattern, const QString &s);
    /// Up to four dot-separated integers (missing or non-numeric parts 0); false only for empty `s`.
    static bool ParseVersion(const QString &s, int &major, int &minor, int &part3, int &part4);
    /// The four numbers of ParseVersion compared one after the other ("1.10" > "1.9", missing
    /// parts 0): <0, 0 or >0. The one comparison for updates and macro versions.
    static int CompareVersions(const QString &a, const QString &b);
    static int NaturalCompare(const QString &a, const QString &b);
    /// Speaks a non-blank text through the speech program, without waiting; errors are ignored.
    static void ToSpeech(const QString &s);

    /// JoinValue without the template; for callers that hold the flag in a variable of another type.
    static QString JoinPlain(const QString &current, const QString &value, const QString &separator, bool doIt);

    /// Fields of a delimited list: split at `delimiter` and at blanks and control characters
    /// outside double quotes; a quoted field may hold both and "" stands for one quote; a
    /// delimiter at the very end adds an empty field.
    static TKVStringArray SplitDelimited(const QString &s, QChar delimiter);
};

} // namespace korvel
