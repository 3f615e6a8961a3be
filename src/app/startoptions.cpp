/*
 * Reads the start switches from the command line and derives the folders the program works in.
 * Parse tests each known switch with SwitchValue, which scans the arguments after the program for
 * a case-insensitive prefix. ResolveDataFolder turns the optional "/datafolder=" value into a
 * cleaned path or falls back to the documents folder, and InstallFolder names the per-user install
 * location.
 */
#include "startoptions.h"

#include <korvel/kvenvironment.h>

#include <QDir>
#include <QStandardPaths>

namespace ziven {

std::optional<QString> SwitchValue(const QStringList &arguments, const QString &sw)
{
    // Starts at 1 so arguments[0], the program, is never read as a switch; the first match wins,
    // so with "/run=a /run=b" the value is "a".
    for (qsizetype i = 1; i < arguments.size(); ++i) {
        const QString &arg = arguments.at(i);
        if (arg.size() >= sw.size() && QStringView(arg).left(sw.size()).compare(sw, Qt::CaseInsensitive) == 0)
            return arg.mid(sw.size()).trimmed();
    }
    return std::nullopt;
}

TStartOptions TStartOptions::Parse(const QStringList &arguments)
{
    TStartOptions options;
    options.DataFolder = SwitchValue(arguments, QStringLiteral("/datafolder="));
    // For switches without "=" only presence counts, and since the test is a prefix,
    // "/standalonex" sets Standalone as well.
    options.Standalone = SwitchValue(arguments, QStringLiteral("/standalone")).has_value();
    options.Run = SwitchValue(arguments, QStringLiteral("/run="));
    options.NoShadows = SwitchValue(arguments, QStringLiteral("/noshadows")).has_value();
    options.NoUpdates = SwitchValue(arguments, QStringLiteral("/noupdates")).has_value();
    options.UpdateInfo = SwitchValue(arguments, QStringLiteral("/updateinfo")).has_value();
    return options;
}

QString ResolveDataFolder(const std::optional<QString> &dataFolderSwitch)
{
    QString folder;
    // An empty value or one naming no existing folder falls through to the default below; a
    // leading "~/" is expanded, so "~/notes" becomes the home folder + "/notes".
    if (dataFolderSwitch && !dataFolderSwitch->isEmpty()
        && korvel::TKVEnvironment::DirectoryExists(*dataFolderSwitch, true))
        folder = QDir::cleanPath(dataFolderSwitch->startsWith(QLatin1String("~/"))
                                     ? QDir::homePath() + dataFolderSwitch->mid(1)
                                     : *dataFolderSwitch);
    if (folder.isEmpty()) {
        const QString documents = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
        folder = QDir::cleanPath((documents.isEmpty() ? QDir::homePath() : documents) + QStringLiteral("/Ziven"));
    }
    // The size > 1 bound keeps a lone "/" intact while trailing delimiters are stripped elsewhere.
    while (folder.size() > 1 && folder.endsWith(QLatin1Char('/')))
        folder.chop(1);
    return folder;
}

QString InstallFolder()
{
    return QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) + QStringLiteral("/Tessarin/Ziven");
}

} // namespace ziven
