// The file-name table of the global script functions. Macros were written with "\" as the path
// delimiter, so a "\" counts as "/" here; there are no drives.
#include "globalfunctions_p.h"

#include <korvel/kvenvironment.h>

#include <script/engine/hostapi.h>

#include <QDir>
#include <QFile>

#include <sys/stat.h>

namespace ziven::detail {

namespace {

using zvengine::TCallContext;

// Every backslash becomes a slash, so each routine below only has to handle "/".
QString Slashed(const QString &path)
{
    QString s = path;
    s.replace(u'\\', u'/');
    return s;
}

// 0-based index of the last character of `path` that is in `delimiters`, or -1.
qsizetype LastDelimiter(const QString &path, QStringView delimiters)
{
    // Scans from the end, so the first match found is the last one in the path.
    for (qsizetype i = path.size() - 1; i >= 0; --i)
        if (delimiters.contains(path[i]))
            return i;
    return -1;
}

QString ExtractFileDir(const QString &fileName)
{
    const QString s = Slashed(fileName);
    qsizetype at = LastDelimiter(s, u"/");
    // Keeps the root, and the last of a run of delimiters.
    if (at > 0 && s[at - 1] != u'/')
        --at;
    // "/a/b/c" finds the slash at 4, steps back to 3 and gives "/a/b". "/x" keeps "/". "a//b"
    // gives "a//". Without any slash the result is empty.
    return s.left(at + 1);
}

QString ExcludeTrailingPathDelimiter(const QString &path)
{
    const QString s = Slashed(path);
    // Removes one slash only: "a//" becomes "a/".
    return s.endsWith(u'/') ? s.chopped(1) : s;
}

} // namespace

QString ScriptFilePath(const QString &path)
{
    // Backslashes are converted before korvel expands the home directory.
    return korvel::TKVEnvironment::ExpandHome(Slashed(path));
}

QString ChangeFileExt(const QString &fileName, const QString &extension)
{
    const QString s = Slashed(fileName);
    // Searching for dots and slashes together means a dot in a directory name is never taken:
    // "dir.v2/file" gets the extension appended, while "a.txt" with ".bak" becomes "a.bak". The
    // extension must bring its own dot.
    const qsizetype at = LastDelimiter(s, u"./");
    return (at >= 0 && s[at] == u'.' ? s.left(at) : s) + extension;
}

QString ExtractFileExt(const QString &fileName)
{
    const QString s = Slashed(fileName);
    const qsizetype at = LastDelimiter(s, u"./");
    // The extension includes its dot, e.g. ".txt"; a name without a dot after its last slash gives
    // an empty string.
    return at >= 0 && s[at] == u'.' ? s.mid(at) : QString();
}

QString ExtractFilePath(const QString &fileName)
{
    const QString s = Slashed(fileName);
    // Keeps the trailing slash, unlike ExtractFileDir: "/a/b/c" gives "/a/b/".
    return s.left(LastDelimiter(s, u"/") + 1);
}

QString ExtractFileName(const QString &fileName)
{
    const QString s = Slashed(fileName);
    // Everything after the last slash, or the whole string when there is none.
    return s.mid(LastDelimiter(s, u"/") + 1);
}

bool FileExists(const QString &fileName)
{
    if (fileName.isEmpty())
        return false;
    struct stat st {};
    // An empty name is rejected before expansion. stat follows symbolic links, and a directory
    // does not count as a file.
    return ::stat(QFile::encodeName(ScriptFilePath(fileName)).constData(), &st) == 0 && !S_ISDIR(st.st_mode);
}

bool ForceDirectories(const QString &dir)
{
    const QString path = ScriptFilePath(dir);
    // mkpath also creates missing parents and succeeds when the directory already exists; an empty
    // path gives false.
    return !path.isEmpty() && QDir().mkpath(path);
}

void RegisterFileNameFunctions(zvengine::THost &host)
{
    const auto add = [&host](const char *decl, zvengine::TNativeFn fn) {
        host.AddFunction(QString::fromLatin1(decl), std::move(fn));
    };

    add("function ChangeFileExt(const FileName, Extension: string): string;",
        [](TCallContext &c) { c.Return(ChangeFileExt(c.Str(0), c.Str(1))); });
    add("function ExcludeTrailingPathDelimiter(const S: string): string;",
        [](TCallContext &c) { c.Return(ExcludeTrailingPathDelimiter(c.Str(0))); });
    add("function ExtractFileDir(const FileName: string): string;",
        [](TCallContext &c) { c.Return(ExtractFileDir(c.Str(0))); });
    add("function ExtractFilePath(const FileName: string): string;",
        [](TCallContext &c) { c.Return(ExtractFilePath(c.Str(0))); });
    // Paths here have no drive part.
    add("function ExtractFileDrive(const FileName: string): string;", [](TCallContext &c) { c.Return(QString()); });
    add("function ExtractFileExt(const FileName: string): string;",
        [](TCallContext &c) { c.Return(ExtractFileExt(c.Str(0))); });
    add("function ExtractFileName(const FileName: string): string;",
        [](TCallContext &c) { c.Return(ExtractFileName(c.Str(0))); });
    add("function DirectoryExists(const Directory: string): Boolean;", [](TCallContext &c) {
        c.Return(korvel::TKVEnvironment::DirectoryExists(Slashed(c.Str(0)), true));
    });
    add("function FileExists(const FileName: string): Boolean;",
        [](TCallContext &c) { c.Return(FileExists(c.Str(0))); });
    add("function ForceDirectories(Dir: string): Boolean;",
        [](TCallContext &c) { c.Return(ForceDirectories(c.Str(0))); });
}

} // namespace ziven::detail
