// Macro commands typed into the command line (offscreen): the macro gets the typed parameters,
// its action decides what the window does, and a shutdown stops a macro that never ends.
#include <ui/commandline/formmain.h>

#include <app/settings.h>
#include <commands/commandlist.h>
#include <korvel/formatsettings.h>
#include <korvel/kvenvironment.h>
#include <korvel/observer.h>
#include <script/host/datamodscript.h>
#include <script/host/scriptglobals.h>
#include <tools/todo/todolist.h>
#include <tools/toolservices.h>

#include "tools/toolstestenv.h"

#include <QElapsedTimer>
#include <QFile>
#include <QLineEdit>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>

using namespace ziven;

int main(int argc, char **argv)
{
    return ziventest::RunToolTests(argc, argv);
}

namespace {

class FormMainMacro : public ::testing::Test
{
protected:
    void SetUp() override
    {
        korvel::SetLanguageFormat(korvel::lfGerman);
        ASSERT_TRUE(FDir.isValid());
        // AddMacro writes each macro into this Macros subfolder, so it has to exist before any
        // QFile open there, or the open fails.
        QDir(FDir.path()).mkdir(QStringLiteral("Macros"));
        FToDo.SetFileName(FDir.filePath(QStringLiteral("ziven.tdl")));
        // These are process-wide tool services pointing at fixture members; TearDown resets them
        // to a default TToolServices so no later test sees dangling pointers.
        ToolServices().DataFolder = FDir.path();
        ToolServices().Settings = &FSettings;
        ToolServices().ObServer = &FBus;
        ToolServices().ToDoList = &FToDo;
        korvel::TKVEnvironment::SetFlag(QStringLiteral("CommandListValidated"), true);

        // The script host gets the same bus and data folder as the form, so macros run against the
        // fixture's objects; TearDown clears them again with SetServices({}).
        TScriptHostServices script;
        script.Globals = &FGlobals;
        script.ObServer = &FBus;
        script.DataFolder = FDir.path();
        TDataModScript::SetServices(script);

        // Each test starts with a shown, focused form and no run text; a test that needs a "/run="
        // text calls CreateForm again, which replaces this form.
        CreateForm(QString());
    }
    // Shown and active unless asked not to process events (which would run a "/run=" text).
    void CreateForm(const QString &runText, bool show = true)
    {
        // The old form is destroyed before the new one is built, so only one TFormMain exists at a
        // time.
        FForm.reset();
        TFormMainServices services;
        services.Settings = &FSettings;
        services.Commands = &FCommands;
        services.ObServer = &FBus;
        services.ToDoList = &FToDo;
        services.DataFolder = FDir.path();
        services.ShowTray = false;
        services.RunText = runText;
        FForm = std::make_unique<TFormMain>(services);
        // Returning here leaves the caller's next check free of any event processing; showing and
        // waiting for activation would process events and could already run the run text.
        if (!show)
            return;
        FForm->show();
        FForm->activateWindow();
        FForm->Entry()->setFocus();
        ASSERT_TRUE(QTest::qWaitForWindowActive(FForm.get()));
    }
    void TearDown() override
    {
        // The form goes first because it holds pointers to the fixture's settings, commands, bus
        // and to-do list, and to the services cleared below.
        FForm.reset();
        TDataModScript::SetServices({});
        ToolServices() = TToolServices();
    }

    void AddMacro(const QString &shortCut, const QString &source)
    {
        // For shortCut "greet" this writes Macros/greet.zvm, and the command's Execute is
        // "greet.zvm", the same file named without the folder.
        QFile f(FDir.filePath(QStringLiteral("Macros/") + shortCut + QStringLiteral(".zvm")));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(source.toUtf8());
        TCommandItem item;
        item.ShortCut = shortCut;
        item.Description = QStringLiteral("Makro");
        item.Execute = shortCut + QStringLiteral(".zvm");
        FCommands.Add(item);
    }
    void Enter(const QString &text)
    {
        FForm->Entry()->setText(text);
        // Puts the cursor after the text, as if typed, before Return submits it.
        FForm->Entry()->setCursorPosition(int(text.size()));
        QTest::keyClick(FForm->Entry(), Qt::Key_Return);
    }

    // Declared before FSettings, whose initializer uses FDir's path; members are built in
    // declaration order, so this order matters.
    QTemporaryDir FDir;
    TSettings FSettings{FDir.filePath(QStringLiteral("ziven.cfg")), QStringLiteral("4.0.0.1")};
    TCommandList FCommands;
    korvel::TKVObServer FBus;
    TZVToDoList FToDo;
    TScriptGlobals FGlobals;
    std::unique_ptr<TFormMain> FForm;
};

} // namespace

// "greet Welt und mehr" passes "Welt" as the first parameter, so the macro sets the text to "Hallo
// Welt" and then selects all of it.
TEST_F(FormMainMacro, MacroReadsItsParametersAndSetsTheText)
{
    AddMacro(QStringLiteral("greet"), QStringLiteral("begin\n  ZVApp.CommandLine.Text := 'Hallo ' + "
                                                     "ZVApp.CommandLine.Params.First;\n  ZVApp.CommandLine.SelectAll;\nend."));
    AddMacro(QStringLiteral("quiet"), QStringLiteral("begin\nend."));
    Enter(QStringLiteral("greet Welt und mehr"));
    EXPECT_TRUE(FForm->isVisible()) << "SelectAll keeps the window open";
    EXPECT_EQ(FForm->Entry()->text(), QStringLiteral("Hallo Welt"));
    EXPECT_EQ(FForm->Entry()->selectedText(), QStringLiteral("Hallo Welt"));

    Enter(QStringLiteral("quiet"));
    // The empty macro does nothing to the window, so the default after a clean run applies: hidden
    // and with the entry emptied.
    EXPECT_FALSE(FForm->isVisible()) << "Default hides it after a clean run";
    EXPECT_EQ(FForm->Entry()->text(), QString());
}

TEST_F(FormMainMacro, ShutdownStopsAnEndlessMacro)
{
    AddMacro(QStringLiteral("endless"),
             QStringLiteral("var i, j: Integer;\nbegin\n  while True do\n  begin\n    i := i + 1;\n    j := i;\n  end;\nend."));
    // The spy exists before Enter, so an Ended emitted while the macro runs is counted.
    QSignalSpy ended(FForm.get(), &TFormMain::Ended);
    QElapsedTimer sinceShutdown;
    // sinceShutdown starts only when the timer fires and Shutdown is called, so the check below
    // measures from the shutdown, not from Enter.
    QTimer::singleShot(200, FForm.get(), [&] {
        sinceShutdown.start();
        FForm->Shutdown();
    });
    Enter(QStringLiteral("endless"));
    // Ended may already have fired by the time Enter returns; the count is checked first,
    // otherwise it waits up to 1 s for the signal.
    EXPECT_TRUE(ended.count() == 1 || ended.wait(1000));
    EXPECT_LT(sinceShutdown.elapsed(), 1000);
    EXPECT_FALSE(TDataModScript::AnyExecuting());
}

// "/run=" runs its text once the window is complete: a macro started that way reads and writes
// the command line like any other.
TEST_F(FormMainMacro, MacroFromTheProgramsCommandLineReachesTheWindow)
{
    AddMacro(QStringLiteral("start"), QStringLiteral("begin\n  ZVApp.CommandLine.Text := '[' + ZVApp.CommandLine.Text + ']';\n"
                                                     "  ZVApp.CommandLine.SelectAll;\nend."));
    // Built without show, so no events are processed and the run text cannot have run before the
    // check below.
    CreateForm(QStringLiteral("start eins"), false);
    EXPECT_EQ(FForm->Entry()->text(), QString()) << "nothing runs inside the constructor";
    // Waits for both a non-empty entry and no script still executing, up to 5 s, so the text read
    // next is the macro's final result.
    EXPECT_TRUE(QTest::qWaitFor([&] { return !FForm->Entry()->text().isEmpty() && !TDataModScript::AnyExecuting(); }, 5000));
    // The macro found "start eins" in the command line and wrapped it in brackets.
    EXPECT_EQ(FForm->Entry()->text(), QStringLiteral("[start eins]"));
}
