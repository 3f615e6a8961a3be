/*
 * Tests the pocket-calculator engine and the function that formats its results for the command
 * line. FormatCalcResult is checked against a table: German decimal comma, a plus sign on positive
 * values, two or three decimals rounded half away from zero, no thousands separators, an exponent
 * beyond fifteen integer digits, and empty text for infinity or NaN. Engine cases feed key strings
 * through the local Type helper into a fresh TCalcEngine, then compare the shown text and the
 * numeric value. Paste cases start from an entry of 3, so a refused paste can be seen to leave it
 * untouched.
 */
#include <ui/widgets/calcengine.h>

#include <gtest/gtest.h>

#include <limits>

using ziven::FormatCalcResult;
using ziven::TCalcEngine;

TEST(CalcResult, FormatsForTheCommandLine)
{
    struct Case {
        const char *name;
        long double value;
        const char *expected;
    };
    // Anything that rounds to zero loses its sign, so -0.0004 becomes "0,00". 999.9996 rounds to
    // 1000.000, and trailing zeros drop down to the two-decimal minimum, giving "+1000,00".
    const Case cases[] = {
        {"three decimals", 3.14159L, "+3,142"},
        {"whole number gets two decimals", 5, "+5,00"},
        {"negative", -2.5L, "-2,50"},
        {"zero has no sign", 0, "0,00"},
        {"rounds to zero", 0.0004L, "0,00"},
        {"negative rounds to zero without sign", -0.0004L, "0,00"},
        {"smallest kept", 0.0006L, "+0,001"},
        {"half away from zero on the decimal digits", 1.0005L, "+1,001"},
        {"negative half away from zero", -1.0005L, "-1,001"},
        {"one decimal padded", 0.1L, "+0,10"},
        {"two thirds", 2.0L / 3.0L, "+0,667"},
        {"carry into the integer part", 999.9996L, "+1000,00"},
        {"no thousands separators", 1234567.891L, "+1234567,891"},
        {"fifteen digits stay plain", 123456789012345.0L, "+123456789012345,00"},
        {"beyond fifteen digits an exponent", 1.5e20L, "+1,5E20"},
        {"negative exponent form", -1e16L, "-1E16"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(FormatCalcResult(c.value), QString::fromUtf8(c.expected));
    }
    // Values that are not finite produce empty text rather than a number.
    EXPECT_TRUE(FormatCalcResult(std::numeric_limits<long double>::infinity()).isEmpty());
    EXPECT_TRUE(FormatCalcResult(std::numeric_limits<long double>::quiet_NaN()).isEmpty());
}

namespace {

// Keys: digits, "," separator, + - * / operators, "=" result, "C" clear, "E" clear entry,
// "<" backspace, "~" change sign.
void Type(TCalcEngine &e, const char *keys)
{
    for (const char *k = keys; *k; ++k) {
        switch (*k) {
        case ',': e.DecimalSeparator(); break;
        case '+': e.Operator(TCalcEngine::opAdd); break;
        case '-': e.Operator(TCalcEngine::opSubtract); break;
        case '*': e.Operator(TCalcEngine::opMultiply); break;
        case '/': e.Operator(TCalcEngine::opDivide); break;
        case '=': e.Equals(); break;
        case 'C': e.Clear(); break;
        case 'E': e.ClearEntry(); break;
        case '<': e.Backspace(); break;
        case '~': e.Negate(); break;
        // Every character not listed above goes to Digit as its offset from '0', so key strings
        // may hold only the listed symbols and digits.
        default: e.Digit(*k - '0'); break;
        }
    }
}

} // namespace

TEST(CalcEngine, WorksLikeAPocketCalculator)
{
    struct Case {
        const char *keys;
        const char *display;
        double value;
    };
    // Operators apply left to right with no precedence: "2+3*4=" gives (2+3)*4 = 20. A second
    // operator replaces the first, so "2+-3=" is 2-3. Repeated "=" repeats the last operation:
    // "5+=" gives 10, and a further "=" gives 15. Entries stop at fifteen digits. After a division
    // by zero, digits and operators are ignored until C or E; E clears only the current entry, as
    // "9+8E1=" gives 9+1.
    const Case cases[] = {
        {"", "0", 0},
        {"007", "7", 7},
        {"2+3*4=", "20", 20},
        {"2*3+", "6", 6},
        {"5+=", "10", 10},
        {"5+==", "15", 15},
        {"2+-3=", "-1", -1},
        {"0,1+0,2=", "0,3", 0.3},
        {",5", "0,5", 0.5},
        {"1,2,3", "1,23", 1.23},
        {"123<", "12", 12},
        {"1<<", "0", 0},
        {"3~", "-3", -3},
        {"3~~", "3", 3},
        {"4=~", "-4", -4},
        {"10/4=", "2,5", 2.5},
        {"1/3=", "0,333333333333333", 1.0 / 3.0},
        {"1234567890123456789", "123456789012345", 123456789012345.0},
        {"1/0=", "Fehler", 0},
        {"1/0=7+", "Fehler", 0},
        {"1/0=C7", "7", 7},
        {"1/0=E", "0", 0},
        {"9+8E1=", "10", 10},
        {"6*7=3", "3", 3},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.keys);
        TCalcEngine e;
        Type(e, c.keys);
        EXPECT_EQ(e.Display(), QString::fromUtf8(c.display));
        EXPECT_DOUBLE_EQ(e.Value(), c.value);
    }

    struct PasteCase {
        const char *text;
        bool taken;
        const char *display;
    };
    // Paste trims blanks and accepts a comma or a point, a leading sign and leading zeros. It
    // refuses grouping, exponents, empty text, a lone sign, more than fifteen digits and non-ASCII
    // digits; a refusal returns false and keeps the "3".
    const PasteCase pastes[] = {
        {" 12,5 ", true, "12,5"},
        {"-0.25", true, "-0,25"},
        {"+007", true, "7"},
        {".5", true, "0,5"},
        {"1.234.567", false, "3"},
        {"1e5", false, "3"},
        {"", false, "3"},
        {"-", false, "3"},
        {"1234567890123456", false, "3"},
        {"٣", false, "3"},
    };
    for (const PasteCase &p : pastes) {
        SCOPED_TRACE(p.text);
        TCalcEngine e;
        e.Digit(3);
        EXPECT_EQ(e.Paste(QString::fromUtf8(p.text)), p.taken);
        EXPECT_EQ(e.Display(), QString::fromUtf8(p.display));
    }
    TCalcEngine sum;
    Type(sum, "2+");
    // The pasted number becomes the second operand: 2 + 0,5 = 2,5.
    sum.Paste(QStringLiteral("0,5"));
    sum.Equals();
    EXPECT_EQ(sum.Display(), QStringLiteral("2,5")) << "a pasted number is the entry an operator waits for";

    // A result beyond the double range is an error, not infinity.
    TCalcEngine e;
    // Each "=" multiplies the value again by 99999999 (about 1e8). The product passes the double
    // maximum (about 1.8e308) after roughly 38 presses, so forty presses must end in the error
    // state.
    Type(e, "99999999*");
    for (int i = 0; i < 40; ++i)
        e.Equals();
    EXPECT_TRUE(e.HasError());
    EXPECT_EQ(e.Display(), QStringLiteral("Fehler"));
}
