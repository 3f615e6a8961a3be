#pragma once

#include "macrofile.h"

#include <script/host/datamodscript.h>
#include <tools/smartpad/formeditorbase.h>

#include <QPointer>
#include <QSet>

#include <memory>

class QLabel;
class QListView;
class QSplitter;
class QStatusBar;
class QTabBar;
class QTimer;

namespace ziven {

class TMacroCompletion;
class TMacroLogs;

/// The macro editor: one macro file on the shared editing surface with a Pascal highlighter,
/// checked, run and debugged by a script host of its own, with the output and debugger logs,
/// an HTML export, a completion list for the global objects and encrypted text. One window at
/// a time. A close asked for during a run stops the run and follows once it has unwound.
class TFormMacroEditor : public TFormEditorBase, public IZVScriptEditor
{
    Q_OBJECT

public:
    explicit TFormMacroEditor(QWidget *parent = nullptr);
    ~TFormMacroEditor() override;

    /// Opens the editor modally for fileName (a bare "name.zvm" is the data folder's macro).
    /// When it is open already it comes to the front and the result is false; an existing
    /// file that cannot be read is reported and opens no window.
    static bool Execute(const QString &fileName);
    static TFormMacroEditor *Instance();
    /// The class-library page F1 opens unless the setting names one; none hides the action.
    static void SetClassLibraryAddress(const QString &address);
    static QString ClassLibraryAddress();

    /// Shows fileName (a missing or empty file as the template); false with the reason in
    /// *error, and nothing changed, for a file that exists but cannot be read.
    bool LoadFile(const QString &fileName, QString *error = nullptr);
    QString FileName() const { return FFileName; }
    TDataModScript &ScriptEngine() { return *FScriptEngine; }
    TMacroLogs &Logs() { return *FLogs; }
    QString StatusText(int panel) const;
    bool Executing() const { return FExecuting; }

    /// The check-and-run handler: compiles (and with execute runs) the text, or resumes a
    /// paused run.
    void RunRequest(bool execute);
    void Step(bool into);
    void Stop();
    void ToggleBreakpoint();
    /// The engine's listing of the program into the debugger log.
    void Decompile();
    /// Shows a log: 0 the output, 1 the debugger log (adding its tab), 2 the output only when
    /// its tab is the selected one.
    void ShowLog(int mode);
    /// Caret to the "(row:col)" of a log line; nothing for a line without one.
    void JumpToLogLine(int row);
    /// Writes the HTML page of the text; false with the reason in *error.
    bool ExportHtmlTo(const QString &fileName, QString *error);
    /// Replaces the selection by text encrypted as macros encrypt, also onto the clipboard.
    bool EncryptText(const QString &text, QString *error = nullptr);
    /// The height of the log pane.
    int LogsHeight() const;

    // IZVScriptEditor
    QString Text() const override;
    int TopLine() const override;
    int VisibleLines() const override;
    void SetTopLine(int line) override;
    void SetCaret(int line, int column) override;
    void EnsureCaretVisible() override;
    void FocusEditor() override;
    void Repaint() override;

    void ObServerNotification(int typeId, int actionId, std::intptr_t dataPtr) override;
    void done(int result) override;

    static constexpr int BreakpointMarker = 10;
    static constexpr int ActiveLineMarker = 22;
    static constexpr int ActiveTextIndicator = 8;

    QAction *xctCompile = nullptr;
    QAction *xctExecute = nullptr;
    QAction *xctStop = nullptr;
    QAction *xctStepOver = nullptr;
    QAction *xctStepInto = nullptr;
    QAction *xctToogleBreakpoint = nullptr;
    QAction *xctDecompile = nullptr;
    QAction *xctHelp = nullptr;
    QAction *xctExportAs = nullptr;
    QAction *xctExportAsHTML = nullptr;
    QAction *xctEncryptStr = nullptr;
    QMenu *ppmExecute = nullptr;
    QMenu *ppmExportAs = nullptr;
    QSplitter *splDebug = nullptr;
    QWidget *cntLogs = nullptr;
    QTabBar *tbcLogs = nullptr;
    QListView *lbxLogs = nullptr;
    QStatusBar *StatusBar = nullptr;
    QWidget *imgLoader = nullptr;
    TMacroCompletion *synCplProposal = nullptr;

protected:
    bool SaveContent() override;
    QString DocumentTitle() const override;
    void showEvent(QShowEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void CreateOwnActions();
    void CreateLogPane();
    void RefreshMacroActions();
    void SetStatus(const QString &text);
    void RefreshCaretPosition();
    void AfterHostCall();
    void ClearLogs();
    /// The host's breakpoints follow the marks, which move with the text.
    void SyncBreakpoints();
    void ExportAsHtml();
    void EncryptSelection();
    void ScrollLogSoon();
    void OnSplitterMoved();
    void SetBusy(bool busy);
    /// Window size, log pane height and font size into the settings, which are saved.
    void StoreSettings();

    std::unique_ptr<TDataModScript> FScriptEngine;
    TMacroLogs *FLogs = nullptr;
    QString FFileName;
    bool FExecuting = false;
    int FPendingClose = -1; // the result of a close asked for during a run
    bool FPendingEnding = false; // that close is the program's end
    QSet<int> FHostBreakpoints;
    QLabel *FStatusPanels[2] = {nullptr, nullptr};
    QTimer *FLogScroll = nullptr;
    QList<int> FSplitterSizes;
    int FBusy = 0;
    bool FSized = false;
    bool FActiveLineShown = false;
    bool FCaretLineWasVisible = false;
    static QPointer<TFormMacroEditor> FInstance;
};

} // namespace ziven
