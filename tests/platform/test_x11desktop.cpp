#include <platform/platform.h>

#include <korvel/kvenvironment.h>

#include <QElapsedTimer>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QProcess>
#include <QRasterWindow>
#include <QStandardPaths>
#include <QThread>

#include <X11/keysym.h>
#include <xcb/xcb.h>
#include <xcb/xcb_keysyms.h>
#include <xcb/xtest.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <functional>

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

private:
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

class X11Desktop : public ::testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        if (qEnvironmentVariableIsEmpty("DISPLAY"))
            return;
        ASSERT_TRUE(platform::Install());
        // Window tests need a window manager for the client list and activation.
        FWindowManager = new QProcess;
        FWindowManager->start(QStandardPaths::findExecutable(QStringLiteral("openbox")), {QStringLiteral("--sm-disable")});
        TClient probe;
        WaitFor([&] { return probe.HasWindowManager(); }, 10000);
    }

    static void TearDownTestSuite()
    {
        platform::Uninstall();
        if (FWindowManager) {
            FWindowManager->kill();
            FWindowManager->waitForFinished(5000);
            delete FWindowManager;
            FWindowManager = nullptr;
        }
    }

    void SetUp() override
    {
        if (qEnvironmentVariableIsEmpty("DISPLAY"))
            GTEST_SKIP() << "no X display";
    }

    static inline QProcess *FWindowManager = nullptr;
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
    EXPECT_EQ(TKV::GetWindowHandle(QStringLiteral("ZivenTestClass"), TKV::wetClass), second);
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

int main(int argc, char **argv)
{
    QGuiApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
