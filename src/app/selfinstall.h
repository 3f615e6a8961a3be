#pragma once

#include <QString>
#include <QStringList>

namespace ziven {

struct TStartOptions;

/// A normal start runs where it is: with "/standalone", from the install folder, or (for a
/// program in a folder its user cannot write, such as a distribution package) always.
bool IsNormalStart(const TStartOptions &options, const QString &programFile, const QString &installFolder);

enum THandOverResult : int {
    hoStarted,      ///< the installed copy runs; end this process (exit code 1)
    hoFolderFailed, ///< the install folder could not be created (exit code 1, silently)
    hoCopyFailed,   ///< the copy failed: tell the user, exit code 2
    hoStartFailed,  ///< the copy is in place but did not start
};

/// Self-installation: asks a running instance to shut down (at most 10 s), waits settleMs,
/// copies programFile into installFolder as "ziven" (beside it first, then renamed over the
/// old one, which may still be running; mode 0755) and starts the copy with the first of
/// arguments (arguments[0] is the program) as its own, unsplit argument.
THandOverResult HandOver(const QString &programFile, const QStringList &arguments, const QString &installFolder,
                         const QString &socketPath = {}, int settleMs = 2000, QString *installed = nullptr);

} // namespace ziven
