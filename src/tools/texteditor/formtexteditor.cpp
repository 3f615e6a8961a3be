/*
 * A modal text editor window on top of TFormEditorBase, kept to one instance through FInstance and
 * Execute. Loading hands the file to a Scintilla loader filled on a background worker. The
 * finished document is taken over on the window's thread, and while this runs, FLoadingFile locks
 * the actions and makes the editor read-only. Closing during a load sets FAbandonLoad so the
 * result is thrown away. Saving encodes the document bytes, backs up the old file and writes
 * atomically. The highlighter menu swaps lexers, and a four-panel status bar shows encoding,
 * language, line count and caret position.
 */
#include "formtexteditor.h"

#include "reformat.h"
#include "texteditorlexers.h"
#include "textpreview.h"

#include <ui/widgets/questionbox.h>
#include <app/backgroundprocess.h>
#include <app/datamodshared.h>
#include <app/scaling.h>
#include <app/settings.h>
#include <app/uiservices.h>
#include <korvel/kvenvironment.h>
#include <korvel/kvexception.h>
#include <korvel/savefile.h>
#include <tools/toolservices.h>

#include <Qsci/qscilexer.h>
#include <Qsci/qsciscintilla.h>

#include <QAction>
#include <QActionGroup>
#include <QApplication>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFileDialog>
#include <QFileInfo>
#include <QLabel>
#include <QLayout>
#include <QLoggingCategory>
#include <QMenu>
#include <QMessageBox>
#include <QMimeData>
#include <QPushButton>
#include <QScreen>
#include <QStatusBar>
#include <QTimer>
#include <QToolBar>
#include <QToolButton>
#include <QUrl>

#include <memory>

namespace ziven {

// Category under which Preview logs its failures.
Q_LOGGING_CATEGORY(lcTextEditor, "ziven.tools.texteditor")

QPointer<TFormTextEditor> TFormTextEditor::FInstance;

// Scintilla's loader: a document filled from any thread before a view shows it. The library
// installs no header for it; this is its interface. (Not in an anonymous namespace: the
// compiler would take a class no other file can derive from for abstract everywhere.)
class ILoader
{
public:
    // Release frees the loader; RunLoad fills it with AddData and turns it into a document with
    // ConvertToDocument, and LoadFile releases whatever loader is left.
    virtual int Release() = 0;
    virtual int AddData(const char *data, int length) = 0;
    virtual void *ConvertToDocument() = 0;

protected:
    ~ILoader() = default;
};

namespace {

constexpr qint64 DefaultMaxFileSize = qint64(1) << 30; // positions are int in the editor
// Current cap handed to each load; SetMaxFileSize changes it.
qint64 MaxFileSize = DefaultMaxFileSize;

// Null when the tool services have no settings; every caller checks for this.
TTextEditorSettings *Settings()
{
    TSettings *settings = ToolServices().Settings;
    return settings ? &settings->TextEditor() : nullptr;
}

QString Caption()
{
    return QStringLiteral("Text-Editor");
}

// What the worker hands back.
struct TLoadJob
{
    QString FileName;
    qint64 MaxBytes = 0;
    // Set to null once ConvertToDocument has consumed it, so a loader that is still non-null
    // afterwards tells LoadFile it must release it.
    ILoader *Loader = nullptr;
    // Document built by the worker; it belongs to nobody until LoadFile either takes it or
    // releases it.
    void *Document = nullptr;
    TTextEncoding Encoding = TTextEncoding::Utf8;
    QString Error;
};

// Runs on the worker. It fills either Document or Error, except when the read fails, where
// ReadTextFile supplies the error.
void RunLoad(TLoadJob &job)
{
    // An installed hook runs first, on the worker thread.
    if (const std::function<void()> &hook = TFormTextEditor::LoadWorkerHook())
        hook();
    QByteArray utf8;
    try {
        if (!ReadTextFile(job.FileName, job.MaxBytes, &utf8, &job.Encoding, &job.Error))
            return;
        // In one piece: the document then allocates its buffers once, here on the worker.
        // (The size limit keeps the length within int.)
        if (job.Loader->AddData(utf8.constData(), int(utf8.size())) != 0) {
            job.Error = QStringLiteral("Nicht genug Arbeitsspeicher.");
            return;
        }
    } catch (const std::bad_alloc &) {
        job.Error = QStringLiteral("Nicht genug Arbeitsspeicher.");
        return;
    }
    // Frees the UTF-8 copy before the conversion, so the two are not held in memory together.
    utf8.clear();
    job.Document = job.Loader->ConvertToDocument();
    job.Loader = nullptr;
}

QMessageBox::StandardButton Ask(QWidget *parent, const QString &title, const QString &text,
                                QMessageBox::StandardButtons buttons, QMessageBox::StandardButton preset)
{
    return AskQuestion(parent, QMessageBox::Question, title, text, buttons, preset);
}

} // namespace

void TFormTextEditor::SetMaxFileSize(qint64 bytes)
{
    // Non-positive values restore the default; larger ones are capped. Example: 5 << 30 gives 1 <<
    // 30, and 0 gives the default as well.
    MaxFileSize = bytes > 0 ? std::min(bytes, DefaultMaxFileSize) : DefaultMaxFileSize;
}

std::function<void()> &TFormTextEditor::LoadWorkerHook()
{
    // Empty unless set, in which case RunLoad skips it.
    static std::function<void()> hook;
    return hook;
}

TFormTextEditor::TFormTextEditor(QWidget *parent)
    : TFormEditorBase(parent)
{
    setObjectName(QStringLiteral("TextEditor"));
    FTrimModifiedLinesOnly = true;
    CreateOwnActions();
    CreateStatusBar();
    // The viewport filter lets eventFilter take dropped files before the editor treats them as
    // text.
    Editor()->viewport()->installEventFilter(this);
    Editor()->viewport()->setAcceptDrops(true);
    xctSave->setToolTip(ActionHint(QStringLiteral("Text speichern<br><b>"), xctSave->shortcut()));

    QsciScintilla *e = Editor();
    // Modification toggles change the title's "*" and the enabled actions; text changes change the
    // line count and what Preview needs.
    connect(e, &QsciScintilla::modificationChanged, this, [this] {
        RefreshTitle();
        RefreshOwnActions();
    });
    connect(e, &QsciScintilla::textChanged, this, [this] {
        RefreshStatus();
        RefreshOwnActions();
    });
    connect(e, &QsciScintilla::cursorPositionChanged, this, &TFormTextEditor::RefreshStatus);
    RefreshTitle();
    RefreshStatus();
    RefreshOwnActions();
}

TFormTextEditor::~TFormTextEditor() = default;

TFormTextEditor *TFormTextEditor::Instance()
{
    return FInstance.data();
}

void TFormTextEditor::CreateOwnActions()
{
    const auto make = [this](const QString &caption, const QString &hint, const QKeySequence &keys) {
        return CreateAction(caption, hint, {keys});
    };
    using K = QKeySequence;
    xctNew = make(QStringLiteral("&Neu"), QStringLiteral("Neuen Text erstellen<br><b>"), K(Qt::CTRL | Qt::Key_N));
    xctLoad = make(QStringLiteral("&Laden"), QStringLiteral("Text laden<br><b>"), K(Qt::CTRL | Qt::Key_O));
    xctPreview = make(QStringLiteral("&Vorschau"), QStringLiteral("Text-Vorschau im Browser<br><b>"), K(Qt::Key_F12));
    xctHighlighter = make(QStringLiteral("Code-Hervorhebung"), QString(), K(Qt::CTRL | Qt::ALT | Qt::Key_H));
    xctReformatCode = make(QStringLiteral("Code neu formatieren (experimentell)"), QStringLiteral("Code neu formatieren"),
                           K(Qt::CTRL | Qt::ALT | Qt::Key_L));

    ppmHighlighter = new QMenu(this);
    FHighlighterGroup = new QActionGroup(this);
    FHighlighterGroup->setExclusive(true);
    // Items are added in highlighter index order, with the index as their data. RefreshTitle
    // checks an item by looking it up at position int(FKind) in the group. The exclusive group
    // keeps a single item checked.
    for (int i = 0; i < TTextHighlighters::Count; ++i) {
        const THighlighterInfo &info = TTextHighlighters::Info(i);
        QAction *item = ppmHighlighter->addAction(QString::fromUtf8(info.Caption).replace(u'_', u' '));
        item->setCheckable(true);
        item->setData(i);
        FHighlighterGroup->addAction(item);
        connect(item, &QAction::triggered, this, [this, kind = info.Kind] { SetHighlighter(kind); });
    }

    connect(xctNew, &QAction::triggered, this, [this] {
        if (AskToSave())
            NewText();
    });
    connect(xctLoad, &QAction::triggered, this, &TFormTextEditor::LoadWithQuestion);
    connect(xctPreview, &QAction::triggered, this, &TFormTextEditor::Preview);
    connect(xctReformatCode, &QAction::triggered, this, &TFormTextEditor::ReformatCode);
    // With the editor focused, the menu opens at the caret: Scintilla gives the caret's pixel
    // position in viewport coordinates, which is then mapped to the screen. Otherwise it opens at
    // the mouse.
    connect(xctHighlighter, &QAction::triggered, this, [this] {
        QsciScintilla *e = Editor();
        if (!e->hasFocus()) {
            PopupHighlighterMenu(QCursor::pos());
            return;
        }
        const long caret = e->SendScintilla(QsciScintillaBase::SCI_GETCURRENTPOS);
        const int x = int(e->SendScintilla(QsciScintillaBase::SCI_POINTXFROMPOSITION, 0UL, caret));
        const int y = int(e->SendScintilla(QsciScintillaBase::SCI_POINTYFROMPOSITION, 0UL, caret));
        PopupHighlighterMenu(e->viewport()->mapToGlobal(QPoint(x, y)));
    });

    // Toolbar: New first, a separator and Load before Save; Preview after Save; the
    // highlighter and re-format buttons after Replace.
    QAction *first = tbrMain->actions().value(0);
    tbrMain->insertAction(first, xctNew);
    tbrMain->insertSeparator(first);
    tbrMain->insertAction(first, xctLoad);
    tbrMain->insertAction(xctPrint, xctPreview);
    btnCodingTools = new QToolButton(tbrMain);
    btnCodingTools->setText(QStringLiteral("Code-Hervorhebung"));
    btnCodingTools->setToolTip(ActionHint(QStringLiteral("Code-Hervorhebung<br><b>"), xctHighlighter->shortcut()));
    btnCodingTools->setIcon(QIcon::fromTheme(QStringLiteral("format-text-code")));
    connect(btnCodingTools, &QToolButton::clicked, this, [this] {
        PopupHighlighterMenu(btnCodingTools->mapToGlobal(QPoint(8, btnCodingTools->height())));
    });
    btnReformatCode = new QToolButton(tbrMain);
    btnReformatCode->setText(QStringLiteral("Code neu formatieren"));
    btnReformatCode->setToolTip(xctReformatCode->toolTip());
    connect(btnReformatCode, &QToolButton::clicked, xctReformatCode, &QAction::trigger);
    connect(xctReformatCode, &QAction::enabledChanged, btnReformatCode, &QToolButton::setEnabled);
    btnReformatCode->setIcon(QIcon::fromTheme(QStringLiteral("format-indent-more")));
    const QList<QAction *> bar = tbrMain->actions();
    const qsizetype replaceAt = bar.indexOf(xctReplace);
    // When Replace is missing or comes last, after is null and the two buttons go at the end.
    QAction *after = replaceAt >= 0 ? bar.value(replaceAt + 1) : nullptr;
    tbrMain->insertWidget(after, btnCodingTools);
    tbrMain->insertWidget(after, btnReformatCode);
    const Qt::ToolButtonStyle style = tbrMain->toolButtonStyle();
    // A button whose theme icon is missing shows only its text, so it never appears blank.
    for (QToolButton *button : {btnCodingTools, btnReformatCode})
        button->setToolButtonStyle(button->icon().isNull() ? Qt::ToolButtonTextOnly : style);
    const auto icon = [](QAction *action, const char *name) {
        const QIcon themed = QIcon::fromTheme(QLatin1String(name));
        if (!themed.isNull())
            action->setIcon(themed);
    };
    icon(xctNew, "document-new");
    icon(xctLoad, "document-open");
    icon(xctPreview, "document-print-preview");

    // No browser window to show it in yet: the preview stays out of sight.
    xctPreview->setVisible(bool(PreviewBrowser()));
}

void TFormTextEditor::CreateStatusBar()
{
    stbMain = new QStatusBar(this);
    stbMain->setSizeGripEnabled(false);
    // Panels 0 to 3 hold encoding, language, line count and caret position. Their start texts are
    // placeholders until RefreshTitle and RefreshStatus overwrite them. Only the last panel
    // stretches, and it is right-aligned.
    const int widths[4] = {64, 140, 80, 50};
    const char *starts[4] = {"Encoding", "Language", "Zeilen", "Pos.         "};
    for (int i = 0; i < 4; ++i) {
        auto *panel = new QLabel(QString::fromLatin1(starts[i]), stbMain);
        panel->setAlignment(i == 3 ? Qt::AlignRight | Qt::AlignVCenter : Qt::AlignCenter);
        panel->setMinimumWidth(ScaleSize(widths[i]));
        panel->setFrameStyle(QFrame::Panel | QFrame::Sunken);
        stbMain->addWidget(panel, i == 3 ? 1 : 0);
        FPanels[size_t(i)] = panel;
    }
    imgLoader = CreateBusyIndicator(stbMain);
    stbMain->addPermanentWidget(imgLoader);
    layout()->addWidget(stbMain);
}

QString TFormTextEditor::StatusText(int panel) const
{
    // Any index outside 0 to 3 gives an empty string.
    return panel >= 0 && panel < 4 ? FPanels[size_t(panel)]->text() : QString();
}

QByteArrayView TFormTextEditor::DocumentBytes() const
{
    QsciScintilla *e = Editor();
    const long length = e->SendScintilla(QsciScintillaBase::SCI_GETLENGTH);
    // SCI_GETCHARACTERPOINTER makes the buffer contiguous and returns Scintilla's own storage, so
    // the view holds no copy and is valid only until the next change to the document.
    const auto *text = reinterpret_cast<const char *>(e->SendScintilla(QsciScintillaBase::SCI_GETCHARACTERPOINTER));
    return QByteArrayView(text, length);
}

QString TFormTextEditor::DocumentTitle() const
{
    return FFileName.isEmpty() ? Caption() : QFileInfo(FFileName).fileName();
}

QsciLexer *TFormTextEditor::CreatePrintLexer(QObject *parent) const
{
    // Paper shows the file's highlighting; plain text keeps the links of the base.
    return CreateHighlighterLexer(FKind, parent);
}

void TFormTextEditor::RefreshTitle()
{
    const QString name = FFileName.isEmpty() ? QStringLiteral("Neu") : QFileInfo(FFileName).fileName();
    // Example: "Text-Editor [notes.txt*]" for a modified file, "Text-Editor [Neu]" for unsaved new
    // text.
    setWindowTitle(QStringLiteral("%1 [%2%3]").arg(Caption(), name, IsModified() ? QStringLiteral("*") : QString()));
    FPanels[0]->setText(EncodingName(FEncoding));
    FPanels[1]->setText(QString::fromUtf8(TTextHighlighters::Info(FKind).Caption));
    if (QAction *item = FHighlighterGroup->actions().value(int(FKind)))
        item->setChecked(true);
    RefreshStatus();
}

void TFormTextEditor::RefreshStatus()
{
    QsciScintilla *e = Editor();
    int lines = e->lines();
    // A line break at the end starts no line of its own.
    if (lines > 1 && e->SendScintilla(QsciScintillaBase::SCI_POSITIONFROMLINE, long(lines - 1))
                         == e->SendScintilla(QsciScintillaBase::SCI_GETLENGTH))
        --lines;
    lines = std::max(1, lines);
    FPanels[2]->setText(QStringLiteral("%1 %2").arg(lines).arg(lines == 1 ? QStringLiteral("Zeile") : QStringLiteral("Zeilen")));
    const long caret = e->SendScintilla(QsciScintillaBase::SCI_GETCURRENTPOS);
    const long line = e->SendScintilla(QsciScintillaBase::SCI_LINEFROMPOSITION, caret);
    const long column = e->SendScintilla(QsciScintillaBase::SCI_GETCOLUMN, caret);
    // Scintilla's line and column count from 0, so both are shown plus 1.
    FPanels[3]->setText(QStringLiteral("%1, %2     ").arg(line + 1).arg(column + 1));
}

void TFormTextEditor::RefreshOwnActions()
{
    const bool idle = !FLoadingFile;
    const QString exportName = QString::fromLatin1(TTextHighlighters::Info(FKind).ExportName);
    xctNew->setEnabled(idle);
    xctLoad->setEnabled(idle);
    xctPreview->setVisible(bool(PreviewBrowser()));
    // Preview needs the HTML export kind, some text and a browser; re-formatting needs an XML or
    // JSON kind. Neither is available while a load runs.
    xctPreview->setEnabled(idle && PreviewBrowser() && exportName == QLatin1String("HTML") && HasText());
    const bool reformat = exportName.compare(QLatin1String("XML"), Qt::CaseInsensitive) == 0
                          || exportName.compare(QLatin1String("JSON"), Qt::CaseInsensitive) == 0;
    xctReformatCode->setEnabled(idle && reformat);
    // During a load, Save is switched off in addition to whatever state it had.
    if (FLoadingFile)
        xctSave->setEnabled(false);
}

void TFormTextEditor::SetBusy(bool busy)
{
    ShowBusy(imgLoader, busy);
}

void TFormTextEditor::SetHighlighter(TTextHighlighter kind)
{
    // The new lexer is installed before the old one is deleted, so the editor never points at a
    // freed lexer.
    QsciLexer *previous = FKindLexer;
    FKind = kind;
    FKindLexer = CreateHighlighterLexer(kind, this);
    SetLexer(FKindLexer);
    delete previous;
    RefreshTitle();
    RefreshOwnActions();
}

void TFormTextEditor::PopupHighlighterMenu(const QPoint &globalPosition)
{
    ppmHighlighter->popup(globalPosition);
}

bool TFormTextEditor::AskToSave()
{
    if (!IsModified())
        return true;
    // Yes returns whether the save succeeded; Cancel or closing the box returns false, so the
    // caller keeps the text.
    switch (Ask(this, windowTitle(), QStringLiteral("Änderungen speichern?"),
                QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel, QMessageBox::Yes)) {
    case QMessageBox::Yes:
        return Save();
    case QMessageBox::No:
        return true;
    default:
        return false;
    }
}

void TFormTextEditor::NewText()
{
    QsciScintilla *e = Editor();
    {
        TEditorLoadGuard guard(this);
        e->setText(QString());
        e->SendScintilla(QsciScintillaBase::SCI_EMPTYUNDOBUFFER);
    }
    ClearModificationMarks();
    e->setModified(false);
    SetExtraModified(false);
    FEncoding = TTextEncoding::Utf8;
    FFileName.clear();
    RefreshTitle();
    RefreshOwnActions();
}

void TFormTextEditor::LoadWithQuestion()
{
    if (FLoadingFile || !AskToSave())
        return;
    IUIServices *ui = ToolServices().UI;
    QString chosen;
    // The dialog opens in the current file's folder, or in its default folder for new text.
    const QString folder = FFileName.isEmpty() ? QString() : QFileInfo(FFileName).absolutePath();
    const QStringList filters = QtFileFilters(TTextHighlighters::DialogFilter());
    // The program's UI services supply the dialog when present; otherwise Qt's own dialog is used,
    // where an empty name means it was cancelled.
    if (ui) {
        if (!ui->OpenFileDialog(QStringLiteral("Textdatei laden..."), filters, QStringLiteral("txt"), folder, chosen))
            return;
    } else {
        chosen = QFileDialog::getOpenFileName(this, QStringLiteral("Textdatei laden..."), folder, filters.join(QStringLiteral(";;")));
        if (chosen.isEmpty())
            return;
    }
    LoadFile(chosen);
}

bool TFormTextEditor::LoadFile(const QString &fileName)
{
    // A second load while one runs is refused.
    if (FLoadingFile)
        return false;
    const QString path = QFileInfo(fileName).absoluteFilePath();
    QsciScintilla *e = Editor();
    // A broken symbolic link counts as existing and goes to the load, which then reports its
    // error.
    if (!QFileInfo(path).exists() && !QFileInfo(path).isSymLink()) {
        // A macro may name a file still to be written.
        NewText();
        FFileName = path;
        SetHighlighter(TTextHighlighters::ForLoadedFile(path));
        return true;
    }

    FLoadingFile = true;
    FAbandonLoad = false;
    e->setReadOnly(true);
    RefreshOwnActions();
    SetBusy(true);
    // Shared between the window and the worker lambda, so the job outlives whichever of them
    // finishes last.
    auto job = std::make_shared<TLoadJob>();
    job->FileName = path;
    job->MaxBytes = MaxFileSize;
    // No size hint: the loader would allocate (and clear) text and style buffers of the file's
    // size here on the window's thread; the worker's first AddData does it.
    job->Loader = reinterpret_cast<ILoader *>(e->SendScintilla(QsciScintillaBase::SCI_CREATELOADER, 0UL));
    if (job->Loader) {
        const auto work = [job] { RunLoad(*job); };
        // CreateBackgroundProcess returns only after the work has ended, running events meanwhile;
        // that is how done() can set FAbandonLoad during the wait. A runner made here for want of
        // a current one is destroyed at the end of this block.
        TBackgroundRunner *runner = TBackgroundRunner::Current();
        std::unique_ptr<TBackgroundRunner> own;
        if (!runner) {
            own = std::make_unique<TBackgroundRunner>();
            runner = own.get();
        }
        runner->CreateBackgroundProcess(work);
    } else {
        job->Error = QStringLiteral("Nicht genug Arbeitsspeicher.");
    }
    SetBusy(false);
    e->setReadOnly(false);
    FLoadingFile = false;

    // A loader that is still set means no document was made, either because the read or AddData
    // failed or because of an error; it is freed here either way.
    if (job->Loader)
        job->Loader->Release();
    if (FAbandonLoad) {
        // The window was closed meanwhile: the result is of no use.
        if (job->Document)
            e->SendScintilla(QsciScintillaBase::SCI_RELEASEDOCUMENT, 0UL, job->Document);
        return false;
    }
    if (!job->Document) {
        RefreshOwnActions();
        ShowError(QStringLiteral("Die Datei konnte nicht geladen werden: %1").arg(job->Error));
        return false;
    }
    TakeDocument(job->Document);
    // A range pointer, not the whole text: that would move (and for a fresh document grow) the
    // editor's gap, a copy of the whole file on this thread.
    const long head = std::min(long(e->length()), 1L << 20);
    const QByteArray lineBreak = FirstLineBreak(QByteArrayView(
        reinterpret_cast<const char *>(e->SendScintilla(QsciScintillaBase::SCI_GETRANGEPOINTER, 0UL, head)), head));
    e->setEolMode(lineBreak == "\r\n" ? QsciScintilla::EolWindows
                  : lineBreak == "\r" ? QsciScintilla::EolMac
                                      : QsciScintilla::EolUnix);
    // TakeDocument brings in text that counts as unmodified, and the extra flag is reset to match.
    SetExtraModified(false);
    FFileName = path;
    FEncoding = job->Encoding;
    // The highlighter is chosen by file name, after the file name and encoding are stored so
    // RefreshTitle shows them.
    SetHighlighter(TTextHighlighters::ForLoadedFile(path));
    e->setCursorPosition(0, 0);
    RefreshTitle();
    RefreshOwnActions();
    return true;
}

bool TFormTextEditor::PrepareSave()
{
    // Returns false during a load or when the dialog is cancelled; a file that already has a name
    // skips the dialog.
    if (FLoadingFile)
        return false;
    if (!FFileName.isEmpty())
        return true;
    QString chosen;
    const QStringList filters = QtFileFilters(TTextHighlighters::DialogFilter());
    if (IUIServices *ui = ToolServices().UI) {
        if (!ui->SaveFileDialog(QStringLiteral("Textdatei speichern..."), filters, QStringLiteral("txt"), QString(), chosen))
            return false;
    } else {
        QFileDialog dialog(this, QStringLiteral("Textdatei speichern..."));
        dialog.setAcceptMode(QFileDialog::AcceptSave);
        dialog.setNameFilters(filters);
        dialog.setDefaultSuffix(QStringLiteral("txt"));
        if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
            return false;
        chosen = dialog.selectedFiles().constFirst();
    }
    FFileName = QFileInfo(chosen).absoluteFilePath();
    // A newly chosen name also picks the highlighter that goes with its extension.
    SetHighlighter(TTextHighlighters::ForSavedFile(FFileName));
    return true;
}

bool TFormTextEditor::SaveContent()
{
    SetBusy(true);
    // EncodeTextFile may change the encoding; it is stored in FEncoding only after the write has
    // succeeded.
    TTextEncoding encoding = FEncoding;
    const QByteArray bytes = EncodeTextFile(DocumentBytes(), &encoding);
    if (QFileInfo::exists(FFileName))
        korvel::TKVEnvironment::FileBackup(FFileName, false); // a failed backup stops no save
    QString error;
    const bool saved = korvel::SaveFileAtomically(FFileName, bytes, &error);
    SetBusy(false);
    // Busy is switched off before the throw, so a failed save leaves no spinner behind.
    if (!saved)
        throw korvel::TKVMessageException(error);
    FEncoding = encoding;
    // False: nothing was put in front of the text, which is the flag that AfterSave receives.
    return false;
}

void TFormTextEditor::AfterSave(bool)
{
    RefreshTitle();
    RefreshOwnActions();
}

bool TFormTextEditor::ReformatCode()
{
    if (FLoadingFile || !xctReformatCode->isEnabled())
        return false;
    QsciScintilla *e = Editor();
    const bool xml = FKind == TTextHighlighter::Xml;
    // The text, line break and encoding are copied before the work starts, so the worker never
    // touches the editor, which stays read-only until the work ends.
    const QString text = QString::fromUtf8(DocumentBytes());
    const QString lineBreak = e->eolMode() == QsciScintilla::EolWindows ? QStringLiteral("\r\n")
                              : e->eolMode() == QsciScintilla::EolMac   ? QStringLiteral("\r")
                                                                        : QStringLiteral("\n");
    const bool utf8 = FEncoding == TTextEncoding::Utf8;
    QString formatted;
    TReformatResult result = TReformatResult::Unparsable;
    const auto work = [&] { result = ziven::ReformatCode(text, xml, utf8, lineBreak, &formatted); };
    e->setReadOnly(true);
    SetBusy(true);
    if (TBackgroundRunner *runner = TBackgroundRunner::Current()) {
        // The runner waits until the work ended: text and result stay valid.
        runner->CreateBackgroundProcess(work);
    } else {
        work();
    }
    SetBusy(false);
    e->setReadOnly(false);
    // Unparsable text returns quietly. DataChanged warns and returns. Any other result asks for
    // confirmation, with No as the default.
    if (result == TReformatResult::Unparsable)
        return false;
    if (result == TReformatResult::DataChanged) {
        QMessageBox box(QMessageBox::Warning, Caption(),
                        QStringLiteral("Der Code kann nicht neu formatiert werden, ohne Daten zu verändern."),
                        QMessageBox::Ok, this);
        box.exec();
        return false;
    }
    if (Ask(this, Caption(),
            QStringLiteral("Möchten Sie den Code wirklich neu formatieren?\n\nWichtiger Hinweis: Diese Funktion ist "
                           "noch experimentell und\nkann zu unerwünschten Resultaten führen."),
            QMessageBox::Yes | QMessageBox::No, QMessageBox::No)
        != QMessageBox::Yes)
        return false;
    const QByteArray bytes = formatted.toUtf8();
    // The whole document is replaced inside one undo action, so a single Undo brings the old text
    // back.
    e->beginUndoAction();
    e->SendScintilla(QsciScintillaBase::SCI_TARGETWHOLEDOCUMENT);
    e->SendScintilla(QsciScintillaBase::SCI_REPLACETARGET, static_cast<unsigned long>(bytes.size()), bytes.constData());
    e->endUndoAction();
    e->setCursorPosition(0, 0);
    e->ensureCursorVisible();
    RefreshTitle();
    return true;
}

bool TFormTextEditor::Preview()
{
    if (FLoadingFile || !xctPreview->isEnabled())
        return false;
    TTextEncoding encoding = FEncoding;
    // The preview gets the same bytes a save would write, in the current encoding.
    const QByteArray bytes = EncodeTextFile(DocumentBytes(), &encoding);
    QString error;
    const bool shown = ShowPreview(FFileName, QString::fromLatin1(TTextHighlighters::Info(FKind).ExportName), bytes, &error);
    // A failure without an error text is not logged.
    if (!shown && !error.isEmpty())
        qCWarning(lcTextEditor) << "preview:" << error;
    return shown;
}

void TFormTextEditor::done(int result)
{
    if (FLoadingFile) {
        // The load is dropped when its wait has unwound; the window closes now.
        FAbandonLoad = true;
        QDialog::done(result);
        return;
    }
    TFormEditorBase::done(result);
}

bool TFormTextEditor::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == Editor()->viewport()) {
        const auto localFiles = [](const QMimeData *mime) {
            QStringList files;
            if (mime && mime->hasUrls())
                for (const QUrl &url : mime->urls())
                    if (url.isLocalFile())
                        files << url.toLocalFile();
            return files;
        };
        switch (event->type()) {
        case QEvent::DragEnter:
        case QEvent::DragMove: {
            auto *drag = static_cast<QDropEvent *>(event);
            // Only drags carrying local files are handled here. During a load they are refused but
            // still consumed, so the editor does not insert them as text.
            if (localFiles(drag->mimeData()).isEmpty())
                break; // dragged text: the editor's own business
            if (FLoadingFile)
                drag->ignore();
            else
                drag->acceptProposedAction();
            return true;
        }
        case QEvent::Drop: {
            auto *drop = static_cast<QDropEvent *>(event);
            const QStringList files = localFiles(drop->mimeData());
            if (files.isEmpty())
                break;
            drop->acceptProposedAction();
            if (!FLoadingFile) {
                // Only the first dropped file is opened.
                const QString file = files.constFirst();
                // Not inside the drop: the question and the load run their own event loops.
                QTimer::singleShot(0, this, [this, file] {
                    if (AskToSave())
                        LoadFile(file);
                });
            }
            return true;
        }
        default:
            break;
        }
    }
    return TFormEditorBase::eventFilter(watched, event);
}

void TFormTextEditor::showEvent(QShowEvent *event)
{
    if (!FSized) {
        FSized = true;
        setMinimumSize(ScaleSize(600), ScaleSize(400));
        const TTextEditorSettings *settings = Settings();
        // With no primary screen, 1920 by 1080 is assumed.
        const QSize screen = QApplication::primaryScreen() ? QApplication::primaryScreen()->availableSize() : QSize(1920, 1080);
        // The width and height passed to Execute come first, then the stored settings, then 800 by
        // 600 scaled. Each is capped to the available screen. Example: no size given, stored width
        // 1400, screen width 1280 gives a width of 1280.
        const int width = FWidth != 0 ? FWidth : settings && settings->Width ? int(settings->Width) : ScaleSize(800);
        const int height = FHeight != 0 ? FHeight : settings && settings->Height ? int(settings->Height) : ScaleSize(600);
        resize(std::min(width, screen.width()), std::min(height, screen.height()));
        const int fontSize = settings && settings->FontSize ? int(settings->FontSize) : 12;
        // A missing or zero stored font size falls back to 12, and any value is clamped into the
        // editor's range.
        SetFontSize(std::clamp(fontSize, MinFontSize, MaxFontSize));
    }
    TFormEditorBase::showEvent(event);
}

void TFormTextEditor::FinishRun()
{
    if (TTextEditorSettings *settings = Settings()) {
        // The window size is stored only when Execute was given no size, so a caller's size never
        // overwrites the user's own; the font size is always stored.
        if (FWidth == 0 && FHeight == 0) {
            settings->Height = quint32(height());
            settings->Width = quint32(width());
        }
        settings->FontSize = quint32(FontSize());
    }
    SaveToolSettings();
}

bool TFormTextEditor::Execute(const QString &fileName, int width, int height)
{
    // An open window is brought to the front instead, and false is returned.
    if (BringToFront(FInstance.data()))
        return false;
    auto *form = new TFormTextEditor(nullptr);
    FInstance = form;
    form->FWidth = width;
    form->FHeight = height;
    if (!fileName.isEmpty()) {
        // Shown first, loaded then: a large file shows the window and its progress at once.
        QTimer::singleShot(0, form, [form, fileName] { form->LoadFile(fileName); });
    }
    const int result = form->exec();
    // FinishRun and the delete run only if the form still exists after exec.
    const QPointer<TFormTextEditor> guard(form);
    if (guard) {
        form->FinishRun();
        delete form;
    }
    return result == QDialog::Accepted;
}

} // namespace ziven
