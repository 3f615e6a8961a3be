// The command manager with 1,000 to 100,000 commands, each step up to the repainted list:
// opening, a filter keystroke ("g", "go", "goo", Backspace) and a header click. Beside it, in the
// same run, Qt's usual way: a QStandardItemModel behind a QSortFilterProxyModel (fixed-string
// filter over the three columns, numeric QCollator sort) in a QTableView. Offscreen platform.

#include "../../commands/commandgen.h"

#include <config/formcommands.h>
#include <config/limitedlineedit.h>
#include <config/commandsmodel.h>

#include <QApplication>
#include <QCollator>
#include <QHeaderView>
#include <QSortFilterProxyModel>
#include <QStandardItemModel>
#include <QTableView>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <map>
#include <memory>

namespace {

QApplication &App()
{
    static int argc = 1;
    static char name[] = "bench_commandmanager";
    static char *argv[] = {name, nullptr};
    // The platform variable must be set before the first QApplication is built; later calls return
    // the same static instance, so setting it again has no effect.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    static QApplication app(argc, argv);
    return app;
}

// Cycled in order, the filter narrows twice ("g" to "go" to "goo"), then widens by one Backspace
// to "go". Wrapping back to "g" widens it once more, so steps that narrow and widen both appear in
// the timings.
const QStringList Keystrokes = {QStringLiteral("g"), QStringLiteral("go"), QStringLiteral("goo"), QStringLiteral("go")};

// Paints the widget now, as the screen would on the next frame.
void Paint(QWidget *widget)
{
    widget->repaint();
    QApplication::processEvents();
}

// Generated lists are cached per count, so generation is never timed and every benchmark with the
// same argument works on the same list. std::map nodes stay put, so the returned reference remains
// valid as more counts are added.
ziven::TCommandList &Commands(int count)
{
    static std::map<int, ziven::TCommandList> lists;
    auto it = lists.find(count);
    if (it == lists.end())
        it = lists.emplace(count, zivenbench::MakeCommands(count)).first;
    return it->second;
}

// Returns a manager already prepared with an empty filter, sized, shown and painted once. Callers
// that time only later steps start from a fully painted list.
std::unique_ptr<ziven::TFormCommands> OpenManager(ziven::TCommandList &list)
{
    auto form = std::make_unique<ziven::TFormCommands>(list, QString());
    form->Prepare(QString());
    form->resize(900, 600);
    form->show();
    Paint(form.get());
    return form;
}

void BM_ManagerOpen(benchmark::State &state)
{
    App();
    ziven::TCommandList &list = Commands(int(state.range(0)));
    // The form is destroyed at the end of each iteration, so the timing covers teardown as well as
    // opening.
    for (auto _ : state) {
        auto form = OpenManager(list);
        benchmark::DoNotOptimize(form.get());
    }
}

void BM_ManagerFilterKey(benchmark::State &state)
{
    App();
    // Opening happens outside the loop, so only the keystrokes are timed.
    auto form = OpenManager(Commands(int(state.range(0))));
    int step = 0;
    for (auto _ : state) {
        // One user edit: the filter's own signal runs the rebuild.
        form->edtFilter->setText(Keystrokes.at(step++ % Keystrokes.size()));
        // QLineEdit::setText does not raise textEdited, so the signal is emitted by hand to drive
        // the same handler a typed key would.
        emit form->edtFilter->textEdited(form->edtFilter->text());
        Paint(form->lvCommands->viewport());
    }
}

void BM_ManagerSort(benchmark::State &state)
{
    App();
    auto form = OpenManager(Commands(int(state.range(0))));
    for (auto _ : state) {
        form->SortByColumn(1);
        Paint(form->lvCommands->viewport());
    }
}

// --- Qt's usual way -------------------------------------------------------------------------

class TCollatorProxy : public QSortFilterProxyModel
{
public:
    // Numeric mode orders digit runs by value, so "cmd2" sorts before "cmd10" instead of after it.
    TCollatorProxy() { FCollator.setNumericMode(true); }

protected:
    // Compares the display text of the two cells in whatever column the view sorts by.
    bool lessThan(const QModelIndex &left, const QModelIndex &right) const override
    {
        return FCollator.compare(left.data().toString(), right.data().toString()) < 0;
    }

private:
    QCollator FCollator;
};

// Members are destroyed in reverse order: the view first, then the proxy, then the model. No view
// or proxy is ever left pointing at a destroyed model.
struct TBaseline
{
    QStandardItemModel Model;
    TCollatorProxy Proxy;
    QTableView View;

    explicit TBaseline(const ziven::TCommandList &list)
    {
        Model.setColumnCount(3);
        // The row count is fixed up front, so setItem fills existing rows instead of growing the
        // model row by row.
        Model.setRowCount(list.Count());
        for (int i = 0; i < list.Count(); ++i) {
            Model.setItem(i, 0, new QStandardItem(list[i].ShortCut));
            Model.setItem(i, 1, new QStandardItem(list[i].Description));
            Model.setItem(i, 2, new QStandardItem(list[i].Aliases));
        }
        Proxy.setSourceModel(&Model);
        // A key column of -1 matches the filter string against every column of a row.
        Proxy.setFilterKeyColumn(-1);
        Proxy.setFilterCaseSensitivity(Qt::CaseInsensitive);
        View.setModel(&Proxy);
        View.setSortingEnabled(true);
        // With sorting enabled, this sorts the proxy once while it is being built, so opening
        // includes an initial sort.
        View.sortByColumn(0, Qt::AscendingOrder);
        View.resize(900, 600);
        View.show();
        Paint(&View);
    }
};

void BM_BaselineOpen(benchmark::State &state)
{
    App();
    const ziven::TCommandList &list = Commands(int(state.range(0)));
    for (auto _ : state) {
        auto baseline = std::make_unique<TBaseline>(list);
        benchmark::DoNotOptimize(baseline.get());
    }
}

void BM_BaselineFilterKey(benchmark::State &state)
{
    App();
    TBaseline baseline(Commands(int(state.range(0))));
    int step = 0;
    for (auto _ : state) {
        // Setting a new fixed string makes the proxy re-filter every source row before the
        // viewport repaints.
        baseline.Proxy.setFilterFixedString(Keystrokes.at(step++ % Keystrokes.size()));
        Paint(baseline.View.viewport());
    }
}

void BM_BaselineSort(benchmark::State &state)
{
    App();
    TBaseline baseline(Commands(int(state.range(0))));
    // The direction flips on every iteration, so each sort really reorders the rows. The first
    // iteration sorts column 1 in descending order.
    bool ascending = false;
    for (auto _ : state) {
        baseline.View.sortByColumn(1, ascending ? Qt::AscendingOrder : Qt::DescendingOrder);
        ascending = !ascending;
        Paint(baseline.View.viewport());
    }
}

} // namespace

// Each benchmark runs at 1,000, 10,000 and 100,000 commands and reports times in milliseconds.
#define SIZES ->Arg(1000)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond)
BENCHMARK(BM_ManagerOpen) SIZES;
BENCHMARK(BM_BaselineOpen) SIZES;
BENCHMARK(BM_ManagerFilterKey) SIZES;
BENCHMARK(BM_BaselineFilterKey) SIZES;
BENCHMARK(BM_ManagerSort) SIZES;
BENCHMARK(BM_BaselineSort) SIZES;
