/*
 * Decides at start-up whether this process runs on, hands over to an installed copy, or passes its
 * arguments to an instance already running and ends. Initialize parses the switches, makes sure
 * the command file's folder exists, then either calls HandOver or writes the autostart entry and
 * tries to become the listening instance.
 */
#include "startup.h"

#include "autostart.h"
#include "selfinstall.h"
#include "singleinstance.h"
#include "startoptions.h"

#include <korvel/kvenvironment.h>

#include <QDir>
#include <QFileInfo>

namespace ziven {

QString ConfigXmlPath(const QString &dataFolder, const QString &programFile)
{
    return dataFolder + QLatin1Char('/') + QFileInfo(programFile).completeBaseName() + QStringLiteral(".xml");
}

TStartupDecision Initialize(const QStringList &arguments, const QString &programFile, const QString &dataFolder,
                            const QString &installFolder, TSingleInstance &instance)
{
    const TStartOptions options = TStartOptions::Parse(arguments);
    QDir().mkpath(QFileInfo(ConfigXmlPath(dataFolder, programFile)).absolutePath());

    TStartupDecision decision;
    // Every hand-over ends this process; only a failed copy gives exit code 2, any other hand-over
    // result gives 1.
    if (!IsNormalStart(options, programFile, installFolder)) {
        switch (HandOver(programFile, arguments, installFolder, instance.Path())) {
        case hoCopyFailed:
            decision.CopyFailed = true;
            decision.ExitCode = 2;
            break;
        default:
            decision.ExitCode = 1;
            break;
        }
        decision.Continue = false;
        return decision;
    }

    // Checked on every normal start; a failure changes nothing else.
    WriteAutostartEntry(programFile, AutostartArguments(options, dataFolder));

    // Listen fails when another instance answers; then this start's arguments, without the
    // program, go to it and this process ends with exit code 0.
    if (instance.Listen())
        return decision;
    // Another instance runs: it comes to the front on any hand-over and runs a "/run=" text.
    TSingleInstance::SendArguments(arguments.mid(1), instance.Path());
    decision.Continue = false;
    return decision;
}

} // namespace ziven
