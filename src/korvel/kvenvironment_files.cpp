/*
 * Copies, moves, renames, deletes and backs up files and folders, with "~" expanded in every path.
 * FileCopy first copies quietly through a save file and falls back to StreamCopy, which can ask
 * for a missing medium or for free space and reports progress. FileMove renames and only copies
 * across file systems. Backups copy or rename an existing target to its ".bak" name before it is
 * overwritten. allowUndo is ignored except by FileDelete.
 */
#include "kvenvironment.h"

#include <korvel/dialogservice.h>

#include "kvenvironment_p.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QStorageInfo>

#include <fcntl.h>
#include <stdio.h>
#include <unistd.h>

#include <cerrno>

namespace korvel {

namespace {

constexpr qint64 CopyBlockSize = 16386;

// A target that names an existing folder receives the source under its own name.
QString TargetPath(const QString &source, const QString &dest)
{
    // Example: copying "/a/x.txt" to the existing folder "~/docs" gives "<home>/docs/x.txt". A
    // folder source is never nested, so copying folder "a" to the existing folder "b" fills "b"
    // itself.
    const QString target = detail::ExpandHome(dest);
    if (QFileInfo(target).isDir() && !QFileInfo(source).isDir())
        return QDir(target).filePath(QFileInfo(source).fileName());
    return target;
}

QString BackupName(const QString &fileName)
{
    // Only the last extension is replaced: "report.txt" and "report" give "report.bak", "a.tar.gz"
    // gives "a.tar.bak", and ".profile" (dot at position 0) gives ".profile.bak".
    const QFileInfo info(fileName);
    QString name = info.fileName();
    const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
    if (dot > 0)
        name.truncate(dot);
    return info.dir().filePath(name + QStringLiteral(".bak"));
}

// Whole-file copy through a save file beside the target, so a failed copy leaves the old
// target as it was; the permissions travel along.
bool CopyWhole(const QString &source, const QString &target, const TKVEnvironment::TProgressCallback &progress = {},
               bool processMessages = false)
{
    QFile in(source);
    if (!in.open(QIODevice::ReadOnly))
        return false;
    QSaveFile out(target);
    // Unbuffered: QSaveFile::commit ignores a failing flush of buffered data, so a short write
    // (file size limit, full disk) must show up in write().
    if (!out.open(QIODevice::WriteOnly | QIODevice::Unbuffered))
        return false;
    // Progress is reported only for a non-empty source. For 50000 bytes, the first block of 16386
    // reports 16386*100/50000 = 32.
    const qint64 total = in.size();
    qint64 done = 0;
    QByteArray block(CopyBlockSize, Qt::Uninitialized);
    for (;;) {
        const qint64 n = in.read(block.data(), block.size());
        if (n < 0)
            return false;
        if (n == 0)
            break;
        if (out.write(block.constData(), n) != n)
            return false;
        done += n;
        if (progress && total > 0)
            progress(static_cast<int>(done * 100 / total));
        if (processMessages)
            TKVEnvironment::ProcessMessages(0);
    }
    if (!out.commit())
        return false;
    QFile::setPermissions(target, in.permissions());
    return true;
}

// Copies depth first and stops at the first failing entry, leaving what was already copied. Hidden
// entries are included, and a link to a folder is copied as a folder.
bool CopyTree(const QString &source, const QString &target)
{
    if (!QFileInfo(source).isDir())
        return CopyWhole(source, target);
    if (!QDir().mkpath(target))
        return false;
    const QDir dir(source);
    const QFileInfoList entries =
        dir.entryInfoList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
    for (const QFileInfo &entry : entries) {
        if (!CopyTree(entry.absoluteFilePath(), QDir(target).filePath(entry.fileName())))
            return false;
    }
    return true;
}

bool RemoveTree(const QString &path)
{
    const QFileInfo info(path);
    // A symbolic link to a folder is removed as a link, never together with the folder's contents.
    if (info.isDir() && !info.isSymLink())
        return QDir(path).removeRecursively();
    return QFile::remove(path);
}

// A medium that is missing (ENOMEDIUM) gets the question to insert one, repeatedly.
bool WaitForMedium(const QString &folder)
{
    for (;;) {
        // Opening the folder itself shows whether a medium is present; the user's refusal ends the
        // wait with false.
        const int fd = ::open(QFile::encodeName(folder).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (fd >= 0) {
            ::close(fd);
            return true;
        }
        if (errno != ENOMEDIUM)
            return true; // other errors surface when the copy opens its files
        const QString mount = QStorageInfo(folder).rootPath();
        if (!AskInsertMedium(mount.isEmpty() ? folder : mount))
            return false;
    }
}

} // namespace

bool TKVEnvironment::FileCopy(const QString &source, const QString &dest, bool /*allowUndo*/, bool backup)
{
    const QString from = detail::ExpandHome(source);
    if (from.isEmpty() || dest.isEmpty() || !QFileInfo::exists(from))
        return false;
    const QString target = TargetPath(from, dest);
    // Copying a file or folder onto its own absolute path is refused instead of overwriting it
    // with itself.
    if (QFileInfo(target).absoluteFilePath() == QFileInfo(from).absoluteFilePath())
        return false;
    if (backup && QFileInfo(target).isFile() && !FileBackup(target, false))
        return false;
    if (QFileInfo(from).isDir())
        return CopyTree(from, target);
    // Only when the quiet copy fails does StreamCopy run, with its questions and without a second
    // backup.
    if (CopyWhole(from, target))
        return true;
    return StreamCopy(from, target, false);
}

bool TKVEnvironment::FileMove(const QString &source, const QString &dest, bool /*allowUndo*/, bool backup)
{
    const QString from = detail::ExpandHome(source);
    if (from.isEmpty() || dest.isEmpty() || !QFileInfo(from).exists())
        return false;
    const QString target = TargetPath(from, dest);
    if (backup && QFileInfo(target).isFile() && !FileBackup(target, false))
        return false;
    // On one file system rename replaces an existing file target in one step. Only EXDEV leads to
    // copying; any other error fails.
    if (::rename(QFile::encodeName(from).constData(), QFile::encodeName(target).constData()) == 0)
        return true;
    if (errno != EXDEV)
        return false;
    // Another file system: copy whole, then remove the source only once the copy stands.
    if (!CopyTree(from, target))
        return false;
    return RemoveTree(from);
}

bool TKVEnvironment::FileRename(const QString &source, const QString &dest, bool /*allowUndo*/)
{
    const QString from = detail::ExpandHome(source);
    if (from.isEmpty() || dest.isEmpty() || !QFileInfo(from).exists())
        return false;
    // A bare new name stays in the source's folder.
    const QString target = dest.contains(QLatin1Char('/')) ? detail::ExpandHome(dest)
                                                           : QFileInfo(from).dir().filePath(dest);
    // A name with a slash such as "sub/new.txt" is taken relative to the process's current folder,
    // not the source's.
    return ::rename(QFile::encodeName(from).constData(), QFile::encodeName(target).constData()) == 0;
}

bool TKVEnvironment::FileDelete(const QString &fileName, bool allowUndo)
{
    const QString path = detail::ExpandHome(fileName);
    const QFileInfo info(path);
    // A dangling symbolic link does not exist but is still deleted.
    if (path.isEmpty() || (!info.exists() && !info.isSymLink()))
        return false;
    if (allowUndo)
        return QFile::moveToTrash(path);
    return RemoveTree(path);
}

bool TKVEnvironment::FileBackup(const QString &fileName, bool allowUndo)
{
    const QString path = detail::ExpandHome(fileName);
    if (!QFileInfo(path).isFile())
        return false;
    // Backing up a ".bak" file names the file itself as target, which FileCopy refuses.
    return FileCopy(path, BackupName(path), allowUndo, false);
}

bool TKVEnvironment::StreamCopy(const QString &source, const QString &dest, bool backup,
                                const TProgressCallback &progress)
{
    const QString from = detail::ExpandHome(source);
    const QString target = detail::ExpandHome(dest);
    if (!QFileInfo(from).isFile() || target.size() < 4)
        return false;
    const QString folder = QFileInfo(target).absolutePath();
    if (!WaitForMedium(folder) || !QDir().mkpath(folder))
        return false;
    const qint64 needed = QFileInfo(from).size();
    for (;;) {
        QStorageInfo storage(folder);
        storage.refresh();
        // What the old target frees counts too: it is replaced, not added to.
        const qint64 freed = QFileInfo(target).isFile() && !backup ? QFileInfo(target).size() : 0;
        // Example: a 10 MB source, 4 MB free and an old 7 MB target without backup give 4 + 7 >=
        // 10, so no question is asked. With backup the old target is only renamed and frees
        // nothing. When the free space cannot be read, the copy goes ahead.
        if (!storage.isValid() || storage.bytesAvailable() < 0 || storage.bytesAvailable() + freed >= needed)
            break;
        const QString mount = storage.rootPath();
        if (!AskLackOfSpace(mount))
            return false;
    }
    if (backup && QFileInfo(target).isFile()) {
        const QString bak = BackupName(target);
        // Any older backup is removed first. Renaming the old target instead of copying it needs
        // no extra space.
        QFile::remove(bak);
        if (!QFile::rename(target, bak))
            return false;
    }
    return CopyWhole(from, target, progress, true);
}

} // namespace korvel
