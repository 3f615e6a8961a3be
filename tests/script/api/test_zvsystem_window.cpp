// ZVApp.CommandLine, ZVApp.TrayIcon and ZVApp.Title against a real command window (offscreen).
#include <script/api/zvapp.h>
#include <script/api/zvsystem.h>

#include <app/settings.h>
#include <korvel/formatsettings.h>
#include <korvel/kvenvironment.h>
#include <tools/toolservices.h>
#include <ui/commandline/commandwindowlink.h>
#include <ui/commandline/formmain.h>
#include <ui/commandline/infoline.h>

#include "tools/toolstestenv.h"

#include <support/macrorunner.h>

#include <QLineEdit>
#include <QSystemTrayIcon>
#include <QTemporaryDir>
#include <QTest>

using namespace ziven;

int main(int argc, char **argv)
{
    return ziventest::RunToolTests(argc, argv);
}

namespace {

class ZVSystemWindow : public testing::Test
{
protected:
    // Each test gets a new main form whose data folder is the temporary directory, and a link
    // built on that form; the runner then binds ZVApp to FApp, so the macro's ZVApp calls reach
    // this form through the link.
    void SetUp() override
    {
        korvel::SetLanguageFormat(korvel::lfGerman);
        // The directory becomes the form's data folder, so SetUp stops here if it could not be
        // created.
        ASSERT_TRUE(FDir.isValid());
        korvel::TKVEnvironment::SetFlag(QStringLiteral("CommandListValidated"), true);
        TFormMainServices services;
        // The services hold pointers to fixture members. These are declared before FForm, so they
        // are destroyed after it and stay valid for the form's whole life.
        services.Settings = &FSettings;
        services.Commands = &FCommands;
        services.DataFolder = FDir.path();
        FForm = std::make_unique<TFormMain>(services);
        FLink = std::make_unique<TCommandWindowLink>(FForm.get());

        FRunner.AddGlobal(QStringLiteral("ZVApp"), QStringLiteral("TZVApp"), FApp);
    }

    QStringList Run(const QString &body) { return FRunner.Run(body); }

    QTemporaryDir FDir;
    TSettings FSettings{QString(), QStringLiteral("4.0.0.1")};
    TCommandList FCommands;
    std::unique_ptr<TFormMain> FForm;
    std::unique_ptr<TCommandWindowLink> FLink;
    TZVApp FApp;
    zvtest::TMacroRunner FRunner;
};

TEST_F(ZVSystemWindow, TextInfoAndTitleAreTheWindows)
{
    // The text is set on the form directly, so the macro's first read shows what the script layer
    // gets from the window.
    FForm->UpdateCommandText(QStringLiteral("calc 1+2"));
    // The info value comes back with a code prefix in front of the text. Title gives back only
    // what the macro set.
    EXPECT_EQ(Run(QStringLiteral("WriteLn(ZVApp.CommandLine.Text); ZVApp.CommandLine.Text := 'neu';"
                                 "ZVApp.CommandLine.Info := 'Hallo'; WriteLn(ZVApp.CommandLine.Info);"
                                 "ZVApp.Title := 'Makro läuft'; WriteLn(ZVApp.Title);")),
              QStringList({"calc 1+2", "\\#6\\#Hallo", QString::fromUtf8("Makro läuft")})); // the line keeps its codes
    EXPECT_EQ(FForm->Entry()->text(), QStringLiteral("neu"));
    // The info line's text starts with its codes, so only the end is compared.
    EXPECT_TRUE(FForm->InfoLine()->Text().endsWith(QStringLiteral("Hallo")));
    // The window title holds a fixed prefix in front of the macro's part.
    EXPECT_EQ(FForm->windowTitle(), QString::fromUtf8("Ziven! - Makro läuft"));
}

TEST_F(ZVSystemWindow, TrayIconReachesTheWindowThroughItsInheritedMembers)
{
    // TrayIcon's Text writes the same command line, so reading CommandLine.Text afterwards gives
    // the same string.
    EXPECT_EQ(Run(QStringLiteral("ZVApp.TrayIcon.Text := 'vom Tray'; WriteLn(ZVApp.TrayIcon.Text); WriteLn(ZVApp.CommandLine.Text);")),
              QStringList({"vom Tray", "vom Tray"}));
}

TEST_F(ZVSystemWindow, WindowGoneFirstLeavesTextsEmpty)
{
    // With the form gone and the link still alive, writing Text has no effect and every read gives
    // an empty string, so the brackets enclose nothing.
    FForm.reset();
    EXPECT_EQ(Run(QStringLiteral("ZVApp.CommandLine.Text := 'x'; WriteLn('[' + ZVApp.CommandLine.Text + ZVApp.Title + ']');")),
              QStringList{"[]"});
    FLink.reset();
    // Once the link is destroyed as well, no command window is registered any more.
    EXPECT_EQ(CommandWindow(), nullptr);
}

TEST_F(ZVSystemWindow, TrayIconHintAndAnimation)
{
    QSystemTrayIcon *tray = FForm->TrayIcon();
    ASSERT_NE(tray, nullptr);
    // The cache key changes whenever the tray shows a different icon, which is how the animation
    // is detected.
    const qint64 first = tray->icon().cacheKey();
    // HintFmt fills '%d' from the array, so 3 gives "3 Dateien", and the tooltip puts its
    // bracketed prefix in front of that.
    EXPECT_EQ(Run(QStringLiteral("ZVApp.TrayIcon.HintFmt('%d Dateien', [3]); ZVApp.TrayIcon.StartProcess;")), QStringList());
    EXPECT_EQ(tray->toolTip(), QStringLiteral("[Ziven] 3 Dateien"));
    EXPECT_TRUE(FLink->TrayAnimating());
    // Waiting keeps the event loop running, so the animation has time to switch to another frame.
    QTest::qWait(300);
    EXPECT_NE(tray->icon().cacheKey(), first);
    EXPECT_EQ(Run(QStringLiteral("ZVApp.TrayIcon.StopProcess; ZVApp.TrayIcon.HintDefault; ZVApp.TrayIcon.Message('fertig');")),
              QStringList());
    EXPECT_FALSE(FLink->TrayAnimating());
    // After stopping, the tray shows its first icon again, so the key matches again.
    EXPECT_EQ(tray->icon().cacheKey(), first);
    EXPECT_EQ(tray->toolTip(), QStringLiteral("Ziven"));
}

} // namespace
