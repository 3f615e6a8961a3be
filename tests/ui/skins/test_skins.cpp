// The named skins: every name of the skin table has a palette; hue offset and brightness.
#include <app/datamodshared.h>
#include <ui/skins/skinmanager.h>

#include <support/qtenvironment.h>

#include <QSet>
#include <QStyle>

#include <gtest/gtest.h>

using namespace ziven;

// Walks every entry of the mapping table. Each entry's internal name must carry the " (Intern)"
// suffix and be known to the manager, and its palette must be legible. Each palette also adds one
// key to a set that must end with 43 distinct members.
TEST(Skins, EveryNamedSkinHasAPaletteOfItsOwn)
{
    // This count, the SkinNames count and the distinct-key count at the end all use 43, so adding
    // or removing a skin means changing all three.
    ASSERT_EQ(SkinMappings().size(), 43);
    EXPECT_EQ(TSkinManager::SkinNames().size(), 43);
    QSet<QRgb> windows;
    for (const TSkinMapping &mapping : SkinMappings()) {
        SCOPED_TRACE(mapping.UIName.toStdString());
        EXPECT_TRUE(mapping.RealName.endsWith(QStringLiteral(" (Intern)")));
        ASSERT_TRUE(TSkinManager::HasSkin(mapping.RealName));
        const QPalette palette = TSkinManager::Palette(mapping.RealName);
        // One key per skin, made by XOR-ing the RGB values of its Window and Highlight colours;
        // the set's final size counts how many of these keys differ.
        windows.insert(palette.color(QPalette::Window).rgb() ^ palette.color(QPalette::Highlight).rgb());
        // Text reads on its background.
        const auto lightness = [&](QPalette::ColorRole role) { return palette.color(role).lightnessF(); };
        // lightnessF runs from 0 to 1, so text at 0.1 on a base of 0.9 passes (gap 0.8), while 0.4
        // on 0.7 fails (gap 0.3).
        EXPECT_GT(std::abs(lightness(QPalette::Text) - lightness(QPalette::Base)), 0.4);
        EXPECT_GT(std::abs(lightness(QPalette::WindowText) - lightness(QPalette::Window)), 0.4);
    }
    EXPECT_EQ(windows.size(), 43); // no two skins alike
    // The table's examples and the lookup ignoring case.
    ASSERT_NE(FindSkinMapping(QStringLiteral("cardwell")), nullptr);
    // Safe to dereference only because the ASSERT above stops the test when the lookup finds
    // nothing.
    EXPECT_EQ(FindSkinMapping(QStringLiteral("cardwell"))->RealName, QStringLiteral("Clean card (Intern)"));
    EXPECT_EQ(FindSkinMapping(QStringLiteral("Winamp"))->RealName, QStringLiteral("WMP 2008 (Intern)"));
    // A name with no table entry yields nullptr, so callers must check the result.
    EXPECT_EQ(FindSkinMapping(QStringLiteral("Default")), nullptr);
}

// Hue offsets count in 256ths of a turn: 128 turns red into cyan, 256 is a full turn, and 85
// (about 119.5°) turns red into near-green. Brightness runs from -100 (black) to 100 (white) and
// is clamped beyond that, so 50 takes black halfway to 128 grey. Grey has no hue, so turning it
// changes nothing.
TEST(Skins, HueOffsetAndBrightness)
{
    const QColor red(255, 0, 0);
    struct Row { const char *name; QColor color; int hue, brightness; QColor expected; };
    const Row rows[] = {
        {"unchanged", red, 0, 0, red},
        {"half a turn", red, 128, 0, QColor(0, 255, 255)},
        {"a full turn is none", red, 256, 0, red},
        {"a third", red, 85, 0, QColor(3, 255, 0)},
        {"grey keeps its hue", QColor(128, 128, 128), 100, 0, QColor(128, 128, 128)},
        {"brightness 100 is white", red, 0, 100, QColor(255, 255, 255)},
        {"brightness -100 is black", red, 0, -100, QColor(0, 0, 0)},
        {"half way to white", QColor(0, 0, 0), 0, 50, QColor(128, 128, 128)},
        {"beyond the range is clamped", QColor(0, 0, 0), 0, 500, QColor(255, 255, 255)},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        const QColor shifted = TSkinManager::Shift(row.color, row.hue, row.brightness);
        // A tolerance of one per channel absorbs rounding in the hue arithmetic, as in the
        // third-turn row, where red lands at 3 rather than 0.
        EXPECT_NEAR(shifted.red(), row.expected.red(), 1);
        EXPECT_NEAR(shifted.green(), row.expected.green(), 1);
        EXPECT_NEAR(shifted.blue(), row.expected.blue(), 1);
    }
    // A palette shifts as its colours do.
    const QString skin = QStringLiteral("Steam (Intern)");
    // Palette with offsets must match shifting each colour of the plain palette; Highlight is
    // sampled with hue 40 and brightness -20.
    EXPECT_EQ(TSkinManager::Palette(skin, 40, -20).color(QPalette::Highlight),
              TSkinManager::Shift(TSkinManager::Palette(skin).color(QPalette::Highlight), 40, -20));
}

TEST(Skins, ManagerAppliesOnceAndRestoresTheDesktopLook)
{
    // The manager changes the application-wide palette, so the native one is captured first for
    // the comparison after deactivation.
    const QPalette native = QApplication::palette();
    TSkinManager manager;
    // A new manager starts on the skin that the name "cardwell" maps to.
    EXPECT_EQ(manager.SkinName(), QStringLiteral("Clean card (Intern)"));
    // A name that is in no skin list is refused with false and leaves the current skin.
    EXPECT_FALSE(manager.SetSkinName(QStringLiteral("Keiner")));

    // Changes made between BeginUpdate and EndUpdate are held back: the application palette stays
    // native until EndUpdate. The name given here matches regardless of case but is stored in the
    // table's spelling.
    manager.BeginUpdate();
    EXPECT_TRUE(manager.SetSkinName(QStringLiteral("moonlight (intern)")));
    manager.SetHueOffset(30);
    EXPECT_EQ(QApplication::palette().color(QPalette::Window), native.color(QPalette::Window)); // not yet
    manager.EndUpdate();
    EXPECT_EQ(manager.SkinName(), QStringLiteral("Moonlight (Intern)"));
    EXPECT_EQ(QApplication::style()->name().toLower(), QStringLiteral("fusion"));
    EXPECT_EQ(QApplication::palette().color(QPalette::Window),
              TSkinManager::Palette(QStringLiteral("Moonlight (Intern)"), 30, 0).color(QPalette::Window));

    // Deactivating puts back the native Window and Highlight colours captured at the start.
    manager.SetActive(false);
    EXPECT_EQ(QApplication::palette().color(QPalette::Window), native.color(QPalette::Window));
    EXPECT_EQ(QApplication::palette().color(QPalette::Highlight), native.color(QPalette::Highlight));
}
