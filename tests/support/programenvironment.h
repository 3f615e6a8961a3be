#pragma once

// The environment for starting the real program from a test: everything it reads or writes of
// a user's (home, configuration, data, runtime folder) inside the test's temporary home.

#include <QDir>
#include <QFile>
#include <QProcessEnvironment>
#include <QString>

namespace zvtest {

/// platform: the Qt platform plug-in ("offscreen"), or empty for the display's own (xcb).
inline QProcessEnvironment ProgramEnvironment(const QString &home, const QString &platform = QString())
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    const QDir dir(home);
    env.insert(QStringLiteral("HOME"), home);
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), dir.filePath(QStringLiteral(".config")));
    env.insert(QStringLiteral("XDG_DATA_HOME"), dir.filePath(QStringLiteral(".local/share")));
    // A runtime folder must be private, or Qt warns and the single-instance socket may not go there.
    const QString run = dir.filePath(QStringLiteral("run"));
    QDir().mkpath(run);
    QFile::setPermissions(run, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    env.insert(QStringLiteral("XDG_RUNTIME_DIR"), run);
    if (platform.isEmpty())
        env.remove(QStringLiteral("QT_QPA_PLATFORM"));
    else
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), platform);
    return env;
}

} // namespace zvtest
