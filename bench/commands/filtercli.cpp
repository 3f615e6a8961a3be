// The peer comparison's command-line side: `filtercli generate N` writes N commands, one a line
// (shortcut, aliases, description, target, separated by tabs); `filtercli filter QUERY` reads
// such lines from standard input, filters them once as a keystroke does and prints the matches'
// lines, like `fzf --filter QUERY`. The time of the filter alone goes to standard error.

#include "commandgen.h"

#include <QElapsedTimer>
#include <QFile>
#include <QTextStream>

#include <cstdio>
#include <cstdlib>

int main(int argc, char **argv)
{
    if (argc != 3) {
        std::fprintf(stderr, "usage: %s generate N | filter QUERY\n", argv[0]);
        return 2;
    }
    const QString mode = QString::fromLocal8Bit(argv[1]);
    QFile out;
    if (!out.open(stdout, QIODevice::WriteOnly))
        return 1;
    QTextStream output(&out);
    const auto line = [](const ziven::TCommandItem &item) {
        return item.ShortCut + u'\t' + item.Aliases + u'\t' + item.Description + u'\t' + item.Execute + u'\n';
    };
    if (mode == QLatin1String("generate")) {
        for (const ziven::TCommandItem &item : zivenbench::MakeCommands(QString::fromLocal8Bit(argv[2]).toInt()))
            output << line(item);
        return 0;
    }
    QFile in;
    if (mode != QLatin1String("filter") || !in.open(stdin, QIODevice::ReadOnly))
        return 2;
    // One read and one decoding for the whole input; the fields are cut from it.
    const QString text = QString::fromUtf8(in.readAll());
    ziven::TCommandList list;
    for (const QStringView row : QStringView(text).tokenize(u'\n', Qt::SkipEmptyParts)) {
        QStringView fields[4];
        int n = 0;
        for (const QStringView field : row.tokenize(u'\t')) {
            if (n == 4)
                break;
            fields[n++] = field;
        }
        if (n < 4)
            continue;
        ziven::TCommandItem item;
        item.ShortCut = fields[0].toString();
        item.Aliases = fields[1].toString();
        item.Description = fields[2].toString();
        item.Execute = fields[3].toString();
        list.Add(item);
    }
    // As the command window does: the sort right after loading (there on a worker thread), then
    // the first keystroke and a later one.
    QElapsedTimer timer;
    timer.start();
    list.Prepare();
    const qint64 prepareNs = timer.nsecsElapsed();
    timer.restart();
    ziven::TCommandList matches;
    list.CreateFilter(QString::fromLocal8Bit(argv[2]), matches);
    const qint64 firstNs = timer.nsecsElapsed();
    timer.restart();
    list.CreateFilter(QString::fromLocal8Bit(argv[2]), matches);
    const qint64 againNs = timer.nsecsElapsed();
    for (const ziven::TCommandItem &item : matches)
        output << line(item);
    std::fprintf(stderr, "filter: sort after load %.3f ms, first keystroke %.3f ms, next keystroke %.3f ms, %lld matches\n",
                 double(prepareNs) / 1e6, double(firstNs) / 1e6, double(againNs) / 1e6,
                 static_cast<long long>(matches.Count()));
    // A one-shot process: the system takes the memory back, as it does for fzf.
    output.flush();
    out.close();
    std::fflush(nullptr);
    std::_Exit(0);
}
