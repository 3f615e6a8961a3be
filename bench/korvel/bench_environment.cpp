// Captured console output against a plain QProcess read of the same child, and the program-file
// reader on an in-memory PE image.
#include <korvel/exefile.h>
#include <korvel/kvenvironment.h>

#include <QBuffer>
#include <QFile>
#include <QProcess>

#include <benchmark/benchmark.h>

namespace {

void BM_RunCapturedSeq100k(benchmark::State &state)
{
    for (auto _ : state) {
        qsizetype chars = 0;
        korvel::TKVEnvironment::RunCaptured(QStringLiteral("seq 1 100000"), {},
                                            [&](const QString &text) { chars += text.size(); });
        benchmark::DoNotOptimize(chars);
    }
}
BENCHMARK(BM_RunCapturedSeq100k)->Unit(benchmark::kMillisecond);

// Baseline: the same child read in one piece at its end.
void BM_QProcessReadAllSeq100k(benchmark::State &state)
{
    for (auto _ : state) {
        QProcess process;
        process.start(QStringLiteral("seq"), {QStringLiteral("1"), QStringLiteral("100000")});
        process.waitForFinished(-1);
        const QString text = QString::fromUtf8(process.readAll());
        benchmark::DoNotOptimize(text.size());
    }
}
BENCHMARK(BM_QProcessReadAllSeq100k)->Unit(benchmark::kMillisecond);

void BM_ExecutableTypeOfOwnProgram(benchmark::State &state)
{
    QFile file(QStringLiteral("/proc/self/exe"));
    file.open(QIODevice::ReadOnly);
    QByteArray bytes = file.read(1 << 20);
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::ReadOnly);
    for (auto _ : state) {
        benchmark::DoNotOptimize(korvel::exefile::ExecutableType(buffer, true));
        benchmark::DoNotOptimize(korvel::exefile::IsConsole(buffer));
    }
}
BENCHMARK(BM_ExecutableTypeOfOwnProgram);

} // namespace
