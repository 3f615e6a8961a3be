/*
 * Reads and writes freedesktop desktop entries and finds applications. ReadGroup parses one group
 * of an entry file into key–value pairs with its escapes resolved. SplitExec, ExpandExec and
 * QuoteExec turn Exec lines into argument lists and back. DefaultApplication looks up a MIME type,
 * then its ancestors, in mimeapps.list, defaults.list and mimeinfo.cache, and takes the first
 * listed entry whose command resolves to a program. ReadApplications scans the search folders for
 * visible application entries and sorts them by name. It keeps the result in a process-wide,
 * mutex-guarded cache that is reused while the folders, desktops and folder times stay the same.
 */
#include "desktopentry.h"

#include <korvel/savefile.h>

#include <korvel/naturalcompare.h>

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QMimeDatabase>
#include <QStandardPaths>

#include <mutex>

#include <dirent.h>
#include <sys/stat.h>

#include <cstring>

namespace korvel::desktopentry {

namespace {

QString EscapeString(const QString &value)
{
    QString out;
    // Only the backslash and the three control characters are escaped. UnescapeString reverses
    // each of them, so a value written here reads back unchanged.
    out.reserve(value.size() + 8);
    for (const QChar ch : value) {
        switch (ch.unicode()) {
        case '\\': out += QLatin1String("\\\\"); break;
        case '\n': out += QLatin1String("\\n"); break;
        case '\t': out += QLatin1String("\\t"); break;
        case '\r': out += QLatin1String("\\r"); break;
        default: out += ch;
        }
    }
    return out;
}

// Unknown escapes keep both characters, so that "\"" written by hand in an Exec line reaches the
// quoting rules as it was meant.
QString UnescapeString(const QString &value)
{
    QString out;
    out.reserve(value.size());
    for (qsizetype i = 0; i < value.size(); ++i) {
        const QChar ch = value.at(i);
        // A lone backslash at the very end is kept as it is.
        if (ch != QLatin1Char('\\') || i + 1 >= value.size()) {
            out += ch;
            continue;
        }
        const QChar next = value.at(++i);
        switch (next.unicode()) {
        case 's': out += QLatin1Char(' '); break;
        case 'n': out += QLatin1Char('\n'); break;
        case 't': out += QLatin1Char('\t'); break;
        case 'r': out += QLatin1Char('\r'); break;
        case '\\': out += QLatin1Char('\\'); break;
        default: out += ch; out += next;
        }
    }
    return out;
}

QStringList ApplicationFolders()
{
    return QStandardPaths::standardLocations(QStandardPaths::ApplicationsLocation);
}

// Desktop file ids map "-" to sub-folders: "kde-foo.desktop" may live in "kde/foo.desktop".
QString FindDesktopFile(const QString &id)
{
    // An id containing "/" is refused, so a lookup cannot reach outside the application folders.
    if (id.isEmpty() || id.contains(QLatin1Char('/')))
        return {};
    // Folders are tried in QStandardPaths order, and the first file found ends the search.
    for (const QString &folder : ApplicationFolders()) {
        QString rest = id;
        QString path = folder + QLatin1Char('/') + rest;
        if (QFileInfo(path).isFile())
            return path;
        QString sub = folder;
        qsizetype dash;
        // A dash at the very start does not split. Example: "a-b-c.desktop" tries
        // folder/a-b-c.desktop, then folder/a/b-c.desktop, then folder/a/b/c.desktop.
        while ((dash = rest.indexOf(QLatin1Char('-'))) > 0) {
            sub += QLatin1Char('/') + rest.left(dash);
            rest = rest.mid(dash + 1);
            path = sub + QLatin1Char('/') + rest;
            if (QFileInfo(path).isFile())
                return path;
        }
    }
    return {};
}

QString FirstExisting(const QString &ids)
{
    for (const QString &id : ids.split(QLatin1Char(';'), Qt::SkipEmptyParts)) {
        const QString file = FindDesktopFile(id.trimmed());
        // CommandFor with no files returns empty when Exec does not resolve to an installed
        // program. Such an entry is skipped, so the next listed id can win.
        if (!file.isEmpty() && !CommandFor(file, {}).isEmpty())
            return file;
    }
    return {};
}

QString LookUp(const QStringList &files, const QString &group, const QString &mimeType)
{
    for (const QString &file : files) {
        // Value returns only the first key of that name in the group, so a key repeated in one
        // file counts only once.
        const QString ids = Value(ReadGroup(file, group), mimeType);
        const QString found = FirstExisting(ids);
        if (!found.isEmpty())
            return found;
    }
    return {};
}

QString DefaultForOneType(const QString &mimeType)
{
    QStringList lists;
    // Config folders come before application folders, each in QStandardPaths order, so the user's
    // own lists are read first.
    for (const QString &folder : QStandardPaths::standardLocations(QStandardPaths::GenericConfigLocation))
        lists << folder + QStringLiteral("/mimeapps.list");
    for (const QString &folder : ApplicationFolders())
        lists << folder + QStringLiteral("/mimeapps.list");
    // Default Applications is searched in every list before Added Associations, so no added
    // association beats a default listed in a later file.
    QString found = LookUp(lists, QStringLiteral("Default Applications"), mimeType);
    if (found.isEmpty())
        found = LookUp(lists, QStringLiteral("Added Associations"), mimeType);
    // The older defaults.list and the mimeinfo.cache are consulted only after both mimeapps.list
    // groups have found nothing.
    if (found.isEmpty()) {
        QStringList defaults, caches;
        for (const QString &folder : ApplicationFolders()) {
            defaults << folder + QStringLiteral("/defaults.list");
            caches << folder + QStringLiteral("/mimeinfo.cache");
        }
        found = LookUp(defaults, QStringLiteral("Default Applications"), mimeType);
        if (found.isEmpty())
            found = LookUp(caches, QStringLiteral("MIME Cache"), mimeType);
    }
    return found;
}

} // namespace

QString QuoteExec(const QStringList &argv)
{
    QStringList quoted;
    for (const QString &arg : argv) {
        // Each argument is double-quoted. A '"', '`', '$' or '\' gets a backslash in front, and
        // '%' is doubled, so "a%b" becomes "\"a%%b\"" and field-code expansion turns it back into
        // a%b.
        QString q = QStringLiteral("\"");
        for (const QChar ch : arg) {
            if (ch == QLatin1Char('"') || ch == QLatin1Char('`') || ch == QLatin1Char('$')
                || ch == QLatin1Char('\\'))
                q += QLatin1Char('\\');
            if (ch == QLatin1Char('%'))
                q += QLatin1Char('%');
            q += ch;
        }
        q += QLatin1Char('"');
        quoted << q;
    }
    // The joined line then gets the general string escaping as well, so a backslash added above is
    // written out as two.
    return EscapeString(quoted.join(QLatin1Char(' ')));
}

std::optional<QStringList> SplitExec(const QString &value)
{
    // There are two layers: UnescapeString undoes the general escapes first, and the loop below
    // then applies the quoting rules.
    const QString line = UnescapeString(value);
    QStringList argv;
    QString current;
    bool inArg = false;
    bool inQuotes = false;
    for (qsizetype i = 0; i < line.size(); ++i) {
        const QChar ch = line.at(i);
        if (inQuotes) {
            // Inside quotes a backslash takes the next character literally; a backslash at the
            // very end is kept as text.
            if (ch == QLatin1Char('\\') && i + 1 < line.size()) {
                current += line.at(++i);
            } else if (ch == QLatin1Char('"')) {
                inQuotes = false;
            } else {
                current += ch;
            }
        } else if (ch == QLatin1Char(' ') || ch == QLatin1Char('\t') || ch == QLatin1Char('\n')) {
            if (inArg)
                argv << current;
            current.clear();
            inArg = false;
        } else if (ch == QLatin1Char('"')) {
            // Setting inArg here makes an empty pair of quotes an argument of its own: "\"\""
            // yields one empty argument.
            inQuotes = true;
            inArg = true;
        } else {
            current += ch;
            inArg = true;
        }
    }
    // An unterminated quote makes the whole line invalid rather than guessing where it ends.
    if (inQuotes)
        return std::nullopt;
    if (inArg)
        argv << current;
    return argv;
}

QStringList ExpandExec(const QStringList &argv, const QStringList &files, const QString &name,
                       const QString &icon, const QString &entryFile)
{
    QStringList out;
    for (const QString &arg : argv) {
        if (arg == QLatin1String("%f") || arg == QLatin1String("%u")) {
            // %f and %u take only the first file; with no files the argument disappears entirely.
            if (!files.isEmpty())
                out << files.first();
            continue;
        }
        if (arg == QLatin1String("%F") || arg == QLatin1String("%U")) {
            // %F and %U expand in place to one argument per file, in the order given.
            out << files;
            continue;
        }
        if (arg == QLatin1String("%i")) {
            if (!icon.isEmpty())
                out << QStringLiteral("--icon") << icon;
            continue;
        }
        // This handles codes inside a longer argument. Example: "x%%y" gives "x%y", "--name=%c"
        // puts the name in, and "--file=%f" becomes "--file=", because an embedded file code is
        // dropped.
        QString expanded;
        for (qsizetype i = 0; i < arg.size(); ++i) {
            if (arg.at(i) != QLatin1Char('%') || i + 1 >= arg.size()) {
                expanded += arg.at(i);
                continue;
            }
            switch (arg.at(++i).unicode()) {
            case '%': expanded += QLatin1Char('%'); break;
            case 'c': expanded += name; break;
            case 'k': expanded += entryFile; break;
            default: break; // deprecated or misplaced codes vanish
            }
        }
        out << expanded;
    }
    return out;
}

QList<QPair<QString, QString>> ReadGroup(const QString &fileName, const QString &group)
{
    QList<QPair<QString, QString>> keys;
    QFile file(fileName);
    // Files over 4 MiB are treated as having no keys, which bounds the memory a single entry can
    // take.
    if (!file.open(QIODevice::ReadOnly) || file.size() > 4 * 1024 * 1024)
        return keys;
    const QString header = QLatin1Char('[') + group + QLatin1Char(']');
    bool inGroup = false;
    for (const QByteArray &raw : file.readAll().split('\n')) {
        // Keys and values are trimmed on both sides of "=". Leading blanks of a value are
        // therefore lost unless they are written as "\s".
        const QString line = QString::fromUtf8(raw).trimmed();
        if (line.isEmpty() || line.startsWith(QLatin1Char('#')))
            continue;
        if (line.startsWith(QLatin1Char('['))) {
            // A later header for the same group enters it again, so repeated groups are merged in
            // file order.
            inGroup = (line == header);
            continue;
        }
        if (!inGroup)
            continue;
        const qsizetype eq = line.indexOf(QLatin1Char('='));
        // eq <= 0 skips lines without "=" as well as lines that start with it and so have no key.
        if (eq <= 0)
            continue;
        keys.append({line.left(eq).trimmed(), UnescapeString(line.mid(eq + 1).trimmed())});
    }
    return keys;
}

QString Value(const QList<QPair<QString, QString>> &keys, const QString &key)
{
    for (const auto &pair : keys) {
        if (pair.first == key)
            return pair.second;
    }
    return {};
}

bool Write(const QString &fileName, const QList<QPair<QString, QString>> &keys)
{
    QByteArray text = "[Desktop Entry]\n";
    for (const auto &pair : keys) {
        // Exec is written as it is, because QuoteExec has already escaped it; escaping it again
        // would double its backslashes.
        const QString value = pair.first == QLatin1String("Exec") ? pair.second : EscapeString(pair.second);
        text += pair.first.toUtf8() + '=' + value.toUtf8() + '\n';
    }
    // The folder chain is created first, so an entry can be written into a folder that does not
    // exist yet.
    QDir().mkpath(QFileInfo(fileName).absolutePath());
    return SaveFileAtomically(fileName, text);
}

QString DefaultApplication(const QString &mimeType)
{
    QString found = DefaultForOneType(mimeType);
    if (!found.isEmpty())
        return found;
    const QMimeType type = QMimeDatabase().mimeTypeForName(mimeType);
    if (!type.isValid())
        return {};
    // Ancestors are tried in allAncestors order, so a type without a default of its own falls back
    // to a default of a type it derives from.
    for (const QString &parent : type.allAncestors()) {
        found = DefaultForOneType(parent);
        if (!found.isEmpty())
            return found;
    }
    return {};
}

QStringList CommandFor(const QString &desktopFile, const QStringList &files)
{
    const auto keys = ReadGroup(desktopFile);
    const std::optional<QStringList> argv = SplitExec(Value(keys, QStringLiteral("Exec")));
    if (!argv || argv->isEmpty())
        return {};
    QStringList command = ExpandExec(*argv, files, Value(keys, QStringLiteral("Name")),
                                     Value(keys, QStringLiteral("Icon")), desktopFile);
    if (command.isEmpty())
        return {};
    // An Exec program that findExecutable cannot resolve makes the whole command empty, and
    // FirstExisting then treats the entry as unusable.
    const QString program = QStandardPaths::findExecutable(command.first());
    if (program.isEmpty())
        return {};
    command.first() = program;
    return command;
}

namespace {

bool IsTrue(const QString &value)
{
    return value.trimmed().compare(QLatin1String("true"), Qt::CaseInsensitive) == 0;
}

QString Localized(const QList<QPair<QString, QString>> &keys, const QString &key)
{
    // The keys tried are Name[de_DE], then Name[de], then the plain key. A present but blank
    // localized value falls through to the next one.
    for (const QString &name : {key + QStringLiteral("[de_DE]"), key + QStringLiteral("[de]"), key}) {
        const QString value = Value(keys, name).trimmed();
        if (!value.isEmpty())
            return value;
    }
    return {};
}

bool ShownIn(const QList<QPair<QString, QString>> &keys, const QStringList &desktops)
{
    const auto listed = [&](const QString &key) {
        const QStringList names = Value(keys, key).split(QLatin1Char(';'), Qt::SkipEmptyParts);
        // Desktop names are compared without regard to case: with XDG_CURRENT_DESKTOP "A:B", the
        // key OnlyShowIn=b; shows the entry.
        for (const QString &desktop : desktops)
            if (names.contains(desktop, Qt::CaseInsensitive))
                return true;
        return false;
    };
    // An OnlyShowIn that is empty or only blanks counts as absent; NotShowIn still applies
    // afterwards.
    const bool onlyShownSome = !Value(keys, QStringLiteral("OnlyShowIn")).trimmed().isEmpty();
    if (onlyShownSome && !listed(QStringLiteral("OnlyShowIn")))
        return false;
    return !listed(QStringLiteral("NotShowIn"));
}

bool ProgramExists(const QString &program)
{
    // A TryExec with a slash is checked as a path to an executable file; otherwise it is looked up
    // in PATH.
    if (program.contains(QLatin1Char('/'))) {
        const QFileInfo info(program);
        return info.isFile() && info.isExecutable();
    }
    return !QStandardPaths::findExecutable(program).isEmpty();
}

/// Field codes out: the file codes become one FileArgument, the rest vanish.
QStringList WithoutFieldCodes(const QStringList &argv)
{
    QStringList out;
    bool fileTaken = false;
    for (const QString &arg : argv) {
        // The whole-argument codes %i, %c and %k are dropped. Of the embedded file codes only the
        // first becomes FileArgument. So "%F %U" yields one FileArgument, and the second argument
        // vanishes because it ends up empty.
        if (arg == QLatin1String("%i") || arg == QLatin1String("%c") || arg == QLatin1String("%k"))
            continue;
        QString text;
        for (qsizetype i = 0; i < arg.size(); ++i) {
            if (arg.at(i) != QLatin1Char('%') || i + 1 >= arg.size()) {
                text += arg.at(i);
                continue;
            }
            const QChar code = arg.at(++i);
            if (code == QLatin1Char('%')) {
                text += code;
            } else if (QStringLiteral("fFuU").contains(code) && !fileTaken) {
                text += QLatin1String(FileArgument);
                fileTaken = true;
            }
        }
        if (!text.isEmpty())
            out << text;
    }
    return out;
}

struct TFolderStamp
{
    QString Folder;
    qint64 Seconds = 0;
    qint64 Nanoseconds = 0;
    bool operator==(const TFolderStamp &) const = default;
};

// The folder and its sub-folders (links not followed) with their modification times. Only
// folders are looked at: the cache's check must not cost a stat per desktop file.
void AddStamps(const QString &folder, QList<TFolderStamp> &stamps, int depth)
{
    struct stat st;
    const QByteArray path = QFile::encodeName(folder);
    // A missing path, or one that is not a folder, still gets a stamp with -1 seconds. A folder
    // that appears later therefore changes the list and invalidates the cache.
    if (::lstat(path.constData(), &st) != 0 || !S_ISDIR(st.st_mode)) {
        stamps.append({folder, -1, 0});
        return;
    }
    stamps.append({folder, qint64(st.st_mtim.tv_sec), qint64(st.st_mtim.tv_nsec)});
    // Below depth 32 the walk stops descending but still records the folder itself.
    if (depth > 32)
        return;
    DIR *dir = ::opendir(path.constData());
    if (!dir)
        return;
    QStringList subs;
    while (const dirent *entry = ::readdir(dir)) {
        if (std::strcmp(entry->d_name, ".") == 0 || std::strcmp(entry->d_name, "..") == 0)
            continue;
        bool isDir = entry->d_type == DT_DIR;
        // Some file systems report DT_UNKNOWN, and then lstat decides. lstat reports a link
        // itself, so links to folders are never counted as sub-folders.
        if (entry->d_type == DT_UNKNOWN) {
            struct stat sub;
            isDir = ::lstat((path + '/' + entry->d_name).constData(), &sub) == 0 && S_ISDIR(sub.st_mode);
        }
        if (isDir)
            subs << folder + QLatin1Char('/') + QFile::decodeName(entry->d_name);
    }
    ::closedir(dir);
    subs.sort(); // readdir's order is the file system's
    for (const QString &sub : subs)
        AddStamps(sub, stamps, depth + 1);
}

QList<TFolderStamp> Stamps(const QStringList &folders)
{
    QList<TFolderStamp> stamps;
    for (const QString &folder : folders)
        AddStamps(folder, stamps, 0);
    return stamps;
}

struct TCache
{
    std::mutex Mutex;
    QStringList Folders;             // guarded by Mutex
    QStringList Desktops;            // guarded by Mutex
    QList<TFolderStamp> Stamps;      // guarded by Mutex
    QList<TApplication> Applications; // guarded by Mutex
};

TCache &Cache()
{
    // A function-local static is initialised once, and that initialisation is thread-safe in C++11
    // and later.
    static TCache cache;
    return cache;
}

} // namespace

QStringList ApplicationSearchFolders()
{
    QStringList folders = ApplicationFolders();
    const QString home = QDir::homePath();
    // Flatpak and snap export folders are added after the standard ones, only when missing. They
    // therefore lose any id clash with a standard folder.
    for (const QString &extra : {home + QStringLiteral("/.local/share/flatpak/exports/share/applications"),
                                 QStringLiteral("/var/lib/flatpak/exports/share/applications"),
                                 QStringLiteral("/var/lib/snapd/desktop/applications")}) {
        if (!folders.contains(extra))
            folders << extra;
    }
    return folders;
}

QStringList CurrentDesktops()
{
    // An unset variable gives an empty list. With no desktops, any non-empty OnlyShowIn hides the
    // entry.
    return qEnvironmentVariable("XDG_CURRENT_DESKTOP").split(QLatin1Char(':'), Qt::SkipEmptyParts);
}

std::optional<TApplication> ReadApplication(const QString &fileName, const QString &id, const QStringList &desktops)
{
    const QList<QPair<QString, QString>> keys = ReadGroup(fileName);
    if (Value(keys, QStringLiteral("Type")).trimmed() != QLatin1String("Application")
        || IsTrue(Value(keys, QStringLiteral("NoDisplay"))) || IsTrue(Value(keys, QStringLiteral("Hidden")))
        || !ShownIn(keys, desktops))
        return std::nullopt;
    const QString tryExec = Value(keys, QStringLiteral("TryExec")).trimmed();
    // A TryExec that names no existing program hides the entry entirely.
    if (!tryExec.isEmpty() && !ProgramExists(tryExec))
        return std::nullopt;
    const std::optional<QStringList> argv = SplitExec(Value(keys, QStringLiteral("Exec")));
    if (!argv)
        return std::nullopt;
    TApplication app;
    app.Argv = WithoutFieldCodes(*argv);
    app.Name = Localized(keys, QStringLiteral("Name"));
    // An entry whose Exec holds only field codes, or that has no name, is dropped.
    if (app.Argv.isEmpty() || app.Name.isEmpty())
        return std::nullopt;
    app.Id = id;
    app.FileName = fileName;
    app.Comment = Localized(keys, QStringLiteral("Comment"));
    app.Icon = Value(keys, QStringLiteral("Icon")).trimmed();
    app.Terminal = IsTrue(Value(keys, QStringLiteral("Terminal")));
    return app;
}

QList<TApplication> ReadApplications(const QStringList &folders, const QStringList &desktops)
{
    // Stamps are gathered before the lock is taken, so the folder walk never holds the mutex.
    const QList<TFolderStamp> stamps = Stamps(folders);
    TCache &cache = Cache();
    {
        const std::lock_guard<std::mutex> lock(cache.Mutex);
        // The cache is reused only when folders and desktops are the same lists in the same order
        // and no stamped folder has a different time.
        if (cache.Folders == folders && cache.Desktops == desktops && cache.Stamps == stamps)
            return cache.Applications;
    }
    QSet<QString> seen;
    QList<TApplication> apps;
    for (const QString &folder : folders) {
        const QDir root(folder);
        // Symbolic links to folders are not followed: a loop of them must not hang the reader.
        QDirIterator it(folder, {QStringLiteral("*.desktop")}, QDir::Files, QDirIterator::Subdirectories);
        while (it.hasNext()) {
            const QString file = it.next();
            // The id is the path below the search folder with "/" as "-", so kde/foo.desktop gives
            // "kde-foo.desktop". The id is marked as seen before the entry is read. The first
            // folder holding an id therefore shadows later ones, even when its entry turns out
            // hidden.
            const QString id = root.relativeFilePath(file).replace(QLatin1Char('/'), QLatin1Char('-'));
            if (seen.contains(id))
                continue;
            seen.insert(id);
            if (std::optional<TApplication> app = ReadApplication(file, id, desktops))
                apps.append(std::move(*app));
        }
    }
    // The sort uses NaturalCompare on the names that will be shown.
    std::sort(apps.begin(), apps.end(), [](const TApplication &a, const TApplication &b) {
        return NaturalCompare(a.Name, b.Name) < 0;
    });
    // Two callers that both missed the cache may each rebuild the list; the later one's result
    // replaces the earlier one.
    const std::lock_guard<std::mutex> lock(cache.Mutex);
    cache.Folders = folders;
    cache.Desktops = desktops;
    cache.Stamps = stamps;
    cache.Applications = apps;
    return apps;
}

} // namespace korvel::desktopentry
