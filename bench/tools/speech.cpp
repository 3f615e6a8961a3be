// Speech of a short sentence: synthesis through the library (first call, which opens it, and
// later calls) beside the espeak-ng program started with --stdout for the same text, in one
// run. Figures are whole syntheses (the library hands its samples over at the end of a call).
#include <korvel/kvspeech.h>

#include "median.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QProcess>

#include <algorithm>
#include <cstdio>
#include <vector>

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const QString text = QStringLiteral("Das ist ein kurzer Satz.");
    const int runs = 15;
    QVector<qint16> samples;
    int rate = 0;
    QElapsedTimer clock;
    clock.start();
    if (!korvel::TKVSpeech::Synthesize(text, &samples, &rate)) {
        std::fprintf(stderr, "no speech library\n");
        return 1;
    }
    const double first = clock.nsecsElapsed() / 1e6;
    std::vector<double> later, process;
    for (int i = 0; i < runs; ++i) {
        clock.restart();
        if (!korvel::TKVSpeech::Synthesize(text, &samples, &rate) || samples.size() < rate / 2) {
            std::fprintf(stderr, "synthesis failed\n");
            return 1;
        }
        later.push_back(clock.nsecsElapsed() / 1e6);
        clock.restart();
        QProcess espeak;
        espeak.start(QStringLiteral("espeak-ng"), {QStringLiteral("-v"), QStringLiteral("de"), QStringLiteral("--stdout"), QStringLiteral("--"), text});
        espeak.waitForFinished(30000);
        espeak.readAllStandardOutput();
        process.push_back(clock.nsecsElapsed() / 1e6);
    }
    std::printf("%.2f s of speech; ", double(samples.size()) / rate);
    std::printf("library first call %.1f ms, later calls %.1f ms (median of %d), espeak-ng process %.1f ms; ratio %.1fx\n",
                first, Median(later), runs, Median(process), Median(process) / Median(later));
    return 0;
}
