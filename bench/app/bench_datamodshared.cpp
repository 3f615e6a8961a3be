// Start-up cost of the shared services (settings, skin, a to-do list of 1000 entries) with and
// without the window side, and what a run through CreateBackgroundProcess costs beside handing
// the same empty task to the thread pool and waiting for it.

#include <app/datamodshared.h>
#include <ui/widgets/widgetservices.h>

#include <QApplication>
#include <QDir>
#include <QSemaphore>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QThreadPool>

#include <benchmark/benchmark.h>

namespace {

// A temporary home with a to-do list of 1000 entries, and the application on top.
const QString &Program()
{
    static QTemporaryDir home;
    static const QString program = [] {
        qputenv("HOME", home.path().toUtf8());
        qputenv("XDG_CONFIG_HOME", (home.path() + QStringLiteral("/.config")).toUtf8());
        qputenv("XDG_DATA_HOME", (home.path() + QStringLiteral("/.local/share")).toUtf8());
        qputenv("XDG_RUNTIME_DIR", home.path().toUtf8());
        if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
            qputenv("QT_QPA_PLATFORM", "offscreen");
        static int argc = 1;
        static char name[] = "ziven";
        static char *argv[] = {name, nullptr};
        static QApplication app(argc, argv);
        ziven::TZVToDoList todo;
        QDir().mkpath(QFileInfo(todo.FileName()).path());
        for (int i = 0; i < 1000; ++i) {
            ziven::TZVToDoItem item;
            item.TimeStamp = 46000.0 + i / 1000.0;
            item.Text = QStringLiteral("Aufgabe %1 #Projekt %2").arg(i).arg(i % 7);
            item.Done = i % 3 == 0;
            todo.Items().append(item);
        }
        todo.Save();
        return home.path() + QStringLiteral("/bin/ziven");
    }();
    return program;
}

void BM_CreateShared(benchmark::State &state)
{
    const QString program = Program();
    const QStringList args{program, QStringLiteral("/standalone")};
    ziven::TWidgetServices ui;
    for (auto _ : state) {
        ziven::TDataModShared shared(args, program, QStringLiteral("4.0.0.1"), state.range(0) ? &ui : nullptr);
        if (shared.ToDoList().Count() != 1000)
            state.SkipWithError("to-do list not loaded");
        benchmark::DoNotOptimize(&shared);
    }
}
BENCHMARK(BM_CreateShared)->ArgName("windows")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

void BM_CreateBackgroundProcess(benchmark::State &state)
{
    const QString program = Program();
    ziven::TDataModShared shared({program, QStringLiteral("/standalone")}, program, QStringLiteral("4.0.0.1"));
    for (auto _ : state) {
        if (!shared.CreateBackgroundProcess([] {}, 1000))
            state.SkipWithError("task failed");
    }
}
BENCHMARK(BM_CreateBackgroundProcess)->Unit(benchmark::kMicrosecond);

// The floor: the same empty task on the pool, the caller blocked until it is done.
void BM_ThreadPoolRoundTrip(benchmark::State &state)
{
    Program();
    QSemaphore done;
    for (auto _ : state) {
        QThreadPool::globalInstance()->start([&done] { done.release(); });
        done.acquire();
    }
}
BENCHMARK(BM_ThreadPoolRoundTrip)->Unit(benchmark::kMicrosecond);

} // namespace
