// ZVDialog.Confirm on a real X server with a window manager: the box comes to the front with the
// focus, also when no window of ours is active (a macro run from the tray) or the window that
// started the macro just hid (the command window), so the next key another client types
// through XTest answers it.
#include <script/host/scriptglobals.h>
#include <ui/widgets/widgetservices.h>

#include <support/macrorunner.h>
#include <support/qtenvironment.h>
#include <support/windowmanager.h>
#include <support/xtestclient.h>

#include <gtest/gtest.h>

#include <QApplication>
#include <QLineEdit>
#include <QTest>
#include <QTimer>

using namespace ziven;

namespace {

class ZVDialogX11 : public testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        FWindowManager = new zvtest::TWindowManager;
        FStarted = FWindowManager->Start();
    }
    static void TearDownTestSuite()
    {
        delete FWindowManager;
        FWindowManager = nullptr;
    }
    void SetUp() override
    {
        if (!FStarted)
            GTEST_SKIP() << "openbox is not available";
    }

    // Runs a Confirm macro; once its box is shown, the typist presses J, the mnemonic of "&Ja".
    QStringList ConfirmByKeyboard()
    {
        zvtest::TXTestClient typist;
        QTimer timer;
        QObject::connect(&timer, &QTimer::timeout, [&] {
            QWidget *box = QApplication::activeModalWidget();
            if (!box || !box->isVisible())
                return;
            timer.stop();
            // The window manager's answer to the box's request to be active comes in its time.
            EXPECT_TRUE(QTest::qWaitFor([box] { return box->isActiveWindow(); }, 5000));
            typist.Press({XK_j});
        });
        timer.start(20);
        return FRunner.Run(QStringLiteral("if ZVDialog.Confirm('Weiter?') then WriteLn('True') else WriteLn('False');"));
    }

    static inline zvtest::TWindowManager *FWindowManager = nullptr;
    static inline bool FStarted = false;
    TWidgetServices FUI;
    TScriptGlobals FGlobals{{}, {}, [this] {
                                TDialogServices d;
                                d.MessageBox = [this](const QString &caption, const QString &text, TMessageKind kind) {
                                    return FUI.MessageBox(caption, text, kind);
                                };
                                return d;
                            }()};
    zvtest::TMacroRunner FRunner{FGlobals};
};

TEST_F(ZVDialogX11, FromTheTray)
{
    EXPECT_EQ(ConfirmByKeyboard(), QStringList{QStringLiteral("True")});
}

TEST_F(ZVDialogX11, AfterTheStartingWindowHid)
{
    QLineEdit entry;
    entry.show();
    entry.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&entry));
    entry.hide();
    EXPECT_EQ(ConfirmByKeyboard(), QStringList{QStringLiteral("True")});
}

} // namespace
