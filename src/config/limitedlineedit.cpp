/*
 * Implements the length-limited one-line edit and the command-line memo. The edit works out the
 * room left as the limit minus the text outside the selection. Every user paste goes through
 * PasteLimited, which turns line breaks into blanks and cuts the clipboard text to that room; this
 * covers both the paste shortcut and the context menu's paste action. A typed printable key that
 * does not fit is swallowed. The memo turns line breaks into blanks in any text inserted from MIME
 * data before its base class inserts it.
 */
#include "limitedlineedit.h"

#include <QAction>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QMenu>
#include <QMimeData>
#include <QRegularExpression>

#include <limits>
#include <memory>

namespace ziven {

QString LineBreaksToBlanks(const QString &text)
{
    // CR LF is tried before the single CR and LF, so a Windows line break becomes one blank, not
    // two.
    static const QRegularExpression breaks(QStringLiteral("\r\n|\r|\n"));
    QString result = text;
    return result.replace(breaks, QStringLiteral(" "));
}

TLimitedLineEdit::TLimitedLineEdit(int maxLength, QWidget *parent)
    : QLineEdit(parent), FMaxLength(maxLength)
{
    // A drop would insert past the limit; typing and pasting cover what users do here.
    setAcceptDrops(false);
}

int TLimitedLineEdit::Room() const
{
    if (FMaxLength <= 0)
        return std::numeric_limits<int>::max();
    // The selected text is left out because typing replaces it. Example: limit 10 and text
    // "abcdefgh" with "cd" selected gives 10 - (8 - 2) = 4. A longer text put in by the program
    // gives 0, never a negative room.
    return std::max(0, FMaxLength - int(text().size() - selectedText().size()));
}

void TLimitedLineEdit::PasteLimited()
{
    if (isReadOnly())
        return;
    // An empty clipboard or a read-only edit inserts nothing.
    const QString pasted = LineBreaksToBlanks(QGuiApplication::clipboard()->text());
    if (!pasted.isEmpty())
        insert(pasted.left(Room()));
}

void TLimitedLineEdit::keyPressEvent(QKeyEvent *event)
{
    if (event->matches(QKeySequence::Paste)) {
        PasteLimited();
        event->accept();
        return;
    }
    const QString typed = event->text();
    // Ctrl and Alt combinations are shortcuts rather than input, so they still reach QLineEdit
    // when there is no room.
    const bool inserts = !isReadOnly() && !typed.isEmpty() && typed.at(0).isPrint()
        && !(event->modifiers() & (Qt::ControlModifier | Qt::AltModifier));
    if (inserts && Room() < int(typed.size())) {
        event->accept();
        return;
    }
    QLineEdit::keyPressEvent(event);
}

void TLimitedLineEdit::contextMenuEvent(QContextMenuEvent *event)
{
    // The unique_ptr deletes the menu once exec returns.
    std::unique_ptr<QMenu> menu(createStandardContextMenu());
    if (QAction *paste = menu->findChild<QAction *>(QStringLiteral("edit-paste"))) {
        // The standard action is first cut off from QLineEdit's own paste, which knows nothing of
        // FMaxLength.
        disconnect(paste, &QAction::triggered, nullptr, nullptr);
        connect(paste, &QAction::triggered, this, &TLimitedLineEdit::PasteLimited);
    }
    menu->exec(event->globalPos());
}

TCommandLineMemo::TCommandLineMemo(int maxLength, QWidget *parent) : TLimitedTextEdit(maxLength, parent)
{
    setTabChangesFocus(true);
    setWordWrapMode(QTextOption::WrapAnywhere);
}

void TCommandLineMemo::insertFromMimeData(const QMimeData *source)
{
    if (!source || !source->hasText())
        return;
    QMimeData plain;
    plain.setText(LineBreaksToBlanks(source->text()));
    TLimitedTextEdit::insertFromMimeData(&plain);
}

} // namespace ziven
