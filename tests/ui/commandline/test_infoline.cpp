// The info line's mark-up: each text of the table splits into the runs the line paints.
#include <ui/commandline/infoline.h>

#include <gtest/gtest.h>

using ziven::ParseInfoMarkup;
using ziven::TInfoRun;

namespace {

// A run with only its text set; every other attribute keeps the default that ParseInfoMarkup must
// also produce.
TInfoRun Span(const QString &text)
{
    TInfoRun run;
    run.Text = text;
    return run;
}

// change edits the default run, so a case lists only the attributes that differ from plain text.
template <typename F>
TInfoRun Span(const QString &text, F change)
{
    TInfoRun run = Span(text);
    change(run);
    return run;
}

struct TCase
{
    // Passed to SCOPED_TRACE, so a failure names its case.
    const char *Name;
    QString Markup;
    QList<TInfoRun> Runs;
};

} // namespace

TEST(InfoMarkup, Table)
{
    const QColor green(0x69, 0xab, 0x21); // "21ab69" is blue-green-red
    // Attributes carry over until changed: in "sizes add up" each "\+" adds one and "\-" takes one
    // away, so a gets SizeDelta 2 and b gets 1; in "one match line" the black set by "\$0\$" still
    // holds after bold ends.
    const TCase cases[] = {
        {"plain", QStringLiteral("abc"), {Span("abc")}},
        {"empty", QString(), {}},
        {"indent", QStringLiteral("\\#6\\#x"), {Span("x", [](TInfoRun &r) { r.X = 6; })}},
        {"bold on and off", QStringLiteral("a\\*b\\*c"),
         {Span("a"), Span("b", [](TInfoRun &r) { r.Bold = true; }), Span("c")}},
        {"bold left on", QStringLiteral("\\*> Lokale Datei..."),
         {Span("> Lokale Datei...", [](TInfoRun &r) { r.Bold = true; })}},
        {"colour and black", QStringLiteral("[\\$21ab69\\$np\\$0\\$]"),
         {Span("["), Span("np", [&](TInfoRun &r) { r.Color = green; }),
          Span("]", [](TInfoRun &r) { r.Color = QColor(0, 0, 0); })}},
        {"links numbered in order", QStringLiteral("\\~a\\~ [1] \\~b\\~"),
         {Span("a", [](TInfoRun &r) { r.Link = 0; }), Span(" [1] "), Span("b", [](TInfoRun &r) { r.Link = 1; })}},
        {"one match line",
         QStringLiteral("\\#6\\#\\*Notepad [\\$21ab69\\$np\\$0\\$]\\* ausführen..."),
         {Span("Notepad [", [](TInfoRun &r) { r.X = 6; r.Bold = true; }),
          Span("np", [&](TInfoRun &r) { r.Bold = true; r.Color = green; }),
          Span("]", [](TInfoRun &r) { r.Bold = true; r.Color = QColor(0, 0, 0); }),
          Span(" ausführen...", [](TInfoRun &r) { r.Color = QColor(0, 0, 0); })}},
        {"italic underline strike", QStringLiteral("\\/i\\/\\_u\\_\\=s\\="),
         {Span("i", [](TInfoRun &r) { r.Italic = true; }), Span("u", [](TInfoRun &r) { r.Underline = true; }),
          Span("s", [](TInfoRun &r) { r.StrikeOut = true; })}},
        {"sizes add up", QStringLiteral("\\+\\+a\\-b"),
         {Span("a", [](TInfoRun &r) { r.SizeDelta = 2; }), Span("b", [](TInfoRun &r) { r.SizeDelta = 1; })}},
        {"superscript", QStringLiteral("m\\^2\\^"), {Span("m"), Span("2", [](TInfoRun &r) { r.Superscript = true; })}},
        {"second position", QStringLiteral("a\\#100\\#b"), {Span("a"), Span("b", [](TInfoRun &r) { r.X = 100; })}},
        // No escape: a description holding "\~" starts a link.
        {"link from a description", QStringLiteral("\\*C:\\~dir\\*"),
         {Span("C:", [](TInfoRun &r) { r.Bold = true; }), Span("dir", [](TInfoRun &r) { r.Bold = true; r.Link = 0; })}},
        {"unknown code stays text", QStringLiteral("a\\qb\\"), {Span("a\\qb\\")}},
        {"unclosed colour stays text", QStringLiteral("\\$ff"), {Span("\\$ff")}},
        {"colour that is no number stays text", QStringLiteral("\\$zz\\$x"), {Span("\\$zz\\$x")}},
        {"position that is no number stays text", QStringLiteral("\\#a\\#x"), {Span("\\#a\\#x")}},
        {"gaps, one with a rule", QStringLiteral("\\*a\\*\r\\v-12\\v\rb\\v8\\v"),
         {Span("a", [](TInfoRun &r) { r.Bold = true; }), Span("\r"), Span("", [](TInfoRun &r) { r.Gap = 12; r.Rule = true; }),
          Span("\rb"), Span("", [](TInfoRun &r) { r.Gap = 8; })}},
        {"gap that is no number stays text", QStringLiteral("\\vx\\v"), {Span("\\vx\\v")}},
    };
    for (const TCase &c : cases) {
        SCOPED_TRACE(c.Name);
        const QList<TInfoRun> runs = ParseInfoMarkup(c.Markup);
        // A size mismatch stops the whole test here, including the remaining cases, and keeps the
        // index below inside both lists.
        ASSERT_EQ(runs.size(), c.Runs.size());
        for (qsizetype i = 0; i < runs.size(); ++i) {
            // Adds the run index to any failure message inside the case.
            SCOPED_TRACE(i);
            // Comparing the texts as std::string first prints readable text on a mismatch; the
            // next line then compares every attribute through TInfoRun's operator==.
            EXPECT_EQ(runs[i].Text.toStdString(), c.Runs[i].Text.toStdString());
            EXPECT_EQ(runs[i], c.Runs[i]);
        }
    }
}
