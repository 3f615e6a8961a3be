/*
 * Tests TKVJSONDocument by loading text, bytes or files, then checking either the text Content
 * writes back or the values the As... readers return. Reformat is the shared round trip: load,
 * then write indented or minified. The tests pin down the writer layout, parser behaviors that
 * differ from standard JSON, and escaping in both directions. They also check agreement with
 * QJsonDocument and an outside JSON tool, that failed loads and saves leave earlier state
 * untouched, and which text encodings are used for files.
 */
#include <korvel/jsondocument.h>

#include "../support/savefaults.h"

#include <QFile>
#include <QJsonDocument>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace korvel;

// googletest finds this through argument-dependent lookup for QString, so failed comparisons print
// the text.
void PrintTo(const QString &s, std::ostream *os)
{
    *os << '"' << s.toStdString() << '"';
}

namespace {

// Returns a marker instead of empty bytes when the file can't be opened, so the failure shows in
// the comparison message.
QByteArray ReadFile(const QString &name)
{
    QFile f(name);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<unreadable>");
}

// A load failure is reported through EXPECT_TRUE, but the function still returns whatever Content
// gives, so the caller's comparison fails as well.
QString Reformat(const QString &text, bool minify = false)
{
    TKVJSONDocument doc;
    EXPECT_TRUE(doc.LoadFromString(text));
    return doc.Content(minify);
}

} // namespace

TEST(JsonDocument, WriterLayout)
{
    const QString text = QStringLiteral("{\"name\":\"x\",\"n\":-1.5e3,\"list\":[1,2],\"o\":{\"t\":true,\"z\":null}}");
    // Indented output uses four spaces per level, CRLF line ends, a space after each colon and no
    // line break at the end; the number keeps its written form -1.5e3.
    EXPECT_EQ(Reformat(text),
              QStringLiteral("{\r\n"
                             "    \"name\": \"x\",\r\n"
                             "    \"n\": -1.5e3,\r\n"
                             "    \"list\": [\r\n"
                             "        1,\r\n"
                             "        2\r\n"
                             "    ],\r\n"
                             "    \"o\": {\r\n"
                             "        \"t\": true,\r\n"
                             "        \"z\": null\r\n"
                             "    }\r\n"
                             "}"));
    // Minified output has no whitespace at all.
    EXPECT_EQ(Reformat(text, true),
              QStringLiteral("{\"name\":\"x\",\"n\":-1.5e3,\"list\":[1,2],\"o\":{\"t\":true,\"z\":null}}"));
}

TEST(JsonDocument, Quirks)
{
    struct Row { const char *name; const char *text; const char *minified; };
    // These parser behaviors differ from plain JSON. Whitespace inside quoted names and values is
    // trimmed, an empty object or array is written with one empty array child, separate number
    // tokens are joined, and a plus sign in an exponent is dropped. Escaped quotes and a trailing
    // escaped backslash must not end a string early.
    const Row rows[] = {
        {"names and values trimmed", "{\" a \": \"  b  \"}", "{\"a\":\"b\"}"},
        {"empty object gets one empty child", "{\"a\": {}}", "{\"a\":{[]}}"},
        {"empty array gets one empty child", "{\"a\": []}", "{\"a\":[[]]}"},
        {"number tokens glued", "{\"a\": 1 . 5}", "{\"a\":1.5}"},
        {"plus sign skipped", "{\"a\": 1e+5}", "{\"a\":1e5}"},
        {"escaped quote stays inside the string", "{\"a\": \"say \\\"hi\\\" now\", \"b\": 1}",
         "{\"a\":\"say \\\"hi\\\" now\",\"b\":1}"},
        {"escaped backslash before the end", "{\"a\": \"dir\\\\\", \"b\": 1}", "{\"a\":\"dir\\\\\",\"b\":1}"},
        {"top-level array of strings", "[\"a\", \"b\"]", "[\"a\",\"b\"]"},
        {"array of objects", "[{\"a\": 1}, {\"b\": 2}]", "[{\"a\":1},{\"b\":2}]"},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(Reformat(QString::fromUtf8(row.text), true), QString::fromUtf8(row.minified));
    }
}

TEST(JsonDocument, ReadsValues)
{
    TKVJSONDocument doc;
    ASSERT_TRUE(doc.LoadFromString(QStringLiteral(
        "{\"a\": \"say \\\"hi\\\" now\", \"t\": \"x\\ty\", \"path\": \"C:\\\\new\\/x\", "
        "\"u\": \"caf\\u00e9\", \"deep\": {\"Num\": 4294967297, \"f\": 2.5, \"b\": -1}}")));
    EXPECT_EQ(doc.RootObjectType(), itObject);
    // By gives the raw stored text with its escapes still in it, while AsString undoes them.
    EXPECT_EQ(doc.By(u"a")->Value(), QStringLiteral("say \\\"hi\\\" now"));
    EXPECT_EQ(doc.AsString(u"a"), QStringLiteral("say \"hi\" now"));
    EXPECT_EQ(doc.AsString(u"t"), QStringLiteral("x\ty"));
    EXPECT_EQ(doc.AsString(u"path"), QStringLiteral("C:\\new/x"));
    EXPECT_EQ(doc.AsString(u"u"), QString::fromUtf8("café"));
    // AsInteger finds "Num" inside "deep" despite the different case and keeps only the low 32
    // bits: 4294967297 is 2^32 + 1, so the result is 1.
    EXPECT_EQ(doc.AsInteger(u"num"), 1);
    EXPECT_EQ(doc.AsFloat(u"f"), 2.5);
    // The number -1 reads as true.
    EXPECT_TRUE(doc.AsBoolean(u"b"));
    EXPECT_EQ(doc.AsString(u"missing", QStringLiteral("d")), QStringLiteral("d"));
    // Objects().By does not find "num", although AsInteger above did.
    EXPECT_EQ(doc.Objects().By(u"num"), nullptr);
}

TEST(JsonDocument, SetValues)
{
    struct Row { const char *name; std::function<void(TKVJSONObjects &)> add; const char *minified; };
    const Row rows[] = {
        {"string escapes", [](TKVJSONObjects &o) { o.AddString(QStringLiteral("s"), QStringLiteral("a\\/\"\n\t\x01")); },
         "{\"s\":\"a\\\\\\/\\\"\\n\\t\\u0001\"}"},
        {"booleans", [](TKVJSONObjects &o) { o.AddBoolean(QStringLiteral("t"), true); o.AddBoolean(QStringLiteral("f"), false); },
         "{\"t\":-1,\"f\":0}"},
        {"floats", [](TKVJSONObjects &o) { o.AddFloat(QStringLiteral("a"), 2.34567); o.AddFloat(QStringLiteral("b"), 3); o.AddFloat(QStringLiteral("c"), 0.5); },
         "{\"a\":2.346,\"b\":3.00,\"c\":0.50}"},
        {"dates", [](TKVJSONObjects &o) { o.AddDateTime(QStringLiteral("dt"), 45000.75); o.AddDate(QStringLiteral("d"), 0); o.AddTime(QStringLiteral("t"), 0.5); },
         "{\"dt\":\"2023-03-15 18:00:00\",\"d\":\"-0001-11-30\",\"t\":\"12:00:00\"}"},
        {"nested", [](TKVJSONObjects &o) { TKVJSONObject *a = o.AddArray(QStringLiteral("l")); a->Objects().AddInteger(QString(), 1); a->Objects().AddInteger(QString(), 2);
                                            o.AddClass(QStringLiteral("c"))->Objects().AddString(QStringLiteral("k"), QStringLiteral("v")); },
         "{\"l\":[1,2],\"c\":{\"k\":\"v\"}}"},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        TKVJSONDocument doc;
        // The root type is set before anything is added, so Objects() belongs to an object rather
        // than an array.
        doc.SetRootObjectType(itObject);
        row.add(doc.Objects());
        EXPECT_EQ(doc.Content(true), QString::fromUtf8(row.minified));
    }
}

// Where the input is valid JSON without empty containers, the written text is valid JSON with
// the same data, indented or minified.
TEST(JsonDocument, WrittenJsonMatchesQJsonDocument)
{
    // Only inputs without empty containers are used, since those are written with an extra empty
    // child.
    const char *rows[] = {
        "{\"a\": 1, \"b\": [1, 2, 3], \"c\": {\"d\": \"e\"}}",
        "{\"s\": \"line\\nbreak \\u00e9 \\\"q\\\" \\\\ \\/\", \"n\": -0.25e-2, \"t\": true, \"f\": false, \"z\": null}",
        "[1, 2.5, -3]",
        "[{\"a\": [\"x\", \"y\"]}, {\"b\": [[1, 2], [3]]}]",
        "[\"a\", \"b\"]",
        "{\"deep\": {\"er\": {\"est\": [true, false, {\"k\": \"v\"}]}}}",
    };
    for (const char *row : rows) {
        SCOPED_TRACE(row);
        // Qt's own parser is the reference; its documents compare equal when they hold the same
        // data, whatever the layout.
        const QJsonDocument expected = QJsonDocument::fromJson(row);
        ASSERT_FALSE(expected.isNull());
        for (bool minify : {false, true}) {
            QJsonParseError error;
            const QJsonDocument written = QJsonDocument::fromJson(
                Reformat(QString::fromUtf8(row), minify).toUtf8(), &error);
            EXPECT_EQ(error.error, QJsonParseError::NoError) << error.errorString().toStdString();
            EXPECT_EQ(written, expected);
        }
    }
}

TEST(JsonDocument, ControlCharactersGiveValidJsonForOtherTools)
{
    // The written file is checked by python3's json.tool, an independent parser, so a raw line
    // break inside a string would make it fail; the process gets 20 seconds.
    TKVJSONDocument doc;
    doc.SetRootObjectType(itObject);
    doc.Objects().AddString(QStringLiteral("v"), QStringLiteral("a\nb"));
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("v.json"));
    ASSERT_TRUE(doc.SaveToFile(file));
    QProcess tool;
    tool.start(QStringLiteral("python3"), {QStringLiteral("-m"), QStringLiteral("json.tool"), file});
    ASSERT_TRUE(tool.waitForFinished(20000));
    EXPECT_EQ(tool.exitCode(), 0) << tool.readAllStandardError().toStdString();
    // json.tool prints the string with its newline escaped.
    EXPECT_TRUE(tool.readAllStandardOutput().contains("\"a\\nb\""));
    // Loading the same file back turns the escape into a real newline again.
    TKVJSONDocument back;
    ASSERT_TRUE(back.LoadFromFile(file));
    EXPECT_EQ(back.AsString(u"v"), QStringLiteral("a\nb"));
}

TEST(JsonDocument, ParseErrorsLeaveTheDocument)
{
    TKVJSONDocument doc;
    ASSERT_TRUE(doc.LoadFromString(QStringLiteral("{\"keep\": 1}")));
    // None of these is a single object or array at the top level, so each load fails and the
    // earlier value stays readable.
    for (const char *text : {"1, 2", "\"a\"", "{\"a\": 1}, 3", "42"}) {
        SCOPED_TRACE(text);
        EXPECT_FALSE(doc.LoadFromString(QString::fromUtf8(text)));
        EXPECT_EQ(doc.AsInteger(u"keep"), 1);
    }
    // Deeply nested input, 100000 open brackets, is rejected as well.
    EXPECT_FALSE(doc.LoadFromString(QStringLiteral("[").repeated(100000)));
    // A file that can't be read also fails, and the old content still survives.
    EXPECT_FALSE(doc.LoadFromFile(QStringLiteral("/nonexistent/x.json")));
    EXPECT_EQ(doc.AsInteger(u"keep"), 1);
}

TEST(JsonDocument, EncodingsAndFiles)
{
    QTemporaryDir dir;
    // The subfolders don't exist yet, so SaveToFile must create them.
    const QString file = dir.filePath(QStringLiteral("sub/folder/d.json"));
    TKVJSONDocument doc;
    // Bytes that are valid UTF-8 are read as UTF-8, including a character outside the basic plane.
    ASSERT_TRUE(doc.LoadFromBytes(QByteArray("{\"a\": \"Gr\xC3\xBC\xC3\x9F" "e \xF0\x9F\x98\x80\"}")));
    EXPECT_EQ(doc.Encoding(), QStringLiteral("UTF-8"));
    EXPECT_EQ(doc.AsString(u"a"), QString::fromUtf8("Grüße 😀"));
    // Minified save; the expected bytes start with a prefix before the text.
    ASSERT_TRUE(doc.SaveToFile(file, true));
    EXPECT_EQ(ReadFile(file), QByteArray("\xEF\xBB\xBF{\"a\":\"Gr\xC3\xBC\xC3\x9F" "e \xF0\x9F\x98\x80\"}"));
    // With the third argument true the text is appended, so the prefix appears once and the
    // content twice.
    ASSERT_TRUE(doc.SaveToFile(file, true, true));
    EXPECT_EQ(ReadFile(file), QByteArray("\xEF\xBB\xBF{\"a\":\"Gr\xC3\xBC\xC3\x9F" "e \xF0\x9F\x98\x80\"}"
                                         "{\"a\":\"Gr\xC3\xBC\xC3\x9F" "e \xF0\x9F\x98\x80\"}"));
    // Bytes that are not valid UTF-8 are read as ISO-8859-1.
    ASSERT_TRUE(doc.LoadFromBytes("{\"a\": \"Gr\xFC\xDF" "e\"}"));
    EXPECT_EQ(doc.Encoding(), QStringLiteral("ISO-8859-1"));
    EXPECT_EQ(doc.AsString(u"a"), QString::fromUtf8("Grüße"));
    // This overload fills the %d in the file name from the argument list, giving n7.json. With
    // both flags false the file has LF line ends and no prefix, and the text is stored as UTF-8
    // although it was read as ISO-8859-1.
    ASSERT_TRUE(doc.SaveToFile(dir.filePath(QStringLiteral("n%d.json")), {7}, false, false));
    EXPECT_EQ(ReadFile(dir.filePath(QStringLiteral("n7.json"))),
              QByteArray("{\n    \"a\": \"Gr\xC3\xBC\xC3\x9F" "e\"\n}"));
}

TEST(JsonDocument, FailedSaveKeepsTheOldFile)
{
    // Each fault from the support helpers makes the save fail: either a read-only folder, or a
    // file size limit just 10 bytes above the old file, which the 1000 added entries exceed.
    for (const ziventest::TSaveFault fault : {ziventest::sfFolderReadOnly, ziventest::sfFileSizeLimit}) {
        SCOPED_TRACE(ziventest::SaveFaultName(fault));
        QTemporaryDir dir;
        const QString file = dir.filePath(QStringLiteral("d.json"));
        TKVJSONDocument doc;
        doc.SetRootObjectType(itObject);
        doc.Objects().AddString(QStringLiteral("a"), QStringLiteral("old"));
        ASSERT_TRUE(doc.SaveToFile(file));
        const QByteArray before = ReadFile(file);
        for (int i = 0; i < 1000; ++i)
            doc.Objects().AddInteger(QStringLiteral("n%1").arg(i), i);
        EXPECT_FALSE(ziventest::SaveUnderFault(fault, dir.path(), before.size() + 10,
                                               [&] { return doc.SaveToFile(file); }));
        // The old file keeps its exact bytes, and no temporary or partial file is left in the
        // folder.
        EXPECT_EQ(ReadFile(file), before);
        EXPECT_EQ(ziventest::FolderEntries(dir.path()), QStringList{QStringLiteral("d.json")});
    }
}
