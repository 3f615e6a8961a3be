/*
 * Builds the calculator dialog around one TCalcEngine: an operator mark and display row, a 5×4
 * grid of buttons, and OK and cancel. Every button click and every handled key calls one engine
 * method and then Refresh. Refresh copies the engine's display text, pending operator sign and
 * error flag into the widgets, which hold no calculator state of their own. ApplyScale sizes fonts
 * and buttons from FScaleIncrement and needs all widgets to exist. GetCalcResult runs the dialog
 * modally and returns the value only on OK, where accept first completes a pending operation.
 */
#include "calculator.h"

#include <QClipboard>
#include <QGridLayout>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include <functional>

namespace ziven {

namespace {

// These are base sizes at 100 %; ApplyScale multiplies each by the scale factor.
constexpr int kFontPixels = 14;
constexpr int kDisplayFontPixels = 22;
constexpr int kButtonWidth = 46;
constexpr int kButtonHeight = 34;

// Gives the sign shown beside the display for the pending operator; it is empty when none is
// pending, which blanks the label.
QString OperatorSign(TCalcEngine::TOperator op)
{
    switch (op) {
    case TCalcEngine::opAdd: return QStringLiteral("+");
    case TCalcEngine::opSubtract: return QStringLiteral("−");
    case TCalcEngine::opMultiply: return QStringLiteral("×");
    case TCalcEngine::opDivide: return QStringLiteral("÷");
    case TCalcEngine::opNone: break;
    }
    return QString();
}

} // namespace

TCalculatorDialog::TCalculatorDialog(QWidget *parent)
    : QDialog(parent)
{
    setWindowTitle(QStringLiteral("Taschenrechner"));
    setWindowFlag(Qt::WindowContextHelpButtonHint, false);

    auto *main = new QVBoxLayout(this);
    auto *displayRow = new QHBoxLayout;
    FOperatorMark = new QLabel(this);
    FOperatorMark->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    FDisplay = new QLabel(this);
    FDisplay->setObjectName(QStringLiteral("display"));
    FDisplay->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    FDisplay->setFrameShape(QFrame::Panel);
    FDisplay->setFrameShadow(QFrame::Sunken);
    FDisplay->setAutoFillBackground(true);
    FDisplay->setBackgroundRole(QPalette::Base);
    FDisplay->setTextInteractionFlags(Qt::TextSelectableByMouse);
    displayRow->addWidget(FOperatorMark);
    displayRow->addWidget(FDisplay, 1);
    main->addLayout(displayRow);

    auto *grid = new QGridLayout;
    main->addLayout(grid);
    using E = TCalcEngine;
    // Layout the user knows from a pocket calculator.
    const struct {
        const char16_t *caption;
        // Member pointers such as &E::Clear fit std::function<void(E &)> because it invokes them
        // on the passed engine, just like the lambdas.
        std::function<void(E &)> action;
    } keys[5][4] = {
        {{u"C", &E::Clear}, {u"CE", &E::ClearEntry}, {u"←", &E::Backspace},
         {u"÷", [](E &e) { e.Operator(E::opDivide); }}},
        {{u"7", [](E &e) { e.Digit(7); }}, {u"8", [](E &e) { e.Digit(8); }},
         {u"9", [](E &e) { e.Digit(9); }}, {u"×", [](E &e) { e.Operator(E::opMultiply); }}},
        {{u"4", [](E &e) { e.Digit(4); }}, {u"5", [](E &e) { e.Digit(5); }},
         {u"6", [](E &e) { e.Digit(6); }}, {u"−", [](E &e) { e.Operator(E::opSubtract); }}},
        {{u"1", [](E &e) { e.Digit(1); }}, {u"2", [](E &e) { e.Digit(2); }},
         {u"3", [](E &e) { e.Digit(3); }}, {u"+", [](E &e) { e.Operator(E::opAdd); }}},
        {{u"±", &E::Negate}, {u"0", [](E &e) { e.Digit(0); }}, {u",", &E::DecimalSeparator},
         {u"=", &E::Equals}},
    };
    for (int row = 0; row < 5; ++row) {
        for (int column = 0; column < 4; ++column) {
            auto *button = new QPushButton(QString::fromUtf16(keys[row][column].caption), this);
            // Buttons never take focus, so keys reach keyPressEvent instead of activating a
            // focused button.
            button->setFocusPolicy(Qt::NoFocus);
            button->setAutoDefault(false);
            // The action is copied into the slot because keys is a local table that is destroyed
            // when the constructor returns.
            connect(button, &QPushButton::clicked, this, [this, action = keys[row][column].action] {
                action(FEngine);
                Refresh();
            });
            grid->addWidget(button, row, column);
            FButtons.append(button);
        }
    }

    auto *buttons = new QHBoxLayout;
    FOk = new QPushButton(QStringLiteral("OK"), this);
    FCancel = new QPushButton(QStringLiteral("Abbrechen"), this);
    for (QPushButton *b : {FOk, FCancel}) {
        // Enter belongs to "=", so neither may be the default button.
        b->setAutoDefault(false);
        b->setDefault(false);
        b->setFocusPolicy(Qt::NoFocus);
    }
    connect(FOk, &QPushButton::clicked, this, &TCalculatorDialog::accept);
    connect(FCancel, &QPushButton::clicked, this, &TCalculatorDialog::reject);
    buttons->addStretch(1);
    buttons->addWidget(FOk);
    buttons->addWidget(FCancel);
    main->addLayout(buttons);

    // Scaling is applied only here, once the grid buttons, OK, cancel and both labels exist,
    // because ApplyScale touches them all.
    ApplyScale();
    Refresh();
}

// Searches the grid first, then OK and cancel; grid captions are distinct, so at most one grid
// button matches.
QPushButton *TCalculatorDialog::ButtonFor(const QString &caption) const
{
    for (QPushButton *button : FButtons) {
        if (button->text() == caption)
            return button;
    }
    if (FOk->text() == caption)
        return FOk;
    if (FCancel->text() == caption)
        return FCancel;
    return nullptr;
}

void TCalculatorDialog::SetScaleIncrement(int percent)
{
    // The value is clamped to 0..400, so the factor in ApplyScale stays between 1.0 and 5.0.
    FScaleIncrement = qBound(0, percent, 400);
    ApplyScale();
}

void TCalculatorDialog::ApplyScale()
{
    // At 40 % the factor is 1.4: the font goes from 14 to 20 px, buttons are 64×48, the display
    // font is 31 px and the display height 62 px (34 × 1.3 × 1.4).
    const double factor = (100 + FScaleIncrement) / 100.0;
    QFont base = font();
    base.setPixelSize(qRound(kFontPixels * factor));
    for (QPushButton *button : FButtons) {
        button->setFont(base);
        button->setMinimumSize(qRound(kButtonWidth * factor), qRound(kButtonHeight * factor));
    }
    FOk->setFont(base);
    FCancel->setFont(base);
    FOperatorMark->setFont(base);
    FOperatorMark->setMinimumWidth(qRound(kFontPixels * factor));
    QFont display = base;
    display.setPixelSize(qRound(kDisplayFontPixels * factor));
    FDisplay->setFont(display);
    FDisplay->setMinimumHeight(qRound(kButtonHeight * 1.3 * factor));
    // adjustSize resizes the dialog to the new minimum sizes.
    adjustSize();
}

void TCalculatorDialog::Refresh()
{
    FDisplay->setText(FEngine.Display());
    FOperatorMark->setText(OperatorSign(FEngine.PendingOperator()));
    // OK is disabled during an error, in line with accept, which ignores it then.
    FOk->setEnabled(!FEngine.HasError());
}

void TCalculatorDialog::accept()
{
    if (FEngine.HasError())
        return;
    // OK with an operation pending computes it like "="; if that ends in an error, the dialog
    // stays open and shows it.
    if (FEngine.HasPendingOperation()) {
        FEngine.Equals();
        Refresh();
        if (FEngine.HasError())
            return;
    }
    QDialog::accept();
}

void TCalculatorDialog::keyPressEvent(QKeyEvent *event)
{
    // Copy and Paste are checked before the single-character keys, so Ctrl+C never reaches the 'c'
    // clear key.
    if (event->matches(QKeySequence::Copy)) {
        if (!FEngine.HasError())
            QGuiApplication::clipboard()->setText(FEngine.Display());
        event->accept();
        return;
    }
    if (event->matches(QKeySequence::Paste)) {
        // A refused paste leaves the engine unchanged, so the return value is not needed; Refresh
        // shows the same state.
        FEngine.Paste(QGuiApplication::clipboard()->text());
        event->accept();
        Refresh();
        return;
    }
    const QString typed = event->text();
    // Only one-character texts count; otherwise c is null and only the key codes below can match.
    const QChar c = typed.size() == 1 ? typed[0] : QChar();
    // Only ASCII digits are taken, as in Paste.
    if (c.isDigit() && c.unicode() < 128) {
        FEngine.Digit(c.digitValue());
    } else if (c == QLatin1Char(',') || c == QLatin1Char('.')) {
        FEngine.DecimalSeparator();
    } else if (c == QLatin1Char('+')) {
        FEngine.Operator(TCalcEngine::opAdd);
    } else if (c == QLatin1Char('-')) {
        FEngine.Operator(TCalcEngine::opSubtract);
    } else if (c == QLatin1Char('*')) {
        FEngine.Operator(TCalcEngine::opMultiply);
    } else if (c == QLatin1Char('/')) {
        FEngine.Operator(TCalcEngine::opDivide);
    } else if (c == QLatin1Char('=') || event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
        FEngine.Equals();
    } else if (event->key() == Qt::Key_Backspace) {
        FEngine.Backspace();
    } else if (event->key() == Qt::Key_Delete) {
        FEngine.ClearEntry();
    } else if (c == QLatin1Char('c') || c == QLatin1Char('C')) {
        FEngine.Clear();
    } else if (event->key() == Qt::Key_F9) {
        FEngine.Negate();
    } else {
        QDialog::keyPressEvent(event); // Esc cancels
        return;
    }
    event->accept();
    Refresh();
}

bool GetCalcResult(long double &sum, int scalingMode, QWidget *parent)
{
    sum = 0;
    TCalculatorDialog dialog(parent);
    // scalingMode 0 gives 140 % and each step adds 5 points; SetScaleIncrement clamps the sum to
    // 0..400.
    dialog.SetScaleIncrement(40 + 5 * scalingMode);
    if (dialog.exec() != QDialog::Accepted)
        return false;
    // Read after accept, which has already completed any pending operation; the double result is
    // widened to long double.
    sum = dialog.Value();
    return true;
}

} // namespace ziven
