#pragma once

#include "textfilecodec.h"
#include "texthighlighters.h"

#include <tools/smartpad/formeditorbase.h>

#include <QPointer>

#include <functional>

class QActionGroup;
class QStatusBar;

namespace ziven {

/// The text editor: a file chosen by the user on the shared editing surface, with a highlighter
/// for twenty kinds of files, UTF-8 or Windows-1252 files, re-formatting of XML and JSON and an
/// HTML preview. Files load on a worker into a document of their own, which the window then
/// shows; meanwhile the text is read-only and the file commands are off. One window at a time.
class TFormTextEditor : public TFormEditorBase
{
    Q_OBJECT

public:
    explicit TFormTextEditor(QWidget *parent = nullptr);
    ~TFormTextEditor() override;

    /// Opens the editor modally with fileName (empty: a new text); width and height 0 take the
    /// stored size. When it is open already it comes to the front and the result is false;
    /// otherwise true when it closed with OK.
    static bool Execute(const QString &fileName, int width = 0, int height = 0);
    static TFormTextEditor *Instance();
    static QStringList SupportedExtensions() { return TTextHighlighters::SupportedExtensions(); }
    static bool IsSupportedFile(const QString &fileName) { return TTextHighlighters::IsSupportedFile(fileName); }

    /// Loads fileName (a missing file opens an empty text under that name). A file that cannot
    /// be loaded is reported; the editor then keeps its text and its name. No save question.
    bool LoadFile(const QString &fileName);
    /// "Änderungen speichern?" when the text is modified; false when the step is to stop.
    bool AskToSave();
    /// Empties the editor for a new text (no question).
    void NewText();
    void SetHighlighter(TTextHighlighter kind);
    TTextHighlighter Highlighter() const { return FKind; }
    /// Re-formats XML or JSON after the question; false when the text stayed as it was.
    bool ReformatCode();
    /// Shows the text in the browser window; false when nothing was shown.
    bool Preview();
    /// Size (when none was requested) and font size into the settings, which are saved.
    void FinishRun();

    QString FileName() const { return FFileName; }
    TTextEncoding Encoding() const { return FEncoding; }
    bool IsLoading() const { return FLoadingFile; }
    QString StatusText(int panel) const;

    /// Test hooks: the size limit of a file, and work the loader does first on its worker.
    static void SetMaxFileSize(qint64 bytes);
    static std::function<void()> &LoadWorkerHook();

    QAction *xctNew = nullptr;
    QAction *xctLoad = nullptr;
    QAction *xctPreview = nullptr;
    QAction *xctHighlighter = nullptr;
    QAction *xctReformatCode = nullptr;
    QToolButton *btnCodingTools = nullptr;
    QToolButton *btnReformatCode = nullptr;
    QMenu *ppmHighlighter = nullptr;
    QStatusBar *stbMain = nullptr;
    QWidget *imgLoader = nullptr;

protected:
    bool PrepareSave() override;
    bool SaveContent() override;
    void AfterSave(bool separatorAdded) override;
    QString DocumentTitle() const override;
    QsciLexer *CreatePrintLexer(QObject *parent) const override;
    void showEvent(QShowEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

public:
    void done(int result) override;

private:
    void CreateOwnActions();
    void CreateStatusBar();
    void RefreshTitle();
    void RefreshStatus();
    void RefreshOwnActions();
    void SetBusy(bool busy);
    void PopupHighlighterMenu(const QPoint &globalPosition);
    void LoadWithQuestion();
    /// The document's bytes (UTF-8) without a copy; valid until the next edit.
    QByteArrayView DocumentBytes() const;

    int FWidth = 0;
    int FHeight = 0;
    QString FFileName;
    TTextEncoding FEncoding = TTextEncoding::Utf8;
    TTextHighlighter FKind = TTextHighlighter::Text;
    QsciLexer *FKindLexer = nullptr;
    QActionGroup *FHighlighterGroup = nullptr;
    std::array<QLabel *, 4> FPanels{};
    bool FSized = false;
    bool FLoadingFile = false;
    bool FAbandonLoad = false;
    static QPointer<TFormTextEditor> FInstance;
};

} // namespace ziven
