/*
 * Tests TCommandValidation: which Execute texts count as a missing program, how Apply marks
 * missing commands by shortcut and moves them to the end, and the background ValidateCommandList
 * run. The worker is slowed by an item hook so that filtering and replacing the shared list on the
 * GUI thread overlap it. The result arrives through a callback tied to a context QObject, which
 * the event loop delivers; if the context is destroyed first, the result must be dropped and the
 * list left unchanged.
 */
#include <commands/commandvalidation.h>

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QObject>
#include <QSet>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <thread>

// Readable failure output for QString values.
static void PrintTo(const QString &text, std::ostream *os) { *os << '"' << text.toStdString() << '"'; }

using namespace ziven;

namespace {

// Function-local statics create one QCoreApplication on first use and keep it for the process;
// argc and argv are static because QCoreApplication needs them to stay valid for its whole life.
QCoreApplication &App()
{
    static int argc = 1;
    static char name[] = "test_commandvalidation";
    static char *argv[] = {name, nullptr};
    static QCoreApplication app(argc, argv);
    return app;
}

// Installed as the item hook, it sleeps 100 µs per call so the worker runs long enough for the
// loop below to overlap it.
void SlowItem(const TCommandValidation::TTarget &)
{
    std::this_thread::sleep_for(std::chrono::microseconds(100));
}

struct THookGuard
{
    // The destructor clears the hook, so later tests run without the delay.
    explicit THookGuard(TCommandValidation::TItemHook hook) { TCommandValidation::SetItemHook(hook); }
    ~THookGuard() { TCommandValidation::SetItemHook(nullptr); }
};

// An executable script at `path`.
void MakeProgram(const QString &path)
{
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("#!/bin/sh\nexit 0\n");
    file.close();
    file.setPermissions(file.permissions() | QFileDevice::ExeOwner);
}

} // namespace

TEST(CommandValidation, WhatCountsAsMissing)
{
    QTemporaryDir dir;
    const QString present = dir.filePath(QStringLiteral("present"));
    MakeProgram(present);
    const QString gone = dir.filePath(QStringLiteral("gone"));
    struct Row
    {
        QString execute;
        bool missing;
    };
    // Examples from the rows: an absolute path counts as missing when the file is absent, also
    // with arguments after it, inside quotes with blanks, or ending in .sh or .exe; a document
    // suffix, bare names, web addresses, a relative macro path and empty text are not missing.
    const Row rows[] = {
        {present, false},
        {present + QStringLiteral(" --flag {1}"), false},
        {gone, true},
        {gone + QStringLiteral(" {1}"), true},
        {gone + QStringLiteral(" --open {1}"), true},
        {QStringLiteral("/no/such/dir/My Tool.exe"), true},
        {QStringLiteral("\"") + gone + QStringLiteral(" x\" -a"), true},
        {gone + QStringLiteral(".sh"), true},
        {dir.filePath(QStringLiteral("gone.exe")), true},
        {dir.filePath(QStringLiteral("gone.pdf")), false},          // a document
        {QStringLiteral("no-such-program-here"), false},            // bare name: search path
        {QStringLiteral("no-such-program.exe"), false},             // bare name
        {QStringLiteral("https://example.org/a/b?q={1}"), false},   // web address
        {QStringLiteral("ftp://example.org/pub/x"), false},
        {QStringLiteral("Macros/gone.zvm"), false},
        {QString(), false},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.execute.toStdString());
        EXPECT_EQ(TCommandValidation::IsMissingProgram(row.execute), row.missing);
    }
}

TEST(CommandValidation, ApplyByShortcutSkipsWhatIsGone)
{
    TCommandList list;
    for (const char *name : {"a", "b", "c", "d"}) {
        TCommandItem item;
        item.ShortCut = QString::fromLatin1(name);
        item.Execute = QStringLiteral("/gone/") + item.ShortCut;
        list.Add(item);
    }
    // Apply matches both the shortcut and the Execute text: x no longer exists and b has a
    // different target, so only c and a are marked, and 2 is returned.
    QList<TCommandValidation::TTarget> missing = {
        {QStringLiteral("c"), QStringLiteral("/gone/c")},
        {QStringLiteral("x"), QStringLiteral("/gone/x")},       // no longer present
        {QStringLiteral("b"), QStringLiteral("/changed/b")},    // changed since the snapshot
        {QStringLiteral("a"), QStringLiteral("/gone/a")},
    };
    EXPECT_EQ(TCommandValidation::Apply(list, missing), 2);
    ASSERT_EQ(list.Count(), 4);
    // The unmarked commands keep their order (b, d), and the marked ones follow in the order of
    // the missing list, c before a, even though a came first in the list.
    EXPECT_EQ(list[0].ShortCut, QStringLiteral("b"));
    EXPECT_EQ(list[1].ShortCut, QStringLiteral("d"));
    EXPECT_EQ(list[2].ShortCut, QStringLiteral("c"));
    EXPECT_EQ(list[3].ShortCut, QStringLiteral("a"));
    EXPECT_FALSE(list[0].Invalid || list[1].Invalid);
    EXPECT_TRUE(list[2].Invalid && list[3].Invalid);
}

// The worker runs while the GUI thread filters (re-sorting the list in place) and replaces the
// list; only the commands whose program is missing end Invalid, at the end.
TEST(CommandValidation, WorkerAgainstFilteringAndReplacing)
{
    // The application must exist before processEvents can deliver the queued completion callback.
    App();
    QTemporaryDir dir;
    const QString program = dir.filePath(QStringLiteral("tool"));
    MakeProgram(program);

    TCommandList shared;
    QSet<QString> expectedMissing;
    // Every 97th index (0, 97, … 4947) gets a missing program, which gives 52 commands; the others
    // are spread over a web address, an existing program and a document path, and the reversed
    // descriptions make filtering reorder the list.
    for (int i = 0; i < 5000; ++i) {
        TCommandItem item;
        item.ShortCut = QStringLiteral("c%1").arg(i);
        item.Description = QStringLiteral("Befehl %1").arg(4999 - i);
        if (i % 97 == 0) {
            item.Execute = dir.filePath(QStringLiteral("missing%1")) .arg(i) + QStringLiteral(" {1}");
            expectedMissing.insert(item.ShortCut);
        } else if (i % 3 == 0) {
            item.Execute = QStringLiteral("https://example.org/?q={1}");
        } else if (i % 3 == 1) {
            item.Execute = program + QStringLiteral(" --x");
        } else {
            item.Execute = dir.filePath(QStringLiteral("doc%1.txt")).arg(i);
        }
        shared.Add(item);
    }
    // Reassigning this snapshot every seventh round replaces the list while the worker still runs.
    const TCommandList original = shared;

    THookGuard hook(SlowItem);
    QObject context;
    bool done = false;
    int marked = -1;
    // The callback gets the number of commands marked and sets done, which ends the loop below.
    TCommandValidation::ValidateCommandList(shared, &context, [&](int n) {
        done = true;
        marked = n;
    });

    const QStringList filters = {QStringLiteral("c"), QStringLiteral("c1"), QStringLiteral("c12"),
                                 QStringLiteral("bef"), QStringLiteral(""), QStringLiteral("zz")};
    QElapsedTimer timer;
    timer.start();
    int rounds = 0;
    TCommandList matches;
    // Loops until the callback has run or 120 s have passed; processEvents lets the queued
    // callback run on this thread.
    while (!done && timer.elapsed() < 120000) {
        shared.CreateFilter(filters[rounds % filters.size()], matches);
        if (rounds % 7 == 0)
            shared = original; // the command manager's OK
        ++rounds;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    }
    ASSERT_TRUE(done);
    EXPECT_GT(rounds, 10);
    EXPECT_EQ(marked, expectedMissing.size());

    ASSERT_EQ(shared.Count(), 5000);
    // Only the 52 expected commands may be Invalid, and they must be the last 52 entries of the
    // list as it is after all the replacements.
    const int firstInvalid = shared.Count() - int(expectedMissing.size());
    for (int i = 0; i < shared.Count(); ++i) {
        SCOPED_TRACE(shared[i].ShortCut.toStdString());
        const bool atEnd = i >= firstInvalid;
        EXPECT_EQ(shared[i].Invalid, atEnd);
        EXPECT_EQ(expectedMissing.contains(shared[i].ShortCut), atEnd);
    }
}

TEST(CommandValidation, DestroyedContextDropsTheResult)
{
    App();
    TCommandList shared;
    for (int i = 0; i < 200; ++i) {
        TCommandItem item;
        item.ShortCut = QStringLiteral("c%1").arg(i);
        item.Execute = QStringLiteral("/no/such/folder/prog%1").arg(i);
        shared.Add(item);
    }
    THookGuard hook(SlowItem);
    bool called = false;
    {
        // The context is destroyed at the end of this block while the slowed worker is still
        // checking its 200 items.
        QObject context;
        TCommandValidation::ValidateCommandList(shared, &context, [&](int) { called = true; });
    }
    QElapsedTimer timer;
    timer.start();
    // Pumps events for a second so any queued result would be delivered if it were not dropped.
    while (timer.elapsed() < 1000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    EXPECT_FALSE(called);
    for (const TCommandItem &item : shared)
        EXPECT_FALSE(item.Invalid);
}
