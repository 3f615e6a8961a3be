// Backup and restore of the program data (a 50 MB SmartPad text, 2,000 commands) beside gzip -9
// and gzip -d on the same files (same deflate, same level), and the restore's peak memory above
// its idle state (counter restore_peak_kib, taken in a child process).

#include <app/programdatabackup.h>
#include <commands/commandlist.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <sys/wait.h>
#include <unistd.h>

namespace {

// The fixture that all four benchmarks here use: a temporary directory with the four input files,
// their paths in the order the backup receives them, and the archive path inside the same
// directory.
struct TData
{
    QTemporaryDir Dir;
    QStringList Files;
    QString Backup;
};

// Builds the fixture once, on the first call, through a static initialised by a lambda. Later
// calls return the same files, so the gzip runs and the restore use exactly what the backup
// packed. Files[0] is a small settings XML, Files[1] the 2,000 commands saved by TCommandList,
// Files[2] the large text and Files[3] a one-item to-do XML.
TData &Data()
{
    static TData data = [] {
        TData d;
        const QDir dir(d.Dir.path());
        d.Files = {dir.filePath(QStringLiteral("ziven.cfg")), dir.filePath(QStringLiteral("ziven.xml")),
                   dir.filePath(QStringLiteral("ziven.txt")), dir.filePath(QStringLiteral("todo.xml"))};
        QFile settings(d.Files[0]);
        settings.open(QIODevice::WriteOnly);
        settings.write("<?xml version=\"1.0\"?><settings><enviroment><skin name=\"Air\"/></enviroment></settings>");
        ziven::TCommandList commands;
        for (int i = 0; i < 2000; ++i) {
            ziven::TCommandItem item;
            item.ShortCut = QStringLiteral("cmd%1").arg(i);
            item.Description = QStringLiteral("Befehl Nummer %1 für Übungen").arg(i);
            item.Execute = QStringLiteral("/usr/bin/program%1 --option=%2 {1}").arg(i % 37).arg(i * 7919 % 1000);
            commands.Add(item);
        }
        commands.Save(d.Files[1]);
        QFile text(d.Files[2]);
        text.open(QIODevice::WriteOnly);
        QByteArray chunk;
        quint32 seed = 12345;
        // Whole chunks of 1,000 lines are written until the file reaches 50 × 1024 × 1024 bytes,
        // so the final size can overshoot by up to one chunk.
        while (text.size() < 50 * 1024 * 1024) {
            chunk.clear();
            for (int line = 0; line < 1000; ++line) {
                // The seed advances by a fixed multiply-and-add on each line, so every run writes
                // the same text and compressed sizes stay comparable between runs.
                seed = seed * 1103515245u + 12345u;
                chunk += "Notiz " + QByteArray::number(seed % 100000) + ": Äpfel, Birnen und "
                         + QByteArray::number(seed >> 8, 16) + " weitere Dinge\r\n";
            }
            text.write(chunk);
        }
        QFile todo(d.Files[3]);
        todo.open(QIODevice::WriteOnly);
        todo.write("<?xml version=\"1.0\"?><items><item>Brötchen holen</item></items>");
        d.Backup = dir.filePath(QStringLiteral("sicherung.zvb"));
        return d;
    }();
    return data;
}

// Runs the script through sh -c and waits at most 600,000 ms. A timeout or a non-zero exit code
// marks the benchmark as skipped with an error, but the loop that called it goes on.
void Shell(benchmark::State &state, const QString &script)
{
    QProcess sh;
    sh.start(QStringLiteral("sh"), {QStringLiteral("-c"), script});
    if (!sh.waitForFinished(600000) || sh.exitCode() != 0)
        state.SkipWithError("shell command failed");
}

// Expands to a shell loop over the four file names, with $f as each name; e.g. "gzip -9 -c $f >
// $f.gz" writes ziven.cfg.gz and the others next to the inputs. The names must match those in
// Data().
QString GzipLoop(const char *command)
{
    return QStringLiteral("for f in ziven.cfg ziven.xml ziven.txt todo.xml; do %1; done").arg(QLatin1String(command));
}

void BM_Backup(benchmark::State &state)
{
    TData &d = Data();
    for (auto _ : state) {
        ziven::TProgramDataBackup backup(d.Files);
        if (!backup.Backup(d.Backup))
            state.SkipWithError("backup failed");
    }
}
// Three fixed iterations instead of the library's adaptive count, since each pass packs more than
// 50 MB.
BENCHMARK(BM_Backup)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_GzipCompress(benchmark::State &state)
{
    TData &d = Data();
    // The cd into the data directory is required because GzipLoop uses bare file names.
    for (auto _ : state)
        Shell(state, QStringLiteral("cd '%1' && ").arg(d.Dir.path()) + GzipLoop("gzip -9 -c $f > $f.gz"));
}
BENCHMARK(BM_GzipCompress)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_Restore(benchmark::State &state)
{
    TData &d = Data();
    ziven::TProgramDataBackup backup(d.Files);
    // Restore needs an archive: one left by BM_Backup is reused, and otherwise one is written
    // here, before the timed loop.
    if (!QFile::exists(d.Backup) && !backup.Backup(d.Backup))
        state.SkipWithError("backup failed");
    for (auto _ : state) {
        if (!backup.Restore(d.Backup))
            state.SkipWithError("restore failed");
    }
    // The peak memory of one restore above the state before it, in a child of its own.
    int pipeFds[2];
    if (pipe(pipeFds) != 0)
        return;
    // The memory figure is taken in a forked child so that its own high-water mark, reset just
    // before the restore, covers nothing but that single restore.
    const pid_t pid = fork();
    if (pid == 0) {
        // Returns the first number after key in /proc/self/status, e.g. "VmRSS:   123456 kB" gives
        // 123456 (KiB). A missing key gives 0.
        auto status = [](const char *key) {
            QFile f(QStringLiteral("/proc/self/status"));
            f.open(QIODevice::ReadOnly);
            for (const QByteArray &line : f.readAll().split('\n'))
                if (line.startsWith(key))
                    return line.mid(qstrlen(key)).trimmed().split(' ').value(0).toLongLong();
            return 0LL;
        };
        QFile clear(QStringLiteral("/proc/self/clear_refs"));
        if (clear.open(QIODevice::WriteOnly))
            clear.write("5"); // resets the peak to the current size
        clear.close();
        const qint64 idle = status("VmRSS:");
        ziven::TProgramDataBackup(d.Files).Restore(d.Backup);
        // After the reset, VmHWM is the highest resident size reached during the restore;
        // subtracting the idle VmRSS leaves what the restore added, in KiB.
        const qint64 peak = status("VmHWM:") - idle;
        (void)!write(pipeFds[1], &peak, sizeof peak);
        // _exit skips static destructors in the child. With exit, the child's copy of the fixture
        // would be destroyed, and its QTemporaryDir would delete the data files the parent still
        // uses.
        _exit(0);
    }
    // Stays -1 when the child writes nothing, and that value then shows in the counter.
    qint64 peak = -1;
    (void)!read(pipeFds[0], &peak, sizeof peak);
    waitpid(pid, nullptr, 0);
    close(pipeFds[0]);
    close(pipeFds[1]);
    state.counters["restore_peak_kib"] = double(peak);
}
BENCHMARK(BM_Restore)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_GzipDecompress(benchmark::State &state)
{
    TData &d = Data();
    // Untimed setup: the .gz files are made first so every timed pass decompresses the same
    // archives. Output goes to .out files, which leaves the originals untouched.
    Shell(state, QStringLiteral("cd '%1' && ").arg(d.Dir.path()) + GzipLoop("gzip -9 -c $f > $f.gz"));
    for (auto _ : state)
        Shell(state, QStringLiteral("cd '%1' && ").arg(d.Dir.path()) + GzipLoop("gzip -d -c $f.gz > $f.out"));
}
BENCHMARK(BM_GzipDecompress)->Unit(benchmark::kMillisecond)->Iterations(3);

} // namespace
