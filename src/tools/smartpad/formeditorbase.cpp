/*
 * Builds a top-level editor window around a QsciScintilla. It has a gutter with ten bookmarks,
 * line numbers and a bar marking changed and saved lines, actions shared by a toolbar and a
 * context menu, and keys caught by an event filter on the editor. Search and replace keep their
 * options in the shared SmartPad settings, which find-again reuses, and run SearchReplace with a
 * confirmation dialog. Saving trims trailing blanks, calls SaveContent and turns change marks into
 * saved marks. done() asks before a modified window closes, or saves without asking while the
 * program ends.
 */
#include "formeditorbase.h"

#include "linkhighlighter.h"
#include "smartpadfile.h"

#include <ui/widgets/questionbox.h>
#include <app/scaling.h>
#include <app/settings.h>
#include <korvel/kvexception.h>
#include <tools/search/formconfirmreplace.h>
#include <tools/search/formsearchtext.h>
#include <tools/toolservices.h>

#include <Qsci/qscicommand.h>
#include <Qsci/qscicommandset.h>
#include <Qsci/qscilexer.h>
#include <Qsci/qsciprinter.h>
#include <Qsci/qsciscintilla.h>

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QDesktopServices>
#include <QFontDatabase>
#include <QKeyEvent>
#include <QLabel>
#include <QLoggingCategory>
#include <QMenu>
#include <QMessageBox>
#include <QPainter>
#include <QProgressBar>
#include <QPrintDialog>
#include <QPushButton>
#include <QScrollBar>
#include <QSessionManager>
#include <QTimer>
#include <QToolBar>
#include <QToolButton>
#include <QToolTip>
#include <QUrl>
#include <QVBoxLayout>

namespace ziven {

Q_LOGGING_CATEGORY(lcEditor, "ziven.tools.editor")

namespace {

// Colours are stored in blue-green-red order.
QColor FromBgr(quint32 bgr)
{
    // The low byte is red: FromBgr(0x123456) gives red 0x56, green 0x34 and blue 0x12.
    return QColor(int(bgr & 0xFF), int((bgr >> 8) & 0xFF), int((bgr >> 16) & 0xFF));
}

TSmartPadSettings &SmartPadSettings()
{
    // Without a settings object the options live in this static fallback, so search options still
    // carry over between calls, but only within this process.
    static TSmartPadSettings fallback;
    TSettings *settings = ToolServices().Settings;
    return settings ? settings->SmartPad() : fallback;
}

constexpr int PrintTabWidth = 8;

bool HighlightActiveLineSetting()
{
    TSettings *settings = ToolServices().Settings;
    // Without settings, the active line is highlighted.
    return settings ? settings->HighlightActiveLine : true;
}

void SetHighlightActiveLineSetting(bool value)
{
    // Without a settings object, the choice is not kept.
    if (TSettings *settings = ToolServices().Settings)
        settings->HighlightActiveLine = value;
}

} // namespace

// Bookmark glyphs: the number on a coloured tag (the symbol fonts of the other platform are
// not here).
QImage TFormEditorBase::BookmarkGlyph(int number)
{
    QImage image(16, 16, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QColor(0x1F, 0x4E, 0x9A));
    painter.setBrush(number == 0 ? QColor(0xE0, 0x8E, 0x0B) : QColor(0x2F, 0x6F, 0xD0));
    painter.drawRoundedRect(QRectF(1.5, 1.5, 13, 13), 3, 3);
    QFont font = QFontDatabase::systemFont(QFontDatabase::GeneralFont);
    font.setPixelSize(11);
    font.setBold(true);
    painter.setFont(font);
    painter.setPen(Qt::white);
    // The number is drawn centred over the whole 16-pixel image; bookmark 0 gets a fill colour of
    // its own, and 1 to 9 share another.
    painter.drawText(QRect(0, 0, 16, 16), Qt::AlignCenter, QString::number(number));
    return image;
}

namespace {

// The digit of a key, also with Shift held (the shifted symbols of the number row).
int DigitOfKey(const QKeyEvent *event)
{
    const int key = event->key();
    // Without Shift, the key code is the digit itself.
    if (key >= Qt::Key_0 && key <= Qt::Key_9)
        return key - Qt::Key_0;
    static const QString shifted = QStringLiteral(")!@#$%^&*(=!\"§$%&/()");
    const quint32 scan = event->nativeScanCode();
    // Example: keycode 10 gives 1, 18 gives 9 and 19 gives 0.
    if (scan >= 10 && scan <= 19) // X11 keycodes of the number row, "1" to "0"
        return scan == 19 ? 0 : int(scan) - 9;
    const QString text = event->text();
    if (text.size() == 1) {
        // Only the first ten characters of the table map to a digit, and their position is the
        // digit; a character found later yields none.
        const qsizetype at = shifted.indexOf(text.at(0));
        if (at >= 0 && at < 10)
            return int(at);
    }
    return -1;
}

// Sees the application's quit request before Qt closes the windows for it.
class TQuitWatch : public QObject
{
public:
    TQuitWatch(QObject *parent, std::function<void()> onQuit) : QObject(parent), FOnQuit(std::move(onQuit)) {}

    bool eventFilter(QObject *watched, QEvent *event) override
    {
        // Only the application's own Quit event counts; returning false lets Qt handle it as
        // usual.
        if (watched == qApp && event->type() == QEvent::Quit)
            FOnQuit();
        return false;
    }

private:
    std::function<void()> FOnQuit;
};

class TEditorPrinter : public QsciPrinter
{
public:
    explicit TEditorPrinter(const QString &title) : QsciPrinter(QPrinter::HighResolution), FTitle(title) {}

    // drawing is false when a page is only being measured; the area is cut the same way in both
    // cases, so measured and printed pages break at the same lines.
    void formatPage(QPainter &painter, bool drawing, QRect &area, int pageNumber) override
    {
        QFont font(QStringLiteral("Arial"));
        font.setPixelSize(13);
        painter.setFont(font);
        const int lineHeight = painter.fontMetrics().height();
        const int indent = lineHeight / 4;
        if (drawing) {
            painter.setPen(Qt::black);
            painter.drawText(area.left() + indent, area.top() + painter.fontMetrics().ascent(), FTitle);
            painter.drawText(QRect(area.left(), area.bottom() - lineHeight, area.width() - indent, lineHeight),
                             Qt::AlignRight | Qt::AlignVCenter, QString::number(pageNumber));
        }
        // Example: a line height of 16 reserves 24 pixels at the top for the title and 24 at the
        // bottom for the page number, with a 4-pixel indent.
        area.setTop(area.top() + lineHeight + lineHeight / 2);
        area.setBottom(area.bottom() - lineHeight - lineHeight / 2);
    }

private:
    QString FTitle;
};

// Tabs replaced by blanks up to the next stop.
QString ExpandTabs(const QString &text, int tabWidth)
{
    QString expanded;
    for (const QChar ch : text) {
        // Stops count from the start of the expanded text: with width 4, "ab\tc" becomes "ab  c".
        // std::max keeps the modulo away from zero.
        if (ch == QLatin1Char('\t'))
            expanded += QString(tabWidth - expanded.size() % std::max(1, tabWidth), QLatin1Char(' '));
        else
            expanded += ch;
    }
    return expanded;
}

} // namespace

QString GermanShortcutText(const QKeySequence &sequence)
{
    // PortableText gives English names such as "Ctrl+S", which become German ones such as
    // "Strg+S".
    QString text = sequence.toString(QKeySequence::PortableText);
    text.replace(QLatin1String("Ctrl+"), QLatin1String("Strg+"));
    text.replace(QLatin1String("Shift+"), QLatin1String("Umschalt+"));
    // Keypad keys come out as "Num++" and "Num+-"; the blank sets the key apart from the "+" that
    // joins the parts.
    text.replace(QLatin1String("Num++"), QLatin1String("Num +"));
    text.replace(QLatin1String("Num+-"), QLatin1String("Num -"));
    // Only a shortcut that is Del alone becomes "Entf"; inside a combination such as "Strg+Del" it
    // stays as it is.
    if (text == QLatin1String("Del"))
        text = QStringLiteral("Entf");
    return text;
}

QString ActionHint(const QString &hint, const QKeySequence &shortcut)
{
    // Only hints ending in an open "<br><b>" take a shortcut; any other hint is returned
    // unchanged.
    if (!hint.endsWith(QLatin1String("<br><b>")))
        return hint;
    // Without a shortcut, the seven characters of "<br><b>" are cut off.
    if (shortcut.isEmpty())
        return hint.chopped(7);
    // Example: "Text drucken<br><b>" with Ctrl+P gives "Text drucken<br><b>(Strg+P)</b>".
    return hint + QLatin1Char('(') + GermanShortcutText(shortcut) + QStringLiteral(")</b>");
}

TFormEditorBase::TFormEditorBase(QWidget *parent)
    : QDialog(parent)
{
    // -1 marks a number without a bookmark; other values are marker handles returned by the
    // editor.
    FBookmarkHandles.fill(-1);
    FBookmarkColumns.fill(0);
    // A QDialog with the flags of a normal window: title bar, system menu, minimise, maximise and
    // close.
    setWindowFlags(Qt::Window | Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowMinMaxButtonsHint
                   | Qt::WindowCloseButtonHint);
    setSizeGripEnabled(true);

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    // The order matters: CreateAction clears keys in this editor's command set, so the editor must
    // exist first, and the toolbar adds actions that must already exist.
    FEditor = new QsciScintilla(this);
    SetupEditor();
    CreateActions();
    CreateToolBarAndMenus();
    layout->addWidget(tbrMain);
    layout->addWidget(FEditor, 1);

    // Registers for application notifications, which arrive in ObServerNotification.
    if (korvel::TKVObServer *bus = ToolServices().ObServer)
        bus->RegisterNotifications(this, {korvel::otApplication});
    // Ending the program closes every window: the text is then saved without the question. A
    // quit that another window refuses must not leave the flag behind.
    qApp->installEventFilter(new TQuitWatch(this, [this] {
        FEnding = true;
        QTimer::singleShot(0, this, [this] { FEnding = false; });
    }));
#ifndef QT_NO_SESSIONMANAGER
    // Before a logout the session manager asks for unsaved data, and a modified text is saved
    // without a question.
    connect(qApp, &QGuiApplication::commitDataRequest, this, [this](QSessionManager &manager) {
        if (!IsModified())
            return;
        QString error;
        if (SaveText(&error))
            return;
        // The logout would take the text with it: ask the session to stay.
        if (manager.allowsErrorInteraction()) {
            ShowError(QStringLiteral("Die Datei konnte nicht gespeichert werden: %1").arg(error));
            // release() ends the interaction after the message; cancel() then asks the session to
            // stop the logout.
            manager.release();
        }
        manager.cancel();
    });
#endif
    // Signals connected earlier reached RefreshActions before the actions existed, and it returned
    // at once; this call sets the first real state.
    RefreshActions();
}

TFormEditorBase::~TFormEditorBase()
{
    if (korvel::TKVObServer *bus = ToolServices().ObServer) {
        if (bus->IsRegistered(this))
            bus->UnregisterNotifications(this);
    }
}

void TFormEditorBase::SetupEditor()
{
    QsciScintilla *e = FEditor;
    // Positions are then UTF-8 byte offsets, which the search code converts to and from QString
    // offsets.
    e->setUtf8(true);
    e->setFrameShape(QFrame::NoFrame);
    FHighlighter = new TLinkHighlighter(e);
    // FLexer is the lexer in use and differs from FHighlighter only after SetLexer installs
    // another one; several places compare the two to tell link highlighting from other lexers.
    FLexer = FHighlighter;
    FFont = FHighlighter->font(TLinkHighlighter::stDefault);
    e->setLexer(FHighlighter);

    // Gutter: bookmarks, line numbers, modification bar.
    e->setMarginType(0, QsciScintilla::SymbolMargin);
    e->setMarginWidth(0, 18);
    // The mask 0x3FF lets markers 0 to 9 show in this margin; margin 2 shows only the two change
    // markers, and the number margin shows none.
    e->setMarginMarkerMask(0, 0x3FF);
    // Sensitive, so a click here emits marginClicked instead of moving the caret.
    e->setMarginSensitivity(0, true);
    e->setMarginType(1, QsciScintilla::NumberMargin);
    e->setMarginMarkerMask(1, 0);
    e->setMarginType(2, QsciScintilla::SymbolMargin);
    e->setMarginWidth(2, 4);
    e->setMarginMarkerMask(2, (1 << ModifiedMarker) | (1 << SavedMarker));
    e->setMarginsBackgroundColor(FromBgr(15263976));
    e->setMarginsForegroundColor(QColor(0x60, 0x60, 0x60));
    // One marker number per bookmark, BookmarkMarker0 + n for bookmark n, each with its own glyph.
    for (int i = 0; i < 10; ++i)
        e->markerDefine(BookmarkGlyph(i), BookmarkMarker0 + i);
    e->markerDefine(QsciScintilla::FullRectangle, ModifiedMarker);
    e->setMarkerBackgroundColor(FromBgr(6723839), ModifiedMarker);
    e->setMarkerForegroundColor(FromBgr(6723839), ModifiedMarker);
    e->markerDefine(QsciScintilla::FullRectangle, SavedMarker);
    e->setMarkerBackgroundColor(FromBgr(1159957), SavedMarker);
    e->setMarkerForegroundColor(FromBgr(1159957), SavedMarker);

    e->setEdgeMode(QsciScintilla::EdgeLine);
    e->setEdgeColumn(80);
    e->setEdgeColor(FromBgr(16440004));

    // Indent steps of 2, made of spaces; Tab and Backspace inside leading blanks indent and
    // unindent.
    e->setTabWidth(2);
    e->setIndentationsUseTabs(false);
    e->setAutoIndent(true);
    e->setTabIndents(true);
    e->setBackspaceUnindents(true);
    // Alt+drag selects a column; Alt+Shift+arrows too, where the window manager takes Alt+drag.
    e->SendScintilla(QsciScintillaBase::SCI_SETRECTANGULARSELECTIONMODIFIER, 4UL /* SCMOD_ALT */);
    // The scroll width starts at 1 pixel and grows to the widest line shown, so the horizontal bar
    // fits the text seen so far.
    e->SendScintilla(QsciScintillaBase::SCI_SETSCROLLWIDTHTRACKING, 1UL);
    e->SendScintilla(QsciScintillaBase::SCI_SETSCROLLWIDTH, 1UL);
    // Off: the view may scroll past the last line.
    e->SendScintilla(QsciScintillaBase::SCI_SETENDATLASTLINE, 0UL);
    // The caret may stand past the end of a line (a line trimmed under it keeps its column).
    e->SendScintilla(QsciScintillaBase::SCI_SETVIRTUALSPACEOPTIONS,
                     static_cast<unsigned long>(QsciScintillaBase::SCVS_RECTANGULARSELECTION | QsciScintillaBase::SCVS_USERACCESSIBLE));
    // Only the link style reacts as a hot spot, underlined while the pointer is over it.
    e->SendScintilla(QsciScintillaBase::SCI_STYLESETHOTSPOT, long(TLinkHighlighter::stLink), 1L);
    e->SendScintilla(QsciScintillaBase::SCI_SETHOTSPOTACTIVEUNDERLINE, 1UL);
    e->setCaretLineVisible(true);
    e->setContextMenuPolicy(Qt::CustomContextMenu);
    // The dialog sees the editor's keys in eventFilter before the editor does.
    e->installEventFilter(this);

    // More lines may need a wider number margin.
    connect(e, &QsciScintilla::linesChanged, this, &TFormEditorBase::UpdateGutterWidth);
    // Only position, type and lines added are passed on, which is all OnModified needs for the
    // change bar.
    connect(e, &QsciScintillaBase::SCN_MODIFIED, this,
            [this](int position, int type, const char *, int, int added, int, int, int, int, int) {
                OnModified(position, type, added);
            });
    connect(e, &QsciScintillaBase::SCN_HOTSPOTCLICK, this, [this](int position, int modifiers) {
        // Only Ctrl+click follows a link, and only with the own highlighter in place, since other
        // lexers use the link's style number for something else.
        if (!(modifiers & 2 /* SCMOD_CTRL */) || FLexer != FHighlighter)
            return;
        QString link = FHighlighter->LinkAt(position);
        if (link.isEmpty())
            return;
        if (link.startsWith(QLatin1String("www."), Qt::CaseInsensitive))
            link.prepend(QLatin1String("http://"));
        QDesktopServices::openUrl(QUrl::fromUserInput(link));
    });
    // Only margin 0 holds bookmarks; every bookmark on the clicked line is cleared, not only the
    // first.
    connect(e, &QsciScintilla::marginClicked, this, [this](int margin, int line, Qt::KeyboardModifiers) {
        if (margin != 0)
            return;
        // A click on a bookmark glyph clears it.
        for (int n = 0; n < 10; ++n)
            if (BookmarkLine(n) == line)
                ClearBookmark(n);
    });
    connect(e, &QsciScintilla::customContextMenuRequested, this,
            [this](const QPoint &pos) { ppmEditor->popup(FEditor->mapToGlobal(pos)); });
    connect(e, &QsciScintilla::modificationChanged, this, &TFormEditorBase::RefreshActions);
    // Changes to text and selection alter which actions apply, so each one refreshes them.
    connect(e, &QsciScintilla::textChanged, this, &TFormEditorBase::RefreshActions);
    connect(e, &QsciScintilla::selectionChanged, this, &TFormEditorBase::RefreshActions);
    // sliderMoved passes the bar's new value, the top display line, which ShowScrollHint turns
    // into document line numbers.
    connect(e->verticalScrollBar(), &QScrollBar::sliderMoved, this, &TFormEditorBase::ShowScrollHint);
    connect(e->verticalScrollBar(), &QScrollBar::sliderReleased, this, [this] {
        if (FScrollHint)
            FScrollHint->hide();
    });

    // Both need the editor set up above: the caret line colour and the first width of the number
    // margin.
    ApplyActiveLineColor();
    UpdateGutterWidth();
}

QAction *TFormEditorBase::CreateAction(const QString &caption, const QString &hint, const QList<QKeySequence> &keys)
{
    auto *action = new QAction(caption, this);
    // The hint may have two parts split by "|": the tooltip before it and the status-bar text
    // after it.
    const qsizetype bar = hint.indexOf(QLatin1Char('|'));
    const QString shortHint = bar < 0 ? hint : hint.left(bar);
    action->setToolTip(ActionHint(shortHint, keys.value(0)));
    // Without a "|", the status text is the tooltip text without its "<br><b>". Example:
    // "Rückgängig<br><b>|Letzte Aktion rückgängig machen" with Ctrl+Z gives the tooltip
    // "Rückgängig<br><b>(Strg+Z)</b>" and the text after the bar as status text.
    action->setStatusTip(bar < 0 ? QString(shortHint).remove(QStringLiteral("<br><b>")) : hint.mid(bar + 1));
    if (!keys.isEmpty())
        action->setShortcuts(keys);
    // With window context and the action added to the dialog, the keys work wherever focus is in
    // this window, even when no menu shows the action.
    action->setShortcutContext(Qt::WindowShortcut);
    addAction(action);
    // The editor's own key bindings would take these keys before the action (Ctrl+L would cut
    // a line, Ctrl+Num+ zoom): the action owns them.
    QsciCommandSet *commands = FEditor->standardCommands();
    for (const QKeySequence &sequence : keys) {
        // Only the first key of a sequence is compared; every action created in this file uses
        // one-key sequences.
        const int key = sequence[0].toCombined();
        for (QsciCommand *command : commands->commands()) {
            // Both the main and the alternate binding are cleared on every command bound to the
            // key; the actions for undo, copy and the like call the editor's slots themselves.
            if (command->key() == key)
                command->setKey(0);
            if (command->alternateKey() == key)
                command->setAlternateKey(0);
        }
    }
    return action;
}

void TFormEditorBase::CreateActions()
{
    // Keys default to none, for actions reached only through menus and buttons.
    const auto make = [this](const QString &caption, const QString &hint, const QList<QKeySequence> &keys = {}) {
        return CreateAction(caption, hint, keys);
    };
    using K = QKeySequence;
    xctSave = make(QStringLiteral("&Speichern"), QStringLiteral("Änderungen speichern<br><b>"), {K(Qt::CTRL | Qt::Key_S)});
    xctPrint = make(QStringLiteral("&Drucken"), QStringLiteral("Text drucken<br><b>"), {K(Qt::CTRL | Qt::Key_P)});
    xctUndo = make(QStringLiteral("&Rückgängig"), QStringLiteral("Rückgängig<br><b>|Letzte Aktion rückgängig machen"),
                   {K(Qt::CTRL | Qt::Key_Z)});
    xctRedo = make(QStringLiteral("&Wiederherstellen"),
                   QStringLiteral("Wiederherstellen<br><b>|Letzte Aktion wiederherstellen"),
                   {K(Qt::CTRL | Qt::ALT | Qt::Key_Z)});
    xctCut = make(QStringLiteral("&Ausschneiden"),
                  QStringLiteral("Ausschneiden<br><b>|Markiertes Objekt in die Zwischenablage verschieben"),
                  {K(Qt::CTRL | Qt::Key_X)});
    xctCopy = make(QStringLiteral("&Kopieren"),
                   QStringLiteral("Kopieren<br><b>|Markiertes Objekt in die Zwischenablage kopieren"),
                   {K(Qt::CTRL | Qt::Key_C)});
    xctPaste = make(QStringLiteral("&Einfügen"), QStringLiteral("Einfügen<br><b>|Inhalt der Zwischenablage einfügen"),
                    {K(Qt::CTRL | Qt::Key_V)});
    xctSelectAll = make(QStringLiteral("Alles &markieren"),
                        QStringLiteral("Alles markieren<br><b>|Markiert das gesamte Dokument"), {K(Qt::CTRL | Qt::Key_A)});
    xctDelete = make(QStringLiteral("&Löschen"), QStringLiteral("Löschen<br><b>|Auswahl löschen"), {K(Qt::Key_Delete)});
    xctSearch = make(QStringLiteral("Suchen"), QStringLiteral("Text suchen...<br><b>"), {K(Qt::CTRL | Qt::Key_F)});
    xctSearchNext = make(QStringLiteral("Nächster Treffer"), QStringLiteral("Nächsten Treffer finden<br><b>"),
                         {K(Qt::Key_F3), K(Qt::CTRL | Qt::Key_L)});
    xctSearchPrev = make(QStringLiteral("Vorheriger Treffer"), QStringLiteral("Vorherigen Treffer finden<br><b>"),
                         {K(Qt::SHIFT | Qt::Key_F3), K(Qt::SHIFT | Qt::CTRL | Qt::Key_L)});
    xctReplace = make(QStringLiteral("Ersetzen"), QStringLiteral("Text ersetzen...<br><b>"),
                      {K(Qt::CTRL | Qt::Key_R), K(Qt::CTRL | Qt::Key_H)});
    xctPasteSpecial = make(QStringLiteral("Einfügen (Spezial)"), QStringLiteral("Inhalt einfügen..."));
    xctPasteSeparator = make(QStringLiteral("Trennzeile"), QStringLiteral("Trennzeile einfügen..."));
    xctViewStayOnTop = make(QStringLiteral("Immer im Vordergrund"), QStringLiteral("Fenster immer im Vordergrund halten"));
    xctViewHightlightActiveLine = make(QStringLiteral("Aktive Zeile hervorheben"),
                                       QStringLiteral("Aktive Editor-Zeile farblich hervorheben"));
    xctViewWordWrap = make(QStringLiteral("Zeilen umbrechen"), QStringLiteral("Zeilen in der Breite umbrechen"));
    xctViewFont = make(QStringLiteral("Darstellung"), QStringLiteral("Darstellung anpassen<br><b>"));
    xctViewFontInc = make(QStringLiteral("Schrift vergrößern"), QStringLiteral("Schrift vergrößern"),
                          {K(QKeyCombination(Qt::ControlModifier | Qt::KeypadModifier, Qt::Key_Plus))});
    xctViewFontDec = make(QStringLiteral("Schrift verkleinern"), QStringLiteral("Schrift verkleinern"),
                          {K(QKeyCombination(Qt::ControlModifier | Qt::KeypadModifier, Qt::Key_Minus))});

    xctViewStayOnTop->setCheckable(true);
    xctViewHightlightActiveLine->setCheckable(true);
    xctViewHightlightActiveLine->setChecked(HighlightActiveLineSetting());
    xctViewWordWrap->setCheckable(true);

    // Save's result is not needed here, since Save has already shown any failure.
    connect(xctSave, &QAction::triggered, this, [this] { Save(); });
    connect(xctPrint, &QAction::triggered, this, &TFormEditorBase::Print);
    connect(xctUndo, &QAction::triggered, FEditor, &QsciScintilla::undo);
    connect(xctRedo, &QAction::triggered, FEditor, &QsciScintilla::redo);
    connect(xctCut, &QAction::triggered, FEditor, &QsciScintilla::cut);
    connect(xctCopy, &QAction::triggered, FEditor, &QsciScintilla::copy);
    connect(xctPaste, &QAction::triggered, FEditor, &QsciScintilla::paste);
    connect(xctSelectAll, &QAction::triggered, FEditor, [this] { FEditor->selectAll(true); });
    connect(xctDelete, &QAction::triggered, FEditor, [this] {
        // Without a selection, the character after the caret is deleted, as the Delete key does.
        if (FEditor->hasSelectedText())
            FEditor->removeSelectedText();
        else
            FEditor->SendScintilla(QsciScintillaBase::SCI_CLEAR);
    });
    connect(xctSearch, &QAction::triggered, this, [this] { ExecuteSearch(false); });
    connect(xctReplace, &QAction::triggered, this, [this] { ExecuteSearch(true); });
    connect(xctSearchNext, &QAction::triggered, this, [this] { SearchAgain(false); });
    connect(xctSearchPrev, &QAction::triggered, this, [this] { SearchAgain(true); });
    connect(xctPasteSeparator, &QAction::triggered, this, &TFormEditorBase::PasteSeparator);
    connect(xctViewStayOnTop, &QAction::toggled, this, [this](bool on) {
        const bool visible = isVisible();
        // Changing window flags hides a shown window, so it is shown again.
        setWindowFlag(Qt::WindowStaysOnTopHint, on);
        if (visible)
            show();
    });
    // triggered fires only on the user's click, not on setChecked, so only a real change is
    // written to the settings.
    connect(xctViewHightlightActiveLine, &QAction::triggered, this, [this](bool on) {
        SetHighlightActiveLineSetting(on);
        ApplyActiveLineColor();
    });
    connect(xctViewWordWrap, &QAction::toggled, this,
            [this](bool on) { FEditor->setWrapMode(on ? QsciScintilla::WrapWord : QsciScintilla::WrapNone); });
    connect(xctViewFont, &QAction::triggered, this, [this] { FEditor->setMarginsFont(FHighlighter->font(0)); });
    // Example: at 12 points Inc gives 13; at MaxFontSize the size stays.
    connect(xctViewFontInc, &QAction::triggered, this, [this] { SetFontSize(std::min(MaxFontSize, FontSize() + 1)); });
    connect(xctViewFontDec, &QAction::triggered, this, [this] { SetFontSize(std::max(MinFontSize, FontSize() - 1)); });
}

void TFormEditorBase::CreateToolBarAndMenus()
{
    tbrMain = new QToolBar(this);
    tbrMain->setIconSize(QSize(16, 16));
    tbrMain->addAction(xctSave);
    tbrMain->addAction(xctPrint);
    tbrMain->addSeparator();
    tbrMain->addAction(xctUndo);
    tbrMain->addAction(xctRedo);
    tbrMain->addSeparator();
    tbrMain->addAction(xctCut);
    tbrMain->addAction(xctCopy);
    tbrMain->addAction(xctPaste);
    tbrMain->addSeparator();
    tbrMain->addAction(xctSearch);
    tbrMain->addAction(xctSearchNext);
    tbrMain->addAction(xctSearchPrev);
    tbrMain->addSeparator();
    tbrMain->addAction(xctReplace);
    tbrMain->addSeparator();

    auto *fontMenu = new QMenu(this);
    fontMenu->addAction(xctViewFontInc);
    fontMenu->addAction(xctViewFontDec);
    // A tool button whose menu holds larger and smaller fonts; InstantPopup opens the menu on a
    // click and does not trigger xctViewFont itself.
    FFontButton = new QToolButton(tbrMain);
    FFontButton->setDefaultAction(xctViewFont);
    FFontButton->setMenu(fontMenu);
    FFontButton->setPopupMode(QToolButton::InstantPopup);
    tbrMain->addWidget(FFontButton);
    tbrMain->addAction(xctViewStayOnTop);
    tbrMain->addAction(xctViewHightlightActiveLine);
    tbrMain->addAction(xctViewWordWrap);

    // Icons from the desktop's theme; without a theme the toolbar shows the captions.
    bool allIcons = true;
    const auto icon = [&allIcons](QAction *action, const char *name) {
        QIcon themed = QIcon::fromTheme(QLatin1String(name));
        if (themed.isNull())
            themed = QIcon::fromTheme(QLatin1String(name) + QLatin1String("-symbolic"));
        // One missing icon switches every button to captions, so the bar never mixes icons and
        // text.
        if (themed.isNull())
            allIcons = false;
        else
            action->setIcon(themed);
    };
    icon(xctSave, "document-save");
    icon(xctPrint, "document-print");
    icon(xctUndo, "edit-undo");
    icon(xctRedo, "edit-redo");
    icon(xctCut, "edit-cut");
    icon(xctCopy, "edit-copy");
    icon(xctPaste, "edit-paste");
    icon(xctSearch, "edit-find");
    icon(xctSearchNext, "go-down");
    icon(xctSearchPrev, "go-up");
    icon(xctReplace, "edit-find-replace");
    icon(xctViewFont, "preferences-desktop-font");
    icon(xctViewStayOnTop, "view-pin");
    icon(xctViewHightlightActiveLine, "format-justify-fill");
    icon(xctViewWordWrap, "view-wrapped");
    const Qt::ToolButtonStyle buttonStyle = allIcons ? Qt::ToolButtonIconOnly : Qt::ToolButtonTextOnly;
    tbrMain->setToolButtonStyle(buttonStyle);
    FFontButton->setToolButtonStyle(buttonStyle);

    auto *pasteSpecial = new QMenu(this);
    pasteSpecial->addAction(xctPasteSeparator);
    // Paste special opens its own submenu, which holds only the separator line.
    xctPasteSpecial->setMenu(pasteSpecial);

    ppmEditor = new QMenu(this);
    ppmEditor->addAction(xctUndo);
    ppmEditor->addAction(xctRedo);
    ppmEditor->addSeparator();
    ppmEditor->addAction(xctCut);
    ppmEditor->addAction(xctCopy);
    ppmEditor->addAction(xctPaste);
    ppmEditor->addAction(xctPasteSpecial);
    // "&&" shows one "&"; the disabled item serves as a heading above the search actions.
    QAction *caption = ppmEditor->addAction(QStringLiteral("- Suchen && Ersetzen -"));
    caption->setEnabled(false);
    ppmEditor->addAction(xctSearch);
    ppmEditor->addAction(xctReplace);
    ppmEditor->addSeparator();
    ppmEditor->addAction(xctSearchNext);
    ppmEditor->addAction(xctSearchPrev);
}

QColor TFormEditorBase::ActiveLineColor()
{
    // The shared colour is kept light, so the text keeps its own colours on it.
    const TToolServices &services = ToolServices();
    // ActiveLineColor in the services is a callable that may be empty, in which case the palette's
    // highlight colour is used.
    return services.ActiveLineColor ? FromBgr(services.ActiveLineColor())
                                    : QApplication::palette().color(QPalette::Highlight);
}

void TFormEditorBase::ApplyActiveLineColor()
{
    const bool on = HighlightActiveLineSetting();
    // Off, the background is set to white and the caret line is hidden as well.
    FEditor->setCaretLineBackgroundColor(on ? ActiveLineColor() : QColor(Qt::white));
    // 256 is Scintilla's no-alpha value, so the colour replaces the line's background instead of
    // blending with it.
    FEditor->SendScintilla(QsciScintillaBase::SCI_SETCARETLINEBACKALPHA, 256UL /* opaque */);
    FEditor->setCaretLineVisible(on);
    // Repaints now, since only colours change and no text edit would trigger a repaint.
    FEditor->viewport()->update();
}

void TFormEditorBase::ShowScrollHint(int topDisplayLine)
{
    const long onScreen = FEditor->SendScintilla(QsciScintillaBase::SCI_LINESONSCREEN);
    const int lastLine = std::max(0, FEditor->lines() - 1);
    const auto docLine = [this, lastLine](long displayLine) {
        // Display lines differ from document lines when lines wrap; the clamp keeps the result
        // within 0..lastLine.
        return std::clamp(int(FEditor->SendScintilla(QsciScintillaBase::SCI_DOCLINEFROMVISIBLE, displayLine)), 0,
                          lastLine);
    };
    const int first = docLine(topDisplayLine);
    const int last = docLine(topDisplayLine + std::max(1L, onScreen) - 1);
    if (!FScrollHint) {
        // Created once and reused; the ToolTip flag makes it a frameless window floating above the
        // editor.
        FScrollHint = new QLabel(this, Qt::ToolTip);
        FScrollHint->setPalette(QToolTip::palette());
        FScrollHint->setFont(QToolTip::font());
        FScrollHint->setAutoFillBackground(true);
        FScrollHint->setFrameStyle(QFrame::Box | QFrame::Plain);
        FScrollHint->setMargin(3);
    }
    FScrollHint->setText(QStringLiteral("%1 - %2").arg(first + 1).arg(last + 1));
    FScrollHint->adjustSize();
    // Beside the bar, at the height of the mouse that drags it.
    const QScrollBar *bar = FEditor->verticalScrollBar();
    const QRect barRect(bar->mapToGlobal(QPoint(0, 0)), bar->size());
    // Centred on the pointer but kept within the bar; std::max keeps the range valid when the hint
    // is taller than the bar.
    const int y = std::clamp(QCursor::pos().y() - FScrollHint->height() / 2, barRect.top(),
                             std::max(barRect.top(), barRect.bottom() - FScrollHint->height()));
    // 4 pixels to the left of the bar.
    FScrollHint->move(barRect.left() - FScrollHint->width() - 4, y);
    FScrollHint->show();
    FScrollHint->raise();
}

void TFormEditorBase::UpdateGutterWidth()
{
    const int digits = std::max(2, int(QString::number(FEditor->lines()).size()));
    // The margin is as wide as a string of nines one digit longer than the line count, at least
    // three: 1234 lines give "99999".
    FEditor->setMarginWidth(1, QString(digits + 1, QLatin1Char('9')));
}

int TFormEditorBase::FontSize() const
{
    // The size lives in FFont, which ApplyFont hands on to the highlighter and the margins.
    return FFont.pointSize();
}

void TFormEditorBase::SetFontSize(int size)
{
    FFont.setPointSize(size);
    ApplyFont();
}

void TFormEditorBase::ApplyFont()
{
    if (FLexer == FHighlighter) {
        // The own highlighter takes the font for all its styles.
        FHighlighter->SetBaseFont(FFont);
    } else {
        // Other lexers get it style by style, each keeping its bold and italic.
        ApplyFontToLexer(FLexer, FFont);
    }
    // The margins follow the text, so line numbers match its size; the width update below then
    // fits the new digit width.
    FEditor->setMarginsFont(FFont);
    // Only links are hot spots; other highlighters use style 1 for their own purposes.
    FEditor->SendScintilla(QsciScintillaBase::SCI_STYLESETHOTSPOT, long(TLinkHighlighter::stLink),
                           FLexer == FHighlighter ? 1L : 0L);
    UpdateGutterWidth();
}

void TFormEditorBase::ApplyFontToLexer(QsciLexer *lexer, const QFont &base)
{
    for (int style = 0; style < 128; ++style) {
        // An empty description marks a style the lexer does not use.
        if (lexer->description(style).isEmpty())
            continue;
        const QFont own = lexer->font(style);
        QFont font = base;
        // Only family and size come from base; each style keeps its own bold and italic.
        font.setBold(own.bold());
        font.setItalic(own.italic());
        lexer->setFont(font, style);
    }
}

void TFormEditorBase::SetLexer(QsciLexer *lexer)
{
    // nullptr switches back to the own link highlighter.
    FLexer = lexer ? lexer : FHighlighter;
    // The editor styles the whole document when it takes a lexer, seconds for a large file: it
    // takes it over an empty document, and the text is styled later as far as it is shown.
    QsciScintilla *e = FEditor;
    const long anchor = e->SendScintilla(QsciScintillaBase::SCI_GETANCHOR);
    const long caret = e->SendScintilla(QsciScintillaBase::SCI_GETCURRENTPOS);
    const long firstLine = e->SendScintilla(QsciScintillaBase::SCI_GETFIRSTVISIBLELINE);
    const long xOffset = e->SendScintilla(QsciScintillaBase::SCI_GETXOFFSET);
    const long eolMode = e->SendScintilla(QsciScintillaBase::SCI_GETEOLMODE);
    auto *text = reinterpret_cast<void *>(e->SendScintilla(QsciScintillaBase::SCI_GETDOCPOINTER));
    // An extra reference on the text's document, so switching away from it below does not free it.
    e->SendScintilla(QsciScintillaBase::SCI_ADDREFDOCUMENT, 0UL, text);
    auto *empty = reinterpret_cast<void *>(e->SendScintilla(QsciScintillaBase::SCI_CREATEDOCUMENT));
    // The editor takes its own reference to the empty document; releasing the creation reference
    // leaves the editor as its only owner, so it is freed when replaced below.
    e->SendScintilla(QsciScintillaBase::SCI_SETDOCPOINTER, 0UL, empty);
    e->SendScintilla(QsciScintillaBase::SCI_RELEASEDOCUMENT, 0UL, empty);
    e->setLexer(FLexer);
    // Back to the text: the editor holds its own reference again, and the extra one is dropped
    // next.
    e->SendScintilla(QsciScintillaBase::SCI_SETDOCPOINTER, 0UL, text);
    e->SendScintilla(QsciScintillaBase::SCI_RELEASEDOCUMENT, 0UL, text);
    e->SendScintilla(QsciScintillaBase::SCI_SETEOLMODE, eolMode);
    // setLexer set language and keywords on the empty document, so they are set again on the
    // text's document.
    ApplyLexerToDocument();
    // Switching documents does not keep selection and scroll position, so they are restored from
    // the values read before.
    e->SendScintilla(QsciScintillaBase::SCI_SETSEL, anchor, caret);
    e->SendScintilla(QsciScintillaBase::SCI_SETFIRSTVISIBLELINE, firstLine);
    e->SendScintilla(QsciScintillaBase::SCI_SETXOFFSET, xOffset);
    // The new lexer gets the editor's font and the hot-spot setting that fits it.
    ApplyFont();
}

void TFormEditorBase::ApplyLexerToDocument()
{
    // What a lexer keeps in the document (its language, keywords and properties); the styles
    // belong to the view. The text counts as unstyled again (without clearing a style byte of
    // a large file: what is shown is styled anew before it is drawn).
    QsciScintilla *e = FEditor;
    // A lexer named by a language string is set by that name, otherwise by its numeric id.
    if (FLexer->lexer())
        e->SendScintilla(QsciScintillaBase::SCI_SETLEXERLANGUAGE, 0UL, FLexer->lexer());
    else
        e->SendScintilla(QsciScintillaBase::SCI_SETLEXER, static_cast<unsigned long>(FLexer->lexerId()));
    // The lexer's keyword sets 1 to 9 go to the editor's sets 0 to 8; a set the lexer lacks is
    // cleared with an empty string.
    for (int set = 0; set < 9; ++set) {
        const char *keywords = FLexer->keywords(set + 1);
        e->SendScintilla(QsciScintillaBase::SCI_SETKEYWORDS, static_cast<unsigned long>(set), keywords ? keywords : "");
    }
    // Pushes the lexer's properties into the document, which now holds its language.
    FLexer->refreshProperties();
    e->SendScintilla(QsciScintillaBase::SCI_STARTSTYLING, 0UL, 0L);
    e->viewport()->update();
}

bool TFormEditorBase::HasText() const
{
    // In pieces: a pointer to the whole text would move the editor's gap on every keystroke.
    const long length = FEditor->SendScintilla(QsciScintillaBase::SCI_GETLENGTH);
    constexpr long piece = 4096;
    // Example: a text of 10000 bytes is read as 4096, 4096 and 1808 bytes.
    for (long start = 0; start < length; start += piece) {
        const long count = std::min(piece, length - start);
        const auto *text = reinterpret_cast<const char *>(
            FEditor->SendScintilla(QsciScintillaBase::SCI_GETRANGEPOINTER, static_cast<unsigned long>(start), count));
        for (long i = 0; i < count; ++i) {
            const char c = text[i];
            // These are bytes of UTF-8, so any byte other than the six ASCII blanks counts as
            // text, including parts of multi-byte characters; an empty document gives false.
            if (c != ' ' && c != '\t' && c != '\r' && c != '\n' && c != '\v' && c != '\f')
                return true;
        }
    }
    return false;
}

// document must carry a reference the caller hands over: it is released after the swap, leaving
// the editor as its owner.
void TFormEditorBase::TakeDocument(void *document)
{
    // The editor widget keeps its first document for itself and releases it when it goes: it
    // must outlive the swaps, so it keeps a reference of ours.
    if (!FOwnDocumentKept) {
        // Done only on the first swap; later documents are released normally when SETDOCPOINTER
        // replaces them.
        FEditor->SendScintilla(QsciScintillaBase::SCI_ADDREFDOCUMENT, 0UL,
                               reinterpret_cast<void *>(FEditor->SendScintilla(QsciScintillaBase::SCI_GETDOCPOINTER)));
        FOwnDocumentKept = true;
    }
    // Line ends, tabs and indentation belong to the document: the new one takes the editor's.
    const long eolMode = FEditor->SendScintilla(QsciScintillaBase::SCI_GETEOLMODE);
    const int tabWidth = FEditor->tabWidth();
    const int indentWidth = FEditor->indentationWidth();
    const bool useTabs = FEditor->indentationsUseTabs();
    const bool tabIndents = FEditor->tabIndents();
    const bool backspaceUnindents = FEditor->backspaceUnindents();
    FEditor->SendScintilla(QsciScintillaBase::SCI_SETDOCPOINTER, 0UL, document);
    FEditor->SendScintilla(QsciScintillaBase::SCI_RELEASEDOCUMENT, 0UL, document);
    FEditor->SendScintilla(QsciScintillaBase::SCI_SETEOLMODE, eolMode);
    FEditor->setTabWidth(tabWidth);
    FEditor->setIndentationWidth(indentWidth);
    FEditor->setIndentationsUseTabs(useTabs);
    FEditor->setTabIndents(tabIndents);
    FEditor->setBackspaceUnindents(backspaceUnindents);
    // UTF-8 code page for the new document, matching setUtf8 in SetupEditor.
    FEditor->SendScintilla(QsciScintillaBase::SCI_SETCODEPAGE, 65001UL /* SC_CP_UTF8 */);
    FEditor->SendScintilla(QsciScintillaBase::SCI_SETUNDOCOLLECTION, 1UL);
    // The loaded text cannot be undone and counts as unmodified: the undo history is emptied and a
    // save point set at its current state.
    FEditor->SendScintilla(QsciScintillaBase::SCI_EMPTYUNDOBUFFER);
    FEditor->SendScintilla(QsciScintillaBase::SCI_SETSAVEPOINT);
    ApplyLexerToDocument();
    ClearModificationMarks();
    UpdateGutterWidth();
    RefreshActions();
}

void TFormEditorBase::OnModified(int position, int modificationType, int linesAdded)
{
    constexpr int insertOrDelete = QsciScintillaBase::SC_MOD_INSERTTEXT | QsciScintillaBase::SC_MOD_DELETETEXT;
    // While FLoading is set, and for changes other than inserts and deletes such as restyling, no
    // line is marked.
    if (FLoading || !(modificationType & insertOrDelete))
        return;
    const int first = int(FEditor->SendScintilla(QsciScintillaBase::SCI_LINEFROMPOSITION, long(position)));
    const int last = first + std::max(0, linesAdded);
    for (int line = first; line <= last && line < FEditor->lines(); ++line) {
        FEditor->markerDelete(line, SavedMarker);
        // The modified marker is added once per line; markerAdd would otherwise stack another copy
        // on every keystroke in that line.
        if (!(FEditor->markersAtLine(line) & (1u << ModifiedMarker)))
            FEditor->markerAdd(line, ModifiedMarker);
    }
}

void TFormEditorBase::MarkSaved()
{
    // Each line carrying the modified marker swaps it for the saved marker, so the bar keeps
    // showing changed lines, in another colour once they are on disk.
    for (int line = FEditor->markerFindNext(0, 1 << ModifiedMarker); line >= 0;
         line = FEditor->markerFindNext(line + 1, 1 << ModifiedMarker)) {
        FEditor->markerDelete(line, ModifiedMarker);
        FEditor->markerAdd(line, SavedMarker);
    }
    // Sets the editor's save point; FExtraModified covers changes outside the text, such as
    // bookmarks.
    FEditor->setModified(false);
    FExtraModified = false;
    RefreshActions();
}

void TFormEditorBase::ClearModificationMarks()
{
    FEditor->markerDeleteAll(ModifiedMarker);
    FEditor->markerDeleteAll(SavedMarker);
}

bool TFormEditorBase::IsModified() const
{
    // Bookmark changes count as modifications through FExtraModified, even though the text is
    // unchanged.
    return FEditor->isModified() || FExtraModified;
}

void TFormEditorBase::SetExtraModified(bool value)
{
    FExtraModified = value;
    RefreshActions();
}

void TFormEditorBase::SetBookmark(int number, int line, int column)
{
    // Numbers outside 0..9 and lines outside the document are ignored.
    if (number < 0 || number > 9 || line < 0 || line >= FEditor->lines())
        return;
    // A number marks one line only, so its old marker is removed before the new one is added.
    if (FBookmarkHandles[size_t(number)] >= 0)
        FEditor->markerDeleteHandle(FBookmarkHandles[size_t(number)]);
    FBookmarkHandles[size_t(number)] = FEditor->markerAdd(line, BookmarkMarker0 + number);
    // The marker follows its line through edits; the column is stored separately and does not move
    // with edits.
    FBookmarkColumns[size_t(number)] = std::max(0, column);
    // While FUpdating is set, a bookmark does not count as a change to be saved.
    if (!FUpdating)
        SetExtraModified(true);
}

void TFormEditorBase::ClearBookmark(int number)
{
    if (number < 0 || number > 9 || FBookmarkHandles[size_t(number)] < 0)
        return;
    FEditor->markerDeleteHandle(FBookmarkHandles[size_t(number)]);
    FBookmarkHandles[size_t(number)] = -1;
    if (!FUpdating)
        SetExtraModified(true);
}

void TFormEditorBase::ClearBookmarks()
{
    // Unlike ClearBookmark, no modification flag is set.
    for (int n = 0; n < 10; ++n) {
        if (FBookmarkHandles[size_t(n)] >= 0)
            FEditor->markerDeleteHandle(FBookmarkHandles[size_t(n)]);
        FBookmarkHandles[size_t(n)] = -1;
    }
}

int TFormEditorBase::BookmarkLine(int number, int *column) const
{
    if (number < 0 || number > 9 || FBookmarkHandles[size_t(number)] < 0)
        return -1;
    // The line the marker is on now, after any edits above it.
    const int line = FEditor->markerLine(FBookmarkHandles[size_t(number)]);
    if (column)
        *column = FBookmarkColumns[size_t(number)];
    return line;
}

void TFormEditorBase::ToggleBookmark(int number)
{
    int line = 0;
    int column = 0;
    FEditor->getCursorPosition(&line, &column);
    // If the same number is on the caret's line it is removed; if it is elsewhere or unset, it
    // moves to the caret.
    if (BookmarkLine(number) == line)
        ClearBookmark(number);
    else
        SetBookmark(number, line, column);
}

void TFormEditorBase::GotoBookmark(int number)
{
    int column = 0;
    const int line = BookmarkLine(number, &column);
    if (line < 0)
        return;
    FEditor->setCursorPosition(line, column);
    FEditor->ensureLineVisible(line);
}

// Returns false both when PrepareSave refuses and when saving fails; only a failure with a message
// shows an error.
bool TFormEditorBase::Save()
{
    QString error;
    if (SaveText(&error))
        return true;
    if (!error.isEmpty()) // empty: the user cancelled
        ShowError(QStringLiteral("Die Datei konnte nicht gespeichert werden: %1").arg(error));
    return false;
}

bool TFormEditorBase::SaveText(QString *error)
{
    // A refusal from PrepareSave clears the error, which callers take as a cancel.
    if (!PrepareSave()) {
        if (error)
            error->clear();
        return false;
    }
    // Trimming comes first so SaveContent sees the text without trailing blanks; the trimming is
    // an undoable edit of its own.
    TrimTrailingBlanks();
    bool separatorAdded = false;
    try {
        // SaveContent's result is passed on to AfterSave.
        separatorAdded = SaveContent();
    } catch (const korvel::TKVMessageException &e) {
        if (error)
            *error = e.Message();
        return false;
    } catch (const std::exception &e) {
        // what() is read as text in the local 8-bit encoding.
        if (error)
            *error = QString::fromLocal8Bit(e.what());
        return false;
    }
    // Marks and flags change only after SaveContent returned without throwing.
    MarkSaved();
    AfterSave(separatorAdded);
    return true;
}

void TFormEditorBase::TrimTrailingBlanks()
{
    QsciScintilla *e = FEditor;
    const long caret = e->SendScintilla(QsciScintillaBase::SCI_GETCURRENTPOS);
    const int caretLine = int(e->SendScintilla(QsciScintillaBase::SCI_LINEFROMPOSITION, caret));
    // Virtual space is added, so a caret standing past the line end keeps its full column.
    const long caretColumn = e->SendScintilla(QsciScintillaBase::SCI_GETCOLUMN, caret)
                             + e->SendScintilla(QsciScintillaBase::SCI_GETSELECTIONNCARETVIRTUALSPACE, 0L);
    bool grouped = false;
    const auto nextLine = [this, e](int line) {
        // With FTrimModifiedLinesOnly, only lines carrying the modified marker are trimmed;
        // otherwise every line from 0 to the last is visited.
        return FTrimModifiedLinesOnly ? e->markerFindNext(line, 1 << ModifiedMarker) : (line < e->lines() ? line : -1);
    };
    for (int line = nextLine(0); line >= 0; line = nextLine(line + 1)) {
        const long start = e->SendScintilla(QsciScintillaBase::SCI_POSITIONFROMLINE, long(line));
        const long end = e->SendScintilla(QsciScintillaBase::SCI_GETLINEENDPOSITION, long(line));
        long at = end;
        // Only blanks and tabs are removed; other whitespace stays.
        while (at > start) {
            const long ch = e->SendScintilla(QsciScintillaBase::SCI_GETCHARAT, at - 1);
            if (ch != ' ' && ch != '\t')
                break;
            --at;
        }
        if (at == end)
            continue;
        // The undo group opens at the first edit, so a text with nothing to trim gets no empty
        // undo step.
        if (!grouped) {
            e->beginUndoAction();
            grouped = true;
        }
        e->SendScintilla(QsciScintillaBase::SCI_DELETERANGE, static_cast<unsigned long>(at), end - at);
    }
    if (!grouped)
        return;
    e->endUndoAction();
    // The caret keeps its column, in the virtual space past the shortened line if need be.
    const long lineEnd = e->SendScintilla(QsciScintillaBase::SCI_GETLINEENDPOSITION, long(caretLine));
    // Example: in "abc  " with the caret at column 5, trimming leaves "abc"; position is the line
    // end at column 3, and the caret is put back 2 columns into virtual space.
    const long position = e->SendScintilla(QsciScintillaBase::SCI_FINDCOLUMN, long(caretLine), caretColumn);
    const long endColumn = e->SendScintilla(QsciScintillaBase::SCI_GETCOLUMN, lineEnd);
    e->SendScintilla(QsciScintillaBase::SCI_SETEMPTYSELECTION, static_cast<unsigned long>(position));
    if (position == lineEnd && caretColumn > endColumn) {
        e->SendScintilla(QsciScintillaBase::SCI_SETSELECTIONNCARETVIRTUALSPACE, 0UL, caretColumn - endColumn);
        e->SendScintilla(QsciScintillaBase::SCI_SETSELECTIONNANCHORVIRTUALSPACE, 0UL, caretColumn - endColumn);
    }
}

// Does nothing here; it receives what SaveContent returned.
void TFormEditorBase::AfterSave(bool)
{
}

QWidget *TFormEditorBase::CreateBusyIndicator(QWidget *parent)
{
    auto *loader = new QProgressBar(parent);
    loader->setObjectName(QStringLiteral("imgLoader"));
    loader->setRange(0, 0); // moving without an end: busy
    loader->setTextVisible(false);
    loader->setMaximumSize(ScaleSize(48), ScaleSize(12));
    // Hidden until ShowBusy turns it on.
    loader->hide();
    return loader;
}

void TFormEditorBase::ShowBusy(QWidget *indicator, bool busy)
{
    // Qt stacks override cursors, so each call with true needs a matching call with false.
    if (busy)
        QApplication::setOverrideCursor(Qt::WaitCursor);
    else
        QApplication::restoreOverrideCursor();
    indicator->setVisible(busy);
}

bool TFormEditorBase::BringToFront(QWidget *window)
{
    if (!window)
        return false;
    // A minimised window is restored first, since raising it alone leaves it minimised.
    if (window->isMinimized())
        window->showNormal();
    window->raise();
    window->activateWindow();
    return true;
}

QString TFormEditorBase::DocumentTitle() const
{
    // Used as the print header and as the printed document's name.
    return windowTitle();
}

void TFormEditorBase::ShowError(const QString &text)
{
    QMessageBox box(QMessageBox::Warning, QStringLiteral("Hinweis"), text, QMessageBox::Ok, this);
    box.exec();
}

// accept, reject and the close button all end here, Esc included through reject, so a modified
// window cannot close without this check.
void TFormEditorBase::done(int result)
{
    // While the program ends, a modified text is saved without asking.
    if (FEnding && IsModified()) {
        if (!Save())
            return; // the program does not end over text that is not on disk
    } else if (IsModified()) {
        const int answer = AskQuestion(this, QMessageBox::Question, windowTitle(), QStringLiteral("Änderungen speichern?"),
                                       QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel, QMessageBox::Yes);
        if (!isVisible())
            return; // closed meanwhile (the program ended while the question was open)
        switch (answer) {
        case QMessageBox::Yes:
            if (!Save())
                return; // the text is not on disk: the window stays
            break;
        case QMessageBox::No:
            // "No" drops the modified state so the window closes without saving.
            FEditor->setModified(false);
            FExtraModified = false;
            break;
        default:
            // Cancel, or closing the question, keeps the window open.
            return;
        }
    }
    QDialog::done(result);
}

void TFormEditorBase::RefreshActions()
{
    // Signals connected in SetupEditor can call this before CreateActions has run.
    if (!xctSave)
        return;
    const bool hasText = HasText();
    const bool hasSelection = FEditor->hasSelectedText();
    xctSave->setEnabled(IsModified());
    xctPrint->setEnabled(hasText);
    xctSearch->setEnabled(hasText);
    xctReplace->setEnabled(hasText);
    xctUndo->setEnabled(FEditor->isUndoAvailable());
    xctRedo->setEnabled(FEditor->isRedoAvailable());
    xctCut->setEnabled(hasSelection);
    xctCopy->setEnabled(hasSelection);
    // Find-again needs SearchFromCursor, which ExecuteSearch sets after a search with text.
    const bool again = hasText && SmartPadSettings().SearchFromCursor;
    xctSearchNext->setEnabled(again);
    xctSearchPrev->setEnabled(again);
}

void TFormEditorBase::PasteSeparator()
{
    // The separator goes through the clipboard, which keeps it afterwards in place of its former
    // content.
    QApplication::clipboard()->setText(TSmartPadFile::DateSeparatorLine());
    FEditor->paste();
}

void TFormEditorBase::Print()
{
    const std::unique_ptr<QsciPrinter> printer = CreatePrinter();
    QPrintDialog dialog(printer.get(), this);
    // The print dialog offers "selection" only when there is one, and then preselects it.
    dialog.setOption(QAbstractPrintDialog::PrintSelection, FEditor->hasSelectedText());
    if (FEditor->hasSelectedText())
        printer->setPrintRange(QPrinter::Selection);
    if (dialog.exec() != QDialog::Accepted)
        return;
    PrintDocument(*printer);
}

std::unique_ptr<QsciPrinter> TFormEditorBase::CreatePrinter() const
{
    // Each page carries the document title at the top and the page number at the foot.
    return std::make_unique<TEditorPrinter>(DocumentTitle());
}

QsciLexer *TFormEditorBase::CreatePrintLexer(QObject *) const
{
    // nullptr makes CreatePrintEditor use a link highlighter.
    return nullptr;
}

std::unique_ptr<QsciScintilla> TFormEditorBase::CreatePrintEditor() const
{
    // A separate editor that is never shown, so printing gets its own tab width and margins
    // without touching the window's editor.
    auto copy = std::make_unique<QsciScintilla>();
    copy->setUtf8(true);
    // A lexer from CreatePrintLexer is parented to the copy and is deleted with it.
    if (QsciLexer *lexer = CreatePrintLexer(copy.get())) {
        ApplyFontToLexer(lexer, FFont);
        copy->setLexer(lexer);
    } else {
        auto *highlighter = new TLinkHighlighter(copy.get());
        highlighter->SetBaseFont(FHighlighter->font(TLinkHighlighter::stDefault));
        copy->setLexer(highlighter);
    }
    copy->setEolMode(FEditor->eolMode());
    // Tabs print 8 wide whatever the tab width on screen.
    copy->setTabWidth(PrintTabWidth);
    copy->setText(FEditor->text());
    // Only a line-number margin goes to paper.
    copy->setMarginType(0, QsciScintilla::NumberMargin);
    // Wide enough for five-digit line numbers; margins 1 to 4 are hidden.
    copy->setMarginWidth(0, QStringLiteral("99999"));
    for (int margin = 1; margin < 5; ++margin)
        copy->setMarginWidth(margin, 0);
    copy->SendScintilla(QsciScintillaBase::SCI_SETPRINTCOLOURMODE, 3UL /* SC_PRINT_COLOURONWHITE */);
    return copy;
}

void TFormEditorBase::PrintDocument(QsciPrinter &target)
{
    QApplication::setOverrideCursor(Qt::BusyCursor);
    // 25 mm left, top and bottom, 15 mm right.
    target.setPageMargins(QMarginsF(25, 25, 15, 25), QPageLayout::Millimeter);
    target.setDocName(DocumentTitle());
    // -1 for both prints the whole text.
    int from = -1;
    int to = -1;
    if (FEditor->hasSelectedText()) {
        int lineFrom = 0, indexFrom = 0, lineTo = 0, indexTo = 0;
        FEditor->getSelection(&lineFrom, &indexFrom, &lineTo, &indexTo);
        from = lineFrom;
        // A selection that ends at a line start does not take that line.
        to = lineTo > lineFrom && indexTo == 0 ? lineTo - 1 : lineTo;
    }
    const std::unique_ptr<QsciScintilla> copy = CreatePrintEditor();
    // The copy holds the same text, so its line numbers match the window's.
    target.printRange(copy.get(), from, to);
    QApplication::restoreOverrideCursor();
}

void TFormEditorBase::ExecuteSearch(bool replace)
{
    TSmartPadSettings &sp = SmartPadSettings();
    // A new dialog each time, filled from the shared settings and written back to them.
    std::unique_ptr<TFormSearchText> dialog(replace ? new TFormReplaceText(this) : new TFormSearchText(this));
    dialog->SetSearchCaseSensitive(sp.SearchCaseSensitive);
    dialog->SetSearchRegularExpression(sp.SearchRegularExpression);
    dialog->SetSearchWholeWords(sp.SearchWholeWords);
    // A search started from the dialog begins at the scope's edge unless the user checks the box;
    // only find-again continues from the caret.
    dialog->SetSearchFromCursor(false);
    // With a selection, the search is limited to it by default.
    dialog->SetSearchInSelectionOnly(FEditor->hasSelectedText());
    dialog->SetSearchTextHistory(sp.SearchTextHistory);
    dialog->SetSearchText(sp.SearchText);
    auto *replaceDialog = qobject_cast<TFormReplaceText *>(dialog.get());
    if (replaceDialog) {
        replaceDialog->SetReplaceTextHistory(sp.ReplaceTextHistory);
        replaceDialog->SetReplaceText(sp.ReplaceText);
    }
    if (FEditor->hasSelectedText()) {
        int lineFrom = 0, indexFrom = 0, lineTo = 0, indexTo = 0;
        FEditor->getSelection(&lineFrom, &indexFrom, &lineTo, &indexTo);
        // A one-line selection becomes the search text; a longer one serves only as the scope.
        if (lineFrom == lineTo)
            dialog->SetSearchText(FEditor->selectedText());
    }
    // Cancel leaves every setting as it was.
    if (dialog->exec() != QDialog::Accepted)
        return;
    sp.SearchCaseSensitive = dialog->SearchCaseSensitive();
    sp.SearchRegularExpression = dialog->SearchRegularExpression();
    sp.SearchWholeWords = dialog->SearchWholeWords();
    sp.SearchFromCursor = dialog->SearchFromCursor();
    sp.SearchInSelectionOnly = dialog->SearchInSelectionOnly();
    sp.SearchText = dialog->SearchText();
    sp.SearchTextHistory = dialog->SearchTextHistory();
    if (replaceDialog) {
        sp.ReplaceText = replaceDialog->ReplaceText();
        sp.ReplaceTextHistory = replaceDialog->ReplaceTextHistory();
    }
    const bool backwards = dialog->SearchBackwards();
    dialog.reset();
    // With an empty search text nothing runs, and SearchFromCursor keeps the dialog's value.
    if (!sp.SearchText.isEmpty()) {
        RunSearch(backwards, replace);
        // From now on F3 and Shift+F3 continue from the caret, and RefreshActions enables them.
        sp.SearchFromCursor = true;
    }
    RefreshActions();
}

void TFormEditorBase::SearchAgain(bool backwards)
{
    if (SmartPadSettings().SearchText.isEmpty())
        return;
    // Find-again never replaces, even after a replace.
    RunSearch(backwards, false);
}

void TFormEditorBase::RunSearch(bool backwards, bool replace)
{
    const TSmartPadSettings &sp = SmartPadSettings();
    TSearchOptions options;
    options.Replace = replace;
    options.Backwards = backwards;
    options.MatchCase = sp.SearchCaseSensitive;
    // The first run from the dialog starts at the scope's edge unless "from cursor" was checked;
    // later runs continue from the caret.
    options.EntireScope = !sp.SearchFromCursor;
    options.SelectedOnly = sp.SearchInSelectionOnly;
    options.WholeWord = sp.SearchWholeWords;
    options.RegularExpression = sp.SearchRegularExpression;
    QString error;
    // The count of replaced hits is not requested here.
    const int found = SearchReplace(FEditor, sp.SearchText, replace ? sp.ReplaceText : QString(), options,
                                    [this](const TSearchHit &hit) { return ConfirmReplace(hit); }, &error);
    if (found < 0) {
        ShowError(QStringLiteral("Ungültiger regulärer Ausdruck: %1").arg(error));
    } else if (found == 0) {
        QApplication::beep();
        const long start = FEditor->SendScintilla(QsciScintillaBase::SCI_GETSELECTIONSTART);
        const long end = FEditor->SendScintilla(QsciScintillaBase::SCI_GETSELECTIONEND);
        const long at = backwards ? start : end;
        // No hit: the selection collapses to its end in the search direction, so the next try
        // starts from there.
        FEditor->SendScintilla(QsciScintillaBase::SCI_SETSEL, at, at);
    }
    // The confirmation dialog lasts one run; the QPointer becomes null when it is deleted, so the
    // next ConfirmReplace builds a new one.
    delete FConfirmDialog.data();
}

TConfirmAnswer TFormEditorBase::ConfirmReplace(const TSearchHit &hit)
{
    // A replacement equal to the hit would change nothing, so it is skipped without asking.
    if (hit.Found == hit.Replacement)
        return caSkip;
    QWidget *view = FEditor->viewport();
    const int x = int(FEditor->SendScintilla(QsciScintillaBase::SCI_POINTXFROMPOSITION, 0UL, long(hit.Start)));
    const int y = int(FEditor->SendScintilla(QsciScintillaBase::SCI_POINTYFROMPOSITION, 0UL, long(hit.Start)));
    const int line = int(FEditor->SendScintilla(QsciScintillaBase::SCI_LINEFROMPOSITION, long(hit.Start)));
    // The line height gives the hit's lower edge, y2 for PrepareShow.
    const int lineHeight = int(FEditor->SendScintilla(QsciScintillaBase::SCI_TEXTHEIGHT, long(line)));
    const QPoint topLeft = view->mapToGlobal(QPoint(x, y));
    // The viewport in screen coordinates, since the dialog is a top-level window placed in them.
    const QRect editorRect(view->mapToGlobal(QPoint(0, 0)), view->size());
    if (!FConfirmDialog)
        FConfirmDialog = new TFormConfirmReplace(this);
    FConfirmDialog->PrepareShow(editorRect, topLeft.x(), topLeft.y(), topLeft.y() + lineHeight, hit.Found);
    // Esc or the close button end exec with 0, which is mrCancel and falls through to caCancel.
    switch (FConfirmDialog->exec()) {
    case TFormConfirmReplace::mrYes:
        return caReplace;
    case TFormConfirmReplace::mrNo:
        return caSkip;
    case TFormConfirmReplace::mrYesToAll:
        return caReplaceAll;
    default:
        return caCancel;
    }
}

bool TFormEditorBase::eventFilter(QObject *watched, QEvent *event)
{

    if (watched == FEditor && event->type() == QEvent::KeyPress) {
        auto *key = static_cast<QKeyEvent *>(event);
        // The keypad flag is left out of these comparisons; keypad keys are told apart by testing
        // the flag separately.
        const Qt::KeyboardModifiers mods = key->modifiers() & ~Qt::KeypadModifier;
        if (key->key() == Qt::Key_Escape && mods == Qt::NoModifier) {
            // Esc closes through reject, and so through done with its save question.
            reject();
            return true;
        }
        // Plain Tab goes to SmartTab first; when no stop is found, the editor inserts a normal
        // tab.
        if (key->key() == Qt::Key_Tab && mods == Qt::NoModifier && SmartTab())
            return true;
        if ((key->key() == Qt::Key_PageDown || key->key() == Qt::Key_PageUp)
            && (mods == Qt::NoModifier || mods == Qt::ShiftModifier)) {
            // PageUp and PageDown move by half a page; Shift extends the selection.
            ScrollHalfPage(key->key() == Qt::Key_PageDown, mods == Qt::ShiftModifier);
            return true;
        }
        if ((key->modifiers() & Qt::KeypadModifier) && mods == Qt::ControlModifier) {
            switch (key->key()) {
            case Qt::Key_0:
                // Ctrl with keypad 0 resets the font size to 12.
                SetFontSize(12);
                return true;
            case Qt::Key_Plus:
                xctViewFontInc->trigger();
                return true;
            case Qt::Key_Minus:
                xctViewFontDec->trigger();
                return true;
            default:
                break;
            }
        }
        if (!(key->modifiers() & Qt::KeypadModifier)
            && (mods == Qt::ControlModifier || mods == (Qt::ControlModifier | Qt::ShiftModifier))) {
            // With Shift held, the key code is the shifted symbol, and DigitOfKey recovers the
            // digit; Ctrl+Shift+digit toggles a bookmark, and Ctrl+digit jumps to it.
            const int digit = DigitOfKey(key);
            if (digit >= 0) {
                if (mods & Qt::ShiftModifier)
                    ToggleBookmark(digit);
                else
                    GotoBookmark(digit);
                return true;
            }
        }
    }
    return QDialog::eventFilter(watched, event);
}

bool TFormEditorBase::SmartTab()
{
    // With a selection, Tab keeps the editor's own indent behaviour.
    if (FEditor->hasSelectedText())
        return false;
    const long caret = FEditor->SendScintilla(QsciScintillaBase::SCI_GETCURRENTPOS);
    int line = int(FEditor->SendScintilla(QsciScintillaBase::SCI_LINEFROMPOSITION, caret));
    const long column = FEditor->SendScintilla(QsciScintillaBase::SCI_GETCOLUMN, caret)
                        + FEditor->SendScintilla(QsciScintillaBase::SCI_GETSELECTIONNCARETVIRTUALSPACE, 0L);
    // The nearest non-empty line above sets the stops: the start of its next word.
    QString above;
    while (above.trimmed().isEmpty() && --line >= 0) {
        above = FEditor->text(line);
        while (above.endsWith(QLatin1Char('\n')) || above.endsWith(QLatin1Char('\r')))
            above.chop(1);
        // Tabs are expanded so the characters of the line above sit at the caret's columns.
        above = ExpandTabs(above, FEditor->tabWidth());
    }
    // Example: above "int  value = 1" with the caret at column 0, the first loop stops at 3 and
    // the second at 5, so five blanks are inserted.
    qsizetype at = column;
    while (at < above.size() && above.at(at) != QLatin1Char(' '))
        ++at;
    while (at < above.size() && above.at(at) == QLatin1Char(' '))
        ++at;
    // There is also no stop when the caret is at or past the end of the line above, or when no
    // line above has text.
    if (at >= above.size())
        return false; // no stop above: an ordinary tab
    const QByteArray blanks(at - column, ' ');
    // The blanks replace the empty selection at the caret.
    FEditor->SendScintilla(QsciScintillaBase::SCI_REPLACESEL, blanks.constData());
    return true;
}

void TFormEditorBase::ScrollHalfPage(bool down, bool extend)
{
    // Half a page less one line, so the line at the edge stays in sight; the caret keeps its
    // place on the screen.
    const long onScreen = FEditor->SendScintilla(QsciScintillaBase::SCI_LINESONSCREEN);
    // Example: 41 lines on screen give a step of 19; the step is always at least one line.
    const long step = std::max(1L, onScreen / 2 - 1);
    const long first = FEditor->SendScintilla(QsciScintillaBase::SCI_GETFIRSTVISIBLELINE);
    const unsigned command = down ? (extend ? QsciScintillaBase::SCI_LINEDOWNEXTEND : QsciScintillaBase::SCI_LINEDOWN)
                                  : (extend ? QsciScintillaBase::SCI_LINEUPEXTEND : QsciScintillaBase::SCI_LINEUP);
    // The caret moves step lines and the view then moves by as many, so the caret stays on the
    // same screen row.
    for (long i = 0; i < step; ++i)
        FEditor->SendScintilla(command);
    FEditor->SendScintilla(QsciScintillaBase::SCI_SETFIRSTVISIBLELINE, std::max(0L, down ? first + step : first - step));
}

void TFormEditorBase::ObServerNotification(int, int, std::intptr_t)
{
    // A new skin needs nothing here: the editor keeps its own colours.
}

} // namespace ziven
