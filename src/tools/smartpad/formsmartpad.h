#pragma once

#include "formeditorbase.h"
#include "smartpadfile.h"

#include <QPoint>
#include <QPointer>

namespace ziven {

/// The SmartPad: a quick notepad kept in one text file in the data folder, with bookmarks that
/// the settings keep. One window at a time; it registers itself with the content-file services
/// while open, so text added to the file from outside reaches the editor too.
class TFormSmartPad : public TFormEditorBase, public ISmartPadEditor
{
    Q_OBJECT

public:
    explicit TFormSmartPad(QWidget *parent = nullptr);
    ~TFormSmartPad() override;

    /// Opens the SmartPad modally and returns true when it closed with OK. When it is already
    /// open it is restored and brought to the front instead, and the result is false (the
    /// SmartPad hotkey and the command line call this).
    static bool Execute();
    /// The open window, or null.
    static TFormSmartPad *Instance();

    static QString GetContentFile() { return TSmartPadFile::GetContentFile(); }
    static bool SaveContentFile(const QString &text) { return TSmartPadFile::SaveContentFile(text); }
    /// Puts text at the top of the SmartPad (the command line's Ctrl+Alt+Insert): written to the
    /// file, and into the editor too when the window is open. Raises korvel::EKVException when
    /// the file cannot be read or written.
    static void InsertAtTop(const QString &text) { TSmartPadFile::Insert(text); }

    /// Caret position (X = column, Y = line, both from 1) when the window last closed in this
    /// run; (0, 0) before.
    static QPoint LastCaretPosition();
    static void SetLastCaretPosition(const QPoint &position);

    /// Loads the content file and the stored bookmarks and places the caret.
    void LoadContent();
    /// What closing does after the window is gone from the screen: unsaved text is saved (the
    /// program is ending), size and font size go into the settings, the settings file is
    /// written and the caret position is remembered.
    void FinishRun();

    void MirrorInsert(const QString &text, const QString &lineBreak, bool prepend) override;

protected:
    bool SaveContent() override;
    void AfterSave(bool separatorAdded) override;
    void showEvent(QShowEvent *event) override;

private:
    void StoreBookmarks(bool separatorAdded);

    bool FSized = false;
    static QPoint FLastCaret;
    static QPointer<TFormSmartPad> FInstance;
};

} // namespace ziven
