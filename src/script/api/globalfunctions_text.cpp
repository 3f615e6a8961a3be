// The string table of the global script functions: thin bindings of the helper library's text
// routines, plus the few comparisons and hexadecimal forms of the old run-time library.
#include "globalfunctions_p.h"

#include <korvel/kvformat.h>
#include <korvel/kvstrings.h>

#include <script/api/zvtext.h>

#include <script/engine/hostapi.h>

#include <algorithm>
#include <cstdint>

namespace ziven::detail {

namespace {

using korvel::TKVStrings;
using zvengine::TCallContext;

// The old run-time library's SameText and CompareText fold only A-Z.
char16_t FoldAscii(char16_t c)
{
    // Only the 26 ASCII lower-case letters map to upper case, by subtracting 32, so 'a' and 'A'
    // compare equal while 'ä' and 'Ä' stay different.
    return c >= u'a' && c <= u'z' ? char16_t(c - 32) : c;
}

// The difference of the first two units that differ, else of the lengths.
std::int64_t CompareUnits(const QString &a, const QString &b, bool foldCase)
{
    // Compares UTF-16 code units up to the shorter length; for "abc" against "abd" the loop stops
    // at index 2 and returns 'c' - 'd' = -1.
    const qsizetype n = std::min(a.size(), b.size());
    for (qsizetype i = 0; i < n; ++i) {
        char16_t x = a[i].unicode();
        char16_t y = b[i].unicode();
        // Both sides are folded before comparing, so CompareText("Abc", "aBD") gives 'C' - 'D' =
        // -1, and the sign follows the upper-case values.
        if (foldCase) {
            x = FoldAscii(x);
            y = FoldAscii(y);
        }
        if (x != y)
            return std::int64_t(x) - std::int64_t(y);
    }
    // A common prefix leaves the length difference: "ab" against "abc" gives -1, and equal strings
    // give 0, which is what SameText tests.
    return std::int64_t(a.size()) - std::int64_t(b.size());
}

} // namespace

// rightJustified pads but never truncates, so digits is a minimum: Hex(255, 4) gives "00FF",
// Hex(0x12345, 4) gives "12345" and Hex(0, 1) gives "0".
QString Hex(std::uint32_t value, int digits)
{
    return QString::number(value, 16).toUpper().rightJustified(digits, u'0');
}

// Every element goes through QVariant::toString, keeping order and count, so a non-string element
// yields its text form rather than being dropped.
QStringList Strings(const QVariantList &list)
{
    QStringList out;
    out.reserve(list.size());
    for (const QVariant &v : list)
        out << v.toString();
    return out;
}


void RegisterStringFunctions(zvengine::THost &host)
{
    // Each declaration is the script-side signature; the lambda reads the arguments by zero-based
    // position in that signature, so c.Str(0) is the first parameter.
    const auto add = [&host](const char *decl, zvengine::TNativeFn fn) {
        host.AddFunction(QString::fromLatin1(decl), std::move(fn));
    };

    add("function Format(const S: string; const Params: array of const): string;",
        [](TCallContext &c) { c.Return(korvel::FormatLenient(c.Str(0), c.List(1))); });
    add("function FormatDate(const ADate: TDateTime): string;",
        [](TCallContext &c) { c.Return(FormatDateText(c.Float(0))); });
    // SkipSeconds picks the pattern: true gives "hh:nn", false gives "hh:nn:ss".
    add("function FormatTime(const ADate: TDateTime; const SkipSeconds: Boolean): string;", [](TCallContext &c) {
        c.Return(korvel::FormatDateTime(c.Bool(1) ? u"hh:nn" : u"hh:nn:ss", c.Float(0)));
    });
    // Today() is read on each call, so the relative wording follows the date of the call, not the
    // date of registration.
    add("function NaturalDate(const ADate: TDateTime): string;",
        [](TCallContext &c) { c.Return(NaturalDateText(c.Float(0), Today())); });
    // SameText and CompareText share one folded comparison; SameText only tests whether its result
    // is zero.
    add("function SameText(const S1, S2: string): Boolean;",
        [](TCallContext &c) { c.Return(CompareUnits(c.Str(0), c.Str(1), true) == 0); });
    add("function CompareText(S1, S2: string): Integer;",
        [](TCallContext &c) { c.Return(CompareUnits(c.Str(0), c.Str(1), true)); });
    add("function CompareStr(S1, S2: string): Integer;",
        [](TCallContext &c) { c.Return(CompareUnits(c.Str(0), c.Str(1), false)); });
    add("function LowerFirst(const S: string): string;",
        [](TCallContext &c) { c.Return(TKVStrings::LowerFirst(c.Str(0))); });
    add("function UpperFirst(const S: string): string;",
        [](TCallContext &c) { c.Return(TKVStrings::UpperFirst(c.Str(0))); });
    // The argument is cast to 32 bits and masked to its low 16, so -1 gives "FFFF" and 0x12345
    // gives "2345".
    add("function WordToHex(const Value: Word): string;",
        [](TCallContext &c) { c.Return(Hex(std::uint32_t(c.Int(0)) & 0xFFFF, 4)); });
    // Negative values show their two's complement through the unsigned cast: -1 gives "FFFFFFFF".
    add("function LongToHex(const Value: Longint): string;",
        [](TCallContext &c) { c.Return(Hex(std::uint32_t(c.Int(0)), 8)); });
    // A minimum width of 1 gives the shortest form: 10 gives "A" and -1 gives "FFFFFFFF".
    add("function IntToHex(const Value: Longint): string;",
        [](TCallContext &c) { c.Return(Hex(std::uint32_t(c.Int(0)), 1)); });
    add("function EncodeHtml(const AText: string): string;",
        [](TCallContext &c) { c.Return(TKVStrings::EncodeHTML(c.Str(0))); });
    add("function DecodeHtml(const AText: string): string;",
        [](TCallContext &c) { c.Return(TKVStrings::DecodeHTML(c.Str(0))); });
    add("function EncodeBase64(const AText: string): string;",
        [](TCallContext &c) { c.Return(TKVStrings::EncodeBase64(c.Str(0))); });
    add("function DecodeBase64(const AText: string): string;",
        [](TCallContext &c) { c.Return(TKVStrings::DecodeBase64(c.Str(0))); });
    add("function EncodeUrl(const AText: string): string;",
        [](TCallContext &c) { c.Return(TKVStrings::EncodeURL(c.Str(0))); });
    // The substring comes first and the searched text second, as in the script declaration, and
    // both are passed through in that order.
    add("function StrAfter(const SubStr, S: string): string;",
        [](TCallContext &c) { c.Return(TKVStrings::After(c.Str(0), c.Str(1))); });
    add("function StrBefore(const SubStr, S: string): string;",
        [](TCallContext &c) { c.Return(TKVStrings::Before(c.Str(0), c.Str(1))); });
    add("function StrBetween(const S: string; const Start, Stop: string; const IgnoreCase: Boolean): string;",
        [](TCallContext &c) {
            // The Boolean selects the Qt case mode handed to ScriptBetween.
            c.Return(ScriptBetween(c.Str(0), c.Str(1), c.Str(2), c.Bool(3) ? Qt::CaseInsensitive : Qt::CaseSensitive));
        });
    add("function StrContains(const SubStr, S: string): Boolean;",
        [](TCallContext &c) { c.Return(TKVStrings::Contains(c.Str(0), c.Str(1))); });
    add("function StrHasPrefix(const Prefix, Text: string): Boolean;",
        [](TCallContext &c) { c.Return(TKVStrings::HasPrefix(c.Str(0), c.Str(1))); });
    add("function StrHasSuffix(const Suffix, Text: string): Boolean;",
        [](TCallContext &c) { c.Return(TKVStrings::HasSuffix(c.Str(0), c.Str(1))); });
    add("function StrEnsurePrefix(const Prefix, Text: string): string;",
        [](TCallContext &c) { c.Return(TKVStrings::EnsurePrefix(c.Str(0), c.Str(1))); });
    add("function StrEnsureSuffix(const Suffix, Text: string): string;",
        [](TCallContext &c) { c.Return(TKVStrings::EnsureSuffix(c.Str(0), c.Str(1))); });
    add("function StrEnsureNoPrefix(const Prefix, Text: string): string;",
        [](TCallContext &c) { c.Return(TKVStrings::EnsureNoPrefix(c.Str(0), c.Str(1))); });
    add("function StrEnsureNoSuffix(const Suffix, Text: string): string;",
        [](TCallContext &c) { c.Return(TKVStrings::EnsureNoSuffix(c.Str(0), c.Str(1))); });
    add("function StrSurroundWith(const Chars, Text: string): string;",
        [](TCallContext &c) { c.Return(TKVStrings::SurroundWith(c.Str(0), c.Str(1))); });
    add("function StrRelieveOf(const Chars, Text: string): string;",
        [](TCallContext &c) { c.Return(TKVStrings::RelieveOf(c.Str(0), c.Str(1))); });
    // The script's array of string arrives as a variant list and Strings turns it into the
    // QStringList that Strip takes.
    add("function StrStrip(const AText: string; const Chars: array of string): string;",
        [](TCallContext &c) { c.Return(TKVStrings::Strip(c.Str(0), Strings(c.List(1)))); });
    add("function StrReplace(const AText, OldPattern, NewPattern: string): string;",
        [](TCallContext &c) { c.Return(TKVStrings::Replace(c.Str(0), c.Str(1), c.Str(2))); });
    add("function StrDefault(const AText, ADefault: string): string;",
        [](TCallContext &c) { c.Return(TKVStrings::Default(c.Str(0), c.Str(1))); });
    add("function StrTruncate(const AStr: string; MaxLength: Integer): string;",
        [](TCallContext &c) { c.Return(TKVStrings::Truncate(c.Str(0), c.Int(1))); });
    // The position is cast to std::int64_t, the integer form c.Return takes here.
    add("function StrLastPosOf(const SubStr, S: string): Integer;",
        [](TCallContext &c) { c.Return(std::int64_t(TKVStrings::LastPosOf(c.Str(0), c.Str(1)))); });
    add("function StrIndexOf(const AStr: string; const List: array of string): Integer;",
        [](TCallContext &c) { c.Return(std::int64_t(TKVStrings::IndexOf(c.Str(0), Strings(c.List(1))))); });
}

} // namespace ziven::detail
