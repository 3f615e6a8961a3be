// Sorting the command filter's keys: Format("%d%s%s", length, shortcut, description), the
// order the command line rebuilds on every keystroke.
#include <korvel/naturalcompare.h>

#include <QRandomGenerator>
#include <QStringList>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>

using namespace korvel;

namespace {

// Builds count keys shaped like the command filter's: the decimal length of a random shortcut,
// then the shortcut, then one to four words and sometimes a number. For example, shortcut "vm"
// with 10 appended becomes "vm10", which has length 4, so the key starts with "4vm10" and
// continues with, say, "Google Suche".
QStringList MakeCommandKeys(int count)
{
    static const char *const kWords[] = {
        "Google", "Suche", "Wetter", "Rechner", "Notizen", "Projekt", "Ordner", "Dokumente", "Konto", "Ticket",
        "Server", "Backup", "Kalender", "Mail", "Telefon", "Bild", "Musik", "Video", "Tabelle", "Bericht",
        "öffnen", "starten", "Übersicht", "Größe", "Version", "Release", "Archiv", "Kunde", "Rechnung", "Liste",
    };
    constexpr int kWordCount = sizeof kWords / sizeof *kWords;
    // A fixed seed makes every run and every benchmark sort the same keys.
    QRandomGenerator rng(20261215);
    const QString letters = QStringLiteral("abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ");
    QStringList keys;
    keys.reserve(count);
    for (int i = 0; i < count; ++i) {
        QString shortcut;
        const int len = 1 + rng.bounded(6);
        for (int k = 0; k < len; ++k)
            shortcut += letters[rng.bounded(rng.bounded(4) == 0 ? 52 : 26)];
        if (rng.bounded(4) == 0)
            shortcut += QString::number(rng.bounded(120)); // "vm2", "vm10"
        QString description;
        const int words = 1 + rng.bounded(4);
        for (int w = 0; w < words; ++w) {
            if (w)
                description += u' ';
            description += QString::fromUtf8(kWords[rng.bounded(kWordCount)]);
        }
        // Two of the six cases add nothing. The others add a plain number up to 99999, "DE"
        // followed by two digit runs of up to eleven digits each, or a version such as "v3.12".
        switch (rng.bounded(6)) {
        case 0: description += QStringLiteral(" %1").arg(rng.bounded(100000)); break; // ticket numbers
        case 1: // account and phone numbers: long digit runs
            description += QStringLiteral(" DE%1%2").arg(rng.generate64() % 100000000000ULL).arg(rng.generate64() % 100000000000ULL);
            break;
        case 2: description += QStringLiteral(" v%1.%2").arg(rng.bounded(10)).arg(rng.bounded(30)); break;
        default: break;
        }
        keys << QString::number(shortcut.size()) + shortcut + description;
    }
    return keys;
}

const QStringList &Keys()
{
    // The keys are built once, on first use, and all three benchmarks share the same 100,000 keys.
    static const QStringList keys = MakeCommandKeys(100000);
    return keys;
}

bool NaturalLess(const QString &a, const QString &b)
{
    return NaturalCompare(a, b) < 0;
}

bool PlainLess(const QString &a, const QString &b)
{
    return QString::compare(a, b) < 0;
}

void BM_SortNaturalCompare(benchmark::State &state)
{
    for (auto _ : state) {
        state.PauseTiming();
        QStringList keys = Keys();
        // The list is detached while timing is paused, so the deep copy of 100,000 strings is not
        // counted and the sort works on a list of its own.
        keys.detach();
        state.ResumeTiming();
        std::sort(keys.begin(), keys.end(), NaturalLess);
        benchmark::DoNotOptimize(keys.constData());
    }
    // Items are the keys sorted: iterations × 100,000.
    state.SetItemsProcessed(state.iterations() * Keys().size());
}
BENCHMARK(BM_SortNaturalCompare)->Unit(benchmark::kMillisecond);

void BM_SortPlainCompare(benchmark::State &state)
{
    for (auto _ : state) {
        state.PauseTiming();
        QStringList keys = Keys();
        keys.detach();
        state.ResumeTiming();
        std::sort(keys.begin(), keys.end(), PlainLess);
        benchmark::DoNotOptimize(keys.constData());
    }
    state.SetItemsProcessed(state.iterations() * Keys().size());
}
BENCHMARK(BM_SortPlainCompare)->Unit(benchmark::kMillisecond);

// Both sorts of the same keys, alternating, so the ratio shares one machine state.
void BM_SortRatioNaturalToPlain(benchmark::State &state)
{
    using Clock = std::chrono::steady_clock;
    double natural = 0;
    double plain = 0;
    for (auto _ : state) {
        QStringList a = Keys();
        a.detach();
        QStringList b = a;
        b.detach();
        // Only the two sorts lie between the clock reads; the copies above fall outside both
        // intervals even though the benchmark's own timer counts them.
        const auto t0 = Clock::now();
        std::sort(a.begin(), a.end(), NaturalLess);
        const auto t1 = Clock::now();
        std::sort(b.begin(), b.end(), PlainLess);
        const auto t2 = Clock::now();
        natural += std::chrono::duration<double, std::milli>(t1 - t0).count();
        plain += std::chrono::duration<double, std::milli>(t2 - t1).count();
        benchmark::DoNotOptimize(a.constData());
        benchmark::DoNotOptimize(b.constData());
    }
    state.counters["natural_ms"] = natural / static_cast<double>(state.iterations());
    state.counters["plain_ms"] = plain / static_cast<double>(state.iterations());
    // The counters hold the mean milliseconds per iteration of each sort and their quotient. The
    // guard leaves the ratio at 0 when the plain sorts took no measurable time.
    state.counters["ratio"] = plain > 0 ? natural / plain : 0;
}
BENCHMARK(BM_SortRatioNaturalToPlain)->Unit(benchmark::kMillisecond)->Iterations(10);

} // namespace
