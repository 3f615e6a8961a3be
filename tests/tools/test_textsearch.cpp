/*
 * Table-driven and single-case tests run SearchReplace on a live QsciScintilla. Each case sets the
 * text, the caret and an optional selection, runs one search or replace, and checks the returned
 * count, the selection left behind and the resulting text. Confirmation goes through the callback
 * argument, which receives each TSearchHit and returns a TConfirmAnswer. Separate tests cover
 * SplitHistory, MoveToFront and JoinHistory on the history string. Another places
 * TFormConfirmReplace through PrepareShow relative to the hit and the editor rectangle.
 */
#include <tools/search/formconfirmreplace.h>
#include <tools/search/searchhistory.h>
#include <tools/search/textsearch.h>

#include "toolstestenv.h"

#include <Qsci/qsciscintilla.h>

#include <QLabel>

using namespace ziven;

namespace {

// One row of FindCases holds the input text, search text and options, plus the caret and optional
// selection before the call. It then gives the expected return of SearchReplace and, when Found is
// above zero, the expected selected text and where it starts.
struct TFindCase
{
    const char *Name;
    const char *Text;
    const char *Search;
    TSearchOptions Options;
    int CaretLine, CaretIndex;   // caret before (line, index from 0)
    int SelFromLine, SelFromIndex, SelToLine, SelToIndex; // selection before; -1 = none
    // Expected return value of SearchReplace: every row here expects 1 for a hit or 0 for none.
    int Found;
    const char *Selected;        // selected text after the search
    int HitLine, HitIndex;       // start of the hit (line, index)
};

// Builds TSearchOptions from the six flags in the order given; Replace keeps its default, so
// replacing tests set it afterwards.
TSearchOptions Opt(bool backwards, bool matchCase, bool entire, bool selected, bool word, bool regex)
{
    TSearchOptions o;
    o.Backwards = backwards;
    o.MatchCase = matchCase;
    o.EntireScope = entire;
    o.SelectedOnly = selected;
    o.WholeWord = word;
    o.RegularExpression = regex;
    return o;
}

const TFindCase FindCases[] = {
    {"plain ignores case, from the start", "eins Zwei zwei\nzwei", "zwei", Opt(false, false, true, false, false, false),
     1, 0, -1, 0, 0, 0, 1, "Zwei", 0, 5},
    {"match case skips other case", "eins Zwei zwei\nzwei", "zwei", Opt(false, true, true, false, false, false),
     0, 0, -1, 0, 0, 0, 1, "zwei", 0, 10},
    {"whole word skips part of a word", "Zweig zwei", "zwei", Opt(false, false, true, false, true, false),
     0, 0, -1, 0, 0, 0, 1, "zwei", 0, 6},
    {"from caret forward", "ab ab ab", "ab", Opt(false, false, false, false, false, false),
     0, 4, -1, 0, 0, 0, 1, "ab", 0, 6},
    {"backward from caret", "ab ab ab", "ab", Opt(true, false, false, false, false, false),
     0, 5, -1, 0, 0, 0, 1, "ab", 0, 3},
    {"backward entire scope starts at the end", "ab ab ab", "ab", Opt(true, false, true, false, false, false),
     0, 0, -1, 0, 0, 0, 1, "ab", 0, 6},
    {"regular expression with groups and alternation", "Tel: 0815-4711", "(\\d+)-(47|11)",
     Opt(false, false, true, false, false, true), 0, 0, -1, 0, 0, 0, 1, "0815-47", 0, 5},
    {"regular expression anchors each line", "x\nanfang hier", "^anfang", Opt(false, false, true, false, false, true),
     0, 0, -1, 0, 0, 0, 1, "anfang", 1, 0},
    {"selection only stays inside", "ab ab ab", "ab", Opt(false, false, true, true, false, false),
     0, 0, 0, 2, 0, 5, 1, "ab", 0, 3},
    {"selection only, no hit inside", "ab cd ab", "ab", Opt(false, false, true, true, false, false),
     0, 0, 0, 2, 0, 5, 0, "", 0, 0},
    {"umlauts before the hit count right", "Grüße über Öl", "Öl", Opt(false, true, true, false, false, false),
     0, 0, -1, 0, 0, 0, 1, "Öl", 0, 11},
    {"no hit", "abc", "xyz", Opt(false, false, true, false, false, false), 0, 0, -1, 0, 0, 0, 0, "", 0, 0},
};

TEST(TextSearch, FindWithEachOption)
{
    QsciScintilla editor;
    editor.setUtf8(true);
    for (const TFindCase &row : FindCases) {
        SCOPED_TRACE(row.Name);
        editor.setText(QString::fromUtf8(row.Text));
        editor.setCursorPosition(row.CaretLine, row.CaretIndex);
        // A negative SelFromLine marks rows that search from the caret alone; the other selection
        // fields are then ignored.
        if (row.SelFromLine >= 0)
            editor.setSelection(row.SelFromLine, row.SelFromIndex, row.SelToLine, row.SelToIndex);
        // Replace is unset in every row and the callback is empty, so the call only selects the
        // hit.
        const int found = SearchReplace(&editor, QString::fromUtf8(row.Search), QString(), row.Options, {});
        EXPECT_EQ(found, row.Found);
        // Rows without a hit check only the count, not what is selected afterwards.
        if (row.Found > 0) {
            EXPECT_EQ(editor.selectedText(), QString::fromUtf8(row.Selected));
            int lineFrom = 0, indexFrom = 0, lineTo = 0, indexTo = 0;
            editor.getSelection(&lineFrom, &indexFrom, &lineTo, &indexTo);
            EXPECT_EQ(lineFrom, row.HitLine);
            EXPECT_EQ(indexFrom, row.HitIndex); // QScintilla's index counts characters
        }
    }
}

// An unbalanced group makes the pattern invalid, so -1, not 0, comes back and the optional error
// string is filled.
TEST(TextSearch, InvalidRegularExpressionIsAnError)
{
    QsciScintilla editor;
    editor.setText(QStringLiteral("abc"));
    QString error;
    EXPECT_EQ(SearchReplace(&editor, QStringLiteral("(a"), QString(), Opt(false, false, true, false, false, true), {},
                            &error),
              -1);
    EXPECT_FALSE(error.isEmpty());
}

// Three replacements made by one call must come back with a single undo().
TEST(TextSearch, ReplaceAllIsOneUndoStep)
{
    QsciScintilla editor;
    editor.setUtf8(true);
    editor.setText(QStringLiteral("Öl und Öl\nnoch Öl"));
    TSearchOptions options = Opt(false, true, true, false, false, false);
    options.Replace = true;
    int replaced = 0;
    // The return value and the replaced out-parameter both count the replacements, here 3.
    EXPECT_EQ(SearchReplace(&editor, QStringLiteral("Öl"), QStringLiteral("Wasser"), options, {}, nullptr, &replaced), 3);
    EXPECT_EQ(replaced, 3);
    EXPECT_EQ(editor.text(), QStringLiteral("Wasser und Wasser\nnoch Wasser"));
    editor.undo();
    EXPECT_EQ(editor.text(), QStringLiteral("Öl und Öl\nnoch Öl"));
}

// In the replacement, $1 and $2 insert capture groups and $$ a literal dollar, so a-1 becomes 1a$.
TEST(TextSearch, ReplaceWithGroupsAndGrowingReplacement)
{
    QsciScintilla editor;
    editor.setText(QStringLiteral("a-1 b-2"));
    TSearchOptions options = Opt(false, true, true, false, false, true);
    options.Replace = true;
    SearchReplace(&editor, QStringLiteral("(\\w)-(\\d)"), QStringLiteral("$2$1$$"), options, {});
    EXPECT_EQ(editor.text(), QStringLiteral("1a$ 2b$"));
    editor.setText(QStringLiteral("a a"));
    options.RegularExpression = false;
    // The replacement contains the search text, so the scan has to resume behind each inserted aa;
    // otherwise it would find the a it just wrote.
    SearchReplace(&editor, QStringLiteral("a"), QStringLiteral("aa"), options, {});
    EXPECT_EQ(editor.text(), QStringLiteral("aa aa"));
}

// The callback is asked once per hit until it answers caReplaceAll or caCancel; Asked counts the
// calls.
TEST(TextSearch, ConfirmAnswersYesNoAllCancel)
{
    QsciScintilla editor;
    TSearchOptions options = Opt(false, true, true, false, false, false);
    options.Replace = true;
    struct TRow { const char *Name; QList<TConfirmAnswer> Answers; const char *Result; int Asked; };
    // In the second row the first hit is skipped and caReplaceAll at the second replaces it and
    // the last two unasked, giving two calls for four hits.
    const TRow rows[] = {
        {"yes no yes yes", {caReplace, caSkip, caReplace, caReplace}, "X x X X", 4},
        {"no then all replaces the rest unasked", {caSkip, caReplaceAll}, "x X X X", 2},
        {"cancel stops", {caReplace, caCancel}, "X x x x", 2},
    };
    for (const TRow &row : rows) {
        SCOPED_TRACE(row.Name);
        editor.setText(QStringLiteral("x x x x"));
        int asked = 0;
        SearchReplace(&editor, QStringLiteral("x"), QStringLiteral("X"), options, [&](const TSearchHit &hit) {
            EXPECT_EQ(hit.Found, QStringLiteral("x"));
            EXPECT_EQ(editor.selectedText(), QStringLiteral("x")); // the hit is shown while asking
            // Calls beyond a row's answers get caCancel, so any extra call would show in both
            // Result and Asked.
            return row.Answers.value(asked++, caCancel);
        });
        EXPECT_EQ(editor.text(), QString::fromLatin1(row.Result));
        EXPECT_EQ(asked, row.Asked);
    }
}

// SplitHistory drops the empty entry between two separators. MoveToFront matches
// case-insensitively, so A replaces a and moves to the front in its new spelling. An empty text
// leaves the list unchanged.
TEST(SearchHistory, MostRecentFirstCaseInsensitiveTenAtMost)
{
    QStringList entries = SplitHistory(QStringLiteral("b-|--|-a"));
    EXPECT_EQ(entries, (QStringList{QStringLiteral("b"), QStringLiteral("a")}));
    MoveToFront(entries, QStringLiteral("A"));
    EXPECT_EQ(entries, (QStringList{QStringLiteral("A"), QStringLiteral("b")}));
    MoveToFront(entries, QString());
    EXPECT_EQ(entries.size(), 2);
    QStringList eleven;
    // Eleven insertions keep only ten: the oldest, 0, falls off the end.
    for (int i = 0; i < 11; ++i)
        MoveToFront(eleven, QString::number(i));
    const QString joined = JoinHistory(eleven);
    EXPECT_EQ(joined, QStringLiteral("10-|-9-|-8-|-7-|-6-|-5-|-4-|-3-|-2-|-1"));
}

// The separator is not escaped: a text holding it comes back as two entries.
TEST(SearchHistory, K32_TextHoldingTheSeparatorSplits)
{
    const QString joined = JoinHistory({QStringLiteral("a-|-b"), QStringLiteral("c")});
    EXPECT_EQ(joined, QStringLiteral("a-|-b-|-c"));
    EXPECT_EQ(SplitHistory(joined), (QStringList{QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("c")}));
}

TEST(ConfirmReplace, PlacedBelowOrAboveTheHitAndInsideTheEditor)
{
    TFormConfirmReplace dialog;
    const QRect editor(100, 100, 900, 600);
    // The hit spans y 200 to 215 at x 150, and the dialog is placed 4 pixels below its bottom, at
    // y 219.
    dialog.PrepareShow(editor, 150, 200, 215, QStringLiteral("Öl"));
    EXPECT_EQ(dialog.lblConfirmation->text(), QStringLiteral("Dieses Vorkommen von \"Öl\" ersetzen?"));
    EXPECT_EQ(dialog.pos(), QPoint(150, 219));
    // For a hit at 600 to 615 near the editor's bottom the dialog is expected above the hit, with
    // the same 4-pixel gap to its top.
    dialog.PrepareShow(editor, 150, 600, 615, QStringLiteral("x"));
    EXPECT_EQ(dialog.pos().y(), 600 - 4 - dialog.height());
    // At x 990 the dialog would reach past the editor's right edge at 1000, so it is shifted left
    // to end exactly there.
    dialog.PrepareShow(editor, 990, 200, 215, QStringLiteral("x"));
    EXPECT_EQ(dialog.pos().x() + dialog.width(), 1000);
    // An editor only 50 wide is expected to centre the dialog over the editor instead of aligning
    // it to the hit's x.
    dialog.PrepareShow(QRect(100, 100, 50, 600), 120, 200, 215, QStringLiteral("x"));
    EXPECT_EQ(dialog.pos().x(), 100 + (50 - dialog.width()) / 2);
}

} // namespace

// RunToolTests supplies the QApplication and the temporary home that the editor widgets and the
// dialog run in.
int main(int argc, char **argv)
{
    return ziventest::RunToolTests(argc, argv);
}
