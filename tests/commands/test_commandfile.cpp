/*
 * Checks TCommandList's file format by saving to and loading from a real file in a temporary
 * folder. Each test builds a list, calls Save, then Load, and compares fields, including the
 * character substitutions the format makes in descriptions, targets and aliases. It also covers
 * which attributes are written, the order of elements, the .bak copy of the previous file, and
 * that Load replaces the list. Malformed, binary, huge or truncated files must load what they can.
 * Failed saves and saves killed partway must leave a complete old or new file behind.
 */
#include <commands/commandlist.h>

#include "../support/savefaults.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <csignal>
#include <random>
#include <sys/wait.h>
#include <unistd.h>

// Readable failure output for QString values.
static void PrintTo(const QString &text, std::ostream *os) { *os << '"' << text.toStdString() << '"'; }

using namespace ziven;

namespace {

// UTF-8 so the umlaut and symbol literals in the rows arrive intact.
QString Str(const char *text) { return QString::fromUtf8(text); }

TCommandItem Item(const char *shortCut, const char *description = "", const char *execute = "")
{
    TCommandItem item;
    item.ShortCut = Str(shortCut);
    item.Description = Str(description);
    item.Execute = Str(execute);
    return item;
}

QByteArray ReadAll(const QString &fileName)
{
    QFile file(fileName);
    // A file that cannot be opened reads as an empty array, so comparisons against a missing file
    // compare with empty.
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

bool WriteAll(const QString &fileName, const QByteArray &bytes)
{
    QFile file(fileName);
    // Reports success only when every byte was written.
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

// Saves and loads one list through a real file.
class CommandFile : public ::testing::Test
{
protected:
    QTemporaryDir FDir;
    // Declared after FDir, so the temporary folder already exists when its path is taken.
    QString FFile = FDir.filePath(QStringLiteral("ziven.xml"));

    // EXPECT rather than ASSERT, so a failed save still attempts the load and the caller sees both
    // failures.
    TCommandList RoundTrip(const TCommandList &list)
    {
        EXPECT_TRUE(list.Save(FFile)) << list.SaveError().toStdString();
        TCommandList loaded;
        EXPECT_TRUE(loaded.Load(FFile));
        return loaded;
    }
};

} // namespace

TEST_F(CommandFile, FieldsRoundTrip)
{
    struct Row
    {
        const char *name;
        TCommandItem saved;
        TCommandItem loaded; // what comes back
    };
    // Takes the item by value, so each row starts from an unchanged copy of plain.
    const auto with = [](TCommandItem item, auto change) {
        change(item);
        return item;
    };
    const TCommandItem plain = Item("g", "Google", "https://search.example/?q={1}");
    // Properties and notes share one text split at the first "|". So "x" and "y|n" come back from
    // "x|y" with notes "n", while a "|" inside notes alone survives. That shared text is trimmed
    // as a whole, which keeps the leading spaces of "  note".
    const Row rows[] = {
        {"plain", plain, plain},
        {"quotes in the description become apostrophes",
         with(plain, [](TCommandItem &i) { i.Description = Str("say \"hi\""); }),
         with(plain, [](TCommandItem &i) { i.Description = Str("say 'hi'"); })},
        {"apostrophes in the description stay",
         with(plain, [](TCommandItem &i) { i.Description = Str("it's"); }),
         with(plain, [](TCommandItem &i) { i.Description = Str("it's"); })},
        {"quotes in the target come back",
         with(plain, [](TCommandItem &i) { i.Execute = Str("\"/opt/my app/run\" \"{1}\""); }),
         with(plain, [](TCommandItem &i) { i.Execute = Str("\"/opt/my app/run\" \"{1}\""); })},
        {"an apostrophe in the target comes back as a quote",
         with(plain, [](TCommandItem &i) { i.Execute = Str("echo it's"); }),
         with(plain, [](TCommandItem &i) { i.Execute = Str("echo it\"s"); })},
        {"quotes in aliases become apostrophes",
         with(plain, [](TCommandItem &i) { i.Aliases = Str("a\"b,c"); }),
         with(plain, [](TCommandItem &i) { i.Aliases = Str("a'b,c"); })},
        {"flags and window size",
         with(plain, [](TCommandItem &i) { i.Flags = 5; i.WSize = Str("800|600"); }),
         with(plain, [](TCommandItem &i) { i.Flags = 5; i.WSize = Str("800|600"); })},
        {"all flag bits", with(plain, [](TCommandItem &i) { i.Flags = 0xFFFFFFFFu; }),
         with(plain, [](TCommandItem &i) { i.Flags = 0xFFFFFFFFu; })},
        {"properties and notes",
         with(plain, [](TCommandItem &i) { i.Properties = Str("<div>(.*)</div>"); i.Notes = Str("Zeile 1\nZeile 2"); }),
         with(plain, [](TCommandItem &i) { i.Properties = Str("<div>(.*)</div>"); i.Notes = Str("Zeile 1\nZeile 2"); })},
        {"notes holding | survive",
         with(plain, [](TCommandItem &i) { i.Notes = Str("a | b | c"); }),
         with(plain, [](TCommandItem &i) { i.Notes = Str("a | b | c"); })},
        {"properties holding | lose the rest to the notes",
         with(plain, [](TCommandItem &i) { i.Properties = Str("x|y"); i.Notes = Str("n"); }),
         with(plain, [](TCommandItem &i) { i.Properties = Str("x"); i.Notes = Str("y|n"); })},
        {"properties only", with(plain, [](TCommandItem &i) { i.Properties = Str("@PLAINTEXT@"); }),
         with(plain, [](TCommandItem &i) { i.Properties = Str("@PLAINTEXT@"); })},
        {"the whole text is trimmed, not its parts", with(plain, [](TCommandItem &i) { i.Notes = Str("  note  \n"); }),
         with(plain, [](TCommandItem &i) { i.Notes = Str("  note"); })},
        {"long notes in several Base64 lines, not Latin-1",
         with(plain, [](TCommandItem &i) { i.Notes = Str("Grüße € ✓ ").repeated(40); }),
         with(plain, [](TCommandItem &i) { i.Notes = Str("Grüße € ✓ ").repeated(40).trimmed(); })},
        {"shortcut is trimmed", Item(" g "), Item("g")},
        {"umlauts everywhere", Item("ä", "Größe", "/opt/ü/ß"), Item("ä", "Größe", "/opt/ü/ß")},
    };
    for (const Row &row : rows) {
        // Labels any failure with the row name, since all rows run in one test.
        SCOPED_TRACE(row.name);
        TCommandList list;
        list.Add(row.saved);
        const TCommandList loaded = RoundTrip(list);
        ASSERT_EQ(loaded.Count(), 1);
        EXPECT_EQ(loaded[0], row.loaded) << "description " << loaded[0].Description.toStdString()
                                         << ", execute " << loaded[0].Execute.toStdString()
                                         << ", properties " << loaded[0].Properties.toStdString()
                                         << ", notes " << loaded[0].Notes.toStdString();
    }
}

TEST_F(CommandFile, OptionalAttributesAreLeftOut)
{
    TCommandList list;
    list.Add(Item("g", "Google", "x"));
    ASSERT_TRUE(list.Save(FFile));
    const QByteArray bytes = ReadAll(FFile);
    EXPECT_TRUE(bytes.contains("shortcut=\"g\"")) << bytes.constData();
    EXPECT_FALSE(bytes.contains("aliases"));
    EXPECT_FALSE(bytes.contains("flags"));
    EXPECT_FALSE(bytes.contains("wsize"));
    // The attribute order is shortcut, description, execute, and an element without text closes
    // itself.
    EXPECT_TRUE(bytes.contains("shortcut=\"g\" description=\"Google\" execute=\"x\"/>")) << bytes.constData();
}

// Shortcuts differing only in case, or holding "]" or a quote, each keep their own element.
TEST_F(CommandFile, EveryCommandKeepsItsOwnElement)
{
    // A duplicate "g" and an empty shortcut are kept as separate elements, in their place.
    TCommandList list;
    list.Add(Item("g", "klein", "/bin/g"));
    list.Add(Item("G", "groß", "/bin/G"));
    list.Add(Item("a]b", "Klammer", "/bin/ab"));
    list.Add(Item("q\"x", "Anführung", "/bin/qx"));
    list.Add(Item("g", "Duplikat", "/bin/g2"));
    list.Add(Item("", "leer", "/bin/empty"));
    const TCommandList loaded = RoundTrip(list);
    ASSERT_EQ(loaded.Count(), list.Count());
    for (int i = 0; i < list.Count(); ++i) {
        SCOPED_TRACE(list[i].ShortCut.toStdString());
        EXPECT_EQ(loaded[i], list[i]);
    }
}

TEST_F(CommandFile, ListOrderIsFileOrder)
{
    TCommandList list;
    // The order is not sorted; "zz" stays first and both "a" entries stay where they were.
    for (const char *name : {"zz", "a", "mm", "a"})
        list.Add(Item(name, name));
    const TCommandList loaded = RoundTrip(list);
    ASSERT_EQ(loaded.Count(), 4);
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(loaded[i], list[i]);
}

TEST_F(CommandFile, BackupHoldsThePreviousFile)
{
    TCommandList first;
    first.Add(Item("one"));
    ASSERT_TRUE(first.Save(FFile));
    const QByteArray firstBytes = ReadAll(FFile);
    // The first save has nothing to back up, so no ziven.bak appears.
    EXPECT_FALSE(QFile::exists(FDir.filePath(QStringLiteral("ziven.bak"))));

    TCommandList second;
    second.Add(Item("two"));
    ASSERT_TRUE(second.Save(FFile));
    // The backup takes the file's base name with .bak and holds the earlier file's exact bytes.
    EXPECT_EQ(ReadAll(FDir.filePath(QStringLiteral("ziven.bak"))), firstBytes);
    TCommandList loaded;
    ASSERT_TRUE(loaded.Load(FFile));
    ASSERT_EQ(loaded.Count(), 1);
    EXPECT_EQ(loaded[0].ShortCut, QStringLiteral("two"));
}

TEST_F(CommandFile, EmptyListSavesAndLoads)
{
    const TCommandList empty;
    const TCommandList loaded = RoundTrip(empty);
    EXPECT_EQ(loaded.Count(), 0);
}

TEST_F(CommandFile, LoadReplacesTheList)
{
    TCommandList saved;
    saved.Add(Item("new"));
    ASSERT_TRUE(saved.Save(FFile));
    TCommandList list;
    list.Add(Item("old"));
    ASSERT_TRUE(list.Load(FFile));
    ASSERT_EQ(list.Count(), 1);
    EXPECT_EQ(list[0].ShortCut, QStringLiteral("new"));

    // A failed load returns false and still leaves the list empty rather than keeping the previous
    // commands.
    EXPECT_FALSE(list.Load(FDir.filePath(QStringLiteral("missing.xml"))));
    EXPECT_EQ(list.Count(), 0);
}

TEST_F(CommandFile, HostileFilesLoadWhatTheyCan)
{
    QByteArray binary;
    // Because 37 is odd it shares no factor with 256, so every 256 consecutive values of i produce
    // each byte once, including NUL and "<".
    for (int i = 0; i < 4096; ++i)
        binary += char((i * 37 + 11) & 0xFF);
    QByteArray binaryText = binary; // no "<" and no NUL: stays the element's text
    binaryText.replace('<', ' ').replace('\0', ' ');
    const QByteArray huge(1 << 20, 'x');
    struct Row
    {
        const char *name;
        QByteArray bytes;
        QStringList shortCuts; // what loads
    };
    const Row rows[] = {
        {"empty file", "", {}},
        {"garbage", "this is not <xml at all >>> <<< &&&", {}},
        {"binary bytes", binary, {}},
        {"binary bytes inside an element",
         "<commands><command shortcut=\"a\">" + binaryText + "</command><command shortcut=\"b\"/></commands>",
         {QStringLiteral("a"), QStringLiteral("b")}},
        {"a NUL byte ends the readable text",
         "<commands><command shortcut=\"a\">" + binary + "</command><command shortcut=\"b\"/></commands>",
         {QStringLiteral("a")}},
        {"1 MB attribute", "<commands><command shortcut=\"a\" description=\"" + huge + "\"/></commands>",
         {QStringLiteral("a")}},
        {"1 MB shortcut", "<commands><command shortcut=\"" + huge + "\"/></commands>", {QString::fromLatin1(huge)}},
        {"missing attributes", "<commands><command/><command shortcut=\"b\"/><command description=\"d\"/></commands>",
         {QStringLiteral("b")}},
        {"empty shortcut attribute", "<commands><command shortcut=\"\" execute=\"x\"/></commands>", {QString()}},
        {"empty commands element", "<commands></commands>", {}},
        {"self-closed commands element", "<commands/>", {}},
        {"other root", "<settings><command shortcut=\"a\"/></settings>", {}},
        {"cut off in the middle",
         "<commands><command shortcut=\"a\"/><command shortcut=\"b\" descr", {QStringLiteral("a"), QStringLiteral("b")}},
        {"flags not a number", "<commands><command shortcut=\"a\" flags=\"zwei\"/></commands>", {QStringLiteral("a")}},
        {"element text not Base64", "<commands><command shortcut=\"a\">%%%!!</command></commands>",
         {QStringLiteral("a")}},
        {"deep nesting", QByteArray("<commands>") + QByteArray("<x>").repeated(5000), {}},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        ASSERT_TRUE(WriteAll(FFile, row.bytes));
        TCommandList list;
        list.Load(FFile);
        QStringList shortCuts;
        for (const TCommandItem &item : list)
            shortCuts += item.ShortCut;
        EXPECT_EQ(shortCuts.size(), row.shortCuts.size());
        EXPECT_TRUE(shortCuts == row.shortCuts);
        // No loaded item gets flag bits, not even from flags="zwei".
        for (const TCommandItem &item : list)
            EXPECT_EQ(item.Flags, 0u);
    }
}

TEST_F(CommandFile, UndecodableTextGivesNoPropertiesOrNotes)
{
    ASSERT_TRUE(WriteAll(FFile, "<commands><command shortcut=\"a\">%%%!!</command></commands>"));
    TCommandList list;
    ASSERT_TRUE(list.Load(FFile));
    ASSERT_EQ(list.Count(), 1);
    EXPECT_TRUE(list[0].Properties.isEmpty());
    EXPECT_TRUE(list[0].Notes.isEmpty());
}

namespace {

TCommandList BigList(int count, const char *tag)
{
    TCommandList list;
    for (int i = 0; i < count; ++i) {
        TCommandItem item = Item("", "", "");
        // The tag prefix makes every shortcut differ between two lists, so a mixed or partial file
        // matches neither.
        item.ShortCut = QStringLiteral("%1%2").arg(QString::fromLatin1(tag)).arg(i);
        item.Description = QStringLiteral("Beschreibung %1 \"%2\"").arg(i).arg(QString::fromLatin1(tag));
        item.Execute = QStringLiteral("/usr/bin/tool%1 --opt {1}").arg(i);
        item.Notes = QStringLiteral("Notiz %1").arg(i);
        list.Add(item);
    }
    return list;
}

// Compares only shortcuts and notes, because the quotes in BigList descriptions come back as
// apostrophes and full item equality would never hold.
bool SameShortCuts(const TCommandList &a, const TCommandList &b)
{
    if (a.Count() != b.Count())
        return false;
    for (int i = 0; i < a.Count(); ++i) {
        if (a[i].ShortCut != b[i].ShortCut || a[i].Notes != b[i].Notes)
            return false;
    }
    return true;
}

} // namespace

// A failed save is reported, and the old file stays byte for byte.
TEST_F(CommandFile, FailedSaveKeepsTheOldFile)
{
    const TCommandList old = BigList(3, "alt");
    ASSERT_TRUE(old.Save(FFile));
    const QByteArray oldBytes = ReadAll(FFile);
    const TCommandList bigger = BigList(2000, "neu");
    // Each fault is applied by SaveUnderFault around the save. The size limit of four times the
    // old file is exceeded by the 2000-entry list.
    for (const ziventest::TSaveFault fault : {ziventest::sfFolderReadOnly, ziventest::sfFileSizeLimit}) {
        SCOPED_TRACE(ziventest::SaveFaultName(fault));
        const bool reported = ziventest::SaveUnderFault(fault, FDir.path(), oldBytes.size() * 4, [&] {
            // A failure counts only when Save returns false and also gives a non-empty SaveError.
            return !bigger.Save(FFile) && !bigger.SaveError().isEmpty();
        });
        EXPECT_TRUE(reported);
        EXPECT_EQ(ReadAll(FFile), oldBytes);
        // Only the list and its backup may remain, so no temporary file is left behind.
        const QStringList entries = ziventest::FolderEntries(FDir.path());
        for (const QString &entry : entries)
            EXPECT_TRUE(entry == QStringLiteral("ziven.xml") || entry == QStringLiteral("ziven.bak"))
                << entry.toStdString();
    }
}

// A save killed at any moment leaves a file that holds the whole old or the whole new list.
TEST_F(CommandFile, KilledSaveLeavesAWholeFile)
{
    const TCommandList listA = BigList(10000, "a");
    const TCommandList listB = BigList(10000, "b");
    // Kill moments spread over about three saves, however fast this build saves.
    QElapsedTimer timer;
    timer.start();
    ASSERT_TRUE(listA.Save(FFile));
    // At least 1000 µs, so the sleep range is never zero on a very fast save.
    const qint64 saveUs = std::max<qint64>(1000, timer.nsecsElapsed() / 1000);
    // A fixed seed repeats the same kill moments on every run.
    std::mt19937 random(20261215);
    int sawA = 0;
    int sawB = 0;
    for (int round = 0; round < 10; ++round) {
        const pid_t pid = fork();
        ASSERT_GE(pid, 0);
        // The child never leaves this loop and ends only through SIGKILL. It saves listB first (n
        // = 0), then alternates, so each save replaces the other list.
        if (pid == 0) {
            for (int n = 0;; ++n)
                (n % 2 ? listA : listB).Save(FFile);
        }
        // Sleeps between half a save and three and a half saves; with saveUs = 4000 that is 2000
        // to 13999 µs.
        usleep(useconds_t(saveUs / 2 + random() % (3 * saveUs)));
        kill(pid, SIGKILL);
        int status = 0;
        waitpid(pid, &status, 0);
        TCommandList loaded;
        loaded.Load(FFile);
        const bool isA = SameShortCuts(loaded, listA);
        const bool isB = SameShortCuts(loaded, listB);
        EXPECT_TRUE(isA || isB) << "round " << round << ": " << loaded.Count() << " commands";
        sawA += isA;
        sawB += isB;
    }
    // Only reports how often each list was seen; the counts are not asserted.
    std::printf("whole old/new list after kill: A %d, B %d\n", sawA, sawB);
}
