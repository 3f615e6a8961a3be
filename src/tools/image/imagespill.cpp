/*
 * Locates the cache folder that holds per-process undo spill folders and deletes those left behind
 * by processes that no longer exist.
 */
#include "imagespill.h"

#include <QDir>
#include <QStandardPaths>
#include <QStringList>

#include <cerrno>
#include <csignal>
#include <sys/types.h>

namespace ziven {

QString ImageSpillParent()
{
    return QStandardPaths::writableLocation(QStandardPaths::GenericCacheLocation) + QStringLiteral("/Tessarin/Ziven");
}

QString ImageSpillPrefix()
{
    return QStringLiteral("image-undo-");
}

void RemoveStaleImageSpills()
{
    QDir parent(ImageSpillParent());
    const QString prefix = ImageSpillPrefix();
    const QStringList names = parent.entryList({prefix + QLatin1Char('*')}, QDir::Dirs | QDir::NoDotAndDotDot);
    for (const QString &name : names) {
        // Example: "image-undo-4242-1" yields "4242".
        const QString pid = name.mid(prefix.size()).section(QLatin1Char('-'), 0, 0);
        bool ok = false;
        const pid_t owner = pid_t(pid.toLongLong(&ok));
        // kill with signal 0 only probes the process. A folder goes when its id is not a positive
        // number or the probe fails with ESRCH; a live process that cannot be signalled keeps its
        // folder.
        if (!ok || owner <= 0 || (kill(owner, 0) != 0 && errno == ESRCH))
            QDir(parent.filePath(name)).removeRecursively();
    }
}

} // namespace ziven
