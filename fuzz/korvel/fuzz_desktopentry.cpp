// Desktop entries are outside input: the Exec splitter on any text, and the application reader
// on any file.

#include <korvel/desktopentry.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QString>

#include <cstddef>
#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    using namespace korvel::desktopentry;
    const QByteArray bytes(reinterpret_cast<const char *>(data), qsizetype(size));
    const QString text = QString::fromUtf8(bytes);
    // When SplitExec accepts the text, no argument may be longer than the whole text; a longer one
    // aborts.
    if (const std::optional<QStringList> argv = SplitExec(text)) {
        for (const QString &arg : *argv)
            if (arg.size() > text.size())
                std::abort();
    }

    // The file name carries the process id and is rewritten on every run, so processes running at
    // once do not write the same file.
    static const QString file = QDir::tempPath() + QStringLiteral("/fuzz_desktopentry.%1.desktop")
                                                     .arg(QCoreApplication::applicationPid());
    QFile out(file);
    if (!out.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return 0;
    out.write(bytes);
    out.close();
    // Any application ReadApplication returns for these bytes must have a non-empty Argv and Name,
    // or the run aborts.
    if (const std::optional<TApplication> app = ReadApplication(file, QStringLiteral("x.desktop"), {QStringLiteral("GNOME")})) {
        if (app->Argv.isEmpty() || app->Name.isEmpty())
            std::abort();
    }
    return 0;
}
