// The command line on the offscreen platform: what typing shows in the info line, what Enter and
// the key table do, and how commands start (real programs: small shell scripts in a temporary
// folder that write a file).
#include <ui/commandline/formmain.h>

#include <app/settings.h>
#include <korvel/formatsettings.h>
#include <korvel/observer.h>
#include <script/host/datamodscript.h>
#include <tools/smartpad/smartpadfile.h>
#include <tools/texteditor/formtexteditor.h>
#include <tools/todo/todolist.h>
#include <tools/toolservices.h>
#include <ui/commandline/formcapturebox.h>
#include <ui/commandline/formlookup.h>
#include <ui/commandline/formnotes.h>
#include <ui/commandline/infoline.h>

#include "tools/toolstestenv.h"

#include <QApplication>
#include <QClipboard>
#include <QDir>
#include <QFile>
#include <QFrame>
#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>
#include <QToolButton>

using namespace ziven;

// Hands the whole run to the shared tool-test runner; its return value becomes the process exit
// code.
int main(int argc, char **argv)
{
    return ziventest::RunToolTests(argc, argv);
}

namespace {

// Each test builds its own TFormMain over a temporary folder, settings, command list, observer bus
// and to-do list, all held as fields here. SetUp also points the global ToolServices at the same
// objects, and TearDown undoes that.
class FormMainTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // Expected texts are German, and the expression cases rely on the decimal comma this
        // format brings ("1,5*2", "2,5").
        korvel::SetLanguageFormat(korvel::lfGerman);
        // An ASSERT in SetUp stops the test before any file is placed outside a valid temporary
        // folder.
        ASSERT_TRUE(FDir.isValid());
        FSettings.ColorMode = QStringLiteral("HTML");
        FToDo.SetFileName(FDir.filePath(QStringLiteral("ziven.tdl")));
        // Tool code reaches these objects through the global services rather than through the
        // form, so they must point at the same instances that the form gets in Create.
        ToolServices().DataFolder = FDir.path();
        ToolServices().Settings = &FSettings;
        ToolServices().ObServer = &FBus;
        ToolServices().ToDoList = &FToDo;
        // The validation runs once per process; these tests name no missing programs anyway.
        korvel::TKVEnvironment::SetFlag(QStringLiteral("CommandListValidated"), true);
    }
    // The form goes first, while the services still point at live fixture members. Then the global
    // services are reset to a default object, so no later test sees pointers into this destroyed
    // fixture.
    void TearDown() override
    {
        FForm.reset();
        ToolServices() = TToolServices();
    }

    // Can be called twice in one test. The unique_ptr assignment destroys the earlier form. An
    // empty website leaves the web-page entry out of the tray menu, as
    // MenusShowOnlyEntriesThatOpenSomething checks.
    void Create(const QString &website = {})
    {
        TFormMainServices services;
        services.Website = website;
        services.Settings = &FSettings;
        // Only a pointer to FCommands is passed, so commands added after Create are still seen by
        // the form (EscapeSelectsThenHides relies on this).
        services.Commands = &FCommands;
        services.ObServer = &FBus;
        services.ToDoList = &FToDo;
        services.DataFolder = FDir.path();
        services.ShowTray = false;
        FForm = std::make_unique<TFormMain>(services);
        // Key clicks go to the entry, so the window must be active and the entry focused before
        // any test types. The wait fails the helper if activation never happens.
        FForm->show();
        FForm->activateWindow();
        FForm->Entry()->setFocus();
        ASSERT_TRUE(QTest::qWaitForWindowActive(FForm.get()));
    }

    // Defaults give a command that runs "true" with no flags and no notes. Such a command can
    // match and be started without any effect the tests look at.
    void Add(const QString &shortCut, const QString &description, const QString &execute = QStringLiteral("true"),
             std::uint32_t flags = 0, const QString &notes = {})
    {
        TCommandItem item;
        item.ShortCut = shortCut;
        item.Description = description;
        item.Execute = execute;
        item.Flags = flags;
        item.Notes = notes;
        FCommands.Add(item);
    }

    // A script that writes its arguments into a file of the temporary folder.
    QString Writer(const QString &name)
    {
        // The script lies next to its output: Writer("one") creates one.sh, and one.sh writes
        // one.out.
        const QString script = FDir.filePath(name + QStringLiteral(".sh"));
        QFile file(script);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        // "$*" joins all arguments with single blanks. For example, a run with the arguments a and
        // b leaves "a b" in the file. The output path is single-quoted so that a blank in the
        // temporary path does not split it.
        file.write(QStringLiteral("#!/bin/sh\necho \"$*\" > '%1.out'\n").arg(FDir.filePath(name)).toUtf8());
        file.close();
        // Without the owner execute bit the command line could not start the script directly, and
        // the start would fail.
        file.setPermissions(file.permissions() | QFileDevice::ExeOwner);
        return script;
    }
    // The program runs as a separate process, so this polls for up to ten seconds until the output
    // file exists and is non-empty. On timeout it returns a marker text, so the comparison shows a
    // readable mismatch. Trimming removes echo's trailing newline.
    QString Written(const QString &name)
    {
        QFile file(FDir.filePath(name + QStringLiteral(".out")));
        if (!QTest::qWaitFor([&] { return file.exists() && file.size() > 0; }, 10000))
            return QStringLiteral("<nothing written>");
        file.open(QIODevice::ReadOnly);
        return QString::fromUtf8(file.readAll()).trimmed();
    }

    // Sets the whole text in one step with the caret at the end. Each case starts from exactly
    // this text, whatever the previous case left behind. Contrast with QTest::keyClicks, which
    // types one character at a time.
    void Type(const QString &text)
    {
        FForm->Entry()->setText(text);
        FForm->Entry()->setCursorPosition(int(text.size()));
    }
    void Key(int key, Qt::KeyboardModifiers modifiers = Qt::NoModifier)
    {
        QTest::keyClick(FForm->Entry(), Qt::Key(key), modifiers);
    }
    QString Text() const { return FForm->Entry()->text(); }
    QString Info() const { return FForm->GetInfoText(); }

    // FDir must be declared before FSettings, because FSettings is initialised with a path inside
    // it and members are initialised in declaration order.
    QTemporaryDir FDir;
    TSettings FSettings{FDir.filePath(QStringLiteral("ziven.cfg")), QStringLiteral("4.0.0.1")};
    TCommandList FCommands;
    korvel::TKVObServer FBus;
    TZVToDoList FToDo;
    // Declared last, so it is destroyed first even without TearDown.
    std::unique_ptr<TFormMain> FForm;
};

} // namespace

TEST_F(FormMainTest, InfoLineForOneToTwelveMatches)
{
    // The commands are built so that "yy" has one match, "vv" two, "ww" three, "kk" four and "qq"
    // twelve. The one-match case also shows that a description's mark-up passes through unchanged.
    Add(QStringLiteral("yy"), QStringLiteral("Eintrag"));
    Add(QStringLiteral("lnk"), QStringLiteral("Mit \\~Link"));
    Add(QStringLiteral("vv1"), QStringLiteral("Erster"));
    Add(QStringLiteral("vv2"), QStringLiteral("Zweiter"));
    Add(QStringLiteral("ww1"), QStringLiteral("Erster"));
    Add(QStringLiteral("ww2"), QStringLiteral("Zweiter"));
    Add(QStringLiteral("ww3"), QStringLiteral("Dritter"));
    for (int i = 1; i <= 4; ++i)
        Add(QStringLiteral("kk%1").arg(i), QStringLiteral("Langer Text %1").arg(i));
    for (int i = 1; i <= 12; ++i)
        Add(QStringLiteral("qq%1").arg(i, 2, 10, QLatin1Char('0')), QStringLiteral("Nummer %1").arg(i));
    Create();

    // Only the first of many matches shows its description. Matches 2 to 9 carry their number in
    // brackets, and 10 to 12 carry none.
    QString twelve = QStringLiteral("\\#6\\#\\*\\~qq01\\~\\* [1] Nummer 1");
    for (int i = 2; i <= 9; ++i)
        twelve += QStringLiteral(" • \\*\\~qq%1\\~\\* [%2]").arg(i, 2, 10, QLatin1Char('0')).arg(i);
    for (int i = 10; i <= 12; ++i)
        twelve += QStringLiteral(" • \\*\\~qq%1\\~\\*").arg(i);

    // Each case gives the typed text, the whole expected info line and the expected number of
    // matches. The "four" case shows that from four matches on, only the first description
    // appears, cut from "Langer Text 1" to ten characters plus "...".
    const struct
    {
        const char *Name;
        QString Typed;
        QString Info;
        int Matches;
    } cases[] = {
        {"nothing typed", QString(), QStringLiteral("\\#6\\#> \\*Warte auf Befehl..."), 0},
        {"one", QStringLiteral("yy"), QStringLiteral("\\#6\\#\\*Eintrag [\\$21ab69\\$yy\\$0\\$]\\* ausführen..."), 1},
        {"one with parameters", QStringLiteral("yy a b"),
         QStringLiteral("\\#6\\#\\*Eintrag [\\$21ab69\\$yy\\$0\\$]\\* ausführen..."), 1},
        {"mark-up in a description goes in as it is", QStringLiteral("lnk"),
         QStringLiteral("\\#6\\#\\*Mit \\~Link [\\$21ab69\\$lnk\\$0\\$]\\* ausführen..."), 1},
        {"two", QStringLiteral("vv"), QStringLiteral("\\#6\\#\\*\\~vv1\\~\\* [1] Erster • \\*\\~vv2\\~\\* [2] Zweiter"), 2},
        {"three", QStringLiteral("ww"),
         QStringLiteral("\\#6\\#\\*\\~ww1\\~\\* [1] Erster • \\*\\~ww2\\~\\* [2] Zweiter • \\*\\~ww3\\~\\* [3] Dritter"), 3},
        {"four", QStringLiteral("kk"),
         QStringLiteral("\\#6\\#\\*\\~kk1\\~\\* [1] Langer Tex... • \\*\\~kk2\\~\\* [2] • \\*\\~kk3\\~\\* [3] • "
                        "\\*\\~kk4\\~\\* [4]"),
         4},
        {"twelve", QStringLiteral("qq"), twelve, 12},
        {"unknown", QStringLiteral("zz"),
         QStringLiteral("\\#6\\#> \\*[STRG]+ [EINGABETASTE] drücken, um diesen Befehl zu erstellen."), 0},
        {"colour code", QStringLiteral("#12"),
         QStringLiteral("\\#6\\#> \\*[EINGABETASTE] drücken, um den Wert umzuwandeln."), 0},
        {"expression", QStringLiteral("3+4"), QStringLiteral("\\#6\\#> \\*[STRG]+ [EINGABETASTE] drücken, um diesen Befehl zu erstellen."), 0},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.Name);
        Type(c.Typed);
        // Comparing as std::string makes gtest print both texts in full on a mismatch. The same
        // pattern is used throughout.
        EXPECT_EQ(Info().toStdString(), c.Info.toStdString());
        EXPECT_EQ(FForm->Matches().Count(), c.Matches);
    }

    // Typed one key at a time the same holds.
    FForm->Entry()->clear();
    QTest::keyClicks(FForm->Entry(), QStringLiteral("vv"));
    EXPECT_EQ(FForm->Matches().Count(), 2);
    EXPECT_TRUE(Info().startsWith(QStringLiteral("\\#6\\#\\*\\~vv1")));
}

TEST_F(FormMainTest, EnterOnExpressions)
{
    Create();
    // Enter replaces an expression with its result in German notation. For example, 10/4 gives
    // "2,5" and 1,5*2 gives "3", with no trailing decimals. An invalid operation leaves the text
    // and signals one error.
    const struct
    {
        const char *Name;
        QString Typed;
        QString Entry;
        QString Info;
        bool Error;
    } cases[] = {
        {"grouping", QStringLiteral("3*(4+5)"), QStringLiteral("27"), QStringLiteral("\\#6\\#= Ergebnis"), false},
        {"mod", QStringLiteral("7 mod 2"), QStringLiteral("1"), QStringLiteral("\\#6\\#= Ergebnis"), false},
        {"decimal comma", QStringLiteral("1,5*2"), QStringLiteral("3"), QStringLiteral("\\#6\\#= Ergebnis"), false},
        {"fraction", QStringLiteral("10/4"), QStringLiteral("2,5"), QStringLiteral("\\#6\\#= Ergebnis"), false},
        {"division by zero", QStringLiteral("1/0"), QStringLiteral("1/0"),
         QStringLiteral("\\#6\\#= Ungültige Rechenoperation!"), true},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.Name);
        // A fresh spy per case counts only the errors of that case.
        QSignalSpy errors(FForm.get(), &TFormMain::ErrorSignaled);
        Type(c.Typed);
        Key(Qt::Key_Return);
        EXPECT_EQ(Text().toStdString(), c.Entry.toStdString());
        EXPECT_EQ(Info().toStdString(), c.Info.toStdString());
        EXPECT_EQ(errors.count(), c.Error ? 1 : 0);
        EXPECT_TRUE(FForm->isVisible());
        // A result is selected so the next keystroke overwrites it. After an error the test makes
        // no claim about the selection.
        if (!c.Error) {
            EXPECT_EQ(FForm->Entry()->selectedText(), c.Entry);
        }
    }

    // With the clipboard setting the result is copied and the info line says so.
    FSettings.AutoClipboard = true;
    Type(QStringLiteral("2+3"));
    // Keypad Enter is expected to act like Return.
    Key(Qt::Key_Enter, Qt::KeypadModifier);
    EXPECT_EQ(Text(), QStringLiteral("5"));
    EXPECT_EQ(QGuiApplication::clipboard()->text(), QStringLiteral("5"));
    EXPECT_EQ(Info(), QStringLiteral("\\#6\\#= Ergebnis (wurde in die Zwischenablage kopiert)"));
}

TEST_F(FormMainTest, EnterOnColourCodesAndTriples)
{
    Create();
    // ColorMode selects the code notation. A code is turned into a triple, and a triple into a
    // code of the current mode. A preview shows only when a triple was converted into a code.
    // "Pascal" empties the entry.
    const struct
    {
        const char *Name;
        const char *Mode;
        bool LowerCase;
        QString Typed;
        QString Entry;
        // TColor holds red in the low byte. For example, 255,136,0 gives 0x0088FF, and 1,2,3 gives
        // 0x030201.
        TColor Preview; // clNone: no preview shown
        bool Error;
    } cases[] = {
        {"web code", "HTML", false, QStringLiteral("#ff8800"), QStringLiteral("255,136,0"), clNone, false},
        {"triple to web code", "HTML", false, QStringLiteral("255,136,0"), QStringLiteral("#FF8800"), 0x0088FF, false},
        {"triple, lower case", "html", true, QStringLiteral("255,136,0"), QStringLiteral("#ff8800"), 0x0088FF, false},
        {"blue-green-red code", "Delphi", false, QStringLiteral("$0088FF"), QStringLiteral("255,136,0"), clNone, false},
        {"triple to blue-green-red", "Delphi", false, QStringLiteral("255,136,0"), QStringLiteral("$0088FF"), 0x0088FF, false},
        {"short parts", "HTML", false, QStringLiteral("1,2,3"), QStringLiteral("#010203"), 0x030201, false},
        {"part above 255", "HTML", false, QStringLiteral("300,0,0"), QStringLiteral("300,0,0"), clNone, true},
        {"not a shorthand", "HTML", false, QStringLiteral("#fff"), QStringLiteral("255,15"), clNone, false},
        {"other mode writes nothing", "Pascal", false, QStringLiteral("#ff8800"), QString(), clNone, false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.Name);
        FSettings.ColorMode = QString::fromLatin1(c.Mode);
        FSettings.LowerCase = c.LowerCase;
        QSignalSpy errors(FForm.get(), &TFormMain::ErrorSignaled);
        Type(c.Typed);
        Key(Qt::Key_Return);
        EXPECT_EQ(Text().toStdString(), c.Entry.toStdString());
        EXPECT_EQ(errors.count(), c.Error ? 1 : 0);
        // Converting a code into a triple hides the preview, and only the other direction shows
        // one.
        EXPECT_EQ(FForm->ColorPreview()->isVisible(), c.Preview != clNone);
        if (c.Preview != clNone) {
            EXPECT_EQ(FForm->PreviewColor(), c.Preview);
        }
    }
}

TEST_F(FormMainTest, TypingAColourCodePreviewsIt)
{
    Create();
    // "#ff8800" in web notation and "$0088FF" in blue-green-red notation name the same colour, so
    // both previews hold 0x0088FF. An invalid code gives clNone, and plain text hides the preview
    // widget.
    QTest::keyClicks(FForm->Entry(), QStringLiteral("#ff8800"));
    EXPECT_TRUE(FForm->ColorPreview()->isVisible());
    EXPECT_EQ(FForm->PreviewColor(), TColor(0x0088FF));
    Type(QStringLiteral("$0088FF"));
    EXPECT_EQ(FForm->PreviewColor(), TColor(0x0088FF));
    Type(QStringLiteral("#zz"));
    EXPECT_EQ(FForm->PreviewColor(), clNone);
    Type(QStringLiteral("abc"));
    EXPECT_FALSE(FForm->ColorPreview()->isVisible());

    // Ctrl+Numpad: invert, lighten, darken; the code is written in the typed notation.
    const struct
    {
        const char *Name;
        QString Typed;
        int Key;
        QString Entry;
    } steps[] = {
        {"invert", QStringLiteral("#ff8800"), Qt::Key_Asterisk, QStringLiteral("#0077FF")},
        {"lighten", QStringLiteral("#102030"), Qt::Key_Plus, QStringLiteral("#142434")},
        {"darken", QStringLiteral("$102030"), Qt::Key_Minus, QStringLiteral("$0C1C2C")},
        {"lighten keeps white", QStringLiteral("#fffffe"), Qt::Key_Plus, QStringLiteral("#FFFFFE")},
        {"darken keeps near black", QStringLiteral("#030303"), Qt::Key_Minus, QStringLiteral("#030303")},
    };
    for (const auto &s : steps) {
        SCOPED_TRACE(s.Name);
        Type(s.Typed);
        Key(s.Key, Qt::ControlModifier | Qt::KeypadModifier);
        EXPECT_EQ(Text().toStdString(), s.Entry.toStdString());
    }
}

TEST_F(FormMainTest, ConversionKeys)
{
    Create();
    const struct
    {
        const char *Name;
        QString Typed;
        int Key;
        Qt::KeyboardModifiers Modifiers;
        QString Entry;
        bool Error;
    } cases[] = {
        {"Ctrl+B 5", QStringLiteral("5"), Qt::Key_B, Qt::ControlModifier, QStringLiteral("00000101"), false},
        {"Ctrl+B 300 needs nine digits", QStringLiteral("300"), Qt::Key_B, Qt::ControlModifier,
         QStringLiteral("100101100"), false},
        {"Ctrl+B invalid gives 0", QStringLiteral("5x"), Qt::Key_B, Qt::ControlModifier, QStringLiteral("00000000"), false},
        {"Ctrl+B needs a digit first", QStringLiteral("x5"), Qt::Key_B, Qt::ControlModifier, QStringLiteral("x5"), false},
        {"Ctrl+D", QStringLiteral("101"), Qt::Key_D, Qt::ControlModifier, QStringLiteral("5"), false},
        {"Ctrl+D beyond 64 digits", QString(70, QLatin1Char('1')), Qt::Key_D, Qt::ControlModifier,
         QString(70, QLatin1Char('1')), true},
        {"Ctrl+H 255", QStringLiteral("255"), Qt::Key_H, Qt::ControlModifier, QStringLiteral("FF"), false},
        {"Ctrl+H 5", QStringLiteral("5"), Qt::Key_H, Qt::ControlModifier, QStringLiteral("05"), false},
        {"Ctrl+H 3000000000", QStringLiteral("3000000000"), Qt::Key_H, Qt::ControlModifier,
         QStringLiteral("B2D05E00"), false},
        {"Ctrl+I FFFFFFFF", QStringLiteral("FFFFFFFF"), Qt::Key_I, Qt::ControlModifier, QStringLiteral("4294967295"), false},
        {"Ctrl+I with $", QStringLiteral("$ff"), Qt::Key_I, Qt::ControlModifier, QStringLiteral("255"), false},
        {"Ctrl+I invalid gives 0", QStringLiteral("xyz"), Qt::Key_I, Qt::ControlModifier, QStringLiteral("0"), false},
        {"Ctrl+Alt+Numpad+ upper case", QStringLiteral("abc Def"), Qt::Key_Plus,
         Qt::ControlModifier | Qt::AltModifier | Qt::KeypadModifier, QStringLiteral("ABC DEF"), false},
        {"Ctrl+Alt+Numpad- lower case", QStringLiteral("abc Def"), Qt::Key_Minus,
         Qt::ControlModifier | Qt::AltModifier | Qt::KeypadModifier, QStringLiteral("abc def"), false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.Name);
        QSignalSpy errors(FForm.get(), &TFormMain::ErrorSignaled);
        Type(c.Typed);
        Key(c.Key, c.Modifiers);
        EXPECT_EQ(Text().toStdString(), c.Entry.toStdString());
        EXPECT_EQ(errors.count(), c.Error ? 1 : 0);
    }

    // Ctrl+G replaces the entry with a braced GUID in 8-4-4-4-12 hex groups. With LowerCase set,
    // the same shape appears in lower case. Ctrl+Alt+G, with LowerCase still set, gives eight
    // lower-case hex digits.
    const QRegularExpression guid(QStringLiteral("^\\{[0-9A-F]{8}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{12}\\}$"));
    Type(QStringLiteral("x"));
    Key(Qt::Key_G, Qt::ControlModifier);
    EXPECT_TRUE(guid.match(Text()).hasMatch()) << Text().toStdString();
    FSettings.LowerCase = true;
    Key(Qt::Key_G, Qt::ControlModifier);
    EXPECT_TRUE(guid.match(Text().toUpper()).hasMatch());
    EXPECT_EQ(Text(), Text().toLower());
    Key(Qt::Key_G, Qt::ControlModifier | Qt::AltModifier);
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^[0-9a-f]{8}$")).match(Text()).hasMatch()) << Text().toStdString();
}

TEST_F(FormMainTest, EscapeSelectsThenHides)
{
    Create();
    Type(QStringLiteral("abc def"));
    // The first Escape on a non-empty entry only selects the text. The second one hides the form
    // and clears the entry.
    Key(Qt::Key_Escape);
    EXPECT_TRUE(FForm->isVisible());
    EXPECT_EQ(FForm->Entry()->selectedText(), QStringLiteral("abc def"));
    Key(Qt::Key_Escape);
    EXPECT_FALSE(FForm->isVisible());
    EXPECT_EQ(Text(), QString());
    // Without any command the info line points to where commands come from.
    EXPECT_EQ(Info(), QStringLiteral("\\#6\\#> ") + TFormMain::FirstStartHint);
    // Added after Create, yet the form sees it through the shared command list. After typing and
    // erasing "y", the info line therefore shows the waiting text instead of the first-start hint.
    Add(QStringLiteral("yy"), QStringLiteral("Eintrag"));
    FForm->show();
    Type(QStringLiteral("y"));
    Key(Qt::Key_Backspace);
    EXPECT_EQ(Info(), QStringLiteral("\\#6\\#> \\*Warte auf Befehl..."));
    Key(Qt::Key_Escape);

    FForm->show();
    Key(Qt::Key_Escape);
    // With nothing typed there is nothing to select, so one Escape is enough to hide.
    EXPECT_FALSE(FForm->isVisible()) << "an empty entry hides at once";
}

TEST_F(FormMainTest, ShiftEscapeSelectsTheParameters)
{
    Create();
    // Shift+Escape selects the parameters. Inside quotes it selects only what lies between them,
    // an open quote runs to the end, and plain words after the first blank are selected together.
    // A lone shortcut selects itself, and the form stays visible in every case.
    const struct
    {
        const char *Name;
        QString Typed;
        QString Selected;
    } cases[] = {
        {"quoted", QStringLiteral("cp \"a b\" c"), QStringLiteral("a b")},
        {"empty quotes", QStringLiteral("cp \"\""), QString()},
        {"open quote", QStringLiteral("cp \"a b"), QStringLiteral("a b")},
        {"plain parameters", QStringLiteral("cp one two"), QStringLiteral("one two")},
        {"no parameters", QStringLiteral("cp"), QStringLiteral("cp")},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.Name);
        Type(c.Typed);
        Key(Qt::Key_Escape, Qt::ShiftModifier);
        EXPECT_EQ(FForm->Entry()->selectedText().toStdString(), c.Selected.toStdString());
        EXPECT_TRUE(FForm->isVisible());
    }
}

TEST_F(FormMainTest, EnterAndAltNumberStartRealPrograms)
{
    // vv1 passes the typed parameter through {1}. vv2 has a quoted script path and the fixed
    // argument "fest" with no placeholder, so its output is known whatever was typed.
    Add(QStringLiteral("vv1"), QStringLiteral("Erster"), Writer(QStringLiteral("one")) + QStringLiteral(" {1}"));
    Add(QStringLiteral("vv2"), QStringLiteral("Zweiter"), QLatin1Char('"') + Writer(QStringLiteral("two")) + QStringLiteral("\" fest"));
    Create();

    // Alt+n runs match n by its shortcut alone.
    Type(QStringLiteral("vv"));
    // Alt+2 starts the second match. The entry holds only "vv", so the shortcut alone is run, and
    // the form hides with the entry cleared.
    Key(Qt::Key_2, Qt::AltModifier);
    EXPECT_EQ(Written(QStringLiteral("two")), QStringLiteral("fest"));
    EXPECT_FALSE(FForm->isVisible());
    EXPECT_EQ(Text(), QString());

    FForm->show();
    // The quotes keep a and b together as the one parameter for {1}, and the script writes "a b".
    Type(QStringLiteral("vv1 \"a b\""));
    Key(Qt::Key_Return);
    EXPECT_EQ(Written(QStringLiteral("one")), QStringLiteral("a b"));
    EXPECT_FALSE(FForm->isVisible());
}

TEST_F(FormMainTest, RunTextKeepsTypedParameters)
{
    Add(QStringLiteral("vv1"), QStringLiteral("Erster"), Writer(QStringLiteral("one")) + QStringLiteral(" {1}"));
    Add(QStringLiteral("vv2"), QStringLiteral("Zweiter"), Writer(QStringLiteral("two")) + QStringLiteral(" {1}"));
    Create();
    // The entry holds "v param" while the bus asks for "vv2". The run takes the command from the
    // notification and the parameters from the typed text. Only the QString's address travels as
    // the notification value, so the string must outlive the Notify call.
    Type(QStringLiteral("v param"));
    const QString text = QStringLiteral("vv2");
    FBus.Notify(korvel::otApplication, korvel::oaExecuteCommand, std::intptr_t(&text));
    EXPECT_EQ(Written(QStringLiteral("two")), QStringLiteral("param"));
    EXPECT_FALSE(FForm->isVisible());
}

TEST_F(FormMainTest, MissingParametersPrefillTheEntry)
{
    const QString existing = FDir.filePath(QStringLiteral("input.txt"));
    // Creates an empty file that can be proposed from the clipboard. The temporary QFile closes on
    // destruction.
    QFile(existing).open(QIODevice::WriteOnly);
    Add(QStringLiteral("cp"), QStringLiteral("Kopieren"), QStringLiteral("/bin/cp {1} {2}"));
    Add(QStringLiteral("ed"), QStringLiteral("Bearbeiten"), QLatin1Char('"') + Writer(QStringLiteral("ed")) + QStringLiteral("\" {1}"),
        cfClipboardParam);
    Add(QStringLiteral("web"), QStringLiteral("Suche"), QStringLiteral("https://example.org/?q={1}"), cfClipboardParam);
    Create();

    // When a placeholder is missing, Enter writes `shortcut ""` and puts the caret between the
    // quotes. Parameters already typed are dropped ("cp one" becomes `cp ""`). With
    // cfClipboardParam, the clipboard text is proposed and selected: for a program only if it
    // names an existing file, and for a web address any text, trimmed.
    const struct
    {
        const char *Name;
        QString Typed;
        QString Clipboard;
        QString Entry;
        QString Selected;
    } cases[] = {
        {"one of two", QStringLiteral("cp one"), QString(), QStringLiteral("cp \"\""), QString()},
        {"none typed", QStringLiteral("cp"), QString(), QStringLiteral("cp \"\""), QString()},
        {"existing file proposed", QStringLiteral("ed"), existing, QStringLiteral("ed \"%1\"").arg(existing), existing},
        {"program target: no file, no proposal", QStringLiteral("ed"), QStringLiteral("not a file"),
         QStringLiteral("ed \"\""), QString()},
        {"program target: too long", QStringLiteral("ed"), QStringLiteral("/") + QString(150, QLatin1Char('a')),
         QStringLiteral("ed \"\""), QString()},
        {"document target takes any text", QStringLiteral("web"), QStringLiteral("  some words "),
         QStringLiteral("web \"some words\""), QStringLiteral("some words")},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.Name);
        QGuiApplication::clipboard()->setText(c.Clipboard);
        Type(c.Typed);
        Key(Qt::Key_Return);
        EXPECT_EQ(Text().toStdString(), c.Entry.toStdString());
        EXPECT_EQ(FForm->Entry()->selectedText().toStdString(), c.Selected.toStdString());
        // This is the position just inside the opening quote: the shortcut's length plus a blank
        // and a quote. For example, "cp" gives 2 + 2 = 4. The check uses the selection start when
        // something is selected, and the caret otherwise.
        const int insideQuotes = int(c.Typed.section(QLatin1Char(' '), 0, 0).size()) + 2;
        EXPECT_EQ(FForm->Entry()->selectionStart() >= 0 ? FForm->Entry()->selectionStart() : FForm->Entry()->cursorPosition(),
                  insideQuotes);
        EXPECT_TRUE(FForm->isVisible());
    }
}

TEST_F(FormMainTest, CapturedRuns)
{
    Add(QStringLiteral("echo"), QStringLiteral("Ausgabe"), QStringLiteral("sh -c \"echo hallo welt\""), cfCaptureOutput);
    Add(QStringLiteral("fail"), QStringLiteral("Exit 3"), QStringLiteral("sh -c \"exit 3\""), cfCaptureOutput);
    Add(QStringLiteral("missing"), QStringLiteral("Fehlt"), QStringLiteral("zv-no-such-program-here --x"), cfCaptureOutput);
    Create();

    // With cfCaptureOutput, a started run hides the form and clears the entry, and the output box
    // ends in its finished colour. A non-zero exit code still counts as started. A program that
    // cannot start signals one error, keeps the typed text selected and opens no output box.
    const struct
    {
        const char *Name;
        QString Typed;
        bool Started;
        QString Output;
    } cases[] = {
        {"output captured", QStringLiteral("echo"), true, QStringLiteral("hallo welt")},
        {"exit code 3 is still a run", QStringLiteral("fail"), true, QString()},
        {"program that cannot start", QStringLiteral("missing"), false, QString()},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.Name);
        // A started run hides the form, so each case shows it again first.
        FForm->show();
        QSignalSpy errors(FForm.get(), &TFormMain::ErrorSignaled);
        Type(c.Typed);
        Key(Qt::Key_Return);
        EXPECT_EQ(FForm->isVisible(), !c.Started);
        EXPECT_EQ(errors.count(), c.Started ? 0 : 1);
        if (c.Started) {
            EXPECT_EQ(Text(), QString());
            ASSERT_NE(TFormCaptureBox::Instance(), nullptr);
            // The output is read right after the key press, so the captured run has already
            // finished by the time Key returns.
            EXPECT_EQ(TFormCaptureBox::Instance()->mmoOutput->toPlainText().trimmed(), c.Output);
            EXPECT_EQ(TFormCaptureBox::Instance()->TitleColor(), TFormCaptureBox::kColorFinished);
        } else {
            EXPECT_EQ(Text(), c.Typed);
            EXPECT_EQ(FForm->Entry()->selectedText(), c.Typed);
            EXPECT_EQ(TFormCaptureBox::Instance(), nullptr) << "no empty output window over the error";
        }
        // Freeing the box and delivering the deferred deletion makes Instance() null again. The
        // case that cannot start relies on this to check that no box appeared.
        TFormCaptureBox::Free();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
}

TEST_F(FormMainTest, FailedStartSignalsAndSelects)
{
    Add(QStringLiteral("gone"), QStringLiteral("Weg"), QStringLiteral("/nonexistent/folder/tool.sh"));
    Add(QStringLiteral("mac"), QStringLiteral("Makro"), QStringLiteral("demo.zvm"));
    Create();
    // Neither a path into a folder that does not exist nor a macro file absent from the data
    // folder can be started. Each failure signals once, keeps the form shown and selects the typed
    // text for correction.
    for (const QString &typed : {QStringLiteral("gone"), QStringLiteral("mac")}) {
        SCOPED_TRACE(typed.toStdString());
        QSignalSpy errors(FForm.get(), &TFormMain::ErrorSignaled);
        Type(typed);
        Key(Qt::Key_Return);
        EXPECT_EQ(errors.count(), 1);
        EXPECT_TRUE(FForm->isVisible());
        EXPECT_EQ(FForm->Entry()->selectedText(), typed);
    }
}

TEST_F(FormMainTest, ToDoAndSmartPadKeys)
{
    Create();
    Type(QStringLiteral("Milch kaufen"));
    // Ctrl+T turns the whole entry into a to-do item. The form's title then counts the open items.
    Key(Qt::Key_T, Qt::ControlModifier);
    ASSERT_EQ(FToDo.Count(), 1);
    EXPECT_EQ(FToDo.Item(0).Title(), QStringLiteral("Milch kaufen"));
    EXPECT_EQ(Info(), QStringLiteral("\\#6\\#Der Eintrag wurde der ToDo-Liste hinzugefügt."));
    EXPECT_EQ(FForm->GetTitle(), QStringLiteral("1 Aufgabe unerledigt"));
    EXPECT_EQ(FForm->windowTitle(), QStringLiteral("Ziven! - 1 Aufgabe unerledigt"));

    Type(QStringLiteral("Notiz eins"));
    // Ctrl+Alt+Insert adds the entry to the SmartPad. The newest entry comes first in the saved
    // content.
    Key(Qt::Key_Insert, Qt::ControlModifier | Qt::AltModifier);
    Type(QStringLiteral("Notiz zwei"));
    Key(Qt::Key_Insert, Qt::ControlModifier | Qt::AltModifier);
    EXPECT_EQ(Info(), QStringLiteral("\\#6\\#Der Eintrag wurde dem SmartPad hinzugefügt."));
    EXPECT_EQ(TSmartPadFile::LoadContentFile(), QStringLiteral("Notiz zwei\nNotiz eins"));
}

TEST_F(FormMainTest, Titles)
{
    Create();
    const struct
    {
        QString Text;
        QString Title;
    } cases[] = {
        {QStringLiteral("  kurz "), QStringLiteral("Ziven! - kurz")},
        {QString(40, QLatin1Char('x')), QStringLiteral("Ziven! - ") + QString(30, QLatin1Char('x')) + QStringLiteral("...")},
    };
    for (const auto &c : cases) {
        FForm->UpdateTitle(c.Text);
        EXPECT_EQ(FForm->windowTitle(), c.Title);
    }
    FForm->UpdateTitle(QString());
    EXPECT_TRUE(FForm->windowTitle().startsWith(QStringLiteral("Ziven! - Version ")));
}

TEST_F(FormMainTest, NotesShowTheInfoButton)
{
    Add(QStringLiteral("yy"), QStringLiteral("Eintrag"), QStringLiteral("true"), 0, QStringLiteral("Geheim"));
    Add(QStringLiteral("zz"), QStringLiteral("Ohne"));
    Create();
    Type(QStringLiteral("yy"));
    // The info button follows the notes of the current match: it shows for "yy", which has notes,
    // and hides for "zz".
    EXPECT_TRUE(FForm->InfoButton()->isVisible());
    Type(QStringLiteral("zz"));
    EXPECT_FALSE(FForm->InfoButton()->isVisible());
}

// The menus show only what opens something: entries of windows the program does not have yet
// are hidden and disabled, and so are their shortcuts.
TEST_F(FormMainTest, MenusShowOnlyEntriesThatOpenSomething)
{
    // Collects, in menu order, the texts of visible actions that are not separators.
    const auto shown = [](QMenu *menu) {
        QStringList texts;
        for (QAction *action : menu->actions()) {
            if (action->isVisible() && !action->isSeparator())
                texts << action->text();
        }
        return texts;
    };
    Create(QStringLiteral("https://example.invalid/"));
    EXPECT_EQ(shown(FForm->TrayMenu()),
              QStringList({QStringLiteral("Befehlszeile öffnen"), QStringLiteral("Befehle verwalten..."),
                           QStringLiteral("Hotkeys ignorieren"), QStringLiteral("Kurzhilfe..."),
                           QStringLiteral("Webseite aufrufen"), QStringLiteral("Einstellungen"),
                           QStringLiteral("Ziven! beenden")}));
    EXPECT_EQ(FForm->TrayMenu()->defaultAction()->text(), QStringLiteral("Befehlszeile öffnen"));
    EXPECT_EQ(shown(FForm->CommandsMenu()),
              QStringList({QStringLiteral("Befehle verwalten..."), QStringLiteral("SmartPad"),
                           QStringLiteral("Text-Editor"), QStringLiteral("Bild-Editor"), QStringLiteral("ToDo-Liste"),
                           QStringLiteral("Farbdialog"), QStringLiteral("Taschenrechner"), QStringLiteral("Bildschirmlupe"),
                           QStringLiteral("Hilfe")}));
    // All of the form's actions are searched, not only those in a menu. Any hidden action that
    // does not open a submenu must also be disabled, so that its shortcut does nothing.
    const QList<QAction *> actions = FForm->findChildren<QAction *>();
    QStringList hidden;
    for (QAction *action : actions) {
        if (!action->isVisible() && !action->isSeparator() && !action->menu()) {
            hidden << action->text();
            EXPECT_FALSE(action->isEnabled()) << action->text().toStdString();
        }
    }
    hidden.sort();
    EXPECT_EQ(hidden, QStringList({QStringLiteral("Nach Updates suchen...")}));

    // Without a web page and without instances "Webseite aufrufen" and "Instanzen" go.
    Create();
    EXPECT_EQ(shown(FForm->TrayMenu()),
              QStringList({QStringLiteral("Befehlszeile öffnen"), QStringLiteral("Befehle verwalten..."),
                           QStringLiteral("Hotkeys ignorieren"), QStringLiteral("Kurzhilfe..."),
                           QStringLiteral("Einstellungen"), QStringLiteral("Ziven! beenden")}));
    EXPECT_TRUE(shown(FForm->CommandsMenu()).contains(QStringLiteral("Hilfe")));
}

// Space is swallowed where it would only add a blank: at the start, after a leading blank, or
// over a whole selection.
TEST_F(FormMainTest, SpaceIsSwallowedWhereItAddsOnlyABlank)
{
    Create();
    const struct
    {
        const char *Name;
        QString Text;
        // A negative caret selects the whole text instead of placing the caret. A blank is kept
        // only after a word, with or without Shift.
        int Caret; // -1: whole text selected
        Qt::KeyboardModifiers Modifiers;
        QString After;
    } cases[] = {
        {"empty entry", QString(), 0, Qt::NoModifier, QString()},
        {"after a word", QStringLiteral("cp"), 2, Qt::NoModifier, QStringLiteral("cp ")},
        {"caret at the start", QStringLiteral("cp"), 0, Qt::NoModifier, QStringLiteral("cp")},
        {"leading blank", QStringLiteral(" cp"), 3, Qt::NoModifier, QStringLiteral(" cp")},
        {"whole text selected", QStringLiteral("cp a"), -1, Qt::NoModifier, QStringLiteral("cp a")},
        {"Shift after a word", QStringLiteral("cp"), 2, Qt::ShiftModifier, QStringLiteral("cp ")},
        {"Shift at the start", QStringLiteral("cp"), 0, Qt::ShiftModifier, QStringLiteral("cp")},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.Name);
        FForm->Entry()->setText(c.Text);
        if (c.Caret < 0)
            FForm->Entry()->selectAll();
        else
            FForm->Entry()->setCursorPosition(c.Caret);
        QTest::keyClick(FForm->Entry(), Qt::Key_Space, c.Modifiers);
        EXPECT_EQ(Text(), c.After);
    }
}

// The state box tells what Shift+Enter would do while Shift is held.
TEST_F(FormMainTest, StateBoxWhileShiftIsHeld)
{
    // The macro is found in the Macros folder under the data folder that the script host gets
    // here. The scope guard resets the script services even if an ASSERT ends the test early.
    QDir(FDir.path()).mkdir(QStringLiteral("Macros"));
    QFile macro(FDir.filePath(QStringLiteral("Macros/demo.zvm")));
    ASSERT_TRUE(macro.open(QIODevice::WriteOnly));
    macro.close();
    TScriptHostServices script;
    script.DataFolder = FDir.path();
    TDataModScript::SetServices(script);
    const auto restore = qScopeGuard([] { TDataModScript::SetServices({}); });
    const QString text = FDir.filePath(QStringLiteral("notiz.txt"));
    QFile file(text);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("x");
    file.close();
    // The cases check what the state box shows under Shift. It shows SHIFT for a command with its
    // own browser window and for an existing macro with a placeholder, DETAILS for a program file
    // and EDIT for another file. It stays hidden for a missing macro, a macro without
    // placeholders, and text that is neither a command nor a file.
    Add(QStringLiteral("web"), QStringLiteral("Fenster"), QStringLiteral("https://example.invalid/?q={1}"), cfInternalBrowser);
    Add(QStringLiteral("mac"), QStringLiteral("Makro"), QStringLiteral("demo.zvm {1}"));
    Add(QStringLiteral("gone"), QStringLiteral("Fehlt"), QStringLiteral("fehlt.zvm {1}"));
    Add(QStringLiteral("plain"), QStringLiteral("Ohne"), QStringLiteral("demo.zvm"));
    Create();

    const struct
    {
        const char *Name;
        QString Typed;
        QString State; // empty: hidden
    } cases[] = {
        {"web command in its own window", QStringLiteral("web"), QStringLiteral("SHIFT")},
        {"macro with placeholders", QStringLiteral("mac"), QStringLiteral("SHIFT")},
        {"macro that is not there", QStringLiteral("gone"), QString()},
        {"macro without placeholders", QStringLiteral("plain"), QString()},
        {"program file", QStringLiteral("/bin/sh"), QStringLiteral("DETAILS")},
        {"other file", text, QStringLiteral("EDIT")},
        {"nothing to say", QStringLiteral("xyz"), QString()},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.Name);
        Type(c.Typed);
        // The state box is updated in the idle step, so the test runs that step itself after
        // pressing and again after releasing Shift.
        QTest::keyPress(FForm->Entry(), Qt::Key_Shift, Qt::ShiftModifier);
        FForm->IdleStep();
        EXPECT_EQ(FForm->StateBox()->isVisible(), !c.State.isEmpty());
        if (!c.State.isEmpty()) {
            EXPECT_EQ(FForm->StateBox()->text(), c.State);
        }
        QTest::keyRelease(FForm->Entry(), Qt::Key_Shift);
        FForm->IdleStep();
        EXPECT_FALSE(FForm->StateBox()->isVisible()) << "hidden once Shift is let go";
    }
}

// Keys that open a window over the command line, each the one of its row; the window is closed
// again as soon as it shows.
TEST_F(FormMainTest, KeysThatOpenAWindow)
{
    Add(QStringLiteral("nn"), QStringLiteral("Mit Notizen"), QStringLiteral("true"), 0, QStringLiteral("Geheim"));
    Create();
    const struct
    {
        const char *Name;
        QString Typed;
        int Key;
        Qt::KeyboardModifiers Modifiers;
        const char *Window;
        QString Text; // of the window's read-only notes, or of the message
    } cases[] = {
        {"Shift+Enter on a program: its details", QStringLiteral("/bin/sh"), Qt::Key_Return, Qt::ShiftModifier,
         "ziven::TFormFileInfo", QString()},
        {"Alt+F1: the first match's notes, read-only", QStringLiteral("nn"), Qt::Key_F1, Qt::AltModifier,
         "ziven::TFormNotes", QStringLiteral("Geheim")},
        {"Ctrl+Enter on a file: no command for it", QStringLiteral("/bin/sh"), Qt::Key_Return, Qt::ControlModifier,
         "QMessageBox", QStringLiteral("Für eine lokale Datei kann leider kein Befehl erzeugt werden!")},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.Name);
        QString opened, text;
        // The windows are modal and block inside Key. A timer firing every 20 ms from the nested
        // event loop records the class name and text of the modal window, then closes it so Key
        // can return.
        QTimer poll;
        poll.callOnTimeout([&] {
            QWidget *modal = QApplication::activeModalWidget();
            if (!modal)
                return;
            opened = QString::fromLatin1(modal->metaObject()->className());
            if (auto *notes = qobject_cast<TFormNotes *>(modal))
                text = notes->mmoNotes->isReadOnly() ? notes->mmoNotes->toPlainText() : QStringLiteral("<editable>");
            else if (auto *box = qobject_cast<QMessageBox *>(modal))
                text = box->text();
            modal->close();
        });
        poll.start(20);
        Type(c.Typed);
        Key(c.Key, c.Modifiers);
        poll.stop();
        EXPECT_EQ(opened, QString::fromLatin1(c.Window));
        EXPECT_EQ(text, c.Text);
    }
}

TEST_F(FormMainTest, TextEditorFromTheCommandLine)
{
    Create();
    const QString text = FDir.filePath(QStringLiteral("notiz.txt"));
    const QString other = FDir.filePath(QStringLiteral("daten.xyz"));
    for (const QString &name : {text, other}) {
        QFile file(name);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("Inhalt\n");
    }
    // Answers the question (when one comes) and closes the editor, noting the file it showed.
    const auto run = [&](const QString &typed, int key, Qt::KeyboardModifiers modifiers,
                         QMessageBox::StandardButton answer, QString *question) {
        QString shown = QStringLiteral("<no editor>");
        QTimer poll;
        poll.callOnTimeout([&] {
            QWidget *modal = QApplication::activeModalWidget();
            if (auto *box = qobject_cast<QMessageBox *>(modal)) {
                *question = box->windowTitle() + u'|' + box->text() + u'|'
                            + (box->defaultButton() == box->button(QMessageBox::No) ? u'N' : u'Y');
                box->button(answer)->click();
            } else if (auto *editor = qobject_cast<TFormTextEditor *>(modal)) {
                if (editor->IsLoading())
                    return;
                shown = editor->FileName().isEmpty() ? QStringLiteral("<new>") : editor->FileName();
                editor->reject();
            }
        });
        poll.start(20);
        Type(typed);
        Key(key, modifiers);
        poll.stop();
        return shown;
    };
    QString question;
    // Ctrl+Alt+E on an empty entry opens an editor without a file.
    EXPECT_EQ(run(QString(), Qt::Key_E, Qt::ControlModifier | Qt::AltModifier, QMessageBox::No, &question),
              QStringLiteral("<new>"));
    // A text file opens straight in the editor without a question, and the entry is cleared.
    EXPECT_EQ(run(text, Qt::Key_Return, Qt::ShiftModifier, QMessageBox::No, &question), text);
    EXPECT_EQ(Text(), QString());
    EXPECT_TRUE(question.isEmpty());

    // For a file type without its own editor the user is asked first, with No as the default.
    // Answering No opens nothing and keeps the path in the entry. Answering Yes loads it as text
    // and clears the entry.
    EXPECT_EQ(run(other, Qt::Key_Return, Qt::ShiftModifier, QMessageBox::No, &question), QStringLiteral("<no editor>"));
    EXPECT_EQ(question, QStringLiteral("Bestätigen|Für diese Datei steht kein spezieller Editor zur Verfügung!\n\n"
                                       "Möchten Sie den Inhalt stattdessen als normalen Text laden?|N"));
    EXPECT_EQ(Text(), other);
    EXPECT_EQ(run(other, Qt::Key_Return, Qt::ShiftModifier, QMessageBox::Yes, &question), other);
    EXPECT_EQ(Text(), QString());
}

TEST_F(FormMainTest, CloseOnlyHidesAndShutdownEnds)
{
    Create();
    QSignalSpy ended(FForm.get(), &TFormMain::Ended);
    // Closing only hides the window and does not emit Ended. Shutdown hides it and emits Ended
    // exactly once.
    FForm->close();
    EXPECT_FALSE(FForm->isVisible());
    EXPECT_EQ(ended.count(), 0);
    FForm->show();
    FForm->Shutdown();
    EXPECT_FALSE(FForm->isVisible());
    EXPECT_EQ(ended.count(), 1);
}

TEST_F(FormMainTest, ShutdownDuringARunWaitsForItToUnwind)
{
    Add(QStringLiteral("slow"), QStringLiteral("Langsam"), QStringLiteral("sh -c \"sleep 1; echo fertig\""), cfCaptureOutput);
    Create();
    QSignalSpy ended(FForm.get(), &TFormMain::Ended);
    int endedInsideRun = -1;
    // The timer fires while Key is still running the one-second command. A shutdown requested from
    // inside the run must not emit Ended until the run has unwound. Only then does Ended follow,
    // either already by the time of the check or within the ten-second wait.
    QTimer::singleShot(200, FForm.get(), [&] {
        FForm->Shutdown();
        endedInsideRun = int(ended.count());
    });
    Type(QStringLiteral("slow"));
    Key(Qt::Key_Return);
    EXPECT_EQ(endedInsideRun, 0) << "the request came while the run was on the stack";
    ASSERT_NE(TFormCaptureBox::Instance(), nullptr);
    EXPECT_EQ(TFormCaptureBox::Instance()->mmoOutput->toPlainText().trimmed(), QStringLiteral("fertig"));
    EXPECT_TRUE(ended.count() == 1 || ended.wait(10000)) << "the shutdown was not completed after the run";
    TFormCaptureBox::Free();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

TEST_F(FormMainTest, SuggestionListKeys)
{
    Add(QStringLiteral("vv1"), QStringLiteral("Erster"), Writer(QStringLiteral("one")) + QStringLiteral(" {1}"));
    Add(QStringLiteral("vv2"), QStringLiteral("Zweiter"), Writer(QStringLiteral("two")) + QStringLiteral(" {1}"));
    Add(QStringLiteral("vv3"), QStringLiteral("Dritter"), Writer(QStringLiteral("three")) + QStringLiteral(" {1}"));
    Add(QStringLiteral("yy"), QStringLiteral("Eintrag"));
    Create();

    // Typing "vv" opens the suggestion list with the three vv commands and the typed text
    // highlighted. Focus stays in the entry, so further keys still reach it.
    QTest::keyClicks(FForm->Entry(), QStringLiteral("vv"));
    ASSERT_TRUE(TFormLookup::IsVisible());
    EXPECT_EQ(TFormLookup::Instance()->RowCount(), 3);
    EXPECT_EQ(TFormLookup::Instance()->HighlightText(), QStringLiteral("vv"));
    EXPECT_TRUE(FForm->Entry()->hasFocus()) << "the list never takes the focus";

    // Escape hides the list first and leaves the entry alone.
    Key(Qt::Key_Escape);
    EXPECT_FALSE(TFormLookup::IsVisible());
    EXPECT_EQ(Text(), QStringLiteral("vv"));
    EXPECT_EQ(FForm->Entry()->selectedText(), QString());

    Type(QStringLiteral("v"));
    ASSERT_TRUE(TFormLookup::IsVisible());
    // End, Home and Down move the list's selection, not the caret.
    Key(Qt::Key_End);
    EXPECT_EQ(TFormLookup::SelectedShortCut(), QStringLiteral("vv3"));
    Key(Qt::Key_Home);
    EXPECT_EQ(TFormLookup::SelectedShortCut(), QStringLiteral("vv1"));
    Key(Qt::Key_Down);
    EXPECT_EQ(TFormLookup::SelectedShortCut(), QStringLiteral("vv2"));

    // Enter takes the selected shortcut and keeps the typed parameters.
    Type(QStringLiteral("v hallo"));
    ASSERT_TRUE(TFormLookup::IsVisible());
    Key(Qt::Key_Down);
    // Which row Down reaches after retyping is not fixed here. The test reads the chosen shortcut
    // and picks the matching output file. Enter then runs that command with the typed parameter
    // "hallo".
    const QString chosen = TFormLookup::SelectedShortCut();
    ASSERT_FALSE(chosen.isEmpty());
    Key(Qt::Key_Return);
    const QString name = chosen == QLatin1String("vv1") ? QStringLiteral("one")
                         : chosen == QLatin1String("vv2") ? QStringLiteral("two")
                                                           : QStringLiteral("three");
    EXPECT_EQ(Written(name), QStringLiteral("hallo"));
    EXPECT_FALSE(TFormLookup::IsVisible());
    EXPECT_FALSE(FForm->isVisible());

    // Ctrl+Space lists every command.
    FForm->show();
    Type(QStringLiteral("yy"));
    EXPECT_FALSE(TFormLookup::IsVisible());
    // "yy" matches exactly and shows no list, but Ctrl+Space still lists all four commands.
    Key(Qt::Key_Space, Qt::ControlModifier);
    ASSERT_TRUE(TFormLookup::IsVisible());
    EXPECT_EQ(TFormLookup::Instance()->RowCount(), 4);
    // The list is reached through static calls rather than through the form, so it is hidden here
    // so that no later test starts with it showing.
    TFormLookup::Hide();
}
