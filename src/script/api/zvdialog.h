#pragma once

// The macros' dialogs: message boxes, the text question and the shared services' folder,
// file-name and name/value dialogs. The window layer provides them; without it (zvmrun) each
// member stops the macro with an error naming it.

#include <app/uiservices.h>
#include <script/api/zvobject.h>

#include <QString>
#include <QStringList>

#include <functional>

namespace zvengine {
class THost;
}

namespace ziven {

/// What TZVDialog shows its dialogs with. An empty member makes the macro member that needs it
/// stop the macro with "ZVDialog.<member>: " + Unavailable.
struct TDialogServices
{
    /// See IUIServices::MessageBox.
    std::function<bool(const QString &caption, const QString &text, TMessageKind kind)> MessageBox;
    /// See IUIServices::QueryText.
    std::function<bool(const QString &caption, const QString &prompt, QString &value)> QueryText;
    /// See TDataModShared::QueryFolder, QueryFileName and InfoBox.
    std::function<bool(const QString &title, QString &folder)> QueryFolder;
    std::function<bool(const QString &title, const QString &filter, QString &fileName)> QueryFileName;
    std::function<bool(const QString &caption, const QStringList &labels)> InfoBox;
    QString Unavailable = QStringLiteral("dialogs are not available");
};

class TZVDialog : public TZVObject
{
    ZV_SCRIPT_CLASS(TZVDialog)
};

/// Registers TZVDialog's constructor and members.
void RegisterDialogClass(zvengine::THost &host, const TDialogServices &services);

} // namespace ziven
