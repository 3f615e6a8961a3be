// Throughput of the file details' checksums: all three in one pass over a file (text and binary),
// beside Qt's own MD5 and SHA-256 over the same bytes (the digests without OpenSSL).

#include <ui/commandline/formfileinfo.h>

#include <QCryptographicHash>
#include <QFile>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

namespace {

constexpr qint64 kSize = qint64(64) << 20;

QString MakeFile(const QTemporaryDir &dir, bool text)
{
    const QString path = dir.filePath(text ? QStringLiteral("text") : QStringLiteral("binary"));
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly))
        return {};
    QByteArray block(1 << 20, '\0');
    std::uint32_t seed = 12345;
    for (qint64 done = 0; done < kSize; done += block.size()) {
        for (char &c : block) {
            seed = seed * 1103515245u + 12345u;
            c = text ? "Grüße aus dem Text, Zeile für Zeile.\n"[seed % 37] : char(seed >> 24);
        }
        f.write(block);
    }
    return path;
}

void BM_FileHashes(benchmark::State &state)
{
    QTemporaryDir dir;
    const QString path = MakeFile(dir, state.range(0) != 0);
    for (auto _ : state) {
        const ziven::TFileHashes h = ziven::TFileHashes::Compute(path);
        benchmark::DoNotOptimize(h.Crc32);
    }
    state.SetBytesProcessed(state.iterations() * kSize);
    state.SetLabel(state.range(0) ? "UTF-8 text" : "binary");
}
BENCHMARK(BM_FileHashes)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond);

void BM_QtMd5Sha256(benchmark::State &state)
{
    QTemporaryDir dir;
    const QString path = MakeFile(dir, false);
    for (auto _ : state) {
        QFile f(path);
        f.open(QIODevice::ReadOnly);
        QCryptographicHash md5(QCryptographicHash::Md5);
        QCryptographicHash sha(QCryptographicHash::Sha256);
        while (!f.atEnd()) {
            const QByteArray block = f.read(1 << 20);
            md5.addData(block);
            sha.addData(block);
        }
        benchmark::DoNotOptimize(md5.result());
        benchmark::DoNotOptimize(sha.result());
    }
    state.SetBytesProcessed(state.iterations() * kSize);
}
BENCHMARK(BM_QtMd5Sha256)->Unit(benchmark::kMillisecond);

} // namespace
