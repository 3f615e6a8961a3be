#include "selfinstall.h"

#include "singleinstance.h"
#include "startoptions.h"
#include "updatecheck.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QSaveFile>
#include <QThread>

#include <unistd.h>

namespace ziven {

namespace {

QString Canonical(const QString &path)
{
    const QString canonical = QFileInfo(path).canonicalFilePath();
    return canonical.isEmpty() ? QDir::cleanPath(QFileInfo(path).absoluteFilePath()) : canonical;
}

// A running program cannot be overwritten in place (ETXTBSY); a new file renamed over it can.
bool CopyProgram(const QString &source, const QString &target)
{
    QFile in(source);
    if (!in.open(QIODevice::ReadOnly))
        return false;
    QSaveFile out(target);
    // Unbuffered: QSaveFile::commit ignores a failing flush of buffered data, so a short write
    // (file size limit, full disk) must show up in write().
    if (!out.open(QIODevice::WriteOnly | QIODevice::Unbuffered))
        return false;
    QByteArray block;
    while (!(block = in.read(1 << 20)).isEmpty()) {
        if (out.write(block) != block.size())
            return false;
    }
    if (in.error() != QFileDevice::NoError)
        return false;
    if (!out.commit())
        return false;
    return QFile::setPermissions(target, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner | QFile::ReadGroup
                                             | QFile::ExeGroup | QFile::ReadOther | QFile::ExeOther);
}

} // namespace

bool IsNormalStart(const TStartOptions &options, const QString &programFile, const QString &installFolder)
{
    if (options.Standalone)
        return true;
    const QString programFolder = QFileInfo(programFile).absolutePath();
    if (Canonical(programFolder).compare(Canonical(installFolder), Qt::CaseInsensitive) == 0)
        return true;
    // A program its user cannot replace (installed by the system) never installs itself.
    return ::access(QFile::encodeName(programFolder).constData(), W_OK) != 0;
}

THandOverResult HandOver(const QString &programFile, const QStringList &arguments, const QString &installFolder,
                         const QString &socketPath, int settleMs, QString *installed)
{
    if (!QDir().mkpath(installFolder))
        return hoFolderFailed;
    TSingleInstance::ShutdownRunning(socketPath, 10000);
    if (settleMs > 0)
        QThread::msleep(static_cast<unsigned long>(settleMs));
    const QString target = QDir(installFolder).filePath(QStringLiteral("ziven"));
    if (installed)
        *installed = target;
    if (!CopyProgram(programFile, target))
        return hoCopyFailed;
    // The browser window's program goes along when it lies beside the program.
    const QString browser = QFileInfo(programFile).absoluteDir().filePath(QStringLiteral("ziven-browser"));
    if (QFileInfo::exists(browser) && !CopyProgram(browser, QDir(installFolder).filePath(QStringLiteral("ziven-browser"))))
        return hoCopyFailed;
    QStringList passOn;
    if (arguments.size() > 1)
        passOn << arguments.at(1);
    // A downloaded update passes on its greeting, and its private folder goes once the
    // installed copy runs.
    const TStartOptions options = TStartOptions::Parse(arguments);
    if (options.UpdateInfo && !passOn.contains(QStringLiteral("/updateinfo"), Qt::CaseInsensitive))
        passOn << QStringLiteral("/updateinfo");
    if (!QProcess::startDetached(target, passOn, installFolder))
        return hoStartFailed;
    const QString programFolder = QFileInfo(programFile).absolutePath();
    if (TUpdateCheck::IsUpdateFolder(programFolder))
        QDir(programFolder).removeRecursively();
    return hoStarted;
}

} // namespace ziven
