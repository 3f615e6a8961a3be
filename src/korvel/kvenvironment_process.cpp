/*
 * Starts programs and documents, and runs command lines with their output captured. Execute
 * classifies its target as program, document or folder, web address, or missing. It then builds an
 * argument list for the verb (the program itself, the desktop's default opener, a D-Bus call to
 * the file manager, lp or pkexec) and starts it detached or waits for it. Typed parameters are
 * split into arguments and never reach a shell. RunCaptured formats, splits and runs a command
 * line and streams its merged output. Both reset the exit code kept through
 * detail::SetLastExitCode.
 */
#include "kvenvironment.h"

#include "desktopentry.h"
#include "kvenvironment_p.h"

#include <QDir>
#include <QFileInfo>
#include <QMimeDatabase>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QStringDecoder>
#include <QUrl>

#include <unistd.h>

namespace korvel {

namespace {

enum TTargetKind { tkMissing, tkProgram, tkDocument, tkAddress };

// What counts as a program: an existing file with the execute bit, a ".sh" or ".AppImage"
// file, or a bare name found on PATH. Anything else that exists is a document or a folder.
TTargetKind Classify(const QString &target, QString &resolved)
{
    static const QRegularExpression scheme(QStringLiteral("^[A-Za-z][A-Za-z0-9+.-]+:"));
    resolved = detail::ExpandHome(target);
    const QFileInfo info(resolved);
    if (info.exists()) {
        resolved = info.absoluteFilePath();
        // A folder is always a document, even with an execute bit, so svOpen hands it to the
        // default application.
        if (info.isDir())
            return tkDocument;
        const QString suffix = info.suffix().toLower();
        if (suffix == QLatin1String("sh") || suffix == QLatin1String("appimage"))
            return tkProgram;
        if (info.isFile() && ::access(QFile::encodeName(resolved).constData(), X_OK) == 0)
            return tkProgram;
        return tkDocument;
    }
    if (scheme.match(target).hasMatch())
        return tkAddress;
    // Only a bare name is searched on PATH; a missing path with a slash is tkMissing.
    if (!target.contains(QLatin1Char('/'))) {
        const QString onPath = QStandardPaths::findExecutable(target);
        if (!onPath.isEmpty()) {
            resolved = onPath;
            return tkProgram;
        }
    }
    return tkMissing;
}

QString MimeTypeOf(const QString &resolved, TTargetKind kind)
{
    if (kind == tkAddress) {
        const QString scheme = QUrl(resolved).scheme().toLower();
        return QStringLiteral("x-scheme-handler/") + scheme;
    }
    return QMimeDatabase().mimeTypeForFile(resolved).name();
}

// The program (and its arguments) that opens a document or address with the desktop's default
// application; xdg-open when the MIME database names none.
QStringList OpenCommand(const QString &resolved, TTargetKind kind)
{
    const QString entry = desktopentry::DefaultApplication(MimeTypeOf(resolved, kind));
    if (!entry.isEmpty()) {
        const QStringList command = desktopentry::CommandFor(entry, {resolved});
        if (!command.isEmpty())
            return command;
    }
    const QString xdgOpen = QStandardPaths::findExecutable(QStringLiteral("xdg-open"));
    if (!xdgOpen.isEmpty())
        return {xdgOpen, resolved};
    return {};
}

QStringList FileManagerCall(const QString &method, const QString &resolved)
{
    const QString dbusSend = QStandardPaths::findExecutable(QStringLiteral("dbus-send"));
    if (dbusSend.isEmpty())
        return {};
    // The item goes as one file URL in a string array, followed by an empty string argument.
    // Callers treat exit code 0 as success.
    return {dbusSend, QStringLiteral("--session"), QStringLiteral("--print-reply"),
            QStringLiteral("--dest=org.freedesktop.FileManager1"), QStringLiteral("--type=method_call"),
            QStringLiteral("/org/freedesktop/FileManager1"),
            QStringLiteral("org.freedesktop.FileManager1.") + method,
            QStringLiteral("array:string:") + QUrl::fromLocalFile(resolved).toString(QUrl::FullyEncoded),
            QStringLiteral("string:")};
}

bool RunWaiting(const QStringList &command, const QString &folder,
                const TKVEnvironment::TWaitCallback &waitCallback)
{
    QProcess process;
    process.setProgram(command.first());
    process.setArguments(command.mid(1));
    process.setWorkingDirectory(folder);
    process.setStandardInputFile(QProcess::nullDevice());
    process.setProcessChannelMode(QProcess::ForwardedChannels);
    process.start();
    if (!process.waitForStarted(-1))
        return false;
    if (waitCallback) {
        // With a callback the wait polls every 100 ms. The state test ends the loop when the
        // process has ended or failed.
        while (!process.waitForFinished(100))
        {
            if (process.state() == QProcess::NotRunning)
                break;
            waitCallback();
        }
    } else {
        process.waitForFinished(-1);
    }
    // A crashed process fails and leaves the exit code as it was; only a normal exit stores its
    // code.
    if (process.state() != QProcess::NotRunning || process.exitStatus() != QProcess::NormalExit)
        return false;
    detail::SetLastExitCode(process.exitCode());
    return true;
}

bool Start(const QStringList &command, const QString &folder, bool wait,
           const TKVEnvironment::TWaitCallback &waitCallback)
{
    if (command.isEmpty())
        return false;
    const QString workDir = QFileInfo(folder).isDir() ? folder : QString();
    if (wait)
        return RunWaiting(command, workDir, waitCallback);
    // A detached start gives no exit code.
    return QProcess::startDetached(command.first(), command.mid(1), workDir);
}

// Format(text, args) for the "%s" and "%d" of a captured command line.
QString FormatCommandLine(const QString &text, const QStringList &args)
{
    if (args.isEmpty())
        return text;
    QString out;
    qsizetype next = 0;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar ch = text.at(i);
        if (ch == QLatin1Char('%') && i + 1 < text.size()) {
            // Codes are case-insensitive, so "%S" and "%D" take arguments too. A code with no
            // argument left is copied unchanged, e.g. "cp %s %s %d" with {"a","b"} gives "cp a b
            // %d".
            const QChar code = text.at(i + 1).toLower();
            if (code == QLatin1Char('%')) {
                out += QLatin1Char('%');
                ++i;
                continue;
            }
            if ((code == QLatin1Char('s') || code == QLatin1Char('d')) && next < args.size()) {
                out += args.at(next++);
                ++i;
                continue;
            }
        }
        out += ch;
    }
    return out;
}

} // namespace

bool TKVEnvironment::Execute(const QString &fileName, const QString &parameters, int verb,
                             const QString &directory, const TWaitCallback &waitCallback, bool wait,
                             int /*mode: another process's windows cannot be placed here*/)
{
    // Reset first, so that a call that starts nothing leaves LastExitCode at 0.
    detail::SetLastExitCode(0);
    if (fileName.trimmed().isEmpty())
        return false;
    // The EndWait at the end matches this; no return lies between them.
    BeginWait();
    bool ok = false;
    QString resolved;
    const TTargetKind kind = Classify(fileName.trimmed(), resolved);
    QString folder = detail::ExpandHome(directory);
    // Without a directory the program starts in the target's folder, which for a folder target is
    // its parent.
    if (folder.isEmpty() && kind != tkAddress)
        folder = QFileInfo(resolved).absolutePath();
    // Typed parameters become arguments of the started program, never text for a shell.
    const QStringList args = SplitCommandLine(parameters);
    QStringList command;
    switch (verb) {
    case svOpen:
        if (kind == tkProgram)
            command = QStringList{resolved} + args;
        else if (kind != tkMissing)
            command = OpenCommand(resolved, kind);
        break;
    case svExplore:
        if (kind == tkDocument && QFileInfo(resolved).isDir()) {
            command = FileManagerCall(QStringLiteral("ShowFolders"), resolved);
            // The file manager is asked first. On success nothing more is started; otherwise the
            // folder goes to the default opener.
            if (!command.isEmpty() && RunWaiting(command, {}, {}) && LastExitCode() == 0) {
                ok = true;
                command.clear();
                break;
            }
            command = OpenCommand(resolved, kind);
        }
        break;
    case svPrint:
        if (kind == tkDocument && QFileInfo(resolved).isFile()) {
            const QString lp = QStandardPaths::findExecutable(QStringLiteral("lp"));
            if (!lp.isEmpty())
                command = {lp, resolved};
        }
        break;
    case svProperties:
        if (kind == tkDocument || kind == tkProgram) {
            command = FileManagerCall(QStringLiteral("ShowItemProperties"), resolved);
            if (!command.isEmpty()) {
                // Success is only the D-Bus call's exit code 0, and LastExitCode then holds
                // dbus-send's code.
                ok = RunWaiting(command, {}, {}) && LastExitCode() == 0;
                command.clear();
            }
        }
        break;
    case svRunAs:
        if (kind == tkProgram) {
            const QString pkexec = QStandardPaths::findExecutable(QStringLiteral("pkexec"));
            if (!pkexec.isEmpty())
                command = QStringList{pkexec, resolved} + args;
        }
        break;
    default: // svFind: no desktop-wide search to hand a folder to
        break;
    }
    if (!command.isEmpty())
        ok = Start(command, folder, wait, waitCallback);
    EndWait();
    return ok;
}

bool TKVEnvironment::RunCaptured(const QString &commandLine, const QStringList &args,
                                 const TOutputCallback &onOutput, bool useFolder)
{
    detail::SetLastExitCode(0);
    const QStringList argv = SplitCommandLine(FormatCommandLine(commandLine, args));
    if (argv.isEmpty())
        return false;
    QProcess process;
    process.setProgram(detail::ExpandHome(argv.first()));
    process.setArguments(argv.mid(1));
    // Standard error shares the one stream with standard output, so onOutput sees both as one
    // text.
    process.setProcessChannelMode(QProcess::MergedChannels);
    // A child that reads its input gets end-of-file at once instead of waiting for us.
    process.setStandardInputFile(QProcess::nullDevice());
    if (useFolder)
        process.setWorkingDirectory(QFileInfo(process.program()).absolutePath());
    process.start();
    if (!process.waitForStarted(-1))
        return false;

    // One decoder for the whole run: a character split between two reads stays whole.
    QStringDecoder decoder(QStringDecoder::System);
    auto drain = [&] {
        while (process.bytesAvailable() > 0) {
            // Reads at most 2048 bytes at a time and passes each decoded piece on at once, so
            // onOutput may receive parts of a line.
            const QByteArray chunk = process.read(2048);
            if (chunk.isEmpty())
                break;
            const QString text = decoder.decode(chunk);
            if (onOutput && !text.isEmpty())
                onOutput(text);
        }
    };
    while (process.state() != QProcess::NotRunning) {
        process.waitForReadyRead(100);
        drain();
        // Events are processed every 100 ms or on new output, unless ProcessMessages is disabled.
        ProcessMessages(0);
    }
    // Output written just before the end is still in the pipe.
    process.waitForFinished(-1);
    drain();
    const QString tail = decoder.decode(QByteArray());
    if (onOutput && !tail.isEmpty())
        onOutput(tail);
    // A crash still returns true but stores -1 as the exit code.
    detail::SetLastExitCode(process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1);
    return true;
}

} // namespace korvel
