// The real program on a real X server with a window manager: a command runs a macro whose form
// asks for a text; the form has the focus, XTest types into it and Enter takes its OK button.
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <support/commandwindowrun.h>
#include <support/windowmanager.h>

using zvtest::WaitFor;

TEST(ScriptFormsEnd, AMacroFormTakesTypedTextAndEnter)
{
    // Skipping rather than failing lets runs without an X display, openbox or xdotool still pass.
    if (!zvtest::TCommandWindowRun::Available())
        GTEST_SKIP() << "needs an X display, openbox and xdotool";
    zvtest::TWindowManager windowManager;
    // The window manager is started before the program so its windows are managed; the focus check
    // at 53 depends on that.
    ASSERT_TRUE(windowManager.Start());
    // The temporary folder serves as the program's home at 49 and is removed with its contents
    // when it goes out of scope.
    QTemporaryDir home;
    ASSERT_TRUE(home.isValid());
    const QString data = home.filePath(QStringLiteral("daten"));
    const QString out = home.filePath(QStringLiteral("eingabe.txt"));
    ASSERT_TRUE(QDir().mkpath(data + QStringLiteral("/Macros")));
    {
        QFile commands(data + QStringLiteral("/ziven.xml"));
        ASSERT_TRUE(commands.open(QIODevice::WriteOnly));
        // The shortcut "frage" is what gets typed at 51; it runs frage.zvm from the Macros folder
        // created at 26.
        commands.write("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<commands><command shortcut=\"frage\" "
                       "description=\"Frage\" execute=\"frage.zvm\"/></commands>\n");
        QFile macro(data + QStringLiteral("/Macros/frage.zvm"));
        ASSERT_TRUE(macro.open(QIODevice::WriteOnly));
        // The OK button is the form's default and carries mrOk, so Enter closes the modal form
        // with mrOk and the macro writes the edit's text to `out`, whose path replaces %1.
        macro.write(QStringLiteral("var F: TForm; E: TEdit; B: TButton;\n"
                                   "begin\n"
                                   "  F := TForm.Create(nil); F.Caption := 'Makroformular'; F.Position := poScreenCenter;\n"
                                   "  E := TEdit.Create(F); E.Parent := F; E.SetBounds(8, 8, 200, 24);\n"
                                   "  B := TButton.Create(F); B.Parent := F; B.Caption := 'OK'; B.Top := 40;\n"
                                   "  B.ModalResult := mrOk; B.Default := True;\n"
                                   "  if F.ShowModal = mrOk then\n"
                                   "    ZVString.FromText(E.Text).ToFile('%1');\n"
                                   "  F.Free;\n"
                                   "end.\n")
                        .arg(out)
                        .toUtf8());
    }

    zvtest::TCommandWindowRun ziven;
    ASSERT_TRUE(ziven.Start(QStringLiteral(ZIVEN_EXE), home.path()));
    ASSERT_TRUE(ziven.OpenCommandWindow()) << "the command window did not come up";
    ziven.TypeThenPress(QStringLiteral("frage"), "Return");
    QString form;
    // The lambda takes the first visible window whose name matches exactly and succeeds only once
    // that window also holds the input focus, so the typing at 57 reaches the edit.
    ASSERT_TRUE(WaitFor([&form] {
        form = zvtest::CommandOutput("xdotool", {"search", "--onlyvisible", "--name", "^Makroformular$"}).section('\n', 0, 0);
        return !form.isEmpty() && zvtest::CommandOutput("xdotool", {"getwindowfocus"}) == form;
    }, 15000)) << "the macro's form did not come up with the focus";
    // With the edit focused the text lands in it, and Return triggers the default OK button.
    ziven.TypeThenPress(QStringLiteral("hallo"), "Return");
    // The file is polled until it exists and holds the text; trimmed() tolerates a trailing
    // newline.
    EXPECT_TRUE(WaitFor([&out] {
        QFile file(out);
        return file.open(QIODevice::ReadOnly) && file.readAll().trimmed() == "hallo";
    }, 15000)) << "the macro did not write the typed text";
    // After OK the form must be gone, so no visible window carries its name.
    EXPECT_TRUE(zvtest::CommandOutput("xdotool", {"search", "--onlyvisible", "--name", "^Makroformular$"}).isEmpty());

    // A process that dies from an unhandled SIGTERM is reported as CrashExit, so NormalExit
    // requires the program to catch the signal and exit by itself.
    ziven.Process.terminate();
    ASSERT_TRUE(ziven.Process.waitForFinished(15000)) << "SIGTERM did not end the program";
    EXPECT_EQ(ziven.Process.exitStatus(), QProcess::NormalExit);
}
