#pragma once

#include <QString>

#include <functional>

namespace ziven {

/// Whether the command-line text `formula` is an arithmetic expression: it must hold one of the
/// operators + - * / = < > or and not div mod shl shr (letter case counts) and, with blanks
/// removed, start with "+", "-", "(", a digit or ".". A "," counts as the decimal point.
/// With `beautify` the text is replaced by its tidied form (blanks removed, "," -> ".", one blank
/// between runs of number characters and the rest: "7mod2" -> "7 mod 2"), also when the result is
/// False; without an operator the text is left alone.
bool IsExpression(QString &formula, bool beautify);

/// Evaluates `formula` when it is an expression (IsExpression, tidied) and returns True; `sum` is
/// its value, or 0 with `failed` set when the evaluation failed (the command line then reports
/// "Ungültige Rechenoperation!"). Returns False, with `sum` 0 and `failed` False, otherwise.
/// A value is handed to the formula recorder under FormulaStorageKey; when recording throws,
/// `failed` is set too (`sum` keeps the value).
bool EvaluateExpression(const QString &formula, long double &sum, bool &failed);

/// Receives every successfully evaluated formula: its storage key and value.
using TFormulaRecorder = std::function<void(const QString &key, long double sum)>;
/// Installs the recorder (the owner of the macros' formula storage does); empty: none.
void SetFormulaRecorder(TFormulaRecorder recorder);

/// Key under which an evaluated formula is stored: "FORMULA_" + the tidied text with each blank
/// written as "_" and each "." as ",".
QString FormulaStorageKey(const QString &tidied);

/// `value` in general float format with up to `precision` significant digits and "," as decimal
/// separator, as the command line shows results: "3", "0,1", "1E20", "-2,5E-7".
QString FloatToGeneralText(long double value, int precision = 15);

/// The calculator's hand-over text: rounded to 3 decimals, at least 2 decimals shown, "+" before
/// values above 0: 3.14159 -> "+3,142", 5 -> "+5,00", -2.5 -> "-2,50".
QString CalcResultText(long double value);

} // namespace ziven
