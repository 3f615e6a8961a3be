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

/// An application as the desktop's menus show it.
struct TApplication
{
    QString Id;        ///< the desktop-file id: the path below "applications/" with "/" as "-"
    QString FileName;
    QString Name;      ///< "Name[de]", else "Name"
    QString Comment;   ///< "Comment[de]", else "Comment"
    QString Icon;
    /// Exec split by its quoting rules; "%f %F %u %U" became FileArgument, the other field
    /// codes are gone.
    QStringList Argv;
    bool Terminal = false;

    bool operator==(const TApplication &) const = default;
};

/// What the file field codes of an Exec line become in TApplication::Argv.
inline constexpr char FileArgument[] = "{1}";

/// Where applications are looked for, the first shadowing the later ones by id: the data
/// folders' "applications" ($XDG_DATA_HOME, then $XDG_DATA_DIRS), then those of flatpak and
/// snap that are not among them.
QStringList ApplicationSearchFolders();

/// The desktops of this session ($XDG_CURRENT_DESKTOP).
QStringList CurrentDesktops();

/// One entry; nullopt when it is no application, is hidden or not shown in desktops, its
/// TryExec program is missing, or its Exec is missing or malformed (the file is outside input).
std::optional<TApplication> ReadApplication(const QString &fileName, const QString &id,
                                            const QStringList &desktops);

/// Every application in folders (first folder wins per id; a hidden entry hides the same id in
/// later folders), sorted by name. Kept in memory per folder list and desktops while no
/// folder's modification time changes, so a second call with nothing installed since is free.
/// Any thread.
QList<TApplication> ReadApplications(const QStringList &folders, const QStringList &desktops);

} // namespace desktopentry
} // namespace korvel
