/*
 * Tests TKVString, a chainable text holder with a tag, and TKVStringList, a list of such items,
 * with the German language format set before each test. Most methods return the object itself, so
 * calls chain, and the list versions apply string operations to each item. The checks cover
 * parsing and formatting, reading and writing files with and without an encoding, splitting and
 * joining, sorting, limiting, finding and deleting, name=value lookup, iteration with an early
 * stop, and HTML, HTTP, URL and Base64 coding.
 */
#include <korvel/formatsettings.h>
#include <korvel/kvexception.h>
#include <korvel/kvstring.h>
#include <korvel/kvstringlist.h>

#include <QDate>
#include <QFile>
#include <QObject>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace korvel;

namespace {

QString U(const char *utf8)
{
    return QString::fromUtf8(utf8);
}

QByteArray ReadBytes(const QString &fileName)
{
    QFile file(fileName);
    // A marker instead of an empty array lets a check tell a missing file from an empty one.
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
}

void WriteBytes(const QString &fileName, const QByteArray &bytes)
{
    QFile file(fileName);
    // In a void helper, ASSERT only returns from the helper; the calling test carries on.
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(bytes);
}

class StringObjectsTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The German format gives the decimal comma and dot groups that the expected strings rely
        // on.
        SetLanguageFormat(lfGerman);
        ASSERT_TRUE(FDir.isValid());
    }
    QString Path(const QString &name) const { return FDir.filePath(name); }

    QTemporaryDir FDir;
};

} // namespace

TEST_F(StringObjectsTest, Chaining)
{
    // KeepNumeric strips the surrounding non-numeric characters here, leaving "8080"; -1 is the
    // fallback of AsInteger.
    EXPECT_EQ(TKVString().From("  Port: 8080x ").KeepNumeric().AsInteger(-1), 8080);
    EXPECT_EQ(TKVString(".PNG").EnsureNoPrefix(".").LowerCase().SurroundWith("[", "]").Text(), "[png]");
    EXPECT_EQ(TKVString("abc").SurroundWith("\"").Text(), "\"abc\"");
    EXPECT_EQ(TKVString("a").JoinValue("b", ", ").JoinValue("%d", {7}, ", ").Text(), "a, b, 7");
    // A string for %d does not fit, so the text ends as the pattern itself, unformatted.
    EXPECT_EQ(TKVString("%s and %d").From("%s and %d", {"x", "y"}).Text(), "%s and %d");
    // %5.2f pads "3,14" to width five, hence the two spaces after the colon.
    EXPECT_EQ(TKVString().From("%s: %5.2f", {"Pi", 3.14159}).Text(), "Pi:  3,14");
    EXPECT_EQ(TKVString().From(1.5L).Text(), "1,5");
    EXPECT_EQ(TKVString().From(-42).Text(), "-42");
    EXPECT_EQ(TKVString("1234567890AB").Format("XXXX XXXX").Text(), "1234 5678 90AB");
    EXPECT_EQ(TKVString(" \tx \r\n").Trim().Text(), "x");
    // The date pattern keeps only day, month and year, so the time 09:05 does not appear.
    EXPECT_EQ(TKVString("Wert").Append(", am ").Append("dd.mm.yyyy",
              DateTimeFromQDateTime(QDateTime(QDate(2026, 3, 1), QTime(9, 5)))).Text(),
              "Wert, am 01.03.2026");
    EXPECT_EQ(TKVString("x").Prepend("[%d] ", {3}).Text(), "[3] x");

    TKVString tagged("t");
    tagged.SetTag(7);
    TKVString copy;
    // From with a pointer copies both text and tag; a null pointer leaves the item as it was.
    copy.From(&tagged);
    EXPECT_EQ(copy.Text(), "t");
    EXPECT_EQ(copy.Tag(), 7);
    copy.From(static_cast<const TKVString *>(nullptr));
    EXPECT_EQ(copy.Text(), "t");

    EXPECT_EQ(TKVString().FromFileName("/a/b.tar.gz").Text(), "b.tar.gz");
    EXPECT_EQ(TKVString().FromFileExt("/a/b.tar.gz").Text(), ".gz");
    // A dot only in a folder name is no extension, so the result is empty.
    EXPECT_EQ(TKVString().FromFileExt("/a.d/b").Text(), "");

    // A failed decode leaves the text as it was.
    TKVString broken("a%zz");
    // "%zz" is not a valid escape, so the decode throws.
    EXPECT_THROW(broken.DecodeHTTP(), EKVException);
    EXPECT_EQ(broken.Text(), "a%zz");
}

TEST_F(StringObjectsTest, ComponentText)
{
    QObject control;
    control.setProperty("text", "alt");
    // Both directions go through the QObject property named "text"; an object without it, or a
    // null pointer, leaves the string unchanged.
    TKVString("neu").ToComponent(&control);
    EXPECT_EQ(control.property("text").toString(), "neu");
    EXPECT_EQ(TKVString().FromComponent(&control).Text(), "neu");
    QObject noText;
    EXPECT_EQ(TKVString("keep").FromComponent(&noText).Text(), "keep");
    EXPECT_EQ(TKVString("keep").FromComponent(nullptr).Text(), "keep");
}

TEST_F(StringObjectsTest, ReadFiles)
{
    WriteBytes(Path("latin.txt"), "  Gr\xFC\xDF" "e \r\n");
    WriteBytes(Path("utf8.txt"), "\xEF\xBB\xBF" "Gr\xC3\xBC\xC3\x9F" "e\n");
    // Without an encoding, both files read as the trimmed word, and a missing file silently
    // empties the text. With an explicit encoding, whitespace stays, the mark is dropped, and a
    // missing file throws.
    EXPECT_EQ(TKVString().FromFile(Path("latin.txt")).Text(), U("Grüße"));
    EXPECT_EQ(TKVString().FromFile(Path("utf8.txt")).Text(), U("Grüße"));
    EXPECT_EQ(TKVString("old").FromFile(Path("missing.txt")).Text(), "");
    EXPECT_EQ(TKVString().FromFile(Path("utf8.txt"), QStringConverter::Utf8).Text(), U("Grüße\n"));
    EXPECT_EQ(TKVString().FromFile(Path("latin.txt"), QStringConverter::Latin1).Text(), U("  Grüße \r\n"));
    EXPECT_THROW(TKVString().FromFile(Path("missing.txt"), QStringConverter::Utf8), EKVException);
    EXPECT_THROW(TKVString().FromResource("no/such/resource"), EKVException);
}

TEST_F(StringObjectsTest, WriteFiles)
{
    const QString nested = Path("a/b/c.txt");
    TKVString(U("Grüße")).ToFile(nested);
    // The folders a/b are created. Without an encoding, the text is written as UTF-8 without a
    // byte-order mark.
    EXPECT_EQ(ReadBytes(nested), "Gr\xC3\xBC\xC3\x9F" "e");

    // SkipIfEmpty writes nothing for a blank text.
    TKVString("  ").ToFile(nested, true);
    EXPECT_EQ(ReadBytes(nested), "Gr\xC3\xBC\xC3\x9F" "e");

    // CreateBackup: the old file goes to the same name with ".bak" before it is replaced.
    TKVString("zwei").ToFile(nested, false, true);
    EXPECT_EQ(ReadBytes(nested), "zwei");
    EXPECT_EQ(ReadBytes(Path("a/b/c.bak")), "Gr\xC3\xBC\xC3\x9F" "e");
    TKVString("neu").ToFile(Path("a/b/fresh.txt"), false, true);
    // No backup appears when there was no old file.
    EXPECT_FALSE(QFile::exists(Path("a/b/fresh.bak")));

    // With an encoding: its byte-order mark first.
    TKVString(U("ä")).ToFile(Path("bom.txt"), QStringConverter::Utf8);
    // Each Unicode encoding writes its mark first; Latin-1 gets none.
    EXPECT_EQ(ReadBytes(Path("bom.txt")), "\xEF\xBB\xBF\xC3\xA4");
    TKVString(U("ä")).ToFile(Path("le.txt"), QStringConverter::Utf16LE);
    EXPECT_EQ(ReadBytes(Path("le.txt")), QByteArray("\xFF\xFE\xE4\x00", 4));
    TKVString(U("ä")).ToFile(Path("latin1.txt"), QStringConverter::Latin1);
    EXPECT_EQ(ReadBytes(Path("latin1.txt")), "\xE4");

    // A folder that cannot be created: an error, and the blocking file stays as it was.
    WriteBytes(Path("blocker"), "data");
    // Both paths need "blocker" to be a folder; since it is a file, both writes throw.
    EXPECT_THROW(TKVString("x").ToFile(Path("blocker/sub/x.txt")), EKVException);
    EXPECT_THROW(TKVString("x").ToFile(Path("blocker/x.txt"), QStringConverter::Utf8), EKVException);
    EXPECT_EQ(ReadBytes(Path("blocker")), "data");
}

TEST_F(StringObjectsTest, ListFilling)
{
    TKVStringList list;
    // With the third argument true, empty fields between separators stay but a trailing empty
    // field is dropped, so "," gives one empty item and "" gives none.
    EXPECT_EQ(list.From("a,,b,", u',', true).Texts(), (QStringList{"a", "", "b"}));
    EXPECT_EQ(list.From(",", u',', true).Texts(), (QStringList{""}));
    EXPECT_EQ(list.From("", u',', true).Count(), 0);
    // Without it, spaces split items too and quotes group, so "d e" stays one item.
    EXPECT_EQ(list.From("a, b c,\"d e\"", u',').Texts(), (QStringList{"a", "b", "c", "d e"}));
    // With no separator given, CRLF, LF and CR each end a line and empty lines are kept; with CR
    // given, the following LF does not reach the next item.
    EXPECT_EQ(list.From("x\r\ny\n\nz\r").Texts(), (QStringList{"x", "y", "", "z"}));
    EXPECT_EQ(list.From("x\r\ny", u'\r').Texts(), (QStringList{"x", "y"}));
    // The image editor's extension list.
    EXPECT_EQ(list.From("*.png;*.JPG", u';').EnsureNoPrefix("*").LowerCase().Texts(), (QStringList{".png", ".jpg"}));

    list.From("a\n\nb");
    // Text and ToText join with CRLF and skip the empty line, giving "a\r\nb".
    EXPECT_EQ(list.Text(), "a\r\nb");
    EXPECT_EQ(list.ToText(), "a\r\nb");
    EXPECT_EQ(list.SeparatedText("; "), "a; b");
}

TEST_F(StringObjectsTest, ListOperations)
{
    TKVStringList list;
    list.From("x10\nx2\nB\na\nx1");
    // Sort puts uppercase before lowercase and compares digit runs as numbers, so x2 comes before
    // x10.
    EXPECT_EQ(list.Sort().Texts(), (QStringList{"B", "a", "x1", "x2", "x10"}));
    // A limit of zero or below keeps everything; Limit keeps the first n, LimitLast the last n,
    // and a limit above the count changes nothing.
    EXPECT_EQ(list.Limit(0).Count(), 5);
    EXPECT_EQ(list.LimitLast(0).Count(), 5);
    EXPECT_EQ(list.Limit(-1).Count(), 5);
    EXPECT_EQ(list.LimitLast(3).Texts(), (QStringList{"x1", "x2", "x10"}));
    EXPECT_EQ(list.Limit(2).Texts(), (QStringList{"x1", "x2"}));
    EXPECT_EQ(list.Limit(9).Count(), 2);

    list.From("Abc\n \nabc\nx\nABC\n\t");
    EXPECT_EQ(list.StripBlanks().Texts(), (QStringList{"Abc", "abc", "x", "ABC"}));
    // Duplicates are compared without regard to case, and the first occurrence stays.
    EXPECT_EQ(list.StripDuplicates().Texts(), (QStringList{"Abc", "x"}));

    // Find ignores case too and returns a pointer into the list; Delete accepts it once, and a
    // second call or an item from outside the list returns false.
    TKVString *found = list.Find("X");
    ASSERT_NE(found, nullptr);
    EXPECT_EQ(found->Text(), "x");
    EXPECT_EQ(list.Find("y"), nullptr);
    EXPECT_TRUE(list.Delete(found));
    EXPECT_FALSE(list.Delete(found));
    TKVString outside("Abc");
    EXPECT_FALSE(list.Delete(&outside));
    EXPECT_EQ(list.Texts(), (QStringList{"Abc"}));

    // InsertString clamps the index, so 99 appends, and it returns the new item for chaining.
    list.InsertString(0).From("first");
    list.InsertString(99).From("last");
    list.InsertString(1).From("second");
    EXPECT_EQ(list.Texts(), (QStringList{"first", "second", "Abc", "last"}));

    TKVString loose("moved");
    loose.SetTag(5);
    // ToList moves text and tag into a new last item and returns it, leaving the source's text
    // empty.
    TKVString &item = loose.ToList(list);
    EXPECT_EQ(&item, &list.Item(list.Count() - 1));
    EXPECT_EQ(item.Text(), "moved");
    EXPECT_EQ(item.Tag(), 5);
    EXPECT_EQ(loose.Text(), "");
}

TEST_F(StringObjectsTest, NameValueItems)
{
    TKVStringList list;
    list.From("Width = 10\nname=Ziven\nempty=");
    // Names match without regard to case or surrounding spaces, and an empty value falls back to
    // the default just like a missing one.
    EXPECT_EQ(list.Value("WIDTH"), "10");
    EXPECT_EQ(list.Value("empty", u'=', "d"), "d");
    EXPECT_EQ(list.Value("missing", u'=', "d"), "d");
    list.AddValue("width", "20");
    list.AddValue("Height", "5");
    // AddValue replaces an existing name in place, taking the new spelling of the name, and
    // appends otherwise.
    EXPECT_EQ(list.Texts(), (QStringList{"width=20", "name=Ziven", "empty=", "Height=5"}));
    list.AddValue("k", "v", u':');
    EXPECT_EQ(list.Value("K", u':'), "v");
}

TEST_F(StringObjectsTest, Iterating)
{
    TKVStringList list;
    list.From("a\nb\nc\nd");
    QStringList seen;
    // Setting stop ends the walk after the current item, so c and d are never seen.
    list.Iterate([&](qsizetype index, TKVString &item, bool &stop) {
        seen << QString::number(index) + item.Text();
        stop = item.Text() == "b";
    });
    EXPECT_EQ(seen, (QStringList{"0a", "1b"}));
    list.ItemIterate([](TKVString &item) { item.UpperCase().Append("!"); });
    EXPECT_EQ(list.Texts(), (QStringList{"A!", "B!", "C!", "D!"}));

    list.From(U("<b>\"Grüße\"</b>\n12345"));
    EXPECT_EQ(list.EncodeHTML().Texts(), (QStringList{"<b>&quot;Gr&uuml;&szlig;e&quot;</b>", "12345"}));
    // Truncate(3) keeps three characters and adds three dots.
    EXPECT_EQ(list.DecodeHTML().Truncate(3).Texts(), (QStringList{"<b>...", "123..."}));
    list.From("a b\nc/d");
    // HTTP encoding turns a space into "+" and escapes the slash in lowercase; URL encoding uses
    // %20 and leaves the slash alone.
    EXPECT_EQ(list.EncodeHTTP().Texts(), (QStringList{"a+b", "c%2fd"}));
    EXPECT_EQ(list.DecodeHTTP().EncodeURL().Texts(), (QStringList{"a%20b", "c/d"}));
    EXPECT_EQ(list.From("x\ny").EncodeBase64().DecodeBase64().SurroundWith("'").Texts(), (QStringList{"'x'", "'y'"}));
}

TEST_F(StringObjectsTest, ListFiles)
{
    TKVStringList list;
    list.From(U("eins\nzwei Grüße\n\ndrei"));
    const QString file = Path("sub/list.txt");
    ASSERT_TRUE(list.ToFile(file));
    // ToFile writes UTF-8 without a mark, uses LF line ends with a final newline, and keeps the
    // empty line.
    EXPECT_EQ(ReadBytes(file), "eins\nzwei Gr\xC3\xBC\xC3\x9F" "e\n\ndrei\n");

    TKVStringList back;
    EXPECT_EQ(back.FromFile(file).Texts(), list.Texts());
    WriteBytes(Path("old.txt"), "alt\r\nGr\xFC\xDF" "e\r\n");
    // Load reads a CRLF file without a mark, and the trailing line end yields no extra empty item.
    EXPECT_EQ(back.Load(Path("old.txt")).Texts(), (QStringList{"alt", U("Grüße")}));
    EXPECT_EQ(back.FromFile(Path("missing.txt")).Count(), 0);

    WriteBytes(Path("blocker"), "data");
    // Save reports a failure by returning false rather than throwing, and leaves the blocking file
    // alone.
    EXPECT_FALSE(list.Save(Path("blocker/list.txt")));
    EXPECT_EQ(ReadBytes(Path("blocker")), "data");
}
