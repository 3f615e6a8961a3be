// The text classes as macros see them: each case is a few statements whose WriteLn lines are
// held against the expected ones.
#include "zvtexttest.h"

#include <korvel/formatsettings.h>
#include <korvel/observer.h>

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

using namespace ziven;
using zvtexttest::TTextEngine;

namespace {

// One row of a case table: a label for the failure trace, a macro body, and the exact WriteLn
// lines the run must produce.
struct TCase
{
    // Passed to SCOPED_TRACE, so a failing expectation names the row it came from.
    const char *Name;
    const char *Body;
    // Compared as a whole list, so an extra or missing WriteLn line fails the row just as a wrong
    // text does.
    QStringList Expected;
};

// Runs every row on the same engine in table order, so any object state a row leaves behind can be
// seen by the rows after it.
void RunTable(TTextEngine &e, const std::vector<TCase> &cases)
{
    // A failing row does not stop the loop; EXPECT_EQ records it and the next row still runs.
    for (const TCase &c : cases) {
        SCOPED_TRACE(c.Name);
        EXPECT_EQ(e.Run(QString::fromUtf8(c.Body)), c.Expected);
    }
}

// Fixture for the text-class tests; each test gets its own engine, so only the language format is
// shared setup.
class TextClasses : public testing::Test
{
protected:
    // The German format is why floats come out with a comma: FromFloat(1.5) gives "1,5" and
    // AsFloat of 2.25 gives "2,25".
    void SetUp() override { korvel::SetLanguageFormat(korvel::lfGerman); }
};

} // namespace

// ZVString is one object whose text each FromText replaces, and the calls return it, so they
// chain. "tests" calls HasPrefix without FromText and sees 'Hallo' from the same statement. In
// "replaces pairs and odd last", ['a','x','c'] maps a to x ignoring case, and the odd last 'c' is
// removed: "abcABC" becomes "xbcxBC" and then "xbxB". In "affixes ignore case", 'Wert' already has
// the prefix 'w' and the suffix 'RT' ignoring case, so only EnsureNoPrefix('WE') changes it, to
// "rt".
TEST_F(TextClasses, StringOperationsChainAndKeepTheirEdgeRules)
{
    // In "numbers", '5000000000' does not fit 32 bits and is expected to wrap: 5000000000 −
    // 4294967296 = 705032704. A non-numeric 'x' gives 0. FromList counts items from 0 and trims
    // them, so index 1 of 'a, b, c' is "b", and index 3 is past the end and gives an empty text.
    TTextEngine e;
    // Between looks for Stop starting one character into the content, so '<a><b>' yields "a". When
    // the stop marker is missing, the result is empty. In "strict format", the failing Format
    // starts at column 45 of its line, after the 44 characters of the first WriteLn statement and
    // its space. In "lenient format", FromTextFmt keeps the pattern text unchanged when the
    // argument does not fit.
    RunTable(e, {
        {"chain", "WriteLn(ZVString.FromText('  hallo welt ').Trim.UpperFirst.Append('!').Prepend('> ').ToText);",
         {"> Hallo welt!"}},
        {"empty input", "WriteLn('[' + ZVString.FromText('').Trim.UpperFirst.Quote.ToText + ']');", {"[\"\"]"}},
        {"quote keeps quotes", "WriteLn(ZVString.FromText('\"a\"').Quote.ToText);", {"\"a\""}},
        {"unquote", "WriteLn(ZVString.FromText('\"a\"').Unquote.ToText + '|' + ZVString.FromText('a\"').Unquote.ToText);",
         {"a|a"}},
        {"from list", "WriteLn(ZVString.FromList('a, b, c', 1).ToText + '|' + ZVString.FromList('a, b, c', 3).ToText);",
         {"b|"}},
        {"between quoted word", "WriteLn(ZVString.FromText('x \"wort\" y').Between('\"', '\"').ToText);", {"wort"}},
        {"between adjacent markers", "WriteLn('[' + ZVString.FromText('\"\"').Between('\"', '\"').ToText + ']');", {"[]"}},
        {"between skips one character", "WriteLn(ZVString.FromText('<a><b>').Between('<', '>').ToText);", {"a"}},
        {"between ignores case", "WriteLn(ZVString.FromText('xSTARTmidSTOP').Between('start', 'stop').ToText);",
         {"mid"}},
        {"between missing stop", "WriteLn('[' + ZVString.FromText('a(b').Between('(', ')').ToText + ']');", {"[]"}},
        {"before absent", "WriteLn(ZVString.FromText('abc').Before('x').ToText);", {"abc"}},
        {"after absent", "WriteLn('[' + ZVString.FromText('abc').After('x').ToText + ']');", {"[]"}},
        {"before and after respect case", "WriteLn(ZVString.FromText('aXbxc').After('x').ToText);", {"c"}},
        {"upper case only a-z", "WriteLn(ZVString.FromText('äb').UpperCase.ToText);", {"äB"}},
        {"upper first locale", "WriteLn(ZVString.FromText('äb').UpperFirst.ToText);", {"Äb"}},
        {"camel case", "WriteLn(ZVString.FromText('hALLO').CamelCase.ToText);", {"Hallo"}},
        {"replaces pairs and odd last", "WriteLn(ZVString.FromText('abcABC').Replaces(['a', 'x', 'c']).ToText);",
         {"xbxB"}},
        {"replace ignores case", "WriteLn(ZVString.FromText('Foo foo').Replace('FOO', 'bar').ToText);", {"bar bar"}},
        {"affixes ignore case",
         "WriteLn(ZVString.FromText('Wert').EnsurePrefix('w').EnsureSuffix('RT').EnsureNoPrefix('WE').ToText);",
         {"rt"}},
        {"surround one character", "WriteLn(ZVString.FromText('').SurroundWith('*').ToText);", {"**"}},
        {"relieve of", "WriteLn(ZVString.FromText('[x]').RelieveOf('[').ToText);", {"x]"}},
        {"tests", "WriteLn(BoolToStr(ZVString.FromText('Hallo').Contains('ALL')) + BoolToStr(ZVString.HasPrefix('h'))"
                  " + BoolToStr(ZVString.HasSuffix('x')));",
         {"TrueTrueFalse"}},
        {"default", "WriteLn(ZVString.FromText('').Default('d').ToText + '|' + ZVString.FromText('t').Default('d').ToText);",
         {"d|t"}},
        {"operands run left to right",
         "WriteLn(ZVString.FromText('a').ToText + ZVString.FromText('b').ToText);"
         "WriteLn(BoolToStr(ZVString.FromText('a').ToText = ZVString.FromText('b').ToText));"
         "WriteLn(IntToStr(ZVString.FromText('2').ToInteger * ZVString.FromText('3').ToInteger));",
         {"ab", "False", "6"}},
        {"extract group", "WriteLn(ZVString.FromText('Nr. 123 von 456').Extract('nr\\. (\\d+)').ToText);", {"123"}},
        {"extract no group", "WriteLn('[' + ZVString.FromText('abc').Extract('b').ToText + ']');", {"[]"}},
        {"extract no match", "WriteLn(ZVString.FromText('abc').Extract('x(y)').ToText);", {"abc"}},
        {"extract invalid", "ZVString.FromText('abc').Extract('(');",
         {"[Runtime error] (3:1): Invalid regular expression \"(\": missing closing parenthesis"}},
        {"lenient format", "WriteLn(ZVString.FromTextFmt('%d Stück', ['x']).ToText);", {"%d Stück"}},
        {"strict format", "WriteLn(ZVString.Format('%d', [1]).ToText); ZVString.Format('%d', ['x']);",
         {"1", "[Runtime error] (3:45): Format '%d' invalid or incompatible with argument"}},
        {"numbers", "WriteLn(ZVString.FromFloat(1.5).ToText + '|' + ZVString.FromInteger(-7).ToText + '|' + "
                    "IntToStr(ZVString.FromText('5000000000').ToInteger) + '|' + IntToStr(ZVString.FromText('x').ToInteger));",
         {"1,5|-7|705032704|0"}},
        {"text property", "ZVString.Text := 'neu'; WriteLn(ZVString.ToText);", {"neu"}},
    });
}

// DecodeHTML, DecodeBase64 and DecodeUtf8 take no text of their own: each one decodes what the
// Encode call earlier in the same statement left in ZVString, so each row is a round trip. Form
// encoding turns a space into '+' and writes upper-case escapes such as %2F. DecodeURL leaves '+'
// as it is. A '%' without two hex digits after it either stays as it is ('%%' gives '%') or is a
// runtime error whose message gives the 1-based position.
TEST_F(TextClasses, CodingsAsMacrosUseThem)
{
    // A fresh engine, so no ZVString text carries over from the string-operation test.
    TTextEngine e;
    // The digest rows pin the expected hex output, in upper case. The "ä" row shows that the hash
    // is taken over the text's UTF-8 bytes and not over one byte per character.
    RunTable(e, {
        {"form encoding upper-case escapes", "WriteLn(ZVString.FromText('a b/ä~').EncodeHTTP.ToText);",
         {"a+b%2F%C3%A4%7E"}},
        {"form decoding", "WriteLn(ZVString.FromText('a+b%2F%C3%A4%%').DecodeHTTP.ToText);", {"a b/ä%"}},
        {"form decoding cut escape", "ZVString.FromText('ab%4').DecodeHTTP;",
         {"[Runtime error] (3:1): [TKVStrings]: Error while decoding url-encoded string (%XX) at position 3!"}},
        {"form decoding bad escape", "ZVString.FromText('%zz').DecodeHTTP;",
         {"[Runtime error] (3:1): [TKVStrings]: Invalid url-encoded char (%zz) at position 1!"}},
        {"url", "WriteLn(ZVString.FromText('http://h/a b?q=ä&r=1').EncodeURL.ToText);",
         {"http://h/a%20b?q=%C3%A4&r=1"}},
        {"url decode keeps plus", "WriteLn(ZVString.FromText('a%20b+c').DecodeURL.ToText);", {"a b+c"}},
        {"html", "WriteLn(ZVString.FromText('<ä \"x\">').EncodeHTML.ToText + ' ' + ZVString.DecodeHTML.ToText);",
         {"<&auml; &quot;x&quot;> <ä \"x\">"}},
        {"base64", "WriteLn(ZVString.FromText('Grüße').EncodeBase64.ToText + ' ' + ZVString.DecodeBase64.ToText);",
         {"R3LDvMOfZQ== Grüße"}},
        {"utf-8 in single bytes", "WriteLn(ZVString.FromText('ä€').EncodeUtf8.ToText + ' ' + ZVString.DecodeUtf8.ToText);",
         {"Ã¤â‚¬ ä€"}},
        {"decode of a plain text keeps it", "WriteLn(ZVString.FromText('ä').DecodeUtf8.ToText);", {"ä"}},
        {"md5", "WriteLn(ZVString.FromText('abc').ToMD5.ToText);", {"900150983CD24FB0D6963F7D28E17F72"}},
        {"md5 of empty", "WriteLn(ZVString.FromText('').ToMD5.ToText);", {"D41D8CD98F00B204E9800998ECF8427E"}},
        {"sha-256", "WriteLn(ZVString.FromText('abc').ToSHA2.ToText);",
         {"BA7816BF8F01CFEA414140DE5DAE2223B00361A396177A9CB410FF61F20015AD"}},
        {"md5 of utf-8 bytes", "WriteLn(ZVString.FromText('ä').ToMD5.ToText);", {"8419B71C87A225A2C70B50486FBEE545"}},
    });
}

// ZVStrings is one list object: FromText refills it and most calls return it for chaining. In
// "separated text skips empty items", CR LF CR LF gives Count 3, but SeparatedText leaves out the
// empty middle item. In "limit", Limit(0) keeps all five items and Limit(2) keeps the first two.
// In "names and values", names compare ignoring case and are trimmed around '='. The 'leer='
// entry, whose value is empty, gives HasName False.
TEST_F(TextClasses, ListOperations)
{
    // In "filter", the first call changes the list, so the second call works on "Apfel,
    // apfelsaft". With False it drops the item that contains 'saft' and leaves "Apfel".
    TTextEngine e;
    // In "combine", the placeholders {A} and {b} match list items ignoring case, and the
    // container's third item is unused. A container with fewer items than the list is an
    // out-of-bounds error. In "encrypt per item", the expected lines show each item replaced by
    // the same ciphertext of 'x', and Decrypt fills every item with the plain text. In "append and
    // prepend text", AppendTextFmt('%s', [1]) is expected to add the pattern '%s' itself.
    RunTable(e, {
        {"separated text skips empty items",
         "ZVStrings.FromText('a'#13#10#13#10'b'); WriteLn(IntToStr(ZVStrings.Count) + ' ' + ZVStrings.SeparatedText(','));",
         {"3 a,b"}},
        {"limit", "ZVStrings.FromText('1'#10'2'#10'3'#10'4'#10'5'); WriteLn(ZVStrings.Limit(0).SeparatedText(','));"
                  "WriteLn(ZVStrings.Limit(2).SeparatedText(','));",
         {"1,2,3,4,5", "1,2"}},
        {"limit last", "ZVStrings.FromText('1'#10'2'#10'3'); WriteLn(ZVStrings.LimitLast(2).SeparatedText(','));",
         {"2,3"}},
        {"prepend fmt on empty", "ZVStrings.Clear; WriteLn(ZVStrings.PrependTextFmt('%d-%s', [1, 'a']).Text);", {"1-a"}},
        {"per item chain", "ZVStrings.FromText(' a '#13' b'); WriteLn(ZVStrings.Trim.Quote.Append(';').UpperCase.Text);",
         {"\"A\";\r\n\"B\";"}},
        {"names and values",
         "ZVStrings.FromText('Name = Wert'#10'leer='#10'x'); WriteLn(ZVStrings.Value('NAME') + '|' + ZVStrings.Name('wert')"
         " + '|' + BoolToStr(ZVStrings.HasName('leer')) + BoolToStr(ZVStrings.HasValue('Wert')) + '|' + ZVStrings.Value(''));",
         {"Wert|Name|FalseTrue|"}},
        {"combine", "ZVStrings.FromText('a'#10'b'); WriteLn(ZVStrings.Combine('{A}={b}', ZVStrings.New.FromText('1'#10'2'#10'3')).Text);",
         {"a=1\r\nb=2"}},
        {"combine short container", "ZVStrings.FromText('a'#10'b'); ZVStrings.Combine('{a}', ZVStrings.New.FromText('1'));",
         {"[Runtime error] (3:32): Container out of bounds"}},
        {"filter", "ZVStrings.FromText('Apfel'#10'Birne'#10'apfelsaft'); WriteLn(ZVStrings.Filter('APFEL', True).Text);"
                   "WriteLn(ZVStrings.Filter('saft', False).Text);",
         {"Apfel\r\napfelsaft", "Apfel"}},
        {"strip blanks", "ZVStrings.FromText('a'#10'  '#10'b'); WriteLn(IntToStr(ZVStrings.StripBlanks.Count));", {"2"}},
        {"first and last", "ZVStrings.FromText('a'#10'b'); WriteLn(ZVStrings.First.Text + ZVStrings.Last.Text);", {"ab"}},
        {"first of empty", "ZVStrings.Clear; ZVStrings.First;", {"[Runtime error] (3:18): First element out of bounds"}},
        {"last of empty", "ZVStrings.Clear; ZVStrings.Last;", {"[Runtime error] (3:18): Last element out of bounds"}},
        {"items default property",
         "ZVStrings.FromText('a'#10'b'); ZVStrings[1] := ZVString.FromText('neu'); ZVStrings[0].Append('!');"
         "WriteLn(ZVStrings[0].Text + ZVStrings.Items[1].Text + IntToStr(ZVStrings[1].Index));",
         {"a!neu1"}},
        {"items out of range", "ZVStrings.Clear; ZVStrings[0].Text := 'x';",
         {"[Runtime error] (3:18): List index out of bounds (0)"}},
        {"add insert delete",
         "ZVStrings.Clear; ZVStrings.Add.Text := 'b'; ZVStrings.Insert(0).Text := 'a'; ZVStrings.Add.Text := 'c';"
         "ZVStrings.Delete(1); WriteLn(ZVStrings.SeparatedText(','));",
         {"a,c"}},
        {"append and prepend text", "ZVStrings.Clear; WriteLn(ZVStrings.AppendText('b').PrependText('a').AppendTextFmt('%s', [1]).SeparatedText(','));",
         {"a,b,%s"}},
        {"encrypt per item", "ZVStrings.FromText('1'#10'2'); ZVStrings.Encrypt('x');"
                             "WriteLn(BoolToStr(ZVStrings[0].Text = ZVStrings[1].Text) + ' ' + ZVStrings.Decrypt(ZVStrings[0].Text).Text);",
         {"True x\r\nx"}},
        {"free on an item leaves it in its list", "ZVStrings.FromText('a'#10'b'); ZVStrings.First.Free; WriteLn(ZVStrings.Text);",
         {"a\r\nb"}},
    });
}

// Writing the same file twice keeps the previous content as notes.bak, so the second run must see
// "zwei" while the backup still holds "eins".
TEST_F(TextClasses, FilesThroughStringAndList)
{
    // A private folder, so the .bak and out.txt checks cannot meet files left by another run.
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString path = dir.filePath(QStringLiteral("notes.txt"));
    TTextEngine e;
    // Wraps the path in macro quotes; %1 in the script below takes this quoted form four times.
    const QString p = QStringLiteral("'") + path + QStringLiteral("'");
    EXPECT_EQ(e.Run(QStringLiteral("ZVString.FromText('eins').ToFile(%1); ZVString.FromText('zwei').ToFile(%1);"
                                   "WriteLn(ZVString.FromFile(%1).ToText + '|' + ZVString.FromFileMD5(%1).ToText);")
                        .arg(p)),
              QStringList{QStringLiteral("zwei|") + QStringLiteral("15D55D085E6EDA9586293ACAD7C0A4F4")});
    // Built from the same folder with the .txt extension changed to .bak, which is where ToFile
    // left the replaced content.
    QFile bak(dir.filePath(QStringLiteral("notes.bak")));
    ASSERT_TRUE(bak.open(QIODevice::ReadOnly));
    EXPECT_EQ(bak.readAll(), QByteArray("eins"));

    // For a missing file, FromFile and FromFileSHA2 both give an empty text instead of a runtime
    // error, so the line reads "[]".
    EXPECT_EQ(e.Run(QStringLiteral("WriteLn('[' + ZVString.FromFile(%1).ToText + ZVString.FromFileSHA2(%1).ToText + ']');")
                        .arg(QStringLiteral("'") + dir.filePath(QStringLiteral("fehlt")) + QStringLiteral("'"))),
              QStringList{QStringLiteral("[]")});

    // A byte-order mark selects the encoding of a list file; the list writes errors away.
    QFile utf16(dir.filePath(QStringLiteral("u16.txt")));
    ASSERT_TRUE(utf16.open(QIODevice::WriteOnly));
    // The byte-order mark FF FE followed by the 12 UTF-16 code units of "Grüße\r\nZeile" gives 12
    // × 2 = 24 bytes.
    utf16.write(QByteArray("\xFF\xFE", 2) + QByteArray(reinterpret_cast<const char *>(u"Grüße\r\nZeile"), 24));
    utf16.close();
    // ToFile on the list writes UTF-8 with a plain '\n' after every line. Its failure on the path
    // under /proc adds no output line, while ZVString.ToFile below stops with a runtime error.
    EXPECT_EQ(e.Run(QStringLiteral("WriteLn(ZVStrings.FromFile('%1').SeparatedText('|'));"
                                   "ZVStrings.ToFile('%2'); ZVStrings.ToFile('/proc/nicht/da');")
                        .arg(utf16.fileName(), dir.filePath(QStringLiteral("out.txt")))),
              QStringList{QStringLiteral("Grüße|Zeile")});
    QFile out(dir.filePath(QStringLiteral("out.txt")));
    ASSERT_TRUE(out.open(QIODevice::ReadOnly));
    // The trailing "\n" shows that the last line is terminated as well.
    EXPECT_EQ(out.readAll(), QByteArray("Gr\xC3\xBC\xC3\x9F" "e\nZeile\n"));

    // Only the error prefix is checked, because the rest of the message comes from the file
    // system.
    const QStringList failed = e.Run(QStringLiteral("ZVString.ToFile('/proc/nicht/da.txt');"));
    ASSERT_EQ(failed.size(), 1);
    EXPECT_TRUE(failed[0].startsWith(QStringLiteral("[Runtime error] (3:1):"))) << failed[0].toStdString();
}

// The salt and the vector are read through lambdas that capture locals by reference, so changing
// salt or vector between Run calls changes what the next encryption uses, without rebuilding the
// engine.
TEST_F(TextClasses, EncryptionRoundTripsAndDependsOnSaltAndVector)
{
    QString salt;
    QString vector;
    TTextServices svc;
    // A fixed hardware key keeps every ciphertext in this test reproducible.
    svc.HardwareKey = [] { return QStringLiteral("1A2B3C4D"); };
    svc.EncryptionSalt = [&salt] { return salt; };
    svc.EncryptionVector = [&vector] { return vector; };
    TTextEngine e(svc);

    // The first line encrypts a literal. The second line decrypts the text that the first one left
    // in ZVString, so out[1] must equal the input.
    const QString roundTrip = QStringLiteral(
        "WriteLn(ZVString.Encrypt(%1).ToText); WriteLn(ZVString.Decrypt(ZVString.ToText).ToText);");
    // The inputs are the empty text, a short text, one of exactly 16 bytes, and a longer one with
    // multi-byte characters.
    const QStringList texts = {QStringLiteral("''"), QStringLiteral("'Geheim'"), QStringLiteral("'genau sechzehn!!'"),
                               QStringLiteral("'Passwort mit Ümlauten und einem langen Rest, über zwei Blöcke'")};
    QStringList defaults;
    for (const QString &t : texts) {
        SCOPED_TRACE(t.toStdString());
        const QStringList out = e.Run(roundTrip.arg(t));
        ASSERT_EQ(out.size(), 2);
        // mid(1, size − 2) strips the macro quotes: "'Geheim'" has 8 characters and gives
        // "Geheim".
        EXPECT_EQ(out[1], t.mid(1, t.size() - 2));
        // As long as the input: the Base64 of exactly its UTF-8 bytes.
        EXPECT_EQ(QByteArray::fromBase64(out[0].toLatin1()).size(), t.mid(1, t.size() - 2).toUtf8().size());
        // Kept to compare against the runs below under a changed salt or vector.
        defaults << out[0];
    }
    // Deterministic, and pinned: stored ciphertexts must keep decrypting.
    EXPECT_EQ(e.Run(QStringLiteral("WriteLn(ZVString.Encrypt('Geheim').ToText);")), QStringList{defaults[1]});
    // A fixed expected value, so any change to the key derivation shows up here.
    EXPECT_EQ(defaults[1], QStringLiteral("iv5PD/kx"));

    // 64 hex digits. After this, the same input must give a different ciphertext but still
    // round-trip.
    salt = QStringLiteral("00112233445566778899AABBCCDDEEFF00112233445566778899AABBCCDDEEFF");
    QStringList out = e.Run(roundTrip.arg(texts[1]));
    ASSERT_EQ(out.size(), 2);
    EXPECT_NE(out[0], defaults[1]);
    EXPECT_EQ(out[1], QStringLiteral("Geheim"));
    // A text encrypted under the built-in salt does not decrypt under another.
    EXPECT_NE(e.Run(QStringLiteral("WriteLn(ZVString.Decrypt('%1').ToText);").arg(defaults[1])),
              QStringList{QStringLiteral("Geheim")});

    // The salt is cleared so that the vector is the only setting that differs from the default
    // run.
    salt.clear();
    // 32 hex digits, the length the error below names.
    vector = QStringLiteral("000102030405060708090A0B0C0D0E0F");
    out = e.Run(roundTrip.arg(texts[3]));
    ASSERT_EQ(out.size(), 2);
    EXPECT_NE(out[0], defaults[3]);
    EXPECT_EQ(out[1], texts[3].mid(1, texts[3].size() - 2));

    // A vector that is not hex does not fall back to the default; it stops the macro with a
    // runtime error.
    vector = QStringLiteral("kein hex");
    EXPECT_EQ(e.Run(QStringLiteral("ZVString.Encrypt('x');")),
              QStringList{QStringLiteral("[Runtime error] (3:1): Setting EncryptionVector must hold 32 hexadecimal digits")});
}

// Each service is a lambda over a local, so after the run the test reads the clipboard, command
// line, debug and to-do effects straight from those variables.
TEST_F(TextClasses, ServicesReachClipboardCommandLineDebugAndTools)
{
    QString clipboard = QStringLiteral("aus der Ablage");
    QString input = QStringLiteral("cmd alt");
    bool autoClipboard = false;
    QStringList debug;
    QStringList todo;
    TTextServices svc;
    // Captures by reference, so ToClipboard in the macro changes the local that the later
    // EXPECT_EQ checks.
    svc.ClipboardText = [&] { return clipboard; };
    svc.SetClipboardText = [&](const QString &t) { clipboard = t; };
    // False for the first run, so ToClipboardOp leaves 'nicht' out of the clipboard. It is turned
    // on at the end of the test.
    svc.AutoClipboard = [&] { return autoClipboard; };
    // Because LowerCase returns true, LowerCaseOp turns 'ABC' into "abc".
    svc.LowerCase = [] { return true; };
    svc.CommandLineText = [&] { return input; };
    svc.SetCommandLineText = [&](const QString &t) { input = t; };
    svc.CommandLineParams = [] { return QStringLiteral("p1 p2"); };
    svc.DebugOutput = [&](const QString &t) { debug << t; };
    // Each to-do entry is recorded as "priority:text". HighPriority shows up as 2, and every list
    // item becomes its own entry.
    svc.ToDoAdd = [&](const QString &t, int priority) { todo << QStringLiteral("%1:%2").arg(priority).arg(t); };
    TTextEngine e(svc);

    // ToCommandLineParams quotes 'a b' and keeps the first word of the command line, so input
    // becomes "cmd \"a b\"" and ZVString holds "\"a b\"". ToDebugWindowEx('P:') sends the prefix
    // followed by the trimmed text, "P:  x", after the plain " x ".
    EXPECT_EQ(e.Run(QStringLiteral("WriteLn(ZVString.FromClipboard.UpperCase.ToClipboard.ToClipboardOp.ToText);"
                                   "ZVString.FromText('nicht').ToClipboardOp;"
                                   "WriteLn(ZVString.FromCommandLineParams.ToText + '|' + ZVString.FromCommandLine.ToText);"
                                   "ZVString.FromText('a b').ToCommandLineParams; WriteLn(ZVString.ToText);"
                                   "WriteLn(ZVString.FromText('ABC').LowerCaseOp.ToText);"
                                   "ZVString.FromText(' x ').ToDebugWindow.ToDebugWindowEx('P:');"
                                   "ZVStrings.FromText('1'#10'2').ToDebugWindow.ToToDoList(HighPriority);")),
              (QStringList{QStringLiteral("AUS DER ABLAGE"), QStringLiteral("p1 p2|cmd alt"), QStringLiteral("\"a b\""),
                           QStringLiteral("abc")}));
    EXPECT_EQ(clipboard, QStringLiteral("AUS DER ABLAGE"));
    EXPECT_EQ(input, QStringLiteral("cmd \"a b\""));
    EXPECT_EQ(debug, (QStringList{QStringLiteral(" x "), QStringLiteral("P:  x"), QStringLiteral("1"), QStringLiteral("2")}));
    EXPECT_EQ(todo, (QStringList{QStringLiteral("2:1"), QStringLiteral("2:2")}));

    // With the switch on, the same ToClipboardOp that was ignored above now writes to the
    // clipboard.
    autoClipboard = true;
    e.Run(QStringLiteral("ZVString.FromText('jetzt').ToClipboardOp;"));
    EXPECT_EQ(clipboard, QStringLiteral("jetzt"));
}

TEST_F(TextClasses, DebugOutputGoesToTheBus)
{
    // Collects every notification from the bus as "type,action,text", with dataPtr read as a
    // QString.
    class TRecorder : public QObject, public korvel::IKVObServerClient
    {
    public:
        void ObServerNotification(int typeId, int actionId, std::intptr_t dataPtr) override
        {
            Seen << QStringLiteral("%1,%2,%3").arg(typeId).arg(actionId).arg(*reinterpret_cast<const QString *>(dataPtr));
        }
        QStringList Seen;
    } recorder;
    korvel::TKVObServer bus;
    // The recorder is registered for otScript only, so a notification of any other type does not
    // reach it.
    bus.RegisterNotifications(&recorder, {korvel::otScript});
    TTextServices svc;
    // Sends ToDebugWindow through this bus. No DebugOutput lambda is set here.
    svc.ObServer = &bus;
    TTextEngine e(svc);
    e.Run(QStringLiteral("ZVString.FromText('Hallo').ToDebugWindow;"));
    EXPECT_EQ(recorder.Seen, QStringList{QStringLiteral("2,6,Hallo")});
}

// A path that ends in an element gives that element's text per hit. A path that ends in @n gives
// the attribute, and ZVString joins several hits with CR LF. Input that is not XML gives an empty
// list and no runtime error.
TEST_F(TextClasses, XmlHitsBecomeItems)
{
    TTextEngine e;
    EXPECT_EQ(e.Run(QStringLiteral(
                  "WriteLn(ZVStrings.FromXml('<r><i n=\"1\">a</i><i n=\"2\">b</i></r>', 'r/i').SeparatedText(','));"
                  "WriteLn(ZVString.FromXml('<r><i n=\"1\">a</i><i n=\"2\">b</i></r>', 'r/i/@n').ToText);"
                  "WriteLn('[' + ZVStrings.FromXml('kein xml', 'r/i').Text + ']');")),
              (QStringList{QStringLiteral("a,b"), QStringLiteral("1\r\n2"), QStringLiteral("[]")}));
}

// Adding 'NAME' after 'Name' replaces the entry at index 0, so there are 7 entries and Strings[0]
// is "NAME=b". A Boolean is stored as 1 ("b=1"). 'kurz' holds a 13-digit stamp that AsDateTime
// does not accept, so it gives its default, -1. AsDate keeps the whole days (45351), and AsTime of
// 13:05 is past 0.5 of a day. Remove gives True once and then False.
TEST_F(TextClasses, ParamSetReadsTypedValues)
{
    TTextEngine e;
    EXPECT_EQ(e.Run(QStringLiteral(
                        "p := TZVParamSet.Create;"
                        "p.AddString('Name', 'a'); p.AddString('NAME', 'b'); p.AddInteger('i', 42); p.AddFloat('f', 2.25);"
                        "p.AddBoolean('b', True); p.AddDateTime('d', EncodeDate(2024, 2, 29) + EncodeTime(13, 5, 9, 0));"
                        "p.Add('kurz=2024022913050'); p.Add('x=True');"
                        "WriteLn(IntToStr(p.Count) + ' ' + p.Strings[0] + ' ' + p.AsString('fehlt', '-') + ' ' + p.Strings[3]);"
                        "WriteLn(IntToStr(p.AsInteger('i', 0)) + ' ' + IntToStr(p.AsInteger('Name', 7)) + ' ' +"
                        " FloatToStr(p.AsFloat('f', 0)) + ' ' + BoolToStr(p.AsBoolean('b', False)) + BoolToStr(p.AsBoolean('x', False)));"
                        "WriteLn(FormatDateTime('dd.mm.yyyy hh:nn:ss', p.AsDateTime('d', 0)) + ' ' +"
                        " FloatToStr(p.AsDateTime('kurz', -1)) + ' ' + FloatToStr(p.AsDate('d', 0)) + ' ' + BoolToStr(p.AsTime('d', 0) > 0.5));"
                        "WriteLn(BoolToStr(p.Exists('I')) + BoolToStr(p.Remove('i')) + BoolToStr(p.Remove('i')) + ' ' + p.Values['x']);"
                        "p.Free;"),
                    QStringLiteral("var p: TZVParamSet;")),
              (QStringList{QStringLiteral("7 NAME=b - b=1"), QStringLiteral("42 7 2,25 TrueTrue"),
                           QStringLiteral("29.02.2024 13:05:09 -1 45351 True"), QStringLiteral("TrueTrueFalse True")}));
}

// StrBetween and TZVString.Between share their rules: the search for Stop starts one character
// into the content; IgnoreCase only chooses how markers compare.
TEST_F(TextClasses, StrBetweenFollowsTheBetweenRules)
{
    // One case per row, run three ways: StrBetween ignoring case, StrBetween respecting case, and
    // ZVString.Between, which is expected to match the first of these.
    struct
    {
        // With "<>x>", the content starts at index 1, and the search for '>' starts at index 2, so
        // it finds the '>' at index 3 and gives ">x". With "xstartSTOPmidstop", only the
        // case-ignoring search finds 'stop' at index 13, which gives "STOPmid".
        const char *Text, *Start, *Stop, *IgnoringCase, *RespectingCase;
    } cases[] = {
        {"x \"wort\" y", "\"", "\"", "wort", "wort"},
        {"\"\"", "\"", "\"", "", ""},
        {"<a><b>", "<", ">", "a", "a"},
        {"<>x>", "<", ">", ">x", ">x"},
        {"xSTARTmidSTOP", "start", "stop", "mid", ""},
        {"xstartSTOPmidstop", "start", "STOP", "STOPmid", ""},
        {"a(b", "(", ")", "", ""},
        {"abc", "", "c", "", ""},
    };
    TTextEngine e;
    for (const auto &t : cases) {
        SCOPED_TRACE(t.Text);
        // The three arguments are placed into the text without escaping. None of the rows contains
        // a single quote.
        const QString args = QStringLiteral("'%1', '%2', '%3'").arg(QString::fromUtf8(t.Text), QString::fromUtf8(t.Start), QString::fromUtf8(t.Stop));
        EXPECT_EQ(e.Run(QStringLiteral("WriteLn('[' + StrBetween(%1, True) + ']'); WriteLn('[' + StrBetween(%1, False) + ']');"
                                       "WriteLn('[' + ZVString.FromText('%2').Between('%3', '%4').ToText + ']');")
                            .arg(args, QString::fromUtf8(t.Text), QString::fromUtf8(t.Start), QString::fromUtf8(t.Stop))),
                  (QStringList{QStringLiteral("[%1]").arg(QString::fromUtf8(t.IgnoringCase)),
                               QStringLiteral("[%1]").arg(QString::fromUtf8(t.RespectingCase)),
                               QStringLiteral("[%1]").arg(QString::fromUtf8(t.IgnoringCase))}));
    }
}

// Lists a run makes live in the pool of the host that ran it: a command-window macro that ends
// while an editor macro waits frees only its own.
TEST_F(TextClasses, RunCleanUpFreesOnlyItsOwnLists)
{
    // Two pools stand for two hosts. Each one takes the runs that its own engine's OnStart
    // attaches.
    TZVRunObjects editorRuns;
    TZVRunObjects commandRuns;
    TTextEngine editor;
    TTextEngine command;
    editor.Engine.OnStart = [&](zvengine::TVM &vm) { editorRuns.Attach(vm); };
    command.Engine.OnStart = [&](zvengine::TVM &vm) { commandRuns.Attach(vm); };
    QStringList commandOut;
    // The editor macro calls this function, so the command macro starts and ends in the middle of
    // the editor run.
    editor.Engine.Host().AddFunction(QStringLiteral("procedure RunCommandMacro;"), [&](zvengine::TCallContext &) {
        commandOut = command.Run(QStringLiteral("ZVStrings.New.AppendText('fremd');"));
        EXPECT_EQ(commandRuns.Count(), 1);
        // Frees only the command run's list, while the editor's list l is still in use one level
        // up.
        commandRuns.FreeAll();
    });

    // l must still take 'noch da' after the nested FreeAll, which shows that the editor's list was
    // not freed with the command run's lists.
    EXPECT_EQ(editor.Run(QStringLiteral("l := ZVStrings.New.AppendText('eigen'); RunCommandMacro;"
                                        "WriteLn(l.AppendText('noch da').Text);"),
                         QStringLiteral("var l: TZVStrings;")),
              QStringList{QStringLiteral("eigen\r\nnoch da")});
    // The command macro only builds a list and writes nothing, so its output is empty.
    EXPECT_TRUE(commandOut.isEmpty());
    EXPECT_EQ(editorRuns.Count(), 1);
    // The editor's pool still holds its own run, and it is freed here after the run has ended.
    editorRuns.FreeAll();
}
