#pragma once

#include <commands/commandlist.h>
#include <config/macrolibrary.h>
#include <ui/commandline/hotkeyclose.h>

#include <QDialog>
#include <QPointer>
#include <QStringList>

#include <functional>

class QAction;
class QCheckBox;
class QLabel;
class QPushButton;
class QToolButton;

namespace ziven {

class TCommandLineMemo;
class TCommandsModel;
class TCommandsView;
class TLimitedLineEdit;
class TTitleDownload;

/// A macro the library hands over for a new command; Installed: a command with this shortcut
/// exists already and is replaced.
using TMacroLibChoice = TMacroLibItem;

/// The windows the command manager opens that live elsewhere. Unset ones leave their button and
/// key hidden and disabled; the program sets them once at start.
struct TCommandsHooks
{
    /// Opens the macro editor on a macro file (full path).
    std::function<void(const QString &fileName)> MacroEditor;
    /// The macro library over the working copy; true with a choice to take over.
    std::function<bool(const TCommandList &commands, TMacroLibChoice &choice)> MacroLibrary;
};

/// "Befehle verwalten...": the modal window in which the user lists, filters, sorts, creates,
/// changes, duplicates and deletes the commands. It works on a private copy and writes it to the
/// shared list and the command file only on OK; macro files of deleted commands go to the trash
/// then too, so Cancel loses nothing. GUI thread only.
class TFormCommands : public QDialog, public IHotKeyClose
{
    Q_OBJECT

public:
    enum TEditMode : int { emBrowse, emApply, emInsert };

    static constexpr int MaxShortCut = 8;
    static constexpr int MaxAliases = 64;
    static constexpr int MaxExecute = 1024;
    static constexpr int MaxFilter = 32;

    /// Opens the manager modally with shortCut as preset ("$" and "#" dropped) over the shared
    /// list; on OK the list is replaced and saved to commandFile (when not empty); true on OK.
    /// While a manager is open, a second request brings it to the front and answers false.
    static bool Execute(const QString &shortCut, TCommandList &shared, const QString &commandFile,
                        QWidget *parent = nullptr);
    /// The open manager, if any.
    static TFormCommands *Current();
    static TCommandsHooks &Hooks();

    TFormCommands(TCommandList &shared, const QString &commandFile, QWidget *parent = nullptr);
    ~TFormCommands() override;

    /// Sets the preset and fills the list sorted by the first column (Execute does this).
    void Prepare(const QString &shortCut);

    /// The main hotkey's close request: with changes it closes with OK (and saves them),
    /// without it closes as Cancel, asking nothing.
    void CloseByHotKey() override;

    // --- state and steps, for the window and for tests -----------------------------------------
    TEditMode EditMode() const { return FEditMode; }
    bool Modified() const { return FModified; }
    const TCommandList &TempCommands() const { return FTempCommands; }
    const TCommandList &FilterCommands() const { return FFilterCommands; }
    int SortColumn() const { return FSortColumn; }
    bool SortAscending() const { return FSortAscending; }
    QString Notes() const { return FNotes; }
    QString Properties() const { return FProperties; }
    /// The selected row, -1 for none.
    int SelectedRow() const;
    void SelectRow(int row);
    /// The header click: the same column flips the order, another sorts ascending.
    void SortByColumn(int column);
    /// The proceed button; false when a new or changed entry was refused (or had no shortcut).
    bool Proceed();
    void Duplicate();
    void Delete();
    void OpenMacroEditor();
    void LocateExecutable();
    void ExtractTitle();
    void EditRegEx();
    void EditNotes();
    void TakeFromMacroLibrary();
    /// "Anwendungen übernehmen...": the checked applications become commands.
    void TakeApplications();
    /// The enabling rules (also run when the application is idle).
    void UpdateActions();
    /// The macro files that OK will move to the trash.
    QStringList PendingMacroDeletes() const { return FPendingMacroDeletes; }

    // Controls (the names the window's design gives them).
    TLimitedLineEdit *edtFilter = nullptr;
    TCommandsView *lvCommands = nullptr;
    TLimitedLineEdit *edtShortCut = nullptr;
    TLimitedLineEdit *edtAliases = nullptr;
    TLimitedLineEdit *edtDescription = nullptr;
    TCommandLineMemo *edtExecute = nullptr;
    QCheckBox *chkFlag01 = nullptr;
    QCheckBox *chkFlag02 = nullptr;
    QCheckBox *chkFlag03 = nullptr;
    QLabel *lblFileNotExists = nullptr;
    QToolButton *btnLocateExecutable = nullptr;
    QToolButton *btnMacroEditor = nullptr;
    QToolButton *btnExtractTitle = nullptr;
    QToolButton *btnRegExEditor = nullptr;
    QToolButton *btnNotes = nullptr;
    QToolButton *btnMacroLib = nullptr;
    QToolButton *btnApplications = nullptr;
    QPushButton *btnProceed = nullptr;
    QPushButton *btnOK = nullptr;
    QPushButton *btnCancel = nullptr;
    QAction *xctEditNotes = nullptr;
    QAction *xctEditDuplicate = nullptr;
    QAction *xctEditDel = nullptr;
    QAction *xctMacroLib = nullptr;
    QAction *xctApplications = nullptr;

public slots:
    void done(int result) override;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void showEvent(QShowEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    void CreateControls();
    void CreateActions();
    void LayoutColumns();

    /// Rebuilds FFilterCommands from the filter and the sort order; skipNewEntry leaves out the
    /// switch to a new entry when nothing is selected.
    void UpdateCommandList(bool skipNewEntry);
    void SelectionChanged();
    void FieldChanged();
    void ConsoleBoxClicked();
    /// Browse state of the proceed button: "&Neu" with its hint.
    void SetBrowseState();
    void StartNewEntry();
    void SetInsertState();
    TCommandItem ItemFromFields() const;
    void ClearFields();
    void UpdateFileNotExists(const TCommandItem &item);
    bool HandleKey(QObject *watched, int key, Qt::KeyboardModifiers modifiers);
    /// Applies the pending entry, replaces the shared list and saves; false (with a message)
    /// when the file could not be written.
    bool Apply(bool quiet);
    void TrashPendingMacros();
    bool Ask(const QString &text);
    void Warn(const QString &title, const QString &text);
    QString CommandLineText() const;
    void SetCommandLineText(const QString &text);
    /// The edit fields filled from item, under shortCut, without the change handlers reacting.
    void ShowItem(const TCommandItem &item, const QString &shortCut);

    TCommandList &FShared;
    QString FCommandFile;
    TCommandList FTempCommands;
    TCommandList FFilterCommands;
    TCommandsModel *FModel = nullptr;
    TEditMode FEditMode = emBrowse;
    bool FModified = false;
    QString FNotes;
    QString FProperties;
    QString FShortCut;
    int FSortColumn = -1;
    bool FSortAscending = true;
    bool FUpdating = false;
    bool FMacroLibState = true;  // what the rules give the library action, before its hook
    bool FActivated = false;
    bool FQuiet = false;         // the hotkey's close: a refused pending entry is dropped silently
    QStringList FPendingMacroDeletes;
    QPointer<TTitleDownload> FTitleDownload;
    QMetaObject::Connection FFocusConnection;
};

} // namespace ziven
