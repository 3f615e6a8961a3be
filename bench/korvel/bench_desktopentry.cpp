// Reading 2,000 desktop entries: uncached (each run a folder the cache does not hold) and a
// second read of unchanged folders, which the cache answers after checking their times.
#include <korvel/desktopentry.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

namespace {

constexpr int Entries = 2000;

/// Two copies of the same 2,000 entries; reading them in turn keeps the cache cold.
struct TFolders
{
    QTemporaryDir Dir;
    QString Copies[2];

    TFolders()
    {
        for (int copy = 0; copy < 2; ++copy) {
            Copies[copy] = Dir.filePath(QStringLiteral("copy%1/applications").arg(copy));
            QDir().mkpath(Copies[copy]);
            for (int i = 0; i < Entries; ++i) {
                QFile file(Copies[copy] + QStringLiteral("/app%1.desktop").arg(i));
                if (!file.open(QIODevice::WriteOnly))
                    continue;
                file.write(QStringLiteral("[Desktop Entry]\nType=Application\nName=Programm %1\nName[de]=Programm %1\n"
                                          "Comment=Does things\nComment[de]=Tut etwas\nExec=\"/usr/bin/prog%1\" --x %U\n"
                                          "Icon=prog%1\nCategories=Utility;\n\n[Desktop Action new]\nName=Neu\nExec=prog\n")
                               .arg(i)
                               .toUtf8());
            }
        }
    }
};

TFolders &Folders()
{
    static TFolders folders;
    return folders;
}

void BM_ReadApplicationsUncached(benchmark::State &state)
{
    int copy = 0;
    for (auto _ : state) {
        const auto apps = korvel::desktopentry::ReadApplications({Folders().Copies[copy]}, {});
        copy = 1 - copy;
        benchmark::DoNotOptimize(apps.size());
    }
}
BENCHMARK(BM_ReadApplicationsUncached)->Unit(benchmark::kMillisecond);

void BM_ReadApplicationsCached(benchmark::State &state)
{
    korvel::desktopentry::ReadApplications({Folders().Copies[0]}, {});
    for (auto _ : state) {
        const auto apps = korvel::desktopentry::ReadApplications({Folders().Copies[0]}, {});
        benchmark::DoNotOptimize(apps.size());
    }
}
BENCHMARK(BM_ReadApplicationsCached)->Unit(benchmark::kMillisecond);

} // namespace
