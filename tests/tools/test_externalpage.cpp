// The page of the user's own web browser: profiles.ini, the session file compressed with the
// real liblz4, damaged files, and the choice among the desktop's windows.
#include <tools/browser/externalpage.h>

#include <support/firefoxsession.h>
#include <support/testfiles.h>

#include <gtest/gtest.h>

#include <QTemporaryDir>

#include <sys/stat.h>

using namespace ziven;
using zvtest::TSessionTab;
using zvtest::TSessionWindow;

namespace {

// In this title the page part before " — Mozilla Firefox" is "Zweite Seite". That is the title of
// the current entry of the second window's selected tab in TwoWindows, so a match can only come
// from there.
const QString FirefoxTitle = QStringLiteral("Zweite Seite \u2014 Mozilla Firefox");

// Two session windows; the second's third tab is selected, its second entry current.
QByteArray TwoWindows()
{
    // Tab and entry numbers count from 1. Index 1 picks this tab's only entry, and the "index out
    // of range" row below shows that index 0 is rejected.
    const TSessionTab first{{{QStringLiteral("https://eins.example/"), QStringLiteral("Eins")}}, 1};
    const TSessionTab third{{{QStringLiteral("https://alt.example/"), QStringLiteral("Alt")},
                             {QStringLiteral("https://zwei.example/seite"), QStringLiteral("Zweite Seite")},
                             {QStringLiteral("https://vor.example/"), QStringLiteral("Vor")}},
                            2};
    // The second window's selected value 3 picks its third tab. The first window and the copies of
    // `first` carry the title "Eins", so they cannot match FirefoxTitle.
    return zvtest::SessionJson({TSessionWindow{{first}, 1}, TSessionWindow{{first, first, third}, 3}});
}

// Every window gets the same handle 1 and is visible. The rows below therefore tell windows apart
// only by title, class name and their order in the list.
korvel::TKVWindowInfo Window(const QString &title, const QString &className)
{
    korvel::TKVWindowInfo info;
    info.Window = 1;
    info.Title = title;
    info.ClassName = className;
    info.Visible = true;
    return info;
}

class ExternalPage : public testing::Test
{
protected:
    // Each test writes its profile beneath this temporary directory, so nothing can run without
    // it.
    void SetUp() override { ASSERT_TRUE(FHome.isValid()); }

    std::optional<TExternalPage> Page(const QList<korvel::TKVWindowInfo> &windows)
    {
        // Passes the temporary directory as the home path. WriteFirefoxProfile writes under that
        // same path, so each test decides which session the lookup sees.
        return TExternalBrowser::CurrentPage(windows, FHome.path());
    }

    QTemporaryDir FHome;
};

} // namespace

TEST_F(ExternalPage, SelectedEntryOfTheWindowWithTheTitle)
{
    // The session is stored compressed, with the real liblz4, as the browser writes it.
    zvtest::WriteFirefoxProfile(FHome.path(), zvtest::CompressSession(TwoWindows()));
    const auto page = Page({Window(FirefoxTitle, QStringLiteral("firefox"))});
    ASSERT_TRUE(page);
    EXPECT_EQ(page->URL, QStringLiteral("https://zwei.example/seite"));
    EXPECT_EQ(page->Title, QStringLiteral("Zweite Seite"));
}

TEST_F(ExternalPage, WindowsOnTopAndTitlesNotInTheSession)
{
    zvtest::WriteFirefoxProfile(FHome.path(), zvtest::CompressSession(TwoWindows()));
    // Each row lists windows with the first on top, then whether a page is expected, and the
    // expected URL and title. Row three shows that the browser window on top wins even when a
    // Firefox window below matches the session. Row four shows that a non-browser window on top is
    // passed over. The class names "firefox-esr" and "Firefox" are also recognised, and a bare
    // "Google Chrome" title leaves an empty page title.
    const struct
    {
        QList<korvel::TKVWindowInfo> Windows;
        bool Found;
        const char *URL;
        const char *Title;
    } rows[] = {
        // A private or newer page: the title alone, never another page's address.
        {{Window(QStringLiteral("Privat \u2014 Mozilla Firefox Private Browsing"), QStringLiteral("firefox-esr"))}, true, "", "Privat"},
        {{Window(QStringLiteral("Neu - Mozilla Firefox"), QStringLiteral("Firefox"))}, true, "", "Neu"},
        {{Window(QStringLiteral("Seite - Chromium"), QStringLiteral("Chromium")), Window(FirefoxTitle, QStringLiteral("firefox"))},
         true, "", "Seite"},
        {{Window(QStringLiteral("Terminal"), QStringLiteral("XTerm")), Window(FirefoxTitle, QStringLiteral("firefox"))},
         true, "https://zwei.example/seite", "Zweite Seite"},
        {{Window(QStringLiteral("Google Chrome"), QStringLiteral("Google-chrome"))}, true, "", ""},
        {{Window(QStringLiteral("Terminal"), QStringLiteral("XTerm"))}, false, "", ""},
        {{}, false, "", ""},
    };
    for (const auto &row : rows) {
        // The trace names a failing row by its first window's title, and uses an empty text for
        // the row without windows.
        SCOPED_TRACE(row.Windows.isEmpty() ? QString().toStdString() : row.Windows.first().Title.toStdString());
        const auto page = Page(row.Windows);
        // ASSERT_EQ stops the whole loop at the first row whose found state differs, so later rows
        // are then not checked.
        ASSERT_EQ(page.has_value(), row.Found);
        if (page) {
            EXPECT_EQ(page->URL, QString::fromUtf8(row.URL));
            EXPECT_EQ(page->Title, QString::fromUtf8(row.Title));
        }
    }
}

// Each damaged file gives the title alone, never a crash or a wrong address.
TEST_F(ExternalPage, DamagedSessionFilesGiveTheTitleOnly)
{
    const QByteArray json = TwoWindows();
    const QByteArray good = zvtest::CompressSession(json);
    QByteArray wrongMagic = good;
    // Changes one byte of the magic at the start of the header, so the file is no longer
    // recognised as this format.
    wrongMagic[3] = 'X';
    QByteArray badBlock = good;
    // "header only" below is 12 bytes long, so byte 20 lies inside the compressed block and
    // damages the data itself.
    badBlock[20] = char(0xff);
    const struct
    {
        const char *Name;
        QByteArray Bytes;
    } rows[] = {
        {"wrong magic", wrongMagic},
        {"size above 256 MB", zvtest::CompressSession(json, 300LL * 1024 * 1024)},
        {"size larger than the block", zvtest::CompressSession(json, json.size() + 10)},
        {"size smaller than the block", zvtest::CompressSession(json, json.size() - 10)},
        {"cut block", good.left(good.size() / 2)},
        {"header only", good.left(12)},
        {"damaged block", badBlock},
        {"invalid JSON", zvtest::CompressSession(json.left(json.size() - 5))},
        {"not an object", zvtest::CompressSession("[1, 2]")},
        {"selected out of range",
         zvtest::CompressSession(zvtest::SessionJson({TSessionWindow{{TSessionTab{{{"https://x/", "Zweite Seite"}}, 1}}, 2}}))},
        {"index out of range",
         zvtest::CompressSession(zvtest::SessionJson({TSessionWindow{{TSessionTab{{{"https://x/", "Zweite Seite"}}, 0}}, 1}}))},
        {"missing keys", zvtest::CompressSession(R"({"windows":[{"tabs":[{"entries":[{"url":"https://x/"}]}]}, {}, 5]})")},
        {"wrong types",
         zvtest::CompressSession(R"({"windows":{"selected":"1"},"tabs":[{"entries":[{"title":"Zweite Seite"}],"index":"1"}]})")},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.Name);
        // Each row overwrites the single profile in the same home, so no row depends on the one
        // before it.
        zvtest::WriteFirefoxProfile(FHome.path(), row.Bytes);
        const auto page = Page({Window(FirefoxTitle, QStringLiteral("firefox"))});
        ASSERT_TRUE(page);
        EXPECT_EQ(page->URL, QString());
        EXPECT_EQ(page->Title, QStringLiteral("Zweite Seite"));
    }
}

TEST_F(ExternalPage, ProfilesIni)
{
    // The root does not have to exist, because DefaultProfile parses the given bytes and only
    // joins relative paths onto it. The first row shows that the [Install…] section's Default,
    // b.release, wins over a profile marked Default=1. Absolute paths with IsRelative=0 stand
    // alone, CRLF endings are accepted, and no default or unparsable input gives an empty path.
    const QString root = QStringLiteral("/r");
    const struct
    {
        const char *Ini;
        const char *Profile;
    } rows[] = {
        {"[Profile0]\nPath=a.default\nIsRelative=1\nDefault=1\n[Install1]\nDefault=b.release\n", "/r/b.release"},
        {"[Profile0]\nPath=a\n\n[Profile1]\nPath=/abs/p\nIsRelative=0\nDefault=1\n", "/abs/p"},
        {"[Profile0]\r\nPath=Profiles/c\r\nIsRelative=1\r\nDefault=1\r\n", "/r/Profiles/c"},
        {"[Profile0]\nPath=a\n", ""},
        {"", ""},
        {"\xff\xfe[[[=\n=\n[Install]\n", ""},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.Ini);
        EXPECT_EQ(TExternalBrowser::DefaultProfile(QByteArray(row.Ini), root), QString::fromUtf8(row.Profile));
    }
}

// profiles.ini as a folder, a pipe or a link to itself is not read; the title remains.
TEST_F(ExternalPage, UnreadableProfilesIni)
{
    const QString root = FHome.path() + QStringLiteral("/.mozilla/firefox");
    const QString ini = root + QStringLiteral("/profiles.ini");
    // Returns the title only when a page is found without a URL. A missing page or a found address
    // both give "<wrong>", so either one fails the comparison.
    const auto title = [this] {
        const auto page = Page({Window(FirefoxTitle, QStringLiteral("firefox"))});
        return page && page->URL.isEmpty() ? page->Title : QStringLiteral("<wrong>");
    };
    // mkpath makes profiles.ini itself a directory.
    QDir().mkpath(ini);
    EXPECT_EQ(title(), QStringLiteral("Zweite Seite"));
    QDir(ini).removeRecursively();
    // A link whose target is its own path cannot be resolved to a file.
    ASSERT_TRUE(QFile::link(ini, ini));
    EXPECT_EQ(title(), QStringLiteral("Zweite Seite"));
    // The link must go first, because mkfifo fails on a path that already exists.
    QFile::remove(ini);
    // A plain open for reading on a FIFO with no writer blocks, so this step also shows that the
    // lookup does not wait on it.
    ASSERT_EQ(::mkfifo(QFile::encodeName(ini).constData(), 0600), 0);
    EXPECT_EQ(title(), QStringLiteral("Zweite Seite"));
}
