// What the script host adds to a bare engine run of the same macro: the traced run that lets
// events through (the host watches every line), and for a command-window run the fresh host
// with the whole vocabulary declared before its compile.
#include <script/host/datamodscript.h>
#include <script/host/scriptglobals.h>

#include <script/engine/engine.h>

#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QFile>
#include <QTemporaryDir>

namespace {

// A loop of 100,000 passes over two lines.
const QString KLoop = QStringLiteral("var i, j: Integer;\nbegin\n  for i := 1 to 100000 do\n  begin\n    j := j + i;\n"
                                     "    j := j xor 3;\n  end;\nend.");
const QString KSmall = QStringLiteral("var s: string;\nbegin\n  s := ZVApp.CommandLine.Params.First;\nend.");

class TNoEditor : public ziven::IZVScriptEditor
{
public:
    QString Source;
    QString Text() const override { return Source; }
    int TopLine() const override { return 1; }
    int VisibleLines() const override { return 40; }
    void SetTopLine(int) override {}
    void SetCaret(int, int) override {}
    void EnsureCaretVisible() override {}
    void FocusEditor() override {}
    void Repaint() override {}
};

struct TSetup {
    TSetup()
    {
        static int argc = 1;
        static char name[] = "bench_scripthost";
        static char *argv[] = {name, nullptr};
        if (!QCoreApplication::instance())
            new QCoreApplication(argc, argv);
        QDir(Dir.path()).mkdir(QStringLiteral("Macros"));
        QFile f(Dir.filePath(QStringLiteral("Macros/small.zvm")));
        f.open(QIODevice::WriteOnly);
        f.write(KSmall.toUtf8());
        ziven::TScriptHostServices services;
        services.Globals = &Globals;
        services.DataFolder = Dir.path();
        ziven::TDataModScript::SetServices(services);
    }
    QTemporaryDir Dir;
    ziven::TScriptGlobals Globals;
};

TSetup &Setup()
{
    static TSetup setup;
    return setup;
}

void BM_LoopBareEngine(benchmark::State &state)
{
    zvengine::TEngine engine;
    engine.Compile(KLoop);
    for (auto _ : state)
        benchmark::DoNotOptimize(engine.Run());
}
BENCHMARK(BM_LoopBareEngine)->Unit(benchmark::kMillisecond);

void BM_LoopHostRun(benchmark::State &state)
{
    Setup();
    ziven::TDataModScript host;
    TNoEditor editor;
    editor.Source = KLoop;
    host.SetEditor(&editor);
    host.Compile(false);
    for (auto _ : state)
        benchmark::DoNotOptimize(host.Execute(false));
}
BENCHMARK(BM_LoopHostRun)->Unit(benchmark::kMillisecond);

void BM_SmallBareCompileRun(benchmark::State &state)
{
    Setup();
    zvengine::TEngine engine;
    ziven::TScriptGlobals globals;
    globals.Register(engine.Host());
    for (auto _ : state) {
        engine.Compile(KSmall);
        benchmark::DoNotOptimize(engine.Run());
    }
}
BENCHMARK(BM_SmallBareCompileRun)->Unit(benchmark::kMicrosecond);

void BM_SmallCommandWindowRun(benchmark::State &state)
{
    Setup();
    int action = 0;
    for (auto _ : state)
        benchmark::DoNotOptimize(ziven::TDataModScript::Execute(QStringLiteral("small.zvm"), QStringLiteral("a b"), action));
}
BENCHMARK(BM_SmallCommandWindowRun)->Unit(benchmark::kMicrosecond);

} // namespace
