#pragma once

#include <QString>

namespace ziven {

/// The pocket calculator behind the calculator dialog: immediate execution from left to right,
/// as on a pocket calculator (2 + 3 × 4 = 20). "=" after an operator takes the shown value as the
/// second operand (5 + = gives 10); "=" again repeats the last operation. A division by zero or
/// a result beyond the double range is an error that only Clear (or ClearEntry) ends.
class TCalcEngine
{
public:
    enum TOperator : quint8 {
        opNone,
        opAdd,
        opSubtract,
        opMultiply,
        opDivide,
    };

    /// Most significant digits one entry takes.
    static constexpr int MaxDigits = 15;

    void Digit(int digit);
    void DecimalSeparator();
    void Backspace();
    void Negate();
    void Operator(TOperator op);
    void Equals();
    void ClearEntry();
    void Clear();
    /// Takes a pasted number as the entry: optional sign, digits with at most one "," or "."
    /// and at most MaxDigits significant digits, blanks around it ignored. False (and nothing
    /// changed) for anything else.
    bool Paste(const QString &text);

    bool HasError() const { return FError; }
    bool HasPendingOperation() const { return FPending != opNone; }
    TOperator PendingOperator() const { return FPending; }
    /// The shown value (0 in the error state).
    double Value() const;
    /// The shown text: the entry as typed or the result in general format with up to 15
    /// significant digits, "," as decimal separator; "Fehler" in the error state.
    QString Display() const;

    /// A value as the display writes it.
    static QString FormatValue(double value);

private:
    double Apply(double left, TOperator op, double right);

    QString FEntry;        // digits typed so far, "." as separator; valid while FEntering
    bool FEntering = false;
    double FValue = 0;     // shown while not entering
    double FAccumulator = 0;
    TOperator FPending = opNone;
    TOperator FLastOperator = opNone;
    double FLastOperand = 0;
    bool FError = false;
};

/// The command line's text for a value from the calculator: rounded to 3 decimals, written in
/// general format with "," as decimal separator and at least 2 decimals, "+" before values above
/// 0: 3.14159 → "+3,142", 5 → "+5,00", -2.5 → "-2,50", 0 → "0,00". Values of 1E15 and beyond
/// are written with an exponent and no added decimals ("+1,5E20"). Not finite: empty text.
QString FormatCalcResult(long double value);

} // namespace ziven
