// The launcher's side of a browser window, timed: opens a page twice through
// TFormWebBrowser::Execute and prints, as "key value" lines, the milliseconds from the call to
// the window's loaded report and the PSS (kB) of this process with its children before, while
// the window is open and two seconds after it closed.
// Usage: browserclient URL   (ZIVEN_BROWSER names the browser program)
#include <tools/browser/formwebbrowser.h>

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QThread>
#include <QTimer>

#include <cstdio>
#include <unistd.h>

namespace {

long PssOf(qint64 pid)
{
    QFile file(QStringLiteral("/proc/%1/smaps_rollup").arg(pid));
    if (!file.open(QIODevice::ReadOnly))
        return 0;
    for (const QByteArray &line : file.readAll().split('\n')) {
        if (line.startsWith("Pss:"))
            return line.mid(4).trimmed().split(' ').value(0).toLong();
    }
    return 0;
}

// This process and every process below it.
long TreePss(qint64 root)
{
    long total = PssOf(root);
    const QStringList all = QDir(QStringLiteral("/proc")).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    for (const QString &entry : all) {
        bool number = false;
        const qint64 pid = entry.toLongLong(&number);
        if (!number)
            continue;
        QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
        if (!stat.open(QIODevice::ReadOnly))
            continue;
        const QByteArray text = stat.readAll();
        const QList<QByteArray> fields = text.mid(text.lastIndexOf(')') + 2).split(' ');
        if (fields.value(1).toLongLong() == root)
            total += TreePss(pid);
    }
    return total;
}

void Settle(int ms)
{
    QElapsedTimer t;
    t.start();
    while (t.elapsed() < ms) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        QThread::msleep(10);
    }
}

} // namespace

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    if (argc < 2) {
        std::fprintf(stderr, "usage: browserclient URL\n");
        return 2;
    }
    const QString url = QString::fromLocal8Bit(argv[1]);
    const qint64 self = ::getpid();
    Settle(500);
    std::printf("idle_pss_kb %ld\n", TreePss(self));
    for (int round = 1; round <= 2; ++round) {
        QElapsedTimer timer;
        qint64 loadedMs = -1;
        long openPss = 0;
        QTimer poll;
        poll.setInterval(2);
        QObject::connect(&poll, &QTimer::timeout, [&] {
            ziven::TFormWebBrowser *form = ziven::TFormWebBrowser::ModalForm();
            if (!form || !form->Loaded() || loadedMs >= 0)
                return;
            loadedMs = timer.elapsed();
            poll.stop();
            Settle(1000);
            openPss = TreePss(self);
            ziven::TFormWebBrowser::CloseModal();
        });
        poll.start();
        timer.start();
        ziven::TCommandItem command;
        ziven::TFormWebBrowser::Execute(url, command);
        std::printf("open%d_ms %lld\nopen%d_pss_kb %ld\n", round, loadedMs, round, openPss);
        Settle(2000);
        std::printf("closed%d_pss_kb %ld\n", round, TreePss(self));
        std::fflush(stdout);
    }
    return 0;
}
