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
    return korvel::desktopentry::Write(
        AutostartFile(programFile),
        {{QStringLiteral("Type"), QStringLiteral("Application")},
         {QStringLiteral("Name"), QStringLiteral("Ziven")},
         {QStringLiteral("Comment"), QStringLiteral("Ziven")},
         {QStringLiteral("Exec"), korvel::desktopentry::QuoteExec(QStringList{program.absoluteFilePath()} + arguments)},
         {QStringLiteral("Path"), program.absolutePath()},
         {QStringLiteral("Icon"), QStringLiteral("ziven")},
         {QStringLiteral("Terminal"), QStringLiteral("false")}});
}

} // namespace ziven
