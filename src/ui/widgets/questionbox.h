#pragma once

#include <QMessageBox>

namespace ziven {

/// A question box with our German button texts ("&Ja", "&Nein", "Abbrechen": Qt's own are
/// English); `preset` is the default button. Returns the button chosen.
QMessageBox::StandardButton AskQuestion(QWidget *parent, QMessageBox::Icon icon, const QString &title,
                                        const QString &text, QMessageBox::StandardButtons buttons,
                                        QMessageBox::StandardButton preset);

/// Yes or No, "Nein" preselected and Esc's answer: true for "Ja".
bool AskYesNo(QWidget *parent, const QString &title, const QString &text,
              QMessageBox::Icon icon = QMessageBox::Question);

} // namespace ziven
