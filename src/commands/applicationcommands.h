#pragma once

#include <commands/commanditem.h>
#include <korvel/desktopentry.h>

#include <QList>
#include <QString>

namespace ziven {

class TCommandList;

/// The command text that starts an application: the program in double quotes, then its
/// arguments, quoted when they hold a blank; in the user's terminal ($TERMINAL, else
/// "x-terminal-emulator -e") when the entry asks for one. Empty when an argument holds a double
/// quote, which a command line cannot pass on.
QString ApplicationTarget(const korvel::desktopentry::TApplication &app);

/// A shortcut made from name: its letters and digits in lower case, at most maxLength, and a
/// number at its end where commands has it already.
QString ProposeShortCut(const QString &name, const TCommandList &commands, int maxLength);

/// The applications that no command of commands starts yet (and that a command can start).
QList<korvel::desktopentry::TApplication> NewApplications(const QList<korvel::desktopentry::TApplication> &apps,
                                                          const TCommandList &commands);

/// Adds a command for each of apps to commands: shortcut proposed, description name + " – " +
/// comment, the target of ApplicationTarget. Returns the shortcuts given.
QStringList AddApplicationCommands(const QList<korvel::desktopentry::TApplication> &apps, TCommandList &commands,
                                   int maxShortCut);

} // namespace ziven
