/*
 * Tests the settings store against a config file in a fresh temporary folder and a fake host that
 * supplies a 1600 by 1000 screen, records each warning and keeps the colors it is handed. Load
 * fills defaults when the file is missing, resets stored sizes once when the stored version is
 * below 318, caps sizes to the screen, and hands the custom colors to the host. Save writes the
 * keys under the element names the reader expects, and a save that fails leaves the previous file
 * in place. The list codec for custom colors is tested in both directions, and a damaged input is
 * tested too.
 */
#include <app/settings.h>

#include <korvel/xmldocument.h>

#include "../support/savefaults.h"

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace ziven;

// Lets gtest print a QString in a failure message as quoted UTF-8 text instead of as raw bytes.
void PrintTo(const QString &s, std::ostream *os)
{
    *os << '"' << s.toStdString() << '"';
}

namespace {

// Fake host that records whatever the settings send it and reports a fixed screen, so the tests
// can read both sides directly.
class TTestHost : public ISettingsHost
{
public:
    QSize ScreenSize() const override { return FScreen; }
    void ShowWarning(const QString &caption, const QString &text) override
    {
        FMessages << caption + u'|' + text;
    }
    void ApplyCustomColors(const QStringList &colors) override { FColors = colors; }

    // Load caps sizes against this screen, so in LimitsAndHotkeyDefaults a width of 5000 becomes
    // 1600 and 900 logs become 500, which is half of 1000.
    QSize FScreen{1600, 1000};
    // Each warning is stored as "caption|text", so one comparison checks both parts.
    QStringList FMessages;
    // Starts as "unset" so a test can tell whether ApplyCustomColors ran at all; after a first
    // start it holds an empty list.
    QStringList FColors{QStringLiteral("unset")};
};

class SettingsTest : public ::testing::Test
{
protected:
    // Each fixture object has its own QTemporaryDir, so no test sees another test's file.
    QString File() const { return FDir.filePath(QStringLiteral("ziven.cfg")); }
    void WriteFile(const QByteArray &bytes)
    {
        QFile f(File());
        // An ASSERT inside a void helper only leaves the helper; the calling test goes on.
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(bytes);
    }
    QByteArray ReadFile() const
    {
        QFile f(File());
        // Returns empty bytes when the file cannot be opened, which is the case before any save.
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }

    QTemporaryDir FDir;
    TTestHost FHost;
};

} // namespace

TEST(Settings, FileNameAndCustomKeys)
{
    // The file goes straight into the data folder under a fixed name; the program path has no
    // effect on the result here.
    EXPECT_EQ(TSettings::ConfigFileName(QStringLiteral("/home/u/Dokumente/Ziven"),
                                        QStringLiteral("/opt/ziven/bin/ziven")),
              QStringLiteral("/home/u/Dokumente/Ziven/ziven.cfg"));
    const QList<TCustomKey> &keys = CustomKeys();
    // F1 has code 112 and index 11 has code 123, so indices 0 to 11 hold twelve consecutive codes;
    // SPACE follows at 12 and INSERT, code 45, comes last at 18.
    ASSERT_EQ(keys.size(), 19);
    EXPECT_EQ(keys[0].Key, QStringLiteral("F1"));
    EXPECT_EQ(keys[0].Code, 112);
    EXPECT_EQ(keys[11].Code, 123);
    EXPECT_EQ(keys[12].Key, QStringLiteral("SPACE"));
    EXPECT_EQ(keys[18].Key, QStringLiteral("INSERT"));
    EXPECT_EQ(keys[18].Code, 45);
}

TEST_F(SettingsTest, FirstStartDefaults)
{
    // With no file, Load leaves every default, hands an empty color list to the host, shows no
    // warning and does not create the file.
    TSettings s(File(), QStringLiteral("4.0.0.57"), &FHost);
    s.Load();
    EXPECT_EQ(s.HotKeyModifier, 3);
    EXPECT_EQ(s.HotKeyVirtualKey, 32);
    EXPECT_EQ(s.SkinName, QStringLiteral("Default"));
    EXPECT_TRUE(s.SkinEnabled);
    EXPECT_EQ(s.ColorMode, QStringLiteral("HTML"));
    EXPECT_TRUE(s.AutoClipboard);
    EXPECT_TRUE(s.AutoUpdate);
    EXPECT_TRUE(s.HighlightActiveLine);
    EXPECT_FALSE(s.LowerCase);
    EXPECT_EQ(s.SmartPad().Height, 500u);
    EXPECT_EQ(s.SmartPad().Width, 800u);
    EXPECT_EQ(s.SmartPad().FontSize, 12u);
    EXPECT_TRUE(s.SmartPad().InsertDateTime);
    EXPECT_EQ(s.SmartPad().HotKeyModifier, 6u);
    EXPECT_EQ(s.SmartPad().HotKeyVirtualKey, 81u);
    EXPECT_EQ(s.ToDoList().HotKeyModifier, 3);
    EXPECT_EQ(s.ToDoList().HotKeyVirtualKey, 84u);
    EXPECT_TRUE(s.ImageEditor().AutoFit);
    EXPECT_EQ(s.MacroEditor().Logs, 106u);
    EXPECT_EQ(FHost.FColors, QStringList());
    EXPECT_TRUE(FHost.FMessages.isEmpty());
    EXPECT_FALSE(QFile::exists(File()));
}

// The version is every digit of the stored text read as one number; files from before 3.1.8
// get their sizes reset once.
TEST_F(SettingsTest, VersionHandling)
{
    // Each row gives the stored version text, the number LoadedVersion should give, and whether
    // the sizes should be reset.
    struct Row { const char *version; int number; bool reset; };
    // Worked cases: "3.1.7" gives 317, which is below 318, so sizes reset; "3.1" gives 31 and also
    // resets. Empty text, "abc" and "0.0.0" all give 0 and do not reset, so 0 is not treated as an
    // old file.
    const Row rows[] = {
        {"3.1.7", 317, true}, {"3.1.8", 318, false}, {"2.9.9", 299, true}, {"3.1", 31, true},
        {"4.0.0", 400, false}, {"", 0, false}, {"abc", 0, false}, {"0.0.0", 0, false},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.version);
        FHost.FMessages.clear();
        // The stored values are width 700, font size 20, logs 300 and skin Air; a reset brings
        // them back to 800, 12 and 106 but leaves the skin as it is.
        WriteFile(QByteArray("<?xml version=\"1.0\" encoding=\"ISO-8859-1\" ?>\n<settings><version>")
                  + row.version
                  + "</version><smartpad><width>700</width><fontsize>20</fontsize></smartpad>"
                    "<macroeditor><logs>300</logs></macroeditor><enviroment><skin>Air</skin></enviroment></settings>");
        TSettings s(File(), QStringLiteral("4.0.0.57"), &FHost);
        s.Load();
        EXPECT_EQ(s.LoadedVersion(), row.number);
        EXPECT_EQ(s.SmartPad().Width, row.reset ? 800u : 700u);
        EXPECT_EQ(s.SmartPad().FontSize, row.reset ? 12u : 20u);
        EXPECT_EQ(s.MacroEditor().Logs, row.reset ? 106u : 300u);
        EXPECT_EQ(s.SkinName, QStringLiteral("Air"));
        EXPECT_EQ(FHost.FMessages.size(), row.reset ? 1 : 0);
        if (row.reset) {
            EXPECT_EQ(FHost.FMessages.first(), TSettings::ResetCaption + u'|' + TSettings::ResetMessage);
            // The second load reads 400 and shows no new warning, so the reset was saved together
            // with the current version.
            TSettings again(File(), QStringLiteral("4.0.0.57"), &FHost);
            again.Load();
            EXPECT_EQ(again.LoadedVersion(), 400);
            EXPECT_EQ(FHost.FMessages.size(), 1);
            EXPECT_EQ(again.SkinName, QStringLiteral("Air"));
        }
    }
}

TEST_F(SettingsTest, LimitsAndHotkeyDefaults)
{
    // Each row wraps an XML fragment in settings and runs its check on the loaded result.
    struct Row { const char *name; const char *xml; std::function<void(TSettings &)> check; };
    // Rows: sizes are capped to the screen; logs are capped to half the screen height; a to-do
    // hotkey element without a modifier gives 6, a missing element gives 3; "$70" is read as hex
    // 0x70; element and attribute names match in any case; unreadable numbers keep their default,
    // and "yes" is not true.
    const Row rows[] = {
        {"width above the screen", "<smartpad><width>5000</width><height>4000</height></smartpad>",
         [](TSettings &s) { EXPECT_EQ(s.SmartPad().Width, 1600u); EXPECT_EQ(s.SmartPad().Height, 1000u); }},
        {"logs at most half the screen", "<macroeditor><logs>900</logs></macroeditor>",
         [](TSettings &s) { EXPECT_EQ(s.MacroEditor().Logs, 500u); }},
        {"to-do hotkey without modifier attribute", "<todolist><hotkey active=\"True\"/></todolist>",
         [](TSettings &s) { EXPECT_EQ(s.ToDoList().HotKeyModifier, 6); EXPECT_TRUE(s.ToDoList().HotKey); }},
        {"to-do hotkey element absent", "<todolist><width>10</width></todolist>",
         [](TSettings &s) { EXPECT_EQ(s.ToDoList().HotKeyModifier, 3); }},
        {"main hotkey read from attributes", "<enviroment><HOTKEY Modifier=\"5\" virtualkey=\"$70\"/></enviroment>",
         [](TSettings &s) { EXPECT_EQ(s.HotKeyModifier, 5); EXPECT_EQ(s.HotKeyVirtualKey, 0x70); }},
        {"autofit read in any case", "<imageeditor><AutoFit>False</AutoFit></imageeditor>",
         [](TSettings &s) { EXPECT_FALSE(s.ImageEditor().AutoFit); }},
        {"numbers that are not numbers", "<smartpad><fontsize>big</fontsize></smartpad><enviroment><lowercase>yes</lowercase></enviroment>",
         [](TSettings &s) { EXPECT_EQ(s.SmartPad().FontSize, 12u); EXPECT_FALSE(s.LowerCase); }},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        // No version element is written here, so the version reads as 0 and no size reset takes
        // place.
        WriteFile(QByteArray("<settings>") + row.xml + "</settings>");
        TSettings s(File(), QStringLiteral("4.0.0.57"), &FHost);
        s.Load();
        row.check(s);
    }
}

// Free text such as a search for "<div" must not swallow the keys written after it.
TEST_F(SettingsTest, SaveLoadKeepsEveryKey)
{
    TSettings s(File(), QStringLiteral("4.0.0.57"), &FHost);
    // Load runs first so that every field not set below keeps its default.
    s.Load();
    s.HotKeyModifier = 6;
    s.HotKeyVirtualKey = 113;
    s.SkinName = QStringLiteral("Dark \"Blue\"");
    s.SkinEnabled = false;
    s.HueOffset = -20;
    s.Brightness = 15;
    s.ScalingMode = 3;
    s.ColorMode = QStringLiteral("Delphi");
    s.LowerCase = true;
    s.AutoUpdate = false;
    s.HighlightActiveLine = false;
    s.AutoClipboard = false;
    s.SmartPad().Height = 400;
    s.SmartPad().Width = 300;
    s.SmartPad().FontSize = 14;
    s.SmartPad().SearchCaseSensitive = true;
    s.SmartPad().SearchRegularExpression = true;
    s.SmartPad().SearchWholeWords = true;
    // Line breaks, "<", "&", quotes and a closing settings tag in free text check that the
    // escaping keeps the reader from ending early or dropping the keys written after it.
    s.SmartPad().SearchTextHistory = QStringLiteral("<div\r\na & b");
    s.SmartPad().ReplaceTextHistory = QStringLiteral("</settings>\r\nit's \"x\"");
    s.SmartPad().InsertDateTime = false;
    s.SmartPad().HotKey = true;
    s.SmartPad().HotKeyModifier = 3;
    s.SmartPad().HotKeyVirtualKey = 65;
    // The bookmarks are not sorted by number, and the reload keeps the given order: index 0 is
    // number 3.
    s.SmartPad().Bookmarks = {{3, QPoint(4, 17)}, {1, QPoint(0, 2)}, {9, QPoint(12, 800)}};
    s.ToDoList().Height = 333;
    s.ToDoList().Width = 444;
    s.ToDoList().FontSize = 9;
    s.ToDoList().HotKey = true;
    s.ToDoList().HotKeyModifier = 1;
    s.ToDoList().HotKeyVirtualKey = 66;
    s.TextEditor().Height = 555;
    s.TextEditor().Width = 666;
    s.TextEditor().FontSize = 11;
    // One entry has a space and quotes, and the last entry is empty; both must survive the
    // delimited form.
    s.SetCustomColors({QStringLiteral("ColorA=FFFFFF"), QStringLiteral("ColorB=00FF00"),
                       QStringLiteral("Color C=\"x\""), QString()});
    s.ImageEditor().Height = 777;
    s.ImageEditor().Width = 888;
    s.ImageEditor().AutoFit = false;
    s.MacroEditor().Height = 456;
    s.MacroEditor().Width = 654;
    s.MacroEditor().FontSize = 16;
    s.MacroEditor().Logs = 150;
    ASSERT_TRUE(s.Save());

    // A fresh object reads the file back, and its Load hands the colors to the host again.
    TSettings t(File(), QStringLiteral("4.0.0.57"), &FHost);
    t.Load();
    EXPECT_EQ(t.LoadedVersion(), 400);
    EXPECT_EQ(t.HotKeyModifier, 6);
    EXPECT_EQ(t.HotKeyVirtualKey, 113);
    EXPECT_EQ(t.SkinName, s.SkinName);
    EXPECT_FALSE(t.SkinEnabled);
    EXPECT_EQ(t.HueOffset, -20);
    EXPECT_EQ(t.Brightness, 15);
    EXPECT_EQ(t.ScalingMode, 3u);
    EXPECT_EQ(t.ColorMode, QStringLiteral("Delphi"));
    EXPECT_TRUE(t.LowerCase);
    EXPECT_FALSE(t.AutoUpdate);
    EXPECT_FALSE(t.HighlightActiveLine);
    EXPECT_FALSE(t.AutoClipboard);
    EXPECT_EQ(t.SmartPad().Height, 400u);
    EXPECT_EQ(t.SmartPad().Width, 300u);
    EXPECT_EQ(t.SmartPad().FontSize, 14u);
    EXPECT_TRUE(t.SmartPad().SearchCaseSensitive);
    EXPECT_TRUE(t.SmartPad().SearchRegularExpression);
    EXPECT_TRUE(t.SmartPad().SearchWholeWords);
    EXPECT_EQ(t.SmartPad().SearchTextHistory, s.SmartPad().SearchTextHistory);
    EXPECT_EQ(t.SmartPad().ReplaceTextHistory, s.SmartPad().ReplaceTextHistory);
    EXPECT_FALSE(t.SmartPad().InsertDateTime);
    EXPECT_TRUE(t.SmartPad().HotKey);
    EXPECT_EQ(t.SmartPad().HotKeyModifier, 3u);
    EXPECT_EQ(t.SmartPad().HotKeyVirtualKey, 65u);
    ASSERT_EQ(t.SmartPad().Bookmarks.size(), 3);
    EXPECT_EQ(t.SmartPad().Bookmarks[0].Number, 3u);
    EXPECT_EQ(t.SmartPad().Bookmarks[0].Position, QPoint(4, 17));
    EXPECT_EQ(t.SmartPad().Bookmarks[2].Number, 9u);
    EXPECT_EQ(t.SmartPad().Bookmarks[2].Position, QPoint(12, 800));
    EXPECT_EQ(t.ToDoList().Height, 333u);
    EXPECT_EQ(t.ToDoList().Width, 444u);
    EXPECT_EQ(t.ToDoList().FontSize, 9u);
    EXPECT_TRUE(t.ToDoList().HotKey);
    EXPECT_EQ(t.ToDoList().HotKeyModifier, 1);
    EXPECT_EQ(t.ToDoList().HotKeyVirtualKey, 66u);
    EXPECT_EQ(t.TextEditor().Height, 555u);
    EXPECT_EQ(t.TextEditor().Width, 666u);
    EXPECT_EQ(t.TextEditor().FontSize, 11u);
    EXPECT_EQ(t.CustomColors(), s.CustomColors());
    EXPECT_EQ(FHost.FColors, s.CustomColors());
    EXPECT_EQ(t.ImageEditor().Height, 777u);
    EXPECT_EQ(t.ImageEditor().Width, 888u);
    EXPECT_FALSE(t.ImageEditor().AutoFit);
    EXPECT_EQ(t.MacroEditor().Height, 456u);
    EXPECT_EQ(t.MacroEditor().Width, 654u);
    EXPECT_EQ(t.MacroEditor().FontSize, 16u);
    EXPECT_EQ(t.MacroEditor().Logs, 150u);
    EXPECT_TRUE(FHost.FMessages.isEmpty());

    // Stored names as other versions expect them.
    const QByteArray file = ReadFile();
    // The fourth version part is dropped, the section is spelled "enviroment", a bool is stored as
    // False, and a bookmark stores x as Char and y as Line.
    EXPECT_TRUE(file.contains("<version>4.0.0</version>"));
    EXPECT_TRUE(file.contains("<enviroment>"));
    EXPECT_TRUE(file.contains("<autofit>False</autofit>"));
    EXPECT_TRUE(file.contains("<bookmark  id=\"3\" Line=\"17\" Char=\"4\"/>"));
    // Entries holding a space or a quote are quoted with their inner quotes doubled, and the empty
    // last entry leaves a trailing comma.
    EXPECT_TRUE(file.contains("<custom>ColorA=FFFFFF,ColorB=00FF00,\"Color C=\"\"x\"\"\",</custom>"));
}

// The encryption salt and vector stay out of the file until one is set, so the built-in values
// keep serving every macro text encrypted so far; so does the macro server, whose built-in
// address may change with a build.
TEST_F(SettingsTest, EncryptionSaltAndVectorOnlyWhenSet)
{
    TSettings s(File(), QStringLiteral("4.0.0.57"), &FHost);
    s.Load();
    EXPECT_TRUE(s.EncryptionSalt.isEmpty());
    EXPECT_TRUE(s.MacroServer.isEmpty());
    ASSERT_TRUE(s.Save());
    // With empty values, a save writes neither an encryption nor a macroserver element.
    EXPECT_FALSE(ReadFile().contains("encryption"));
    EXPECT_FALSE(ReadFile().contains("macroserver"));
    s.EncryptionSalt = QStringLiteral("00112233445566778899AABBCCDDEEFF00112233445566778899AABBCCDDEEFF");
    s.EncryptionVector = QStringLiteral("000102030405060708090A0B0C0D0E0F");
    s.MacroServer = QStringLiteral("makros.example");
    ASSERT_TRUE(s.Save());
    EXPECT_TRUE(ReadFile().contains("<macroserver>makros.example</macroserver>"));
    // Once they are set, salt, vector and server all survive a reload.
    TSettings t(File(), QStringLiteral("4.0.0.57"), &FHost);
    t.Load();
    EXPECT_EQ(t.EncryptionSalt, s.EncryptionSalt);
    EXPECT_EQ(t.EncryptionVector, s.EncryptionVector);
    EXPECT_EQ(t.MacroServer, s.MacroServer);
}

TEST(Settings, DelimitedText)
{
    // Each row checks both directions: list to text and text back to list.
    struct Row { const char *name; QStringList list; const char *text; };
    const Row rows[] = {
        {"plain", {QStringLiteral("ColorA=FFFFFF"), QStringLiteral("ColorB=0")}, "ColorA=FFFFFF,ColorB=0"},
        {"quoted when needed", {QStringLiteral("a b"), QStringLiteral("c,d"), QStringLiteral("e\"f")}, "\"a b\",\"c,d\",\"e\"\"f\""},
        {"empty last entry", {QStringLiteral("a"), QString()}, "a,"},
        {"empty", {}, ""},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(DelimitedText(row.list), QString::fromUtf8(row.text));
        EXPECT_EQ(FromDelimitedText(QString::fromUtf8(row.text)), row.list);
    }
    // The reader also splits on spaces outside quotes and skips the space after a comma, so "a b,
    // c" gives three entries; DelimitedText therefore quotes "a b" to keep it as one entry.
    EXPECT_EQ(FromDelimitedText(QStringLiteral("a b, c")),
              (QStringList{QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("c")}));
    // A NUL in a damaged settings file once kept the reader at the same place forever.
    EXPECT_EQ(FromDelimitedText(QString::fromLatin1("co\0\0x,y", 7)),
              (QStringList{QStringLiteral("co"), QStringLiteral("x"), QStringLiteral("y")}));
}

TEST_F(SettingsTest, FailedSaveKeepsTheOldFile)
{
    TSettings s(File(), QStringLiteral("4.0.0.57"), &FHost);
    s.Load();
    ASSERT_TRUE(s.Save());
    const QByteArray before = ReadFile();
    // 5000 characters make the new content far larger than the old file, so a limit of the old
    // size plus 100 bytes makes the write fail partway.
    s.SmartPad().SearchTextHistory = QString(5000, u'x');
    for (const ziventest::TSaveFault fault : {ziventest::sfFolderReadOnly, ziventest::sfFileSizeLimit}) {
        SCOPED_TRACE(ziventest::SaveFaultName(fault));
        // Under each fault the save must report failure, the old bytes must stay, and no extra
        // file may be left in the folder.
        EXPECT_FALSE(ziventest::SaveUnderFault(fault, FDir.path(), before.size() + 100,
                                               [&] { return s.Save(); }));
        EXPECT_EQ(ReadFile(), before);
        EXPECT_EQ(ziventest::FolderEntries(FDir.path()), QStringList{QStringLiteral("ziven.cfg")});
    }
    // No host is given and the folder does not exist; Save fails and leaves a non-empty error
    // text.
    TSettings unwritable(QStringLiteral("/nonexistent/ziven.cfg"), QStringLiteral("4.0.0.57"));
    EXPECT_FALSE(unwritable.Save());
    EXPECT_FALSE(unwritable.SaveError().isEmpty());
}
