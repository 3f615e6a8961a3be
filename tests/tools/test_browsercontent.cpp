/*
 * Checks the pure helpers behind the built-in browser and its request line against fixed inputs.
 * ApplyPattern, ApplyTemplate, IsPlainText and TitleOf work on page text. IsInFolder decides
 * whether a path or file URL lies below a folder. StoredSize turns a stored "width|height" string
 * into a window size. TOpenRequest, Line and Parse carry a request as one JSON line. Only the
 * template test reads a file, header.html, from the source tree.
 */
#include <tools/browser/browsercontent.h>
#include <tools/browser/browserprotocol.h>

#include <QFile>

#include <gtest/gtest.h>

using namespace ziven;
namespace bc = ziven::browsercontent;

namespace {

// Mixed-case tags and a line break inside the first div let the rows check three things: matching
// ignores letter case, the result's head comes out in lower case, and a lazy group still spans
// lines.
const QString Page = QStringLiteral(
    "<html><HEAD><title>Seite</title></HEAD>\n<body><p>oben</p>\n<div id=\"x\">Mitte\nzwei</div><div id=\"y\">unten</div></body></html>");

} // namespace

TEST(BrowserContent, PatternCutsThePartWithThePagesHead)
{
    // Each row gives the expected result for Page. A match returns the whole matched text, not
    // only the group, after the page's head. Every failure returns the input unchanged: no match,
    // an expression that does not compile, no capture group, or an empty pattern.
    struct Row { const char *name; QString pattern; QString expected; };
    const Row rows[] = {
        {"element and head", QStringLiteral("<div id=\"x\">(.*?)</div>"),
         QStringLiteral("<head><title>Seite</title></head><div id=\"x\">Mitte\nzwei</div>")},
        {"letter case ignored", QStringLiteral("<DIV ID=\"Y\">(.*?)</div>"),
         QStringLiteral("<head><title>Seite</title></head><DIV ID=\"Y\">unten</div>")},
        {"no match", QStringLiteral("<span>(.*)</span>"), Page},
        {"invalid expression", QStringLiteral("<div>((.*</div>"), Page},
        {"no group", QStringLiteral("<div id=\"x\">"), Page},
        {"empty pattern", QString(), Page},
        // PCRE2 ends the catastrophic backtracking at its match limit: no match, whole page.
        {"runaway", QStringLiteral("(a+)+b"), QString(30000, QLatin1Char('a'))},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        // The runaway row matches against its own 30000 letters instead of Page, so its expected
        // value is simply the unchanged input.
        const QString text = QLatin1String(row.name) == QLatin1String("runaway") ? row.expected : Page;
        EXPECT_EQ(bc::ApplyPattern(text, row.pattern), row.expected);
    }
    // A page without head gives the part alone.
    EXPECT_EQ(bc::ApplyPattern(QStringLiteral("<b>fett</b>"), QStringLiteral("<b>(.*)</b>")), QStringLiteral("<b>fett</b>"));
}

TEST(BrowserContent, TemplateTakesContentWithoutHeadOrWhenForced)
{
    // ZIVEN_TEST_SOURCE_DIR must point at the source tree. The real header.html is used, so the
    // charset and font checks below follow that file.
    QFile file(qEnvironmentVariable("ZIVEN_TEST_SOURCE_DIR") + QStringLiteral("/src/tools/browser/header.html"));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QString header = QString::fromUtf8(file.readAll());
    ASSERT_TRUE(header.contains(QLatin1String("charset=UTF-8")));

    bool templated = false;
    const QString paragraph = QStringLiteral("<p>Grüße %CONTENT%</p>");
    // Content without a head is placed inside the header's body and reported as templated. The
    // %CONTENT% marker inside the content itself stays as it is.
    const QString shown = bc::ApplyTemplate(header, paragraph, false, &templated);
    EXPECT_TRUE(templated);
    EXPECT_TRUE(shown.contains(QStringLiteral("<body><p>Grüße %CONTENT%</p></body>"))) << qPrintable(shown);
    EXPECT_TRUE(shown.contains(QLatin1String("\"Segoe UI\", \"Droid Sans\"")));

    const QString withHead = QStringLiteral("<html><head><title>t</title></head><body>x</body></html>");
    // A full page with a head comes back untouched unless the forcing flag is set. When it is set,
    // the whole page, html tag included, goes into the template's body.
    EXPECT_EQ(bc::ApplyTemplate(header, withHead, false, &templated), withHead);
    EXPECT_FALSE(templated);
    EXPECT_TRUE(bc::ApplyTemplate(header, withHead, true, &templated).contains(QLatin1String("<body>") + withHead));
    EXPECT_TRUE(templated);

    // Only the whole value counts, in any letter case. A leading space or a trailing character
    // makes it ordinary content.
    EXPECT_TRUE(bc::IsPlainText(QStringLiteral("@plaintext@")));
    EXPECT_TRUE(bc::IsPlainText(QStringLiteral("@PlainText@")));
    EXPECT_FALSE(bc::IsPlainText(QStringLiteral(" @PLAINTEXT@x")));
    EXPECT_EQ(bc::TitleOf(Page), QStringLiteral("Seite"));
}

TEST(BrowserContent, TemporaryMeansAnywhereInsideTheFolder)
{
    struct Row { const char *value; bool inside; };
    const Row rows[] = {
        {"/tmp/zv/preview.html", true},
        {"/tmp/preview.html", true},
        {"file:///tmp/a/b.html", true},
        {"/TMP/x.html", true},
        {"/tmp", false},
        {"/tmpx/a.html", false},
        {"/tmp/../etc/passwd", false},
        {"http://example.org/tmp/a", false},
        {"", false},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.value);
        EXPECT_EQ(bc::IsInFolder(QString::fromUtf8(row.value), QStringLiteral("/tmp/")), row.inside);
    }
}

TEST(BrowserContent, StoredSizeKeepsToScreenAndMinimum)
{
    // A number above the screen is cut to it (5000 gives 1280 and 1024). One below the minimum is
    // raised to it (-5 and 100 give 422 and 160). A missing or non-numeric part keeps the current
    // value, so "abc|700" gives 574 by 700 and "700" gives 700 by 386.
    const QSize current(574, 386), screen(1280, 1024), minimum(422, 160);
    struct Row { const char *wSize; QSize expected; };
    const Row rows[] = {
        {"800|600", {800, 600}},
        {"5000|5000", {1280, 1024}},
        {"abc|700", {574, 700}},
        {"900|x", {900, 386}},
        {"-5|-5", {422, 160}},
        {"100|100", {422, 160}},
        {"", {574, 386}},
        {"700", {700, 386}},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.wSize);
        EXPECT_EQ(bc::StoredSize(QString::fromUtf8(row.wSize), current, screen, minimum), row.expected);
    }
}

TEST(BrowserContent, RequestSurvivesItsLine)
{
    browserprotocol::TOpenRequest request;
    request.Value = QStringLiteral("<p>a\nb \"c\"</p>");
    request.Pattern = QStringLiteral("@PLAINTEXT@");
    request.WSize = QStringLiteral("800|600");
    request.BaseUrl = QStringLiteral("file:///home/u/Ziven/");
    request.Temporary = request.DefaultStyle = request.Held = true;
    // Line must escape the newline inside Value, since the checks require exactly one newline and
    // that it ends the line. Parse then yields an empty object for JSON that is not an object or
    // does not parse.
    const QByteArray line = browserprotocol::Line(request.ToJson());
    ASSERT_EQ(line.count('\n'), 1);
    ASSERT_TRUE(line.endsWith('\n'));
    const auto back = browserprotocol::TOpenRequest::FromJson(browserprotocol::Parse(line));
    EXPECT_EQ(back.Value, request.Value);
    EXPECT_EQ(back.Pattern, request.Pattern);
    EXPECT_EQ(back.WSize, request.WSize);
    EXPECT_EQ(back.BaseUrl, request.BaseUrl);
    EXPECT_TRUE(back.Temporary && back.DefaultStyle && back.Held);
    EXPECT_TRUE(browserprotocol::Parse("[1,2]").isEmpty());
    EXPECT_TRUE(browserprotocol::Parse("{kaputt").isEmpty());
}
