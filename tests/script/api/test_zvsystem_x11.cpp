// The window members of ZVSystem and ZVApp under a real X server with a window manager: a
// window of another client is found, waited for, maximised, minimised and closed by messages.
#include <script/api/zvapp.h>
#include <script/api/zvsystem.h>
#include <script/api/zvsystemfacts.h>

#include <korvel/kvenvironment.h>
#include <platform/platform.h>

#include <support/macrorunner.h>
#include <support/firefoxsession.h>
#include <support/windowmanager.h>

#include <QElapsedTimer>
#include <QGuiApplication>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QThread>
#include <QTimer>

#include <xcb/xcb.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <functional>

using namespace ziven;

namespace {

// Polls done until it returns true. Between tries it runs Qt events for up to 20 ms and sleeps 10
// ms, so timers and window manager replies can make progress. done is checked before the time
// limit, so a condition that already holds returns true at once.
bool WaitUntil(const std::function<bool()> &done, int milliseconds = 5000)
{
    QElapsedTimer timer;
    timer.start();
    while (!done()) {
        if (timer.elapsed() > milliseconds)
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        QThread::msleep(10);
    }
    return true;
}

// A window of another program: a connection of its own.
class TOtherClient
{
public:
    TOtherClient() : FConnection(xcb_connect(nullptr, nullptr))
    {
        FRoot = xcb_setup_roots_iterator(xcb_get_setup(FConnection)).data->root;
    }
    ~TOtherClient() { xcb_disconnect(FConnection); }

    // Creates the atom if it does not exist yet, since only_if_exists is 0. Gives 0 when no reply
    // comes, and frees the reply that xcb allocated.
    xcb_atom_t Atom(const char *name)
    {
        auto *reply = xcb_intern_atom_reply(FConnection, xcb_intern_atom(FConnection, 0, std::uint16_t(std::strlen(name)), name), nullptr);
        const xcb_atom_t atom = reply ? reply->atom : 0;
        std::free(reply);
        return atom;
    }

    // Makes a 200x100 window at 10,10 with a UTF-8 title and a class, maps it, and waits for the
    // server before returning.
    xcb_window_t Window(const QByteArray &title, const QByteArray &className, bool skipTaskbar = false)
    {
        const xcb_window_t w = xcb_generate_id(FConnection);
        xcb_create_window(FConnection, XCB_COPY_FROM_PARENT, w, FRoot, 10, 10, 200, 100, 0, XCB_WINDOW_CLASS_INPUT_OUTPUT,
                          XCB_COPY_FROM_PARENT, 0, nullptr);
        xcb_change_property(FConnection, XCB_PROP_MODE_REPLACE, w, Atom("_NET_WM_NAME"), Atom("UTF8_STRING"), 8,
                            std::uint32_t(title.size()), title.constData());
        // The class property holds two NUL-terminated strings: the lowercased name, then the name
        // itself. For example, "ZvTarget" becomes "zvtarget\0ZvTarget\0", which is 18 bytes.
        const QByteArray wmClass = className.toLower() + '\0' + className + '\0';
        xcb_change_property(FConnection, XCB_PROP_MODE_REPLACE, w, XCB_ATOM_WM_CLASS, XCB_ATOM_STRING, 8,
                            std::uint32_t(wmClass.size()), wmClass.constData());
        // The state is set before mapping, so the window manager sees the skip-taskbar flag from
        // the very first map.
        if (skipTaskbar) {
            const xcb_atom_t skip = Atom("_NET_WM_STATE_SKIP_TASKBAR");
            xcb_change_property(FConnection, XCB_PROP_MODE_REPLACE, w, Atom("_NET_WM_STATE"), XCB_ATOM_ATOM, 32, 1, &skip);
        }
        xcb_map_window(FConnection, w);
        RoundTrip();
        return w;
    }

    // Reads at most 32 atoms of _NET_WM_STATE. The value length is in bytes, so it is divided by
    // 4. A missing property or no reply gives an empty list.
    QList<xcb_atom_t> State(xcb_window_t w)
    {
        auto *reply = xcb_get_property_reply(
            FConnection, xcb_get_property(FConnection, 0, w, Atom("_NET_WM_STATE"), XCB_ATOM_ATOM, 0, 32), nullptr);
        QList<xcb_atom_t> atoms;
        if (reply) {
            const auto *p = static_cast<const xcb_atom_t *>(xcb_get_property_value(reply));
            for (int i = 0; i < xcb_get_property_value_length(reply) / 4; ++i)
                atoms << p[i];
        }
        std::free(reply);
        return atoms;
    }

    bool Viewable(xcb_window_t w)
    {
        auto *reply = xcb_get_window_attributes_reply(FConnection, xcb_get_window_attributes(FConnection, w), nullptr);
        // Gives false when no reply comes, for example after the window is destroyed, and also
        // when the window is unmapped.
        const bool viewable = reply && reply->map_state == XCB_MAP_STATE_VIEWABLE;
        std::free(reply);
        return viewable;
    }

    // Waiting for a reply makes the connection flush its output and blocks until the server has
    // handled every earlier request.
    void RoundTrip() { std::free(xcb_get_input_focus_reply(FConnection, xcb_get_input_focus(FConnection), nullptr)); }

private:
    xcb_connection_t *FConnection;
    xcb_window_t FRoot = 0;
};

class ZVSystemX11 : public testing::Test
{
protected:
    // Without DISPLAY nothing is installed, and SetUp skips each test. The window manager is
    // started once and shared by all tests.
    static void SetUpTestSuite()
    {
        if (qEnvironmentVariableIsEmpty("DISPLAY"))
            return;
        ASSERT_TRUE(platform::Install());
        FWindowManager = new zvtest::TWindowManager;
        EXPECT_TRUE(FWindowManager->Start()) << "no window manager came up";
    }

    static void TearDownTestSuite()
    {
        platform::Uninstall();
        delete FWindowManager;
        FWindowManager = nullptr;
    }

    void SetUp() override
    {
        if (qEnvironmentVariableIsEmpty("DISPLAY"))
            GTEST_SKIP() << "no X display";
        FRunner.AddGlobal(QStringLiteral("ZVApp"), QStringLiteral("TZVApp"), FApp);
        FRunner.AddGlobal(QStringLiteral("ZVSystem"), QStringLiteral("TZVSystem"), FSystem);
    }

    // Every macro is given the declaration of h, which the scripts below use to hold window
    // handles.
    QStringList Run(const QString &body) { return FRunner.Run(body, QStringLiteral("var h: THandle;\n")); }

    static inline zvtest::TWindowManager *FWindowManager = nullptr;
    TZVApp FApp;
    TZVSystem FSystem;
    zvtest::TMacroRunner FRunner;
};

} // namespace

TEST_F(ZVSystemX11, WaitForFindsAWindowThatAppearsMeanwhile)
{
    TOtherClient other;
    // The timer runs on this thread, so the window only appears if ZVApp.WaitFor keeps the event
    // loop running while it waits. The padded, lowercase name still matches the class "ZvLate".
    QTimer::singleShot(300, [&] { other.Window("Spät", "ZvLate"); });
    QElapsedTimer timer;
    timer.start();
    EXPECT_EQ(Run(QStringLiteral("if ZVApp.WaitFor(' zvlate ', 5000) then WriteLn('found');"
                                 "if not ZVApp.WaitFor('ZvNever', 200) then WriteLn('not found');")),
              QStringList({"found", "not found"}));
    // This is well below the 5000 ms limit, so the wait ended when the window appeared, not when
    // time ran out.
    EXPECT_LT(timer.elapsed(), 4000); // found long before its limit
}

TEST_F(ZVSystemX11, MessagesMaximiseMinimiseAndClose)
{
    TOtherClient other;
    const xcb_window_t w = other.Window("Ziel", "ZvTarget");
    // The scripts run only after the environment can find the window by its class.
    ASSERT_TRUE(WaitUntil([&] { return korvel::TKVEnvironment::GetWindowHandle(QStringLiteral("ZvTarget"), korvel::TKVEnvironment::wetClass) == w; }));
    // The fragment 'ZvTar' finds the class "ZvTarget", and the printed handle is the X window id.
    EXPECT_EQ(Run(QStringLiteral("h := ZVSystem.GetWindowHandle('ZvTar', wetClass); WriteLn(IntToStr(h));"
                                 "ZVSystem.SendMessage(h, $0112, $F030, 0);")),
              QStringList{QString::number(w)});
    const xcb_atom_t maxVert = other.Atom("_NET_WM_STATE_MAXIMIZED_VERT");
    // After the first message, the window must show the vertical maximised state.
    EXPECT_TRUE(WaitUntil([&] { return other.State(w).contains(maxVert); }));

    // A posted message is handled later, so the test waits for the maximised state to go away.
    Run(QStringLiteral("ZVSystem.PostMessage(ZVSystem.GetWindowHandle('Ziel', wetTitle), $0112, $F120, 0);"));
    EXPECT_TRUE(WaitUntil([&] { return !other.State(w).contains(maxVert); }));

    Run(QStringLiteral("ZVSystem.SendMessage(ZVSystem.GetWindowHandle('Ziel', wetTitle), $0112, $F020, 0);"));
    // After this message the window must no longer be viewable.
    EXPECT_TRUE(WaitUntil([&] { return !other.Viewable(w); }));

    // A client without WM_DELETE_WINDOW is disconnected by the window manager: the window goes.
    Run(QStringLiteral("ZVSystem.SendMessage(ZVSystem.GetWindowHandle('Ziel', wetTitle), $0010, 0, 0);"));
    EXPECT_TRUE(WaitUntil([&] { return korvel::TKVEnvironment::GetWindowHandle(QStringLiteral("Ziel"), korvel::TKVEnvironment::wetTitle) == 0; }));
    // Other messages do nothing and raise nothing.
    EXPECT_EQ(Run(QStringLiteral("ZVSystem.SendMessage(12345, $0400, 1, 2); WriteLn('ok');")), QStringList{"ok"});
}

// The wait is for the second window, created last, so both windows are known before the list is
// taken.
TEST_F(ZVSystemX11, TaskListLeavesOutWindowsThatSkipTheTaskBar)
{
    TOtherClient other;
    other.Window("Aufgabe", "ZvTask");
    other.Window("Leiste", "ZvSkip", true);
    ASSERT_TRUE(WaitUntil([&] { return korvel::TKVEnvironment::GetWindowHandle(QStringLiteral("Leiste"), korvel::TKVEnvironment::wetTitle) != 0; }));
    QStringList titles;
    ASSERT_TRUE(zvsys::TaskList(titles));
    EXPECT_TRUE(titles.contains(QStringLiteral("Aufgabe")));
    EXPECT_FALSE(titles.contains(QStringLiteral("Leiste")));
}

// ZVApp.Browser.CurrentPage against real windows: the topmost browser window counts, Firefox's
// page comes from its session file in the user's home.
TEST_F(ZVSystemX11, CurrentPageOfTheTopmostBrowserWindow)
{
    QTemporaryDir home;
    ASSERT_TRUE(home.isValid());
    const QByteArray oldHome = qgetenv("HOME");
    // HOME points at a temporary directory, so the session file written below is the one the
    // browser lookup reads.
    qputenv("HOME", QFile::encodeName(home.path()));
    const zvtest::TSessionTab other{{{QStringLiteral("https://eins.example/"), QStringLiteral("Eins")}}, 1};
    // The number after the entries picks the current one, counting from 1. For shown that is 2,
    // the "zwei" page. The second window's 3 likewise picks shown as its tab.
    const zvtest::TSessionTab shown{{{QStringLiteral("https://alt.example/"), QStringLiteral("Alt")},
                                     {QStringLiteral("https://zwei.example/seite"), QStringLiteral("Zweite Seite")}},
                                    2};
    zvtest::WriteFirefoxProfile(home.path(), zvtest::CompressSession(zvtest::SessionJson(
                                                 {zvtest::TSessionWindow{{other}, 1}, zvtest::TSessionWindow{{other, other, shown}, 3}})));
    const auto run = [&] {
        return FRunner.Run(QStringLiteral("if ZVApp.Browser.CurrentPage(u, t) then WriteLn('True|' + u + '|' + t) "
                                          "else WriteLn('False|' + u + '|' + t);"),
                           QStringLiteral("var u, t: string;\n"));
    };
    EXPECT_EQ(run(), QStringList{QStringLiteral("False||")}) << "no browser window";
    TOtherClient browsers;
    browsers.Window("Zweite Seite \xe2\x80\x94 Mozilla Firefox", "firefox");
    // Waits until the given title is the first of the desktop's top-level windows, which is the
    // window the lookup uses.
    const auto onTop = [](const char *title) {
        return WaitUntil([title] {
            const auto windows = korvel::Desktop()->TopLevelWindows();
            return !windows.isEmpty() && windows.first().Title == QString::fromUtf8(title);
        });
    };
    ASSERT_TRUE(onTop("Zweite Seite \xe2\x80\x94 Mozilla Firefox"));
    // The page is found by matching the window title against the session's current tabs, which
    // gives both the address and the title.
    EXPECT_EQ(run(), QStringList{QStringLiteral("True|https://zwei.example/seite|Zweite Seite")});
    browsers.Window("Seite - Chromium", "Chromium");
    ASSERT_TRUE(onTop("Seite - Chromium"));
    // For this browser only the title is known, without the part after the dash, and the address
    // stays empty.
    EXPECT_EQ(run(), QStringList{QStringLiteral("True||Seite")});
    browsers.Window("Neu \xe2\x80\x94 Mozilla Firefox", "firefox");
    ASSERT_TRUE(onTop("Neu \xe2\x80\x94 Mozilla Firefox"));
    EXPECT_EQ(run(), QStringList{QStringLiteral("True||Neu")}) << "a title not in the session: no address";
    qputenv("HOME", oldHome);
}

int main(int argc, char **argv)
{
    // Timers, event processing and the window lookups in these tests run inside this application
    // object.
    QGuiApplication app(argc, argv);
    testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
