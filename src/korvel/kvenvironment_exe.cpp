/*
 * Answers questions about program files: their executable type, their version texts and whether
 * they run in a terminal. Files are read through the exefile helpers after "~" is expanded. A
 * .desktop file is judged by its Terminal entry, and the running program answers version questions
 * with its compiled-in values.
 */
#include "kvenvironment.h"

#include "desktopentry.h"
#include "exefile.h"
#include "kvenvironment_p.h"

#include <korvel/kvversion.h>

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>

namespace korvel {

namespace {

// An empty name counts as the running program. Otherwise canonical paths are compared, so a
// symbolic link to the program matches.
bool IsOwnProgram(const QString &fileName)
{
    if (fileName.isEmpty())
        return true;
    const QString own = QFileInfo(QCoreApplication::applicationFilePath()).canonicalFilePath();
    return !own.isEmpty() && QFileInfo(detail::ExpandHome(fileName)).canonicalFilePath() == own;
}

QString OwnVersionInfo(int kind)
{
    switch (kind) {
    case 0:
    case 9: return QStringLiteral(ZIVEN_VERSION_TEXT);
    case 1:
    case 8: return QStringLiteral(ZIVEN_PRODUCT_NAME);
    case 4: return QStringLiteral(ZIVEN_COMPANY_NAME);
    case 5:
    case 7: return QStringLiteral(ZIVEN_INTERNAL_NAME);
    default: return {};
    }
}

} // namespace

// A missing path gives etNotFound, while an existing folder or an unreadable file gives etUnknown.
TKVEnvironment::TExecutableType TKVEnvironment::GetExecutableType(const QString &fileName, bool detectLibraries)
{
    const QString path = detail::ExpandHome(fileName);
    const QFileInfo info(path);
    if (path.isEmpty() || !info.exists())
        return etNotFound;
    QFile file(path);
    if (!info.isFile() || !file.open(QIODevice::ReadOnly))
        return etUnknown;
    return exefile::ExecutableType(file, detectLibraries);
}

QString TKVEnvironment::GetVersionInfo(const QString &fileName, int kind)
{
    // Kinds outside 0 to 9 give empty text before any file is touched.
    if (kind < 0 || kind > 9)
        return {};
    if (IsOwnProgram(fileName))
        return OwnVersionInfo(kind);
    QFile file(detail::ExpandHome(fileName));
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return exefile::VersionInfo(file, kind);
}

bool TKVEnvironment::IsConsoleApplication(const QString &fileName)
{
    const QString path = detail::ExpandHome(fileName);
    if (path.endsWith(QLatin1String(".desktop"), Qt::CaseInsensitive)) {
        return desktopentry::Value(desktopentry::ReadGroup(path), QStringLiteral("Terminal"))
                   .compare(QLatin1String("true"), Qt::CaseInsensitive) == 0;
    }
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return false;
    return exefile::IsConsole(file);
}

} // namespace korvel
