// What the global functions cost the host: it declares them to every compile, so a macro's
// compile pays for their 89 declaration texts; and what a call costs next to a built-in one.
#include <script/api/globalfunctions.h>

#include <script/engine/engine.h>

#include <benchmark/benchmark.h>

namespace {

void Compile(benchmark::State &state, bool withGlobals)
{
    zvengine::TEngine engine;
    if (withGlobals)
        ziven::RegisterGlobalFunctions(engine.Host(), {});
    const QString source = QStringLiteral("var s: string; begin s := IntToStr(1); end.");
    for (auto _ : state)
        benchmark::DoNotOptimize(engine.Compile(source));
}

void BM_CompileBuiltinsOnly(benchmark::State &state)
{
    Compile(state, false);
}
BENCHMARK(BM_CompileBuiltinsOnly);

void BM_CompileWithGlobalFunctions(benchmark::State &state)
{
    Compile(state, true);
}
BENCHMARK(BM_CompileWithGlobalFunctions);

void BM_Register(benchmark::State &state)
{
    for (auto _ : state) {
        zvengine::THost host;
        ziven::RegisterGlobalFunctions(host, {});
        benchmark::DoNotOptimize(host.Entries().size());
    }
}
BENCHMARK(BM_Register);

// 10,000 calls in a loop: a built-in string routine against two global functions.
void Run(benchmark::State &state, const char *call)
{
    zvengine::TEngine engine;
    ziven::RegisterGlobalFunctions(engine.Host(), {});
    const QString source = QStringLiteral("var i: Integer; s: string; d: Double;"
                                          "begin for i := 1 to 10000 do %1; end.")
                               .arg(QLatin1String(call));
    if (!engine.Compile(source)) {
        state.SkipWithError("compile failed");
        return;
    }
    for (auto _ : state)
        benchmark::DoNotOptimize(engine.Run());
    state.SetItemsProcessed(state.iterations() * 10000);
}

void BM_CallBuiltinTrim(benchmark::State &state)
{
    Run(state, "s := Trim(' ab ')");
}
BENCHMARK(BM_CallBuiltinTrim);

void BM_CallStrReplace(benchmark::State &state)
{
    Run(state, "s := StrReplace('abcabc', 'B', 'x')");
}
BENCHMARK(BM_CallStrReplace);

void BM_CallRoundTime(benchmark::State &state)
{
    Run(state, "d := RoundTime(45000.447, 15)");
}
BENCHMARK(BM_CallRoundTime);

} // namespace
