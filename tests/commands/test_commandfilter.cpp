/*
 * Tests how TCommandList::CreateFilter picks and orders the commands that match a typed filter,
 * and how TCommandListPreparer sorts a list on a worker ahead of time. MakeList and TenG build
 * unsorted input lists, and ShortCuts joins a result into one string so a whole order can be
 * compared at once. The rows show the stage number CreateFilter returns: 1 for an empty filter or
 * a shortcut prefix, 2 for an alias, 3 for a description, 4 for the target text and 0 for no
 * match. Later tests check that the sort and search texts cached in the list are dropped after
 * every change, and that identical commands are found only once after the shortcut stage.
 */
#include <commands/commandlist.h>
#include <commands/commandlistpreparer.h>

#include <gtest/gtest.h>

#include <initializer_list>

// Readable failure output for QString values.
static void PrintTo(const QString &text, std::ostream *os) { *os << '"' << text.toStdString() << '"'; }

using namespace ziven;

namespace {

// One command given as literals; fields left out default to empty strings, so {"zz"} is a command
// with only a shortcut.
struct TCmd
{
    const char *shortCut;
    const char *description = "";
    const char *execute = "";
    const char *aliases = "";
};

// Converts each entry from UTF-8 and adds it in the given order, so CreateFilter always starts
// from this unsorted order.
TCommandList MakeList(std::initializer_list<TCmd> commands)
{
    TCommandList list;
    for (const TCmd &c : commands) {
        TCommandItem item;
        item.ShortCut = QString::fromUtf8(c.shortCut);
        item.Description = QString::fromUtf8(c.description);
        item.Execute = QString::fromUtf8(c.execute);
        item.Aliases = QString::fromUtf8(c.aliases);
        list.Add(item);
    }
    return list;
}

// Joins the shortcuts with single blanks in iteration order; a shortcut that holds a blank, such
// as "a b", makes the joined text ambiguous, and one test's expected string relies on that.
QString ShortCuts(const TCommandList &list)
{
    QStringList names;
    for (const TCommandItem &item : list)
        names += item.ShortCut;
    return names.join(u' ');
}

// Ten shortcuts g0..g9 that all match "g", plus "zz" whose description "Gallery" also matches "g";
// it shows that the description stage is skipped once ten shortcut matches exist.
TCommandList TenG()
{
    TCommandList list;
    for (int i = 0; i < 10; ++i) {
        TCommandItem item;
        item.ShortCut = QStringLiteral("g%1").arg(i);
        item.Description = QStringLiteral("entry");
        list.Add(item);
    }
    TCommandItem other;
    other.ShortCut = QStringLiteral("zz");
    other.Description = QStringLiteral("Gallery");
    list.Add(other);
    return list;
}

} // namespace

TEST(CommandFilter, StagesAndOrder)
{
    // An empty matches text means no result list is expected at all, so the pointer must stay
    // null.
    struct Row
    {
        const char *name;
        TCommandList list;
        const char *filter;
        int result;
        const char *matches; // shortcuts in result order
        const char *sorted;  // the list's own order afterwards ("" = not checked)
    };
    const TCommandList googleMail = MakeList({{"gm", "Mail", "https://mail.example/"},
                                              {"g", "Google", "https://search.example/?q={1}"}});
    // Examples from the rows: "g" finds "g" before "gm" because shorter shortcuts come first, and
    // "wi" finds alias "wiki" of a before the description "Wikipedia" of b.
    const Row rows[] = {
        {"empty filter: every command, sorted", googleMail, "", 1, "g gm", "g gm"},
        {"blank filter counts as empty", googleMail, "   ", 1, "g gm", ""},
        {"shortcut prefix, shorter first", googleMail, "g", 1, "g gm", ""},
        {"shortcut prefix ignores case", googleMail, "GM", 1, "gm", ""},
        {"filter is trimmed", googleMail, "  gm ", 1, "gm", ""},
        {"description", googleMail, "mai", 3, "gm", ""},
        {"description ignores case", googleMail, "GOOG", 3, "g", ""},
        {"target text only when nothing else matched", googleMail, "search.ex", 4, "g", ""},
        {"no match", googleMail, "xyz", 0, "", ""},
        {"alias first, then description",
         MakeList({{"a", "Wetter", "", "wiki, wo"}, {"b", "Wikipedia"}, {"c", "Chat"}}), "wi", 3, "a b", ""},
        {"alias only", MakeList({{"a", "", "", "x, Wiki"}, {"b", "Chat"}}), "wik", 2, "a", ""},
        {"alias parts are trimmed", MakeList({{"a", "", "", "x ,  yes  "}}), "yes", 2, "a", ""},
        {"two matching aliases add the command once", MakeList({{"a", "", "", "goo,gle"}}), "g", 2, "a", ""},
        {"alias match not repeated by its description", MakeList({{"a", "Mail", "", "ma"}}), "ma", 2, "a", ""},
        {"description not used after ten shortcut matches", TenG(), "g", 1, "g0 g1 g2 g3 g4 g5 g6 g7 g8 g9", ""},
        {"description used below ten shortcut matches",
         MakeList({{"g1", "x"}, {"zz", "Gallery"}}), "g", 3, "g1 zz", ""},
        {"target text not searched after a description match",
         MakeList({{"a", "", "/opt/net/tool"}, {"b", "network"}}), "net", 3, "b", ""},
        {"length 2 sorts before length 10", MakeList({{"abcdefghij"}, {"zz"}}), "", 1, "zz abcdefghij", ""},
        {"capitals before small letters", MakeList({{"g"}, {"G"}}), "", 1, "G g", ""},
        {"embedded numbers by value", MakeList({{"a10"}, {"a2b"}}), "", 1, "a2b a10", ""},
        {"same shortcut: by description", MakeList({{"w", "Wetter 10"}, {"w", "Wetter 9"}}), "w", 1, "w w", ""},
        // The length runs into leading digits: "1a" has the key "21a", after "3abc".
        {"length joins leading digits", MakeList({{"1a"}, {"abc"}}), "", 1, "abc 1a", ""},
        {"long digit runs in descriptions", MakeList({{"p", "a123456789012345678901"}, {"p", "a99999999999999999999"}}),
         "", 1, "p p", ""},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        // Each row works on its own copy, because CreateFilter re-sorts the list in place and the
        // sorted column checks that order afterwards.
        TCommandList list = row.list;
        // Starts null; the rows expect CreateFilter to create the list only when something
        // matched.
        std::unique_ptr<TCommandList> matches;
        const int result = list.CreateFilter(QString::fromUtf8(row.filter), matches);
        EXPECT_EQ(result, row.result);
        if (*row.matches == 0) {
            EXPECT_EQ(matches, nullptr);
        } else {
            // ASSERT returns from the whole test on failure, so the rows after a wrongly null
            // result are not run; the dereference below needs the pointer.
            ASSERT_NE(matches, nullptr);
            EXPECT_EQ(ShortCuts(*matches), QString::fromUtf8(row.matches));
        }
        // An empty sorted text skips the check of the list's own order.
        if (*row.sorted != 0) {
            EXPECT_EQ(ShortCuts(list), QString::fromUtf8(row.sorted));
        }
    }
}

// Sorting by value puts the 20-digit run 12345678901234567890 before 99999999999999999999 and the
// 21-digit run last, while plain text order would put the nines last.
TEST(CommandFilter, LongDigitRunsInDescriptionSortByValue)
{
    TCommandList list = MakeList({{"p", "a123456789012345678901"}, {"p", "a99999999999999999999"},
                                  {"p", "a12345678901234567890"}});
    TCommandList matches;
    // The overload taking a plain list; an empty QString is the empty filter, so all three
    // commands are returned.
    list.CreateFilter(QString(), matches);
    ASSERT_EQ(matches.Count(), 3);
    EXPECT_EQ(matches[0].Description, QStringLiteral("a12345678901234567890"));
    EXPECT_EQ(matches[1].Description, QStringLiteral("a99999999999999999999"));
    EXPECT_EQ(matches[2].Description, QStringLiteral("a123456789012345678901"));
}

TEST(CommandFilter, PresentListIsClearedAndAbsentStaysAbsent)
{
    TCommandList list = MakeList({{"g", "Google"}});
    // A list that already exists is emptied on no match instead of being set to null, while a null
    // pointer stays null.
    std::unique_ptr<TCommandList> matches = std::make_unique<TCommandList>(MakeList({{"old"}}));
    EXPECT_EQ(list.CreateFilter(QStringLiteral("nothing"), matches), 0);
    ASSERT_NE(matches, nullptr);
    EXPECT_EQ(matches->Count(), 0);

    matches.reset();
    EXPECT_EQ(list.CreateFilter(QStringLiteral("nothing"), matches), 0);
    EXPECT_EQ(matches, nullptr);
}

TEST(CommandFilter, IdenticalCommands)
{
    // Duplicates are both found by their shortcut; by alias or description only once, as the
    // second is identical to one already found.
    TCommandList list = MakeList({{"dup", "Doppelt", "", "zz"}, {"dup", "Doppelt", "", "zz"}});
    TCommandList matches;
    EXPECT_EQ(list.CreateFilter(QStringLiteral("du"), matches), 1);
    EXPECT_EQ(matches.Count(), 2);
    // The same matches list is reused, so each call replaces the earlier content: the count goes
    // from 2 to 1.
    EXPECT_EQ(list.CreateFilter(QStringLiteral("zz"), matches), 2);
    EXPECT_EQ(matches.Count(), 1);
    EXPECT_EQ(list.CreateFilter(QStringLiteral("ppel"), matches), 3);
    EXPECT_EQ(matches.Count(), 1);
}

TEST(CommandFilter, IdenticalCommandsApartInTheOrder)
{
    // "a b" and "ab " sort as equal, so the first and the last command stay apart in the order
    // with the middle one between them; the last is still found only once.
    TCommandList list = MakeList({{"a b", "Wert"}, {"ab ", "Wert"}, {"a b", "Wert"}});
    TCommandList matches;
    EXPECT_EQ(list.CreateFilter(QStringLiteral("wert"), matches), 3);
    // The expected text is "a b" followed by "ab ", so only two entries: the third command, equal
    // to the first, is dropped even though it is not next to it.
    EXPECT_EQ(ShortCuts(matches), QStringLiteral("a b ab "));
}

TEST(CommandListPreparer, SortsOnAWorkerAndKeepsChangesMadeMeanwhile)
{
    const TCommandList unsorted = MakeList({{"cc", "Gamma"}, {"a", "Alpha", "", "al"}, {"bb", "Beta"}});
    // The expected order and matches come from the plain synchronous path on a copy, so the
    // worker's result must equal it exactly.
    TCommandList expected = unsorted;
    TCommandList expectedMatches;
    expected.CreateFilter(QStringLiteral("al"), expectedMatches);

    TCommandList list = unsorted;
    {
        // The inner scope destroys this preparer before the second part starts.
        TCommandListPreparer preparer(list);
        preparer.Start();
        preparer.Finish();
        // With no change between Start and Finish, the worker's sort is taken over and the list
        // counts as prepared.
        EXPECT_TRUE(list.IsPrepared());
        EXPECT_EQ(ShortCuts(list), ShortCuts(expected));
        TCommandList matches;
        EXPECT_EQ(list.CreateFilter(QStringLiteral("al"), matches), 2);
        EXPECT_EQ(ShortCuts(matches), ShortCuts(expectedMatches));
    }

    // A change while the worker sorts wins over the worker's older snapshot.
    TCommandList changed = unsorted;
    TCommandListPreparer preparer(changed);
    preparer.Start();
    // Deleting "cc" between Start and Finish makes the list keep the deletion and not count as
    // prepared; the next filter sorts afresh and gives "a bb".
    changed.Delete(0);
    preparer.Finish();
    EXPECT_FALSE(changed.IsPrepared());
    TCommandList matches;
    EXPECT_EQ(changed.CreateFilter(QString(), matches), 1);
    EXPECT_EQ(ShortCuts(matches), QStringLiteral("a bb"));

    // Left running: the preparer waits for its worker when it goes.
    TCommandList other = unsorted;
    TCommandListPreparer running(other);
    running.Start();
}

TEST(CommandFilter, ChangesAfterAFilterAreSeen)
{
    // The sort and the search texts are kept between calls; every change must drop them.
    TCommandList list = MakeList({{"bb", "Beta"}, {"cc", "Gamma"}});
    TCommandList matches;
    // The first call sorts the list and fills its cache; the changes below must each invalidate
    // it.
    list.CreateFilter(QString(), matches);

    TCommandItem added;
    added.ShortCut = QStringLiteral("a");
    added.Description = QStringLiteral("Alpha");
    list.Add(added);
    EXPECT_EQ(list.CreateFilter(QString(), matches), 1);
    EXPECT_EQ(ShortCuts(matches), QStringLiteral("a bb cc"));
    // The list itself is now in sorted order, which is why index 2 below is "cc".
    EXPECT_EQ(ShortCuts(list), QStringLiteral("a bb cc"));

    TCommandItem changed = list[2];
    changed.ShortCut = QStringLiteral("x");
    changed.Description = QStringLiteral("Neu");
    // Replacing "cc" with x/Neu must also replace its search text: "neu" finds x, and "gamma" no
    // longer finds anything.
    list.SetItem(2, changed);
    EXPECT_EQ(list.CreateFilter(QStringLiteral("neu"), matches), 3);
    EXPECT_EQ(ShortCuts(matches), QStringLiteral("x"));
    EXPECT_EQ(list.CreateFilter(QStringLiteral("gamma"), matches), 0);

    // "x" exists at this point, so FindByShortCut gives a valid index for Delete.
    list.Delete(list.FindByShortCut(QStringLiteral("x")));
    EXPECT_EQ(list.CreateFilter(QStringLiteral("x"), matches), 0);

    // The copy keeps its own cache; adding to the copy must not change what the original finds.
    TCommandList copy = list;
    copy.Add(added);
    EXPECT_EQ(copy.CreateFilter(QString(), matches), 1);
    EXPECT_EQ(ShortCuts(matches), QStringLiteral("a a bb"));
    EXPECT_EQ(list.CreateFilter(QString(), matches), 1);
    EXPECT_EQ(ShortCuts(matches), QStringLiteral("a bb"));
}

TEST(CommandFilter, FindByShortCut)
{
    // FindByShortCut ignores case and gives the first index with the same whole shortcut, so "GM"
    // finds "Gm" at 1; a mere prefix such as "g" or an empty text gives -1.
    const TCommandList list = MakeList({{"a"}, {"Gm"}, {"gm"}});
    EXPECT_EQ(list.FindByShortCut(QStringLiteral("GM")), 1);
    EXPECT_EQ(list.FindByShortCut(QStringLiteral("a")), 0);
    EXPECT_EQ(list.FindByShortCut(QStringLiteral("g")), -1);
    EXPECT_EQ(list.FindByShortCut(QString()), -1);
}
