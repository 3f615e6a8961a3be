/*
 * Exercises the TKVStrings helpers with GoogleTest, pinning down edge cases of cutting, searching,
 * padding, letter case, filtering, replacing, encoding and decoding, digests, scrambling, number
 * and date parsing, field extraction and version comparison. Most tests build a list of TextRow
 * entries, and RunRows invokes their lambdas one by one under a trace naming each row. The fixture
 * selects the German language format before every test. The one test that switches formats
 * switches back before it ends, because decimal-comma and date parsing read that global setting.
 * Qt's Base64 and MD5 and the free Checksum function serve as reference results.
 */
#include <korvel/checksum.h>
#include <korvel/formatsettings.h>
#include <korvel/kvcond.h>
#include <korvel/kvexception.h>
#include <korvel/kvstrings.h>

#include <QByteArray>
#include <QCryptographicHash>
#include <QDate>

#include <gtest/gtest.h>

#include <climits>
#include <functional>

using namespace korvel;
using S = TKVStrings;

namespace {

// Decodes a UTF-8 literal so that non-ASCII sample text is explicit at each use.
QString U(const char *utf8)
{
    return QString::fromUtf8(utf8);
}

// One row: a name, the call, the expected text.
struct TextRow
{
    const char *name;
    // Stored as a callable so the call runs only inside RunRows, under that row's trace.
    std::function<QString()> call;
    QString expected;
};

// EXPECT_EQ is non-fatal, so a mismatch reports the row name and later rows still run. An
// exception thrown by a call ends the loop and fails the whole test.
void RunRows(const std::vector<TextRow> &rows)
{
    for (const TextRow &row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(row.call(), row.expected);
    }
}

class StringsTest : public ::testing::Test
{
protected:
    // AsFloat with lfDefault and AsDateTime below depend on this global state, so every test
    // starts from the same format.
    void SetUp() override { SetLanguageFormat(lfGerman); }
};

} // namespace

TEST_F(StringsTest, CuttingAtMarkers)
{
    // After and Before match case-sensitively. After gives empty text on no match, while Before
    // gives the whole text, also for an empty marker. Between looks for the right marker only
    // after the left one, so "a=b=c" yields "b". RestOf and Mid count from 1: RestOf("abcdef", 3)
    // gives "cdef" and Mid("abcdef", 2, 3) gives "bcd". RestOf with 0 still returns everything.
    // Left and Right clamp over-long counts and give empty text for negative ones.
    RunRows({
        {"After: first occurrence", [] { return S::After("b", "abcb"); }, "cb"},
        {"After: letter case counts", [] { return S::After("B", "abc"); }, ""},
        {"After: missing marker", [] { return S::After("x", "abc"); }, ""},
        {"After: empty marker never found", [] { return S::After("", "abc"); }, ""},
        {"After: empty text", [] { return S::After("b", ""); }, ""},
        {"AfterLast: whole last marker", [] { return S::AfterLast("ab", "xabyabz"); }, "z"},
        {"AfterLast: missing", [] { return S::AfterLast("q", "abc"); }, ""},
        {"Before: first occurrence", [] { return S::Before("b", "abcb"); }, "a"},
        {"Before: letter case counts", [] { return S::Before("B", "abc"); }, "abc"},
        {"Before: missing marker gives all", [] { return S::Before("x", "abc"); }, "abc"},
        {"Before: empty marker gives all", [] { return S::Before("", "abc"); }, "abc"},
        {"Between: first pair", [] { return S::Between("<", ">", false, "a<b>c<d>"); }, "b"},
        {"Between: right at once is empty", [] { return S::Between("<", ">", false, "a<>b>"); }, ""},
        {"Between: right missing", [] { return S::Between("[", "]", false, "a[b"); }, ""},
        {"Between: left missing", [] { return S::Between("[", "]", false, "ab]"); }, ""},
        {"Between: ignoring case", [] { return S::Between("X", "Y", true, "axbyc"); }, "b"},
        {"Between: case counts", [] { return S::Between("X", "Y", false, "axbyc"); }, ""},
        {"Between: right searched after left", [] { return S::Between("=", "=", false, "a=b=c"); }, "b"},
        {"Between chars", [] { return S::Between(QChar(u'('), QChar(u')'), "f(x)(y)"); }, "x"},
        {"Between chars: adjacent", [] { return S::Between(QChar(u'('), QChar(u')'), "f()(y)"); }, ""},
        {"RestOf from position 3", [] { return S::RestOf("abcdef", 3); }, "cdef"},
        {"RestOf from 0", [] { return S::RestOf("abc", 0); }, "abc"},
        {"RestOf past the end", [] { return S::RestOf("abc", 4); }, ""},
        {"Left", [] { return S::Left("abc", 2); }, "ab"},
        {"Left longer than text", [] { return S::Left("abc", 5); }, "abc"},
        {"Left negative", [] { return S::Left("abc", -1); }, ""},
        {"Right", [] { return S::Right("abc", 2); }, "bc"},
        {"Right negative", [] { return S::Right("abc", -1); }, ""},
        {"ChopRight", [] { return S::ChopRight("abc", 1); }, "ab"},
        {"ChopRight all", [] { return S::ChopRight("abc", 5); }, ""},
        {"Mid from position 2", [] { return S::Mid("abcdef", 2, 3); }, "bcd"},
        {"Mid at the end", [] { return S::Mid("abc", 3, 5); }, "c"},
        {"Mid past the end", [] { return S::Mid("abc", 4, 1); }, ""},
    });
}

TEST_F(StringsTest, SearchesAndPositions)
{
    // Contains and the affix checks ignore letter case. An empty needle is never contained, but it
    // is always a prefix or suffix, even of empty text.
    EXPECT_TRUE(S::Contains("ABC", "xabcx"));
    EXPECT_FALSE(S::Contains("", "abc"));
    EXPECT_FALSE(S::Contains("abc", ""));
    EXPECT_TRUE(S::HasPrefix("", "abc"));
    EXPECT_TRUE(S::HasPrefix("AB", "abc"));
    EXPECT_FALSE(S::HasPrefix("bc", "abc"));
    EXPECT_TRUE(S::HasSuffix("BC", "abc"));
    EXPECT_TRUE(S::HasSuffix("", ""));
    // LastPosOf is 1-based and case-sensitive, returning 0 for no match. The last "b" of "abcb" is
    // at 4, and an empty pattern gives 0.
    EXPECT_EQ(S::LastPosOf("b", "abcb"), 4);
    EXPECT_EQ(S::LastPosOf("B", "abcb"), 0);
    EXPECT_EQ(S::LastPosOf("", "abc"), 0);
    // IndexOf is 0-based and case-sensitive, so "B" matches the third entry and not the second. It
    // returns -1 when absent unless the third argument asks for an exception instead.
    EXPECT_EQ(S::IndexOf("B", {"a", "b", "B"}), 1);
    EXPECT_EQ(S::IndexOf("c", {"a", "b"}), -1);
    try {
        S::IndexOf("c", {"a"}, true);
        FAIL() << "no exception";
    } catch (const EKVException &e) {
        EXPECT_EQ(e.Message(), "[TKVStrings]: Index out of bounds!");
    }
    // Counts every occurrence, adjacent ones included: "a,b,,c" has three commas.
    EXPECT_EQ(S::CountChars("a,b,,c", u','), 3);
}

TEST_F(StringsTest, AffixesPaddingDefaults)
{
    // The Ensure forms check for the affix ignoring case before adding it. The EnsureNo forms
    // remove only one occurrence, so "ABabc" loses just the leading "AB". SurroundWith adds only
    // the missing markers and treats a lone quote as both ends. Inject with a position list
    // handles the positions in ascending order whatever their order in the list. Position 6 of a
    // six-letter text appends, and positions past the end are ignored. Inject with a step also
    // appends when the length is a multiple of it, and a step of 0 changes nothing. Default
    // replaces only empty text, not blank text. Truncate adds "..." only when it actually cuts.
    RunRows({
        {"EnsurePrefix adds", [] { return S::EnsurePrefix("/", "x"); }, "/x"},
        {"EnsurePrefix: present in other case", [] { return S::EnsurePrefix("http://", "HTTP://x"); }, "HTTP://x"},
        {"EnsurePrefix on empty text", [] { return S::EnsurePrefix("/", ""); }, "/"},
        {"EnsurePrefix: DoIt false", [] { return S::EnsurePrefix("/", "x", false); }, "x"},
        {"EnsureSuffix adds", [] { return S::EnsureSuffix("\\", "C:"); }, "C:\\"},
        {"EnsureSuffix: present in other case", [] { return S::EnsureSuffix(".ZVM", "a.zvm"); }, "a.zvm"},
        {"EnsureNoPrefix once, any case", [] { return S::EnsureNoPrefix("ab", "ABabc"); }, "abc"},
        {"EnsureNoSuffix once", [] { return S::EnsureNoSuffix(".txt", "a.TXT.txt"); }, "a.TXT"},
        {"EnsureNoSuffix: missing", [] { return S::EnsureNoSuffix(".txt", "a.doc"); }, "a.doc"},
        {"SurroundWith empty text in quotes", [] { return S::SurroundWith("\"", ""); }, "\"\""},
        {"SurroundWith a quote", [] { return S::SurroundWith("\"", "\""); }, "\"\""},
        {"SurroundWith text", [] { return S::SurroundWith("\"", "a b"); }, "\"a b\""},
        {"SurroundWith half-quoted", [] { return S::SurroundWith("\"", "\"a"); }, "\"a\""},
        {"SurroundWith different markers", [] { return S::SurroundWith("(", ")", ""); }, "()"},
        {"SurroundWith DoIt false", [] { return S::SurroundWith("\"", "a", false); }, "a"},
        {"RelieveOf quotes", [] { return S::RelieveOf("\"", "\"a\""); }, "a"},
        {"RelieveOf once each side", [] { return S::RelieveOf("\"", "\"\"x\"\""); }, "\"x\""},
        {"FillLeft", [] { return S::FillLeft("7", u'0', 3); }, "007"},
        {"FillLeft long enough", [] { return S::FillLeft("1234", u'0', 3); }, "1234"},
        {"FillRight", [] { return S::FillRight("ab", u'.', 4); }, "ab.."},
        {"Inject positions, any order", [] { return S::Inject("abcdef", QList<qsizetype>{4, 2, 6, 9}, "-"); },
         "ab-cd-ef-"},
        {"Inject position 0", [] { return S::Inject("abc", QList<qsizetype>{0}, "-"); }, "-abc"},
        {"Inject every 2", [] { return S::Inject("abcdefg", 2, "-"); }, "ab-cd-ef-g"},
        {"Inject every 2 up to the end", [] { return S::Inject("abcd", 2, " "); }, "ab cd "},
        {"Inject every 0", [] { return S::Inject("abcd", 0, " "); }, "abcd"},
        {"Default of empty", [] { return S::Default("", "x"); }, "x"},
        {"Default of blank stays", [] { return S::Default(" ", "x"); }, " "},
        {"Overwrite ignoring case", [] { return S::Overwrite("NONE", "none", ""); }, ""},
        {"Overwrite other", [] { return S::Overwrite("some", "none", ""); }, "some"},
        {"Truncate at length", [] { return S::Truncate("abcdef", 6); }, "abcdef"},
        {"Truncate shorter", [] { return S::Truncate("abcdef", 3); }, "abc..."},
        {"Truncate to 0", [] { return S::Truncate("abc", 0); }, "..."},
    });
}

// UpperCase/LowerCase change only A-Z; UpperFirst/LowerFirst/CamelCase follow the locale.
TEST_F(StringsTest, LetterCase)
{
    // A one-character text stays unchanged in UpperFirst and LowerFirst, but CamelCase lowers it.
    // CamelCase lowers everything after the first character of the whole text, umlauts included,
    // so "wÖRLD" becomes "wörld".
    RunRows({
        {"UpperCase only a-z", [] { return S::UpperCase(U("straße äb_z")); }, U("STRAßE äB_Z")},
        {"LowerCase only A-Z", [] { return S::LowerCase(U("ÄBC Ö")); }, U("Äbc Ö")},
        {"UpperFirst one character unchanged", [] { return S::UpperFirst("a"); }, "a"},
        {"UpperFirst umlaut", [] { return S::UpperFirst(U("äbc")); }, U("Äbc")},
        {"UpperFirst only the first", [] { return S::UpperFirst("abc dEF"); }, "Abc dEF"},
        {"LowerFirst", [] { return S::LowerFirst("ABC"); }, "aBC"},
        {"LowerFirst one character", [] { return S::LowerFirst("A"); }, "A"},
        {"CamelCase", [] { return S::CamelCase(U("hELLO wÖRLD")); }, U("Hello wörld")},
        {"CamelCase umlaut first", [] { return S::CamelCase(U("ÄPFEL")); }, U("Äpfel")},
        {"CamelCase one character", [] { return S::CamelCase("A"); }, "a"},
    });
}

TEST_F(StringsTest, CharacterFiltersAndRemoval)
{
    // KeepAlpha accepts only ASCII letters plus underscore, and KeepNumeric only ASCII digits,
    // dropping superscript and Arabic-Indic digits. Keep with a third argument puts it in place of
    // each dropped character. KeepUntil stops at the first character from the set. StripLeft with
    // the case flag removes leading "x" and "X" alike. The array form of Strip applies its
    // patterns in sequence, ignoring case: "AB" removes both "ab" runs, leaving "XcC", and "c"
    // then removes "c" and "C". Remove also ignores case.
    RunRows({
        {"KeepAlpha keeps _ and drops umlauts", [] { return S::KeepAlpha(U("a_b1ä-C")); }, "a_bC"},
        {"KeepNumeric", [] { return S::KeepNumeric(U("a1b2³٣")); }, "12"},
        {"KeepAlphaNumeric", [] { return S::KeepAlphaNumeric(U("x_1 ü€")); }, "x_1"},
        {"StripNonNumeric", [] { return S::StripNonNumeric(" Port: 8080 "); }, "8080"},
        {"Keep set", [] { return S::Keep("a-b-c", "-"); }, "--"},
        {"Keep with replacement", [] { return S::Keep("abc", "b", "*"); }, "*b*"},
        {"KeepUntil", [] { return S::KeepUntil("key=value:x", "=:"); }, "key"},
        {"KeepUntil none", [] { return S::KeepUntil("key", "=:"); }, "key"},
        {"Strip set", [] { return S::Strip("a-b_c", "-_"); }, "abc"},
        {"StripNot", [] { return S::StripNot("a-b_c", "-_"); }, "-_"},
        {"StripLeft ignoring case", [] { return S::StripLeft("xXabcx", {u'x'}, true); }, "abcx"},
        {"StripLeft case counts", [] { return S::StripLeft("xXabc", {u'x'}, false); }, "Xabc"},
        {"StripRight", [] { return S::StripRight("abc \t", {u' ', u'\t'}); }, "abc"},
        {"Strip patterns in order, any case", [] { return S::Strip("abXabcC", TKVStringArray{"AB", "c"}); }, "X"},
        {"Remove pattern", [] { return S::Remove("Hello hello!", "HELLO"); }, " !"},
    });
}

TEST_F(StringsTest, Replacing)
{
    // Replace ignores case by default and does not rescan inserted text, so each letter of "aAa"
    // becomes "aa". An empty old pattern leaves the text as it is. TStrReplacePattern entries run
    // in order, so the "b" made from "a" is then turned into "c". A flat array pairs its entries
    // as old and new, and an unpaired last entry is deleted. With a shared replacement, every
    // listed pattern maps to it, and the flag decides case sensitivity.
    RunRows({
        {"ignoring case, no re-scan", [] { return S::Replace("aAa", "a", "aa"); }, "aaaaaa"},
        {"inserted text not scanned", [] { return S::Replace("xx", "x", "xy"); }, "xyxy"},
        {"empty old pattern", [] { return S::Replace("abc", "", "x"); }, "abc"},
        {"patterns in order",
         [] {
             return S::Replace("a-b", QList<S::TStrReplacePattern>{{"a", "b"}, {"b", "c"}});
         },
         "c-c"},
        {"pairs with odd last removed", [] { return S::Replace("abcb", TKVStringArray{"a", "1", "b"}); }, "1c"},
        {"patterns case-sensitive", [] { return S::Replace("aAbB", TKVStringArray{"A", "b"}, false, "-"); }, "a--B"},
        {"patterns ignoring case", [] { return S::Replace("aAbB", TKVStringArray{"A", "b"}, true, "-"); }, "----"},
    });
}

TEST_F(StringsTest, EncodeAndDecodeHttp)
{
    // Bytes are UTF-8; escapes use lower-case digits; a slash is escaped, a blank becomes "+".
    EXPECT_EQ(S::EncodeHTTP(U("a b/ä€!$'()*-.@_~")), "a+b%2f%c3%a4%e2%82%ac!$'()*-.@_%7e");
    EXPECT_EQ(S::EncodeHTTP(""), "");
    // The samples cover blanks, a surrogate-pair emoji, literal percent and plus signs, control
    // characters and doubled byte-order marks. Each must survive an encode-then-decode round trip
    // unchanged.
    const QString samples[] = {U("a b/ä€ 😀 %+&="), "", "100%", U("\r\n\t"), QString(2, QChar(0xFEFF)) + u'x'};
    for (const QString &s : samples)
        EXPECT_EQ(S::DecodeHTTP(S::EncodeHTTP(s)), s) << s.toStdString();

    // DecodeHTTP accepts more than EncodeHTTP produces. It reads "%%" as a percent sign, accepts
    // upper-case hex digits and passes raw non-ASCII characters through. An escape byte that does
    // not form valid UTF-8 is read as Windows-1252.
    RunRows({
        {"plus is blank", [] { return S::DecodeHTTP("a+b"); }, "a b"},
        {"double percent", [] { return S::DecodeHTTP("100%%"); }, "100%"},
        {"upper-case digits", [] { return S::DecodeHTTP("%C3%A4"); }, U("ä")},
        {"single byte reads as Windows-1252", [] { return S::DecodeHTTP("%E4%80"); }, U("ä€")},
        {"raw non-ASCII passes", [] { return S::DecodeHTTP(U("ä%20ö")); }, U("ä ö")},
    });

    struct ErrorRow { const char *input; const char *message; };
    // Positions are 1-based character indexes of the "%" in the input QString, so the "%" of
    // "abc%4" is at 4. In the last row the two UTF-8 bytes of "ä" count as one character, which
    // puts "%" at 2. A truncated escape and an escape with non-hex digits produce different
    // messages.
    const ErrorRow errors[] = {
        {"abc%4", "[TKVStrings]: Error while decoding url-encoded string (%XX) at position 4!"},
        {"%", "[TKVStrings]: Error while decoding url-encoded string (%XX) at position 1!"},
        {"ab%zz1", "[TKVStrings]: Invalid url-encoded char (%zz) at position 3!"},
        {"%4g", "[TKVStrings]: Invalid url-encoded char (%4g) at position 1!"},
        {"\xC3\xA4%x1", "[TKVStrings]: Invalid url-encoded char (%x1) at position 2!"},
    };
    for (const ErrorRow &row : errors) {
        SCOPED_TRACE(row.input);
        try {
            S::DecodeHTTP(U(row.input));
            ADD_FAILURE() << "no exception";
        } catch (const EKVException &e) {
            EXPECT_EQ(e.Message(), U(row.message));
        }
    }
}

// Only the quote, the copyright sign and the umlauts; mark-up stays.
TEST_F(StringsTest, HtmlCoding)
{
    // DecodeHTML matches entity names exactly, and "&amp;" is decoded before "&quot;", so
    // "&amp;quot;" ends as a quote. DecodeHTMLEntities replaces every decimal numeric reference,
    // including code points above the 16-bit range. Hex forms and the values these rows name as
    // out of range become "?". An empty "&#;" stops decoding and leaves the rest untouched.
    RunRows({
        {"EncodeHTML keeps mark-up", [] { return S::EncodeHTML(U("<a href=\"x\">Ä & © ß</a>")); },
         U("<a href=&quot;x&quot;>&Auml; & &copy; &szlig;</a>")},
        {"EncodeHTML all umlauts", [] { return S::EncodeHTML(U("ÄÖÜäöü")); },
         "&Auml;&Ouml;&Uuml;&auml;&ouml;&uuml;"},
        {"DecodeHTML fixed order", [] { return S::DecodeHTML("&amp;quot;"); }, "\""},
        {"DecodeHTML exact names", [] { return S::DecodeHTML("&Auml;&auml;&AUML;"); }, U("Ää&AUML;")},
        {"DecodeHTML leaves others", [] { return S::DecodeHTML("&lt;&#65;"); }, "&lt;&#65;"},
        {"DecodeHTML round trip", [] { return S::DecodeHTML(S::EncodeHTML(U("\"Grüße\" ©"))); }, U("\"Grüße\" ©")},
        {"entities: every occurrence", [] { return S::DecodeHTMLEntities("&#65;&#66;&#65;"); }, "ABA"},
        {"entities: above U+FFFF", [] { return S::DecodeHTMLEntities("&#128512;"); }, U("😀")},
        {"entities: not a number", [] { return S::DecodeHTMLEntities("&#x41;!"); }, "?!"},
        {"entities: out of range", [] { return S::DecodeHTMLEntities("&#1114112;&#55296;"); }, "??"},
        {"entities: empty reference stops", [] { return S::DecodeHTMLEntities("a&#;b&#65;"); }, "a&#;b&#65;"},
        {"entities: none", [] { return S::DecodeHTMLEntities("a & b;"); }, "a & b;"},
    });
}

TEST_F(StringsTest, Base64AgainstQt)
{
    // The 57- and 58-character samples fall on either side of one full output line, and the
    // 300-character sample spans several lines.
    const QString samples[] = {
        "", "a", U("Grüße"), QString(57, u'x'), QString(58, u'x'), QString(300, u'y') + U("€"), U("😀 line\r\nbreak"),
    };
    for (const QString &s : samples) {
        SCOPED_TRACE(s.left(20).toStdString());
        const QString encoded = S::EncodeBase64(s);
        QString expected;
        // The expected text is Qt's Base64 of the UTF-8 bytes, broken every 76 characters with
        // CRLF and no trailing break. For 58 bytes, 20 groups give 80 characters: a line of 76,
        // CRLF, then 4.
        const QByteArray plain = s.toUtf8().toBase64();
        for (qsizetype i = 0; i < plain.size(); i += 76)
            expected += (i ? "\r\n" : "") + QString::fromLatin1(plain.mid(i, 76));
        EXPECT_EQ(encoded, expected);
        // DecodeBase64 also ignores blanks and line breaks around its input, as the last check in
        // this test shows.
        EXPECT_EQ(S::DecodeBase64(encoded), s.trimmed());
    }
    // 57 bytes make exactly one line of 76 characters, one more byte starts a second line.
    EXPECT_FALSE(S::EncodeBase64(QString(57, u'x')).contains("\r\n"));
    EXPECT_TRUE(S::EncodeBase64(QString(58, u'x')).contains("\r\n"));
    EXPECT_EQ(S::DecodeBase64("  QQ==\r\n"), "A");
}

TEST_F(StringsTest, EncodeUrl)
{
    // EncodeURL trims first and escapes with upper-case hex. Characters up to U+00FF become one
    // byte, so "ä" is one escape, while "€" becomes three UTF-8 escapes. Slash, colon, query
    // characters, brackets, tilde, underscore, hyphen and dot pass unchanged. A text opening with
    // a double quote comes out inside single quotes.
    RunRows({
        {"euro as UTF-8 bytes", [] { return S::EncodeURL(U("€")); }, "%E2%82%AC"},
        {"up to U+00FF one byte", [] { return S::EncodeURL(U("ä b")); }, "%E4%20b"},
        {"four-byte character", [] { return S::EncodeURL(U("😀")); }, "%F0%9F%98%80"},
        {"trimmed, slash kept, blank escaped", [] { return S::EncodeURL(" a/b c "); }, "a/b%20c"},
        {"safe set stays", [] { return S::EncodeURL("http://x.de/p?q=1&r=[2]~_-."); }, "http://x.de/p?q=1&r=[2]~_-."},
        {"percent, plus, hash escaped", [] { return S::EncodeURL("%+#"); }, "%25%2B%23"},
        {"control character", [] { return S::EncodeURL("a\x01z"); }, "a%01z"},
        {"quoted text in single quotes", [] { return S::EncodeURL("\"a b\""); }, "'%22a%20b%22'"},
        {"single quote at the end removed", [] { return S::EncodeURL("\"a'"); }, "'%22a'"},
        {"empty", [] { return S::EncodeURL("   "); }, ""},
    });
}

TEST_F(StringsTest, DigestsAgainstOracles)
{
    const QString samples[] = {"", "a", U("Grüße €"), QString(1000, u'z')};
    for (const QString &s : samples) {
        // MD5 must equal the upper-case hex MD5 of the UTF-8 bytes, and the Checksum method must
        // match the free Checksum function.
        EXPECT_EQ(S::MD5(s),
                  QString::fromLatin1(QCryptographicHash::hash(s.toUtf8(), QCryptographicHash::Md5).toHex().toUpper()));
        EXPECT_EQ(S::Checksum(s), Checksum(s));
    }
    // Anchors MD5 to a fixed digest for empty input, independent of the Qt reference.
    EXPECT_EQ(S::MD5(""), "D41D8CD98F00B204E9800998ECF8427E");
}

TEST_F(StringsTest, EncryptRoundTrip)
{
    const QString samples[] = {"", "a", U("Geheimnis: Grüße 😀"), QString(500, u'x')};
    // The keys include zero and the largest quint16 value.
    for (const quint16 key : {quint16(0), quint16(1), quint16(0xBEEF), quint16(0xFFFF)}) {
        for (const QString &s : samples) {
            const QString scrambled = S::Encrypt(s, key);
            // Each source QChar becomes four upper-case hex digits, so 500 characters give 2000.
            EXPECT_EQ(scrambled.size(), s.size() * 4);
            for (const QChar ch : scrambled)
                EXPECT_TRUE((ch >= u'0' && ch <= u'9') || (ch >= u'A' && ch <= u'F'));
            EXPECT_EQ(S::Decrypt(scrambled, key), s);
            if (s.size() > 3) {
                EXPECT_NE(scrambled.left(8), s.left(8));
            }
        }
    }
    EXPECT_NE(S::Encrypt("secret", 1), S::Encrypt("secret", 2));
    EXPECT_NE(S::Decrypt(S::Encrypt("secret", 1), 2), "secret");
    // Decrypt gives empty text when the length is not a multiple of four or when any character is
    // not a hex digit, a sign included.
    EXPECT_EQ(S::Decrypt("12345", 1), "");
    EXPECT_EQ(S::Decrypt("12G4", 1), "");
    EXPECT_EQ(S::Decrypt("+1FF", 1), "");
}

TEST_F(StringsTest, IntegerConversions)
{
    struct Row { const char *s; int expected; };
    // AsInteger accepts a leading blank, a sign, and "$" or "0x" hex. Hex wraps within 32 bits, so
    // "$FFFFFFFF" is -1, but a ninth hex digit is rejected. Trailing or inner blanks, decimal
    // overflow past INT_MAX, bare prefixes, doubled signs and fractions all give the default.
    const Row rows[] = {
        {"42", 42}, {" 42", 42}, {"+7", 7}, {"-13", -13}, {"$FF", 255}, {"0x1f", 31}, {"-$10", -16},
        {"$FFFFFFFF", -1}, {"2147483647", INT_MAX}, {"-2147483648", INT_MIN},
        {"2147483648", -99}, {"$100000000", -99}, {"42 ", -99}, {"4 2", -99}, {"abc", -99}, {"", -99},
        {"$", -99}, {"0x", -99}, {"--1", -99}, {"1.0", -99},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.s);
        EXPECT_EQ(S::AsInteger(row.s, -99), row.expected);
    }
    // AsInt64 covers the full signed 64-bit range. Decimal overflow gives the default, while
    // sixteen hex F digits wrap to -1.
    EXPECT_EQ(S::AsInt64("9223372036854775807", 0), LLONG_MAX);
    EXPECT_EQ(S::AsInt64("-9223372036854775808", 0), LLONG_MIN);
    EXPECT_EQ(S::AsInt64("9223372036854775808", -1), -1);
    EXPECT_EQ(S::AsInt64("99999999999999999999999", -1), -1);
    EXPECT_EQ(S::AsInt64("$FFFFFFFFFFFFFFFF", 0), -1);
}

TEST_F(StringsTest, FloatBooleanDateConversions)
{
    struct Row { const char *s; TKVLanguageFormat lf; double expected; };
    // Under the German global format, lfDefault reads "," as the decimal separator and rejects
    // ".". lfGerman accepts "1.5" but rejects the grouped "1.000,5", and lfEnglish rejects the
    // comma here. A missing integer or fraction part is allowed, as are surrounding blanks and an
    // exponent, but not a bare "e".
    const Row rows[] = {
        {"1,5", lfDefault, 1.5},  {"1.5", lfDefault, -1},  {"1.5", lfGerman, 1.5}, {" -2,25e2 ", lfDefault, -225},
        {"1.000,5", lfGerman, -1}, {"1,5", lfEnglish, -1}, {"abc", lfDefault, -1}, {"", lfDefault, -1},
        {",5", lfDefault, 0.5},    {"5,", lfDefault, 5},   {"1e", lfDefault, -1},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.s);
        EXPECT_DOUBLE_EQ(S::AsFloat(row.s, -1, row.lf), row.expected);
    }
    // With the global format set to English, lfDefault no longer accepts the comma, while
    // lfEnglish now reads "1,5" as 1.5.
    SetLanguageFormat(lfEnglish);
    EXPECT_DOUBLE_EQ(S::AsFloat("1,5", -1, lfEnglish), 1.5);
    EXPECT_DOUBLE_EQ(S::AsFloat("1,5", -1, lfDefault), -1);
    SetLanguageFormat(lfGerman);

    // Any nonzero number is true, a zero in decimal-comma form is false, and the words true and
    // false count in any letter case.
    EXPECT_FALSE(S::AsBoolean("0", true));
    EXPECT_TRUE(S::AsBoolean("-3", false));
    EXPECT_FALSE(S::AsBoolean("0,0", true));
    EXPECT_TRUE(S::AsBoolean("TRUE", false));
    EXPECT_FALSE(S::AsBoolean("false", true));
    EXPECT_TRUE(S::AsBoolean("ja", true));
    EXPECT_FALSE(S::AsBoolean("", false));

    // A TDateTime is a day number with the time of day as its fraction. A date-only text gives the
    // truncated value, and "18:30" gives 1110/1440 of a day.
    const TDateTime christmas = DateTimeFromQDateTime(QDateTime(QDate(2026, 12, 24), QTime(18, 30, 15)));
    EXPECT_DOUBLE_EQ(S::AsDateTime("24.12.2026 18:30:15", -1), christmas);
    EXPECT_DOUBLE_EQ(S::AsDateTime("24.12.2026", -1), std::trunc(christmas));
    // Pins the day-number origin: this date text must map to 2.0.
    EXPECT_DOUBLE_EQ(S::AsDateTime("1.1.1900", -1), 2.0);
    EXPECT_NEAR(S::AsDateTime("18:30", -1), (18 * 60 + 30) / 1440.0, 1e-9);
    // Impossible days, hours past 23, slash separators and empty text all give the default.
    EXPECT_EQ(S::AsDateTime("31.02.2026", -1), -1);
    EXPECT_EQ(S::AsDateTime("24.12.2026 25:00", -1), -1);
    EXPECT_EQ(S::AsDateTime("2026/12/24", -1), -1);
    EXPECT_EQ(S::AsDateTime("", -1), -1);
}

TEST_F(StringsTest, NamesValuesAndTests)
{
    // AsName and AsValue split at the first separator and trim both parts, so the value of "a=b=c"
    // is "b=c". An empty trimmed part gives the default. A text without a separator is all name,
    // and its value is the default.
    RunRows({
        {"AsName trimmed", [] { return S::AsName(" a = b ", u'=', "d"); }, "a"},
        {"AsValue trimmed", [] { return S::AsValue(" a = b ", u'=', "d"); }, "b"},
        {"AsName without separator", [] { return S::AsName("noval", u'=', "d"); }, "noval"},
        {"AsValue without separator", [] { return S::AsValue("noval", u'=', "d"); }, "d"},
        {"AsName empty", [] { return S::AsName(" =x", u'=', "d"); }, "d"},
        {"AsValue empty", [] { return S::AsValue("x= ", u'=', "d"); }, "d"},
        {"AsValue after the first separator", [] { return S::AsValue("a=b=c", u'=', "d"); }, "b=c"},
        {"AsString", [] { return S::AsString("", "d"); }, "d"},
    });
    EXPECT_TRUE(S::IsBlank(" \t\r\n"));
    EXPECT_FALSE(S::IsBlank(" x "));

    struct MailRow { const char *s; bool allowEmpty; bool expected; };
    const MailRow mails[] = {
        {"ab@cd.ef", false, true}, {"AB@CD.EF", false, true}, {"first.last@mail.example.de", false, true},
        {"ab@cdef", false, false}, {"@cd.ef", false, false}, {"a@b.c", false, false}, {"", false, false},
        {"  ", true, true}, {"ab@cd.", false, false},
    };
    for (const MailRow &row : mails) {
        SCOPED_TRACE(row.s);
        EXPECT_EQ(S::IsValidEmail(row.s, row.allowEmpty), row.expected);
    }

    // Only http and https schemes count, in any case, and nothing needs to follow "://".
    EXPECT_TRUE(S::IsValidUrlSchema("HTTPS://x"));
    EXPECT_TRUE(S::IsValidUrlSchema("http://"));
    EXPECT_FALSE(S::IsValidUrlSchema("ftp://x"));

    struct NumRow { const char *s; bool isInteger; bool isFloat; };
    // IsInteger accepts decimal and "$" hex but not fractions. IsFloat needs a point or an
    // exponent, so a plain integer is not a float, while "1." is one. A decimal comma fails both
    // checks even under the German format. IsNumeric is expected to be the union of the two.
    const NumRow nums[] = {
        {"12", true, false}, {"-12", true, false}, {"$1F", true, false}, {"1.5", false, true}, {"1e5", false, true},
        {"1,5", false, false}, {"abc", false, false}, {"", false, false}, {"1.", false, true},
    };
    for (const NumRow &row : nums) {
        SCOPED_TRACE(row.s);
        EXPECT_EQ(S::IsInteger(row.s), row.isInteger);
        EXPECT_EQ(S::IsFloat(row.s), row.isFloat);
        EXPECT_EQ(S::IsNumeric(row.s), row.isInteger || row.isFloat);
    }
}

TEST_F(StringsTest, JoiningAndFields)
{
    // Extract splits at the separator and also at blanks outside quotes, so field 1 is "b" and
    // field 2 is "c". Quotes keep "d,e" whole, and a doubled quote inside them collapses to one.
    const QString list = "a,b c,\"d,e\",,f";
    // JoinValue skips an empty value and puts the separator only between non-empty parts. When the
    // arguments do not fit the format, the format is appended unexpanded. The range form of
    // Extract joins the fields with commas, dropping empty ones or filling them with the default,
    // and stops at the last existing field. A reversed range gives empty text. FormatGroups cuts
    // the text by the template's group lengths, puts any rest after a blank as a final group, and
    // returns text shorter than the first group as it is.
    RunRows({
        {"JoinValue first", [] { return S::JoinValue("", "a", ","); }, "a"},
        {"JoinValue empty value", [] { return S::JoinValue("a", "", ","); }, "a"},
        {"JoinValue", [] { return S::JoinValue("a", "b", ", "); }, "a, b"},
        {"JoinValue DoIt false", [] { return S::JoinValue("a", "b", ",", false); }, "a"},
        {"JoinValue formatted", [] { return S::JoinValue("a", "%d-%s", {3, "x"}, ";"); }, "a;3-x"},
        {"JoinValue unfit arguments", [] { return S::JoinValue("a", "%d", {"x"}, ";"); }, "a;%d"},
        {"AppendIf", [] { return S::AppendIf("a", "b", true) + S::AppendIf("c", "d", false); }, "abc"},
        {"Extract field 1 (blank separates)", [&] { return S::Extract(list, 1); }, "b"},
        {"Extract field 2", [&] { return S::Extract(list, 2); }, "c"},
        {"Extract quoted field", [&] { return S::Extract(list, 3); }, "d,e"},
        {"Extract empty field", [&] { return S::Extract(list, 4, "def"); }, "def"},
        {"Extract missing field", [&] { return S::Extract(list, 9, "def"); }, "def"},
        {"Extract other separator", [] { return S::Extract("a;b;c", 2, "", u';'); }, "c"},
        {"Extract doubled quote", [] { return S::Extract("\"say \"\"hi\"\"\",x", 0); }, "say \"hi\""},
        {"Extract range", [] { return S::Extract("a,b,,c", 0, 3, ""); }, "a,b,c"},
        {"Extract range with default", [] { return S::Extract("a,,c", 0, 5, "-"); }, "a,-,c"},
        {"Extract reversed range", [] { return S::Extract("a,b,c", 2, 1, "x"); }, ""},
        {"FormatGroups", [] { return S::FormatGroups("XXXX XXXX XXXX", "1234 5678 90AB CD"); }, "1234 5678 90AB CD"},
        {"FormatGroups rest", [] { return S::FormatGroups("XXX XX", "12345678"); }, "123 45 678"},
        {"FormatGroups short text", [] { return S::FormatGroups("XXXX XXXX", "12"); }, "12"},
    });
    // A trailing separator yields a trailing empty field, but blank text yields no fields at all.
    EXPECT_EQ(S::SplitDelimited("a,", u','), (QStringList{"a", ""}));
    EXPECT_EQ(S::SplitDelimited("  ", u','), QStringList());

    int major = -1, minor = -1, part3 = -1, part4 = -1;
    // Missing parts become 0, a non-numeric part reads as 0 and parts after the fourth are
    // ignored. Empty text fails.
    EXPECT_TRUE(S::ParseVersion("4.0.12", major, minor, part3, part4));
    EXPECT_EQ(QList<int>({major, minor, part3, part4}), QList<int>({4, 0, 12, 0}));
    EXPECT_TRUE(S::ParseVersion("1.x.3.4.5", major, minor, part3, part4));
    EXPECT_EQ(QList<int>({major, minor, part3, part4}), QList<int>({1, 0, 3, 4}));
    EXPECT_FALSE(S::ParseVersion("", major, minor, part3, part4));

    // Part by part: gluing the digits made 3.1.10 newer than 3.2.0.
    const struct { const char *a, *b; int sign; } versions[] = {
        {"3.1.10.0", "3.2.0.0", -1}, {"3.2.0.0", "3.1.10.0", 1}, {"1.10.0.0", "2.0.0.0", -1},
        {"1.0.2.0", "1.0.1.5", 1},   {"1.0.1.9", "1.0.2.0", -1}, {"1.0", "1.0.0.0", 0},
        {"", "0.0.0.0", 0},          {"2.1.0.0", "2.0.9.0", 1},
    };
    for (const auto &v : versions) {
        // Only the sign is checked. Parts compare one at a time as numbers, and missing parts
        // count as 0, so "1.0" and empty text equal their zero-padded forms.
        const int r = S::CompareVersions(v.a, v.b);
        EXPECT_EQ((r > 0) - (r < 0), v.sign) << v.a << " vs " << v.b;
    }
}

TEST_F(StringsTest, CondAndSpeech)
{
    // Iff returns the second argument when the condition holds and the third otherwise, for both
    // string and integer types.
    EXPECT_EQ(TKVCond<QString>::Iff(true, "a", "b"), "a");
    EXPECT_EQ(TKVCond<qint64>::Iff(false, 1, 2), 2);
    // Blank texts start nothing; a text that looks like a switch must not break the call.
    S::ToSpeech("   ");
}
