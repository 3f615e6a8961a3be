#pragma once

#include <QString>

namespace ziven {

/// Installs the German translations of Qt's own texts (buttons, dialogs, context menus) and of
/// the editor component's menus from folder (empty: Qt's translations folder), chosen by file
/// name so that a "C" locale gets them too. A missing file leaves those texts English. True
/// when Qt's own translation was installed. Needs a QCoreApplication.
bool InstallQtTranslations(const QString &folder = QString());

} // namespace ziven
