/*
 * Tests TKVXmlDocument, a lenient XML reader and writer, and its path language. Dump flattens an
 * element tree into a one-line string, so each expected tree is a single string comparison. The
 * tests run in groups: parser reading rules, header and depth limit, then path reads with
 * positions, attribute filters and %-arguments. Writes that create missing elements come next, and
 * the writer follows: layout, references and CDATA sections, encoding choice and file round trips.
 * Last, saving must keep the old file when it fails, keep the file mode and survive a process
 * killed mid-save.
 */
#include <korvel/kvexception.h>
#include <korvel/xmldocument.h>
#include <korvel/xmlpath.h>

#include "../support/savefaults.h"

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <csignal>
#include <random>
#include <sys/wait.h>
#include <unistd.h>

using namespace korvel;

// gtest finds this overload to show QString values as quoted text in failure messages instead of
// raw bytes.
void PrintTo(const QString &s, std::ostream *os)
{
    *os << '"' << s.toStdString() << '"';
}

namespace {

// name[attr=value;...]{content}(children), siblings separated by ","
QString Dump(const TKVXmlElements &elements)
{
    // Attributes print in stored order. Content prints only when non-empty and children only when
    // present, so a bare element prints as just its name.
    QStringList parts;
    for (const auto &e : elements) {
        QString s = e->Name();
        if (e->Attributes().Count() > 0) {
            QStringList attrs;
            for (const auto &a : e->Attributes())
                attrs << a->Name() + u'=' + a->Value();
            s += u'[' + attrs.join(u';') + u']';
        }
        if (!e->Content().isEmpty())
            s += u'{' + e->Content() + u'}';
        if (e->Elements().Count() > 0)
            s += u'(' + Dump(e->Elements()) + u')';
        parts << s;
    }
    return parts.join(u',');
}

QString Parsed(const QString &text)
{
    TKVXmlDocument doc;
    // A failed load is recorded as a test failure, but the dump is still returned so the row's own
    // comparison also runs.
    EXPECT_TRUE(doc.LoadFromString(text));
    return Dump(doc.Elements());
}

QByteArray ReadFile(const QString &name)
{
    QFile f(name);
    // An unreadable file gives a marker instead of empty bytes, so a comparison with expected
    // content fails visibly.
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<unreadable>");
}

void WriteFile(const QString &name, const QByteArray &bytes)
{
    QFile f(name);
    // ASSERT inside a void helper returns only from the helper; the calling test goes on.
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(bytes);
}

} // namespace

TEST(XmlParser, ReadingRules)
{
    struct Row { const char *name; const char *text; const char *tree; };
    // The expected trees show the parser's leniency. Entities are not decoded, and quoted values
    // and content are trimmed. The first text run is the content, and a later CDATA section
    // replaces it. A comment ends at its first >, and a name stops at a dot or non-Latin letter,
    // with the rest taken as text. A closing tag must match exactly; otherwise the element stays
    // open to the end and swallows its later siblings. Text outside elements and processing
    // instructions are dropped.
    const Row rows[] = {
        {"no entity decoding", "<a x=\"&amp;\">&lt;b&gt;</a>", "a[x=&amp;]{&lt;b&gt;}"},
        {"attribute values keep the other quote and >", "<a x='say \"hi\"' y=\"a>b\"/>",
         "a[x=say \"hi\";y=a>b]"},
        {"quoted values trimmed", "<a x=\"  v  \"/>", "a[x=v]"},
        {"unquoted value is one token", "<a x=12 y=abc/>", "a[x=12;y=abc]"},
        {"content trimmed", "<a>\n   text  \n</a>", "a{text}"},
        {"first text run is the content", "<a>one<b/>two</a>", "a{one}(b)"},
        {"text after an empty child", "<a><b/>text</a>", "a{text}(b)"},
        {"CDATA replaces earlier text, keeps trailing blanks", "<a>x<![CDATA[  <y> ]]></a>",
         "a{<y> }"},
        {"empty CDATA changes nothing", "<a>x<![CDATA[]]></a>", "a{x}"},
        {"comment ends at its first >", "<a><!-- a > b --></a>", "a{b -->}"},
        {"closing tag needs exact case", "<a><b>x</B><c/></b></a>", "a(b{x}(c))"},
        {"misspelt closing tag runs to the end", "<a><b>x</bb><c/></a><d/>", "a(b{x}(c,d))"},
        {"names compare exactly in closing tags only", "<A><b/></A><c/>", "A(b),c"},
        {"name cut at a dot", "<a.b/><c/>", "a{b/>}(c)"},
        {"name cut at a non-Latin letter", "<stra\u00DFe/><c/>", "stra{e/>}(c)"},
        {"top-level text dropped, several top elements", "junk<a/>more<b>x</b>", "a,b{x}"},
        {"processing instruction dropped", "<?pi x?><a/>", "a"},
        {"empty input", "", ""},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        // Inputs and expected trees come from UTF-8 source text.
        EXPECT_EQ(Parsed(QString::fromUtf8(row.text)), QString::fromUtf8(row.tree));
    }
}

TEST(XmlParser, HeaderIsFirstDeclarationVerbatim)
{
    // Header() holds the first <?...?> or <!...> declaration exactly as written; later
    // declarations are dropped and no declaration gives an empty header.
    struct Row { const char *name; const char *text; const char *header; };
    const Row rows[] = {
        {"declaration", "<?xml version=\"1.0\" encoding=\"ISO-8859-1\" ?>\n<a/>",
         "<?xml version=\"1.0\" encoding=\"ISO-8859-1\" ?>"},
        {"doctype", "<!DOCTYPE html><a/>", "<!DOCTYPE html>"},
        {"only the first", "<?xml version=\"1.0\"?><?xml second?><a/>", "<?xml version=\"1.0\"?>"},
        {"none", "<a/>", ""},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        TKVXmlDocument doc;
        doc.LoadFromString(QString::fromUtf8(row.text));
        EXPECT_EQ(doc.Header(), QString::fromUtf8(row.header));
    }
}

TEST(XmlParser, DeepNestingIsRefusedNotACrash)
{
    TKVXmlDocument doc;
    // The element added beforehand shows that a refused load leaves the document's existing
    // elements in place.
    doc.Elements().Add(QStringLiteral("keep"));
    // 200000 unclosed levels exceed MaxDepth, so LoadFromString returns false instead of crashing.
    EXPECT_FALSE(doc.LoadFromString(QStringLiteral("<a>").repeated(200000)));
    EXPECT_EQ(Dump(doc.Elements()), QStringLiteral("keep"));
    // Exactly MaxDepth levels still load, so the limit is inclusive.
    EXPECT_TRUE(doc.LoadFromString(QStringLiteral("<a>").repeated(TKVXmlDocument::MaxDepth)));
}

class XmlPathRead : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The second p holds c 3, c 4, e 5, an empty c 6 and c 7. The empty element and the e
        // supply the "-" entries seen in the reads below.
        ASSERT_TRUE(FDoc.LoadFromString(QStringLiteral(
            "<root><p><c n=\"1\">a</c><c n=\"2\">b</c></p>"
            "<p><c n=\"3\">c</c><c n=\"4\">d</c><e n=\"5\"/><c n=\"6\"/><c n=\"7\">g</c></p></root>")));
    }
    TKVXmlDocument FDoc;
};

TEST_F(XmlPathRead, Queries)
{
    struct Row { const char *name; const char *path; QVariantList args; const char *result; };
    // Read joins one value per hit with CRLF, and an empty value is replaced by the default. With
    // no hit, only the default comes back. Positions are 1-based and count across all parents: 0
    // means all, a non-number means the first, and out of range or negative means none. Names and
    // attribute values compare ignoring case, but the text after = is literal, blanks and quotes
    // included. An empty step matches exactly one level. "%d%%" formats as "1%", which matches no
    // n.
    const Row rows[] = {
        {"plain path", "root/p/c", {}, "a\r\nb\r\nc\r\nd\r\n-\r\ng"},
        {"leading slash is the same path", "/root/p/c[1]", {}, "a"},
        {"position counts across parents", "root/p/c[3]", {}, "c"},
        {"position 0 selects all", "root/p/c[0]", {}, "a\r\nb\r\nc\r\nd\r\n-\r\ng"},
        {"non-number selects the first", "root/p/c[x]", {}, "a"},
        {"position beyond the hits", "root/p/c[9]", {}, "-"},
        {"negative position", "root/p/c[-1]", {}, "-"},
        {"names and values ignore case", "ROOT/P/C[@N=3]", {}, "c"},
        {"attribute filter without value", "root/p/*[@n]", {}, "a\r\nb\r\nc\r\nd\r\n-\r\n-\r\ng"},
        {"attribute step", "root/p/c/@n", {}, "1\r\n2\r\n3\r\n4\r\n6\r\n7"},
        {"absent attribute step", "root/p/c/@missing", {}, "-"},
        {"two slashes are exactly one level", "root//c[@n=4]", {}, "d"},
        {"two slashes are not any depth", "//c", {}, "-"},
        {"star step", "*/*/e/@n", {}, "5"},
        {"dotted name keeps its last part", "root/x.p/c[2]", {}, "b"},
        {"trailing slash", "root/p/", {}, "-"},
        {"empty path", "", {}, "-"},
        {"blanks around = belong to the value", "root/p/c[@n= 3]", {}, "-"},
        {"quotes belong to the value", "root/p/c[@n='3']", {}, "-"},
        {"integer argument", "root/p/c[@n=%d]", {4}, "d"},
        {"text argument", "root/p/c[@n=%s]", {QStringLiteral("7")}, "g"},
        {"doubled percent", "root/p/c[@n=%d%%]", {1}, "-"},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(FDoc.Read(QString::fromUtf8(row.path), row.args, QStringLiteral("-")),
                  QString::fromUtf8(row.result));
    }
}

TEST_F(XmlPathRead, TypedReadsAndSearch)
{
    // The typed readers fall back to their default when the text is not a number: "b" gives -1,
    // and the empty c 6 gives true.
    EXPECT_EQ(FDoc.ReadInteger(QStringLiteral("root/p/c[@n=2]/@n"), -1), 2);
    EXPECT_EQ(FDoc.ReadInteger(QStringLiteral("root/p/c[@n=2]"), -1), -1);
    EXPECT_EQ(FDoc.ReadBoolean(QStringLiteral("root/p/c[@n=6]"), true), true);
    // Search returns one result per hit, indexed from 0 across all hits. Index 4 is c 6 because
    // the e between c 4 and c 6 is not a c.
    const TKVXmlSearchResults hits = FDoc.Search(QStringLiteral("root/p/c/@n"));
    ASSERT_EQ(hits.size(), 6);
    EXPECT_EQ(hits[4].Index, 4);
    EXPECT_EQ(hits[4].Attribute->Value(), QStringLiteral("6"));
    EXPECT_EQ(hits[4].AsInteger(), 6);
    // Find returns the first matching element or nullptr; the second p has five children.
    EXPECT_EQ(FDoc.Find(QStringLiteral("root/p[2]"))->Elements().Count(), 5);
    EXPECT_EQ(FDoc.Find(QStringLiteral("nothing")), nullptr);
}

TEST(XmlPath, FormatErrorsRaise)
{
    TKVXmlDocument doc;
    struct Row { const char *name; const char *path; QVariantList args; };
    // Each row is a malformed format or argument list: a lone %, too few arguments, a wrong
    // argument type, or a width above 65535. Read and Write both raise EKVException for it.
    const Row rows[] = {
        {"lone percent", "a/b%", {}},
        {"missing argument", "a/%s", {}},
        {"text for %d", "a/%d", {QStringLiteral("x")}},
        {"integer for %s", "a/%s", {3}},
        {"width beyond 65535", "a/%70000d", {3}},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_THROW(doc.Read(QString::fromUtf8(row.path), row.args, QString()), EKVException);
        EXPECT_THROW(doc.Write(QString::fromUtf8(row.path), row.args), EKVException);
    }
}

TEST(XmlPath, PositionsStopAt255)
{
    TKVXmlDocument doc;
    // No i matches the new n, so each call appends a fresh element: 300 siblings numbered 1 to
    // 300.
    for (int i = 1; i <= 300; ++i)
        doc.WriteInteger(QStringLiteral("r/i[@n=%d]"), {i}, i);
    // Position 255 is still reachable and 256 is not, yet position 0 still selects all 300.
    EXPECT_EQ(doc.Read(QStringLiteral("r/i[255]")), QStringLiteral("255"));
    EXPECT_EQ(doc.Read(QStringLiteral("r/i[256]"), QStringLiteral("-")), QStringLiteral("-"));
    EXPECT_EQ(doc.Search(QStringLiteral("r/i[0]")).size(), 300);
}

TEST(XmlPath, WriteCreatesWhatIsMissing)
{
    TKVXmlDocument doc;
    // Write creates each missing element along the path and returns the last one. An attribute
    // filter becomes an attribute on the new element. The repeated id 1 reuses the first bookmark,
    // leaving two bookmarks with Line set again to 10.
    doc.Write(QStringLiteral("settings/enviroment/hotkey"))->Attributes().WriteInteger(
        QStringLiteral("modifier"), 3);
    doc.WriteString(QStringLiteral("settings/enviroment/skin"), QStringLiteral("Default"));
    for (int id : {1, 2, 1})
        doc.Write(QStringLiteral("settings/smartpad/bookmarks/bookmark[@id=%d]"), {id})
            ->Attributes().WriteInteger(QStringLiteral("Line"), id * 10);
    EXPECT_EQ(Dump(doc.Elements()),
              QStringLiteral("settings(enviroment(hotkey[modifier=3],skin{Default}),"
                             "smartpad(bookmarks(bookmark[id=1;Line=10],bookmark[id=2;Line=20])))"));
}

TEST(XmlPath, WriteRules)
{
    struct Row { const char *name; const char *before; const char *path; QVariantList args; const char *after; const char *result; };
    // An attribute filter reuses an element whose value matches ignoring case, then stores the
    // path's value. Matched elements take the path's case and lose their content. A quoted ='...'
    // value sets the content without its quotes. New elements go after all siblings, an unreached
    // position creates one more, and a child is created inside the last hit. A missing attribute
    // step adds an empty attribute and returns its element. A star step creates nothing and
    // returns null.
    const Row rows[] = {
        {"attribute match ignores case and takes the path's value", "<cs><c s=\"G\"/></cs>",
         "commands/command[@shortcut=%s]", {QStringLiteral("g")}, "cs(c[s=G]),commands(command[shortcut=g])", "command"},
        {"reuse ignoring case", "<commands><command shortcut=\"G\" x=\"1\"/></commands>",
         "commands/command[@shortcut=%s]", {QStringLiteral("g")}, "commands(command[shortcut=g;x=1])", "command"},
        {"matched elements take the path's case and lose content", "<A>text<B>x</B><b>y</b></A>",
         "a/b", {}, "a(b,b)", "b"},
        {"value given with =", "<a><b>x</b></a>", "a/b='new text'", {}, "a(b{new text})", "b"},
        {"created after the last candidate's siblings", "<a><x/><y/></a>", "a/z[@k=1]", {},
         "a(x,y,z[k=1])", "z"},
        {"position not reached creates", "<a><b/></a>", "a/b[2]", {}, "a(b,b)", "b"},
        {"child created inside a hit without children", "<a><b/><b/></a>", "a/b/c", {},
         "a(b,b(c))", "c"},
        {"attribute step adds a missing attribute", "<a><b/></a>", "a/b/@k", {}, "a(b[k=])", "b"},
        {"star step finds nothing", "<a/>", "a/*", {}, "a", ""},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        TKVXmlDocument doc;
        doc.LoadFromString(QString::fromUtf8(row.before));
        TKVXmlElement *e = doc.Write(QString::fromUtf8(row.path), row.args);
        EXPECT_EQ(Dump(doc.Elements()), QString::fromUtf8(row.after));
        // A null result compares as an empty name.
        EXPECT_EQ(e ? e->Name() : QString(), QString::fromUtf8(row.result));
    }
}

TEST(XmlWriter, Layout)
{
    TKVXmlDocument doc;
    TKVXmlElement *s = doc.Write(QStringLiteral("settings/enviroment/hotkey"));
    s->Attributes().WriteInteger(QStringLiteral("modifier"), 3);
    s->Attributes().WriteInteger(QStringLiteral("virtualkey"), 32);
    doc.WriteString(QStringLiteral("settings/version"), QStringLiteral("  4.0.0 "));
    doc.Write(QStringLiteral("settings/empty"));
    // Content(true) writes an ISO-8859-1 declaration, CRLF line ends and two spaces of indent per
    // level. Two blanks come before the first attribute, the trimmed text "4.0.0" is written, and
    // an element with no content self-closes.
    EXPECT_EQ(doc.Content(true),
              QStringLiteral("<?xml version=\"1.0\" encoding=\"ISO-8859-1\" ?>\r\n"
                             "<settings>\r\n"
                             "  <enviroment>\r\n"
                             "    <hotkey  modifier=\"3\" virtualkey=\"32\"/>\r\n"
                             "  </enviroment>\r\n"
                             "  <version>4.0.0</version>\r\n"
                             "  <empty/>\r\n"
                             "</settings>\r\n"));
    // Content(false) leaves the declaration out.
    EXPECT_FALSE(doc.Content(false).startsWith(u'<' + QStringLiteral("?xml")));
    // Text beside children is lost on writing.
    doc.Find(QStringLiteral("settings"))->SetContent(QStringLiteral("lost"));
    EXPECT_FALSE(doc.Content().contains(QStringLiteral("lost")));
}

namespace {

// content goes into element text and value into an attribute, so both escaping paths are checked.
struct TRoundTrip { const char *name; QString content; QString value; };

} // namespace

// Content and values the program's callers produce must come back exactly from the file.
TEST(XmlWriter, RoundTripThroughFile)
{
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("t.xml"));
    const TRoundTrip rows[] = {
        {"less-than", QStringLiteral("<div>"), QStringLiteral("<div>")},
        {"ampersand", QStringLiteral("a & b"), QStringLiteral("a & b")},
        {"greater-than", QStringLiteral("x > y"), QStringLiteral("x > y")},
        {"brackets", QStringLiteral("]]"), QStringLiteral("]]")},
        {"bracket before the section end", QStringLiteral("<a]"), QStringLiteral("a]")},
        {"ampersand with section end", QStringLiteral("a & ]]> b"), QStringLiteral("]]>")},
        {"double quotes", QStringLiteral("say \"hi\""), QStringLiteral("say \"hi\"")},
        {"apostrophe", QStringLiteral("it's"), QStringLiteral("it's")},
        {"entity text stays", QStringLiteral("&amp; &lt;"), QStringLiteral("&amp;")},
        {"lines", QStringLiteral("one\r\ntwo\nthree"), QStringLiteral("one\ntwo")},
        {"umlauts and emoji", QString::fromUtf8("Grüße 😀"), QString::fromUtf8("😀 €")},
        {"Windows-1252 text that reads as UTF-8", QString::fromUtf8("Ã¼"), QString::fromUtf8("Ã¼")},
        {"C1 control", QString(QChar(0x81)), QString(QChar(0x8D))},
    };
    // Every row runs under both encodings, since each writes non-ASCII text differently.
    for (const char *encoding : {"ISO-8859-1", "UTF-8"}) {
        for (const TRoundTrip &row : rows) {
            SCOPED_TRACE(std::string(encoding) + ": " + row.name);
            TKVXmlDocument doc;
            doc.SetEncoding(QString::fromLatin1(encoding));
            TKVXmlElement *e = doc.WriteString(QStringLiteral("r/item"), row.content);
            e->Attributes().WriteString(QStringLiteral("v"), row.value);
            // The sibling after item catches written markup that would swallow the rest of the
            // document on reload.
            doc.Write(QStringLiteral("r/after"))->Attributes().WriteString(QStringLiteral("k"), QStringLiteral("1"));
            ASSERT_TRUE(doc.SaveToFile(file));
            TKVXmlDocument back;
            ASSERT_TRUE(back.LoadFromFile(file));
            EXPECT_EQ(back.Read(QStringLiteral("r/item")), row.content);
            EXPECT_EQ(back.Read(QStringLiteral("r/item/@v")), row.value);
            EXPECT_EQ(back.Read(QStringLiteral("r/after/@k")), QStringLiteral("1"));
        }
    }
}

// Text with well-formed references is written as it stands, so other readers decode them; a
// bare "&" still goes into a section.
TEST(XmlWriter, ReferencesStayOutsideSections)
{
    // Text is written as it stands only when every & starts a complete named, decimal or hex
    // reference. A single bare or malformed & puts the whole text in a CDATA section, valid
    // references included, e.g. "&amp; &".
    const struct
    {
        const char *Content;
        const char *Written;
    } rows[] = {
        {"x &amp; y", "<i>x &amp; y</i>"},
        {"&#228;&#xE4;&auml;", "<i>&#228;&#xE4;&auml;</i>"},
        {"a & b", "<i><![CDATA[a & b]]></i>"},
        {"&amp; &", "<i><![CDATA[&amp; &]]></i>"},
        {"&#xZ;", "<i><![CDATA[&#xZ;]]></i>"},
        {"&amp", "<i><![CDATA[&amp]]></i>"},
    };
    for (const auto &row : rows) {
        TKVXmlDocument doc;
        doc.WriteString(QStringLiteral("i"), QString::fromUtf8(row.Content));
        // On failure, the row's input and the full written document are printed.
        EXPECT_TRUE(doc.Content().contains(QString::fromUtf8(row.Written))) << row.Content << " -> " << doc.Content().toStdString();
    }
}

// What cannot be kept is changed, but never turns into markup that swallows what follows.
TEST(XmlWriter, LossyValuesStayContained)
{
    TKVXmlDocument doc;
    // This content contains a CDATA end marker, and the attribute holds both quote kinds, so
    // neither can be written unchanged.
    TKVXmlElement *e = doc.WriteString(QStringLiteral("r/item"), QStringLiteral("a]]>b<c>"));
    e->Attributes().WriteString(QStringLiteral("v"), QStringLiteral("a\"b'c"));
    doc.WriteString(QStringLiteral("r/after"), QStringLiteral("kept"));
    TKVXmlDocument back;
    ASSERT_TRUE(back.LoadFromBytes(doc.SaveToBytes()));
    // Since the reader decodes no entities, the escapes the writer had to use stay in the reloaded
    // text: the > after ]] comes back as &gt; and the double quote as &quot;.
    EXPECT_EQ(back.Read(QStringLiteral("r/item")), QStringLiteral("a]]&gt;b<c>"));
    EXPECT_EQ(back.Read(QStringLiteral("r/item/@v")), QStringLiteral("a&quot;b'c"));
    EXPECT_EQ(back.Read(QStringLiteral("r/after")), QStringLiteral("kept"));
    // The tree proves after is still item's sibling and kept its content.
    EXPECT_EQ(Dump(back.Elements()), QStringLiteral("r(item[v=a&quot;b'c]{a]]&gt;b<c>},after{kept})"));
}

// Found by fuzzing: a damaged header that reads like a CDATA start once trimmed.
TEST(XmlWriter, HeaderThatWouldSwallowTheDocumentIsReplaced)
{
    TKVXmlDocument doc;
    ASSERT_TRUE(doc.LoadFromBytes("<!\x16[CD\xFF\xFFx><a><b/></a>"));
    // The loaded header, once trimmed, begins like a CDATA start. Saving must write a standard xml
    // declaration instead, so the elements survive the reload.
    EXPECT_EQ(doc.Header(), QString::fromLatin1("<![CD\xFF\xFFx>"));
    TKVXmlDocument back;
    ASSERT_TRUE(back.LoadFromBytes(doc.SaveToBytes()));
    EXPECT_EQ(Dump(back.Elements()), QStringLiteral("a(b)"));
    EXPECT_TRUE(back.Header().startsWith(QLatin1String("<?xml")));
}

TEST(XmlWriter, Encodings)
{
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("t.xml"));
    struct Row { const char *name; const char *encoding; QString text; QByteArray starts; const char *loaded; };
    // UTF-8 files get a byte-order mark. ISO-8859-1 is kept when the text fits Windows-1252 (€
    // does) and becomes UTF-8 with a mark when it does not. An all-ASCII file is also valid UTF-8,
    // so loading reports UTF-8 despite its declaration.
    const Row rows[] = {
        {"UTF-8 gets a byte-order mark", "UTF-8", QString::fromUtf8("Grüße"),
         "\xEF\xBB\xBF<?xml version=\"1.0\" encoding=\"UTF-8\" ?>\n", "UTF-8"},
        {"ISO-8859-1 fitting Windows-1252", "ISO-8859-1", QString::fromUtf8("Grüße €"),
         "<?xml version=\"1.0\" encoding=\"ISO-8859-1\" ?>\n", "ISO-8859-1"},
        {"ISO-8859-1 beyond Windows-1252", "ISO-8859-1", QString::fromUtf8("Grüße 😀"),
         "\xEF\xBB\xBF<?xml version=\"1.0\" encoding=\"UTF-8\" ?>\n", "UTF-8"},
        {"pure ASCII reads as UTF-8", "ISO-8859-1", QStringLiteral("plain"),
         "<?xml version=\"1.0\" encoding=\"ISO-8859-1\" ?>\n", "UTF-8"},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        TKVXmlDocument doc;
        doc.SetEncoding(QString::fromLatin1(row.encoding));
        doc.WriteString(QStringLiteral("a"), row.text);
        ASSERT_TRUE(doc.SaveToFile(file));
        // On failure, the whole file is shown.
        EXPECT_TRUE(ReadFile(file).startsWith(row.starts)) << ReadFile(file).toStdString();
        TKVXmlDocument back;
        ASSERT_TRUE(back.LoadFromFile(file));
        EXPECT_EQ(back.Encoding(), QString::fromLatin1(row.loaded));
        EXPECT_EQ(back.Read(QStringLiteral("a")), row.text);
    }
}

TEST(XmlWriter, LoadedDeclarationIsRewrittenOnlyWhenTheEncodingChanges)
{
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("t.xml"));
    // The declaration uses single quotes and standalone, and the body is Windows-1252 bytes.
    WriteFile(file, "<?xml version='1.0' encoding='ISO-8859-1' standalone='yes'?>\n<a>Gr\xFC\xDF" "e</a>");
    TKVXmlDocument doc;
    ASSERT_TRUE(doc.LoadFromFile(file));
    EXPECT_EQ(doc.Encoding(), QStringLiteral("ISO-8859-1"));
    EXPECT_EQ(doc.Read(QStringLiteral("a")), QString::fromUtf8("Grüße"));
    ASSERT_TRUE(doc.SaveToFile(file));
    // With the encoding unchanged, the loaded declaration is written back byte for byte, and a
    // newline ends the file.
    EXPECT_EQ(ReadFile(file), QByteArray("<?xml version='1.0' encoding='ISO-8859-1' standalone='yes'?>\n"
                                         "<a>Gr\xFC\xDF" "e</a>\n"));
    // The emoji does not fit, so the next save switches to UTF-8. Only the encoding value in the
    // declaration changes, and a byte-order mark is added.
    doc.WriteString(QStringLiteral("a"), QString::fromUtf8("Grüße 😀"));
    ASSERT_TRUE(doc.SaveToFile(file));
    EXPECT_EQ(ReadFile(file), QByteArray("\xEF\xBB\xBF<?xml version='1.0' encoding='UTF-8' standalone='yes'?>\n"
                                         "<a>Gr\xC3\xBC\xC3\x9F" "e \xF0\x9F\x98\x80</a>\n"));
}

TEST(XmlDocument, Utf8FileWithEmojiSurvivesSaveLoadSave)
{
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("ziven.xml"));
    // The file has no declaration; its bytes are valid UTF-8, so the load chooses UTF-8.
    WriteFile(file, "<commands><command shortcut=\"g\" description=\"Gr\xC3\xBC\xC3\x9F" "e \xF0\x9F\x98\x80\"/></commands>");
    TKVXmlDocument doc;
    ASSERT_TRUE(doc.LoadFromFile(file));
    EXPECT_EQ(doc.Encoding(), QStringLiteral("UTF-8"));
    EXPECT_EQ(doc.Read(QStringLiteral("commands/command/@description")), QString::fromUtf8("Grüße 😀"));
    ASSERT_TRUE(doc.SaveToFile(file));
    const QByteArray first = ReadFile(file);
    TKVXmlDocument again;
    ASSERT_TRUE(again.LoadFromFile(file));
    ASSERT_TRUE(again.SaveToFile(file));
    // The second save-load-save cycle must give the bytes of the first save, so the output is
    // stable.
    EXPECT_EQ(ReadFile(file), first);
}

TEST(XmlDocument, LoadFromStringRepairsUtf8ReadAsAnsi)
{
    TKVXmlDocument doc;
    // Text whose UTF-8 bytes were read as Windows-1252 characters is repaired on load, and the
    // encoding becomes UTF-8.
    doc.LoadFromString(QString::fromUtf8("<a>GrÃ¼ÃŸe</a>"));
    EXPECT_EQ(doc.Read(QStringLiteral("a")), QString::fromUtf8("Grüße"));
    EXPECT_EQ(doc.Encoding(), QStringLiteral("UTF-8"));
    // Already correct text is left alone and keeps the ISO-8859-1 encoding.
    doc.LoadFromString(QString::fromUtf8("<a>Grüße</a>"));
    EXPECT_EQ(doc.Read(QStringLiteral("a")), QString::fromUtf8("Grüße"));
    EXPECT_EQ(doc.Encoding(), QStringLiteral("ISO-8859-1"));
}

TEST(XmlDocument, MissingFileLoadsFalse)
{
    TKVXmlDocument doc;
    // A path in a folder that does not exist makes the load return false.
    EXPECT_FALSE(doc.LoadFromFile(QStringLiteral("/nonexistent/x.xml")));
}

TEST(XmlDocument, FailedSaveKeepsTheOldFile)
{
    // 20 commands stay inside the file buffer, 2000 do not; both must fail cleanly.
    for (const int commands : {20, 2000})
    for (const ziventest::TSaveFault fault : {ziventest::sfFolderReadOnly, ziventest::sfFileSizeLimit}) {
        SCOPED_TRACE(std::string(ziventest::SaveFaultName(fault)) + ", commands: " + std::to_string(commands));
        QTemporaryDir dir;
        const QString file = dir.filePath(QStringLiteral("ziven.xml"));
        TKVXmlDocument old;
        old.WriteString(QStringLiteral("commands/command"), QStringLiteral("old"));
        ASSERT_TRUE(old.SaveToFile(file));
        const QByteArray before = ReadFile(file);
        TKVXmlDocument bigger;
        for (int i = 0; i < commands; ++i)
            bigger.Write(QStringLiteral("commands/command[@shortcut=%d]"), {i});
        const bool saved = ziventest::SaveUnderFault(fault, dir.path(), before.size() + 100,
                                                     [&] { return bigger.SaveToFile(file); });
        // Under each fault, the save must report failure, the old bytes must remain, and the
        // folder must hold only the target file, with nothing else left behind.
        EXPECT_FALSE(saved);
        EXPECT_EQ(ReadFile(file), before);
        EXPECT_EQ(ziventest::FolderEntries(dir.path()), QStringList{QStringLiteral("ziven.xml")});
    }
}

TEST(XmlDocument, SaveReportsItsError)
{
    TKVXmlDocument doc;
    EXPECT_FALSE(doc.SaveToFile(QStringLiteral("/nonexistent/folder/x.xml")));
    // After a failed save, SaveError holds a non-empty message.
    EXPECT_FALSE(doc.SaveError().isEmpty());
}

TEST(XmlDocument, SaveKeepsTheFileMode)
{
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("x.xml"));
    TKVXmlDocument doc;
    doc.Write(QStringLiteral("a"));
    ASSERT_TRUE(doc.SaveToFile(file));
    const auto mode = QFileDevice::ReadOwner | QFileDevice::WriteOwner;
    QFile::setPermissions(file, mode);
    // The second save overwrites a file restricted to owner read and write, and must keep that
    // mode instead of resetting it.
    ASSERT_TRUE(doc.SaveToFile(file));
    EXPECT_EQ(QFile::permissions(file) & 0x7077, mode);
}

// A process killed at any moment of a save leaves the complete old or new file.
TEST(XmlDocument, KilledSaveLeavesOldOrNew)
{
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("ziven.xml"));
    // Each document has 10000 commands and a final end element holding the tag. A cut-off file
    // would lose the end element or some commands.
    auto build = [](int tag) {
        auto doc = std::make_unique<TKVXmlDocument>();
        TKVXmlElement *root = doc->Elements().Add(QStringLiteral("commands"));
        for (int i = 0; i < 10000; ++i) {
            TKVXmlElement *c = root->Elements().Add(QStringLiteral("command"));
            c->Attributes().Add(QStringLiteral("shortcut"), QString::number(i));
            c->Attributes().Add(QStringLiteral("description"), QStringLiteral("Command %1 of set %2").arg(i).arg(tag));
        }
        root->Elements().Add(QStringLiteral("end"), QString::number(tag));
        return doc;
    };
    const auto a = build(1);
    const auto b = build(2);
    ASSERT_TRUE(a->SaveToFile(file));
    // A fixed seed makes the kill times the same on every run.
    std::mt19937 rng(12345);
    for (int round = 0; round < 12; ++round) {
        const pid_t pid = fork();
        // The child saves b and a alternately without stopping until it is killed.
        if (pid == 0) {
            for (int i = 0;; ++i)
                (i % 2 ? a : b)->SaveToFile(file);
        }
        // The parent waits 20 ms to just under 170 ms (20000 plus up to 149999 microseconds)
        // before killing, so kills land at varied points of a save.
        usleep(20000 + rng() % 150000);
        kill(pid, SIGKILL);
        waitpid(pid, nullptr, 0);
        TKVXmlDocument back;
        // Whatever file is left must load completely: tag 1 or 2, all 10000 commands, and a last
        // description that matches the tag, so the file is never a mix of both sets.
        ASSERT_TRUE(back.LoadFromFile(file));
        const QString tag = back.Read(QStringLiteral("commands/end"));
        SCOPED_TRACE(round);
        ASSERT_TRUE(tag == QLatin1String("1") || tag == QLatin1String("2"));
        EXPECT_EQ(back.Search(QStringLiteral("commands/command/@shortcut")).size(), 10000);
        EXPECT_EQ(back.Read(QStringLiteral("commands/command[@shortcut=9999]/@description")),
                  QStringLiteral("Command 9999 of set %1").arg(tag));
    }
}
