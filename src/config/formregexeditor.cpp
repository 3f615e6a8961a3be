/*
 * A modal dialog for editing one regular-expression pattern. Execute builds the dialog, seeds it
 * through SetPattern, runs it, and copies Pattern back only when the dialog was accepted. The
 * pattern field is created with MaxLength, and the event filter swallows its Enter keys, so the
 * text stays on one line. accept compiles the trimmed text with QRegularExpression and keeps the
 * dialog open with a warning until it compiles. An information panel above the field explains the
 * feature, and its link opens an article in the system browser.
 */
#include "formregexeditor.h"

#include "limitedlineedit.h"

#include <app/scaling.h>
#include <ui/commandline/infoline.h>

#include <QDesktopServices>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QRegularExpression>
#include <QScreen>
#include <QUrl>
#include <QVBoxLayout>

namespace ziven {

const QString TFormRegExEditor::ArticleUrl = QStringLiteral("https://de.wikipedia.org/wiki/Regul%C3%A4rer_Ausdruck");

namespace {

const QString InfoText = QStringLiteral(
    "Um nur einen Teil der Webseite darzustellen, kann ein \\~regulären Ausdruck\\~ be-\r\n"
    "nutzt werden. Dabei wird nur der Inhalt zwischen den Klammern (...) übernommen.\r\n\r\n"
    "\\_Beispiel:\\_\r\n"
    "\\#10\\#\\*<div class=\"content\">\\$0000FF\\$(.*)\\$0\\$</div>");

} // namespace

// The dialog lives on the stack for one call. If the dialog is rejected or closed, properties
// keeps its value. If it is accepted, properties receives trimmed text that accept has already
// compiled; an empty pattern compiles and can be returned.
bool TFormRegExEditor::Execute(QString &properties, QWidget *parent)
{
    TFormRegExEditor dialog(parent);
    dialog.SetPattern(properties);
    if (dialog.exec() != QDialog::Accepted)
        return false;
    properties = dialog.Pattern();
    return true;
}

TFormRegExEditor::TFormRegExEditor(QWidget *parent)
    : QDialog(parent, Qt::Dialog | Qt::WindowTitleHint | Qt::WindowCloseButtonHint | Qt::MSWindowsFixedSizeDialogHint)
{
    setWindowTitle(QStringLiteral("Regulären Ausdruck bearbeiten"));
    cntInfo = new TInfoLine(this);
    cntInfo->SetColor(QColor(0xF5, 0xFA, 0xFE));       // 16710645
    cntInfo->SetPanelBorder(QColor(0xD9, 0xD9, 0xD9)); // 14277081
    cntInfo->SetLinkColor(palette().color(QPalette::Link));
    cntInfo->SetText(InfoText);
    // The minimum height gives the panel as many text lines as LineCount reports, plus 12 pixels.
    // For example, a line spacing of 15 with 6 lines gives a minimum of 102.
    cntInfo->setMinimumHeight(cntInfo->fontMetrics().lineSpacing() * cntInfo->LineCount() + 12);
    // The pattern is only used once OK is pressed: the article opens beside the dialog.
    connect(cntInfo, &TInfoLine::LinkClicked, this, [] { QDesktopServices::openUrl(QUrl(ArticleUrl)); });

    auto *label = new QLabel(QStringLiteral("Regulärer Ausdruck:"), this);
    edtRegEx = new TCommandLineMemo(MaxLength, this);
    label->setBuddy(edtRegEx);
    edtRegEx->installEventFilter(this);

    btnOK = new QPushButton(QStringLiteral("&OK"), this);
    btnCancel = new QPushButton(QStringLiteral("&Abbrechen"), this);
    // Neither button is default or auto-default, so Enter cannot press OK. Together with the event
    // filter, the dialog is accepted only by clicking OK or using its mnemonic.
    for (QPushButton *b : {btnOK, btnCancel}) {
        b->setAutoDefault(false);
        b->setDefault(false);
    }
    connect(btnOK, &QPushButton::clicked, this, &TFormRegExEditor::accept);
    connect(btnCancel, &QPushButton::clicked, this, &TFormRegExEditor::reject);

    auto *buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(btnOK);
    buttons->addWidget(btnCancel);
    auto *layout = new QVBoxLayout(this);
    layout->addWidget(cntInfo);
    layout->addWidget(label);
    layout->addWidget(edtRegEx, 1);
    layout->addLayout(buttons);

    // The width is fixed at the scaled 460. The height is the scaled 233 unless the layout asks
    // for more, so a tall info panel is not squeezed.
    setFixedSize(ScaleSize(460), std::max(ScaleSize(233), sizeHint().height()));
    // The dialog is centred in the primary screen's available area. Without a primary screen it
    // keeps Qt's default position.
    if (const QScreen *screen = QGuiApplication::primaryScreen())
        move(screen->availableGeometry().center() - rect().center());
}

QString TFormRegExEditor::Pattern() const
{
    // The text is trimmed both when it is read and in SetPattern, so surrounding blanks never
    // reach the caller or the validity check.
    return edtRegEx->toPlainText().trimmed();
}

void TFormRegExEditor::SetPattern(const QString &pattern)
{
    edtRegEx->setPlainText(pattern.trimmed());
    // The cursor is placed at the end so that typing extends the existing pattern.
    edtRegEx->moveCursor(QTextCursor::End);
}

// This method replaces the OK path. For an invalid pattern, such as one with an unmatched "(", it
// shows the parser's error text, returns focus to the editor and leaves the dialog open.
void TFormRegExEditor::accept()
{
    const QRegularExpression expression(Pattern());
    if (!expression.isValid()) {
        QMessageBox box(QMessageBox::Warning, windowTitle(),
                        QStringLiteral("Der reguläre Ausdruck ist ungültig: %1").arg(expression.errorString()),
                        QMessageBox::Ok, this);
        box.exec();
        edtRegEx->setFocus();
        return;
    }
    QDialog::accept();
}

bool TFormRegExEditor::eventFilter(QObject *watched, QEvent *event)
{
    // Only key presses on the pattern field are examined. Both the main Return key and the keypad
    // Enter are consumed; every other key and every other object goes to the base filter.
    if (watched == edtRegEx && event->type() == QEvent::KeyPress) {
        const int key = static_cast<QKeyEvent *>(event)->key();
        if (key == Qt::Key_Return || key == Qt::Key_Enter)
            return true; // one line: Enter inserts nothing and presses nothing
    }
    return QDialog::eventFilter(watched, event);
}

} // namespace ziven
