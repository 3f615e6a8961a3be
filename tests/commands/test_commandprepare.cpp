/*
 * Tests the static TCommandList helpers that split a command's Execute text into a target and
 * parameters, fill its {n} placeholders from the typed line, tokenize typed parameters, build a
 * command from free text and classify targets as programs or macros. The Shift key is read through
 * a test hook, which THeldShift installs for one row at a time. The program rows create real files
 * in a temporary folder so that the executable bit and the file content are both tested.
 */
#include <commands/commandlist.h>

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

// Readable failure output for QString values.
static void PrintTo(const QString &text, std::ostream *os) { *os << '"' << text.toStdString() << '"'; }

using namespace ziven;

namespace {

QString Str(const char *text) { return QString::fromUtf8(text); }

// Always reports a held key; it is passed as a plain function pointer to the hook.
bool ShiftDown() { return true; }

// Installs a held Shift key for the lifetime of the guard.
struct THeldShift
{
    // Passing nullptr removes the hook; the destructor does this so later rows and tests see no
    // held Shift.
    explicit THeldShift(bool held) { TCommandList::SetShiftKeyTest(held ? ShiftDown : nullptr); }
    ~THeldShift() { TCommandList::SetShiftKeyTest(nullptr); }
};

} // namespace

TEST(CommandPrepare, PrepareExecute)
{
    // The line holds the whole typed text, with the shortcut as its first word, so "sc foo"
    // supplies "foo" as parameter 1.
    struct Row {
        const char *name;
        const char *execute;
        const char *line;
        bool ignoreParams;
        bool shift;
        bool result;
        const char *target;
        const char *params;
    };
    // Examples from the rows: a quoted target is split off even with text glued after it, a
    // missing placeholder gives false (with "copy {1} {2}" and "cp a" the target is "copy" and the
    // parameters "a {2}"), typed tokens beyond the placeholders are dropped, and ignore mode
    // removes the placeholders and passes the typed text as parameters.
    const Row rows[] = {
        {"quoted target with fixed parameters", R"("/opt/app/p" -x {1})", "sc foo", false, false, true, "/opt/app/p", "-x foo"},
        {"quoted target as before", R"("C:\p.exe" -x {1})", "sc foo", false, false, true, R"(C:\p.exe)", "-x foo"},
        {"quoted target, typed appended", R"("/opt/app/p" -x)", "sc a b", false, false, true, "/opt/app/p", "-x a b"},
        {"leading blank before the quote", R"(  "/opt/app/p" x)", "sc", false, false, true, "/opt/app/p", "x"},
        {"glued character kept", R"("C:\p.exe"/s)", "sc", false, false, true, R"(C:\p.exe)", "/s"},
        {"quote inside a web address", R"(http://h/?q="{1}")", "g foo", false, false, true, R"(http://h/?q="foo")", ""},
        {"quoted argument of a program", R"(/opt/tool/run "{1}")", "t foo bar", false, false, true, R"(/opt/tool/run "foo")", ""},
        {"unclosed quote stays whole", R"("/opt/app/p -x)", "sc a", false, false, true, R"("/opt/app/p -x)", "a"},
        {"program and placeholder split", "notepad.exe {1}", "np readme.txt", false, false, true, "notepad.exe", "readme.txt"},
        {"leading blanks before a program", "  notepad.exe {1}", "np readme.txt", false, false, true, "notepad.exe", "readme.txt"},
        {"parameters missing", "copy {1} {2}", "cp", false, false, false, "copy {1} {2}", ""},
        {"one of two parameters", "copy {1} {2}", "cp a", false, false, false, "copy", "a {2}"},
        {"quoted token is one token", "notepad.exe {1}", R"(np "my file.txt")", false, false, true, "notepad.exe", "my file.txt"},
        {"only the second placeholder", "run {2}", "r a b", false, false, true, "run", "b"},
        {"tokens beyond the placeholders dropped", "tool {1}", "t a b c", false, false, true, "tool", "a"},
        {"no placeholders", "xdg-open /tmp", "o", false, false, true, "xdg-open /tmp", ""},
        {"typed placeholder text is kept", "echo {1} {2}", "e {2} x", false, false, true, "echo", "{2} x"},
        {"placeholder glued to text", "http://s/?q={1}&x=1", "s word", false, false, true, "http://s/?q=word&x=1", ""},
        {"Shift removes placeholders", "notepad.exe {1}", R"(np "a b" c)", false, true, true, "notepad.exe", R"("a b" c)"},
        {"Shift on a quoted target", R"("/opt/app/p" -x {1} {2})", "sc a", false, true, true, "/opt/app/p", "-x a"},
        {"ignore mode", "prog {1} -x", "p foo", true, false, true, "prog  -x", "foo"},
        {"ignore mode without line", R"("/opt/app/p" {1})", "", true, false, true, "/opt/app/p", ""},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        // Declared in the loop, so each row installs and removes its own Shift state.
        const THeldShift shift(row.shift);
        TCommandItem command;
        command.Execute = Str(row.execute);
        // Both outputs start as "stale", so every row, including the failing ones, shows that both
        // are overwritten.
        QString params = QStringLiteral("stale"), execute = QStringLiteral("stale");
        EXPECT_EQ(TCommandList::PrepareExecute(command, Str(row.line), row.ignoreParams, params, execute), row.result);
        EXPECT_EQ(execute, Str(row.target));
        EXPECT_EQ(params, Str(row.params));
    }
}

TEST(CommandPrepare, ParamTokens)
{
    struct Row { const char *typed; QStringList tokens; };
    // Quotes group blanks into one token, quoted text glued to a word joins it ("a"b gives ab),
    // empty quotes give no token, quoted text is trimmed, and an unclosed quote runs to the end.
    const Row rows[] = {
        {R"(a "b c" d)", {Str("a"), Str("b c"), Str("d")}},
        {R"("a"b)", {Str("ab")}},
        {"  a   b ", {Str("a"), Str("b")}},
        {R"("unclosed x)", {Str("unclosed x")}},
        {R"(a "" b)", {Str("a"), Str("b")}},
        {R"(" a ")", {Str("a")}},
        {"", {}},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.typed);
        EXPECT_EQ(TCommandList::ParamTokens(Str(row.typed)), row.tokens);
    }
}

TEST(CommandPrepare, PrepareCommand)
{
    TCommandItem expected;
    expected.Execute = Str("ls -l /tmp");
    // The whole item is compared, so PrepareCommand must trim the blanks and the tab and leave
    // every other field at its default.
    EXPECT_EQ(TCommandList::PrepareCommand(Str("  ls -l /tmp \t")), expected);
}

TEST(CommandPrepare, ProgramsAndMacros)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    // Writes the content, optionally adds the owner execute bit, and returns the full path for the
    // rows below.
    const auto makeFile = [&dir](const char *name, const QByteArray &content, bool executable) {
        const QString path = dir.filePath(Str(name));
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(content);
        file.close();
        if (executable)
            file.setPermissions(file.permissions() | QFile::ExeOwner);
        return path;
    };
    const QString script = makeFile("tool", "#!/bin/sh\necho hi\n", true);
    const QString textWithBit = makeFile("notes", "just text\n", true);
    const QString scriptWithoutBit = makeFile("plain", "#!/bin/sh\n", false);

    struct Row { QString execute; bool program; };
    // Names count as programs by suffix in any case, web addresses never do, a bare name without a
    // suffix needs to be found on PATH, and an existing file needs both the execute bit and script
    // content: the text file with the bit and the script without it are both rejected.
    const Row programs[] = {
        {Str("notepad.exe"), true},
        {Str("C:\\TOOLS\\RUN.BAT"), true},
        {Str("setup.com"), true},
        {Str("build.sh"), true},
        {Str("Editor.AppImage"), true},
        {Str("http://host/file.exe"), false},
        {Str("HTTPS://host/x.bat"), false},
        {Str("readme.txt"), false},
        {Str("sh"), true}, // found on PATH
        {Str("no-such-program-zq7"), false},
        {Str("/bin/sh"), true},
        {script, true},
        {textWithBit, false},
        {scriptWithoutBit, false},
        {QString(), false},
    };
    for (const Row &row : programs) {
        SCOPED_TRACE(row.execute.toStdString());
        EXPECT_EQ(TCommandList::IsExecuteable(row.execute), row.program);
    }

    // Only a bare name ending in .zvm, in any case, counts as a macro; a path with folders, a web
    // address or a longer suffix does not.
    const Row macros[] = {
        {Str("tool.zvm"), true},
        {Str("TOOL.ZVM"), true},
        {Str("/home/u/tool.zvm"), false}, // started like a document
        {Str("http://host/tool.zvm"), false},
        {Str("tool.zvmx"), false},
    };
    for (const Row &row : macros) {
        SCOPED_TRACE(row.execute.toStdString());
        EXPECT_EQ(TCommandList::IsMacro(row.execute), row.program);
    }
}
