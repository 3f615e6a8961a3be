#include "desktopentry.h"

#include <korvel/savefile.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMimeDatabase>
#include <QStandardPaths>

namespace korvel::desktopentry {

namespace {

QString EscapeString(const QString &value)
{
    QString out;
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
    if (id.isEmpty() || id.contains(QLatin1Char('/')))
        return {};
    for (const QString &folder : ApplicationFolders()) {
        QString rest = id;
        QString path = folder + QLatin1Char('/') + rest;
        if (QFileInfo(path).isFile())
            return path;
        QString sub = folder;
        qsizetype dash;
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
        if (!file.isEmpty() && !CommandFor(file, {}).isEmpty())
            return file;
    }
    return {};
}

QString LookUp(const QStringList &files, const QString &group, const QString &mimeType)
{
    for (const QString &file : files) {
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
    for (const QString &folder : QStandardPaths::standardLocations(QStandardPaths::GenericConfigLocation))
        lists << folder + QStringLiteral("/mimeapps.list");
    for (const QString &folder : ApplicationFolders())
        lists << folder + QStringLiteral("/mimeapps.list");
    QString found = LookUp(lists, QStringLiteral("Default Applications"), mimeType);
    if (found.isEmpty())
        found = LookUp(lists, QStringLiteral("Added Associations"), mimeType);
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
    return EscapeString(quoted.join(QLatin1Char(' ')));
}

std::optional<QStringList> SplitExec(const QString &value)
{
    const QString line = UnescapeString(value);
    QStringList argv;
    QString current;
    bool inArg = false;
    bool inQuotes = false;
    for (qsizetype i = 0; i < line.size(); ++i) {
        const QChar ch = line.at(i);
        if (inQuotes) {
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
            inQuotes = true;
            inArg = true;
        } else {
            current += ch;
            inArg = true;
        }
    }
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
            if (!files.isEmpty())
                out << files.first();
            continue;
        }
        if (arg == QLatin1String("%F") || arg == QLatin1String("%U")) {
            out << files;
            continue;
        }
        if (arg == QLatin1String("%i")) {
            if (!icon.isEmpty())
                out << QStringLiteral("--icon") << icon;
            continue;
        }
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
    if (!file.open(QIODevice::ReadOnly) || file.size() > 4 * 1024 * 1024)
        return keys;
    const QString header = QLatin1Char('[') + group + QLatin1Char(']');
    bool inGroup = false;
    for (const QByteArray &raw : file.readAll().split('\n')) {
        const QString line = QString::fromUtf8(raw).trimmed();
        if (line.isEmpty() || line.startsWith(QLatin1Char('#')))
            continue;
        if (line.startsWith(QLatin1Char('['))) {
            inGroup = (line == header);
            continue;
        }
        if (!inGroup)
            continue;
        const qsizetype eq = line.indexOf(QLatin1Char('='));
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
        const QString value = pair.first == QLatin1String("Exec") ? pair.second : EscapeString(pair.second);
        text += pair.first.toUtf8() + '=' + value.toUtf8() + '\n';
    }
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
    const QString program = QStandardPaths::findExecutable(command.first());
    if (program.isEmpty())
        return {};
    command.first() = program;
    return command;
}

} // namespace korvel::desktopentry
