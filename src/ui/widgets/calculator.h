#pragma once

#include "calcengine.h"

#include <QDialog>

class QLabel;
class QPushButton;

namespace ziven {

/// The calculator dialog ("Taschenrechner"): a pocket calculator with a display, digit and
/// operator buttons, and OK/cancel. Keys: digits, "," or "." (decimal separator), + - * /,
/// "=" or Enter (result), Backspace (last digit), Delete (clear entry), "c" (clear all), F9
/// (change sign), Ctrl+C (copy the display), Ctrl+V (paste a number), Esc (cancel). OK finishes a pending operation first; it does nothing while
/// the display shows an error.
class TCalculatorDialog : public QDialog
{
    Q_OBJECT

public:
    explicit TCalculatorDialog(QWidget *parent = nullptr);

    /// Percent added to 100 % when the dialog is shown (40 means 140 %): fonts and buttons grow.
    void SetScaleIncrement(int percent);
    int ScaleIncrement() const { return FScaleIncrement; }

    /// The shown value; after OK the confirmed one.
    double Value() const { return FEngine.Value(); }
    const TCalcEngine &Engine() const { return FEngine; }

    /// The button that carries that caption (for the mouse and for tests), or nullptr.
    QPushButton *ButtonFor(const QString &caption) const;

public slots:
    void accept() override;

protected:
    void keyPressEvent(QKeyEvent *event) override;

private:
    void Refresh();
    void ApplyScale();


    TCalcEngine FEngine;
    QLabel *FDisplay = nullptr;
    QLabel *FOperatorMark = nullptr;
    QList<QPushButton *> FButtons;
    QPushButton *FOk = nullptr;
    QPushButton *FCancel = nullptr;
    int FScaleIncrement = 0;
};

/// Shows the calculator dialog at its default position, grown by 40 + 5 × scalingMode percent.
/// sum is 0 unless the user confirms; then it holds the shown value and the result is true.
bool GetCalcResult(long double &sum, int scalingMode, QWidget *parent = nullptr);

} // namespace ziven
