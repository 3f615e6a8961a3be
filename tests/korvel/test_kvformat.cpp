/*
 * Checks TryFormat, which fills a printf-style pattern from a QVariantList and returns an empty
 * optional when the arguments do not fit. One table lists formats that must succeed, with a
 * decimal comma and a thousands dot. A second table lists mismatches that must fail, and a last
 * test bounds a huge width.
 */
#include <korvel/kvformat.h>

#include <gtest/gtest.h>

using korvel::TryFormat;

TEST(KVFormat, FormatsLikePascal)
{
    struct Case {
        const char *name;
        QString fmt;
        QVariantList args;
        QString expected;
    };
    // Traced examples: in "%1:s %0:s %s" the plain %s takes the index after the last one used (0),
    // which gives "b a b". "%*d" takes 4 as the width for 7, and "%u" of -1 reads it as 32-bit
    // unsigned, 4294967295.
    const Case cases[] = {
        {"text", "Laufwerk \"%s\" fehlt", {QStringLiteral("/media/usb")}, "Laufwerk \"/media/usb\" fehlt"},
        {"integer and percent", "%d%% von %d", {50, 7}, "50% von 7"},
        {"negative with precision", "%.4d", {-42}, "-0042"},
        {"width left and right", "[%5s|%-5s]", {QStringLiteral("ab"), QStringLiteral("cd")}, "[   ab|cd   ]"},
        {"index", "%1:s %0:s %s", {QStringLiteral("a"), QStringLiteral("b")}, "b a b"},
        {"star width", "%*d", {4, 7}, "   7"},
        {"hex", "%x %.4x", {255, 10}, "FF 000A"},
        {"unsigned of negative int", "%u", {-1}, "4294967295"},
        {"fixed uses comma", "%f %.1f %.0f", {3.14159, -2.26, 2.6}, "3,14 -2,3 3"},
        {"number groups thousands", "%n", {1234567.891}, "1.234.567,89"},
        {"general", "%g", {0.5}, "0,5"},
        {"scientific", "%e", {150.0}, "1,50000000000000E+002"},
        {"string precision cuts", "%.2s", {QStringLiteral("abcdef")}, "ab"},
        {"no specifier", "100 Prozent", {1}, "100 Prozent"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const std::optional<QString> out = TryFormat(c.fmt, c.args);
        ASSERT_TRUE(out.has_value());
        EXPECT_EQ(*out, c.expected);
    }
}

TEST(KVFormat, FailsWhereTheArgumentsDoNotFit)
{
    struct Case {
        const char *name;
        QString fmt;
        QVariantList args;
    };
    // Each of these mismatches must give no value rather than a partly formatted string.
    const Case cases[] = {
        {"missing argument", "%s und %s", {QStringLiteral("a")}},
        {"integer for %f", "%f", {5}},
        {"text for %d", "%d", {QStringLiteral("5")}},
        {"number for %s", "%s", {5}},
        {"dangling percent", "100%", {1}},
        {"unknown type", "%q", {1}},
        {"index past the end", "%3:s", {QStringLiteral("a")}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_FALSE(TryFormat(c.fmt, c.args).has_value());
    }
}

TEST(KVFormat, HugeWidthIsCappedNotAllocated)
{
    // The width does not fit in 32 bits, yet a result must exist, stay at most 100000 characters
    // and end in the digit, so the width is capped instead of rejected.
    const std::optional<QString> out = TryFormat(QStringLiteral("%99999999999d"), {1});
    ASSERT_TRUE(out.has_value());
    EXPECT_LE(out->size(), 100000);
    EXPECT_TRUE(out->endsWith(QLatin1Char('1')));
}
