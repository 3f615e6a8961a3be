#pragma once

#include <QString>
#include <QStringList>

namespace ziven {

class TSingleInstance;

/// The start-up decisions that come after the update check: normal start, self-installation
/// hand-over, or a second instance that hands its arguments over and ends.
struct TStartupDecision
{
    bool Continue = true; ///< false: end this process with ExitCode
    int ExitCode = 0;
    bool CopyFailed = false; ///< the hand-over could not copy: tell the user before ending
};

/// The command file: data folder + "/" + program base name + ".xml".
QString ConfigXmlPath(const QString &dataFolder, const QString &programFile);

/// Runs the decisions for arguments (arguments[0] is the program):
/// - creates the folder of the command file;
/// - normal start ("/standalone", the install folder, or a program the user cannot replace):
///   writes the autostart entry unless it says so already (also with "/standalone"), then
///   listens on instance; when another instance answers, hands it all arguments (it comes to
///   the front and runs a "/run=" text) and ends this process;
/// - otherwise hands over to an installed copy (exit code 1, or 2 when the copy failed).
TStartupDecision Initialize(const QStringList &arguments, const QString &programFile, const QString &dataFolder,
                            const QString &installFolder, TSingleInstance &instance);

} // namespace ziven
