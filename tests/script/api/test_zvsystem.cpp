// The system and application classes as macros see them: each case is a small macro run
// through the engine, whose WriteLn lines are held against the expected ones. File cases work
// in a temporary folder that the macro reaches as the constant D.
#include <script/api/globalfunctions.h>
#include <script/api/zvapp.h>
#include <script/api/zvlater.h>
#include <script/api/zvsystem.h>
#include <script/api/zvsystemfacts.h>
#include <script/api/zvtext.h>

#include <app/settings.h>
#include <korvel/checksum.h>
#include <korvel/observer.h>
#include <tools/smartpad/smartpadfile.h>
#include <tools/todo/todolist.h>
#include <tools/toolservices.h>

#include <script/engine/engine.h>
#include <script/host/scripttypes.h>

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <unistd.h>

using namespace ziven;

// Prints a QString in quotes so failing comparisons show leading and trailing blanks.
inline void PrintTo(const QString &s, std::ostream *os)
{
    *os << '"' << s.toStdString() << '"';
}

namespace {

// One row for RunTable: a name for SCOPED_TRACE, the macro text, and the WriteLn lines expected in
// order. A body starting with "var " is taken as a whole main block.
struct TMacroCase
{
    const char *Name;
    const char *Body; // statements of the main block
    QStringList Expected;
};

// Registered on FBus for application notifications. It turns each one into
// "typeId,actionId,dataPtr" so tests can compare the sequence as strings.
class TBusRecorder : public QObject, public korvel::IKVObServerClient
{
public:
    void ObServerNotification(int typeId, int actionId, std::intptr_t dataPtr) override
    {
        Seen << QStringLiteral("%1,%2,%3").arg(typeId).arg(actionId).arg(dataPtr);
    }
    QStringList Seen;
};

// Fixture whose services point at its own members, with the engine built lazily by Run. Tests that
// change FServices itself reset FEngine so that Build copies the new values.
class ZVSystem : public testing::Test
{
protected:
    // Wires the services before any Build, because Build copies FServices into the TZVApp. The
    // pointers it sets (settings, bus, working folder) stay live, so later changes to FSettings or
    // FWorkingDir reach scripts without a rebuild.
    void SetUp() override
    {
        ASSERT_TRUE(FDir.isValid());
        FServices.Settings = &FSettings;
        FServices.ObServer = &FBus;
        FServices.WorkingDir = &FWorkingDir;
        FBus.RegisterNotifications(&FRecorder, {korvel::otApplication});
    }

    // The engine with the classes, WriteLn and the two globals; services as the test set them.
    void Build()
    {
        // A new engine each time; the registrations below must all precede Run, which compiles
        // against this host.
        FEngine = std::make_unique<zvengine::TEngine>();
        zvengine::THost &host = FEngine->Host();
        DeclareScriptTypes(host);
        RegisterSystemClasses(host, FServices);
        RegisterTextClasses(host, {});
        RegisterGlobalFunctions(host, {});
        RegisterLaterClasses(host, {});
        // The global ZVStrings is the fixture's FStrings; scripts call ZVStrings.New on it to make
        // lists.
        host.AddVariable(QStringLiteral("ZVStrings"), QStringLiteral("TZVStrings"), static_cast<TZVObject *>(&FStrings));
        // D is the temporary folder without a trailing delimiter, so macros join paths as D +
        // '/name' or D + '\name'.
        host.AddConstant(QStringLiteral("D"), FDir.path());
        host.AddFunction(QStringLiteral("procedure WriteLn(S: string);"),
                         [this](zvengine::TCallContext &c) { FOut << c.Str(0); });
        // Gives 'True' or 'False', the spellings the expected lines use.
        host.AddFunction(QStringLiteral("function BoolToStr(B: Boolean): string;"), [](zvengine::TCallContext &c) {
            c.Return(c.Bool(0) ? QStringLiteral("True") : QStringLiteral("False"));
        });
        // Yields '<missing>' when the file cannot be opened, so an expectation can tell a missing
        // file from an empty one.
        host.AddFunction(QStringLiteral("function ReadFile(F: string): string;"), [](zvengine::TCallContext &c) {
            QFile f(c.Str(0));
            c.Return(f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QStringLiteral("<missing>"));
        });
        // The app gets a copy of FServices, taken now; a change to a service field after this
        // point is seen only after FEngine is reset and Build runs again.
        FApp = std::make_unique<TZVApp>(std::make_shared<const TSystemServices>(FServices), true);
        host.AddVariable(QStringLiteral("ZVApp"), QStringLiteral("TZVApp"), static_cast<TZVObject *>(FApp.get()));
        host.AddVariable(QStringLiteral("ZVSystem"), QStringLiteral("TZVSystem"), static_cast<TZVObject *>(&FSystem));
    }

    // Compiles and runs the statements; the printed lines, or the messages when it fails.
    QStringList Run(const QString &body)
    {
        // Builds on first use, or again after a test has reset FEngine.
        if (!FEngine)
            Build();
        FOut.clear();
        // A body with a var section is a whole main block ending in "end;".
        const QString source = body.startsWith(QLatin1String("var "))
                                   ? body.chopped(1) + QLatin1Char('.')
                                   : QStringLiteral("begin\n") + body + QStringLiteral("\nend.");
        // For example, "var l: TZVStrings; begin ... end;" loses its final ';' and gains '.',
        // ending "end."; other bodies are wrapped in begin and end.
        if (!FEngine->Compile(source)) {
            QStringList m;
            for (const auto &msg : FEngine->Messages())
                m << msg.ToString();
            return m;
        }
        // The error line follows any lines printed before the failure, with an "Error: " prefix,
        // as in "Error: Path is empty".
        if (!FEngine->Run())
            FOut << QStringLiteral("Error: ") + FEngine->RuntimeError().Text;
        return FOut;
    }

    // All rows share one engine and one folder, so a row sees files left by earlier ones; Move's
    // row reads moved.txt made by the row before it.
    void RunTable(const std::vector<TMacroCase> &cases)
    {
        for (const TMacroCase &c : cases) {
            SCOPED_TRACE(c.Name);
            EXPECT_EQ(Run(QString::fromUtf8(c.Body)), c.Expected);
        }
    }

    // Creates any parent folders first, so names like "sub/inner.txt" work; the file is closed
    // when f leaves scope.
    void Write(const QString &name, const QByteArray &bytes)
    {
        QDir(FDir.path()).mkpath(QFileInfo(FDir.filePath(name)).path());
        QFile f(FDir.filePath(name));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(bytes);
    }

    QByteArray Read(const QString &name)
    {
        QFile f(FDir.filePath(name));
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
    }

    // Declared first so the folder exists before SetUp checks it and before D is registered.
    QTemporaryDir FDir;
    TSettings FSettings{QString(), QStringLiteral("4.0.0.1")};
    korvel::TKVObServer FBus;
    TBusRecorder FRecorder;
    QString FWorkingDir;
    TSystemServices FServices;
    TZVSystem FSystem;
    std::unique_ptr<TZVApp> FApp;
    TZVStrings FStrings;
    // Declared after FApp, FSystem and FStrings, so it is destroyed before the objects its host
    // variables point to.
    std::unique_ptr<zvengine::TEngine> FEngine;
    QStringList FOut;
};

// Backup writes name.bak beside the file, replacing its extension. So notes.md's backup overwrites
// notes.bak made from notes.txt ('new' then 'markdown'), and a missing file gives False.
TEST_F(ZVSystem, FileOperationsKeepBackupsUnderTheBakName)
{
    Write(QStringLiteral("notes.txt"), "new");
    Write(QStringLiteral("target.txt"), "old");
    Write(QStringLiteral("notes.md"), "markdown");
    Write(QStringLiteral("sub/inner.txt"), "inner");
    RunTable({
        {"Backup replaces the extension",
         "WriteLn(BoolToStr(ZVSystem.Files.Backup(D + '/notes.txt'))); WriteLn(ReadFile(D + '/notes.bak'));"
         "WriteLn(BoolToStr(ZVSystem.Files.Backup(D + '/notes.md'))); WriteLn(ReadFile(D + '/notes.bak'));"
         "WriteLn(BoolToStr(ZVSystem.Files.Backup(D + '/missing.txt')));",
         {"True", "new", "True", "markdown", "False"}},
        {"Copy with backup keeps the old target as its .bak",
         "WriteLn(BoolToStr(ZVSystem.Files.Copy(D + '/notes.txt', D + '/target.txt', True)));"
         "WriteLn(ReadFile(D + '/target.txt')); WriteLn(ReadFile(D + '/target.bak'));",
         {"True", "new", "old"}},
        {"Copy and Move take files only, and a backslash is a delimiter",
         "WriteLn(BoolToStr(ZVSystem.Files.Copy(D + '\\sub', D + '/sub2', False)));"
         "WriteLn(BoolToStr(ZVSystem.Files.Move(D + '\\sub\\inner.txt', D + '/moved.txt', False, False)));"
         "WriteLn(ReadFile(D + '/moved.txt')); WriteLn(BoolToStr(ZVSystem.Files.Exists(D + '/sub/inner.txt')));"
         "WriteLn(BoolToStr(ZVSystem.Files.Exists(D + '/sub')));",
         {"False", "True", "inner", "False", "False"}},
        {"Move with backup onto an existing target",
         "WriteLn(BoolToStr(ZVSystem.Files.Move(D + '/moved.txt', D + '/notes.txt', True, True)));"
         "WriteLn(ReadFile(D + '/notes.txt')); WriteLn(ReadFile(D + '/notes.bak'));",
         {"True", "inner", "new"}},
        {"Rename keeps a bare new name in the folder",
         "WriteLn(BoolToStr(ZVSystem.Files.Rename(D + '/notes.md', 'renamed.md', False)));"
         "WriteLn(ReadFile(D + '/renamed.md'));",
         {"True", "markdown"}},
    });
}

// Delete refuses folders and DeleteTree refuses files, and each returns False for the wrong kind.
TEST_F(ZVSystem, DeletesGoToTheTrashWhenAsked)
{
    Write(QStringLiteral("gone.txt"), "x");
    Write(QStringLiteral("trashed.txt"), "y");
    Write(QStringLiteral("tree/a/b.txt"), "z");
    Write(QStringLiteral("folder/c.txt"), "w");
    RunTable({
        {"Delete takes files only",
         "WriteLn(BoolToStr(ZVSystem.Files.Delete(D + '/tree', False)));"
         "WriteLn(BoolToStr(ZVSystem.Files.Delete(D + '/gone.txt', False)));"
         "WriteLn(BoolToStr(ZVSystem.Files.Exists(D + '/gone.txt')));",
         {"False", "True", "False"}},
        {"DeleteTree and Path.Delete take folders",
         "WriteLn(BoolToStr(ZVSystem.Files.DeleteTree(D + '/trashed.txt', False, False)));"
         "WriteLn(BoolToStr(ZVSystem.Files.DeleteTree(D + '/tree', True, False)));"
         "WriteLn(BoolToStr(ZVSystem.Path.Exists(D + '/tree')));",
         {"False", "True", "False"}},
    });
    // Into the trash: our own (the test's home is a temporary folder on the same volume).
    const QString trash = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) + QStringLiteral("/Trash/files");
    // With the trash flag, Delete moves the file, and Path.Delete moves the whole folder, into the
    // trash under the temporary home set up by main.
    EXPECT_EQ(Run(QStringLiteral("WriteLn(BoolToStr(ZVSystem.Files.Delete(D + '/trashed.txt', True)));"
                                 "WriteLn(BoolToStr(ZVSystem.Path.Delete(D + '/folder')));")),
              QStringList({"True", "True"}));
    EXPECT_FALSE(QFile::exists(FDir.filePath(QStringLiteral("trashed.txt"))));
    EXPECT_TRUE(QFile::exists(trash + QStringLiteral("/trashed.txt")));
    EXPECT_TRUE(QFile::exists(trash + QStringLiteral("/folder/c.txt")));
}

// The hex digests are uppercase, with 64 digits for SHA2. Checksum is held against the library's
// own Checksum of the same text, and a missing file or a folder gives empty strings.
TEST_F(ZVSystem, FileDigestsAndNames)
{
    Write(QStringLiteral("abc.txt"), "abc");
    RunTable({
        {"digests of the bytes, empty for a missing file",
         "WriteLn(ZVSystem.Files.MD5(D + '/abc.txt')); WriteLn(ZVSystem.Files.SHA2(D + '/abc.txt'));"
         "WriteLn(ZVSystem.Files.Checksum(D + '/abc.txt'));"
         "WriteLn('[' + ZVSystem.Files.MD5(D + '/none') + ZVSystem.Files.SHA2(D) + ZVSystem.Files.Checksum(D + '/none') + ']');",
         {"900150983CD24FB0D6963F7D28E17F72", "BA7816BF8F01CFEA414140DE5DAE2223B00361A396177A9CB410FF61F20015AD",
          korvel::Checksum(u"abc"), "[]"}},
        {"extensions",
         "WriteLn(ZVSystem.Files.ChangeExtension('/a/notes.md', 'txt')); WriteLn(ZVSystem.Files.ChangeExtension('/a/notes.md', '.txt'));"
         "WriteLn(ZVSystem.Files.Extension('C:\\x\\a.tar.gz')); WriteLn('[' + ZVSystem.Path.Extension('/a.b/c') + ']');"
         "WriteLn(ZVSystem.Path.FileName('Daten\\liste.txt'));",
         {"/a/notes.txt", "/a/notes.txt", ".gz", "[]", "liste.txt"}},
    });
}

TEST_F(ZVSystem, FoldersAndPaths)
{
    Write(QStringLiteral("full/x.txt"), "x");
    QDir(FDir.path()).mkpath(QStringLiteral("empty"));
    // 4096 characters in all: '/' followed by 4095 letters.
    const QString longPath = QLatin1Char('/') + QString(4095, QLatin1Char('a'));
    RunTable({
        {"Combine joins with one delimiter; an absolute second path stands alone",
         "WriteLn(ZVSystem.Path.Combine('/a/', 'b')); WriteLn(ZVSystem.Path.Combine('a\\b', 'c'));"
         "WriteLn(ZVSystem.Path.Combine('/a', '/etc')); WriteLn(ZVSystem.Path.Combine('', 'c'));",
         {"/a/b", "a/b/c", "/etc", "c"}},
        {"Name is the folder part",
         "WriteLn(ZVSystem.Path.Name('/a/b/c.txt')); WriteLn(ZVSystem.Path.Name('/a/b/')); WriteLn(ZVSystem.Path.Name('/a'));"
         "WriteLn('[' + ZVSystem.Path.Name('c.txt') + ']');",
         {"/a/b", "/a", "/", "[]"}},
        {"Name stops the macro for an empty path", "WriteLn(ZVSystem.Path.Name(''));", {"Error: Path is empty"}},
        {"Force, Exists, IsEmpty",
         "WriteLn(BoolToStr(ZVSystem.Path.Force(D + '/new/deep'))); WriteLn(BoolToStr(ZVSystem.Path.Exists(D + '\\new\\deep')));"
         "WriteLn(BoolToStr(ZVSystem.Path.IsEmpty(D + '/empty'))); WriteLn(BoolToStr(ZVSystem.Path.IsEmpty(D + '/full')));"
         "WriteLn(BoolToStr(ZVSystem.Path.IsEmpty(D + '/none'))); WriteLn(BoolToStr(ZVSystem.Path.Exists(D + '/full/x.txt')));",
         {"True", "True", "True", "False", "False", "False"}},
        {"drives: C is the root, others do not exist",
         "WriteLn(BoolToStr(ZVSystem.Path.DriveExists('C:\\Windows'))); WriteLn(BoolToStr(ZVSystem.Path.DriveExists('Q:\\')));"
         "WriteLn(BoolToStr(ZVSystem.Path.DriveExists('/usr'))); WriteLn(BoolToStr(ZVSystem.Path.DriveExists('rel')));"
         "WriteLn('[' + ZVSystem.VolumeSerialNumber('Q') + ZVSystem.VolumeName('Q') + ZVSystem.VolumeFileSystem('Q') + ']');",
         {"True", "False", "True", "False", "[]"}},
        {"temporary folder with its delimiter, the same through Folders",
         "WriteLn(BoolToStr(ZVSystem.Path.TempFolder = ZVSystem.Folders.WindowsTemp));"
         "WriteLn(Copy(ZVSystem.Path.TempFolder, Length(ZVSystem.Path.TempFolder), 1));"
         "WriteLn(ZVSystem.Folders.CommonFiles); WriteLn(ZVSystem.Folders.WindowsSystem); WriteLn('[' + ZVSystem.Folders.Favorites + ']');",
         {"True", "/", "/usr/share", "/usr/bin", "[]"}},
    });
    // The full 4096-character path is over the limit; its first 4095 characters are accepted, and
    // Name of '/' plus a bare name is "/".
    EXPECT_EQ(Run(QStringLiteral("WriteLn(ZVSystem.Path.Name('%1'));").arg(longPath)),
              QStringList{"Error: Path is too long (more than 4095 characters)"});
    EXPECT_EQ(Run(QStringLiteral("WriteLn(ZVSystem.Path.Name('%1'));").arg(longPath.left(4095))),
              QStringList{"/"});
    // Personal is the documents folder as the platform reports it under the test's home.
    EXPECT_EQ(Run(QStringLiteral("WriteLn(ZVSystem.Folders.Personal);")),
              QStringList{QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation)});
}

// Scan replaces the container's contents on success, since 'old' is gone from the output. In the
// second row the recursive scan finds A.txt, b.TXT, then sub/d.txt (3), and the '*.*' scan of the
// top folder alone finds A.txt, b.TXT and c.md (also 3).
TEST_F(ZVSystem, ScanFindsFilesByMaskIgnoringCase)
{
    Write(QStringLiteral("b.TXT"), "");
    Write(QStringLiteral("A.txt"), "");
    Write(QStringLiteral("c.md"), "");
    Write(QStringLiteral("sub/d.txt"), "");
    RunTable({
        {"one folder, sorted ignoring case, a backslash before the mask",
         "var l: TZVStrings; i: Integer; begin l := ZVStrings.New; l.Add.Text := 'old';"
         "WriteLn(BoolToStr(ZVSystem.Files.Scan(D + '\\*.txt', False, l))); for i := 0 to l.Count - 1 do WriteLn(ExtractFileName(l.Items[i].Text)); end;",
         {"True", "A.txt", "b.TXT"}},
        {"with the subfolders; *.* is every file",
         "var l: TZVStrings; i: Integer; begin l := ZVStrings.New;"
         "ZVSystem.Files.Scan(D + '/*.txt', True, l); WriteLn(IntToStr(l.Count)); WriteLn(Copy(l.Items[2].Text, Length(D) + 1, 99));"
         "ZVSystem.Files.Scan(D + '/*.*', False, l); WriteLn(IntToStr(l.Count)); end;",
         {"3", "/sub/d.txt", "3"}},
        {"a missing folder or nil leaves the container alone",
         "var l: TZVStrings; begin l := ZVStrings.New; l.Add.Text := 'kept';"
         "WriteLn(BoolToStr(ZVSystem.Files.Scan(D + '/none/*.txt', False, l))); WriteLn(l.Items[0].Text);"
         "WriteLn(BoolToStr(ZVSystem.Files.Scan(D + '/*.txt', False, nil))); WriteLn(BoolToStr(ZVSystem.WindowList(nil))); end;",
         {"False", "kept", "False", "False"}},
    });
}

TEST_F(ZVSystem, ProcessListNamesThisProgram)
{
    // The canonical path of the running binary, which ProcessList with full paths must list; the
    // bare-name check expects the binary to be named test_zvsystem.
    const QString self = QFileInfo(QStringLiteral("/proc/self/exe")).canonicalFilePath();
    EXPECT_EQ(Run(QStringLiteral("var l: TZVStrings; i: Integer; begin l := ZVStrings.New;"
                                 "WriteLn(BoolToStr(ZVSystem.ProcessList(l, False)));"
                                 "for i := 0 to l.Count - 1 do if l.Items[i].Text = 'test_zvsystem' then WriteLn('name');"
                                 "ZVSystem.ProcessList(l, True);"
                                 "for i := 0 to l.Count - 1 do if l.Items[i].Text = '%1' then WriteLn('full path'); end;")
                      .arg(self)),
              QStringList({"True", "name", "full path"}));
}

// In the last row, writing ZVApp.CommandLine copies c's params and action, so later changes to c
// and c.Free leave 'copied' and SelectAll in place.
TEST_F(ZVSystem, CommandLineParamsActionAndTrayIcon)
{
    RunTable({
        {"First is the text up to the first blank",
         "ZVApp.CommandLine.Params.Params := 'alpha beta'; WriteLn(ZVApp.CommandLine.Params.First); WriteLn(ZVApp.CommandLine.Params.All);"
         "ZVApp.CommandLine.Params.Params := 'alpha'; WriteLn(ZVApp.CommandLine.Params.First);",
         {"alpha", "alpha beta", "alpha"}},
        {"the action methods set Action",
         "ZVApp.CommandLine.SelectAll; if ZVApp.CommandLine.Action = SelectAll then WriteLn('SelectAll');"
         "ZVApp.CommandLine.SelectParams; if ZVApp.CommandLine.Action = SelectParams then WriteLn('SelectParams');"
         "ZVApp.CommandLine.StayOnTop; if ZVApp.CommandLine.Action = StayOnTop then WriteLn('StayOnTop');"
         "ZVApp.CommandLine.Hide; if ZVApp.CommandLine.Action = Default then WriteLn('Default');",
         {"SelectAll", "SelectParams", "StayOnTop", "Default"}},
        {"the tray icon has the command line's members; without a window texts are empty",
         "ZVApp.TrayIcon.Params.Params := 'x y'; ZVApp.TrayIcon.StayOnTop; ZVApp.TrayIcon.Text := 'lost';"
         "WriteLn(ZVApp.TrayIcon.Params.First + '[' + ZVApp.TrayIcon.Text + ZVApp.TrayIcon.Info + ZVApp.Title + ']');"
         "ZVApp.TrayIcon.StartProcess; ZVApp.TrayIcon.MessageFmt('%d', [1]); ZVApp.TrayIcon.HintDefault;"
         "if ZVApp.TrayIcon.Action = StayOnTop then WriteLn('StayOnTop');",
         {"x[]", "StayOnTop"}},
        {"writing an object property copies into the owned object",
         "var c: TZVCommandLine; begin c := TZVCommandLine.Create; c.Params.Params := 'copied'; c.SelectAll;"
         "ZVApp.CommandLine := c; c.Params.Params := 'later'; c.Free;"
         "WriteLn(ZVApp.CommandLine.Params.All); if ZVApp.CommandLine.Action = SelectAll then WriteLn('SelectAll'); end;",
         {"copied", "SelectAll"}},
    });
}

// A host-side round trip: PrepareCommandLine sets the params and clears the action a previous run
// left, and CommandLineAction reads what the macro chose.
TEST_F(ZVSystem, TheHostSetsParamsBeforeARunAndReadsTheActionAfter)
{
    Build();
    FApp->CommandLine.Action = TZVCommandLineAction::SelectAll; // left over from an earlier run
    PrepareCommandLine(*FApp, QStringLiteral("alpha beta"));
    EXPECT_EQ(CommandLineAction(*FApp), 0);
    EXPECT_EQ(Run(QStringLiteral("WriteLn(ZVApp.CommandLine.Params.First); ZVApp.CommandLine.SelectParams;")),
              QStringList{"alpha"});
    EXPECT_EQ(CommandLineAction(*FApp), int(TZVCommandLineAction::SelectParams));
}

// Writes from a macro are accepted without error, but the values come from the program's settings;
// the test checks FSettings directly afterwards.
TEST_F(ZVSystem, SettingsReadTheProgramAndIgnoreWrites)
{
    FSettings.AutoClipboard = true;
    FSettings.LowerCase = false;
    RunTable({
        {"writes are accepted and change nothing",
         "ZVApp.Settings.AutoClipboard := False; ZVApp.Settings.LowerCase := True;"
         "WriteLn(BoolToStr(ZVApp.Settings.AutoClipboard)); WriteLn(BoolToStr(ZVApp.Settings.LowerCase));"
         "with TZVSettings.Create do begin WriteLn(BoolToStr(AutoClipboard)); Free; end;",
         {"True", "False", "True"}},
    });
    EXPECT_TRUE(FSettings.AutoClipboard);
    EXPECT_FALSE(FSettings.LowerCase);
    // Seen without rebuilding the engine, because the services point at FSettings itself.
    FSettings.LowerCase = true;
    EXPECT_EQ(Run(QStringLiteral("WriteLn(BoolToStr(ZVApp.Settings.LowerCase));")), QStringList{"True"});
}

TEST_F(ZVSystem, WorkingDirServesOneStart)
{
    const QString script = FDir.filePath(QStringLiteral("pwd.sh"));
    Write(QStringLiteral("pwd.sh"), "#!/bin/sh\npwd >> \"$1\"\n");
    // The owner must be able to execute the script, or ExecuteAndWait cannot start it.
    QFile::setPermissions(script, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    QDir(FDir.path()).mkpath(QStringLiteral("work"));
    const QString log = FDir.filePath(QStringLiteral("log.txt"));
    // WorkingDir applies to one start only: it reads back empty right after the first
    // ExecuteAndWait, and the Fmt call, which formats '%s/pwd.sh' with D, runs elsewhere.
    EXPECT_EQ(Run(QStringLiteral("ZVApp.WorkingDir := D + '/work';"
                                 "WriteLn(BoolToStr(ZVApp.ExecuteAndWait(D + '/pwd.sh', '%1')));"
                                 "WriteLn('[' + ZVApp.WorkingDir + ']');"
                                 "WriteLn(BoolToStr(ZVApp.ExecuteAndWaitFmt('%s/pwd.sh', [D], '%1')));")
                      .arg(log)),
              QStringList({"True", "[]", "True"}));
    // The second start runs in the program's own folder.
    EXPECT_EQ(QString::fromUtf8(Read(QStringLiteral("log.txt"))),
              FDir.filePath(QStringLiteral("work")) + QLatin1Char('\n') + FDir.path() + QLatin1Char('\n'));
    // The working folder is stored through the service pointer into FWorkingDir, and nothing is
    // left there after the run.
    EXPECT_TRUE(FWorkingDir.isEmpty());
}

// StartProcess and StopProcess each post one application notification with data 0, recorded in
// call order. WaitFor on an unknown class with a zero wait gives False.
TEST_F(ZVSystem, AppBusyNotificationsAndDataFolder)
{
    const QString documents = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    EXPECT_EQ(Run(QStringLiteral("ZVApp.StartProcess; ZVApp.StopProcess; WriteLn(ZVApp.DataFolder);"
                                 "WriteLn(BoolToStr(ZVApp.WaitFor('NoSuchClass', 0)));")),
              QStringList({QDir::cleanPath(documents + QStringLiteral("/Ziven")), "False"}));
    EXPECT_EQ(FRecorder.Seen, QStringList({"1,5,0", "1,6,0"}));
}

// Freeing the owned ZVApp.Storages does nothing, so its count stays 2; assigning it to another app
// copies those 2.
TEST_F(ZVSystem, ToolObjectsAreOwnedAndCopiedIntoOnWrite)
{
    EXPECT_EQ(Run(QStringLiteral("var s: TZVStorages; a: TZVApp; begin s := ZVApp.Storages; s.Add; s.Add;"
                                 "if ZVApp.Browser <> nil then WriteLn('browser'); if ZVApp.ToDoList <> nil then WriteLn('to-do');"
                                 "a := TZVApp.Create; a.Storages := ZVApp.Storages; WriteLn(IntToStr(a.Storages.Count)); a.Free;"
                                 "ZVApp.Storages.Free; WriteLn(IntToStr(ZVApp.Storages.Count)); end;")),
              QStringList({"browser", "to-do", "2", "2"}));
    // With no tool made, Browser and Storages read nil; the engine is reset so Build passes the
    // changed MakeTool to a new app.
    FServices.MakeTool = [](const QString &) { return nullptr; };
    FEngine.reset();
    EXPECT_EQ(Run(QStringLiteral("if ZVApp.Browser = nil then WriteLn('nil'); if ZVApp.Storages = nil then WriteLn('nil');")),
              QStringList({"nil", "nil"}));
}

// The macro's answers are held against the same zvsys functions called natively, so only their
// shape is checked here.
TEST_F(ZVSystem, SystemFacts)
{
    EXPECT_EQ(Run(QStringLiteral("WriteLn(ZVSystem.WindowsVersion); WriteLn(ZVSystem.HardwareKey);"
                                 "WriteLn('[' + ZVSystem.RegisteredCompany + ']');"
                                 "if ZVSystem.TotalPhysicalMemory >= ZVSystem.FreePhysicalMemory then WriteLn('memory');"
                                 "if ZVSystem.CPUFreq >= 0 then WriteLn('clock');"
                                 "if ZVSystem.GetWindowHandle('x', wetClass) = 0 then WriteLn('no window');")),
              QStringList({zvsys::WindowsVersion(), zvsys::HardwareKey(), "[]", "memory", "clock", "no window"}));
    EXPECT_FALSE(zvsys::WindowsVersion().isEmpty());
    EXPECT_EQ(zvsys::HardwareKey().size(), 8);
    EXPECT_GT(zvsys::TotalPhysicalMemory(), 0.0);

}

// The 8-digit vfat form passes through unchanged. The 16-digit ntfs value keeps its last eight
// digits, giving "89AB-CDEF". The ext4 UUID keeps its first eight, uppercased, giving "3F1C-6E2A".
// An empty or non-hex value gives an empty serial.
TEST_F(ZVSystem, SerialFromUuid)
{
    const struct
    {
        const char *Uuid;
        const char *FileSystem;
        const char *Serial;
    } cases[] = {
        {"1A2B-3C4D", "vfat", "1A2B-3C4D"},
        {"0123456789ABCDEF", "ntfs", "89AB-CDEF"},
        {"3f1c6e2a-9b7d-4e5f-8a1b-2c3d4e5f6a7b", "ext4", "3F1C-6E2A"},
        {"", "tmpfs", ""},
        {"not-a-uuid", "ext4", ""},
    };
    for (const auto &c : cases)
        EXPECT_EQ(zvsys::SerialFromUuid(QString::fromLatin1(c.Uuid), QString::fromLatin1(c.FileSystem)),
                  QString::fromLatin1(c.Serial))
            << c.Uuid;
    // This machine's root, whatever it is, answers for "C" and nothing for other letters.
    EXPECT_EQ(zvsys::VolumeFileSystem(QLatin1Char('c')), zvsys::VolumeOfPath(QStringLiteral("/")).FileSystem);
    EXPECT_FALSE(zvsys::VolumeFileSystem(QLatin1Char('C')).isEmpty());
}

} // namespace

int main(int argc, char **argv)
{
    // A home of its own, so the trash and the special folders are the test's.
    QTemporaryDir home;
    // Set before QCoreApplication exists, so the standard locations resolve under the temporary
    // home.
    qputenv("HOME", home.path().toLocal8Bit());
    // Without these, the data, config and cache locations fall back to folders under HOME.
    for (const char *name : {"XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_CACHE_HOME"})
        qunsetenv(name);
    // The trash tests need this data location to exist in the temporary home.
    QDir(home.path()).mkpath(QStringLiteral(".local/share"));
    QCoreApplication app(argc, argv);
    testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}

// ZVApp.ToDoList is the program's list: what a macro changes is in the list the window shows,
// saved and announced (1, 3); what the window changed the macro sees; AddItem of any to-do
// object goes to it; a reference to an entry that is gone raises an error.
TEST_F(ZVSystem, ToDoListIsTheProgramsList)
{
    // A native to-do list saved in the temporary folder, starting with one entry the window would
    // show.
    TZVToDoList list(FDir.filePath(QStringLiteral("ziven.tdl")));
    ASSERT_TRUE(list.AddItem(QStringLiteral("vom Fenster"), NormalPriority));
    FServices.ToDoList = &list;
    // Trace: 'vom Makro' and 'neu' (done) are added and 'vom Fenster' is renamed; after Sort,
    // entries 0 and 2 are 'vom Makro' and 'neu', with 1 done and 2 open ("12"). a keeps its own
    // item, 1, while its AddItem goes to the program's list, making 4 ("14").
    EXPECT_EQ(Run(QStringLiteral(
                  "var t, n: TZVToDoItem; a: TZVToDoList; begin t := ZVApp.ToDoList.Items.Items[0];"
                  "WriteLn(t.Text + ' ' + IntToStr(ZVApp.ToDoList.Items.Count));"
                  "ZVApp.ToDoList.AddItem('vom Makro', HighPriority);"
                  "n := ZVApp.ToDoList.Items.Insert(0); n.Text := 'neu'; n.Done := True;"
                  "t.Text := 'geändert'; ZVApp.ToDoList.Sort;"
                  "WriteLn(ZVApp.ToDoList.Items.Items[0].Text + ',' + ZVApp.ToDoList.Items.Items[2].Text + ' ' + t.Text + ' '"
                  " + IntToStr(ZVApp.ToDoList.DoneCount) + IntToStr(ZVApp.ToDoList.OpenCount));"
                  "a := TZVToDoList.Create; a.Items.Add.Text := 'eigen'; a.AddItem('über a', LowPriority);"
                  "WriteLn(IntToStr(a.Items.Count) + IntToStr(ZVApp.ToDoList.Items.Count)); a.Free; end;")),
              QStringList({"vom Fenster 1", "vom Makro,neu geändert 12", "14"}));
    ASSERT_EQ(list.Count(), 4);
    EXPECT_EQ(list.Item(1).Text, QStringLiteral("geändert"));
    // Loads the saved file separately to show the macro's changes were written, not just held in
    // memory.
    TZVToDoList saved(list.FileName());
    ASSERT_TRUE(saved.Load());
    ASSERT_EQ(saved.Count(), 4);
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(saved.Item(i).Text, list.Item(i).Text) << i;
    // Requires at least five of these notifications during the run.
    EXPECT_GE(FRecorder.Seen.count(QStringLiteral("1,3,0")), 5) << FRecorder.Seen.join(u' ').toStdString();

    // The window's own changes reach the macro; a kept reference follows its entry or fails cleanly.
    list.Items().removeAt(0);
    // The native removal leaves 3 entries. t then refers to entry 0, which Delete(0) removes, so
    // writing t stops the macro, and the list keeps 2.
    EXPECT_EQ(Run(QStringLiteral("var t: TZVToDoItem; begin WriteLn(IntToStr(ZVApp.ToDoList.Items.Count));"
                                 "t := ZVApp.ToDoList.Items.Items[0]; ZVApp.ToDoList.Items.Delete(0); t.Text := 'x'; end;")),
              QStringList({"3", "Error: To-do entry no longer exists"}));
    EXPECT_EQ(list.Count(), 2);
}

// ZVApp.SmartPad works on the SmartPad's content file, the one the window shows.
TEST_F(ZVSystem, SmartPadIsTheProgramsFile)
{
    // ToolServices() is shared by all tests, so the data folder is redirected here and restored at
    // the end.
    const QString before = ToolServices().DataFolder;
    ToolServices().DataFolder = FDir.path();
    TSmartPadFile::SaveContentFile(QStringLiteral("Mitte\n\nRest"));
    EXPECT_EQ(Run(QStringLiteral("ZVApp.SmartPad.Insert('  oben '); ZVApp.SmartPad.Append('unten');"
                                 "WriteLn(ZVApp.SmartPad.Content(ZVStrings).Filter('<---', False).SeparatedText('|'));"
                                 "if ZVApp.SmartPad.Content(nil) = nil then WriteLn('nil');"
                                 "WriteLn(BoolToStr(ZVApp.SmartPad.Open));")),
              QStringList({"oben|Mitte|Rest|unten", "nil", "False"}));
    EXPECT_TRUE(TSmartPadFile::LoadContentFile().endsWith(QStringLiteral("\nunten")));
    bool opened = false;
    // The engine is reset so that Build copies the new OpenSmartPad into the app.
    FServices.OpenSmartPad = [&opened] { return opened = true; };
    FEngine.reset();
    EXPECT_EQ(Run(QStringLiteral("WriteLn(BoolToStr(ZVApp.SmartPad.Open));")), QStringList({"True"}));
    EXPECT_TRUE(opened);
    ToolServices().DataFolder = before;
}
