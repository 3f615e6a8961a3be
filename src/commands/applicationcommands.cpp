/*
 * Turns desktop application entries into commands of a command list. ApplicationTarget builds the
 * command line an entry starts; NewApplications keeps the entries whose line no command's trimmed
 * Execute equals; AddApplicationCommands appends one command per entry, with a shortcut from
 * ProposeShortCut. Entries whose line comes out empty are skipped by both.
 */
#include "applicationcommands.h"

#include <commands/commandlist.h>

#include <QSet>

namespace ziven {

using korvel::desktopentry::TApplication;

QString ApplicationTarget(const TApplication &app)
{
    QStringList argv = app.Argv;
    if (app.Terminal) {
        const QString terminal = qEnvironmentVariable("TERMINAL").trimmed();
        // The terminal and "-e" go before the entry's arguments: argv {"vim"} with TERMINAL unset
        // is quoted below as "x-terminal-emulator" -e vim.
        argv = QStringList{terminal.isEmpty() ? QStringLiteral("x-terminal-emulator") : terminal, QStringLiteral("-e")}
               + argv;
    }
    if (argv.isEmpty())
        return {};
    QStringList parts;
    for (qsizetype i = 0; i < argv.size(); ++i) {
        const QString &arg = argv.at(i);
        // A double quote or an empty argument cannot be written in this quoting, so the whole
        // target becomes empty.
        if (arg.contains(u'"') || arg.isEmpty())
            return {};
        const bool quote = i == 0 || arg.contains(u' ') || arg.contains(u'\t');
        parts << (quote ? u'"' + arg + u'"' : arg);
    }
    return parts.join(u' ');
}

QString ProposeShortCut(const QString &name, const TCommandList &commands, int maxLength)
{
    QString base;
    for (const QChar c : name.toLower())
        if (c.isLetterOrNumber())
            base += c;
    if (base.isEmpty())
        base = QStringLiteral("app");
    base = base.left(maxLength);
    if (commands.FindByShortCut(base) < 0)
        return base;
    for (int n = 2;; ++n) {
        const QString suffix = QString::number(n);
        // The number replaces the base's last characters so the candidate keeps at most maxLength:
        // with maxLength 5, "firef" taken gives "fire2", then "fire3".
        const QString candidate = base.left(maxLength - suffix.size()) + suffix;
        if (commands.FindByShortCut(candidate) < 0)
            return candidate;
    }
}

QList<TApplication> NewApplications(const QList<TApplication> &apps, const TCommandList &commands)
{
    QSet<QString> targets;
    for (int i = 0; i < commands.Count(); ++i)
        targets.insert(commands[i].Execute.trimmed());
    QList<TApplication> fresh;
    for (const TApplication &app : apps) {
        const QString target = ApplicationTarget(app);
        if (!target.isEmpty() && !targets.contains(target))
            fresh.append(app);
    }
    return fresh;
}

QStringList AddApplicationCommands(const QList<TApplication> &apps, TCommandList &commands, int maxShortCut)
{
    QStringList given;
    for (const TApplication &app : apps) {
        TCommandItem item;
        item.Execute = ApplicationTarget(app);
        if (item.Execute.isEmpty())
            continue;
        // Commands added earlier in this loop are already in commands, so two entries of one name
        // get different shortcuts.
        item.ShortCut = ProposeShortCut(app.Name, commands, maxShortCut);
        item.Description = app.Comment.isEmpty() ? app.Name : app.Name + QStringLiteral(" – ") + app.Comment;
        commands.Add(item);
        given << item.ShortCut;
    }
    return given;
}

} // namespace ziven
