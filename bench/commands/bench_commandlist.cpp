// The filter runs on every keystroke; the list is loaded once and saved after each edit.

#include "commandgen.h"

#include <commands/commandlistpreparer.h>

#include <QFileInfo>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

namespace {

// Selected by the second benchmark argument: filters of one, three and four characters.
const char *const Filters[] = {"g", "goo", "qxzj"};

// A keystroke on an unchanged list: the sort is already done.
void BM_CreateFilter(benchmark::State &state)
{
    ziven::TCommandList list = zivenbench::MakeCommands(int(state.range(0)));
    const QString filter = QString::fromLatin1(Filters[state.range(1)]);
    ziven::TCommandList matches;
    // This untimed call sorts the list and builds its search texts once, so the loop times only a
    // keystroke on a prepared list.
    list.CreateFilter(filter, matches);
    int result = 0;
    for (auto _ : state) {
        result = list.CreateFilter(filter, matches);
        benchmark::DoNotOptimize(result);
    }
    // The label shows the last return value of CreateFilter and the number of matches for each
    // filter.
    state.SetLabel(QStringLiteral("\"%1\": stage %2, %3 matches").arg(filter).arg(result).arg(matches.Count()).toStdString());
}
BENCHMARK(BM_CreateFilter)
    ->ArgsProduct({{1000, 10000, 100000}, {0, 1, 2}})
    ->ArgNames({"commands", "filter"})
    ->Unit(benchmark::kMicrosecond);

// The first keystroke after the list changed: sort and search texts are built again.
void BM_CreateFilterAfterChange(benchmark::State &state)
{
    ziven::TCommandList list = zivenbench::MakeCommands(int(state.range(0)));
    ziven::TCommandList matches;
    // An empty filter prepares the list once before timing.
    list.CreateFilter(QString(), matches);
    const ziven::TCommandItem first = list[0];
    for (auto _ : state) {
        // Each pass sets item 0 back to its own copy before filtering, so the time covers the edit
        // together with the next keystroke.
        list.SetItem(0, first);
        benchmark::DoNotOptimize(list.CreateFilter(QStringLiteral("g"), matches));
    }
}
BENCHMARK(BM_CreateFilterAfterChange)
    ->Arg(1000)->Arg(10000)->Arg(100000)
    ->ArgName("commands")
    ->Unit(benchmark::kMillisecond);

// The first keystroke after a change the command window has prepared on its worker: it should
// cost what any later keystroke does.
void BM_FirstKeystrokeAfterPrepare(benchmark::State &state)
{
    ziven::TCommandList list = zivenbench::MakeCommands(int(state.range(0)));
    ziven::TCommandList matches;
    ziven::TCommandListPreparer preparer(list);
    const ziven::TCommandItem first = list[0];
    for (auto _ : state) {
        // The edit and the preparer's Start and Finish, in that order, are left out of the timing;
        // only the keystroke after the prepared change is measured.
        state.PauseTiming();
        list.SetItem(0, first);
        preparer.Start();
        preparer.Finish();
        state.ResumeTiming();
        benchmark::DoNotOptimize(list.CreateFilter(QStringLiteral("g"), matches));
    }
}
BENCHMARK(BM_FirstKeystrokeAfterPrepare)
    ->Arg(10000)->Arg(100000)
    ->ArgName("commands")
    ->Unit(benchmark::kMicrosecond);

void BM_SaveAndLoad(benchmark::State &state)
{
    const ziven::TCommandList list = zivenbench::MakeCommands(int(state.range(0)));
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("ziven.xml"));
    ziven::TCommandList loaded;
    // Each pass writes the file and reads it back into the same list. A failed save marks the run
    // as skipped, but the loop goes on.
    for (auto _ : state) {
        if (!list.Save(file))
            state.SkipWithError("save failed");
        loaded.Load(file);
        benchmark::DoNotOptimize(loaded.Count());
    }
    // The size of the last saved file in whole KiB, using integer division.
    state.SetLabel(QStringLiteral("%1 KiB").arg(QFileInfo(file).size() / 1024).toStdString());
}
BENCHMARK(BM_SaveAndLoad)->Arg(10000)->ArgName("commands")->Unit(benchmark::kMillisecond);

void BM_Save(benchmark::State &state)
{
    const ziven::TCommandList list = zivenbench::MakeCommands(int(state.range(0)));
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("ziven.xml"));
    for (auto _ : state)
        benchmark::DoNotOptimize(list.Save(file));
}
BENCHMARK(BM_Save)->Arg(10000)->ArgName("commands")->Unit(benchmark::kMillisecond);

void BM_Load(benchmark::State &state)
{
    const ziven::TCommandList list = zivenbench::MakeCommands(int(state.range(0)));
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("ziven.xml"));
    // Saved once before the loop, so only Load is timed; the result of this save is not checked.
    list.Save(file);
    ziven::TCommandList loaded;
    for (auto _ : state) {
        loaded.Load(file);
        benchmark::DoNotOptimize(loaded.Count());
    }
}
BENCHMARK(BM_Load)->Arg(10000)->ArgName("commands")->Unit(benchmark::kMillisecond);

} // namespace
