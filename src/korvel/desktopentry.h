#pragma once

#include <QList>
#include <QPair>
#include <QString>
#include <QStringList>

#include <optional>

namespace korvel {

/// Desktop entries (".desktop" files of freedesktop.org): the Exec line's quoting, reading a
/// group, writing a file, and the default application of a MIME type.
namespace desktopentry {

/// The Exec value, as written in the file, that starts argv exactly: every argument quoted
/// (reserved characters escaped, "%" doubled), then the string escapes of the file format.
QString QuoteExec(const QStringList &argv);

/// The arguments of an Exec value as written in the file: string escapes undone, then split by
/// the quoting rules. Field codes are left in place ("%%" too). nullopt when a quote is open.
std::optional<QStringList> SplitExec(const QString &value);

/// Field codes expanded: "%f"/"%u" become the first of files (or vanish), "%F"/"%U" all of
/// them, "%c" the name, "%k" the entry's file, "%i" "--icon ICON"; "%%" becomes "%", other
/// codes vanish.
QStringList ExpandExec(const QStringList &argv, const QStringList &files, const QString &name = {},
                       const QString &icon = {}, const QString &entryFile = {});

/// Keys of one group ("Desktop Entry" by default), values with the string escapes undone.
/// Empty when the file cannot be read.
QList<QPair<QString, QString>> ReadGroup(const QString &fileName,
                                         const QString &group = QStringLiteral("Desktop Entry"));
QString Value(const QList<QPair<QString, QString>> &keys, const QString &key);

/// Writes a "[Desktop Entry]" file through a save file; values are escaped here (except Exec,
/// which the caller passes quoted by QuoteExec).
bool Write(const QString &fileName, const QList<QPair<QString, QString>> &keys);

/// The desktop file of the default application of mimeType (mimeapps.list, then defaults.list,
/// then the MIME cache; parent types too); empty when none is found.
QString DefaultApplication(const QString &mimeType);

/// The command line that opens files (or addresses) with the application of desktopFile;
/// empty when its Exec value is missing or malformed or its program cannot be found.
QStringList CommandFor(const QString &desktopFile, const QStringList &files);

} // namespace desktopentry
} // namespace korvel
