// What macros pay for the text classes: a chain of ten operations on a 1 MB text, and Encrypt
// of 1 KB, each as one macro statement next to the same work done natively.
#include <script/api/zvtext.h>
#include <script/engine/engine.h>
#include <script/host/scripttypes.h>

#include <korvel/kvstrings.h>

#include <benchmark/benchmark.h>

namespace {

struct TBench
{
    TBench()
    {
        ziven::DeclareScriptTypes(Engine.Host());
        ziven::TTextServices svc;
        svc.HardwareKey = [] { return QStringLiteral("1A2B3C4D"); };
        ziven::RegisterTextClasses(Engine.Host(), svc);
        Engine.Host().AddVariable(QStringLiteral("ZVString"), QStringLiteral("TZVString"), String.get());
    }
    zvengine::TEngine Engine;
    std::unique_ptr<ziven::TZVString> String = std::make_unique<ziven::TZVString>();
};

QString Text(qsizetype bytes)
{
    QString line = QStringLiteral("  Ein Satz mit \"Zitat\" und Wörtern, die ersetzt werden: alpha beta gamma.\r\n");
    QString t;
    while (t.size() < bytes)
        t += line;
    t.truncate(bytes);
    return t;
}

const char *KChain = "begin ZVString.Trim.Replace('alpha', 'omega').Replace('beta', 'psi').UpperCase"
                     ".EnsurePrefix('<').EnsureSuffix('>').EncodeHTML.Append('!').Prepend('?').LowerFirst; end.";

void BM_Chain10On1MB_Macro(benchmark::State &state)
{
    TBench b;
    const QString text = Text(1 << 20);
    if (!b.Engine.Compile(QString::fromLatin1(KChain)))
        state.SkipWithError("compile failed");
    for (auto _ : state) {
        state.PauseTiming();
        b.String->Text = text;
        state.ResumeTiming();
        b.Engine.Run();
    }
    state.SetBytesProcessed(state.iterations() * text.size() * 2);
}
BENCHMARK(BM_Chain10On1MB_Macro)->Unit(benchmark::kMillisecond);

void BM_Chain10On1MB_Native(benchmark::State &state)
{
    using korvel::TKVStrings;
    const QString text = Text(1 << 20);
    for (auto _ : state) {
        QString s = TKVStrings::Trim(text);
        s = TKVStrings::Replace(s, QStringLiteral("alpha"), QStringLiteral("omega"));
        s = TKVStrings::Replace(s, QStringLiteral("beta"), QStringLiteral("psi"));
        s = TKVStrings::UpperCase(s);
        s = TKVStrings::EnsurePrefix(QStringLiteral("<"), s);
        s = TKVStrings::EnsureSuffix(QStringLiteral(">"), s);
        s = TKVStrings::EncodeHTML(s);
        s = QStringLiteral("?") + s + QStringLiteral("!");
        s = TKVStrings::LowerFirst(s);
        benchmark::DoNotOptimize(s);
    }
    state.SetBytesProcessed(state.iterations() * text.size() * 2);
}
BENCHMARK(BM_Chain10On1MB_Native)->Unit(benchmark::kMillisecond);

void BM_Encrypt1KB_Macro(benchmark::State &state)
{
    TBench b;
    if (!b.Engine.Compile(QStringLiteral("begin ZVString.Encrypt('%1'); end.").arg(Text(1024).replace(QStringLiteral("\r\n"), QStringLiteral("  ")))))
        state.SkipWithError("compile failed");
    for (auto _ : state)
        b.Engine.Run();
}
BENCHMARK(BM_Encrypt1KB_Macro)->Unit(benchmark::kMicrosecond);

void BM_Encrypt1KB_Cipher(benchmark::State &state)
{
    ziven::TTextCipher cipher;
    cipher.Init(QStringLiteral("1A2B3C4D"), QString(), QString());
    const QString text = Text(1024);
    for (auto _ : state)
        benchmark::DoNotOptimize(cipher.Encrypt(text));
}
BENCHMARK(BM_Encrypt1KB_Cipher)->Unit(benchmark::kMicrosecond);

} // namespace
