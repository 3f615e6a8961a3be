// The command line on a real X server with a window manager: another client presses the main
// hotkey through XTest, the window comes up with the entry focused, and what that client types
// next starts a real program. The SmartPad and to-do hotkeys open their windows, and what is
// typed right after a hotkey is never lost.
#include <ui/commandline/formmain.h>

#include <ui/commandline/formcapturebox.h>
#include <ui/commandline/infoline.h>

#include <app/settings.h>
#include <app/datamodshared.h>
#include <config/formcommands.h>
#include <config/formsettings.h>
#include <config/limitedlineedit.h>
#include <korvel/formatsettings.h>
#include <korvel/kvenvironment.h>
#include <korvel/observer.h>
#include <platform/platform.h>
#include <support/windowmanager.h>
#include <support/xtestclient.h>
#include <tools/smartpad/formsmartpad.h>
#include <tools/smartpad/smartpadfile.h>
#include <tools/todo/formtodolist.h>
#include <tools/todo/todolist.h>
#include <tools/toolservices.h>
#include <ui/widgets/widgetservices.h>

#include <Qsci/qsciscintilla.h>

#include <QAction>
#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QCheckBox>
#include <QComboBox>
#include <QMenu>
#include <QMessageBox>
#include <QPushButton>
#include <QToolButton>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QWindow>

#include <functional>

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>

using namespace ziven;

namespace {

// Another X client that also makes and inspects windows.
class TClient : public zvtest::TXTestClient
{
public:
    xcb_atom_t Atom(const char *name)
    {
        auto *reply = xcb_intern_atom_reply(FConnection, xcb_intern_atom(FConnection, 0, uint16_t(std::strlen(name)), name),
                                            nullptr);
        const xcb_atom_t atom = reply ? reply->atom : xcb_atom_t(XCB_ATOM_NONE);
        std::free(reply);
        return atom;
    }
    // A top-level window of this client with a title and a class, mapped.
    xcb_window_t CreateWindow(const QByteArray &title, const QByteArray &className, std::uint32_t eventMask)
    {
        const xcb_window_t window = xcb_generate_id(FConnection);
        xcb_create_window(FConnection, XCB_COPY_FROM_PARENT, window, FRoot, 10, 10, 200, 100, 0,
                          XCB_WINDOW_CLASS_INPUT_OUTPUT, XCB_COPY_FROM_PARENT, XCB_CW_EVENT_MASK, &eventMask);
        xcb_change_property(FConnection, XCB_PROP_MODE_REPLACE, window, XCB_ATOM_WM_NAME, XCB_ATOM_STRING, 8,
                            uint32_t(title.size()), title.constData());
        xcb_change_property(FConnection, XCB_PROP_MODE_REPLACE, window, Atom("_NET_WM_NAME"), Atom("UTF8_STRING"), 8,
                            uint32_t(title.size()), title.constData());
        const QByteArray wmClass = className.toLower() + '\0' + className + '\0';
        xcb_change_property(FConnection, XCB_PROP_MODE_REPLACE, window, XCB_ATOM_WM_CLASS, XCB_ATOM_STRING, 8,
                            uint32_t(wmClass.size()), wmClass.constData());
        xcb_map_window(FConnection, window);
        xcb_flush(FConnection);
        return window;
    }
    void DestroyWindow(xcb_window_t window)
    {
        xcb_destroy_window(FConnection, window);
        xcb_flush(FConnection);
    }
    QList<std::uint32_t> Values(xcb_window_t window, const char *property)
    {
        auto *reply = xcb_get_property_reply(
            FConnection, xcb_get_property(FConnection, 0, window, Atom(property), XCB_GET_PROPERTY_TYPE_ANY, 0, 64),
            nullptr);
        QList<std::uint32_t> values;
        if (reply && reply->format == 32) {
            const auto *data = static_cast<const std::uint32_t *>(xcb_get_property_value(reply));
            for (int i = 0; i < xcb_get_property_value_length(reply) / 4; ++i)
                values.append(data[i]);
        }
        std::free(reply);
        return values;
    }
    // Asks the window manager to activate window, as a task bar would.
    void Activate(xcb_window_t window)
    {
        xcb_client_message_event_t message{};
        message.response_type = XCB_CLIENT_MESSAGE;
        message.format = 32;
        message.window = window;
        message.type = Atom("_NET_ACTIVE_WINDOW");
        message.data.data32[0] = 2;
        xcb_send_event(FConnection, 0, FRoot, XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY,
                       reinterpret_cast<const char *>(&message));
        xcb_flush(FConnection);
    }
    // Grabs keysym with modifiers (X's masks) on the root window, as another program's hotkey.
    void GrabKey(xcb_keysym_t keysym, std::uint16_t modifiers)
    {
        xcb_keycode_t *codes = xcb_key_symbols_get_keycode(FSymbols, keysym);
        FGrabbed = codes ? codes[0] : 0;
        std::free(codes);
        xcb_grab_key(FConnection, 1, FRoot, modifiers, FGrabbed, XCB_GRAB_MODE_ASYNC, XCB_GRAB_MODE_ASYNC);
        Sync();
    }
    // The presses of the grabbed key this client has received so far.
    int GrabbedPresses()
    {
        while (xcb_generic_event_t *event = xcb_poll_for_event(FConnection)) {
            if ((event->response_type & 0x7F) == XCB_KEY_PRESS
                && reinterpret_cast<xcb_key_press_event_t *>(event)->detail == FGrabbed)
                ++FGrabbedPresses;
            std::free(event);
        }
        return FGrabbedPresses;
    }
    bool Managed(xcb_window_t window) { return Values(FRoot, "_NET_CLIENT_LIST").contains(window); }
    bool Active(xcb_window_t window) { return Values(FRoot, "_NET_ACTIVE_WINDOW").value(0) == window; }
    bool HasState(xcb_window_t window, const char *state) { return Values(window, "_NET_WM_STATE").contains(Atom(state)); }
    bool Iconic(xcb_window_t window) { return Values(window, "WM_STATE").value(0) == 3; }
    // Reads this client's events: the synthetic key events another client sent to window, as
    // "+keysym" for a press and "-keysym" for a release.
    QStringList SentKeys(xcb_window_t window)
    {
        while (xcb_generic_event_t *event = xcb_poll_for_event(FConnection)) {
            const bool sent = event->response_type & 0x80;
            const std::uint8_t type = event->response_type & 0x7F;
            if (sent && (type == XCB_KEY_PRESS || type == XCB_KEY_RELEASE)) {
                const auto *key = reinterpret_cast<xcb_key_press_event_t *>(event);
                if (key->event == window)
                    FSentKeys.append(QLatin1String(type == XCB_KEY_PRESS ? "+" : "-")
                                     + QString::number(xcb_key_symbols_get_keysym(FSymbols, key->detail, 0), 16));
            }
            std::free(event);
        }
        return FSentKeys;
    }

private:
    QStringList FSentKeys;
    xcb_keycode_t FGrabbed = 0;
    int FGrabbedPresses = 0;
};

class MainHotKey : public ::testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        if (qEnvironmentVariableIsEmpty("DISPLAY"))
            return;
        platform::Install();
        FWindowManager = new zvtest::TWindowManager;
        if (!FWindowManager->Start())
            qWarning("no window manager came up");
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
            GTEST_SKIP() << "needs an X server (run under xvfb-run -a)";
        ASSERT_TRUE(FDir.isValid());
        FSettings.HotKeyModifier = 3; // Ctrl+Alt
        FSettings.HotKeyVirtualKey = 0x20; // Space
        FToDo.SetFileName(FDir.filePath(QStringLiteral("ziven.tdl")));
        ToolServices().DataFolder = FDir.path();
        ToolServices().Settings = &FSettings;
        ToolServices().ObServer = &FBus;
        ToolServices().ToDoList = &FToDo;
        ToolServices().SaveSettings = [] { return true; };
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
        services.ToDoList = &FToDo;
        services.ShowTray = false;
        services.CommandFile = FCommandFile;
        FForm = std::make_unique<TFormMain>(services);
    }

    // Presses the main hotkey and waits for the window with the focus in the entry.
    void Summon(TClient &client)
    {
        client.Press({XK_Control_L, XK_Alt_L, XK_space});
        ASSERT_TRUE(QTest::qWaitFor([&] { return FForm->isVisible() && FForm->Entry()->hasFocus(); }, 10000))
            << "visible " << FForm->isVisible() << " active " << FForm->isActiveWindow();
    }

    // A tool window opens modally inside the hotkey's handler: step runs in its event loop,
    // every 50 ms until it returns true. After 20 s the modal windows are closed instead, so a
    // failing step fails the test rather than hanging it.
    static void WhileModal(const std::function<bool()> &step)
    {
        auto *timer = new QTimer;
        auto done = std::make_shared<bool>(false);
        QElapsedTimer elapsed;
        elapsed.start();
        QObject::connect(timer, &QTimer::timeout, timer, [timer, step, elapsed, done] {
            if (!*done)
                *done = elapsed.elapsed() <= 20000 && step();
            if (*done && !QApplication::activeModalWidget()) {
                timer->deleteLater();
            } else if (elapsed.elapsed() > 20000) {
                if (QWidget *modal = QApplication::activeModalWidget())
                    modal->close();
                else
                    timer->deleteLater();
            }
        });
        timer->start(50);
    }

    QTemporaryDir FDir;
    TSettings FSettings{FDir.filePath(QStringLiteral("ziven.cfg")), QStringLiteral("4.0.0.1")};
    TCommandList FCommands;
    QString FCommandFile;
    korvel::TKVObServer FBus;
    TZVToDoList FToDo;
    std::unique_ptr<TFormMain> FForm;
    static inline zvtest::TWindowManager *FWindowManager = nullptr;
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

TEST_F(MainHotKey, KeysTypedRightAfterTheHotKeyReachTheEntry)
{
    Create();
    ASSERT_NE(FForm->HotKeyMain(), 0);
    TClient client;
    // The first time maps the window, later times map it again after hiding.
    for (int run = 0; run < 3; ++run) {
        SCOPED_TRACE(run);
        client.Press({XK_Control_L, XK_Alt_L, XK_space});
        client.Type("abc");
        EXPECT_TRUE(QTest::qWaitFor([&] { return FForm->Entry()->text().size() >= 3; }, 5000));
        EXPECT_EQ(FForm->Entry()->text(), QStringLiteral("abc"));
        client.Press({XK_Escape});
        client.Press({XK_Escape});
        ASSERT_TRUE(QTest::qWaitFor([&] { return !FForm->isVisible(); }, 5000));
    }
}

// The tool hotkeys open their windows, and what is typed at once reaches them: the SmartPad
// saves it, the to-do list adds it and the command line's title counts it.
TEST_F(MainHotKey, SmartPadAndToDoHotKeysOpenTheirWindows)
{
    FSettings.SmartPad().HotKey = true;
    FSettings.SmartPad().HotKeyModifier = 3; // Ctrl+Alt+P
    FSettings.SmartPad().HotKeyVirtualKey = 'P';
    FSettings.ToDoList().HotKey = true;
    FSettings.ToDoList().HotKeyModifier = 3; // Ctrl+Alt+O
    FSettings.ToDoList().HotKeyVirtualKey = 'O';
    {
        QFile file(TSmartPadFile::GetContentFile());
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("alt");
    }
    Create();
    ASSERT_NE(FForm->HotKeySmartPad(), 0);
    ASSERT_NE(FForm->HotKeyToDoList(), 0);
    TClient client;

    bool smartPadSeen = false;
    WhileModal([&] {
        TFormSmartPad *pad = TFormSmartPad::Instance();
        if (!pad || !pad->isVisible() || !pad->Editor()->text().startsWith(QLatin1String("xyz")))
            return false;
        smartPadSeen = true;
        client.Press({XK_Control_L, XK_s});
        client.Press({XK_Escape});
        return true;
    });
    client.Press({XK_Control_L, XK_Alt_L, XK_p});
    client.Type("xyz");
    ASSERT_TRUE(QTest::qWaitFor([&] { return smartPadSeen && !TFormSmartPad::Instance(); }, 20000))
        << "SmartPad seen " << smartPadSeen;
    EXPECT_TRUE(TSmartPadFile::LoadContentFile().endsWith(QLatin1String("xyzalt")))
        << TSmartPadFile::LoadContentFile().toStdString();

    bool toDoSeen = false;
    WhileModal([&] {
        TFormToDoList *list = TFormToDoList::Instance();
        if (!list || !list->isVisible() || FToDo.Count() == 0)
            return false;
        toDoSeen = true;
        client.Press({XK_Escape}); // the field is empty after adding: Escape closes
        return true;
    });
    client.Press({XK_Control_L, XK_Alt_L, XK_o});
    client.Type("brot");
    client.Press({XK_Return});
    ASSERT_TRUE(QTest::qWaitFor([&] { return toDoSeen && !TFormToDoList::Instance(); }, 20000))
        << "to-do list seen " << toDoSeen;
    ASSERT_EQ(FToDo.Count(), 1);
    EXPECT_EQ(FToDo.Item(0).Text, QStringLiteral("brot"));
    EXPECT_EQ(FForm->GetTitle(), QStringLiteral("1 Aufgabe unerledigt"));
}

// Ctrl+Alt+Insert puts the entry at the top of the SmartPad; the main hotkey pressed while the
// command line is in front then opens the SmartPad, which shows it there.
TEST_F(MainHotKey, CtrlAltInsertPutsTheEntryAtTheTopOfTheSmartPad)
{
    {
        QFile file(TSmartPadFile::GetContentFile());
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("ältere Notiz");
    }
    Create();
    TClient client;
    Summon(client);
    client.Type("neue notiz");
    ASSERT_TRUE(QTest::qWaitFor([&] { return FForm->Entry()->text() == QLatin1String("neue notiz"); }, 5000));
    client.Press({XK_Control_L, XK_Alt_L, XK_Insert});
    ASSERT_TRUE(QTest::qWaitFor([&] { return FForm->GetInfoText().contains(QLatin1String("SmartPad")); }, 5000))
        << FForm->GetInfoText().toStdString();
    EXPECT_EQ(FForm->GetInfoText(), QStringLiteral("\\#6\\#Der Eintrag wurde dem SmartPad hinzugefügt."));
    EXPECT_EQ(TSmartPadFile::LoadContentFile(), QStringLiteral("neue notiz\nältere Notiz"));

    QString shown;
    WhileModal([&] {
        TFormSmartPad *pad = TFormSmartPad::Instance();
        if (!pad || !pad->isActiveWindow())
            return false;
        shown = pad->Editor()->text();
        client.Press({XK_Escape});
        return true;
    });
    client.Press({XK_Control_L, XK_Alt_L, XK_space});
    ASSERT_TRUE(QTest::qWaitFor([&] { return !shown.isEmpty() && !TFormSmartPad::Instance(); }, 20000));
    EXPECT_EQ(shown, QStringLiteral("neue notiz\nältere Notiz"));
}

// The main hotkey pressed while a tool window is in front closes that window and brings the
// command line back with the focus in its entry.
TEST_F(MainHotKey, MainHotKeyClosesAToolWindowInFront)
{
    Create();
    TClient client;
    Summon(client);
    bool padSeen = false;
    WhileModal([&] {
        TFormSmartPad *pad = TFormSmartPad::Instance();
        if (!pad || !pad->isActiveWindow())
            return false;
        padSeen = true;
        client.Press({XK_Control_L, XK_Alt_L, XK_space});
        return true;
    });
    client.Press({XK_Control_L, XK_Alt_L, XK_space}); // the command line is in front: SmartPad
    ASSERT_TRUE(QTest::qWaitFor([&] { return padSeen && !TFormSmartPad::Instance(); }, 20000)) << "SmartPad seen " << padSeen;
    EXPECT_TRUE(QTest::qWaitFor([&] { return FForm->isActiveWindow() && FForm->Entry()->hasFocus(); }, 5000))
        << "visible " << FForm->isVisible() << " active " << FForm->isActiveWindow();
}

// The command manager in front closes with OK when it has changes, so they are saved; without
// changes it closes and the file stays as it was.
TEST_F(MainHotKey, MainHotKeyClosesTheCommandManagerSavingItsChanges)
{
    FCommandFile = FDir.filePath(QStringLiteral("ziven.xml"));
    {
        TCommandList list;
        TCommandItem item;
        item.ShortCut = QStringLiteral("g");
        item.Execute = QStringLiteral("/bin/true");
        list.Add(item);
        ASSERT_TRUE(list.Save(FCommandFile));
    }
    const auto bytes = [this] {
        QFile file(FCommandFile);
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    };
    Create();
    TClient client;
    Summon(client);
    for (const bool change : {false, true}) {
        const QByteArray before = bytes();
        bool seen = false;
        WhileModal([&] {
            TFormCommands *form = TFormCommands::Current();
            if (!form || !form->isActiveWindow())
                return false;
            if (change) {
                form->Proceed();
                form->edtShortCut->setText(QStringLiteral("hk"));
                form->edtExecute->setPlainText(QStringLiteral("/bin/true"));
                EXPECT_TRUE(form->Proceed());
            }
            seen = true;
            client.Press({XK_Control_L, XK_Alt_L, XK_space});
            return true;
        });
        FForm->CommandsMenu()->actions().first()->trigger();
        ASSERT_TRUE(QTest::qWaitFor([&] { return seen && !TFormCommands::Current(); }, 20000)) << "seen " << seen;
        TCommandList saved;
        saved.Load(FCommandFile);
        if (change) {
            EXPECT_GE(saved.FindByShortCut(QStringLiteral("hk")), 0);
        } else {
            EXPECT_EQ(bytes(), before);
        }
    }
}

// Scroll Lock toggles the file manager: with the task switcher open it confirms the switcher
// with Enter and brings the file manager up maximised; without it, it minimises the file
// manager. Both are windows of another client.
TEST_F(MainHotKey, ScrollLockTogglesTheFileManager)
{
    Create();
    ASSERT_NE(FForm->HotKeyScrollLock(), 0) << "Scroll Lock could not be grabbed";
    TClient client;
    const xcb_window_t commander = client.CreateWindow("SpeedCommander 20 - /tmp", "Commander", XCB_EVENT_MASK_NO_EVENT);
    const xcb_window_t taskSwitch = client.CreateWindow("Umschalten", "MfxTaskSwitch",
                                                        XCB_EVENT_MASK_KEY_PRESS | XCB_EVENT_MASK_KEY_RELEASE);
    ASSERT_TRUE(QTest::qWaitFor([&] { return client.Managed(commander) && client.Managed(taskSwitch); }, 10000));
    ASSERT_FALSE(client.HasState(commander, "_NET_WM_STATE_MAXIMIZED_VERT"));
    // The switcher is in front when the key is pressed (and the window manager's own focus
    // moves for the new windows are over).
    client.Activate(taskSwitch);
    ASSERT_TRUE(QTest::qWaitFor([&] { return client.Active(taskSwitch); }, 5000));

    client.Press({XK_Scroll_Lock});
    const QStringList enter{QStringLiteral("+ff0d"), QStringLiteral("-ff0d")}; // XK_Return
    EXPECT_TRUE(QTest::qWaitFor([&] { return client.SentKeys(taskSwitch) == enter; }, 5000))
        << client.SentKeys(taskSwitch).join(u' ').toStdString();
    EXPECT_TRUE(QTest::qWaitFor([&] {
        return client.HasState(commander, "_NET_WM_STATE_MAXIMIZED_VERT")
               && client.HasState(commander, "_NET_WM_STATE_MAXIMIZED_HORZ") && client.Active(commander);
    }, 5000)) << "maximised " << client.HasState(commander, "_NET_WM_STATE_MAXIMIZED_VERT") << " active "
              << client.Active(commander);
    EXPECT_FALSE(client.Iconic(commander));
    EXPECT_FALSE(FForm->isVisible());

    // Without the switcher the same key minimises the file manager. (Pressed twice in all, so
    // the lock state stays as it was.)
    client.DestroyWindow(taskSwitch);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !client.Managed(taskSwitch); }, 5000));
    client.Press({XK_Scroll_Lock});
    EXPECT_TRUE(QTest::qWaitFor([&] { return client.Iconic(commander); }, 5000));
    client.DestroyWindow(commander);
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

namespace {

// The settings window opened from the command line, over the shared services and a real
// settings file; the hotkeys it sets are grabbed on the X server.
class SettingsHotKeys : public MainHotKey
{
protected:
    void TearDown() override
    {
        FForm.reset();
        FShared.reset();
        MainHotKey::TearDown();
    }
    void Start()
    {
        const QString program = FDir.filePath(QStringLiteral("ziven"));
        FConfig = TSettings::ConfigFileName(FDir.path(), program);
        TSettings stored(FConfig, QStringLiteral("4.0.0.1"));
        stored.HotKeyModifier = 3; // Ctrl+Alt+Space
        stored.HotKeyVirtualKey = 0x20;
        stored.SmartPad().HotKey = true; // Shift+Ctrl+F8
        stored.SmartPad().HotKeyModifier = 6;
        stored.SmartPad().HotKeyVirtualKey = 0x77;
        ASSERT_TRUE(stored.Save());
        FShared = std::make_unique<TDataModShared>(
            QStringList{program, QStringLiteral("/standalone"), QStringLiteral("/datafolder=") + FDir.path() + u'/'},
            program, QStringLiteral("4.0.0.1"), &FUI);
        TFormMainServices services;
        services.Settings = &FShared->Settings();
        services.Commands = &FShared->CommandList();
        services.ObServer = &FShared->ObServer();
        services.ToDoList = &FShared->ToDoList();
        services.ShowTray = false;
        FForm = std::make_unique<TFormMain>(services);
    }
    TSettings Stored() const
    {
        TSettings s(FConfig, QStringLiteral("4.0.0.1"));
        s.Load();
        return s;
    }
    // Opens the dialog through open, lets act set it and presses OK; the command line is hidden
    // meanwhile and back afterwards.
    void Change(const std::function<void()> &open, const std::function<void(TFormSettings *)> &act)
    {
        bool seen = false;
        bool hidden = false;
        WhileModal([&] {
            auto *dialog = qobject_cast<TFormSettings *>(QApplication::activeModalWidget());
            if (!dialog || !dialog->isVisible())
                return false;
            hidden = !FForm->isVisible();
            act(dialog);
            dialog->btnOK->click();
            seen = true;
            return true;
        });
        open();
        ASSERT_TRUE(QTest::qWaitFor([&] { return seen && !QApplication::activeModalWidget() && FForm->isVisible(); },
                                    20000))
            << "dialog seen " << seen;
        EXPECT_TRUE(hidden);
    }
    static void SetRow(QCheckBox *shift, QCheckBox *ctrl, QCheckBox *alt, QComboBox *key, int modifier,
                       const QString &keyName)
    {
        shift->setChecked(modifier & 4);
        ctrl->setChecked(modifier & 2);
        alt->setChecked(modifier & 1);
        key->setCurrentText(keyName);
    }
    // The hotkey brings the hidden command line up.
    bool Works(TClient &client, std::initializer_list<xcb_keysym_t> keys)
    {
        FForm->hide();
        QTest::qWait(100);
        client.Press(keys);
        return QTest::qWaitFor([&] { return FForm->isVisible(); }, 3000);
    }

    TWidgetServices FUI;
    std::unique_ptr<TDataModShared> FShared;
    QString FConfig;
};

} // namespace

TEST_F(SettingsHotKeys, NewSwappedAndRefusedHotKeys)
{
    Start();
    ASSERT_NE(FForm->HotKeyMain(), 0);
    TClient client;
    Summon(client);

    // Ctrl+F11: the main hotkey becomes Shift+Ctrl+F9; the old one is let go.
    Change([&] { client.Press({XK_Control_L, XK_F11}); }, [](TFormSettings *d) {
        SetRow(d->chkModSHIFT, d->chkModCTRL, d->chkModALT, d->cbxVKCustom, 6, QStringLiteral("F9"));
    });
    EXPECT_EQ(Stored().HotKeyModifier, 6);
    EXPECT_TRUE(Works(client, {XK_Shift_L, XK_Control_L, XK_F9}));
    EXPECT_FALSE(Works(client, {XK_Control_L, XK_Alt_L, XK_space}));

    // The strip's button: the main and the SmartPad hotkey swap; both work.
    auto *button = [&]() -> QToolButton * {
        for (QToolButton *b : FForm->findChildren<QToolButton *>())
            if (b->text() == QStringLiteral("Einstellungen"))
                return b;
        return nullptr;
    }();
    ASSERT_NE(button, nullptr);
    Change([&] { button->click(); }, [](TFormSettings *d) {
        SetRow(d->chkModSHIFT, d->chkModCTRL, d->chkModALT, d->cbxVKCustom, 6, QStringLiteral("F8"));
        SetRow(d->chkModSHIFTSmartPad, d->chkModCTRLSmartPad, d->chkModALTSmartPad, d->cbxVKCustomSmartPad, 6,
               QStringLiteral("F9"));
    });
    ASSERT_NE(FForm->HotKeyMain(), 0);
    ASSERT_NE(FForm->HotKeySmartPad(), 0);
    EXPECT_TRUE(Works(client, {XK_Shift_L, XK_Control_L, XK_F8}));
    bool smartPad = false;
    WhileModal([&] {
        TFormSmartPad *pad = TFormSmartPad::Instance();
        if (!pad || !pad->isVisible())
            return false;
        smartPad = true;
        pad->close();
        return true;
    });
    client.Press({XK_Shift_L, XK_Control_L, XK_F9});
    EXPECT_TRUE(QTest::qWaitFor([&] { return smartPad && !TFormSmartPad::Instance(); }, 10000));

    // A combination another program holds: the message, the old hotkey stays stored and works,
    // and the other program still gets its key.
    TClient other;
    // Not an F-key: with Ctrl+Alt the server keeps those for switching terminals.
    other.GrabKey(XK_k, XCB_MOD_MASK_CONTROL | XCB_MOD_MASK_1);
    QString text;
    WhileModal([&] {
        auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget());
        if (!box || box->windowTitle() != QStringLiteral("Hotkey nicht verfügbar"))
            return false;
        text = box->text();
        box->button(QMessageBox::Ok)->click();
        return true;
    });
    Change([&] { button->click(); }, [](TFormSettings *d) {
        SetRow(d->chkModSHIFT, d->chkModCTRL, d->chkModALT, d->cbxVKCustom, 3, QStringLiteral("K"));
    });
    EXPECT_EQ(text, QStringLiteral("Die Tastenkombination CTRL + ALT + K wird bereits von einem anderen Programm "
                                   "verwendet.\nFür „Befehlszeile öffnen“ gilt weiterhin die bisherige Einstellung."));
    EXPECT_EQ(Stored().HotKeyModifier, 6);
    EXPECT_EQ(Stored().HotKeyVirtualKey, 0x77);
    EXPECT_EQ(FShared->Settings().HotKeyVirtualKey, 0x77);
    EXPECT_TRUE(Works(client, {XK_Shift_L, XK_Control_L, XK_F8}));
    QTest::qWait(700); // past the keyboard hold that follows our hotkey
    client.Press({XK_Control_L, XK_Alt_L, XK_k});
    EXPECT_TRUE(QTest::qWaitFor([&] { return other.GrabbedPresses() > 0; }, 3000));

    // While "Hotkeys ignorieren" is ticked, OK stores the hotkeys and grabs nothing.
    QAction *sleep = nullptr;
    for (QAction *a : FForm->TrayMenu()->actions())
        if (a->text() == QStringLiteral("Hotkeys ignorieren"))
            sleep = a;
    ASSERT_NE(sleep, nullptr);
    sleep->setChecked(true);
    Change([&] { button->click(); }, [](TFormSettings *d) {
        SetRow(d->chkModSHIFT, d->chkModCTRL, d->chkModALT, d->cbxVKCustom, 6, QStringLiteral("F10"));
    });
    EXPECT_EQ(FForm->HotKeyMain(), 0);
    EXPECT_EQ(FForm->HotKeySmartPad(), 0);
    EXPECT_EQ(Stored().HotKeyVirtualKey, 0x79);
    sleep->setChecked(false);
    EXPECT_TRUE(Works(client, {XK_Shift_L, XK_Control_L, XK_F10}));
}
