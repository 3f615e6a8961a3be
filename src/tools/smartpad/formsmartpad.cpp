/*
 * The SmartPad window, kept to one instance at a time, edits a single text file held by
 * TSmartPadFile. Execute creates the window, loads the file, and then runs it modally. Loading
 * sets the line-end mode from the text, restores the bookmarks from the settings, and puts the
 * caret back where it was last time. Each save writes the text and then stores the bookmarks and
 * tool settings. When the run ends, any unsaved text is saved, and the window size, font size and
 * caret are kept for the next run.
 */
#include "formsmartpad.h"

#include <app/scaling.h>
#include <app/settings.h>
#include <tools/toolservices.h>

#include <Qsci/qsciscintilla.h>

#include <QApplication>
#include <QLoggingCategory>
#include <QScreen>

namespace ziven {

Q_LOGGING_CATEGORY(lcSmartPad, "ziven.tools.smartpad")

QPoint TFormSmartPad::FLastCaret;
QPointer<TFormSmartPad> TFormSmartPad::FInstance;

namespace {

// Null when no settings object exists; every caller then skips the stored values.
TSmartPadSettings *Settings()
{
    TSettings *settings = ToolServices().Settings;
    return settings ? &settings->SmartPad() : nullptr;
}

QString EolText(const QsciScintilla *editor)
{
    switch (editor->eolMode()) {
    case QsciScintilla::EolWindows:
        return QStringLiteral("\r\n");
    case QsciScintilla::EolMac:
        return QStringLiteral("\r");
    default:
        return QStringLiteral("\n");
    }
}

} // namespace

TFormSmartPad::TFormSmartPad(QWidget *parent)
    : TFormEditorBase(parent)
{
    setWindowTitle(QStringLiteral("SmartPad"));
    TSmartPadFile::SetEditor(this);
}

TFormSmartPad::~TFormSmartPad()
{
    if (TSmartPadFile::Editor() == this)
        TSmartPadFile::SetEditor(nullptr);
}

TFormSmartPad *TFormSmartPad::Instance()
{
    return FInstance.data();
}

QPoint TFormSmartPad::LastCaretPosition()
{
    return FLastCaret;
}

void TFormSmartPad::SetLastCaretPosition(const QPoint &position)
{
    FLastCaret = position;
}

bool TFormSmartPad::Execute()
{
    // An open SmartPad is only brought to the front, and the call reports false.
    if (BringToFront(FInstance.data()))
        return false;
    auto *form = new TFormSmartPad(nullptr);
    FInstance = form;
    form->LoadContent();
    form->RefreshActions();
    const int result = form->exec();
    // If the form was destroyed during exec, the guard is null, so FinishRun and delete are
    // skipped.
    const QPointer<TFormSmartPad> guard(form);
    if (guard) {
        form->FinishRun();
        delete form;
    }
    return result == QDialog::Accepted;
}

void TFormSmartPad::LoadContent()
{
    QsciScintilla *editor = Editor();
    QString text;
    try {
        text = TSmartPadFile::LoadContentFile();
    } catch (const std::exception &e) {
        // An unreadable file opens an empty SmartPad; the reason goes to the log only.
        qCWarning(lcSmartPad) << e.what();
    }
    {
        TEditorLoadGuard guard(this);
        // A text using "\r\n" gives EolWindows and a lone "\r" gives EolMac; anything else,
        // including an empty text, gives Unix line ends.
        const QString lineBreak = TSmartPadFile::LineBreakOf(text);
        editor->setEolMode(lineBreak == QLatin1String("\r\n") ? QsciScintilla::EolWindows
                           : lineBreak == QLatin1String("\r")  ? QsciScintilla::EolMac
                                                               : QsciScintilla::EolUnix);
        editor->setText(text);
        // The undo buffer is emptied so the user cannot undo back to an empty editor.
        editor->SendScintilla(QsciScintillaBase::SCI_EMPTYUNDOBUFFER);
        ClearModificationMarks();
    }

    FUpdating = true;
    ClearBookmarks();
    if (const TSmartPadSettings *settings = Settings()) {
        for (const TSmartPadBookmark &mark : settings->Bookmarks)
            SetBookmark(int(mark.Number), mark.Position.y() - 1, mark.Position.x() - 1);
    }
    FUpdating = false;
    editor->setModified(false);
    SetExtraModified(false);

    // FLastCaret stays (0, 0) until a run has finished, so the first run never restores a caret.
    if (FLastCaret.y() != 0) {
        const int line = std::clamp(FLastCaret.y() - 1, 0, std::max(0, editor->lines() - 1));
        editor->setCursorPosition(line, std::max(0, FLastCaret.x() - 1));
        editor->SendScintilla(QsciScintillaBase::SCI_VERTICALCENTRECARET);
    } else if (editor->lines() > 1 && TSmartPadFile::StartsWithSeparator(text)) {
        // Without a remembered caret, a leading separator line is stepped over.
        editor->setCursorPosition(1, 0);
    }
}

void TFormSmartPad::showEvent(QShowEvent *event)
{
    // Sizing happens on the first show only, so later shows keep the size the user chose; the
    // stored size is capped to the available screen.
    if (!FSized) {
        FSized = true;
        setMinimumSize(ScaleSize(600), ScaleSize(400));
        if (const TSmartPadSettings *settings = Settings()) {
            const QSize screen = QApplication::primaryScreen() ? QApplication::primaryScreen()->availableSize()
                                                               : QSize(1920, 1080);
            resize(std::min(int(settings->Width), screen.width()), std::min(int(settings->Height), screen.height()));
            SetFontSize(std::clamp(int(settings->FontSize), MinFontSize, MaxFontSize));
        } else {
            SetFontSize(12);
        }
    }
    TFormEditorBase::showEvent(event);
}

bool TFormSmartPad::SaveContent()
{
    return TSmartPadFile::SaveContentFile(Editor()->text());
}

void TFormSmartPad::AfterSave(bool separatorAdded)
{
    StoreBookmarks(separatorAdded);
    SaveToolSettings();
}

void TFormSmartPad::StoreBookmarks(bool separatorAdded)
{
    TSmartPadSettings *settings = Settings();
    if (!settings)
        return;
    settings->Bookmarks.clear();
    for (int n = 0; n < 10; ++n) {
        int column = 0;
        const int line = BookmarkLine(n, &column);
        // Bookmarks beyond the last line are not stored.
        if (line < 0 || line >= Editor()->lines())
            continue;
        TSmartPadBookmark mark;
        mark.Number = quint32(n);
        mark.Position = QPoint(column + 1, line + 1 + (separatorAdded ? 1 : 0));
        settings->Bookmarks.append(mark);
    }
}

void TFormSmartPad::FinishRun()
{
    QString error;
    // The window was not asked to close: the program is ending. Nothing typed may be lost.
    if (IsModified() && !SaveText(&error))
        qCCritical(lcSmartPad) << "SmartPad text not saved at exit:" << error;
    if (TSmartPadSettings *settings = Settings()) {
        settings->Height = quint32(height());
        settings->Width = quint32(width());
        settings->FontSize = quint32(FontSize());
    }
    SaveToolSettings();
    int line = 0;
    int column = 0;
    Editor()->getCursorPosition(&line, &column);
    // The caret is stored counting from 1, which keeps it apart from the (0, 0) that LoadContent
    // reads as "none".
    FLastCaret = QPoint(column + 1, line + 1);
}

void TFormSmartPad::MirrorInsert(const QString &text, const QString &lineBreak, bool prepend)
{
    Q_UNUSED(lineBreak); // the editor keeps its own line ends
    QsciScintilla *editor = Editor();
    const bool empty = editor->length() == 0;
    const QString eol = EolText(editor);
    editor->beginUndoAction();
    // (QsciScintilla::append would empty the undo history.)
    const QByteArray bytes = (prepend ? (empty ? text : text + eol) : (empty ? text : eol + text)).toUtf8();
    const long at = prepend ? 0L : long(editor->length());
    editor->SendScintilla(QsciScintillaBase::SCI_INSERTTEXT, static_cast<unsigned long>(at), bytes.constData());
    editor->endUndoAction();
    RefreshActions();
}

} // namespace ziven
