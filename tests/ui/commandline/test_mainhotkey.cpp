// The command line on a real X server with a window manager: another client presses the main
// hotkey through XTest, the window comes up with the entry focused, and what that client types
// next starts a real program.
#include <ui/commandline/formmain.h>

#include <ui/commandline/formcapturebox.h>

#include <app/settings.h>
#include <korvel/formatsettings.h>
#include <korvel/kvenvironment.h>
#include <korvel/observer.h>
#include <platform/platform.h>
#include <tools/toolservices.h>

#include <QApplication>
#include <QFile>
#include <QFileInfo>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <QWindow>

#include <X11/keysym.h>
#include <xcb/xcb.h>
#include <xcb/xcb_keysyms.h>
#include <xcb/xtest.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>

using namespace ziven;

namespace {

// Another X client: a connection of its own, as a second program would have.
class TClient
{
public:
    TClient() : FConnection(xcb_connect(nullptr, nullptr)), FSymbols(xcb_key_symbols_alloc(FConnection))
    {
        FRoot = xcb_setup_roots_iterator(xcb_get_setup(FConnection)).data->root;
    }
    ~TClient()
    {
        xcb_key_symbols_free(FSymbols);
        xcb_disconnect(FConnection);
    }

    void Key(xcb_keysym_t keysym, bool press)
    {
        xcb_keycode_t *codes = xcb_key_symbols_get_keycode(FSymbols, keysym);
        const xcb_keycode_t code = codes ? codes[0] : 0;
        std::free(codes);
        xcb_test_fake_input(FConnection, press ? XCB_KEY_PRESS : XCB_KEY_RELEASE, code, XCB_CURRENT_TIME, XCB_NONE,
                            0, 0, 0);
    }
    // Presses the keys in order and releases them backwards; the round trip makes sure the
    // server has them before anything else happens.
    void Press(std::initializer_list<xcb_keysym_t> keys)
    {
        for (const xcb_keysym_t k : keys)
            Key(k, true);
        for (auto it = std::rbegin(keys); it != std::rend(keys); ++it)
            Key(*it, false);
        std::free(xcb_get_input_focus_reply(FConnection, xcb_get_input_focus(FConnection), nullptr));
    }
    void Type(const char *text)
    {
        for (const char *c = text; *c; ++c)
            Press({xcb_keysym_t(*c == ' ' ? XK_space : *c)});
    }
    bool HasWindowManager()
    {
        auto *atom = xcb_intern_atom_reply(FConnection, xcb_intern_atom(FConnection, 0, 24, "_NET_SUPPORTING_WM_CHECK"),
                                           nullptr);
        auto *reply = xcb_get_property_reply(
            FConnection, xcb_get_property(FConnection, 0, FRoot, atom ? atom->atom : 0, XCB_ATOM_WINDOW, 0, 1), nullptr);
        const bool has = reply && xcb_get_property_value_length(reply) == 4;
        std::free(reply);
        std::free(atom);
        return has;
    }

private:
    xcb_connection_t *FConnection;
    xcb_key_symbols_t *FSymbols;
    xcb_window_t FRoot = 0;
};

class MainHotKey : public ::testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        if (qEnvironmentVariableIsEmpty("DISPLAY"))
            return;
        platform::Install();
        FWindowManager = new QProcess;
        FWindowManager->start(QStandardPaths::findExecutable(QStringLiteral("openbox")), {QStringLiteral("--sm-disable")});
        TClient probe;
        if (!QTest::qWaitFor([&] { return probe.HasWindowManager(); }, 20000))
            qWarning("no window manager came up");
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
            GTEST_SKIP() << "needs an X server (run under xvfb-run -a)";
        ASSERT_TRUE(FDir.isValid());
        FSettings.HotKeyModifier = 3; // Ctrl+Alt
        FSettings.HotKeyVirtualKey = 0x20; // Space
        ToolServices().DataFolder = FDir.path();
        ToolServices().Settings = &FSettings;
        ToolServices().ObServer = &FBus;
        korvel::TKVEnvironment::SetFlag(QStringLiteral("CommandListValidated"), true);
    }
    void TearDown() override
    {
        FForm.reset();
        ToolServices() = TToolServices();
    }

    void Create()
    {
        TFormMainServices services;
        services.Settings = &FSettings;
        services.Commands = &FCommands;
        services.ObServer = &FBus;
        services.ShowTray = false;
        FForm = std::make_unique<TFormMain>(services);
    }

    QTemporaryDir FDir;
    TSettings FSettings{FDir.filePath(QStringLiteral("ziven.cfg")), QStringLiteral("4.0.0.1")};
    TCommandList FCommands;
    korvel::TKVObServer FBus;
    std::unique_ptr<TFormMain> FForm;
    static inline QProcess *FWindowManager = nullptr;
};

} // namespace

TEST_F(MainHotKey, ShowsTheWindowAndTypedCommandStartsAProgram)
{
    const QString out = FDir.filePath(QStringLiteral("hotkey.out"));
    const QString script = FDir.filePath(QStringLiteral("write.sh"));
    {
        QFile file(script);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(QStringLiteral("#!/bin/sh\necho \"$*\" > '%1'\n").arg(out).toUtf8());
        file.close();
        file.setPermissions(file.permissions() | QFileDevice::ExeOwner);
    }
    TCommandItem item;
    item.ShortCut = QStringLiteral("wr");
    item.Description = QStringLiteral("Schreiben");
    item.Execute = script + QStringLiteral(" {1}");
    FCommands.Add(item);
    item.ShortCut = QStringLiteral("out");
    item.Description = QStringLiteral("Ausgabe");
    item.Execute = QStringLiteral("sh -c \"echo aus der Konsole\"");
    item.Flags = cfCaptureOutput;
    FCommands.Add(item);
    Create();
    ASSERT_NE(FForm->HotKeyMain(), 0) << "the main hotkey could not be grabbed";
    EXPECT_NE(FForm->HotKeyScrollLock(), 0);
    ASSERT_FALSE(FForm->isVisible());

    TClient client;
    client.Press({XK_Control_L, XK_Alt_L, XK_space});
    ASSERT_TRUE(QTest::qWaitFor([&] { return FForm->isVisible() && FForm->isActiveWindow(); }, 20000))
        << "the hotkey did not bring the window up: visible " << FForm->isVisible() << " active "
        << FForm->isActiveWindow() << " focus window " << (QGuiApplication::focusWindow() == FForm->windowHandle());
    EXPECT_TRUE(FForm->Entry()->hasFocus());

    client.Type("wr abc");
    ASSERT_TRUE(QTest::qWaitFor([&] { return FForm->Entry()->text() == QLatin1String("wr abc"); }, 10000))
        << FForm->Entry()->text().toStdString();
    client.Press({XK_Return});
    ASSERT_TRUE(QTest::qWaitFor([&] { return QFile::exists(out) && QFileInfo(out).size() > 0; }, 10000));
    QFile file(out);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(QString::fromUtf8(file.readAll()).trimmed(), QStringLiteral("abc"));
    EXPECT_TRUE(QTest::qWaitFor([&] { return !FForm->isVisible(); }, 5000));

    // Pressed again, the hotkey shows the window once more, empty.
    client.Press({XK_Control_L, XK_Alt_L, XK_space});
    ASSERT_TRUE(QTest::qWaitFor([&] { return FForm->isVisible() && FForm->Entry()->hasFocus(); }, 10000))
        << "visible " << FForm->isVisible() << " active " << FForm->isActiveWindow() << " focus "
        << FForm->Entry()->hasFocus();
    EXPECT_EQ(FForm->Entry()->text(), QString());

    // A console command's output lands in the output window.
    client.Type("out");
    ASSERT_TRUE(QTest::qWaitFor([&] { return FForm->Entry()->text() == QLatin1String("out"); }, 10000))
        << FForm->Entry()->text().toStdString() << " active " << FForm->isActiveWindow();
    client.Press({XK_Return});
    ASSERT_TRUE(QTest::qWaitFor([&] { return TFormCaptureBox::Instance() && !FForm->isVisible(); }, 10000));
    EXPECT_TRUE(TFormCaptureBox::Instance()->isVisible());
    EXPECT_EQ(TFormCaptureBox::Instance()->mmoOutput->toPlainText().trimmed(), QStringLiteral("aus der Konsole"));
    TFormCaptureBox::Free();
}

TEST_F(MainHotKey, SleepReleasesTheHotKeys)
{
    Create();
    ASSERT_NE(FForm->HotKeyMain(), 0);
    FForm->RegisterHotKeys(true);
    EXPECT_EQ(FForm->HotKeyMain(), 0);
    EXPECT_EQ(FForm->HotKeyScrollLock(), 0);
    TClient client;
    client.Press({XK_Control_L, XK_Alt_L, XK_space});
    QTest::qWait(300);
    EXPECT_FALSE(FForm->isVisible());
    FForm->RegisterHotKeys(false);
    EXPECT_NE(FForm->HotKeyMain(), 0);
}

int main(int argc, char **argv)
{
    QTemporaryDir home;
    qputenv("HOME", home.path().toLocal8Bit());
    QStandardPaths::setTestModeEnabled(true);
    QApplication app(argc, argv);
    korvel::SetLanguageFormat(korvel::lfGerman);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
