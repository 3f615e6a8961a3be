#pragma once

#include <QString>

namespace korvel {

/// Kinds of the helper library's message dialog; they choose colours, symbol, buttons, keys
/// and results of the dialog.
enum TKVDialogType : quint8 {
    dtInfo,
    dtWarning,
    dtError,
    dtQuestion,
    dtCustom,
};

/// How code below the windows asks the user a question. The window layer implements it with its
/// message dialog and registers it at start-up (RegisterDialogService); programs without windows
/// register nothing, and every question then answers false.
///
/// GUI thread only: the answer comes from a modal window.
class IKVDialogService
{
public:
    /// Shows a modal message and returns true exactly when the user answered OK (or yes).
    /// dtInfo, dtWarning, dtError: one button "&Ok" ("&Schließen" with altBtns); dtQuestion:
    /// "&Ja"/"&Nein" ("&Ok"/"&Schließen" with altBtns). An empty title shows the window caption
    /// of the type. text is shown as it is (no formatting); "\r" breaks lines. dtCustom is not
    /// a Boolean question and answers false.
    virtual bool ShowMessage(TKVDialogType type, const QString &title, const QString &text,
                             bool altBtns) = 0;

protected:
    ~IKVDialogService() = default;
};

/// Registers the service the questions below use; nullptr unregisters. The caller keeps
/// ownership and must unregister before destroying it.
void RegisterDialogService(IKVDialogService *service);

/// The registered service, or nullptr.
IKVDialogService *DialogService();

/// The stream copy's questions, all titled "Datei kopieren"; drive names the medium (a mount
/// point here). Each returns true for "try again" and false for "give up"; false as well when no
/// service is registered.
bool AskInsertMedium(const QString &drive);    ///< no medium in the drive (error dialog)
bool AskWriteProtected(const QString &drive);  ///< medium cannot be erased (confirm, OK/close)
bool AskLackOfSpace(const QString &drive);     ///< not enough free space (confirm, OK/close)

} // namespace korvel
