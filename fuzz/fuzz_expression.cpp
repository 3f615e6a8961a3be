// Feeds arbitrary text to the command line's expression path and to the evaluator directly.
// Any crash, sanitizer report or escaping exception is a finding.

#include <commands/evaluator.h>
#include <commands/expression.h>

#include <QString>

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    if (size > 4096)
        return 0;
    const QString text = QString::fromUtf8(reinterpret_cast<const char *>(data), static_cast<qsizetype>(size));

    long double sum = 0;
    bool failed = false;
    if (ziven::EvaluateExpression(text, sum, failed) && !failed) {
        (void)ziven::FloatToGeneralText(sum);
        (void)ziven::CalcResultText(sum);
    }
    try {
        const long double value = ziven::TEvaluator::Evaluate(text);
        (void)ziven::FloatToGeneralText(value);
    } catch (const ziven::EEvaluator &) {
    }
    return 0;
}
