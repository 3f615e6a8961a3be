/*
 * Provides the notes dialog, whose memo limits what the user may type or paste to a character
 * count. TLimitedTextEdit works out the room left, counting the selection as free, and drops
 * keystrokes or trims pastes that would go past it; text set by the program is not checked.
 * TFormNotes builds the info label, the memo and the OK/Cancel row, and handles Ctrl+Enter, Ctrl+A
 * and Escape in an event filter on the memo. Execute runs it modally and writes the trimmed text
 * back only on OK.
 */
#include "formnotes.h"

#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QMimeData>
#include <QPushButton>
#include <QVBoxLayout>

namespace ziven {

TLimitedTextEdit::TLimitedTextEdit(int maxLength, QWidget *parent)
    : QPlainTextEdit(parent)
    , FMaxLength(maxLength)
{
}

int TLimitedTextEdit::Room() const
{
    // Typed text replaces the selection, so selected characters count as free: a limit of 144, 140
    // characters and 3 selected leave a room of 7.
    const int selected = int(textCursor().selectedText().size());
    return FMaxLength - (int(toPlainText().size()) - selected);
}

void TLimitedTextEdit::keyPressEvent(QKeyEvent *event)
{
    const QString typed = event->text();
    const bool lineBreak = event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter;
    // Only printable text or a line break without Ctrl or Alt counts as inserting, so Backspace,
    // arrows and shortcuts still work on a full memo.
    const bool inserts = !isReadOnly() && (lineBreak || (!typed.isEmpty() && typed.at(0).isPrint()))
        && !(event->modifiers() & (Qt::ControlModifier | Qt::AltModifier));
    // A keystroke that needs more room than is left is dropped whole and accepted, not cut short;
    // a line break needs one character.
    if (inserts && Room() < (lineBreak ? 1 : int(typed.size()))) {
        event->accept();
        return;
    }
    QPlainTextEdit::keyPressEvent(event);
}

void TLimitedTextEdit::insertFromMimeData(const QMimeData *source)
{
    if (!source || !source->hasText() || isReadOnly())
        return;
    const int room = Room();
    if (room <= 0)
        return;
    // A paste is cut to the room left: with a room of 5, "abcdefgh" inserts "abcde".
    textCursor().insertText(source->text().left(room));
    ensureCursorVisible();
}

TFormNotes::TFormNotes(bool readOnly, QWidget *parent)
    : QDialog(parent, Qt::Dialog | Qt::WindowTitleHint | Qt::WindowCloseButtonHint | Qt::MSWindowsFixedSizeDialogHint)
{
    setWindowTitle(readOnly ? QStringLiteral("Notizen ansehen") : QStringLiteral("Notizen bearbeiten"));
    auto *layout = new QVBoxLayout(this);

    lblInfo = new QLabel(this);
    lblInfo->setTextFormat(Qt::RichText);
    lblInfo->setWordWrap(true);
    lblInfo->setText(QStringLiteral(
        "Sie können einem Befehl zusätzliche Notizen hinterlegen, die anschließend auch über die "
        "Befehlszeite einsehbar sind. Der Text wird dabei <b>unverschlüsselt</b> abgelegt - bei "
        "sensiblen Daten ist daher Vorsicht geboten!"));
    layout->addWidget(lblInfo);

    auto *caption = new QLabel(QStringLiteral("Notizen:"), this);
    layout->addWidget(caption);
    mmoNotes = new TLimitedTextEdit(kMaxLength, this);
    mmoNotes->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    mmoNotes->setTabChangesFocus(true);
    mmoNotes->setReadOnly(readOnly);
    // The dialog sees the memo's keys before the memo does, so the shortcuts in eventFilter win
    // over the memo's own handling.
    mmoNotes->installEventFilter(this);
    caption->setBuddy(mmoNotes);
    layout->addWidget(mmoNotes);

    auto *buttons = new QHBoxLayout;
    lblReadOnly = new QLabel(QStringLiteral("»Nur-Lesen« Modus"), this);
    lblReadOnly->setVisible(readOnly);
    buttons->addWidget(lblReadOnly);
    buttons->addStretch();
    btnOK = new QPushButton(QStringLiteral("&OK"), this);
    // With no default button, plain Enter in the memo makes a new line instead of closing the
    // dialog; Ctrl+Enter accepts.
    btnOK->setDefault(false);
    btnOK->setAutoDefault(false);
    btnCancel = new QPushButton(QStringLiteral("&Abbrechen"), this);
    btnCancel->setAutoDefault(false);
    buttons->addWidget(btnOK);
    // In read-only mode OK takes the place of the hidden Cancel button: the last in the row.
    buttons->addWidget(btnCancel);
    btnCancel->setVisible(!readOnly);
    layout->addLayout(buttons);
    connect(btnOK, &QPushButton::clicked, this, &QDialog::accept);
    connect(btnCancel, &QPushButton::clicked, this, &QDialog::reject);

    resize(420, 240);
    // The size is fixed at 420 by 240 unless the layout needs more.
    setFixedSize(sizeHint().expandedTo(QSize(420, 240)));
}

void TFormNotes::SetNotes(const QString &text)
{
    // The program's text is trimmed but not cut to the limit.
    mmoNotes->setPlainText(text.trimmed());
    mmoNotes->moveCursor(QTextCursor::End);
}

QString TFormNotes::Notes() const
{
    return mmoNotes->toPlainText().trimmed();
}

bool TFormNotes::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == mmoNotes && event->type() == QEvent::KeyPress) {
        const auto *key = static_cast<QKeyEvent *>(event);
        // Keypad keys carry KeypadModifier; masking it lets keypad Enter with Ctrl accept like
        // Return.
        const auto mods = key->modifiers() & ~Qt::KeypadModifier;
        if (mods == Qt::ControlModifier && (key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter)) {
            accept();
            return true;
        }
        if (mods == Qt::ControlModifier && key->key() == Qt::Key_A) {
            mmoNotes->selectAll();
            return true;
        }
        if (mods == Qt::NoModifier && key->key() == Qt::Key_Escape) {
            reject();
            return true;
        }
    }
    return QDialog::eventFilter(watched, event);
}

// On Cancel, Escape or closing the window, text keeps its value and false is returned.
bool TFormNotes::Execute(QString &text, bool readOnly, QWidget *parent)
{
    TFormNotes form(readOnly, parent);
    form.SetNotes(text);
    form.mmoNotes->setFocus();
    if (form.exec() != QDialog::Accepted)
        return false;
    text = form.Notes();
    return true;
}

} // namespace ziven
