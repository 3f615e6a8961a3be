/*
 * Builds a modal question with an icon, a plain-text label and four buttons, each ending the
 * dialog with its own result code through done(). PrepareShow fills in the found text and moves
 * the dialog next to the hit before the caller runs exec().
 */
#include "formconfirmreplace.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QStyle>
#include <QVBoxLayout>

namespace ziven {

TFormConfirmReplace::TFormConfirmReplace(QWidget *parent)
    : QDialog(parent)
{
    setWindowTitle(QStringLiteral("Confirm replace"));
    auto *layout = new QVBoxLayout(this);
    auto *top = new QHBoxLayout;
    auto *icon = new QLabel(this);
    icon->setPixmap(style()->standardIcon(QStyle::SP_MessageBoxQuestion).pixmap(32, 32));
    top->addWidget(icon, 0, Qt::AlignTop);
    lblConfirmation = new QLabel(this);
    lblConfirmation->setWordWrap(true);
    // Plain text, so a found text that holds markup shows as typed.
    lblConfirmation->setTextFormat(Qt::PlainText);
    lblConfirmation->setMinimumWidth(280);
    top->addWidget(lblConfirmation, 1);
    layout->addLayout(top);

    auto *buttons = new QHBoxLayout;
    buttons->addStretch();
    const auto addButton = [&](const QString &caption, int result) {
        auto *button = new QPushButton(caption, this);
        // Each button ends exec() with its own code; accept and reject alone give only 1 and 0.
        connect(button, &QPushButton::clicked, this, [this, result] { done(result); });
        buttons->addWidget(button);
        return button;
    };
    addButton(QStringLiteral("&Ja"), mrYes)->setDefault(true);
    addButton(QStringLiteral("&Nein"), mrNo);
    addButton(QStringLiteral("A&bbrechen"), mrCancel);
    addButton(QStringLiteral("&Alle ersetzen"), mrYesToAll);
    layout->addLayout(buttons);
    adjustSize();
}

void TFormConfirmReplace::PrepareShow(const QRect &editorRect, int x, int y1, int y2, const QString &foundText)
{
    lblConfirmation->setText(QStringLiteral("Dieses Vorkommen von \"%1\" ersetzen?").arg(foundText));
    // The size follows the new text, and the placement below depends on it.
    adjustSize();
    const int w = width();
    const int h = height();
    int left;
    // right()+1 is the editor's outer edge. Example: an editor starting at 100 and 500 wide has
    // its edge at 600; a dialog 200 wide at x 450 would reach 650, so left becomes 400.
    if (w >= editorRect.width())
        left = editorRect.left() + (editorRect.width() - w) / 2;
    else if (x + w > editorRect.right() + 1)
        left = editorRect.right() + 1 - w;
    else
        left = x;
    int top;
    // Example: for an editor from 0 that is 600 high the threshold is 400, so a hit whose line
    // ends at 450 puts the dialog 4 pixels above its top y1.
    if (y2 > editorRect.top() + editorRect.height() * 2 / 3)
        top = y1 - 4 - h;
    else
        top = y2 + 4;
    move(left, top);
}

} // namespace ziven
