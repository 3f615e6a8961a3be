/*
 * Builds the XDG autostart entry that starts the program again: the switches to repeat, the
 * .desktop path under the generic config location, and the entry's keys. AutostartArguments
 * supplies the list that WriteAutostartEntry quotes into the Exec line after the program's
 * absolute path, and the file is rewritten only when its content differs.
 */
#include "autostart.h"

#include "startoptions.h"

#include <korvel/desktopentry.h>

#include <QFileInfo>
#include <QStandardPaths>

namespace ziven {

QStringList AutostartArguments(const TStartOptions &options, const QString &dataFolder)
{
    QStringList arguments;
    if (options.Standalone)
        arguments << QStringLiteral("/standalone");
    // Each switch stays its own list element, and the folder is glued to its prefix; for example
    // "/data" gives the single argument "/datafolder=/data".
    if (options.DataFolder)
        arguments << QStringLiteral("/datafolder=") + dataFolder;
    return arguments;
}

QString AutostartFile(const QString &programFile)
{
    return QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) + QStringLiteral("/autostart/")
           + QFileInfo(programFile).completeBaseName() + QStringLiteral(".desktop");
}

bool WriteAutostartEntry(const QString &programFile, const QStringList &arguments)
{
    if (programFile.isEmpty())
        return false;
    const QFileInfo program(programFile);
    const QList<QPair<QString, QString>> keys{
        {QStringLiteral("Type"), QStringLiteral("Application")},
        {QStringLiteral("Name"), QStringLiteral("Ziven")},
        {QStringLiteral("Comment"), QStringLiteral("Ziven")},
        {QStringLiteral("Exec"), korvel::desktopentry::QuoteExec(QStringList{program.absoluteFilePath()} + arguments)},
        {QStringLiteral("Path"), program.absolutePath()},
        {QStringLiteral("Icon"), QStringLiteral("ziven")},
        {QStringLiteral("Terminal"), QStringLiteral("false")}};
    // An entry that already says this is left alone: the save file's sync to disk is the
    // slowest step of a start on a busy machine.
    const QString file = AutostartFile(programFile);
    // ReadGroup's key list must equal this one in every key, value and order to skip the write; an
    // equal list returns true without touching the file.
    return korvel::desktopentry::ReadGroup(file) == keys || korvel::desktopentry::Write(file, keys);
}

} // namespace ziven
