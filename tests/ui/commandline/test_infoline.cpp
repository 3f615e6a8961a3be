// The info line's mark-up: each text of the table splits into the runs the line paints.
#include <ui/commandline/infoline.h>

#include <gtest/gtest.h>

using ziven::ParseInfoMarkup;
using ziven::TInfoRun;

namespace {

TInfoRun Run(const QString &text)
{
    TInfoRun run;
    run.Text = text;
    return run;
}

template <typename F>
TInfoRun Run(const QString &text, F change)
{
    TInfoRun run = Run(text);
    change(run);
    return run;
}

struct TCase
{
    const char *Name;
    QString Markup;
    QList<TInfoRun> Runs;
};

} // namespace

TEST(InfoMarkup, Table)
{
    const QColor green(0x69, 0xab, 0x21); // "21ab69" is blue-green-red
    const TCase cases[] = {
        {"plain", QStringLiteral("abc"), {Run("abc")}},
        {"empty", QString(), {}},
        {"indent", QStringLiteral("\\#6\\#x"), {Run("x", [](TInfoRun &r) { r.X = 6; })}},
        {"bold on and off", QStringLiteral("a\\*b\\*c"),
         {Run("a"), Run("b", [](TInfoRun &r) { r.Bold = true; }), Run("c")}},
        {"bold left on", QStringLiteral("\\*> Lokale Datei..."),
         {Run("> Lokale Datei...", [](TInfoRun &r) { r.Bold = true; })}},
        {"colour and black", QStringLiteral("[\\$21ab69\\$np\\$0\\$]"),
         {Run("["), Run("np", [&](TInfoRun &r) { r.Color = green; }),
          Run("]", [](TInfoRun &r) { r.Color = QColor(0, 0, 0); })}},
        {"links numbered in order", QStringLiteral("\\~a\\~ [1] \\~b\\~"),
         {Run("a", [](TInfoRun &r) { r.Link = 0; }), Run(" [1] "), Run("b", [](TInfoRun &r) { r.Link = 1; })}},
        {"one match line",
         QStringLiteral("\\#6\\#\\*Notepad [\\$21ab69\\$np\\$0\\$]\\* ausführen..."),
         {Run("Notepad [", [](TInfoRun &r) { r.X = 6; r.Bold = true; }),
          Run("np", [&](TInfoRun &r) { r.Bold = true; r.Color = green; }),
          Run("]", [](TInfoRun &r) { r.Bold = true; r.Color = QColor(0, 0, 0); }),
          Run(" ausführen...", [](TInfoRun &r) { r.Color = QColor(0, 0, 0); })}},
        {"italic underline strike", QStringLiteral("\\/i\\/\\_u\\_\\=s\\="),
         {Run("i", [](TInfoRun &r) { r.Italic = true; }), Run("u", [](TInfoRun &r) { r.Underline = true; }),
          Run("s", [](TInfoRun &r) { r.StrikeOut = true; })}},
        {"sizes add up", QStringLiteral("\\+\\+a\\-b"),
         {Run("a", [](TInfoRun &r) { r.SizeDelta = 2; }), Run("b", [](TInfoRun &r) { r.SizeDelta = 1; })}},
        {"superscript", QStringLiteral("m\\^2\\^"), {Run("m"), Run("2", [](TInfoRun &r) { r.Superscript = true; })}},
        {"second position", QStringLiteral("a\\#100\\#b"), {Run("a"), Run("b", [](TInfoRun &r) { r.X = 100; })}},
        // No escape: a description holding "\~" starts a link.
        {"link from a description", QStringLiteral("\\*C:\\~dir\\*"),
         {Run("C:", [](TInfoRun &r) { r.Bold = true; }), Run("dir", [](TInfoRun &r) { r.Bold = true; r.Link = 0; })}},
        {"unknown code stays text", QStringLiteral("a\\qb\\"), {Run("a\\qb\\")}},
        {"unclosed colour stays text", QStringLiteral("\\$ff"), {Run("\\$ff")}},
        {"colour that is no number stays text", QStringLiteral("\\$zz\\$x"), {Run("\\$zz\\$x")}},
        {"position that is no number stays text", QStringLiteral("\\#a\\#x"), {Run("\\#a\\#x")}},
    };
    for (const TCase &c : cases) {
        SCOPED_TRACE(c.Name);
        const QList<TInfoRun> runs = ParseInfoMarkup(c.Markup);
        ASSERT_EQ(runs.size(), c.Runs.size());
        for (qsizetype i = 0; i < runs.size(); ++i) {
            SCOPED_TRACE(i);
            EXPECT_EQ(runs[i].Text.toStdString(), c.Runs[i].Text.toStdString());
            EXPECT_EQ(runs[i], c.Runs[i]);
        }
    }
}
