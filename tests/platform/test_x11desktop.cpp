#include <platform/platform.h>

#include <korvel/kvenvironment.h>

#include <support/windowmanager.h>
#include <support/xtestclient.h>

#include <QElapsedTimer>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QRasterWindow>
#include <QScopeGuard>
#include <QStandardPaths>
#include <QThread>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <thread>

#include <poll.h>

#include <support/waitfor.h>

using namespace korvel;
using TKV = TKVEnvironment;

using zvtest::WaitFor;

namespace {

// Another X client that also grabs keys and makes windows.
class TClient : public zvtest::TXTestClient
{
public:
    bool Grab(xcb_keysym_t keysym, std::uint16_t mask)
    {
        xcb_generic_error_t *error = xcb_request_check(
            FConnection, xcb_grab_key_checked(FConnection, 1, FRoot, mask, Code(keysym), XCB_GRAB_MODE_ASYNC,
                                              XCB_GRAB_MODE_ASYNC));
        std::free(error);
        return error == nullptr;
    }

    xcb_atom_t Atom(const char *name)
    {
        auto *reply = xcb_intern_atom_reply(FConnection, xcb_intern_atom(FConnection, 0, std::uint16_t(std::strlen(name)), name), nullptr);
        const xcb_atom_t atom = reply ? reply->atom : 0;
        std::free(reply);
        return atom;
    }

    xcb_window_t Window(const QByteArray &title, const QByteArray &instance, const QByteArray &className)
    {
        const xcb_window_t w = xcb_generate_id(FConnection);
        xcb_create_window(FConnection, XCB_COPY_FROM_PARENT, w, FRoot, 10, 10, 200, 100, 0,
                          XCB_WINDOW_CLASS_INPUT_OUTPUT, XCB_COPY_FROM_PARENT, 0, nullptr);
        xcb_change_property(FConnection, XCB_PROP_MODE_REPLACE, w, Atom("_NET_WM_NAME"), Atom("UTF8_STRING"), 8,
                            std::uint32_t(title.size()), title.constData());
        xcb_change_property(FConnection, XCB_PROP_MODE_REPLACE, w, XCB_ATOM_WM_NAME, XCB_ATOM_STRING, 8,
                            std::uint32_t(title.size()), title.constData());
        const QByteArray wmClass = instance + '\0' + className + '\0';
        xcb_change_property(FConnection, XCB_PROP_MODE_REPLACE, w, XCB_ATOM_WM_CLASS, XCB_ATOM_STRING, 8,
                            std::uint32_t(wmClass.size()), wmClass.constData());
        xcb_map_window(FConnection, w);
        Sync();
        return w;
    }

    xcb_window_t Active()
    {
        auto *reply = xcb_get_property_reply(
            FConnection, xcb_get_property(FConnection, 0, FRoot, Atom("_NET_ACTIVE_WINDOW"), XCB_ATOM_WINDOW, 0, 1), nullptr);
        xcb_window_t w = 0;
        if (reply && xcb_get_property_value_length(reply) == 4)
            std::memcpy(&w, xcb_get_property_value(reply), 4);
        std::free(reply);
        return w;
    }

    bool HasWindowManager()
    {
        auto *reply = xcb_get_property_reply(
            FConnection, xcb_get_property(FConnection, 0, FRoot, Atom("_NET_SUPPORTING_WM_CHECK"), XCB_ATOM_WINDOW, 0, 1),
            nullptr);
        const bool has = reply && xcb_get_property_value_length(reply) == 4;
        std::free(reply);
        return has;
    }

    // The id of a window that no longer exists.
    xcb_window_t DeadWindow()
    {
        const xcb_window_t w = xcb_generate_id(FConnection);
        xcb_create_window(FConnection, XCB_COPY_FROM_PARENT, w, FRoot, 0, 0, 1, 1, 0, XCB_WINDOW_CLASS_INPUT_OUTPUT,
                          XCB_COPY_FROM_PARENT, 0, nullptr);
        xcb_destroy_window(FConnection, w);
        Sync();
        return w;
    }
    // What a window manager killed without cleaning up leaves behind.
    void SetWindowManagerCheck(xcb_window_t check)
    {
        xcb_change_property(FConnection, XCB_PROP_MODE_REPLACE, FRoot, Atom("_NET_SUPPORTING_WM_CHECK"), XCB_ATOM_WINDOW,
                            32, 1, &check);
        Sync();
    }

    // A window of this client that has the input focus and collects what is typed into it.
    bool FocusedKeyWindow()
    {
        FKeyWindow = xcb_generate_id(FConnection);
        const std::uint32_t mask = XCB_EVENT_MASK_KEY_PRESS;
        xcb_create_window(FConnection, XCB_COPY_FROM_PARENT, FKeyWindow, FRoot, 300, 300, 200, 100, 0,
                          XCB_WINDOW_CLASS_INPUT_OUTPUT, XCB_COPY_FROM_PARENT, XCB_CW_EVENT_MASK, &mask);
        xcb_map_window(FConnection, FKeyWindow);
        for (int i = 0; i < 500; ++i) {
            auto *attributes = xcb_get_window_attributes_reply(
                FConnection, xcb_get_window_attributes(FConnection, FKeyWindow), nullptr);
            const bool viewable = attributes && attributes->map_state == XCB_MAP_STATE_VIEWABLE;
            std::free(attributes);
            if (viewable) {
                xcb_set_input_focus(FConnection, XCB_INPUT_FOCUS_PARENT, FKeyWindow, XCB_CURRENT_TIME);
                Sync();
                return true;
            }
            QThread::msleep(10);
        }
        return false;
    }

    // Reads the key presses that reached the key window, waiting up to milliseconds for
    // count characters.
    std::string Typed(std::size_t count, int milliseconds)
    {
        const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(milliseconds);
        while (FTyped.size() < count && std::chrono::steady_clock::now() < end) {
            xcb_generic_event_t *event = xcb_poll_for_event(FConnection);
            if (!event) {
                pollfd fd{xcb_get_file_descriptor(FConnection), POLLIN, 0};
                poll(&fd, 1, 10);
                continue;
            }
            if ((event->response_type & 0x7F) == XCB_KEY_PRESS) {
                const auto *key = reinterpret_cast<const xcb_key_press_event_t *>(event);
                const xcb_keysym_t keysym = xcb_key_symbols_get_keysym(FSymbols, key->detail, 0);
                if (keysym >= 0x20 && keysym < 0x7F)
                    FTyped += char(keysym);
            }
            std::free(event);
        }
        return FTyped;
    }

private:
    xcb_window_t FKeyWindow = 0;
    std::string FTyped;
};

class THotKeyReceiver : public QObject
{
public:
    QList<int> Ids;

protected:
    bool event(QEvent *e) override
    {
        if (e->type() == TKVHotKeyEvent::Type()) {
            Ids.append(static_cast<TKVHotKeyEvent *>(e)->Id());
            return true;
        }
        return QObject::event(e);
    }
};

class TKeyWindow : public QRasterWindow
{
public:
    QString Typed;

protected:
    void keyPressEvent(QKeyEvent *e) override { Typed += e->text(); }
};

// Notes a close request instead of closing.
class TCloseWindow : public QRasterWindow
{
public:
    bool CloseAsked = false;

protected:
    bool event(QEvent *e) override
    {
        if (e->type() == QEvent::Close) {
            CloseAsked = true;
            e->ignore();
            return true;
        }
        return QRasterWindow::event(e);
    }
};

// Runs a step for each hotkey press.
class THotKeyAction : public QObject
{
public:
    explicit THotKeyAction(std::function<void()> step) : FStep(std::move(step)) {}

protected:
    bool event(QEvent *e) override
    {
        if (e->type() == TKVHotKeyEvent::Type()) {
            FStep();
            return true;
        }
        return QObject::event(e);
    }

private:
    std::function<void()> FStep;
};

class X11Desktop : public ::testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        if (qEnvironmentVariableIsEmpty("DISPLAY"))
            return;
        ASSERT_TRUE(platform::Install());
        // Window tests need a window manager for the client list and activation.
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
    }

    static inline zvtest::TWindowManager *FWindowManager = nullptr;
};

constexpr unsigned ModAlt = 1, ModCtrl = 2, ModShift = 4;

} // namespace

TEST_F(X11Desktop, HotKeyFiresWhenAnotherClientPressesIt)
{
    THotKeyReceiver receiver;
    int id = 0;
    ASSERT_TRUE(TKV::RegisterHotKey(&receiver, id, ModCtrl | ModAlt, 0x20)); // Ctrl+Alt+Space
    ASSERT_NE(id, 0);
    struct Row { const char *name; xcb_keysym_t lock; };
    const Row rows[] = {{"plain", 0}, {"caps lock on", XK_Caps_Lock}, {"num lock on", XK_Num_Lock}};
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        receiver.Ids.clear();
        {
            TClient other;
            ASSERT_TRUE(other.Ok());
            if (row.lock)
                other.Press({row.lock});
            other.Press({XK_Control_L, XK_Alt_L, XK_space});
            if (row.lock)
                other.Press({row.lock}); // unlock again
        }
        EXPECT_TRUE(WaitFor([&] { return !receiver.Ids.isEmpty(); }, 3000));
        EXPECT_EQ(receiver.Ids.value(0), id);
    }
    // Another combination does not fire it.
    receiver.Ids.clear();
    {
        TClient other;
        other.Press({XK_Control_L, XK_space});
    }
    WaitFor([] { return false; }, 300);
    EXPECT_TRUE(receiver.Ids.isEmpty());

    const int old = id;
    EXPECT_TRUE(TKV::UnregisterHotKey(&receiver, id));
    EXPECT_EQ(id, 0);
    EXPECT_FALSE(TKV::UnregisterHotKey(&receiver, id));
    {
        TClient other;
        other.Press({XK_Control_L, XK_Alt_L, XK_space});
    }
    WaitFor([] { return false; }, 300);
    EXPECT_FALSE(receiver.Ids.contains(old));
}

TEST_F(X11Desktop, CombinationHeldByAnotherClientIsRefused)
{
    THotKeyReceiver receiver;
    int id = 0;
    {
        TClient other;
        // Only the CapsLock variant is taken: the registration must still fail as a whole.
        ASSERT_TRUE(other.Grab(XK_F5, XCB_MOD_MASK_CONTROL | XCB_MOD_MASK_SHIFT | XCB_MOD_MASK_LOCK));
        EXPECT_FALSE(TKV::RegisterHotKey(&receiver, id, ModCtrl | ModShift, 0x74)); // Ctrl+Shift+F5
        EXPECT_EQ(id, 0);
    }
    // Once the other client is gone the combination is free, so nothing of ours was left behind.
    TClient(); // round trip through a fresh connection
    EXPECT_TRUE(WaitFor([&] { return TKV::RegisterHotKey(&receiver, id, ModCtrl | ModShift, 0x74); }, 3000));
    EXPECT_NE(id, 0);
    TKV::UnregisterHotKey(&receiver, id);
}

TEST_F(X11Desktop, WindowsByTitleAndClassAndActivation)
{
    TClient other;
    ASSERT_TRUE(other.HasWindowManager());
    const xcb_window_t first = other.Window("Ziven Testfenster Ä", "zvtest", "ZivenTestClass");
    ASSERT_TRUE(WaitFor([&] { return TKV::GetWindowHandle(QStringLiteral("Testfenster"), TKV::wetTitle) != 0; }));
    EXPECT_EQ(TKV::GetWindowHandle(QStringLiteral("Testfenster"), TKV::wetTitle), first);
    EXPECT_EQ(TKV::GetWindowHandle(QStringLiteral("TestClass"), TKV::wetClass), first);
    EXPECT_EQ(TKV::GetWindowHandle(QStringLiteral("testclass"), TKV::wetClass), 0u); // case-sensitive
    EXPECT_EQ(TKV::GetWindowHandle(QStringLiteral("zvtest"), TKV::wetClass), 0u);    // instance part is no class
    // Listed once the window manager has mapped its frame.
    EXPECT_TRUE(WaitFor([] {
        QStringList list;
        return TKV::WindowList(list) && list.contains(QString::fromUtf8("Ziven Testfenster Ä=ZivenTestClass"));
    }));

    // A second window on top: it comes first in the list, and the first one can be brought back.
    const xcb_window_t second = other.Window("Ziven Zweitfenster", "zvtest", "ZivenTestClass");
    ASSERT_TRUE(WaitFor([&] { return TKV::GetWindowHandle(QStringLiteral("Zweitfenster"), TKV::wetTitle) != 0; }));
    // (on top once the window manager has restacked)
    EXPECT_TRUE(WaitFor([&] { return TKV::GetWindowHandle(QStringLiteral("ZivenTestClass"), TKV::wetClass) == second; }));
    EXPECT_TRUE(TKV::ForceForeground(second));
    EXPECT_EQ(other.Active(), second);
    EXPECT_TRUE(TKV::ForceForeground(first));
    EXPECT_EQ(other.Active(), first);
    EXPECT_FALSE(TKV::ForceForeground(0));
}

// A window manager that died without cleaning up leaves its check on the root; the desktop then
// works as without one: a close request goes to the window itself.
TEST_F(X11Desktop, WindowManagerThatDiedCountsAsNone)
{
    FWindowManager->Stop();
    const auto restart = qScopeGuard([] { FWindowManager->Start(); });
    TClient other;
    other.SetWindowManagerCheck(other.DeadWindow());
    ASSERT_TRUE(other.HasWindowManager()) << "the property is left on the root";
    TCloseWindow window;
    window.show();
    ASSERT_TRUE(WaitFor([&] { return window.isExposed(); }));
    ASSERT_TRUE(Desktop()->WindowRequest(TKVWindow(window.winId()), wrClose));
    EXPECT_TRUE(WaitFor([&] { return window.CloseAsked; }, 3000));
}

TEST_F(X11Desktop, KeysHeldAndTyped)
{
    {
        TClient other;
        other.Key(XK_Shift_L, true);
        other.Key(XK_Control_R, true);
        other.Sync();
        struct Row { const char *name; std::initializer_list<TKV::TKeyIndex> keys; bool expected; };
        const Row rows[] = {
            {"shift", {TKV::kiShift}, true},
            {"left shift and right ctrl", {TKV::kiLShift, TKV::kiRCtrl, TKV::kiCtrl}, true},
            {"right shift", {TKV::kiRShift}, false},
            {"left alt", {TKV::kiLAlt}, false},
        };
        for (const Row &row : rows) {
            SCOPED_TRACE(row.name);
            EXPECT_EQ(TKV::IsKeyDown(row.keys), row.expected);
        }
        other.Key(XK_Control_R, false);
        other.Key(XK_Shift_L, false);
        other.Sync();
    }
    EXPECT_FALSE(TKV::IsKeyDown({TKV::kiShift}));

    TKeyWindow window;
    window.setTitle(QStringLiteral("Ziven Tastenfenster"));
    window.resize(200, 100);
    window.show();
    ASSERT_TRUE(WaitFor([&] { return window.isExposed(); }));
    ASSERT_TRUE(TKV::ForceForeground(static_cast<TKVWindow>(window.winId())));
    ASSERT_TRUE(WaitFor([&] { return window.isActive(); }));
    // Level 1 and 2 of the layout, and a character the layout lacks.
    const QString text = QString::fromUtf8("aB1 ?€");
    TKV::SimulateKeys(text);
    EXPECT_TRUE(WaitFor([&] { return window.Typed.size() >= text.size(); }, 3000));
    EXPECT_EQ(window.Typed, text);

    // Pending key events are dropped by kinds 0 and 1, kept by kind 2 (mouse only).
    struct Row { int kind; bool keyKept; };
    for (const Row row : {Row{2, true}, Row{1, false}, Row{0, false}}) {
        SCOPED_TRACE(row.kind);
        window.Typed.clear();
        QCoreApplication::postEvent(&window, new QKeyEvent(QEvent::KeyPress, Qt::Key_X, Qt::NoModifier, QStringLiteral("x")));
        TKV::FlushInput(row.kind);
        QCoreApplication::processEvents();
        EXPECT_EQ(window.Typed == QStringLiteral("x"), row.keyKept);
    }
}

// The keyboard freezes on a hotkey press until the window the hotkey brings up has the focus:
// keys typed at once, before the window is even mapped, reach it in order.
TEST_F(X11Desktop, KeysTypedRightAfterTheHotKeyReachTheWindowItShows)
{
    TKeyWindow window;
    window.setTitle(QStringLiteral("Ziven Haltefenster"));
    window.resize(200, 100);
    THotKeyAction action([&] {
        window.show();
        window.requestActivate();
    });
    int id = 0;
    ASSERT_TRUE(TKV::RegisterHotKey(&action, id, ModCtrl | ModAlt, 0x20));
    TClient other;
    ASSERT_TRUE(other.FocusedKeyWindow()); // the keys would otherwise go here
    other.Key(XK_Control_L, true);
    other.Key(XK_Alt_L, true);
    other.Key(XK_space, true);
    other.Key(XK_space, false);
    other.Key(XK_Alt_L, false);
    other.Key(XK_Control_L, false);
    for (const xcb_keysym_t k : {xcb_keysym_t('a'), xcb_keysym_t('b'), xcb_keysym_t('c')}) {
        other.Key(k, true);
        other.Key(k, false);
    }
    other.Sync();
    EXPECT_TRUE(WaitFor([&] { return window.Typed.size() >= 3; }, 5000));
    EXPECT_EQ(window.Typed, QStringLiteral("abc"));
    EXPECT_EQ(other.Typed(1, 200), "");
    TKV::UnregisterHotKey(&action, id);
}

// A hotkey that shows no window does not hold the keys: they go on, in order, to the window
// that has the focus. Nor does a stuck GUI thread that has not even read the press: the
// watchdog lets the keyboard go on while it is still stuck.
TEST_F(X11Desktop, KeyboardGoesOnWithoutANewWindowAndWhileTheGuiThreadIsStuck)
{
    struct Row { const char *name; bool stuck; };
    for (const Row row : {Row{"no window", false}, Row{"GUI thread stuck for 3 s", true}}) {
        SCOPED_TRACE(row.name);
        bool received = false;
        THotKeyAction action([&] { received = true; });
        int id = 0;
        ASSERT_TRUE(TKV::RegisterHotKey(&action, id, ModCtrl | ModAlt, 0x20));
        std::atomic<bool> stuckOver{false};
        std::string typed;
        bool whileStuck = false;
        std::thread client([&] {
            TClient other;
            if (!other.FocusedKeyWindow())
                return;
            other.Press({XK_Control_L, XK_Alt_L, XK_space});
            other.Press({'x'});
            other.Press({'y'});
            typed = other.Typed(2, 2500);
            whileStuck = !stuckOver;
        });
        if (row.stuck)
            QThread::msleep(3000);
        stuckOver = true;
        EXPECT_TRUE(WaitFor([&] { return received; }, 5000));
        client.join();
        EXPECT_EQ(typed, "xy");
        if (row.stuck) {
            EXPECT_TRUE(whileStuck) << "the keys waited for the GUI thread";
        }
        TKV::UnregisterHotKey(&action, id);
    }
}

int main(int argc, char **argv)
{
    QGuiApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
