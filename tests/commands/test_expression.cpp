/*
 * Tests the command line calculator. IsExpression decides whether typed text is a formula and,
 * when asked, rewrites it in tidied form. EvaluateExpression reports whether the text was an
 * expression and whether evaluating it failed, and TEvaluator evaluates directly, throwing
 * EEvaluator with a message that gives a 1-based position. FloatToGeneralText, CalcResultText and
 * FormulaStorageKey turn results and formulas into text with a comma as the decimal separator.
 */
#include <commands/evaluator.h>
#include <commands/expression.h>

#include <gtest/gtest.h>

#include <cmath>

// Readable failure output for QString values.
static void PrintTo(const QString &text, std::ostream *os) { *os << '"' << text.toStdString() << '"'; }

using namespace ziven;

TEST(Expression, IsExpressionAndTidying)
{
    struct Row { const char *formula; const char *tidied; bool expression; };
    // Operators get blanks around them and a decimal comma becomes a point; text starting with a
    // letter is tidied but not taken as an expression, and text without an operator, including the
    // upper case "7MOD2", stays as typed.
    const Row rows[] = {
        {"7mod2", "7 mod 2", true},
        {"7 mod 2", "7 mod 2", true},
        {"3*(4+5)", "3 *( 4 + 5 )", true},
        {"1,5*2", "1.5 * 2", true},
        {"2 + 3", "2 + 3", true},
        {"-5", " - 5", true},
        {".5+1", ".5 + 1", true},
        {"(1)-2", " ( 1 )- 2", true},
        // Tidied even when the text does not start like an expression.
        {"pi*2", " pi* 2", false},
        {"not 1", " not 1", false},
        // Without an operator the text stays as typed.
        {"42", "42", false},
        {"1.5", "1.5", false},
        {"7MOD2", "7MOD2", false},
        {"1 cmp 2", "1 cmp 2", false},
        {"", "", false},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.formula);
        QString plain = QString::fromUtf8(row.formula);
        // With false the text must stay unchanged; the next check makes sure of it.
        EXPECT_EQ(IsExpression(plain, false), row.expression);
        EXPECT_EQ(plain, QString::fromUtf8(row.formula));
        QString tidied = QString::fromUtf8(row.formula);
        EXPECT_EQ(IsExpression(tidied, true), row.expression);
        EXPECT_EQ(tidied, QString::fromUtf8(row.tidied));
    }
}

TEST(Expression, Evaluate)
{
    // Failing and non-expression rows expect 0, so sum is set to 0 in those cases as well.
    struct Row { const char *formula; bool expression; bool failed; long double value; };
    // Worked rows: div and mod truncate toward zero (-7 div 2 is -3), operands are rounded half to
    // even first, and shr shifts in zeros, so -8, bits FF…F8, shifted by 1 gives 7F…FC, which is
    // 9223372036854775804.
    const Row rows[] = {
        {"2+3", true, false, 5},
        {"3*(4+5)", true, false, 27},
        {"1,5*2", true, false, 3},
        {"7mod2", true, false, 1},
        {"7 mod 2", true, false, 1},
        {"-7 mod 3", true, false, -1},
        {"-7 div 2", true, false, -3},
        {"10 div 4", true, false, 2},
        {"2.5 div 1", true, false, 2}, // integer operands round half to even
        {"3.5 div 1", true, false, 4},
        {"1 shl 4", true, false, 16},
        {"1 shl 63", true, false, -9223372036854775808.0L},
        {"-8 shr 1", true, false, 9223372036854775804.0L}, // shr fills with zeros
        {"3>2", true, false, 1},
        {"3<2", true, false, 0},
        {"2=2", true, false, 1},
        {"1<>2", true, false, 1},
        {"2<=2", true, false, 1},
        {"3>=4", true, false, 0},
        {"1 cmp 2 + 0", true, false, -1},
        {"5 cmp 2 - 0", true, false, 1},
        {"1 < 2 < 3", true, false, 1},
        {"1 and 0", true, false, 0},
        {"2 or 0", true, false, 1},
        {"1 xor 1", true, false, 0},
        {"0 + not 0", true, false, 1},
        {"5 bor 3", true, false, 7},
        {"6 bxor 3", true, false, 5},
        {"6 band 3", true, false, 2},
        {"0 + bnot 0", true, false, -1},
        {"- - 4 * 2", true, false, 8},
        {"1/3*3", true, false, 1.0L / 3 * 3},
        {"9223372036854775807 div 1", true, false, 9223372036854775807.0L},
        {"-9223372036854775808 mod -1", true, false, 0},
        {"1/0", true, true, 0},
        {"0/0", true, true, 0},
        {"1+", true, true, 0},
        {"(1+2", true, true, 0},
        {"1+2)", true, true, 0},
        {"2*x", true, true, 0},
        {"1+2 3", true, false, 24}, // blanks are removed before evaluating
        {"1.2.3+1", true, true, 0},
        {"pi*2", false, false, 0},
        {"not 1", false, false, 0},
        {"42", false, false, 0},
        // Integer operators outside their range fail instead of trapping.
        {"7 div 0", true, true, 0},
        {"7 mod 0", true, true, 0},
        {"-9223372036854775808 div -1", true, true, 0},
        {"1e30 div 7", true, true, 0},
        {"10000000000000000000 div 7", true, true, 0},
        {"9223372036854775808 div 1", true, true, 0},
        {"1 shl 64", true, true, 0},
        {"1 shl -1", true, true, 0},
        {"1 shr 64", true, true, 0},
        {"0 + bnot 1e19", true, true, 0},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.formula);
        // Both outputs start with values that no row expects, so each call must write them.
        long double sum = -1;
        bool failed = true;
        EXPECT_EQ(EvaluateExpression(QString::fromUtf8(row.formula), sum, failed), row.expression);
        EXPECT_EQ(failed, row.failed);
        // An exact comparison, which works for 1/3*3 because the expected value is computed the
        // same way.
        EXPECT_EQ(sum, row.value);
    }
}

TEST(Expression, EvaluatorLimits)
{
    // Beyond the float range and nested deeper than the cap: errors, not crashes.
    const QString huge(4000, u'9');
    long double sum = 0;
    bool failed = false;
    // The product of two 4000-digit numbers is still reported as an expression, but with failed
    // set.
    EXPECT_TRUE(EvaluateExpression(huge + u'*' + huge, sum, failed));
    EXPECT_TRUE(failed);

    const int depth = TEvaluator::MaxDepth;
    // Exactly MaxDepth nested parentheses are accepted; one level more throws.
    EXPECT_EQ(TEvaluator::Evaluate(QString(depth, u'(') + u'1' + QString(depth, u')')), 1);
    EXPECT_THROW(TEvaluator::Evaluate(QString(depth + 1, u'(') + u'1' + QString(depth + 1, u')')), EEvaluator);
    EXPECT_THROW(TEvaluator::Evaluate(QString(100000, u'-') + u'1'), EEvaluator);
    // EvaluateExpression catches the evaluator's error: the text is an expression, but failed is
    // set and no exception escapes.
    EXPECT_TRUE(EvaluateExpression(QString(100000, u'(') + QStringLiteral("1+1"), sum, failed));
    EXPECT_TRUE(failed);
}

TEST(Expression, EvaluatorDirect)
{
    // Exponents and keywords in any case reach the evaluator when it is called directly; the
    // command line's tidying splits "1e3" apart.
    EXPECT_EQ(TEvaluator::Evaluate(u"1e3+1"), 1001);
    EXPECT_EQ(TEvaluator::Evaluate(u"2.5E-1*4"), 1);
    EXPECT_EQ(TEvaluator::Evaluate(u"7 MOD 4"), 3);
    EXPECT_THROW(TEvaluator::Evaluate(u"1e30 div 7"), EEvaluator);
    EXPECT_THROW(TEvaluator::Evaluate(u"1e5000"), EEvaluator);
    EXPECT_THROW(TEvaluator::Evaluate(u"1e4000*1e4000"), EEvaluator);
    EXPECT_THROW(TEvaluator::Evaluate(u""), EEvaluator);
    EXPECT_THROW(TEvaluator::Evaluate(u"1 # 2"), EEvaluator);
    // Messages name what was found and where (1-based).
    struct Row { const char *text; const char *message; };
    // Positions count from 1: "foo" in "1 + 2 * foo" starts at character 9, "/" in "1 + 4 / 0" is
    // at 7, and the end of "(1" is at 3, one past its length.
    const Row errors[] = {
        {"1 + 2 * foo", "Unknown identifier \"foo\" at position 9"},
        {"1 + 4 / 0", "Division by zero at position 7"},
        {"1*2 3", "Expected an operator, found \"3\" at position 5"},
        {"(1", "Expected \")\", found the end of the expression at position 3"},
        {"2 shl 70", "Shift count 70 outside 0..63 at position 3"},
    };
    for (const Row &row : errors) {
        SCOPED_TRACE(row.text);
        try {
            TEvaluator::Evaluate(QString::fromUtf8(row.text));
            // Reached only if no exception was thrown.
            ADD_FAILURE() << "no error";
        } catch (const EEvaluator &e) {
            EXPECT_EQ(e.Message(), QString::fromUtf8(row.message));
        }
    }
}

TEST(Expression, ResultText)
{
    struct Row { long double value; const char *text; };
    // Up to 15 significant digits with a decimal comma; from 1E15 and below 0,0001 an exponent
    // form is used, so 999999999999999.5 rounds up to "1E15"; -0 prints as "0".
    const Row rows[] = {
        {3, "3"},
        {-27, "-27"},
        {0.1L + 0.2L, "0,3"},
        {1.0L / 3, "0,333333333333333"},
        {2.0L / 3, "0,666666666666667"},
        {1234.5L, "1234,5"},
        {1e14L, "100000000000000"},
        {999999999999999.5L, "1E15"},
        {1e15L, "1E15"},
        {123456789012345678.0L, "1,23456789012346E17"},
        {0.0001L, "0,0001"},
        {0.00001L, "1E-5"},
        {-2.5e-7L, "-2,5E-7"},
        {-0.0L, "0"},
        {9223372036854775804.0L, "9,22337203685478E18"},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.text);
        EXPECT_EQ(FloatToGeneralText(row.value), QString::fromUtf8(row.text));
    }
}

TEST(Expression, CalcResultText)
{
    struct Row { long double value; const char *text; };
    // Positive values get a plus sign, zero none; at least two and at most three decimals, rounded
    // half away from zero, so 0.0625 becomes "+0,063" and 0.0004 becomes "0,00".
    const Row rows[] = {
        {3.14159L, "+3,142"},
        {5, "+5,00"},
        {-2.5L, "-2,50"},
        {0, "0,00"},
        {0.0004L, "0,00"},
        {1234567.891L, "+1234567,891"},
        {0.0625L, "+0,063"}, // half away from zero
        {1e20L, "+1,00E20"},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.text);
        EXPECT_EQ(CalcResultText(row.value), QString::fromUtf8(row.text));
    }
}

TEST(Expression, FormulaStorageKey)
{
    QString formula = QStringLiteral("2+3");
    // IsExpression tidies the formula first; the key is FORMULA_ plus the tidied text with blanks
    // as underscores, and the tidied "1.5 * 2" shows its decimal point as a comma in the key.
    ASSERT_TRUE(IsExpression(formula, true));
    EXPECT_EQ(FormulaStorageKey(formula), QStringLiteral("FORMULA_2_+_3"));
    formula = QStringLiteral("1,5*2");
    ASSERT_TRUE(IsExpression(formula, true));
    EXPECT_EQ(FormulaStorageKey(formula), QStringLiteral("FORMULA_1,5_*_2"));
}
