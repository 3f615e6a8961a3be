// The external browser's page from a 10 MB session (500 tabs): reading, decompressing and
// searching the session file, beside QJsonDocument::fromJson of the decompressed text alone,
// in one run. Medians of whole calls.
#include <tools/browser/externalpage.h>

#include <support/firefoxsession.h>

#include "median.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <vector>

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    // Each tab carries a history and page state, as real sessions do.
    QList<zvtest::TSessionWindow> windows(5);
    const QString filler = QStringLiteral("state%1 ").repeated(750);
    for (int tab = 0; tab < 500; ++tab) {
        zvtest::TSessionTab t;
        for (int entry = 0; entry < 3; ++entry)
            t.Entries << qMakePair(QStringLiteral("https://example.org/%1/%2?%3").arg(tab).arg(entry).arg(filler.arg(tab)),
                                   QStringLiteral("Seite %1.%2").arg(tab).arg(entry));
        t.Index = 2;
        windows[tab % 5].Tabs << t;
    }
    windows[4].Selected = 100;
    const QByteArray json = zvtest::SessionJson(windows);
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("recovery.jsonlz4"));
    QFile out(file);
    if (!out.open(QIODevice::WriteOnly) || out.write(zvtest::CompressSession(json)) < 0)
        return 1;
    out.close();
    const QString title = QStringLiteral("Seite 499.1");

    const QByteArray compressed = zvtest::CompressSession(json);
    const int runs = 15;
    std::vector<double> ours, parse, decode;
    for (int i = 0; i < runs; ++i) {
        QElapsedTimer timer;
        timer.start();
        const auto page = ziven::TExternalBrowser::SessionPage(file, title);
        ours.push_back(timer.nsecsElapsed() / 1e6);
        if (!page || page->Title != title)
            return 2;
        timer.restart();
        const auto decoded = ziven::TExternalBrowser::DecodeSessionFile(compressed);
        decode.push_back(timer.nsecsElapsed() / 1e6);
        timer.restart();
        const QJsonDocument document = QJsonDocument::fromJson(json);
        parse.push_back(timer.nsecsElapsed() / 1e6);
        if (!document.isObject())
            return 3;
    }
    const double a = Median(ours), b = Median(parse);
    std::printf("session %.1f MB (%.1f MB compressed), 500 tabs, %d runs\n", json.size() / 1e6,
                QFileInfo(file).size() / 1e6, runs);
    std::printf("CurrentPage session read  %8.2f ms\n", a);
    std::printf("QJsonDocument::fromJson   %8.2f ms\n", b);
    std::printf("  of which LZ4 decoding   %8.2f ms\n", Median(decode));
    std::printf("ratio                     %8.2f\n", b > 0 ? a / b : 0);
    return 0;
}
