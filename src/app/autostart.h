#pragma once

#include <QString>
#include <QStringList>

namespace ziven {

struct TStartOptions;

/// The arguments the autostart entry repeats: "/standalone" when it was given, and
/// "/datafolder=" + dataFolder when that switch was given; each one argument, never joined.
QStringList AutostartArguments(const TStartOptions &options, const QString &dataFolder);

/// Writes $XDG_CONFIG_HOME/autostart/<program base name>.desktop that starts programFile with
/// the arguments, each quoted for the Exec line, unless the file says exactly that already.
/// False when it could not be written (the caller ignores that).
bool WriteAutostartEntry(const QString &programFile, const QStringList &arguments);

/// The autostart entry's file name for programFile.
QString AutostartFile(const QString &programFile);

} // namespace ziven
