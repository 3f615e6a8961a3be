// The regular-expression editor, the about window, and how the command line opens them and the
// command manager.

#include "commandstestenv.h"

#include <app/settings.h>
#include <config/formabout.h>
#include <config/formregexeditor.h>
#include <config/limitedlineedit.h>
#include <ui/commandline/formmain.h>
#include <ui/commandline/infoline.h>

#include <QClipboard>
#include <QDesktopServices>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QUrl>

using namespace ziven;
using ziventest::CommandsTest;
using ziventest::TModalAnswer;

int main(int argc, char **argv)
{
    return ziventest::RunToolTests(argc, argv);
}

namespace {

// Opens the editor on `start`, lets `act` work on it, then presses `key` (Enter is not OK: the
// test clicks OK itself when key is 0).
bool RunEditor(QString &pattern, const std::function<void(TFormRegExEditor *)> &act, bool cancel = false)
{
    // The handler ignores any modal window that is not the editor, and it calls act before
    // closing, so act sees the dialog as Execute filled it.
    TModalAnswer answer([&act, cancel](QWidget *modal) {
        auto *dialog = qobject_cast<TFormRegExEditor *>(modal);
        if (!dialog)
            return false;
        act(dialog);
        // Escape on the text field cancels, while OK is clicked directly, because Return in the
        // pattern field does not accept the dialog.
        if (cancel)
            QTest::keyClick(dialog->edtRegEx, Qt::Key_Escape);
        else
            dialog->btnOK->click();
        return true;
    });
    // The handler closes the dialog, after which Execute returns true for OK and false for cancel;
    // on OK, pattern receives the edited text.
    const bool result = TFormRegExEditor::Execute(pattern);
    // This fails the test if the editor never appeared, so a false result cannot pass for a
    // cancel.
    EXPECT_TRUE(answer.Answered());
    return result;
}

TEST(RegExEditorTest, TrimsOnOkAndKeepsOnCancel)
{
    QString pattern = QStringLiteral("  <p>(.*)</p>  ");
    // The field shows the pattern trimmed, and OK trims again: "  <b>(.*)</b>  " comes back as
    // "<b>(.*)</b>".
    EXPECT_TRUE(RunEditor(pattern, [](TFormRegExEditor *d) {
        EXPECT_EQ(d->edtRegEx->toPlainText(), QStringLiteral("<p>(.*)</p>"));
        d->edtRegEx->setPlainText(QStringLiteral("  <b>(.*)</b>  "));
    }));
    EXPECT_EQ(pattern, QStringLiteral("<b>(.*)</b>"));

    // Cancel returns false and keeps the earlier pattern, even though the text was changed to x.
    EXPECT_FALSE(RunEditor(pattern, [](TFormRegExEditor *d) { d->edtRegEx->setPlainText(QStringLiteral("x")); }, true));
    EXPECT_EQ(pattern, QStringLiteral("<b>(.*)</b>"));

    // An emptied field is accepted on OK and empties the pattern.
    EXPECT_TRUE(RunEditor(pattern, [](TFormRegExEditor *d) { d->edtRegEx->clear(); }));
    EXPECT_EQ(pattern, QString());
}

TEST(RegExEditorTest, LimitEnterAndInvalidPattern)
{
    TFormRegExEditor dialog;
    dialog.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&dialog));
    dialog.edtRegEx->setFocus();
    // A pattern of exactly MaxLength characters fills the field, so a typed B, a Return and a
    // paste must each leave it unchanged.
    const QString full(TFormRegExEditor::MaxLength, u'a');
    dialog.SetPattern(full);
    QTest::keyClick(dialog.edtRegEx, Qt::Key_B);
    // Return neither inserts a line break nor closes the dialog.
    QTest::keyClick(dialog.edtRegEx, Qt::Key_Return);
    EXPECT_EQ(dialog.edtRegEx->toPlainText(), full);
    QApplication::clipboard()->setText(QStringLiteral("xyz"));
    dialog.edtRegEx->paste();
    EXPECT_EQ(dialog.edtRegEx->toPlainText(), full);

    // An unbalanced parenthesis is not a valid expression: OK then shows a message box and the
    // dialog stays open.
    dialog.SetPattern(QStringLiteral("("));
    QString message;
    TModalAnswer answer([&message](QWidget *modal) {
        auto *box = qobject_cast<QMessageBox *>(modal);
        if (!box)
            return false;
        message = box->text();
        // accept closes the box without a button being clicked.
        box->accept();
        return true;
    });
    dialog.btnOK->click();
    EXPECT_TRUE(message.startsWith(QStringLiteral("Der reguläre Ausdruck ist ungültig: "))) << message.toStdString();
    EXPECT_TRUE(dialog.isVisible());
}

// Receives the URLs that QDesktopServices would open, so clicking a link records it instead of
// starting a browser; Open has to be a slot, because setUrlHandler calls it by name.
class UrlCatcher : public QObject
{
    Q_OBJECT
public:
    QList<QUrl> Urls;
public slots:
    void Open(const QUrl &url) { Urls << url; }
};

TEST(RegExEditorTest, PanelLinkOpensTheArticleAndTheDialogStays)
{
    UrlCatcher catcher;
    QDesktopServices::setUrlHandler(QStringLiteral("https"), &catcher, "Open");
    TFormRegExEditor dialog;
    dialog.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&dialog));
    // The info panel must have five lines and a non-empty rectangle for its first link before that
    // link is clicked.
    EXPECT_EQ(dialog.cntInfo->LineCount(), 5);
    const QRect link = dialog.cntInfo->LinkRect(0);
    ASSERT_FALSE(link.isEmpty());
    QTest::mouseClick(dialog.cntInfo, Qt::LeftButton, {}, link.center());
    // The handler is removed before the checks, so a failed assertion cannot leave it registered
    // for later tests.
    QDesktopServices::unsetUrlHandler(QStringLiteral("https"));
    ASSERT_EQ(catcher.Urls.size(), 1);
    EXPECT_EQ(catcher.Urls[0].toString(), QUrl(TFormRegExEditor::ArticleUrl).toString());
    EXPECT_TRUE(dialog.isVisible());
}

TEST(AboutTest, VersionBuildAndShortcutLabels)
{
    TAboutInfo info;
    info.Version = QStringLiteral("2.1.3.456");
    info.FileDate = QDate(2026, 3, 4);
    TFormAbout about(info);
    EXPECT_EQ(about.windowTitle(), QStringLiteral("Über Ziven!..."));
    EXPECT_EQ(about.lblTitle->text(), QStringLiteral("Ziven! - Version 2.1.3"));
    EXPECT_EQ(about.lblVersion->text(), QStringLiteral("Build 456 vom 04.03.2026"));
    // With no hot key given in info, the first shortcut label reads STRG + ALT + SPACE.
    EXPECT_TRUE(about.lblShortcut01->text().contains(QStringLiteral("[STRG] + [ALT] + [SPACE]")));
    // Without a website in info, the footer contains no link.
    EXPECT_FALSE(about.lblFooter->text().contains(QStringLiteral("href")));

    // ShortcutLabel takes a modifier mask and a key code: 4 gives SHIFT, 3 gives STRG + ALT, and 7
    // = 4 | 3 gives all three in SHIFT, STRG, ALT order; key 123 shows as F12, 32 as SPACE, and a
    // letter as itself.
    EXPECT_EQ(TFormAbout::ShortcutLabel(4, 123), QStringLiteral("[SHIFT] + [F12]"));
    EXPECT_EQ(TFormAbout::ShortcutLabel(3, 'Q'), QStringLiteral("[STRG] + [ALT] + [Q]"));
    EXPECT_EQ(TFormAbout::ShortcutLabel(7, 32), QStringLiteral("[SHIFT] + [STRG] + [ALT] + [SPACE]"));
}

class CommandLineTest : public CommandsTest
{
protected:
    void SetUp() override
    {
        CommandsTest::SetUp();
        korvel::TKVEnvironment::SetFlag(QStringLiteral("CommandListValidated"), true);
        // ToolServices and the main window share FSettings, so a hot key a test sets reaches both.
        ToolServices().Settings = &FSettings;
    }
    void TearDown() override
    {
        // The about window is one instance kept between F1 presses, so it is deleted here;
        // otherwise it would carry over into the next test.
        FMain.reset();
        if (TFormAbout::Instance())
            delete TFormAbout::Instance();
        CommandsTest::TearDown();
    }
    void CreateMain()
    {
        TFormMainServices services;
        services.Settings = &FSettings;
        services.Commands = &FShared;
        services.CommandFile = FFile;
        services.DataFolder = FDir.path();
        services.ShowTray = false;
        FMain = std::make_unique<TFormMain>(services);
        FMain->show();
        FMain->activateWindow();
        FMain->Entry()->setFocus();
        ASSERT_TRUE(QTest::qWaitForWindowActive(FMain.get()));
    }
    // FDir belongs to the base class and is therefore constructed before this member, so its path
    // is valid here.
    TSettings FSettings{FDir.filePath(QStringLiteral("ziven.cfg")), QStringLiteral("4.0.0.1")};
    std::unique_ptr<TFormMain> FMain;
};

TEST_F(CommandLineTest, F1OpensOneAboutWindowThatKeysHide)
{
    // Modifier 4 with key 123 produces the SHIFT + F12 label checked below.
    FSettings.HotKeyModifier = 4;
    FSettings.HotKeyVirtualKey = 123;
    Store({});
    CreateMain();
    QTest::keyClick(FMain->Entry(), Qt::Key_F1);
    TFormAbout *about = TFormAbout::Instance();
    ASSERT_TRUE(about);
    EXPECT_TRUE(about->isVisible());
    EXPECT_TRUE(about->lblShortcut01->text().contains(QStringLiteral("[SHIFT] + [F12]")));
    // Each round brings the main window back, presses F1 again and expects the same about
    // instance, so both Escape and Return are shown to hide it.
    for (const int key : {Qt::Key_Escape, Qt::Key_Return}) {
        FMain->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(FMain.get()));
        QTest::keyClick(FMain->Entry(), Qt::Key_F1);
        EXPECT_EQ(TFormAbout::Instance(), about);
        // F1 has to activate the existing about window, otherwise the key click below would not
        // reach it.
        ASSERT_TRUE(QTest::qWaitForWindowActive(about));
        QTest::keyClick(about, Qt::Key(key));
        EXPECT_FALSE(about->isVisible()) << key;
    }
}

TEST_F(CommandLineTest, CtrlEnterOpensTheManagerWithTheFirstWord)
{
    Store({Item("g", "Google")});
    CreateMain();
    // Ctrl+Return hands only the first word, neu, to the manager as the shortcut of a new entry.
    FMain->Entry()->setText(QStringLiteral("neu etwas"));
    QString preset;
    TModalAnswer answer([&preset](QWidget *modal) {
        auto *form = qobject_cast<TFormCommands *>(modal);
        if (!form)
            return false;
        preset = form->edtShortCut->text();
        form->edtDescription->setText(QStringLiteral("Neuer Befehl"));
        form->edtExecute->setPlainText(QStringLiteral("/bin/true"));
        // OK is clicked inside the modal run, so the manager has saved before the key click
        // returns.
        form->btnOK->click();
        return true;
    });
    QTest::keyClick(FMain->Entry(), Qt::Key_Return, Qt::ControlModifier);
    EXPECT_TRUE(answer.Answered());
    EXPECT_EQ(preset, QStringLiteral("neu"));
    // The new command must appear both in the main window's matches and in the file on disk.
    ASSERT_GE(FMain->Matches().FindByShortCut(QStringLiteral("neu")), 0);
    EXPECT_GE(Reloaded().FindByShortCut(QStringLiteral("neu")), 0);
}

TEST_F(CommandLineTest, SecondRequestRaisesTheOpenManager)
{
    Store({Item("g")});
    CreateMain();
    bool second = true;
    TModalAnswer answer([&second, this](QWidget *modal) {
        auto *form = qobject_cast<TFormCommands *>(modal);
        if (!form)
            return false;
        // A second Execute while the manager is open returns false instead of opening another
        // window; once the first is rejected, Current is empty.
        second = TFormCommands::Execute(QString(), FShared, FFile);
        form->reject();
        return true;
    });
    // The first action of the commands menu opens the manager.
    FMain->CommandsMenu()->actions().first()->trigger();
    EXPECT_TRUE(answer.Answered());
    EXPECT_FALSE(second);
    EXPECT_EQ(TFormCommands::Current(), nullptr);
}

TEST_F(CommandLineTest, MainHotKeyClosesTheManagerSavingOnlyChanges)
{
    Store({Item("g")});
    CreateMain();
    // Two rounds are run: without a change the file must keep its exact bytes, and with a change
    // it must hold the new command.
    for (const bool change : {false, true}) {
        const QByteArray before = FileBytes();
        TModalAnswer answer([this, change](QWidget *modal) {
            auto *form = qobject_cast<TFormCommands *>(modal);
            // The hotkey closes the window in front: wait until it is.
            if (!form || QApplication::activeWindow() != form)
                return false;
            if (change) {
                // The first Proceed opens an empty entry and the second creates it.
                form->Proceed();
                form->edtShortCut->setText(QStringLiteral("hk"));
                form->edtExecute->setPlainText(QStringLiteral("/bin/true"));
                EXPECT_TRUE(form->Proceed());
            }
            // FileRun is what the main hot key triggers; it closes the manager while the manager
            // is in front.
            FMain->FileRun();
            return true;
        });
        FMain->CommandsMenu()->actions().first()->trigger();
        EXPECT_TRUE(answer.Answered());
        EXPECT_EQ(TFormCommands::Current(), nullptr);
        if (change) {
            EXPECT_GE(Reloaded().FindByShortCut(QStringLiteral("hk")), 0);
        } else {
            EXPECT_EQ(FileBytes(), before);
        }
    }
}

} // namespace

#include "test_configwindows.moc"
