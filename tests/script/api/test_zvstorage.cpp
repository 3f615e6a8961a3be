// Storages as macros use them: ZVApp.Storages lives as long as the program, a storage is saved
// to and loaded from documents folder + "/Ziven/Data/<name>.dat" as "name=value" lines, and a
// failed save leaves the old file whole. The formula storage is filled by the evaluator.
#include <commands/expression.h>
#include <script/api/zvmath.h>
#include <script/api/zvstorage.h>
#include <script/host/scriptglobals.h>
#include <script/host/scripttypes.h>

#include <support/macrorunner.h>
#include <support/savefaults.h>

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

using namespace ziven;

inline void PrintTo(const QString &s, std::ostream *os)
{
    *os << '"' << s.toStdString() << '"';
}

namespace {

QString DataFolder()
{
    return QDir::homePath() + QStringLiteral("/Documents/Ziven/Data");
}

QByteArray ReadBytes(const QString &fileName)
{
    QFile f(fileName);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
}

class ZVStorages : public testing::Test
{
protected:
    void SetUp() override { QDir(DataFolder()).removeRecursively(); }
    QStringList Run(const QString &body)
    {
        return FRunner->Run(body, QStringLiteral("var s, t: TZVStorage;\n"));
    }

    TScriptGlobals FGlobals;
    std::unique_ptr<zvtest::TMacroRunner> FRunner = std::make_unique<zvtest::TMacroRunner>(FGlobals);
};

TEST_F(ZVStorages, NewFindAndTheDefaultFile)
{
    // The same storage each time (the script sees a new reference to it every time).
    EXPECT_EQ(Run(QStringLiteral(R"(s := ZVApp.Storages.New('Liste');
s.ID := 7;
t := ZVApp.Storages.New('LISTE');
WriteLn(s.Name + ' ' + IntToStr(t.ID) + ' ' + IntToStr(ZVApp.Storages.Count));
WriteLn(ZVApp.Storages.FindByID(7).Name + ' ' + IntToStr(ZVApp.Storages.FindByName('liste').ID));
if (ZVApp.Storages.FindByID(8) = nil) and (ZVApp.Storages.FindByName('x') = nil) then WriteLn('nil');
WriteLn(IntToStr(ZVApp.Storages[0].ID));
WriteLn(s.DefaultFileName);
s.Name := 'schon.dat';
WriteLn(s.DefaultFileName);)")),
              (QStringList{QStringLiteral("LISTE 7 1"), QStringLiteral("LISTE 7"), QStringLiteral("nil"), QStringLiteral("7"),
                           DataFolder() + QStringLiteral("/LISTE.dat"), DataFolder() + QStringLiteral("/schon.dat")}));
    // Without a name: the macro stops.
    for (const char *call : {"WriteLn(s.DefaultFileName)", "if s.QuickLoad then WriteLn('geladen')",
                             "if s.QuickSave then WriteLn('gespeichert')"}) {
        SCOPED_TRACE(call);
        EXPECT_EQ(Run(QStringLiteral("s := ZVApp.Storages.Add;\n%1;").arg(QLatin1String(call))),
                  QStringList{QStringLiteral("Storage name not set!")});
    }
}

// QuickSave, a restart (new globals), QuickLoad: the same lines; the bytes are UTF-8 lines with
// LF; an empty Data deletes the file.
TEST_F(ZVStorages, QuickSaveAndLoadAcrossARestart)
{
    EXPECT_EQ(Run(QStringLiteral(R"(s := ZVApp.Storages.New('Sitzung');
s.Data.AddString('Name', 'Müller');
s.Data.AddInteger('Zahl', 42);
if s.QuickSave then WriteLn(s.FileName);)")),
              QStringList{DataFolder() + QStringLiteral("/Sitzung.dat")});
    EXPECT_EQ(ReadBytes(DataFolder() + QStringLiteral("/Sitzung.dat")), QByteArray("Name=M\xC3\xBCller\nZahl=42\n"));

    FRunner.reset();
    TScriptGlobals restarted;
    zvtest::TMacroRunner runner(restarted);
    EXPECT_EQ(runner.Run(QStringLiteral(R"(s := ZVApp.Storages.New('Sitzung');
if s.QuickLoad then WriteLn(s.Data.AsString('Name', '') + ' ' + IntToStr(s.Data.AsInteger('Zahl', 0)));
s.Data.Clear;
if s.QuickSave then WriteLn('leer gespeichert');
if not s.Load(s.FileName) then WriteLn(IntToStr(s.Data.Count));)"),
                         QStringLiteral("var s: TZVStorage;\n")),
              (QStringList{QStringLiteral("Müller 42"), QStringLiteral("leer gespeichert"), QStringLiteral("0")}));
    EXPECT_FALSE(QFile::exists(DataFolder() + QStringLiteral("/Sitzung.dat")));
}

// Files from the old platform (CR LF, Windows-1252), with a byte-order mark, with lone CRs, and
// binary files all load as lines.
TEST_F(ZVStorages, LoadsEveryKindOfTextFile)
{
    QTemporaryDir dir;
    const struct
    {
        const char *Name;
        QByteArray Bytes;
        QStringList Lines;
    } cases[] = {
        {"Windows-1252 with CR LF", QByteArray("Stadt=M\xFCnchen\r\nTeil=\xE4\r\n"),
         {QStringLiteral("Stadt=München"), QStringLiteral("Teil=ä")}},
        {"UTF-8 with byte-order mark", QByteArray("\xEF\xBB\xBFk=\xE2\x82\xAC\n"), {QStringLiteral("k=€")}},
        {"UTF-16 with byte-order mark", QByteArray("\xFF\xFEk\0=\0\xE4\0", 8), {QStringLiteral("k=ä")}},
        {"lone CR", QByteArray("a=1\rb=2"), {QStringLiteral("a=1"), QStringLiteral("b=2")}},
        {"binary", QByteArray("\x00\x01=\xFF\n", 5), {QString::fromUtf8("\0\x01=\xC3\xBF", 5)}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.Name);
        const QString file = dir.filePath(QStringLiteral("f.dat"));
        QFile f(file);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(c.Bytes);
        f.close();
        TZVStorage storage;
        EXPECT_TRUE(storage.Load(file));
        EXPECT_EQ(storage.Data.Lines, c.Lines);
        EXPECT_EQ(storage.FileName, file);
    }
    TZVStorage missing;
    missing.Data.Lines << QStringLiteral("alt=1");
    EXPECT_FALSE(missing.Load(dir.filePath(QStringLiteral("fehlt.dat"))));
    EXPECT_TRUE(missing.Data.Lines.isEmpty());
}

// A save that fails (folder not writable, file size limit) returns False and leaves the old file
// byte-identical, with no temporary file beside it; so does a delete in a read-only folder.
TEST_F(ZVStorages, FailedSavesKeepTheOldFile)
{
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("s.dat"));
    TZVStorage storage;
    storage.Data.Lines << QStringLiteral("alt=1");
    ASSERT_TRUE(storage.Save(file));
    const QByteArray old = ReadBytes(file);
    storage.Data.Lines = QStringList{QStringLiteral("neu=") + QString(4096, u'x')};
    for (const ziventest::TSaveFault fault : {ziventest::sfFolderReadOnly, ziventest::sfFileSizeLimit}) {
        SCOPED_TRACE(ziventest::SaveFaultName(fault));
        EXPECT_FALSE(ziventest::SaveUnderFault(fault, dir.path(), 100, [&] { return storage.Save(file); }));
        EXPECT_EQ(ReadBytes(file), old);
        EXPECT_EQ(ziventest::FolderEntries(dir.path()), QStringList{QStringLiteral("s.dat")});
    }
    storage.Data.Lines.clear();
    EXPECT_FALSE(ziventest::SaveUnderFault(ziventest::sfFolderReadOnly, dir.path(), 0, [&] { return storage.Save(file); }));
    EXPECT_EQ(ReadBytes(file), old);
    // Missing folders are made.
    storage.Data.Lines << QStringLiteral("a=b");
    EXPECT_TRUE(storage.Save(dir.filePath(QStringLiteral("neu/tief/s.dat"))));
}

// The evaluator records every successful formula in ZVApp's formula storage once the owner of
// the globals installed the recorder: the key with "_" for blanks and "," for ".", the value
// with two decimals. Failures and non-formulas record nothing.
TEST_F(ZVStorages, FormulaStorage)
{
    SetFormulaRecorder([this](const QString &key, long double sum) { FGlobals.RecordFormula(key, sum); });
    long double sum = 0;
    bool failed = false;
    ASSERT_TRUE(EvaluateExpression(QStringLiteral("2+3"), sum, failed));
    EXPECT_FALSE(failed);
    EXPECT_EQ(Run(QStringLiteral(R"(WriteLn(FloatToStr(ZVMath.EvalEquation('1,5*2')));
WriteLn(FloatToStr(ZVMath.EvalEquation('7 div 0')) + ' ' + FloatToStr(ZVMath.EvalEquation('pi*2')));
WriteLn(ZVApp.Storages.New(ZVC_STORAGE_FORMULAS).Data.Text);)")),
              (QStringList{QStringLiteral("3"), QStringLiteral("0 0"),
                           QStringLiteral("FORMULA_2_+_3=5,00\r\nFORMULA_1,5_*_2=3,00\r\n")}));

    // "=" in a formula makes a key a name=value line cannot hold: reading misses it, each
    // evaluation adds a line (the file format has no escape).
    ASSERT_TRUE(EvaluateExpression(QStringLiteral("3=3"), sum, failed));
    ASSERT_TRUE(EvaluateExpression(QStringLiteral("3=3"), sum, failed));
    EXPECT_EQ(Run(QStringLiteral(R"(s := ZVApp.Storages.FindByName(ZVC_STORAGE_FORMULAS);
WriteLn(IntToStr(s.Data.Count) + ' ' + s.Data.AsString('FORMULA_3_=_3', 'fehlt'));)")),
              QStringList{QStringLiteral("4 fehlt")});

    // An error while storing marks the evaluation failed.
    SetFormulaRecorder([](const QString &, long double) { throw EZVError(QStringLiteral("voll")); });
    ASSERT_TRUE(EvaluateExpression(QStringLiteral("1+1"), sum, failed));
    EXPECT_TRUE(failed);
    SetFormulaRecorder({});
}

} // namespace

int main(int argc, char **argv)
{
    QTemporaryDir home;
    qputenv("HOME", home.path().toLocal8Bit());
    qunsetenv("XDG_CONFIG_HOME");
    QCoreApplication app(argc, argv);
    testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
