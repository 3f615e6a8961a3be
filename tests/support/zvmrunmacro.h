#pragma once

// zvmrun run on a macro body in a home of the test's own (see ProgramEnvironment).

#include <support/programenvironment.h>

#include <QFile>
#include <QPair>
#include <QProcess>
#include <QStringList>

namespace zvtest {

/// Writes "begin body end." to home/m.zvm and runs zvmrun on it with options before the file;
/// its standard output and exit code (-1 when it could not run or hangs).
inline QPair<QString, int> RunZvmrunMacro(const QString &zvmrun, const QString &home, const QString &body,
                                          const QStringList &options = {})
{
    const QString macro = home + QStringLiteral("/m.zvm");
    QFile file(macro);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return {QStringLiteral("<no macro>"), -1};
    file.write((QStringLiteral("begin\n") + body + QStringLiteral("\nend.")).toUtf8());
    file.close();
    QProcess run;
    run.setProcessEnvironment(ProgramEnvironment(home));
    run.start(zvmrun, options + QStringList{macro});
    if (!run.waitForFinished(60000))
        return {QStringLiteral("<hangs>"), -1};
    return {QString::fromUtf8(run.readAllStandardOutput()), run.exitCode()};
}

} // namespace zvtest
