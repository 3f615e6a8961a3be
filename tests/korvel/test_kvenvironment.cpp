/*
 * Tests the static TKVEnvironment helpers against the real system. Areas covered are command-line
 * switches, the flag store, running programs and capturing their output, and opening documents
 * through desktop entries and mimeapps.list. Further tests cover file copy, move and delete with
 * backups and the trash, folder and host facts, ODBC sources, desktop calls with no desktop, and
 * lock files. Tests that read user configuration point XDG and ODBC environment variables at
 * temporary folders, and helper scripts report what they received by writing to the file named in
 * ZV_OUT. Tests that change process-wide state set it back at the end.
 */
#include <korvel/kvenvironment.h>

#include <korvel/desktopentry.h>

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace korvel;
using TKV = TKVEnvironment;

namespace {

// Creates the parent folders first, and reports false if the file can't be opened or the write
// comes up short.
bool WriteFile(const QString &path, const QByteArray &bytes)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return false;
    return file.write(bytes) == bytes.size();
}

// Returns empty bytes on failure, so a missing file compares equal to empty content.
QByteArray ReadFile(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Collects what the RunCaptured callbacks deliver: the joined text, the number of callback calls
// and the overall result.
struct TCaptured
{
    bool Ok = false;
    QString Text;
    int Chunks = 0;
};

// Each callback call appends its text and counts one chunk.
TCaptured Capture(const QString &commandLine, const QStringList &args = {})
{
    TCaptured result;
    result.Ok = TKV::RunCaptured(commandLine, args, [&](const QString &text) {
        result.Text += text;
        ++result.Chunks;
    });
    return result;
}

} // namespace

TEST(Environment, GetParamValueMatchesByPrefixIgnoringCase)
{
    // args[0] is the program itself; note the two /run= entries and the trailing space in the
    // first one.
    const QStringList args{QStringLiteral("ziven"), QStringLiteral("/RUN=calc "), QStringLiteral("/run=second"),
                           QStringLiteral("/runner"), QStringLiteral("/Standalone")};
    struct Row { const char *sw; const char *expected; };
    // Matching is by prefix, ignoring case, and the value is whatever follows the switch, trimmed;
    // when the switch is absent, the given default comes back.
    const Row rows[] = {
        {"/run=", "calc"},          // upper case, trimmed, first match wins
        {"/standalone", ""},        // present without value
        {"/datafolder=", "?"},      // absent
        {"/runner", ""},
        {"ziven", "?"},             // the program itself is no argument
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.sw);
        EXPECT_EQ(TKV::GetParamValue(args, QString::fromUtf8(row.sw), QStringLiteral("?")), QString::fromUtf8(row.expected));
    }
    // "/run" without "=" does not match "/run=".
    EXPECT_EQ(TKV::GetParamValue({QStringLiteral("ziven"), QStringLiteral("/run")}, QStringLiteral("/run="), QStringLiteral("?")),
              QStringLiteral("?"));
}

TEST(Environment, FlagStoreOneShotAndKeep)
{
    // In one-shot mode, reading a flag removes it unless the third argument asks to keep it; flag
    // names ignore case.
    TKV::SetFlagOneShot(true);
    TKV::SetFlag(QStringLiteral("CommandListValidated"), true);
    EXPECT_TRUE(TKV::GetFlag(QStringLiteral("commandlistvalidated"), false, true)); // kept
    EXPECT_TRUE(TKV::GetFlag(QStringLiteral("CommandListValidated"), false));       // read and deleted
    EXPECT_FALSE(TKV::GetFlag(QStringLiteral("CommandListValidated"), false));
    // Outside one-shot mode a flag stays until DeleteFlag, after which the caller's default comes
    // back.
    TKV::SetFlagOneShot(false);
    TKV::SetFlag(QStringLiteral("A"), true);
    TKV::SetFlag(QStringLiteral("a"), false); // replaces, case-insensitive
    EXPECT_FALSE(TKV::GetFlag(QStringLiteral("A"), true));
    EXPECT_FALSE(TKV::GetFlag(QStringLiteral("A"), true)); // still there
    TKV::DeleteFlag(QStringLiteral("A"));
    EXPECT_TRUE(TKV::GetFlag(QStringLiteral("A"), true));
    // Leaves one-shot mode on, the setting this test started with.
    TKV::SetFlagOneShot(true);
}

TEST(Environment, RunCapturedTable)
{
    // The child's input is the null device: "cat" ends at once instead of eating its output.
    QElapsedTimer timer;
    // The 10-second bound on the timer catches a child that waits for input.
    timer.start();
    TCaptured cat = Capture(QStringLiteral("sh -c 'cat; printf ende'"));
    EXPECT_TRUE(cat.Ok);
    EXPECT_EQ(cat.Text, QStringLiteral("ende"));
    EXPECT_LT(timer.elapsed(), 10000);

    // Output written just before the end is read to the last line.
    TCaptured lines = Capture(QStringLiteral("seq 1 100000"));
    // The 100000 lines arrive over several callbacks, and none is lost at the end.
    ASSERT_TRUE(lines.Ok);
    const QStringList split = lines.Text.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    ASSERT_EQ(split.size(), 100000);
    EXPECT_EQ(split.last(), QStringLiteral("100000"));
    EXPECT_GT(lines.Chunks, 1);

    // One write of 3,000 "ä" crosses many 2048-byte reads inside a character.
    QTemporaryDir dir;
    // Each ä is two bytes in UTF-8, so the file holds 6000 bytes.
    const QString umlauts = QString(3000, QChar(0xE4));
    ASSERT_TRUE(WriteFile(dir.filePath(QStringLiteral("u.txt")), umlauts.toUtf8()));
    // "%s" in the command line is replaced by the argument, here the file's path.
    TCaptured text = Capture(QStringLiteral("cat %s"), {dir.filePath(QStringLiteral("u.txt"))});
    // A character split across reads must be joined again, not replaced by U+FFFD.
    EXPECT_FALSE(text.Text.contains(QChar(0xFFFD)));
    EXPECT_EQ(text.Text, umlauts);

    // Standard error is captured as well, and the exit code is kept for LastExitCode.
    EXPECT_TRUE(Capture(QStringLiteral("sh -c 'echo err >&2; exit 7'")).Text == QStringLiteral("err\n"));
    EXPECT_EQ(TKV::LastExitCode(), 7);
    // A program that can't start and an empty command line both fail.
    EXPECT_FALSE(Capture(QStringLiteral("/nonexistent/program")).Ok);
    EXPECT_FALSE(Capture(QString()).Ok);
}

TEST(Environment, ExecuteStartsProgramsWithoutAShell)
{
    QTemporaryDir dir;
    const QString marker = dir.filePath(QStringLiteral("marker"));
    const QString out = dir.filePath(QStringLiteral("args"));
    // Parameters are split by the quoting rules and passed as arguments; ";" is no command separator.
    const QString script = dir.filePath(QStringLiteral("echo.sh"));
    // The script prints each argument in brackets into the file named by ZV_OUT, then exits with
    // 5.
    ASSERT_TRUE(WriteFile(script, "#!/bin/sh\nfor a in \"$@\"; do printf '[%s]' \"$a\"; done > \"$ZV_OUT\"\nexit 5\n"));
    // The owner gets execute permission, so the script can be started directly.
    QFile::setPermissions(script, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    qputenv("ZV_OUT", out.toUtf8());
    int polls = 0;
    // Execute returns true even though the program exits with 5; the exit code is read separately.
    EXPECT_TRUE(TKV::Execute(script, QStringLiteral("\"a b\" c; touch ") + marker, TKV::svOpen, {},
                             [&] { ++polls; }, true));
    EXPECT_EQ(TKV::LastExitCode(), 5);
    EXPECT_EQ(QString::fromUtf8(ReadFile(out)), QStringLiteral("[a b][c;][touch][") + marker + QStringLiteral("]"));
    // No shell ran, so the touch never happened.
    EXPECT_FALSE(QFile::exists(marker));

    // A bare name is looked up on PATH.
    EXPECT_TRUE(TKV::Execute(QStringLiteral("true"), {}, TKV::svOpen, {}, {}, true));
    // An empty name, a missing file, and svFind on a program all fail.
    EXPECT_FALSE(TKV::Execute(QString()));
    EXPECT_FALSE(TKV::Execute(dir.filePath(QStringLiteral("missing"))));
    EXPECT_FALSE(TKV::Execute(script, {}, TKV::svFind));
}

TEST(Environment, ExecuteOpensDocumentsWithTheDefaultApplication)
{
    QTemporaryDir dir;
    const QString data = dir.filePath(QStringLiteral("data"));
    const QString config = dir.filePath(QStringLiteral("config"));
    // The data and config homes point into the temporary folder, and XDG_CONFIG_DIRS at a folder
    // that doesn't exist, so only the files written here decide the default application.
    qputenv("XDG_DATA_HOME", data.toUtf8());
    qputenv("XDG_CONFIG_HOME", config.toUtf8());
    qputenv("XDG_CONFIG_DIRS", dir.filePath(QStringLiteral("none")).toUtf8());
    const QString recorder = dir.filePath(QStringLiteral("recorder"));
    const QString out = dir.filePath(QStringLiteral("opened"));
    ASSERT_TRUE(WriteFile(recorder, "#!/bin/sh\nprintf '%s' \"$1\" > \"$ZV_OUT\"\n"));
    QFile::setPermissions(recorder, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    qputenv("ZV_OUT", out.toUtf8());
    // The recorder entry takes one file through %f; QuoteExec makes the program path fit for the
    // Exec line.
    ASSERT_TRUE(desktopentry::Write(data + QStringLiteral("/applications/recorder.desktop"),
                                    {{QStringLiteral("Type"), QStringLiteral("Application")},
                                     {QStringLiteral("Name"), QStringLiteral("Recorder")},
                                     {QStringLiteral("Exec"), desktopentry::QuoteExec({recorder}) + QStringLiteral(" %f")}}));
    // The first listed entry doesn't exist, so the lookup must go on to recorder.desktop.
    ASSERT_TRUE(WriteFile(config + QStringLiteral("/mimeapps.list"),
                          "[Default Applications]\ntext/plain=missing.desktop;recorder.desktop\n"));

    const QString document = dir.filePath(QStringLiteral("notiz mit blank.txt"));
    ASSERT_TRUE(WriteFile(document, "hallo"));
    // The document name contains spaces, and the recorder must receive it as one argument.
    EXPECT_TRUE(TKV::Execute(document, {}, TKV::svOpen, {}, {}, true));
    EXPECT_EQ(QString::fromUtf8(ReadFile(out)), document);

    // Web addresses go to the handler of their scheme.
    ASSERT_TRUE(WriteFile(config + QStringLiteral("/mimeapps.list"),
                          "[Default Applications]\ntext/plain=recorder.desktop\nx-scheme-handler/https=recorder.desktop\n"));
    // The handler receives the whole address, spaces included, as one argument, while a scheme
    // with no handler fails.
    EXPECT_TRUE(TKV::Execute(QStringLiteral("https://example.org/?q=a b"), {}, TKV::svOpen, {}, {}, true));
    EXPECT_EQ(QString::fromUtf8(ReadFile(out)), QStringLiteral("https://example.org/?q=a b"));
    EXPECT_FALSE(TKV::Execute(QStringLiteral("gopher://example.org/"), {}, TKV::svOpen, {}, {}, true));

    // Extensions match with or without a leading dot and in any case; an empty one is never
    // registered.
    EXPECT_TRUE(TKV::ExtensionRegistered(QStringLiteral("txt")));
    EXPECT_TRUE(TKV::ExtensionRegistered(QStringLiteral(".TXT")));
    EXPECT_FALSE(TKV::ExtensionRegistered(QStringLiteral(".zvm")));
    EXPECT_FALSE(TKV::ExtensionRegistered(QString()));
}

TEST(Environment, SplitCommandLine)
{
    struct Row { const char *text; QStringList expected; };
    // Outside quotes a backslash escapes a space, but it is kept before an ordinary letter. An
    // empty quoted pair gives an empty argument, an unterminated quote takes the rest of the text,
    // and empty input gives no arguments.
    const Row rows[] = {
        {"a  b", {"a", "b"}},
        {"\"a b\" c", {"a b", "c"}},
        {"sh -c 'cat; printf ende'", {"sh", "-c", "cat; printf ende"}},
        {"\"say \\\"hi\\\"\"", {"say \"hi\""}},
        {"a\\ b c\\d", {"a b", "c\\d"}},
        {"\"\" x", {"", "x"}},
        {"'open", {"open"}},
        {"", {}},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.text);
        EXPECT_EQ(TKV::SplitCommandLine(QString::fromUtf8(row.text)), row.expected);
    }
}

TEST(DesktopEntry, ExecQuotingRoundTrip)
{
    const QStringList argv{QStringLiteral("/opt/Zi ven/ziven"), QStringLiteral("/datafolder=/tmp/a b%c"),
                           QStringLiteral("q\"uote`tick$dollar\\back"), QStringLiteral("%f"), QStringLiteral(""),
                           QStringLiteral("tab\there")};
    // The argv mixes spaces, a percent sign, a literal "%f", shell-special characters, an empty
    // string and a tab.
    const QString exec = desktopentry::QuoteExec(argv);
    const auto split = desktopentry::SplitExec(exec);
    ASSERT_TRUE(split.has_value());
    // Quoting doubles each % in the arguments, so the literal "%f" comes back as itself and the
    // file list is never inserted.
    EXPECT_EQ(desktopentry::ExpandExec(*split, {QStringLiteral("/not/used")}), argv);
    EXPECT_EQ(desktopentry::QuoteExec({QStringLiteral("/datafolder=/tmp/a b%c")}),
              QStringLiteral("\"/datafolder=/tmp/a b%%c\""));
    // Inside quotes, the quote and the backslash each get a backslash. That text then gets the
    // key-file string escaping, which doubles every backslash, so a"b\c becomes the line shown.
    EXPECT_EQ(desktopentry::QuoteExec({QStringLiteral("a\"b\\c")}), QStringLiteral("\"a\\\\\"b\\\\\\\\c\""));
    // An unterminated quote makes the line invalid.
    EXPECT_FALSE(desktopentry::SplitExec(QStringLiteral("prog \"open")).has_value());
    // Hand-written lines with field codes.
    const auto handWritten = desktopentry::SplitExec(QStringLiteral("editor --new %U %%x"));
    ASSERT_TRUE(handWritten.has_value());
    // %U inserts all given files as separate arguments, and %% gives a single %.
    EXPECT_EQ(desktopentry::ExpandExec(*handWritten, {QStringLiteral("a"), QStringLiteral("b")}),
              (QStringList{QStringLiteral("editor"), QStringLiteral("--new"), QStringLiteral("a"), QStringLiteral("b"),
                           QStringLiteral("%x")}));
}

TEST(Environment, CreateShortcutWritesADesktopEntry)
{
    QTemporaryDir dir;
    const QString link = dir.filePath(QStringLiteral("links/Ziven.desktop"));
    // Both the program path and one argument contain spaces; the arguments text is split by the
    // command-line rules.
    ASSERT_TRUE(TKV::CreateShortcut(QStringLiteral("/opt/z i/ziven"), QStringLiteral("/standalone \"/datafolder=/a b\""),
                                    QStringLiteral("Ziven"), link));
    const auto keys = desktopentry::ReadGroup(link);
    EXPECT_EQ(desktopentry::Value(keys, QStringLiteral("Type")), QStringLiteral("Application"));
    EXPECT_EQ(desktopentry::Value(keys, QStringLiteral("Comment")), QStringLiteral("Ziven"));
    // Path is the folder that holds the program.
    EXPECT_EQ(desktopentry::Value(keys, QStringLiteral("Path")), QStringLiteral("/opt/z i"));
    // ReadGroup already undid the string escapes; split the raw line again from the file.
    const QString raw = QString::fromUtf8(ReadFile(link));
    const qsizetype at = raw.indexOf(QStringLiteral("Exec="));
    // The value runs from just after "Exec=", five characters, to the end of its line.
    const QString value = raw.mid(at + 5, raw.indexOf(QLatin1Char('\n'), at) - at - 5);
    const auto argv = desktopentry::SplitExec(value);
    ASSERT_TRUE(argv.has_value());
    EXPECT_EQ(desktopentry::ExpandExec(*argv, {}),
              (QStringList{QStringLiteral("/opt/z i/ziven"), QStringLiteral("/standalone"), QStringLiteral("/datafolder=/a b")}));
}

TEST(Environment, FileOperations)
{
    QTemporaryDir dir;
    const QString folder = dir.filePath(QStringLiteral("target"));
    ASSERT_TRUE(WriteFile(folder + QStringLiteral("/other1.txt"), "1"));
    ASSERT_TRUE(WriteFile(folder + QStringLiteral("/other2.txt"), "2"));
    const QString source = dir.filePath(QStringLiteral("source.txt"));
    ASSERT_TRUE(WriteFile(source, "neu"));

    // Copying into a folder leaves everything else in it alone.
    ASSERT_TRUE(TKV::FileCopy(source, folder, false, false));
    EXPECT_EQ(ReadFile(folder + QStringLiteral("/source.txt")), "neu");
    EXPECT_EQ(ReadFile(folder + QStringLiteral("/other1.txt")), "1");
    EXPECT_EQ(ReadFile(folder + QStringLiteral("/other2.txt")), "2");

    // With backup the old target survives as ".bak".
    ASSERT_TRUE(WriteFile(source, "neuer"));
    // The backup replaces the target's extension, so source.txt is kept as source.bak.
    ASSERT_TRUE(TKV::FileCopy(source, folder + QStringLiteral("/source.txt"), false, true));
    EXPECT_EQ(ReadFile(folder + QStringLiteral("/source.txt")), "neuer");
    EXPECT_EQ(ReadFile(folder + QStringLiteral("/source.bak")), "neu");

    // The stream copy: backup by moving, progress up to 100, other files untouched.
    int last = -1;
    // StreamCopy makes its backup by moving the target aside and reports progress in percent.
    ASSERT_TRUE(TKV::StreamCopy(source, folder + QStringLiteral("/other1.txt"), true, [&](int p) { last = p; }));
    EXPECT_EQ(last, 100);
    EXPECT_EQ(ReadFile(folder + QStringLiteral("/other1.txt")), "neuer");
    EXPECT_EQ(ReadFile(folder + QStringLiteral("/other1.bak")), "1");
    EXPECT_EQ(ReadFile(folder + QStringLiteral("/other2.txt")), "2");
    EXPECT_FALSE(TKV::StreamCopy(source, QStringLiteral("a.b"), false)); // target name too short

    ASSERT_TRUE(TKV::FileMove(source, dir.filePath(QStringLiteral("moved.txt")), false, false));
    EXPECT_FALSE(QFile::exists(source));
    // FileRename takes only the new name, and the file stays in its folder.
    ASSERT_TRUE(TKV::FileRename(dir.filePath(QStringLiteral("moved.txt")), QStringLiteral("renamed.txt"), false));
    EXPECT_EQ(ReadFile(dir.filePath(QStringLiteral("renamed.txt"))), "neuer");
    ASSERT_TRUE(TKV::FileDelete(dir.filePath(QStringLiteral("renamed.txt")), false));
    EXPECT_FALSE(QFile::exists(dir.filePath(QStringLiteral("renamed.txt"))));
    // A missing source fails.
    EXPECT_FALSE(TKV::FileCopy(dir.filePath(QStringLiteral("missing")), folder, false, false));
}

TEST(Environment, UndoableDeleteGoesToTheTrash)
{
    QTemporaryDir dir;
    // With XDG_DATA_HOME in the temporary folder, the trash is at share/Trash, with the file under
    // files and its .trashinfo record under info.
    qputenv("XDG_DATA_HOME", dir.filePath(QStringLiteral("share")).toUtf8());
    QDir().mkpath(dir.filePath(QStringLiteral("share")));
    const QString file = dir.filePath(QStringLiteral("weg.txt"));
    ASSERT_TRUE(WriteFile(file, "x"));
    ASSERT_TRUE(TKV::FileDelete(file, true));
    EXPECT_FALSE(QFile::exists(file));
    EXPECT_EQ(ReadFile(dir.filePath(QStringLiteral("share/Trash/files/weg.txt"))), "x");
    EXPECT_TRUE(QFile::exists(dir.filePath(QStringLiteral("share/Trash/info/weg.txt.trashinfo"))));
}

TEST(Environment, FoldersAndFacts)
{
    QTemporaryDir dir;
    ASSERT_TRUE(WriteFile(dir.filePath(QStringLiteral("file")), " \t Grüße \n"));
    // A symbolic link to the temporary folder itself, used to check following the link versus not
    // following it.
    QFile::link(dir.path(), dir.filePath(QStringLiteral("link")));
    struct Row { const char *name; QString path; bool follow; bool expected; };
    const Row rows[] = {
        {"folder", dir.path(), true, true},
        {"file", dir.filePath(QStringLiteral("file")), true, false},
        {"missing", dir.filePath(QStringLiteral("missing")), true, false},
        {"below a file", dir.filePath(QStringLiteral("file/x")), true, false},
        {"link followed", dir.filePath(QStringLiteral("link")), true, true},
        {"link itself", dir.filePath(QStringLiteral("link")), false, false},
        {"empty", QString(), true, false},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(TKV::DirectoryExists(row.path, row.follow), row.expected);
    }
    // FileToText trims surrounding whitespace and reads UTF-8, falling back for bytes that aren't
    // UTF-8 as the next file shows; a missing file gives an empty string.
    EXPECT_EQ(TKV::FileToText(dir.filePath(QStringLiteral("file"))), QString::fromUtf8("Grüße"));
    ASSERT_TRUE(WriteFile(dir.filePath(QStringLiteral("latin")), "Gr\xFC\xDF" "e"));
    EXPECT_EQ(TKV::FileToText(dir.filePath(QStringLiteral("latin"))), QString::fromUtf8("Grüße"));
    EXPECT_EQ(TKV::FileToText(dir.filePath(QStringLiteral("missing"))), QString());

    // A last part like c.txt is not created, only its folders, while a last part like y becomes a
    // folder itself.
    EXPECT_TRUE(TKV::ForcePath(dir.filePath(QStringLiteral("a/b/c.txt"))));
    EXPECT_TRUE(QFileInfo(dir.filePath(QStringLiteral("a/b"))).isDir());
    EXPECT_FALSE(QFileInfo::exists(dir.filePath(QStringLiteral("a/b/c.txt"))));
    EXPECT_TRUE(TKV::ForcePath(dir.filePath(QStringLiteral("x/y"))));
    EXPECT_TRUE(QFileInfo(dir.filePath(QStringLiteral("x/y"))).isDir());

    const QString own = QFileInfo(QCoreApplication::applicationFilePath()).fileName();
    // The extension is appended to the program's file name, with or without a dot given; the flag
    // chooses the full path over the bare name.
    EXPECT_EQ(TKV::ProgramFileWithExt(QStringLiteral("xml"), false), own + QStringLiteral(".xml"));
    EXPECT_EQ(TKV::ProgramFileWithExt(QStringLiteral(".cfg"), true),
              QCoreApplication::applicationFilePath() + QStringLiteral(".cfg"));
    EXPECT_FALSE(TKV::ComputerName().isEmpty());
    // The computer name is the short host name, without any domain part.
    EXPECT_FALSE(TKV::ComputerName().contains(QLatin1Char('.')));
    EXPECT_FALSE(TKV::UserName().isEmpty());
    EXPECT_TRUE(QFileInfo(TKV::TempFolder()).isDir());
}

TEST(Environment, OdbcSources)
{
    QTemporaryDir dir;
    const QString user = dir.filePath(QStringLiteral("odbc.ini"));
    ASSERT_TRUE(WriteFile(user, "[ODBC Data Sources]\nListed = SQLite3 driver\n\n[Kunden]\nDriver=SQLite3\n"));
    // ODBCINI names the user file and ODBCSYSINI the folder of the system odbc.ini. Both entries
    // in the listing section and section names count, in any case, but the listing section's own
    // name does not.
    qputenv("ODBCINI", user.toUtf8());
    qputenv("ODBCSYSINI", dir.filePath(QStringLiteral("sys")).toUtf8());
    EXPECT_TRUE(TKV::ODBCLinkExists(QStringLiteral("kunden")));
    EXPECT_TRUE(TKV::ODBCLinkExists(QStringLiteral("Listed")));
    EXPECT_FALSE(TKV::ODBCLinkExists(QStringLiteral("ODBC Data Sources")));
    EXPECT_FALSE(TKV::ODBCLinkExists(QStringLiteral("Lieferanten")));
    // The system file is only written now and is still found, so it is read on each call.
    ASSERT_TRUE(WriteFile(dir.filePath(QStringLiteral("sys/odbc.ini")), "[Lieferanten]\nDriver=x\n"));
    EXPECT_TRUE(TKV::ODBCLinkExists(QStringLiteral("Lieferanten")));
}

TEST(Environment, DesktopOperationsWithoutADesktop)
{
    int id = 5;
    QObject receiver;
    // Without a desktop the hot key fails and the id is reset to 0.
    EXPECT_FALSE(TKV::RegisterHotKey(&receiver, id, 3, 0x20));
    EXPECT_EQ(id, 0);
    EXPECT_EQ(TKV::GetWindowHandle(QStringLiteral("x"), TKV::wetTitle), 0u);
    QStringList list;
    EXPECT_FALSE(TKV::WindowList(list));
    EXPECT_FALSE(TKV::IsKeyDown({TKV::kiShift}));
    // An empty key set counts as all keys held.
    EXPECT_TRUE(TKV::IsKeyDown({}));
    TKV::BeginWait();
    TKV::BeginWait();
    TKV::EndWait();
    // BeginWait and EndWait nest like a counter, and extra EndWait calls stop at 0.
    EXPECT_EQ(TKV::WaitNesting(), 1);
    TKV::EndWait();
    TKV::EndWait();
    EXPECT_EQ(TKV::WaitNesting(), 0);
}

TEST(Environment, LocksAndTermination)
{
    QTemporaryDir dir;
    const QString lock = dir.filePath(QStringLiteral("Locks/ziven.lck"));
    const QString other = dir.filePath(QStringLiteral("Locks2/ziven.lck"));
    ASSERT_TRUE(WriteFile(lock, ""));
    ASSERT_TRUE(WriteFile(other, ""));
    ASSERT_TRUE(WriteFile(dir.filePath(QStringLiteral("Locks2/foreign.lck")), ""));
    // Only registered lock files are removed. A folder left empty goes too, while a folder still
    // holding another file stays.
    TKV::RegisterLockFile(lock);
    TKV::RegisterLockFile(other);
    TKV::ClearLocks();
    EXPECT_FALSE(QFileInfo::exists(lock));
    EXPECT_FALSE(QFileInfo::exists(dir.filePath(QStringLiteral("Locks")))); // empty: removed
    EXPECT_FALSE(QFileInfo::exists(other));
    EXPECT_TRUE(QFileInfo::exists(dir.filePath(QStringLiteral("Locks2/foreign.lck")))); // not ours
    // TerminateSelf ends the process, so it runs in a googletest death-test child that must exit
    // with code 1.
    EXPECT_EXIT(TKV::TerminateSelf(), ::testing::ExitedWithCode(1), "");
}

int main(int argc, char **argv)
{
    // The application object must exist before the tests run, since they use
    // QCoreApplication::applicationFilePath.
    QCoreApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
