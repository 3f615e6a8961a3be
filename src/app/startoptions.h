#pragma once

#include "scaling.h" // ScaleSize, which the windows take from here

#include <QString>
#include <QStringList>

#include <optional>

namespace ziven {

/// Value of a command-line switch: the first argument (after the program) that starts with sw,
/// compared without regard to case, gives the trimmed rest; nullopt when none matches. So
/// "/RUN=calc" matches "/run=", and "/run" without "=" does not.
std::optional<QString> SwitchValue(const QStringList &arguments, const QString &sw);

/// The switches of a start.
struct TStartOptions
{
    std::optional<QString> DataFolder; ///< "/datafolder="
    bool Standalone = false;           ///< "/standalone"
    std::optional<QString> Run;        ///< "/run="
    bool NoShadows = false;            ///< "/noshadows" (accepted; shadows belong to the compositor)
    bool NoUpdates = false;            ///< "/noupdates"
    bool UpdateInfo = false;           ///< "/updateinfo"

    /// arguments[0] is the program.
    static TStartOptions Parse(const QStringList &arguments);
};

/// The data folder: the "/datafolder=" value when it names an existing folder, else the user's
/// documents folder + "/Ziven"; without a trailing delimiter.
QString ResolveDataFolder(const std::optional<QString> &dataFolderSwitch);

/// Where the program installs itself: $XDG_DATA_HOME/Tessarin/Ziven.
QString InstallFolder();

} // namespace ziven
