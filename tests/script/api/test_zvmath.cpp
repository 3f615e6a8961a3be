// ZVMath as macros see it: one table of calls and their results, then the random numbers and
// GUIDs, which differ from call to call.
#include <script/host/scriptglobals.h>

#include <support/macrorunner.h>

#include <gtest/gtest.h>

#include <QRegularExpression>
#include <QSet>

using namespace ziven;

// Gives googletest a readable form of QString values in failed comparisons.
inline void PrintTo(const QString &s, std::ostream *os)
{
    *os << '"' << s.toStdString() << '"';
}

namespace {

class ZVMath : public testing::Test
{
protected:
    // The declarations go in front of the body, so loops and the swap check can declare their
    // variables.
    QStringList Run(const QString &body, const QString &declarations = QString())
    {
        return FRunner.Run(body, declarations);
    }

    TScriptGlobals FGlobals;
    // Holds a reference to FGlobals, so it must be declared and built after it.
    zvtest::TMacroRunner FRunner{FGlobals};
};

TEST_F(ZVMath, Results)
{
    // Traced: WordToHex(65537) keeps the low 16 bits, "0001". IntToHex(0) is "0", not padded.
    // 'FFFFFFFF' reads as -1. An empty string, '$' alone, a bad digit, nine digits or a '#' prefix
    // each give 0. IntToBin with width 0 or -3 gives ''. A 1 followed by 31 zeros reads as
    // -2147483648, and with 32 zeros it reads as 0. FloatToStr writes a comma as the decimal
    // separator.
    const struct
    {
        const char *Expression; // a string expression
        QString Expected;
    } cases[] = {
        {"IntToStr(ZVMath.MinInt(3, -4)) + ' ' + IntToStr(ZVMath.MaxInt(3, -4))", QStringLiteral("-4 3")},
        {"FloatToStr(ZVMath.MinFloat(1.5, 2)) + ' ' + FloatToStr(ZVMath.MaxFloat(1.5, 2))", QStringLiteral("1,5 2")},
        {"ZVMath.Checksum('')", QStringLiteral("F0000000")},
        {"ZVMath.WordToHex(65535 + 2) + ' ' + ZVMath.LongToHex(255) + ' ' + ZVMath.IntToHex(-1) + ' ' + ZVMath.IntToHex(0)",
         QStringLiteral("0001 000000FF FFFFFFFF 0")},
        {"IntToStr(ZVMath.HexToInt('FF')) + ' ' + IntToStr(ZVMath.HexToInt('$ff')) + ' ' + IntToStr(ZVMath.HexToInt('FFFFFFFF'))",
         QStringLiteral("255 255 -1")},
        {"IntToStr(ZVMath.HexToInt('')) + IntToStr(ZVMath.HexToInt('$')) + IntToStr(ZVMath.HexToInt('FG'))"
         " + IntToStr(ZVMath.HexToInt('100000000')) + IntToStr(ZVMath.HexToInt('#fff'))",
         QStringLiteral("00000")},
        {"ZVMath.IntToBin8(5) + ' ' + ZVMath.IntToBin16(-1)", QStringLiteral("00000101 1111111111111111")},
        {"ZVMath.IntToBin32(-2)", QStringLiteral("11111111111111111111111111111110")},
        {"ZVMath.IntToBin64(1)", QString(63, u'0') + QLatin1Char('1')},
        {"ZVMath.IntToBin64(-1)", QString(64, u'1')},
        {"'[' + ZVMath.IntToBin(5, 0) + ZVMath.IntToBin(5, -3) + ']' + ZVMath.IntToBin(5, 3)", QStringLiteral("[]101")},
        {"IntToStr(ZVMath.BinToInt('101')) + ' ' + IntToStr(ZVMath.BinToInt('1' + StringOfChar('0', 32)))"
         " + ' ' + IntToStr(ZVMath.BinToInt('1x1')) + ' ' + IntToStr(ZVMath.BinToInt('1' + StringOfChar('0', 31)))",
         QStringLiteral("5 0 5 -2147483648")},
        {"ZVMath.MD5('')", QStringLiteral("D41D8CD98F00B204E9800998ECF8427E")},
        {"ZVMath.SHA2('abc')", QStringLiteral("BA7816BF8F01CFEA414140DE5DAE2223B00361A396177A9CB410FF61F20015AD")},
        // Of the UTF-8 bytes, as md5sum has it, and as the text object's.
        {"ZVMath.MD5('Grüße')", QStringLiteral("49C5F675B49037B6044B803AC9D1A6D7")},
        {"ZVString.FromText('Grüße').ToMD5.ToText", QStringLiteral("49C5F675B49037B6044B803AC9D1A6D7")},
        {"Copy(ZVMath.SHA2('Grüße'), 1, 8) + Copy(ZVString.FromText('Grüße').ToSHA2.ToText, 1, 8)", QStringLiteral("F83E0397F83E0397")},
        {"FloatToStr(ZVMath.EvalEquation('3*(4+5)')) + ' ' + FloatToStr(ZVMath.EvalEquation('kein'))", QStringLiteral("27 0")},
        {"IntToStr(ZVMath.RandomRange(5, 5)) + ' ' + IntToStr(ZVMath.Random(0)) + ' ' + IntToStr(ZVMath.Random(-7))",
         QStringLiteral("5 0 0")},
    };
    // Each expression is wrapped in WriteLn and must produce exactly one line.
    for (const auto &c : cases) {
        SCOPED_TRACE(c.Expression);
        EXPECT_EQ(Run(QStringLiteral("WriteLn(%1);").arg(QString::fromUtf8(c.Expression))), QStringList{c.Expected});
    }
    // Swapping by value changes nothing in the caller.
    EXPECT_EQ(Run(QStringLiteral("a := 1; b := 2; ZVMath.SwapInt(a, b); x := 1.5; y := 2.5; ZVMath.SwapFloat(x, y);\n"
                                 "WriteLn(IntToStr(a) + IntToStr(b) + FloatToStr(x) + FloatToStr(y));"),
                  QStringLiteral("var a, b: Integer; x, y: Extended;\n")),
              QStringList{QStringLiteral("121,52,5")});
    // Beyond the longest string the engine holds: its out-of-memory error.
    EXPECT_EQ(Run(QStringLiteral("WriteLn(ZVMath.IntToBin(1, MaxInt));")), QStringList{QStringLiteral("Out of memory")});
}

TEST_F(ZVMath, RandomNumbersAndGuids)
{
    // 10000 draws of Random(1000): every result must lie in 0..999, and at least 900 of the 1000
    // values must appear.
    const QStringList randoms = Run(QStringLiteral("for i := 1 to 10000 do WriteLn(IntToStr(ZVMath.Random(1000)));"),
                                    QStringLiteral("var i: Integer;\n"));
    ASSERT_EQ(randoms.size(), 10000);
    EXPECT_GE(QSet<QString>(randoms.begin(), randoms.end()).size(), 900);
    for (const QString &r : randoms)
        ASSERT_TRUE(r.toInt() >= 0 && r.toInt() < 1000) << r.toStdString();

    // The bounds are given high first, and the span of 2147483658 exceeds 32 bits. Every result
    // must still lie in [-2147483648, 10). toLongLong reads the lowest value without an overflow.
    const QStringList ranges = Run(QStringLiteral("for i := 1 to 1000 do WriteLn(IntToStr(ZVMath.RandomRange(10, -2147483648)));"),
                                   QStringLiteral("var i: Integer;\n"));
    for (const QString &r : ranges)
        ASSERT_TRUE(r.toLongLong() >= -2147483648LL && r.toLongLong() < 10) << r.toStdString();

    const QStringList ids = Run(QStringLiteral("WriteLn(ZVMath.GUID);\nWriteLn(ZVMath.GUID);\nWriteLn(ZVMath.ShortGUID);"));
    ASSERT_EQ(ids.size(), 3);
    // A GUID is 32 uppercase hex digits in groups of 8-4-4-4-12, in braces. Two calls must differ.
    const QRegularExpression guid(QStringLiteral("^\\{[0-9A-F]{8}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{12}\\}$"));
    EXPECT_TRUE(guid.match(ids[0]).hasMatch()) << ids[0].toStdString();
    EXPECT_NE(ids[0], ids[1]);
    // ShortGUID is exactly eight uppercase hex digits.
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^[0-9A-F]{8}$")).match(ids[2]).hasMatch());
}

} // namespace
