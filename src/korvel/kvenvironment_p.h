#pragma once

#include <QString>

// State and helpers shared by the files that implement TKVEnvironment.
namespace korvel::detail {

void SetLastExitCode(int code);

/// "~/" and a lone "~" mean the home folder.
QString ExpandHome(const QString &path);

} // namespace korvel::detail
