/*
 * A macro editor window: a Scintilla text editor from the shared editor base, with a log pane and
 * status bar below it, driving a script engine that checks, runs and steps through the macro.
 * Breakpoints live as editor markers, which move with edited text, and are mirrored into the
 * engine through FHostBreakpoints; the two are reconciled before each fresh run. The engine
 * reports progress as observer notifications, which append log lines, switch log tabs and set the
 * status panel. After each engine call, AfterHostCall repaints the active line and carries out any
 * close that had to wait while a run was on the stack. Execute opens one instance at a time as a
 * modal window, loading the file first and storing window sizes when it ends.
 */
#include "formmacroeditor.h"

#include "macrocompletion.h"
#include "macrohighlight.h"
#include "macrologs.h"

#include <app/datamodshared.h>
#include <app/scaling.h>
#include <app/settings.h>
#include <app/uiservices.h>
#include <korvel/kvexception.h>
#include <korvel/observer.h>
#include <korvel/savefile.h>
#include <script/api/zvtext.h>
#include <script/host/scriptglobals.h>
#include <tools/toolservices.h>

#include <Qsci/qscilexer.h>
#include <Qsci/qsciscintilla.h>

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QDesktopServices>
#include <QFileDialog>
#include <QFileInfo>
#include <QFontDatabase>
#include <QInputDialog>
#include <QKeyEvent>
#include <QLabel>
#include <QLayout>
#include <QLineEdit>
#include <QListView>
#include <QMenu>
#include <QMessageBox>
#include <QScreen>
#include <QSplitter>
#include <QStatusBar>
#include <QTabBar>
#include <QTimer>
#include <QToolBar>
#include <QToolButton>
#include <QUrl>
#include <QVBoxLayout>

#include <algorithm>

namespace ziven {

// A guarded pointer turns null by itself when the window is deleted, so Instance never hands out a
// destroyed window.
QPointer<TFormMacroEditor> TFormMacroEditor::FInstance;

namespace {

QString Caption()
{
    return QStringLiteral("Makro-Editor");
}

// Fallback address set through SetClassLibraryAddress; a non-empty address in the settings takes
// precedence.
QString &DefaultClassLibrary()
{
    static QString address;
    return address;
}

// Null when the tool services carry no settings; every caller here checks for that.
TMacroEditorSettings *Settings()
{
    TSettings *settings = ToolServices().Settings;
    return settings ? &settings->MacroEditor() : nullptr;
}

// Below this height the log pane is too small to read a line: a drag there is undone.
int SmallestLogsHeight()
{
    // showEvent starts the pane at least one pixel above this limit, so the initial size is never
    // reverted by OnSplitterMoved.
    return ScaleSize(105);
}

} // namespace

TFormMacroEditor::TFormMacroEditor(QWidget *parent)
    : TFormEditorBase(parent), FScriptEngine(std::make_unique<TDataModScript>())
{
    setObjectName(QStringLiteral("MacroEditor"));
    setWindowTitle(Caption());
    FTrimModifiedLinesOnly = true;
    FLogs = new TMacroLogs(this);
    FLogs->SetRowHeight(ScaleSize(16));

    QsciScintilla *e = Editor();
    SetLexer(CreateMacroLexer(this));
    // The breakpoint marker's bit is added to margin 0's mask; without it, markers set by
    // ToggleBreakpoint would not show in that margin.
    e->setMarginMarkerMask(0, 0x3FF | (1 << BreakpointMarker));
    e->markerDefine(BookmarkGlyph(0), BreakpointMarker);
    // Repaint uses this marker and indicator to paint the line the engine is currently on.
    e->markerDefine(QsciScintilla::Background, ActiveLineMarker);
    e->indicatorDefine(QsciScintilla::TextColorIndicator, ActiveTextIndicator);

    CreateOwnActions();
    CreateLogPane();

    synCplProposal = new TMacroCompletion(e);
    // Typing a dot opens the proposal list; text and caret changes refresh it.
    connect(e, &QsciScintillaBase::SCN_CHARADDED, this, [this](int ch) {
        if (ch == '.')
            synCplProposal->Open();
    });
    connect(e, &QsciScintilla::textChanged, synCplProposal, &TMacroCompletion::Refresh);
    connect(e, &QsciScintilla::cursorPositionChanged, this, [this] {
        synCplProposal->Refresh();
        RefreshCaretPosition();
    });

    // The engine gets this window as its editor; the destructor sets that back to null before the
    // window goes away.
    FScriptEngine->SetEditor(this);
    // Both notification types are handled in ObServerNotification.
    if (korvel::TKVObServer *bus = TDataModScript::Services().ObServer)
        bus->RegisterNotifications(this, {korvel::otApplication, korvel::otScript});
    RefreshMacroActions();
}

TFormMacroEditor::~TFormMacroEditor()
{
    if (korvel::TKVObServer *bus = TDataModScript::Services().ObServer) {
        if (bus->IsRegistered(this))
            bus->UnregisterNotifications(this);
    }
    // Detaching first means the engine cannot reach this window while it is being destroyed.
    FScriptEngine->SetEditor(nullptr);
    // Unwinds any busy nesting still open, so the count ends at zero and the indicator is hidden.
    while (FBusy > 0)
        SetBusy(false);
}

TFormMacroEditor *TFormMacroEditor::Instance()
{
    return FInstance.data();
}

void TFormMacroEditor::SetClassLibraryAddress(const QString &address)
{
    DefaultClassLibrary() = address;
}

QString TFormMacroEditor::ClassLibraryAddress()
{
    const TMacroEditorSettings *settings = Settings();
    return settings && !settings->ClassLibrary.isEmpty() ? settings->ClassLibrary : DefaultClassLibrary();
}

void TFormMacroEditor::CreateOwnActions()
{
    using K = QKeySequence;
    xctCompile = CreateAction(QStringLiteral("Überprüfen"), QStringLiteral("Makro überprüfen<br><b>"), {K(Qt::CTRL | Qt::Key_F9)});
    xctExecute = CreateAction(QStringLiteral("Ausführen"), QStringLiteral("Makro ausführen<br><b>"), {K(Qt::Key_F9)});
    xctStop = CreateAction(QStringLiteral("Stoppen"), QStringLiteral("Ausführung stoppen"), {K(Qt::CTRL | Qt::Key_F2)});
    xctStepOver = CreateAction(QStringLiteral("Anweisung ausführen"), QStringLiteral("Anweisung ausführen"), {K(Qt::Key_F8)});
    xctStepInto = CreateAction(QStringLiteral("Einzelschritt"), QStringLiteral("In Anweisung springen"), {K(Qt::Key_F7)});
    xctToogleBreakpoint = CreateAction(QStringLiteral("Haltepunkt setzen/löschen"),
                                       QStringLiteral("Setzt an der Cursorposition einen Haltepunkt bzw. löscht diesen"),
                                       {K(Qt::CTRL | Qt::Key_F8)});
    xctDecompile = CreateAction(QStringLiteral("Analysieren"), QStringLiteral("Makro analysieren"), {K(Qt::CTRL | Qt::ALT | Qt::Key_F9)});
    // F1 opens the class library address; RefreshMacroActions hides this action while no address
    // is known.
    xctHelp = CreateAction(QStringLiteral("&Klassenbibiliothek"), QStringLiteral("Klassenbibiliothek aufrufen (Online)<br><b>"),
                           {K(Qt::Key_F1)});
    xctExportAs = CreateAction(QStringLiteral("Exportieren"), QStringLiteral("Makro exportieren"));
    xctExportAsHTML = CreateAction(QStringLiteral("Als HTML exportieren..."), QString());
    xctEncryptStr = CreateAction(QStringLiteral("Verschlüsselter Text"),
                                 QStringLiteral("Tauscht den Text durch eine verschlüsselte Variante aus"));

    connect(xctCompile, &QAction::triggered, this, [this] { RunRequest(false); });
    connect(xctExecute, &QAction::triggered, this, [this] { RunRequest(true); });
    connect(xctStop, &QAction::triggered, this, &TFormMacroEditor::Stop);
    connect(xctStepOver, &QAction::triggered, this, [this] { Step(false); });
    connect(xctStepInto, &QAction::triggered, this, [this] { Step(true); });
    connect(xctToogleBreakpoint, &QAction::triggered, this, &TFormMacroEditor::ToggleBreakpoint);
    connect(xctDecompile, &QAction::triggered, this, &TFormMacroEditor::Decompile);
    connect(xctExportAsHTML, &QAction::triggered, this, &TFormMacroEditor::ExportAsHtml);
    connect(xctEncryptStr, &QAction::triggered, this, &TFormMacroEditor::EncryptSelection);
    connect(xctHelp, &QAction::triggered, this, [] {
        const QString address = ClassLibraryAddress();
        if (!address.isEmpty())
            QDesktopServices::openUrl(QUrl::fromUserInput(address));
    });

    // Not used by macros: the separator line and its menu.
    xctPasteSeparator->setVisible(false);
    // Hiding it keeps the index lookup at the end of this method working.
    xctPasteSpecial->setVisible(false);

    ppmExecute = new QMenu(this);
    ppmExecute->addAction(xctStepOver);
    ppmExecute->addAction(xctStepInto);
    ppmExecute->addSeparator();
    ppmExecute->addAction(xctToogleBreakpoint);
    ppmExecute->addSeparator();
    ppmExecute->addAction(xctStop);
    ppmExportAs = new QMenu(this);
    ppmExportAs->addAction(xctExportAsHTML);

    const Qt::ToolButtonStyle style = tbrMain->toolButtonStyle();
    // Only theme icons are used. When the theme lacks one, the action keeps whatever icon it had.
    const auto icon = [](QAction *action, const char *name) {
        const QIcon themed = QIcon::fromTheme(QLatin1String(name));
        if (!themed.isNull())
            action->setIcon(themed);
    };
    icon(xctCompile, "tools-check-spelling");
    icon(xctExecute, "media-playback-start");
    icon(xctStop, "media-playback-stop");
    icon(xctExportAs, "document-export");
    icon(xctHelp, "help-contents");

    // Toolbar: Export after Save; Check and Run after Paste; Class library at the end.
    auto *exportButton = new QToolButton(tbrMain);
    exportButton->setDefaultAction(xctExportAs);
    exportButton->setMenu(ppmExportAs);
    // InstantPopup makes the whole export button open the HTML menu.
    exportButton->setPopupMode(QToolButton::InstantPopup);
    // A button whose action has no icon falls back to text only instead of drawing an empty
    // button.
    exportButton->setToolButtonStyle(xctExportAs->icon().isNull() ? Qt::ToolButtonTextOnly : style);
    tbrMain->insertWidget(xctPrint, exportButton);
    auto *runButton = new QToolButton(tbrMain);
    runButton->setDefaultAction(xctExecute);
    runButton->setMenu(ppmExecute);
    // MenuButtonPopup lets the main part run the macro while the arrow opens the step, breakpoint
    // and stop menu.
    runButton->setPopupMode(QToolButton::MenuButtonPopup);
    runButton->setToolButtonStyle(xctExecute->icon().isNull() ? Qt::ToolButtonTextOnly : style);
    tbrMain->insertAction(xctSearch, xctCompile);
    tbrMain->insertWidget(xctSearch, runButton);
    tbrMain->insertSeparator(xctSearch);
    tbrMain->insertSeparator(xctViewStayOnTop);
    tbrMain->addSeparator();
    tbrMain->addAction(xctHelp);

    // Context menu: "Ersetzen (Spezial)" below the paste entries.
    auto *replaceSpecial = new QMenu(QStringLiteral("Ersetzen (Spezial)"), this);
    replaceSpecial->setToolTip(QStringLiteral("Inhalt ersetzen..."));
    replaceSpecial->addAction(xctEncryptStr);
    replaceSpecial->addSeparator();
    replaceSpecial->addAction(xctToogleBreakpoint);
    const QList<QAction *> entries = ppmEditor->actions();
    // The submenu goes after paste-special. If paste-special is the last entry, value returns null
    // and the submenu is appended. If it is missing, indexOf gives -1 and value(0) puts the
    // submenu first.
    const qsizetype pasteAt = entries.indexOf(xctPasteSpecial);
    ppmEditor->insertMenu(entries.value(pasteAt + 1), replaceSpecial);
}

// Builds the pane from a tab bar, a list bound to FLogs and a status bar. It then moves the editor
// out of the base layout into a vertical splitter above the pane.
void TFormMacroEditor::CreateLogPane()
{
    QsciScintilla *e = Editor();
    cntLogs = new QWidget(this);
    cntLogs->setObjectName(QStringLiteral("cntLogs"));
    cntLogs->setMinimumHeight(ScaleSize(72));
    auto *logsLayout = new QVBoxLayout(cntLogs);
    logsLayout->setContentsMargins(0, 0, 0, 0);
    logsLayout->setSpacing(0);
    tbcLogs = new QTabBar(cntLogs);
    tbcLogs->addTab(QStringLiteral("Ausgabe"));
    tbcLogs->setExpanding(false);
    tbcLogs->setDrawBase(false);
    lbxLogs = new QListView(cntLogs);
    lbxLogs->setObjectName(QStringLiteral("lbxLogs"));
    lbxLogs->setModel(FLogs);
    lbxLogs->setUniformItemSizes(true);
    lbxLogs->setEditTriggers(QAbstractItemView::NoEditTriggers);
    lbxLogs->setSelectionMode(QAbstractItemView::SingleSelection);
    QFont fixed = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    // Prefers Courier New and falls back to the system's fixed-width font.
    fixed.setFamilies({QStringLiteral("Courier New"), fixed.family()});
    lbxLogs->setFont(fixed);
    StatusBar = new QStatusBar(cntLogs);
    StatusBar->setSizeGripEnabled(false);
    // Panel 0 shows the run state and panel 1 the caret position. The trailing spaces give panel 1
    // its initial width, and panel 1 takes the stretch and aligns right.
    const char *starts[2] = {"Idle.", "Pos.         "};
    const int widths[2] = {104, 50};
    for (int i = 0; i < 2; ++i) {
        auto *panel = new QLabel(QString::fromLatin1(starts[i]), StatusBar);
        panel->setAlignment(i == 1 ? Qt::AlignRight | Qt::AlignVCenter : Qt::AlignLeft | Qt::AlignVCenter);
        panel->setMinimumWidth(ScaleSize(widths[i]));
        panel->setFrameStyle(QFrame::Panel | QFrame::Sunken);
        StatusBar->addWidget(panel, i == 1 ? 1 : 0);
        FStatusPanels[i] = panel;
    }
    imgLoader = CreateBusyIndicator(StatusBar);
    StatusBar->addPermanentWidget(imgLoader);
    logsLayout->addWidget(tbcLogs);
    logsLayout->addWidget(lbxLogs, 1);
    logsLayout->addWidget(StatusBar);

    splDebug = new QSplitter(Qt::Vertical, this);
    splDebug->setObjectName(QStringLiteral("splDebug"));
    splDebug->setChildrenCollapsible(false);
    // The editor must leave the base layout before the splitter takes it over; the splitter then
    // holds the editor's place with stretch 1.
    layout()->removeWidget(e);
    splDebug->addWidget(e);
    splDebug->addWidget(cntLogs);
    // With these factors, resizing the window grows the editor while the log pane keeps its
    // height.
    splDebug->setStretchFactor(0, 1);
    splDebug->setStretchFactor(1, 0);
    static_cast<QVBoxLayout *>(layout())->addWidget(splDebug, 1);
    connect(splDebug, &QSplitter::splitterMoved, this, &TFormMacroEditor::OnSplitterMoved);

    // A zero-interval single-shot timer merges any number of scroll requests into one
    // scrollToBottom once control returns to the event loop.
    FLogScroll = new QTimer(this);
    FLogScroll->setSingleShot(true);
    FLogScroll->setInterval(0);
    connect(FLogScroll, &QTimer::timeout, lbxLogs, &QListView::scrollToBottom);
    connect(tbcLogs, &QTabBar::currentChanged, this, [this](int index) {
        // Index -1, sent when no tab is current, is ignored.
        if (index >= 0) {
            FLogs->Show(index);
            ScrollLogSoon();
        }
    });
    connect(lbxLogs, &QListView::doubleClicked, this, [this](const QModelIndex &index) { JumpToLogLine(index.row()); });
}

void TFormMacroEditor::OnSplitterMoved()
{
    const QList<int> sizes = splDebug->sizes();
    // A drag that leaves the pane at or below SmallestLogsHeight restores the last accepted sizes;
    // any other drag becomes the new accepted sizes. Example: with a limit of 105, dragging the
    // pane to 90 snaps it back. While FSplitterSizes is still empty, any drag is accepted.
    if (sizes.value(1) <= SmallestLogsHeight() && !FSplitterSizes.isEmpty()) {
        splDebug->setSizes(FSplitterSizes);
        return;
    }
    FSplitterSizes = sizes;
}

int TFormMacroEditor::LogsHeight() const
{
    return cntLogs->height();
}

QString TFormMacroEditor::StatusText(int panel) const
{
    // Only panels 0 and 1 exist; any other index gives an empty text.
    return panel == 0 || panel == 1 ? FStatusPanels[panel]->text() : QString();
}

void TFormMacroEditor::SetStatus(const QString &text)
{
    FStatusPanels[0]->setText(text.trimmed());
}

void TFormMacroEditor::RefreshCaretPosition()
{
    int line = 0;
    int column = 0;
    Editor()->getCursorPosition(&line, &column);
    // Shown 1-based; the trailing spaces keep the panel's text off its right edge.
    FStatusPanels[1]->setText(QStringLiteral("%1, %2     ").arg(line + 1).arg(column + 1));
}

void TFormMacroEditor::RefreshMacroActions()
{
    // Check stays disabled both during a run request from this window and while the engine
    // executes for any other reason.
    xctCompile->setEnabled(!FExecuting && !FScriptEngine->Executing());
    xctHelp->setVisible(!ClassLibraryAddress().isEmpty());
}

void TFormMacroEditor::SetBusy(bool busy)
{
    // Nested begin and end pairs are counted. The indicator appears on the first begin and
    // disappears when the count returns to zero; an end at zero is ignored. Example: true, true,
    // false leaves the indicator shown.
    if (busy) {
        if (FBusy++ == 0)
            ShowBusy(imgLoader, true);
    } else if (FBusy > 0 && --FBusy == 0) {
        ShowBusy(imgLoader, false);
    }
}

bool TFormMacroEditor::LoadFile(const QString &fileName, QString *error)
{
    bool userPath = false;
    const QString path = QFileInfo(TDataModScript::LocateFullPath(fileName, userPath)).absoluteFilePath();
    QString text;
    QString reason;
    // A failed read returns before the editor is touched, so the current text, markers and file
    // name stay as they were.
    if (ReadMacroFile(path, &text, &reason) == TMacroRead::Failed) {
        if (error)
            *error = reason;
        return false;
    }
    const TMacroText macro = PrepareMacroText(text);
    QsciScintilla *e = Editor();
    {
        TEditorLoadGuard guard(this);
        e->markerDeleteAll(BreakpointMarker);
        ClearBookmarks();
        // Keeps the file's own line break for lines typed later.
        e->setEolMode(macro.LineBreak == "\r\n" ? QsciScintilla::EolWindows
                      : macro.LineBreak == "\r" ? QsciScintilla::EolMac
                                                : QsciScintilla::EolUnix);
        e->setText(macro.Text);
        // Emptying the undo buffer stops an undo from taking the editor back to before the load.
        e->SendScintilla(QsciScintillaBase::SCI_EMPTYUNDOBUFFER);
    }
    // ToogleBreakpoint flips a line, so toggling every line in FHostBreakpoints clears the
    // engine's breakpoints from the previous text, whose markers were just deleted.
    for (int line : std::as_const(FHostBreakpoints))
        FScriptEngine->ToogleBreakpoint(line);
    FHostBreakpoints.clear();
    ClearModificationMarks();
    e->setModified(false);
    SetExtraModified(false);
    FFileName = path;
    setWindowTitle(QStringLiteral("%1 [%2]").arg(Caption(), QFileInfo(path).fileName()));
    // The caret below "begin", at the indentation of a first statement (past the line's end).
    const int line = std::min(macro.CaretLine, e->lines() - 1);
    e->setCursorPosition(line, 0);
    const long end = e->SendScintilla(QsciScintillaBase::SCI_GETLINEENDPOSITION, long(line));
    const long endColumn = e->SendScintilla(QsciScintillaBase::SCI_GETCOLUMN, end);
    // When the wanted column lies past the line's end, the caret is put into virtual space, so no
    // spaces are inserted into the text. Example: column 4 on an empty line puts the caret 4
    // virtual columns past the line's end.
    if (macro.CaretColumn > endColumn) {
        e->SendScintilla(QsciScintillaBase::SCI_SETEMPTYSELECTION, static_cast<unsigned long>(end));
        e->SendScintilla(QsciScintillaBase::SCI_SETSELECTIONNCARETVIRTUALSPACE, 0UL, long(macro.CaretColumn - endColumn));
        e->SendScintilla(QsciScintillaBase::SCI_SETSELECTIONNANCHORVIRTUALSPACE, 0UL, long(macro.CaretColumn - endColumn));
    } else {
        e->setCursorPosition(line, macro.CaretColumn);
    }
    RefreshCaretPosition();
    RefreshActions();
    RefreshMacroActions();
    return true;
}

bool TFormMacroEditor::SaveContent()
{
    QString error;
    // A failed write throws, so the caller shows the message and the file on disk stays as it was.
    if (!korvel::SaveFileAtomically(FFileName, MacroFileBytes(Editor()->text()), &error))
        throw korvel::TKVMessageException(error);
    return false;
}

QString TFormMacroEditor::DocumentTitle() const
{
    return QFileInfo(FFileName).fileName();
}

// ---- the host's view of the editor (lines and columns from 1) ----

QString TFormMacroEditor::Text() const
{
    return Editor()->text();
}

int TFormMacroEditor::TopLine() const
{
    // Scintilla counts lines from 0, the host from 1.
    return int(Editor()->SendScintilla(QsciScintillaBase::SCI_GETFIRSTVISIBLELINE)) + 1;
}

int TFormMacroEditor::VisibleLines() const
{
    // Never below 1, so callers can divide by it and use it as a range size.
    return std::max(1, int(Editor()->SendScintilla(QsciScintillaBase::SCI_LINESONSCREEN)));
}

void TFormMacroEditor::SetTopLine(int line)
{
    Editor()->setFirstVisibleLine(std::max(0, line - 1));
}

void TFormMacroEditor::SetCaret(int line, int column)
{
    QsciScintilla *e = Editor();
    // The line is clamped to the range 1 to the line count (1 for an empty text); the column is
    // clamped to the line's length without its line break. Example: SetCaret(99, 50) in a 10-line
    // text whose last line is "end." puts the caret at row 9, column 4.
    const int row = std::clamp(line, 1, std::max(1, e->lines())) - 1;
    QString text = e->text(row);
    while (text.endsWith(u'\n') || text.endsWith(u'\r'))
        text.chop(1);
    e->setCursorPosition(row, std::clamp(column - 1, 0, int(text.size())));
}

void TFormMacroEditor::EnsureCaretVisible()
{
    QsciScintilla *e = Editor();
    int line = 0;
    int column = 0;
    e->getCursorPosition(&line, &column);
    const int first = int(e->SendScintilla(QsciScintillaBase::SCI_GETFIRSTVISIBLELINE));
    const int visible = VisibleLines();
    // Off screen: the line comes to the middle.
    if (line < first || line >= first + visible)
        e->setFirstVisibleLine(std::max(0, line - visible / 2));
    e->ensureCursorVisible();
}

void TFormMacroEditor::FocusEditor()
{
    activateWindow();
    Editor()->setFocus();
}

void TFormMacroEditor::Repaint()
{
    QsciScintilla *e = Editor();
    const long length = e->SendScintilla(QsciScintillaBase::SCI_GETLENGTH);
    // The old marker and indicator are cleared over the whole text each time, so only the engine's
    // current line stays highlighted, and only while it executes.
    e->markerDeleteAll(ActiveLineMarker);
    e->SendScintilla(QsciScintillaBase::SCI_SETINDICATORCURRENT, static_cast<unsigned long>(ActiveTextIndicator));
    e->SendScintilla(QsciScintillaBase::SCI_INDICATORCLEARRANGE, 0UL, length);
    const int active = FScriptEngine->Executing() ? FScriptEngine->ActiveLine() : 0;
    if (active > 0 && active <= e->lines()) {
        // The active-line colour darkened, with black or white text as it is light or dark.
        const QColor base = ActiveLineColor();
        // Example: base (200, 200, 200) becomes (168, 168, 168). Its weighted brightness is 168,
        // which is above 128, so the text is black.
        const QColor background(std::max(0, base.red() - 32), std::max(0, base.green() - 32), std::max(0, base.blue() - 32));
        const double brightness = 0.3 * background.red() + 0.59 * background.green() + 0.11 * background.blue();
        const QColor text = brightness > 128 ? Qt::black : Qt::white;
        e->setMarkerBackgroundColor(background, ActiveLineMarker);
        e->markerAdd(active - 1, ActiveLineMarker);
        e->setIndicatorForegroundColor(text, ActiveTextIndicator);
        const long start = e->SendScintilla(QsciScintillaBase::SCI_POSITIONFROMLINE, long(active - 1));
        const long end = e->SendScintilla(QsciScintillaBase::SCI_GETLINEENDPOSITION, long(active - 1));
        e->SendScintilla(QsciScintillaBase::SCI_INDICATORFILLRANGE, static_cast<unsigned long>(start), end - start);
        // The caret line would paint over the marker.
        if (!FActiveLineShown) {
            FActiveLineShown = true;
            // The caret-line setting is saved only when the highlight first appears, so the later
            // restore returns the user's setting, not the hidden state.
            FCaretLineWasVisible = e->SendScintilla(QsciScintillaBase::SCI_GETCARETLINEVISIBLE) != 0;
            e->setCaretLineVisible(false);
        }
    } else if (FActiveLineShown) {
        FActiveLineShown = false;
        e->setCaretLineVisible(FCaretLineWasVisible);
    }
    e->viewport()->update();
}

// ---- check, run, debug ----

void TFormMacroEditor::ClearLogs()
{
    FLogs->Clear(TMacroLogs::lgOutput);
    FLogs->Clear(TMacroLogs::lgDebugger);
}

// Breakpoint markers move with edited lines, so the current marker lines are read back as 1-based
// numbers. Because ToogleBreakpoint flips a line, only the differences are toggled. Example:
// engine {3, 7} and markers {7, 9} toggle 3 off and 9 on.
void TFormMacroEditor::SyncBreakpoints()
{
    QsciScintilla *e = Editor();
    QSet<int> marked;
    for (int line = e->markerFindNext(0, 1 << BreakpointMarker); line >= 0;
         line = e->markerFindNext(line + 1, 1 << BreakpointMarker))
        marked.insert(line + 1);
    for (int line : FHostBreakpoints - marked)
        FScriptEngine->ToogleBreakpoint(line);
    for (int line : marked - FHostBreakpoints)
        FScriptEngine->ToogleBreakpoint(line);
    FHostBreakpoints = marked;
}

void TFormMacroEditor::RunRequest(bool execute)
{
    // FExecuting covers the whole engine call, which may run nested event loops, so Check stays
    // disabled meanwhile.
    FExecuting = true;
    RefreshMacroActions();
    // From idle, a check or run starts with empty logs, the output tab and reconciled breakpoints.
    // While a run is paused, Run continues it and Check does nothing.
    if (!FScriptEngine->Executing()) {
        ClearLogs();
        ShowLog(0);
        SyncBreakpoints();
        FScriptEngine->Compile(execute);
    } else if (execute) {
        FScriptEngine->Execute(true);
    }
    FExecuting = false;
    AfterHostCall();
}

void TFormMacroEditor::Step(bool into)
{
    // Stepping from idle also clears logs and reconciles breakpoints, but leaves the log tab as it
    // is.
    if (!FScriptEngine->Executing()) {
        ClearLogs();
        SyncBreakpoints();
    }
    if (into)
        FScriptEngine->StepInto();
    else
        FScriptEngine->StepOver();
    AfterHostCall();
}

void TFormMacroEditor::Stop()
{
    FScriptEngine->Stop();
}

void TFormMacroEditor::AfterHostCall()
{
    // Runs after every engine call returns, whether it finished, paused or was stopped.
    RefreshMacroActions();
    Repaint();
    if (FPendingClose >= 0 && !FScriptEngine->Executing()) {
        // The run has unwound: the close asked for meanwhile goes on (with its save question).
        const int result = FPendingClose;
        const bool ending = FPendingEnding;
        FPendingClose = -1;
        FPendingEnding = false;
        // The zero timer delays the close until the current stack has unwound to the event loop.
        QTimer::singleShot(0, this, [this, result, ending] {
            // At the program's end the text is saved unasked; a failed save keeps the window.
            if (!ending) {
                done(result);
            } else if (!IsModified() || Save()) {
                QDialog::done(result);
                // The end this window held up goes on.
                QTimer::singleShot(0, qApp, &QCoreApplication::quit);
            }
        });
    }
}

void TFormMacroEditor::ToggleBreakpoint()
{
    QsciScintilla *e = Editor();
    int line = 0;
    int column = 0;
    e->getCursorPosition(&line, &column);
    const int hostLine = line + 1;
    // The marker follows the engine's state before the toggle: it is re-added only where the
    // engine had no breakpoint. FHostBreakpoints then copies the engine's state after the toggle.
    e->markerDelete(line, BreakpointMarker);
    if (!FScriptEngine->HasBreakpoint(hostLine))
        e->markerAdd(line, BreakpointMarker);
    FScriptEngine->ToogleBreakpoint(hostLine);
    if (FScriptEngine->HasBreakpoint(hostLine))
        FHostBreakpoints.insert(hostLine);
    else
        FHostBreakpoints.remove(hostLine);
    Repaint();
}

void TFormMacroEditor::Decompile()
{
    if (FScriptEngine->Executing())
        return; // the host compiles nothing during a run
    // Compile(false) only checks; a failed check leaves the logs as the notifications filled them.
    if (!FScriptEngine->Compile(false))
        return;
    QString listing = FScriptEngine->Engine().Disassemble();
    // Dropping the final newline stops split from adding an empty last row.
    if (listing.endsWith(u'\n'))
        listing.chop(1);
    FLogs->SetLines(TMacroLogs::lgDebugger, listing.split(u'\n'));
    ShowLog(1);
}

void TFormMacroEditor::ShowLog(int mode)
{
    // Mode 0 is output and mode 1 the debugger, whose tab is added on first use. Mode 2 shows
    // output only when output is already the current tab, so messages do not pull the view off the
    // debugger tab.
    if (mode == 2) {
        if (tbcLogs->currentIndex() != 0)
            return;
        mode = 0;
    }
    if (mode == 1 && tbcLogs->count() < 2)
        tbcLogs->addTab(QStringLiteral("Debugger"));
    tbcLogs->setCurrentIndex(mode);
    FLogs->Show(mode);
    ScrollLogSoon();
}

void TFormMacroEditor::ScrollLogSoon()
{
    // Once per burst of lines, not for each of a million.
    if (!FLogScroll->isActive())
        FLogScroll->start();
}

void TFormMacroEditor::JumpToLogLine(int row)
{
    int line = 0;
    int column = 0;
    // Log lines that carry no source position are ignored.
    if (!LogLinePosition(FLogs->Line(FLogs->Shown(), row), &line, &column))
        return;
    SetCaret(line, column);
    EnsureCaretVisible();
    FocusEditor();
}

void TFormMacroEditor::ObServerNotification(int typeId, int actionId, std::intptr_t dataPtr)
{
    if (typeId == korvel::otApplication) {
        // Busy begin and end are counted here; other application notifications go to the base
        // class.
        if (actionId == korvel::oaBusyBegin)
            SetBusy(true);
        else if (actionId == korvel::oaBusyEnd)
            SetBusy(false);
        else
            TFormEditorBase::ObServerNotification(typeId, actionId, dataPtr);
        return;
    }
    if (typeId != korvel::otScript)
        return;
    // For text notifications dataPtr points to a QString; zero gives an empty text.
    const auto text = [dataPtr] { return dataPtr ? *reinterpret_cast<const QString *>(dataPtr) : QString(); };
    switch (actionId) {
    case korvel::osIdle:
        RefreshMacroActions();
        break;
    case korvel::osFailed:
        // Marks the failure on the first output line instead of adding a new one.
        FLogs->AppendToFirstLine(TMacroLogs::lgOutput, QStringLiteral("failed"));
        ShowLog(0);
        SetStatus(QStringLiteral("Failed!"));
        break;
    case korvel::osFinished:
        SetStatus(QStringLiteral("Idle."));
        break;
    case korvel::osCompiling:
        FLogs->Append(TMacroLogs::lgOutput, QStringLiteral("Compiling..."));
        ShowLog(0);
        SetStatus(QStringLiteral("Compiling.."));
        break;
    case korvel::osCompiled:
        FLogs->Append(TMacroLogs::lgOutput, QStringLiteral("Succesfully compiled"));
        ShowLog(0);
        break;
    case korvel::osRunning:
        FLogs->Append(TMacroLogs::lgOutput, QStringLiteral("Executing..."));
        ShowLog(0);
        SetStatus(QStringLiteral("Running.."));
        break;
    case korvel::osExecuted:
        FLogs->Append(TMacroLogs::lgOutput, QStringLiteral("Succesfully executed"));
        // Mode 2, so the debugger tab stays in front if it is showing.
        ShowLog(2);
        break;
    case korvel::osMessage:
        FLogs->Append(TMacroLogs::lgOutput, text());
        ShowLog(2);
        break;
    case korvel::osDebugOutput:
        FLogs->Append(TMacroLogs::lgDebugger, text());
        ShowLog(1);
        break;
    case korvel::osVariables:
        FLogs->MergeVariables(TMacroLogs::lgDebugger, text());
        ShowLog(1);
        break;
    default:
        break;
    }
}

// ---- export, encryption ----

bool TFormMacroEditor::ExportHtmlTo(const QString &fileName, QString *error)
{
    const QString html = ExportHtml(Editor(), QStringLiteral("Macro"), 13);
    return korvel::SaveFileAtomically(fileName, html.toUtf8(), error);
}

void TFormMacroEditor::ExportAsHtml()
{
    const QString title = QStringLiteral("Als HTML exportieren...");
    const QStringList filters = QtFileFilters(QStringLiteral("HTML-Datei (*.htm;*.html)|*.htm;*.html"));
    const QString folder = QFileInfo(FFileName).absolutePath();
    QString chosen;
    // Uses the application's dialog service when there is one, otherwise a plain Qt save dialog.
    if (IUIServices *ui = ToolServices().UI) {
        if (!ui->SaveFileDialog(title, filters, QStringLiteral("html"), folder, chosen))
            return;
    } else {
        QFileDialog dialog(this, title, folder);
        dialog.setAcceptMode(QFileDialog::AcceptSave);
        dialog.setNameFilters(filters);
        dialog.setDefaultSuffix(QStringLiteral("html"));
        if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
            return;
        chosen = dialog.selectedFiles().constFirst();
    }
    QString error;
    if (!ExportHtmlTo(chosen, &error))
        ShowError(QStringLiteral("Die Datei konnte nicht gespeichert werden: %1").arg(error));
}

bool TFormMacroEditor::EncryptText(const QString &text, QString *error)
{
    TScriptGlobals *globals = TDataModScript::Services().Globals;
    const TTextServices services = globals ? globals->TextServices() : TTextServices();
    TTextCipher cipher;
    QString reason;
    // When the cipher cannot be set up, the selection and clipboard stay unchanged and only the
    // reason is returned.
    if (!InitMacroCipher(services, cipher, &reason)) {
        if (error)
            *error = reason;
        return false;
    }
    const QString encrypted = cipher.Encrypt(text);
    // The encrypted text both replaces the selection and goes onto the clipboard.
    QApplication::clipboard()->setText(encrypted);
    Editor()->replaceSelectedText(encrypted);
    return true;
}

void TFormMacroEditor::EncryptSelection()
{
    QInputDialog dialog(this);
    dialog.setWindowTitle(QStringLiteral("Text verschlüsseln"));
    dialog.setLabelText(QStringLiteral("Zu verschlüsselnder Text:"));
    dialog.setInputMode(QInputDialog::TextInput);
    // Both the pre-filled selection and the typed text are limited to 255 characters; the limit on
    // typing needs the dialog's line edit, found by findChild.
    dialog.setTextValue(Editor()->selectedText().left(255));
    if (auto *edit = dialog.findChild<QLineEdit *>())
        edit->setMaxLength(255);
    if (dialog.exec() != QDialog::Accepted)
        return;
    QString error;
    if (!EncryptText(dialog.textValue(), &error))
        ShowError(error);
}

// ---- window ----

bool TFormMacroEditor::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == Editor()) {
        if (event->type() == QEvent::KeyPress) {
            auto *key = static_cast<QKeyEvent *>(event);
            // The open proposal list gets the keys it handles first.
            if (synCplProposal->HandleKey(key))
                return true;
            // The keypad modifier is masked off, so keys from the number pad match too.
            const Qt::KeyboardModifiers mods = key->modifiers() & ~Qt::KeypadModifier;
            if (key->key() == Qt::Key_Space && mods == Qt::ControlModifier) {
                synCplProposal->Open();
                return true;
            }
            if (key->key() == Qt::Key_Escape && mods == Qt::NoModifier)
                Stop(); // then closes as the surface does
        } else if (event->type() == QEvent::FocusOut) {
            // Losing focus closes the proposal list.
            synCplProposal->Close();
        }
    }
    return TFormEditorBase::eventFilter(watched, event);
}

void TFormMacroEditor::done(int result)
{
    if (FScriptEngine->Executing()) {
        // The run is on the stack below: stop it, close once it has returned.
        FPendingClose = result;
        FPendingEnding = FPendingEnding || IsEnding();
        Stop();
        return;
    }
    synCplProposal->Close();
    TFormEditorBase::done(result);
}

void TFormMacroEditor::showEvent(QShowEvent *event)
{
    // Sizing happens only on the first show; later shows keep what the user set.
    if (!FSized) {
        FSized = true;
        setMinimumSize(ScaleSize(600), ScaleSize(400));
        const TMacroEditorSettings *settings = Settings();
        const QSize screen = QApplication::primaryScreen() ? QApplication::primaryScreen()->availableSize() : QSize(1920, 1080);
        // A stored 0 means no value, so defaults are used. The resize is then capped to the
        // screen's available area.
        const int width = settings && settings->Width ? int(settings->Width) : ScaleSize(800);
        const int height = settings && settings->Height ? int(settings->Height) : ScaleSize(600);
        resize(std::min(width, screen.width()), std::min(height, screen.height()));
        const int fontSize = settings && settings->FontSize ? int(settings->FontSize) : 12;
        SetFontSize(std::clamp(fontSize, MinFontSize, MaxFontSize));
        QFont logFont = lbxLogs->font();
        logFont.setPointSize(FontSize());
        lbxLogs->setFont(logFont);
        // The pane starts above SmallestLogsHeight, and the editor gets the rest of the window, at
        // least 1 pixel.
        const int logs = std::max(settings && settings->Logs ? int(settings->Logs) : ScaleSize(150), SmallestLogsHeight() + 1);
        splDebug->setSizes({std::max(1, this->height() - logs), logs});
        FSplitterSizes = splDebug->sizes();
    }
    TFormEditorBase::showEvent(event);
}

void TFormMacroEditor::StoreSettings()
{
    if (TMacroEditorSettings *settings = Settings()) {
        settings->Height = quint32(height());
        settings->Width = quint32(width());
        settings->Logs = quint32(LogsHeight());
        settings->FontSize = quint32(FontSize());
    }
    SaveToolSettings();
}

bool TFormMacroEditor::Execute(const QString &fileName)
{
    // An existing instance is brought to the front instead of opening a second one, and the call
    // returns false.
    if (BringToFront(FInstance.data()))
        return false;
    auto *form = new TFormMacroEditor(nullptr);
    QString error;
    if (!form->LoadFile(fileName, &error)) {
        // On a failed load the window is deleted before it is ever shown; the message names the
        // located path.
        delete form;
        bool userPath = false;
        const QString path = TDataModScript::LocateFullPath(fileName, userPath);
        QMessageBox box(QMessageBox::Warning, Caption(),
                        QStringLiteral("Die Datei %1 konnte nicht geöffnet werden: %2").arg(path, error), QMessageBox::Ok);
        box.exec();
        return false;
    }
    FInstance = form;
    const int result = form->exec();
    // The window is checked through a guarded pointer after exec, and its settings are stored and
    // it is deleted only if it still exists.
    const QPointer<TFormMacroEditor> guard(form);
    if (guard) {
        form->StoreSettings();
        delete form;
    }
    // True only when the dialog ended as accepted.
    return result == QDialog::Accepted;
}

} // namespace ziven
