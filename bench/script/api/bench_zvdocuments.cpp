// What a macro pays for loading the shared documents: ZVXmlDoc.FromFile plus one ReadString on
// a 20 MB XML file and ZVJSONDoc.FromFile on a 20 MB JSON file, each beside the library's own
// LoadFromFile of the same file in the same run. The macro path adds the worker hop and the
// swap of the privately parsed document. The CPU column counts every thread of the process, so
// the worker's share is in it and the figures hold also on a busy machine.
#include <app/backgroundprocess.h>
#include <script/host/scriptglobals.h>
#include <script/engine/engine.h>

#include <korvel/jsondocument.h>
#include <korvel/xmldocument.h>

#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QFile>
#include <QTemporaryDir>

namespace {

constexpr qsizetype KFileBytes = 20 * 1024 * 1024;

struct TFiles
{
    TFiles()
    {
        QByteArray xml = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<liste>\n";
        for (int i = 0; xml.size() < KFileBytes; ++i)
            xml += "  <eintrag nr=\"" + QByteArray::number(i) + "\">\n    <name>Eintrag Nummer " + QByteArray::number(i)
                   + "</name>\n    <wert>" + QByteArray::number(i * 7) + "</wert>\n  </eintrag>\n";
        xml += "  <ende>ja</ende>\n</liste>\n";
        Write(Xml, xml);
        QByteArray json = "{\"liste\": [\n";
        for (int i = 0; json.size() < KFileBytes; ++i)
            json += "  {\"nr\": " + QByteArray::number(i) + ", \"name\": \"Eintrag Nummer " + QByteArray::number(i)
                    + "\", \"wert\": " + QByteArray::number(i * 7) + "},\n";
        json += "  {\"ende\": true}\n]}\n";
        Write(Json, json);
    }
    static void Write(const QString &name, const QByteArray &bytes)
    {
        QFile f(name);
        if (f.open(QIODevice::WriteOnly))
            f.write(bytes);
    }
    QTemporaryDir Dir;
    QString Xml = Dir.filePath(QStringLiteral("gross.xml"));
    QString Json = Dir.filePath(QStringLiteral("gross.json"));
};

TFiles &Files()
{
    static TFiles files;
    return files;
}

// The program's arrangement: the macro waits on the worker while events flow.
struct TMacro
{
    TMacro() { Globals.Register(Engine.Host()); }
    ziven::TBackgroundRunner Runner;
    ziven::TScriptGlobals Globals{[this] {
        ziven::TSystemServices s;
        s.Background = [this](const std::function<void()> &work) { return Runner.CreateBackgroundProcess(work, 0); };
        return s;
    }()};
    zvengine::TEngine Engine;
};

void BM_Xml20MB_Macro(benchmark::State &state)
{
    TMacro m;
    if (!m.Engine.Compile(QStringLiteral("begin if not ZVXmlDoc.FromFile('%1') then RaiseException(erCustomError, 'load');"
                                         " if ZVXmlDoc.ReadString('liste/ende', '') <> 'ja' then RaiseException(erCustomError, 'read'); end.")
                              .arg(Files().Xml)))
        state.SkipWithError("compile failed");
    for (auto _ : state)
        if (!m.Engine.Run())
            state.SkipWithError("run failed");
}
BENCHMARK(BM_Xml20MB_Macro)->Unit(benchmark::kMillisecond)->Iterations(5)->MeasureProcessCPUTime();

void BM_Xml20MB_Library(benchmark::State &state)
{
    korvel::TKVXmlDocument doc;
    for (auto _ : state) {
        if (!doc.LoadFromFile(Files().Xml))
            state.SkipWithError("load failed");
        benchmark::DoNotOptimize(doc.Read(QStringLiteral("liste/ende")));
    }
}
BENCHMARK(BM_Xml20MB_Library)->Unit(benchmark::kMillisecond)->Iterations(5)->MeasureProcessCPUTime();

void BM_Json20MB_Macro(benchmark::State &state)
{
    TMacro m;
    if (!m.Engine.Compile(QStringLiteral("begin if not ZVJSONDoc.FromFile('%1') then RaiseException(erCustomError, 'load'); end.")
                              .arg(Files().Json)))
        state.SkipWithError("compile failed");
    for (auto _ : state)
        if (!m.Engine.Run())
            state.SkipWithError("run failed");
}
BENCHMARK(BM_Json20MB_Macro)->Unit(benchmark::kMillisecond)->Iterations(5)->MeasureProcessCPUTime();

void BM_Json20MB_Library(benchmark::State &state)
{
    korvel::TKVJSONDocument doc;
    for (auto _ : state)
        if (!doc.LoadFromFile(Files().Json))
            state.SkipWithError("load failed");
}
BENCHMARK(BM_Json20MB_Library)->Unit(benchmark::kMillisecond)->Iterations(5)->MeasureProcessCPUTime();

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
