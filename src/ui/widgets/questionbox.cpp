/*
 * Wraps QMessageBox so its Yes, No and Cancel buttons carry German texts, and builds a two-answer
 * question on top of it.
 */
#include "questionbox.h"

#include <QAbstractButton>

namespace ziven {

QMessageBox::StandardButton AskQuestion(QWidget *parent, QMessageBox::Icon icon, const QString &title,
                                        const QString &text, QMessageBox::StandardButtons buttons,
                                        QMessageBox::StandardButton preset)
{
    QMessageBox box(icon, title, text, buttons, parent);
    if (QAbstractButton *yes = box.button(QMessageBox::Yes))
        yes->setText(QStringLiteral("&Ja"));
    if (QAbstractButton *no = box.button(QMessageBox::No))
        no->setText(QStringLiteral("&Nein"));
    if (QAbstractButton *cancel = box.button(QMessageBox::Cancel))
        cancel->setText(QStringLiteral("Abbrechen"));
    box.setDefaultButton(preset);
    // exec returns the clicked standard button's value, which the cast turns back into the enum.
    return QMessageBox::StandardButton(box.exec());
}

bool AskYesNo(QWidget *parent, const QString &title, const QString &text, QMessageBox::Icon icon)
{
    // With No preset, any answer but a click on Ja gives false.
    return AskQuestion(parent, icon, title, text, QMessageBox::Yes | QMessageBox::No, QMessageBox::No)
           == QMessageBox::Yes;
}

} // namespace ziven
