#include <korvel/naturalcompare.h>

#include <QRandomGenerator>
#include <QStringList>

#include <gtest/gtest.h>

#include <algorithm>

using namespace korvel;

TEST(NaturalCompare, Table)
{
    struct Row { const char *a; const char *b; int expected; };
    const Row rows[] = {
        {"x2", "x10", -1},
        {"1", "01", -1},
        {"x7", "x007", -1},
        {"B", "a", -1},                       // capitals before small letters
        {"Zeta", "alpha", -1},
        {"abc", "abd", -1},
        {"abc", "abc", 0},
        {"", "a", -1},
        {"abc", "abc ", -1},                  // nothing decided: the shorter first
        {"a1", "a 1", -1},                    // blanks count in the tie of equal numbers
        {"1.25", "1.5", -1},                  // fractions by value
        {"1.5", "1.50", -1},
        {"v1.2.10", "v1.2.9", 1},             // only one "." per number
        {"a.", "a1", -1},                     // "." is a plain character without digits after it
        {"Datei 9", "Datei 10", -1},
        // digit runs beyond 64 bits, compared without converting
        {"a12345678901234567890", "a99999999999999999999", -1},
        {"a99999999999999999999", "a123456789012345678901", -1},
        {"a12345678901234567890", "a123456789012345678901", -1},
        {"a00000000000000000000000001", "a2", -1},
        {"n 0.99999999999999999999999", "n 1", -1},
        {"id18446744073709551616", "id18446744073709551615", 1},
        // a text that runs out among blanks is smaller than one with content left
        {"a ", "ab", -1},
        {"a  ", "ab", -1},
        {"a", "a  ", -1},
        {" ", "B", -1},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(std::string(row.a) + " <=> " + row.b);
        const QString a = QString::fromUtf8(row.a);
        const QString b = QString::fromUtf8(row.b);
        EXPECT_EQ(NaturalCompare(a, b), row.expected);
        EXPECT_EQ(NaturalCompare(b, a), -row.expected);
    }
}

// The command filter sorts by Format("%d%s%s", length, shortcut, description): shorter
// shortcuts first, then by shortcut (capitals first, numbers by value), then by description.
TEST(NaturalCompare, LengthPrefixedCommandKeys)
{
    struct Cmd { const char *shortcut; const char *description; };
    const Cmd commands[] = {
        {"g10", "Zehn"}, {"gm", "Gmail"}, {"g", "Google"}, {"k", "Konto 12345678901234567890"},
        {"G", "Groß"}, {"12", "Zwölf"}, {"g2", "Zwei"}, {"k", "Konto 9"}, {"g9", "Neun"},
    };
    QStringList keys;
    for (const Cmd &c : commands) {
        const QString sc = QString::fromUtf8(c.shortcut);
        keys << QString::number(sc.size()) + sc + QString::fromUtf8(c.description);
    }
    std::sort(keys.begin(), keys.end(), [](const QString &a, const QString &b) { return NaturalCompare(a, b) < 0; });
    const QStringList expected = {
        QString::fromUtf8("1GGroß"), "1gGoogle", "1kKonto 9", "1kKonto 12345678901234567890",
        "2g2Zwei", "2g9Neun", "2gmGmail", "3g10Zehn", QString::fromUtf8("212Zwölf"),
    };
    EXPECT_EQ(keys, expected);
}

// std::sort needs a strict weak ordering; a broken one corrupts memory, not just the order.
TEST(NaturalCompare, IsAConsistentOrdering)
{
    for (const quint32 seed : {1u, 42u, 4711u}) {
    SCOPED_TRACE(seed);
    QRandomGenerator rng(seed);
    const QString alphabet = QStringLiteral("aB 0019.");
    QStringList texts;
    for (int i = 0; i < 300; ++i) {
        QString s;
        const int len = rng.bounded(7);
        for (int k = 0; k < len; ++k)
            s += alphabet[rng.bounded(alphabet.size())];
        texts << s;
    }
    for (const QString &a : texts) {
        ASSERT_EQ(NaturalCompare(a, a), 0);
        for (const QString &b : texts)
            ASSERT_EQ(NaturalCompare(a, b), -NaturalCompare(b, a)) << a.toStdString() << " | " << b.toStdString();
    }
    for (int i = 0; i < 100000; ++i) {
        const QString &a = texts[rng.bounded(texts.size())];
        const QString &b = texts[rng.bounded(texts.size())];
        const QString &c = texts[rng.bounded(texts.size())];
        if (NaturalCompare(a, b) <= 0 && NaturalCompare(b, c) <= 0) {
            ASSERT_LE(NaturalCompare(a, c), 0) << a.toStdString() << " | " << b.toStdString() << " | "
                                               << c.toStdString();
        }
    }
    }
}

// The keys made once per text must order exactly as the comparison does, blanks, fractions,
// zeros, long digit runs and characters beyond Latin-1 included.
TEST(NaturalCompare, SortKeyOrdersAsTheComparison)
{
    QRandomGenerator rng(7);
    const QString alphabet = QStringLiteral("aB 00019..\u00e4\u4e2d") + QChar(u'\0');
    QStringList texts = {QString(), QStringLiteral("a12345678901234567890"), QStringLiteral("a123456789"),
                         QStringLiteral("a99999999"), QStringLiteral("n 0.99999999999999999999999")};
    for (int i = 0; i < 400; ++i) {
        QString s;
        const int len = rng.bounded(9);
        for (int k = 0; k < len; ++k)
            s += alphabet[rng.bounded(alphabet.size())];
        texts << s;
    }
    std::vector<TNaturalSortKey> keys;
    for (const QString &text : texts)
        keys.push_back(NaturalSortKey(text));
    for (qsizetype a = 0; a < texts.size(); ++a) {
        for (qsizetype b = 0; b < texts.size(); ++b)
            ASSERT_EQ(keys[size_t(a)].Compare(keys[size_t(b)]), NaturalCompare(texts[a], texts[b]))
                << texts[a].toStdString() << " | " << texts[b].toStdString();
    }
}
