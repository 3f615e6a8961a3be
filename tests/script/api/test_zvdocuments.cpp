// The shared XML and JSON documents as macros see them: every document object and every run
// works on the same two documents; loading swaps a privately parsed document in, so a failed
// load keeps the old one and a reader meanwhile sees the whole old document.
#include <app/backgroundprocess.h>
#include <script/api/zvdocuments.h>
#include <script/host/scriptglobals.h>

#include <support/macrorunner.h>
#include <support/testfiles.h>

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QFile>
#include <QTemporaryDir>
#include <QTimer>

using namespace ziven;

// Gives googletest a readable form of QString values in failed comparisons: the text as UTF-8
// between double quotes.
inline void PrintTo(const QString &s, std::ostream *os)
{
    *os << '"' << s.toStdString() << '"';
}

namespace {

using ziventest::ReadBytes;
using ziventest::WriteBytes;

// Each test gets a fresh temporary folder, fresh globals and a macro runner on them, so documents
// and files left by one test never reach the next.
class ZVDocuments : public testing::Test
{
protected:
    // Puts declarations in front of the body: the constant D, holding the temporary folder's path,
    // and the variables s, x and j. Any case can then name files as D + '/name' and use those
    // variables without declaring them. The result is the macro's output lines.
    QStringList Run(const QString &body)
    {
        return FRunner.Run(body, QStringLiteral("const D = '%1';\nvar s: TZVStrings; x: TZVXmlDocument; j: TZVJSONDocument;\n")
                                     .arg(FDir.path()));
    }
    // Absolute path of a file in the temporary folder, so the test can inspect bytes that a macro
    // wrote through D.
    QString File(const char *name) const { return FDir.filePath(QLatin1String(name)); }

    QTemporaryDir FDir;
    TScriptGlobals FGlobals;
    // Holds a reference to FGlobals, so FGlobals must be declared above it and therefore built
    // first.
    zvtest::TMacroRunner FRunner{FGlobals};
};

// One macro case: Name labels failures through SCOPED_TRACE, Body is the macro text. An empty
// Expected means the macro is expected to stop with an error.
struct TCase
{
    const char *Name;
    const char *Body;
    QStringList Expected;
};

TEST_F(ZVDocuments, XmlAsMacrosSeeIt)
{
    // Traced results: two matches of root/a are joined by CRLF, and " zwei " loses its spaces.
    // 4294967297 is 2^32 + 1 and reads as 1. -1 counts as true. Extract replaces 'alt' in the
    // list, and with nil it returns nil. Clear leaves only the declaration line. Entities such as
    // &amp; are returned as written.
    const TCase cases[] = {
        {"reads, the default when nothing matches, integers and booleans",
         R"(ZVXmlDoc.FromText('<root><a x="1">eins</a><a x="2"> zwei </a><n>42</n><b>-1</b><big>4294967297</big></root>');
WriteLn(ZVXmlDoc.ReadString('root/a', '?'));
WriteLn(ZVXmlDoc.ReadString('root/keins', 'nichts'));
WriteLn(IntToStr(ZVXmlDoc.ReadInteger('root/n', 0)) + ' ' + IntToStr(ZVXmlDoc.ReadInteger('root/big', 0)));
if ZVXmlDoc.ReadBoolean('root/b', False) then WriteLn('-1 ist wahr');)",
         {QStringLiteral("eins\r\nzwei"), QStringLiteral("nichts"), QStringLiteral("42 1"), QStringLiteral("-1 ist wahr")}},
        {"Extract fills the list, attributes by value; nil stays nil",
         R"(ZVXmlDoc.FromText('<root><a x="1">eins</a><a x="2">zwei</a></root>');
s := ZVStrings.New;
s.AppendText('alt');
WriteLn(ZVXmlDoc.Extract('root/a', s).ToText);
WriteLn(ZVXmlDoc.Extract('root/a/@x', s).ToText);
if ZVXmlDoc.Extract('root/a', nil) = nil then WriteLn('nil');)",
         {QStringLiteral("eins\r\nzwei"), QStringLiteral("1\r\n2"), QStringLiteral("nil")}},
        {"writes show in Content, declaration first; Clear keeps the declaration",
         R"(ZVXmlDoc.FromText('<root/>');
ZVXmlDoc.WriteString('root/name', 'Ziven').WriteInteger('root/zahl', 7).WriteBoolean('root/ja', True);
WriteLn(ZVXmlDoc.Content);
WriteLn(ZVXmlDoc.Clear.Content);)",
         {QStringLiteral("<?xml version=\"1.0\" encoding=\"UTF-8\" ?>\r\n<root>\r\n  <name>Ziven</name>\r\n  <zahl>7</zahl>\r\n"
                         "  <ja>True</ja>\r\n</root>\r\n"),
          QStringLiteral("<?xml version=\"1.0\" encoding=\"UTF-8\" ?>\r\n")}},
        {"no entity decoding, mark-up content kept",
         R"(ZVXmlDoc.FromText('<r><t>a &amp; b</t></r>');
WriteLn(ZVXmlDoc.ReadString('r/t', ''));
ZVXmlDoc.WriteString('r/html', '<div>x</div>');
WriteLn(ZVXmlDoc.ReadString('r/html', ''));)",
         {QStringLiteral("a &amp; b"), QStringLiteral("<div>x</div>")}},
        {"two objects and the global are one document",
         R"(x := TZVXmlDocument.Create;
x.FromText('<r><v>von x</v></r>');
WriteLn(ZVXmlDoc.ReadString('r/v', ''));
ZVXmlDoc.WriteString('r/w', 'vom globalen');
WriteLn(x.ReadString('r/w', ''));
x.Free;)",
         {QStringLiteral("von x"), QStringLiteral("vom globalen")}},
        {"a path the path language refuses stops the macro", R"(ZVXmlDoc.WriteString('r/a%', 'x');
WriteLn('weiter');)",
         {}},
    };
    // Every case works on the one shared document, in this order. The refused-path case must not
    // disturb r/w, which the "two objects" case wrote and the final check reads.
    for (const TCase &c : cases) {
        SCOPED_TRACE(c.Name);
        const QStringList out = Run(QString::fromUtf8(c.Body));
        // The refused path stops the run before WriteLn('weiter'). What remains is exactly one
        // non-empty line, the error text.
        if (c.Expected.isEmpty()) {
            ASSERT_EQ(out.size(), 1);
            EXPECT_FALSE(out[0].contains(QLatin1String("weiter")));
            EXPECT_FALSE(out[0].isEmpty());
        } else {
            EXPECT_EQ(out, c.Expected);
        }
    }
    // The next run sees what the last one left.
    EXPECT_EQ(Run(QStringLiteral("WriteLn(ZVXmlDoc.ReadString('r/w', ''));")), QStringList{QStringLiteral("vom globalen")});
}

TEST_F(ZVDocuments, XmlFilesKeepTheirEncoding)
{
    // UTF-8 documents are written with a byte-order mark; "€" in an ISO-8859-1 document reads back.
    EXPECT_EQ(Run(QStringLiteral("ZVXmlDoc.FromText('<r/>');\n"
                                 "ZVXmlDoc.Encoding('UTF-8').WriteString('r/a', 'ä');\n"
                                 "if ZVXmlDoc.ToFile(D + '/u.xml') then WriteLn('ok');")),
              QStringList{QStringLiteral("ok")});
    // UTF-8 output starts with the three-byte UTF-8 byte-order mark.
    EXPECT_TRUE(ReadBytes(File("u.xml")).startsWith("\xEF\xBB\xBF"));
    // The euro sign goes out in ISO-8859-1 and, after Clear and FromFile, reads back as the same
    // character.
    EXPECT_EQ(Run(QStringLiteral("ZVXmlDoc.FromText('<r/>');\n"
                                 "ZVXmlDoc.Encoding('ISO-8859-1').WriteString('r/preis', '5 €');\n"
                                 "ZVXmlDoc.ToFile(D + '/l.xml');\n"
                                 "ZVXmlDoc.Clear;\n"
                                 "if ZVXmlDoc.FromFile(D + '/l.xml') then WriteLn(ZVXmlDoc.ReadString('r/preis', ''));")),
              QStringList{QStringLiteral("5 €")});
    // An ISO-8859-1 file gets no byte-order mark.
    EXPECT_FALSE(ReadBytes(File("l.xml")).startsWith("\xEF\xBB\xBF"));

    // A missing file, a folder and a nesting beyond the reader's depth: False, document kept.
    WriteBytes(File("deep.xml"), QByteArray("<a>").repeated(korvel::TKVXmlDocument::MaxDepth + 5));
    // Each failed FromFile returns False and leaves the document as it was, so the last line still
    // reads "alt".
    EXPECT_EQ(Run(QStringLiteral("ZVXmlDoc.FromText('<r><v>alt</v></r>');\n"
                                 "if not ZVXmlDoc.FromFile(D + '/fehlt.xml') then WriteLn('fehlt');\n"
                                 "if not ZVXmlDoc.FromFile(D) then WriteLn('ordner');\n"
                                 "if not ZVXmlDoc.FromFile(D + '/deep.xml') then WriteLn('zu tief');\n"
                                 "WriteLn(ZVXmlDoc.ReadString('r/v', ''));")),
              (QStringList{QStringLiteral("fehlt"), QStringLiteral("ordner"), QStringLiteral("zu tief"), QStringLiteral("alt")}));

    // Saving into a folder that does not exist fails; the old file stays whole.
    WriteBytes(File("alt.xml"), "<alt/>");
    // alt.xml is a file, so the folder 'alt.xml' cannot hold x.xml. ToFile returns False.
    EXPECT_EQ(Run(QStringLiteral("if not ZVXmlDoc.ToFile(D + '/alt.xml/x.xml') then WriteLn('nein');")),
              QStringList{QStringLiteral("nein")});
    // The failed save left the existing file byte for byte as it was.
    EXPECT_EQ(ReadBytes(File("alt.xml")), QByteArray("<alt/>"));
}

TEST_F(ZVDocuments, JsonAsMacrosSeeIt)
{
    // Pos returns 2 for the first CRLF in Content, so formatting breaks the line straight after
    // the opening brace. Minified has no breaks and keeps the quotes escaped. An invalid text
    // returns False and keeps {"alt":true}. Clear leaves Minified empty, which prints as "[]".
    const TCase cases[] = {
        {"Content is formatted, Minified is not, escaped quotes kept",
         R"(if ZVJSONDoc.FromText('{"a": 1, "b": ["x", "y"], "q": "sag \"hi\""}') then
  WriteLn(ZVJSONDoc.Minified);
WriteLn(IntToStr(Pos(#13#10, ZVJSONDoc.Content)));)",
         {QStringLiteral("{\"a\":1,\"b\":[\"x\",\"y\"],\"q\":\"sag \\\"hi\\\"\"}"), QStringLiteral("2")}},
        {"invalid text: False, the previous document kept",
         R"(ZVJSONDoc.FromText('{"alt": true}');
if not ZVJSONDoc.FromText('"a", }') then WriteLn('ungültig');
WriteLn(ZVJSONDoc.Minified);)",
         {QStringLiteral("ungültig"), QStringLiteral("{\"alt\":true}")}},
        {"two objects are one document; Clear empties it",
         R"(j := TZVJSONDocument.Create;
j.FromText('{"von": "j"}');
WriteLn(ZVJSONDoc.Minified);
ZVJSONDoc.Clear;
WriteLn('[' + j.Minified + ']');
j.Free;)",
         {QStringLiteral("{\"von\":\"j\"}"), QStringLiteral("[]")}},
    };
    // These cases also share one JSON document and depend on running in this order.
    for (const TCase &c : cases) {
        SCOPED_TRACE(c.Name);
        EXPECT_EQ(Run(QString::fromUtf8(c.Body)), c.Expected);
    }

    // Through a file, with and without a byte-order mark.
    EXPECT_EQ(Run(QStringLiteral("ZVJSONDoc.FromText('{\"z\": \"ä\"}');\n"
                                 "ZVJSONDoc.Encoding('UTF-8');\n"
                                 "if ZVJSONDoc.ToFile(D + '/a.json') then WriteLn('ok');\n"
                                 "ZVJSONDoc.Clear;\n"
                                 "if ZVJSONDoc.FromFile(D + '/a.json') then WriteLn(ZVJSONDoc.Minified);\n"
                                 "if not ZVJSONDoc.FromFile(D + '/fehlt.json') then WriteLn(ZVJSONDoc.Minified);")),
              (QStringList{QStringLiteral("ok"), QStringLiteral("{\"z\":\"ä\"}"), QStringLiteral("{\"z\":\"ä\"}")}));
    // A JSON file saved as UTF-8 also begins with the byte-order mark. The failed load of
    // fehlt.json above kept the document, so its Minified repeats the loaded one.
    EXPECT_TRUE(ReadBytes(File("a.json")).startsWith("\xEF\xBB\xBF"));
}

// While a macro waits for a load on the worker, the program keeps processing events: a second
// macro run meanwhile (the editor's, the tray's) reads the whole old document, and afterwards
// the whole new one.
TEST_F(ZVDocuments, ReadersDuringALoadSeeTheOldDocument)
{
    // Runs the work that FromFile hands to the Background service.
    TBackgroundRunner runner;
    TSystemServices services;
    // Routes every background job of these globals to the runner. FromFile therefore parses off
    // the macro's thread while the event loop keeps turning.
    services.Background = [&runner](const std::function<void()> &work) {
        return runner.CreateBackgroundProcess(work, 0);
    };
    // loader and reader share these globals, so both see one and the same XML document.
    TScriptGlobals globals(services);
    zvtest::TMacroRunner loader(globals);
    zvtest::TMacroRunner reader(globals);
    // The starting document, whose r/v is "alt".
    ASSERT_EQ(loader.Run(QStringLiteral("ZVXmlDoc.FromText('<r><v>alt</v></r>');")), QStringList());

    // 50000 elements make the parse last long enough for many 1 ms timer ticks. The <v>neu</v>
    // comes last, so only a fully parsed document has it.
    QString big = QStringLiteral("<r>");
    for (int i = 0; i < 50000; ++i)
        big += QStringLiteral("<e n=\"%1\">Inhalt</e>").arg(i);
    big += QStringLiteral("<v>neu</v></r>");
    const QString bigFile = File("big.xml");
    WriteBytes(bigFile, big.toUtf8());

    // Collects every value the reader macro saw while the loader was still waiting.
    QStringList seenMeanwhile;
    QTimer poll;
    // Each tick runs a reader macro from inside loader.Run's wait. That is possible only because
    // the wait keeps processing events.
    QObject::connect(&poll, &QTimer::timeout, [&] {
        seenMeanwhile << reader.Run(QStringLiteral("WriteLn(ZVXmlDoc.ReadString('r/v', '-'));"));
    });
    poll.start(1);
    EXPECT_EQ(loader.Run(QStringLiteral("if ZVXmlDoc.FromFile('%1') then WriteLn('geladen');").arg(bigFile)),
              QStringList{QStringLiteral("geladen")});
    poll.stop();
    // At least one read must have happened during the load, otherwise the test proves nothing.
    EXPECT_FALSE(seenMeanwhile.isEmpty()) << "events flowed while the worker parsed";
    // Once the "alt" lines are removed nothing may remain: no read during the load saw "-" from a
    // half-built document, nor "neu" early.
    seenMeanwhile.removeAll(QStringLiteral("alt"));
    EXPECT_EQ(seenMeanwhile, QStringList());
    // After the swap, readers see the whole new document.
    EXPECT_EQ(reader.Run(QStringLiteral("WriteLn(ZVXmlDoc.ReadString('r/v', '-'));")), QStringList{QStringLiteral("neu")});
}

} // namespace

// The QCoreApplication lives for the whole test run; the timer and the event processing during the
// load need it.
int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
