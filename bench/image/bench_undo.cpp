// Memory and time of the undo history: a 12-megapixel photo, 64 whole-image operations that
// all need their pixels kept (grey, blur, contrast, sharpen, sepia in turn), then UndoAll.
// The same sequence without history runs first in its own process as the baseline. Prints
// peak resident memory (VmHWM) of both, the spill size, the time per undo and whether the
// pixels after UndoAll equal the loaded ones.
#include <tools/image/scriptimage.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QImage>
#include <QTemporaryDir>

#include <cstdio>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace ziven;

namespace {

constexpr int Steps = 64;

long PeakKiB()
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray &line : status.readAll().split('\n'))
        if (line.startsWith("VmHWM:"))
            return line.mid(6).trimmed().split(' ').first().toLong();
    return -1;
}

void Operation(TScriptImage &frame, int i)
{
    switch (i % 5) {
    case 0:
        frame.ProcessSimpleFilter(sfGrayScale);
        break;
    case 1:
        frame.Blur(1.5);
        break;
    case 2:
        frame.Contrast(i % 2 ? 10 : -10);
        break;
    case 3:
        frame.Sharpen(30);
        break;
    default:
        frame.ProcessSimpleFilter(sfSepiaScale);
        break;
    }
}

// A photo-like picture: smooth gradients with fine noise, so it compresses like a photo.
QImage Photo()
{
    QImage image(4000, 3000, QImage::Format_RGB32);
    quint32 seed = 4711;
    for (int y = 0; y < image.height(); ++y) {
        QRgb *row = reinterpret_cast<QRgb *>(image.scanLine(y));
        for (int x = 0; x < image.width(); ++x) {
            seed = seed * 1664525u + 1013904223u;
            const int noise = int(seed >> 28) - 8;
            row[x] = qRgb(std::clamp(x * 255 / 4000 + noise, 0, 255), std::clamp(y * 255 / 3000 + noise, 0, 255),
                          std::clamp((x + y) * 255 / 7000 + noise, 0, 255));
        }
    }
    return image;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    QTemporaryDir dir;
    qputenv("XDG_CACHE_HOME", dir.filePath(QStringLiteral("cache")).toLocal8Bit());
    const QString photo = dir.filePath(QStringLiteral("photo.png"));
    if (!Photo().save(photo)) {
        std::fprintf(stderr, "bench_undo: cannot write the photo\n");
        return 1;
    }

    // Baseline: the sequence without history, in a child of its own that reports its peak
    // through a pipe.
    int fds[2];
    if (pipe(fds) != 0)
        return 1;
    const pid_t child = fork();
    if (child == 0) {
        close(fds[0]);
        TScriptImage frame;
        frame.SetUndoLimit(0);
        long peak = -1;
        if (frame.Load(photo)) {
            for (int i = 0; i < Steps; ++i)
                Operation(frame, i);
            peak = PeakKiB();
        }
        (void)!write(fds[1], &peak, sizeof peak);
        _exit(0);
    }
    close(fds[1]);
    long baseline = -1;
    (void)!read(fds[0], &baseline, sizeof baseline);
    close(fds[0]);
    int status = 0;
    waitpid(child, &status, 0);
    std::printf("baseline peak (no history):  %8.1f MiB\n", double(baseline) / 1024.0);

    TScriptImage frame;
    if (!frame.Load(photo)) {
        std::fprintf(stderr, "bench_undo: %s\n", qPrintable(frame.LastError()));
        return 1;
    }
    const QImage loaded = frame.ToQImage();
    QElapsedTimer timer;
    timer.start();
    for (int i = 0; i < Steps; ++i)
        Operation(frame, i);
    const double opsSeconds = timer.elapsed() / 1000.0;
    const qint64 spill = frame.HistorySpillBytes();
    const qint64 memory = frame.HistoryMemoryBytes();
    double slowest = 0;
    timer.restart();
    int undone = 0;
    while (frame.Modified()) {
        QElapsedTimer one;
        one.start();
        frame.Undo();
        slowest = std::max(slowest, one.elapsed() / 1000.0);
        ++undone;
    }
    const double undoSeconds = timer.elapsed() / 1000.0;
    std::printf("with history peak:           %8.1f MiB\n", double(PeakKiB()) / 1024.0);
    std::printf("history in memory:           %8.1f MiB, spilled: %.1f MiB\n", double(memory) / 1048576.0,
                double(spill) / 1048576.0);
    std::printf("plain 16-bit copies would be: %7.1f MiB (%d × 4000 × 3000 × 8 bytes)\n",
                double(Steps) * 4000 * 3000 * 8 / 1048576.0, Steps);
    std::printf("operations: %.2f s; undo: %d steps, %.3f s each on average, slowest %.3f s\n", opsSeconds, undone,
                undone ? undoSeconds / undone : 0.0, slowest);
    std::printf("pixels after UndoAll %s the loaded ones\n", frame.ToQImage() == loaded ? "equal" : "DIFFER from");
    std::printf("load average: ");
    QFile load(QStringLiteral("/proc/loadavg"));
    if (load.open(QIODevice::ReadOnly))
        std::printf("%s", load.readAll().constData());
    return 0;
}
