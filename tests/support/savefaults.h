#pragma once

// Runs a save in a child process under a fault (no write permission on the folder, or a file
// size limit below the new file's size), so the test process itself keeps its rights and limits.

#include <QDir>
#include <QFile>
#include <QStringList>

#include <csignal>
#include <functional>
#include <sys/resource.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

namespace ziventest {

enum TSaveFault { sfFolderReadOnly, sfFileSizeLimit };

inline const char *SaveFaultName(TSaveFault fault)
{
    return fault == sfFolderReadOnly ? "folder not writable" : "RLIMIT_FSIZE below the new size";
}

/// Runs `save` in a forked child under the fault; returns what `save` returned (false also when
/// the child died). For sfFolderReadOnly the folder is made read-only (and a root child drops
/// to "nobody", for whom the mode counts); for sfFileSizeLimit the limit is `sizeLimit` bytes
/// and SIGXFSZ is ignored, so writes fail with EFBIG.
inline bool SaveUnderFault(TSaveFault fault, const QString &folder, qint64 sizeLimit,
                           const std::function<bool()> &save)
{
    const QFileDevice::Permissions oldPerms = QFile::permissions(folder);
    if (fault == sfFolderReadOnly)
        QFile::setPermissions(folder, QFileDevice::ReadOwner | QFileDevice::ExeOwner
                                          | QFileDevice::ReadGroup | QFileDevice::ExeGroup
                                          | QFileDevice::ReadOther | QFileDevice::ExeOther);
    const pid_t pid = fork();
    if (pid == 0) {
        if (fault == sfFolderReadOnly) {
            if (geteuid() == 0 && (setgid(65534) != 0 || setuid(65534) != 0))
                _exit(3);
        } else {
            signal(SIGXFSZ, SIG_IGN);
            const rlimit limit{rlim_t(sizeLimit), rlim_t(sizeLimit)};
            if (setrlimit(RLIMIT_FSIZE, &limit) != 0)
                _exit(3);
        }
        _exit(save() ? 0 : 1);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    QFile::setPermissions(folder, oldPerms);
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

/// The names in the folder (temporary files left behind show up here).
inline QStringList FolderEntries(const QString &folder)
{
    return QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot,
                                  QDir::Name);
}

} // namespace ziventest
