/*
 * Checks date, time and number formatting for the German and English settings tables. Some checks
 * use the process-wide settings switched by SetLanguageFormat, others pass TKVFormatSettings
 * objects directly. Date/time values are day counts that At builds from calendar parts, and each
 * table row pairs a format with settings and the exact text expected. Numbers and dates are also
 * written and parsed back, so the parsers must accept what the formatters produce. The last test
 * covers the printf-like TryFormat and FormatLenient, which returns the pattern unchanged whenever
 * TryFormat fails.
 */
#include <korvel/formatsettings.h>
#include <korvel/kvformat.h>

#include <QDate>

#include <gtest/gtest.h>

using namespace korvel;

namespace {

// Builds a QString from UTF-8 bytes explicitly; used for expected texts that hold umlauts.
QString U(const char *utf8)
{
    return QString::fromUtf8(utf8);
}

// Turns calendar parts into a TDateTime through QDateTime; unspecified time parts default to zero,
// so At(y, m, d) is a whole day count.
TDateTime At(int y, int m, int d, int h = 0, int n = 0, int s = 0, int z = 0)
{
    return DateTimeFromQDateTime(QDateTime(QDate(y, m, d), QTime(h, n, s, z)));
}

} // namespace

TEST(FormatSettings, LanguageTables)
{
    // SetLanguageFormat changes process-wide settings, and fs holds a value, so fs is fetched
    // again after each switch.
    SetLanguageFormat(lfGerman);
    TKVFormatSettings fs = FormatSettings();
    EXPECT_EQ(fs.ThousandSeparator, u'.');
    EXPECT_EQ(fs.DecimalSeparator, u',');
    EXPECT_EQ(fs.DateSeparator, u'.');
    EXPECT_EQ(fs.ShortDateFormat, "dd.mm.yyyy");
    EXPECT_EQ(fs.LongDateFormat, "dddd, dd.mm.yyyy");
    EXPECT_EQ(fs.TimeSeparator, u':');
    EXPECT_EQ(fs.ShortTimeFormat, "h:m");
    EXPECT_EQ(fs.LongTimeFormat, "hh:nn:ss");
    // Name arrays are zero-based: index 2 is March and index 11 December, and day names start with
    // Sunday at 0 and end with Saturday at 6.
    EXPECT_EQ(fs.ShortMonthNames[2], U("Mär"));
    EXPECT_EQ(fs.LongMonthNames[11], "Dezember");
    EXPECT_EQ(fs.ShortDayNames[0], "So");
    EXPECT_EQ(fs.LongDayNames[6], "Samstag");

    SetLanguageFormat(lfEnglish);
    fs = FormatSettings();
    EXPECT_EQ(fs.DecimalSeparator, u'.');
    EXPECT_EQ(fs.ThousandSeparator, u',');
    EXPECT_EQ(fs.ShortDateFormat, "yyyy/mm/dd");
    EXPECT_EQ(fs.LongDateFormat, "dddd, yyyy/mm/dd");
    EXPECT_EQ(fs.DateSeparator, u'/');
    EXPECT_EQ(fs.ShortMonthNames[4], "May");
    EXPECT_EQ(fs.LongDayNames[0], "Sunday");

    SetLanguageFormat(lfDefault); // changes nothing
    EXPECT_EQ(FormatSettings().ShortDateFormat, "yyyy/mm/dd");
    // Puts the process-wide settings back to German, so the global state ends the same way
    // whatever runs next.
    SetLanguageFormat(lfGerman);
}

TEST(FormatSettings, FormatDateTime)
{
    const TKVFormatSettings de = TKVFormatSettings::German();
    const TKVFormatSettings en = TKVFormatSettings::English();
    // 14:05:09.007 on a Sunday; the single-digit minute, second and millisecond show the
    // difference between padded and unpadded forms.
    const TDateTime t = At(2026, 3, 1, 14, 5, 9, 7);
    struct Row { const char *format; const TKVFormatSettings *fs; QString expected; };
    // Each row gives a format, settings and the expected text. "mm" right after an hour means
    // minutes, and "/" and ":" stand for the settings' separators. "ddddd"/"dddddd" are the
    // short/long date formats and "t"/"tt" the short/long time formats. "am/pm" gives a 12-hour
    // clock in the literal's case, while "AMPM" uses the settings' strings. Quoted text is copied
    // literally, and "c" is short date plus long time.
    const Row rows[] = {
        {"dddd, dd. mmmm yyyy hh:nn:ss", &de, U("Sonntag, 01. März 2026 14:05:09")},
        {"ddd d.m.yy", &de, "So 1.3.26"},
        {"ddddd", &de, "01.03.2026"},
        {"dddddd", &en, "Sunday, 2026/03/01"},
        {"ddddd", &en, "2026/03/01"},
        {"hh:mm", &de, "14:05"},                   // minutes right after an hour
        {"mm/yyyy", &de, "03.2026"},               // "/" is the date separator
        {"t | tt", &de, "14:5 | 14:05:09"},
        {"h:nn am/pm", &de, "2:05 pm"},
        {"h:nn AMPM", &en, "2:05 " + en.TimePMString},
        {"zzz z", &de, "007 7"},
        {"'dd' \"mm\" yyyy", &de, "dd mm 2026"},
        {"mmm", &en, "Mar"},
        {"c", &de, "01.03.2026 14:05:09"},
    };
    for (const Row &row : rows) {
        // Labels any failure with its format, so the failing table row can be found.
        SCOPED_TRACE(row.format);
        EXPECT_EQ(FormatDateTime(QString::fromUtf8(row.format), t, *row.fs), row.expected);
    }
    // For a whole-day value, "c" leaves the time out entirely.
    EXPECT_EQ(FormatDateTime(u"c", At(2026, 3, 1), de), "01.03.2026");
    EXPECT_EQ(FormatDateTime(u"dd.mm.yyyy hh:nn", At(1899, 12, 29, 6), de), "29.12.1899 06:00");
    // Day zero is 30.12.1899, and for negative values the fraction counts forward from the day, so
    // 29.12.1899 06:00 is -1 - 0.25 = -1.25 rather than -0.75.
    EXPECT_DOUBLE_EQ(At(1899, 12, 29, 6), -1.25);
    // A time that rounds up to midnight moves to the next day on both sides of zero.
    EXPECT_EQ(FormatDateTime(u"dd.mm.yyyy hh:nn:ss.zzz", -1.9999999999, de), "30.12.1899 00:00:00.000");
    EXPECT_EQ(FormatDateTime(u"dd.mm.yyyy hh:nn:ss.zzz", 1.9999999999, de), "01.01.1900 00:00:00.000");
}

TEST(FormatSettings, NumbersAndDatesReadBack)
{
    const TKVFormatSettings de = TKVFormatSettings::German();
    const TKVFormatSettings en = TKVFormatSettings::English();
    // FloatToStr uses the settings' decimal separator and drops trailing zeros. Large and very
    // small magnitudes switch to exponent form, with no plus sign or leading zeros in the
    // exponent.
    EXPECT_EQ(FloatToStr(1.5L, de), "1,5");
    EXPECT_EQ(FloatToStr(1.5L, en), "1.5");
    EXPECT_EQ(FloatToStr(1e20L, de), "1E20");
    EXPECT_EQ(FloatToStr(0.0001L, de), "0,0001");
    EXPECT_EQ(FloatToStr(1.5e-5L, de), "1,5E-5");
    // At most 15 significant digits are kept, so 1.23456789012345678 rounds to 1.23456789012346.
    EXPECT_EQ(FloatToStr(-123456789012345678.0L, de), "-1,23456789012346E17");
    EXPECT_EQ(FloatToStr(100.0L, de), "100");
    // Infinity is written as the text INF.
    EXPECT_EQ(FloatToStr(1.0L / 0.0L, de), "INF");

    // Each value is written and parsed back with German settings; EXPECT_DOUBLE_EQ allows a
    // difference of a few units in the last place.
    for (const double v : {0.0, 1.5, -2.25, 123456.789, 1e-7, 6.02214076e23}) {
        const auto back = TryStrToFloat(FloatToStr(v, de), de);
        ASSERT_TRUE(back.has_value()) << v;
        EXPECT_DOUBLE_EQ(*back, v);
    }
    // Short date plus long time is checked in both languages and must parse back to within 1e-8 of
    // a day, under a millisecond; the third value checks that a single second after midnight
    // survives.
    for (const TDateTime t : {At(2026, 12, 24, 18, 30, 15), At(1999, 1, 2), At(2026, 2, 28, 0, 0, 1)}) {
        for (const TKVFormatSettings *fs : {&de, &en}) {
            const QString text = FormatDateTime(u"ddddd tt", t, *fs);
            const auto back = TryStrToDateTime(text, *fs);
            ASSERT_TRUE(back.has_value()) << text.toStdString();
            EXPECT_NEAR(*back, t, 1e-8) << text.toStdString();
        }
    }
    // two-digit years fall into the 50 years around now; day and month alone take this year
    const int year = QDate::currentDate().year();
    // Without a year the current year is used, so the expectation is built from QDate::currentDate
    // at run time.
    EXPECT_EQ(TryStrToDateTime(u"1.2", de), At(year, 2, 1));
    EXPECT_EQ(TryStrToDateTime(QStringLiteral("1.2.") + QString::number(year % 100), de), At(year, 2, 1));
    // Expected year for "75": the window starts 50 years back. With a current year of 2030 that is
    // 1980, (75 - 80 + 100) % 100 = 95, and 1980 + 95 = 2075.
    EXPECT_EQ(TryStrToDateTime(u"1.2.75", de), At(year - 50 + (75 - (year - 50) % 100 + 100) % 100, 2, 1));
    // A trailing separator with no year after it is rejected rather than read as day and month
    // alone.
    EXPECT_FALSE(TryStrToDateTime(u"1.2.", de).has_value());
    // A time alone gives a fraction of one day: 1:05 PM is 13 hours plus 5 minutes, and the PM
    // marker is read even with German settings.
    EXPECT_EQ(TryStrToDateTime(u"1:05 PM", de), 13 / 24.0 + 5 / 1440.0);
    // An hour above 12 together with PM is rejected, and so is extra text after a valid date.
    EXPECT_FALSE(TryStrToDateTime(u"13:05 PM", de).has_value());
    EXPECT_FALSE(TryStrToDateTime(u"1.2.2026 x", de).has_value());
}

TEST(FormatSettings, LenientFormat)
{
    const TKVFormatSettings de = TKVFormatSettings::German();
    struct Row { const char *pattern; QVariantList args; const char *expected; };
    // Width pads with spaces, and "-" pads on the right instead. Precision means zero-padded
    // digits for integers, a cut for strings and decimals for floats. %u of -1 prints the 32-bit
    // unsigned value, %n adds thousands separators, and %e keeps 15 mantissa digits with a
    // three-digit signed exponent. "%1:s" picks an argument by index and a following plain %s
    // takes the next one, giving b, a, b. "*" reads the width from the argument list, and
    // upper-case specifiers work too.
    const Row rows[] = {
        {"%d|%5d|%-5d|%.3d", {7, 7, 7, 7}, "7|    7|7    |007"},
        {"%d", {qint64(-9000000000)}, "-9000000000"},
        {"%x %.4x %u", {255, 255, -1}, "FF 00FF 4294967295"},
        {"%s|%6s|%-6s|%.2s", {"abc", "abc", "abc", "abc"}, "abc|   abc|abc   |ab"},
        {"%.2f %f %n", {3.14159, 2.0, 1234567.891}, "3,14 2,00 1.234.567,89"},
        {"%e", {1234.5}, "1,23450000000000E+003"},
        {"%g %g", {0.5, 1e20}, "0,5 1E20"},
        {"%1:s %0:s %s", {"a", "b"}, "b a b"},
        {"%*d", {4, 42}, "  42"},
        {"100%%", {}, "100%"},
        {"%S %D", {"x", 1}, "x 1"},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.pattern);
        const auto result = TryFormat(QString::fromUtf8(row.pattern), row.args, de);
        ASSERT_TRUE(result.has_value());
        EXPECT_EQ(*result, QString::fromUtf8(row.expected));
    }
    struct Bad { const char *pattern; QVariantList args; };
    // Each pattern fails for a different reason: wrong argument type, too few arguments, a
    // dangling or unknown specifier, a width without a specifier, or a dot without precision
    // digits.
    const Bad bad[] = {
        {"%d", {"x"}}, {"%s", {5}}, {"%f", {5}}, {"%d %d", {1}}, {"%", {1}}, {"%q", {1}}, {"%5", {1}}, {"%.d", {1}},
    };
    for (const Bad &row : bad) {
        SCOPED_TRACE(row.pattern);
        EXPECT_FALSE(TryFormat(QString::fromUtf8(row.pattern), row.args, de).has_value());
        // FormatLenient falls back to the pattern itself whenever formatting fails.
        EXPECT_EQ(FormatLenient(QString::fromUtf8(row.pattern), row.args), QString::fromUtf8(row.pattern));
    }
}
