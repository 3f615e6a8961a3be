#pragma once

#include <korvel/observer.h>
#include <tools/search/textsearch.h>

#include <QDialog>
#include <QColor>
#include <QFont>
#include <QImage>
#include <QPointer>

#include <array>
#include <memory>

class QAction;
class QLabel;
class QsciLexer;
class QMenu;
class QsciPrinter;
class QToolBar;
class QToolButton;
class QsciScintilla;

namespace ziven {

class TFormConfirmReplace;
class TLinkHighlighter;

/// The editing surface the SmartPad, the macro editor and the text editor share: the editor
/// control with its gutter (line numbers, bookmarks 0 to 9, modification marks), the actions
/// with captions, hints and shortcuts, the toolbar and context menu, search and replace,
/// printing, the view options and the save question when the window closes.
///
/// A descendant supplies what is edited: SaveContent() writes it, DocumentTitle() names it.
/// A failed save is reported in German and leaves the text modified and the window open.
class TFormEditorBase : public QDialog, public korvel::IKVObServerClient
{
    Q_OBJECT

public:
    explicit TFormEditorBase(QWidget *parent = nullptr);
    ~TFormEditorBase() override;

    QsciScintilla *Editor() const { return FEditor; }

    /// The highlighter: lexer (owned by the caller, kept alive while set) takes the editor's
    /// font on every style, each style keeping its own weight and slant; null restores the link
    /// highlighter, whose links alone are clickable.
    void SetLexer(QsciLexer *lexer);
    QsciLexer *Lexer() const { return FLexer; }
    /// True when the text holds anything but blanks and line breaks (without copying it).
    bool HasText() const;
    /// Shows document (a Scintilla document, as a loader builds it) in place of the current
    /// one, which is released: UTF-8, the highlighter, undo collection on with an empty undo
    /// buffer, the save point set. The caller's reference to document passes to the editor.
    void TakeDocument(void *document);

    /// Modified text, or bookmarks placed or cleared since the last save.
    bool IsModified() const;
    void SetExtraModified(bool value);

    /// Saves through SaveContent(); on failure shows "Die Datei konnte nicht gespeichert werden:
    /// ..." and returns false with the text still modified.
    bool Save();
    /// Saves without showing anything: false with the reason in *error (text still modified).
    bool SaveText(QString *error = nullptr);
    /// Runs a search as "next" (forward) or "previous" with the stored options and text.
    void SearchAgain(bool backwards);
    /// Opens the search or the replace dialog.
    void ExecuteSearch(bool replace);

    int FontSize() const;
    /// Sets the editor and gutter font size (no limits here; the size actions keep 7 to 32).
    void SetFontSize(int size);

    /// Bookmark number 0 to 9: set at (line, column) from 0, cleared, or found.
    void SetBookmark(int number, int line, int column);
    void ClearBookmark(int number);
    /// Line of bookmark number, or -1; column into *column.
    int BookmarkLine(int number, int *column = nullptr) const;
    void ClearBookmarks();
    /// Ctrl+Shift+digit: clears the bookmark when it is on the caret line, else puts it there.
    void ToggleBookmark(int number);
    /// Ctrl+digit: caret to the bookmark.
    void GotoBookmark(int number);

    /// A printer with the page header (document title) and footer (page number).
    std::unique_ptr<QsciPrinter> CreatePrinter() const;
    /// The text as it goes to paper: an editor never shown, with the text, the editor's font
    /// and link colours, tab width 8 and line numbers. The window's own editor stays as it is.
    std::unique_ptr<QsciScintilla> CreatePrintEditor() const;
    /// Prints the whole text, or the selected lines when there is a selection, on printer.
    void PrintDocument(QsciPrinter &printer);

    /// Removes blanks and tabs at the ends of the lines (one undoable edit; the caret keeps its
    /// column). Saving does it first, so trailing blanks never reach the file (with
    /// FTrimModifiedLinesOnly: those of the modified lines).
    void TrimTrailingBlanks();

    /// The line numbers shown while the vertical scroll bar is dragged ("first - last"),
    /// beside the bar at the mouse; null or hidden otherwise.
    QLabel *ScrollHint() const { return FScrollHint; }

    void ObServerNotification(int typeId, int actionId, std::intptr_t dataPtr) override;

    void done(int result) override;

    // Actions (captions and shortcuts as the user sees them).
    QAction *xctSave = nullptr;
    QAction *xctPrint = nullptr;
    QAction *xctUndo = nullptr;
    QAction *xctRedo = nullptr;
    QAction *xctCut = nullptr;
    QAction *xctCopy = nullptr;
    QAction *xctPaste = nullptr;
    QAction *xctSelectAll = nullptr;
    QAction *xctDelete = nullptr;
    QAction *xctSearch = nullptr;
    QAction *xctSearchNext = nullptr;
    QAction *xctSearchPrev = nullptr;
    QAction *xctReplace = nullptr;
    QAction *xctPasteSpecial = nullptr;
    QAction *xctPasteSeparator = nullptr;
    QAction *xctViewStayOnTop = nullptr;
    QAction *xctViewHightlightActiveLine = nullptr;
    QAction *xctViewWordWrap = nullptr;
    QAction *xctViewFont = nullptr;
    QAction *xctViewFontInc = nullptr;
    QAction *xctViewFontDec = nullptr;

    QToolBar *tbrMain = nullptr;
    QMenu *ppmEditor = nullptr;

    /// Enables the actions by the editor's state (the rules of the idle update).
    void RefreshActions();

    static constexpr int MinFontSize = 7;
    static constexpr int MaxFontSize = 32;
    static constexpr int BookmarkMarker0 = 0;   // markers 0 to 9 are the bookmarks
    static constexpr int ModifiedMarker = 20;
    static constexpr int SavedMarker = 21;

    /// The colour of the active line (the shared setting, else the palette's highlight).
    static QColor ActiveLineColor();
    /// The gutter glyph of bookmark number (0 to 9).
    static QImage BookmarkGlyph(int number);

    /// The busy sign at the right end of a status bar ("imgLoader"), hidden at first.
    static QWidget *CreateBusyIndicator(QWidget *parent);
    /// Shows or hides indicator together with the busy cursor.
    static void ShowBusy(QWidget *indicator, bool busy);

    /// Restores window and brings it to the front; false for none (the single-instance rule of
    /// the editors' Execute).
    static bool BringToFront(QWidget *window);

protected:
    /// An action of the window with caption, hint ("tool tip<br><b>" or "tool tip|status text")
    /// and shortcuts, which it takes from the editor's own key bindings.
    QAction *CreateAction(const QString &caption, const QString &hint, const QList<QKeySequence> &keys = {});
    /// Called first by every save; false cancels it silently (a name the user did not give).
    virtual bool PrepareSave() { return true; }
    /// Writes the text; raises (any std::exception) when writing failed. Returns true when the
    /// text written got a separator line in front (the stored bookmark lines then shift by one).
    virtual bool SaveContent() = 0;
    /// Called after a successful save.
    virtual void AfterSave(bool separatorAdded);
    virtual QString DocumentTitle() const;
    /// Shows an error text to the user (a message box titled "Hinweis").
    virtual void ShowError(const QString &text);
    /// The highlighter of the printed copy, owned by parent; null: the link highlighter.
    virtual QsciLexer *CreatePrintLexer(QObject *parent) const;

    /// Marks modified lines as saved and clears the modified state.
    void MarkSaved();
    /// Removes every modification mark (after loading).
    void ClearModificationMarks();
    /// True while the program ends and closes its windows (the text is then saved unasked).
    bool IsEnding() const { return FEnding; }
    /// True while bookmarks are restored: placing them is no change.
    bool FUpdating = false;
    /// Saving trims only the lines marked as modified (a file's untouched lines stay as read).
    bool FTrimModifiedLinesOnly = false;

    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void CreateActions();
    void CreateToolBarAndMenus();
    void SetupEditor();
    void ApplyActiveLineColor();
    void ApplyFont();
    /// The font into every style of a highlighter other than the link highlighter, keeping
    /// each style's bold and italic.
    static void ApplyFontToLexer(QsciLexer *lexer, const QFont &font);
    void ApplyLexerToDocument();
    void UpdateGutterWidth();
    void ShowScrollHint(int topDisplayLine);
    /// Tab without a selection: blanks up to the start of the next word of the nearest non-empty
    /// line above; false when there is none (an ordinary tab follows).
    bool SmartTab();
    /// Page Down / Page Up (with Shift: extending the selection).
    void ScrollHalfPage(bool down, bool extend);
    void OnModified(int position, int modificationType, int linesAdded);
    void PasteSeparator();
    void Print();
    void RunSearch(bool backwards, bool replace);
    TConfirmAnswer ConfirmReplace(const TSearchHit &hit);

    QsciScintilla *FEditor = nullptr;
    TLinkHighlighter *FHighlighter = nullptr;
    QsciLexer *FLexer = nullptr;
    QFont FFont;
    bool FOwnDocumentKept = false;
    QToolButton *FFontButton = nullptr;
    QLabel *FScrollHint = nullptr;
    bool FEnding = false; // the application is closing its windows to quit
    std::array<int, 10> FBookmarkHandles;
    std::array<int, 10> FBookmarkColumns;
    bool FExtraModified = false;
    bool FLoading = false;
    QPointer<TFormConfirmReplace> FConfirmDialog;

    friend class TEditorLoadGuard;
};

/// Marks a load: edits made meanwhile leave no modification marks.
class TEditorLoadGuard
{
public:
    explicit TEditorLoadGuard(TFormEditorBase *form) : FForm(form) { FForm->FLoading = true; }
    ~TEditorLoadGuard() { FForm->FLoading = false; }
    TEditorLoadGuard(const TEditorLoadGuard &) = delete;
    TEditorLoadGuard &operator=(const TEditorLoadGuard &) = delete;

private:
    TFormEditorBase *FForm;
};

/// "Strg+S", "Umschalt+F3": a shortcut as the German user interface names it.
QString GermanShortcutText(const QKeySequence &sequence);
/// An action hint: the caption part, "<br><b>" and the shortcut in brackets.
QString ActionHint(const QString &hint, const QKeySequence &shortcut);

} // namespace ziven
