#include <platform/platform.h>

#include <korvel/kvenvironment.h>

#include <support/windowmanager.h>

#include <QElapsedTimer>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QRasterWindow>
#include <QStandardPaths>
#include <QThread>

#include <X11/keysym.h>
#include <xcb/xcb.h>
#include <xcb/xcb_keysyms.h>
#include <xcb/xtest.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <thread>

#include <poll.h>

using namespace korvel;
using TKV = TKVEnvironment;

namespace {

// Waits, with events flowing, until done() holds or the time is up.
bool WaitFor(const std::function<bool()> &done, int milliseconds = 5000)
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

// Another X client: a connection of its own, as a second program would have.
class TClient
{
public:
    TClient() : FConnection(xcb_connect(nullptr, nullptr))
    {
        FRoot = xcb_setup_roots_iterator(xcb_get_setup(FConnection)).data->root;
        FSymbols = xcb_key_symbols_alloc(FConnection);
    }
    ~TClient()
    {
        xcb_key_symbols_free(FSymbols);
        xcb_disconnect(FConnection);
    }

    bool Ok() const { return !xcb_connection_has_error(FConnection); }

    xcb_keycode_t Code(xcb_keysym_t keysym)
    {
        xcb_keycode_t *codes = xcb_key_symbols_get_keycode(FSymbols, keysym);
        const xcb_keycode_t code = codes ? codes[0] : 0;
        std::free(codes);
        return code;
    }

    void Key(xcb_keysym_t keysym, bool press)
    {
        xcb_test_fake_input(FConnection, press ? XCB_KEY_PRESS : XCB_KEY_RELEASE, Code(keysym), XCB_CURRENT_TIME,
                            XCB_NONE, 0, 0, 0);
    }

    // Presses the keys in order and releases them backwards; the round trip makes sure the
    // server has them before this client goes away.
    void Press(std::initializer_list<xcb_keysym_t> keys)
    {
        for (const xcb_keysym_t k : keys)
            Key(k, true);
        for (auto it = std::rbegin(keys); it != std::rend(keys); ++it)
            Key(*it, false);
        RoundTrip();
    }

    void RoundTrip() { std::free(xcb_get_input_focus_reply(FConnection, xcb_get_input_focus(FConnection), nullptr)); }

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
        RoundTrip();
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
                RoundTrip();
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

    xcb_connection_t *FConnection;
    xcb_window_t FRoot = 0;
    xcb_key_symbols_t *FSymbols = nullptr;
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

TEST_F(X11Desktop, KeysHeldAndTyped)
{
    {
        TClient other;
        other.Key(XK_Shift_L, true);
        other.Key(XK_Control_R, true);
        other.RoundTrip();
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
        other.RoundTrip();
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
    other.RoundTrip();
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
