// The global script functions, driven as macros through the engine: each case is a small
// macro whose WriteLn lines are held against the expected ones.
#include <script/api/globalfunctions.h>

#include <korvel/formatsettings.h>
#include <korvel/observer.h>

#include <script/engine/engine.h>

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

using namespace ziven;

namespace {

// One table row: Name labels the case through SCOPED_TRACE, and Body is wrapped by Run into a main
// block, so a row holds only statements.
struct TMacroCase {
    const char *Name;
    const char *Body; // statements of the main block
    // One entry per WriteLn call, in call order. A body that fails to compile yields the compiler
    // messages instead, so a broken case shows its error in the EXPECT_EQ diff.
    QStringList Expected;
};

// Observer client that turns each notification it receives into a "type,action,text" string, so
// MessagesAndSleep can compare the whole sequence at once.
class TRecorder : public QObject, public korvel::IKVObServerClient
{
public:
    // Reads dataPtr as the address of a QString. The expectations in MessagesAndSleep, for example
    // "2,6,Schritt 1", depend on the debug text arriving that way.
    void ObServerNotification(int typeId, int actionId, std::intptr_t dataPtr) override
    {
        Seen << QStringLiteral("%1,%2,%3").arg(typeId).arg(actionId).arg(*reinterpret_cast<const QString *>(dataPtr));
    }
    QStringList Seen;
};

// Each test gets a fresh fixture and so a fresh engine. SetUp adds the two helper functions before
// any test calls Register, and each test then calls Register once, either itself or through
// RunTable.
class GlobalFunctions : public testing::Test
{
protected:
    void SetUp() override
    {
        // Expectations depend on this format: Format('%.2f', [3.14159]) prints "3,14", dates print
        // as dd.mm.yyyy, and NaturalDate prints German day names such as "Gestern".
        korvel::SetLanguageFormat(korvel::lfGerman);
        // Appends each argument as its own list entry without a line break, which is why an
        // Expected list matches WriteLn calls one to one.
        FEngine.Host().AddFunction(QStringLiteral("procedure WriteLn(S: string);"),
                                   [this](zvengine::TCallContext &c) { FOut << c.Str(0); });
        // Test-side helper that turns a Boolean into the "True"/"False" texts the tables expect.
        // It is registered here, before the count in AllRegisteredDeclarationsCompile is taken, so
        // it is not part of the 89.
        FEngine.Host().AddFunction(QStringLiteral("function BoolToStr(B: Boolean): string;"),
                                   [](zvengine::TCallContext &c) {
                                       c.Return(c.Bool(0) ? QStringLiteral("True") : QStringLiteral("False"));
                                   });
    }

    // RunTable and FileNames pass empty services. MessagesAndSleep passes hooks that record what
    // the functions report.
    void Register(const TGlobalFunctionServices &services) { RegisterGlobalFunctions(FEngine.Host(), services); }

    // Compiles and runs the statements; the printed lines, or the messages when it fails.
    QStringList Run(const QString &body)
    {
        // Cleared on every call because Run is called repeatedly within one test; without this,
        // each case would also return the lines of the cases before it.
        FOut.clear();
        // The newline before "end." keeps a body ending in a statement without its own terminator
        // apart from the closing keyword.
        if (!FEngine.Compile(QStringLiteral("begin\n") + body + QStringLiteral("\nend.")))
        {
            QStringList m;
            for (const auto &msg : FEngine.Messages())
                m << msg.ToString();
            return m;
        }
        // A runtime error is appended after whatever lines were already printed. The "invalid
        // parts raise" case catches its errors with try/except, so its list ends with ordinary
        // output.
        if (!FEngine.Run())
            FOut << FEngine.RuntimeError().ToString();
        return FOut;
    }

    // Registers with no services first, so only functions that need no hooks are exercised through
    // tables.
    void RunTable(const std::vector<TMacroCase> &cases)
    {
        Register({});
        for (const TMacroCase &c : cases) {
            SCOPED_TRACE(c.Name);
            EXPECT_EQ(Run(QString::fromUtf8(c.Body)), c.Expected);
        }
    }

    zvengine::TEngine FEngine;
    QStringList FOut;
};

QString Q(const char *s)
{
    return QString::fromUtf8(s);
}

// RoundTime cuts minutes down to a multiple of the step: with 10:44:59.500 and step 15, 44 becomes
// 30; with step 7, 44 becomes 42 (6 × 7); step 0 leaves the time unchanged; step 60 turns 23:59
// into 23:00 and keeps the date.
TEST_F(GlobalFunctions, Dates)
{
    // Day 0 (30.12.1899) counts as no date: FormatDate(0) and NaturalDate(0) print empty, and
    // StringToDateDef('30.12.1899', …) returns the default. DayOfWeek ignores the time fraction,
    // so 20 May 2024 + 0.99 still prints 1. A negative value such as -1.25 keeps 06:00 forward
    // from its day, giving 29.12.1899 06:00.
    RunTable({
        {"RoundTime cuts the minutes down to the step",
         "WriteLn(FormatDateTime('hh:nn:ss.zzz', RoundTime(EncodeTime(10, 44, 59, 500), 15)));"
         "WriteLn(FormatDateTime('hh:nn:ss.zzz', RoundTime(EncodeTime(10, 44, 59, 500), 7)));"
         "WriteLn(FormatDateTime('hh:nn:ss.zzz', RoundTime(EncodeTime(10, 44, 59, 500), 0)));"
         "WriteLn(FormatDateTime('dd.mm.yyyy hh:nn', RoundTime(EncodeDate(2024, 5, 17) + EncodeTime(23, 59, 0, 0), 60)));",
         {"10:30:00.000", "10:42:00.000", "10:44:59.500", "17.05.2024 23:00"}},
        {"DayOfWeek counts from Monday",
         "WriteLn(IntToStr(DayOfWeek(EncodeDate(2024, 5, 19))));"
         "WriteLn(IntToStr(DayOfWeek(EncodeDate(2024, 5, 20) + 0.99)));",
         {"7", "1"}},
        {"StringToDateDef reads day, month and year digits",
         "WriteLn(FormatDate(StringToDateDef('17.05.2024', 0)));"
         "WriteLn(FormatDate(StringToDateDef('170524', 0)));"
         "WriteLn(FormatDate(StringToDateDef('17.5.24', EncodeDate(2000, 1, 2))));"
         "WriteLn(FormatDate(StringToDateDef('0101', 0)));"
         "WriteLn(FormatDate(StringToDateDef('31.02.2024', EncodeDate(2000, 1, 2))));"
         "WriteLn(FormatDate(StringToDateDef('30.12.1899', EncodeDate(2000, 1, 2))));"
         "WriteLn('[' + FormatDate(StringToDate('kein Datum')) + ']');",
         {"17.05.2024", "17.05.2024", "02.01.2000", "01.01.2000", "02.01.2000", "02.01.2000", "[]"}},
        {"NaturalDate names the days around today",
         "WriteLn(NaturalDate(Date)); WriteLn(NaturalDate(Now)); WriteLn(NaturalDate(Date - 1));"
         "WriteLn(NaturalDate(Date - 2)); WriteLn(NaturalDate(IncDay(Date, 1)));"
         "WriteLn(NaturalDate(IncDay(Date, 2) + 0.5));"
         "if NaturalDate(Date + 3) = FormatDate(Date + 3) then WriteLn('Datum');"
         "WriteLn('[' + NaturalDate(0) + FormatDate(0) + FormatDate(-700000) + ']');",
         {"Heute", "Heute", "Gestern", "Vorgestern", "Morgen", Q("Übermorgen"), "Datum", "[]"}},
        {"week, day and month bounds",
         "WriteLn(FormatDateTime('dd.mm.yyyy hh:nn:ss.zzz', FindWeekStart(EncodeDate(2024, 5, 22) + 0.5)));"
         "WriteLn(FormatDateTime('dd.mm.yyyy hh:nn:ss.zzz', FindWeekEnd(EncodeDate(2024, 5, 22) + 0.5)));"
         "WriteLn(FormatDateTime('dd.mm.yyyy hh:nn:ss.zzz', EndOfTheDay(EncodeDate(2024, 5, 22) + 0.5)));"
         "WriteLn(FormatDate(IncMonth(EncodeDate(2024, 1, 31), 1)));"
         "WriteLn(FormatDate(Birthday(EncodeDate(2000, 2, 29), EncodeDate(2023, 6, 1))));"
         "WriteLn(FormatDate(Birthday(EncodeDate(2000, 2, 29), EncodeDate(2024, 6, 1))));"
         "WriteLn(FormatDateTime('dd.mm.yyyy hh:nn', RecodeDate(EncodeDate(2024, 5, 22) + EncodeTime(8, 15, 0, 0))));"
         "WriteLn(FormatDateTime('dd.mm.yyyy hh:nn', RecodeTime(EncodeDate(2024, 5, 22) + 0.9, 7, 5)));",
         {"20.05.2024 00:00:00.000", "26.05.2024 23:59:59.999", "22.05.2024 23:59:59.999", "29.02.2024",
          "01.03.2023", "29.02.2024", "01.01.2000 08:15", "22.05.2024 07:05"}},
        {"distances count whole milliseconds",
         "WriteLn(IntToStr(MinutesBetween(EncodeTime(10, 0, 0, 0), EncodeTime(10, 1, 0, 0))));"
         "WriteLn(IntToStr(WeeksBetween(EncodeDate(2024, 5, 1), EncodeDate(2024, 5, 14))));"
         "WriteLn(FloatToStr(HourSpan(EncodeDate(2024, 5, 2), EncodeDate(2024, 5, 1) + 0.5)));",
         {"1", "1", "12"}},
        {"a day before 1899-12-30 keeps its time of day forward",
         "WriteLn(FormatDateTime('dd.mm.yyyy hh:nn', -1.25));"
         "WriteLn(IntToStr(CompareDateTime(-1.25, -1.5)));"
         "WriteLn(FormatDateTime('dd.mm.yyyy hh:nn', MinDate(-1.25, -1.5)));"
         "WriteLn(FormatDateTime('dd.mm.yyyy hh:nn', IncDay(-1.25, 2)));"
         "WriteLn(FormatDateTime('dd.mm.yyyy hh:nn', DateOf(-1.25)) + ' ' + FormatDateTime('hh:nn', TimeOf(-1.25)));",
         {"29.12.1899 06:00", "-1", "29.12.1899 06:00", "31.12.1899 06:00", "29.12.1899 00:00 06:00"}},
        {"Age counts completed years",
         "WriteLn(IntToStr(Age(IncMonth(Date, -360))));"
         "WriteLn(IntToStr(Age(IncDay(IncMonth(Date, -360), 1))));",
         {"30", "29"}},
        {"invalid parts raise",
         "try EncodeDate(2024, 2, 30); except WriteLn(ExceptionParam); end;"
         "try EncodeTime(24, 0, 0, 0); except WriteLn(ExceptionParam); end;"
         "WriteLn(BoolToStr(SameDate(EncodeDate(2024, 1, 1) + 0.1, EncodeDate(2024, 1, 1) + 0.9)));",
         {"Invalid argument to date encode", "Invalid argument to time encode", "True"}},
    });
}

// StrBefore returns the whole string when the marker is missing, but StrAfter returns empty; both
// match the marker case-sensitively and stop at its first occurrence. StrTruncate('0123456789', 4)
// keeps four characters and appends "...", and a negative length leaves only "...".
TEST_F(GlobalFunctions, Strings)
{
    // Lenient Format returns the pattern unchanged when the arguments do not fit it. EncodeUrl
    // trims the outer spaces of ' ä b ' and writes ä as one byte, %E4, but € as three bytes,
    // %E2%82%AC. IntToHex(-2) prints FFFFFFFE, thirty-two bits wide.
    RunTable({
        {"StrBefore and StrAfter when the marker is missing or in other case",
         "WriteLn('[' + StrBefore('|', 'abc') + ']'); WriteLn('[' + StrAfter('|', 'abc') + ']');"
         "WriteLn('[' + StrAfter('B', 'abc') + ']'); WriteLn(StrBefore('c', 'abcabc'));"
         "WriteLn(StrAfter('b', 'abcabc'));",
         {"[abc]", "[]", "[]", "ab", "cabc"}},
        {"StrTruncate",
         "WriteLn(StrTruncate('0123456789', 10)); WriteLn(StrTruncate('0123456789', 4));"
         "WriteLn(StrTruncate('0123456789', -1));",
         {"0123456789", "0123...", "..."}},
        {"StrIndexOf ignores case",
         "WriteLn(IntToStr(StrIndexOf('B', ['a', 'b', 'c']))); WriteLn(IntToStr(StrIndexOf('x', ['a', 'b'])));",
         {"1", "-1"}},
        {"lenient Format returns a pattern that does not fit",
         "WriteLn(Format('%d Stück', ['x'])); WriteLn(Format('%s-%d', ['a', 5])); WriteLn(Format('%.2f', [3.14159]));"
         "WriteLn(Format('%s %s', ['nur eins']));",
         {Q("%d Stück"), "a-5", "3,14", "%s %s"}},
        {"affixes ignore case",
         "WriteLn(StrEnsurePrefix('http://', 'HTTP://x')); WriteLn(StrEnsureSuffix('/', 'a'));"
         "WriteLn(StrEnsureNoSuffix('.TXT', 'a.txt.txt')); WriteLn(StrSurroundWith('\"', ''));"
         "WriteLn(StrRelieveOf('''', '''a''')); WriteLn(BoolToStr(StrHasPrefix('AB', 'abc')));"
         "WriteLn(BoolToStr(StrContains('', 'abc')));",
         {"HTTP://x", "a/", "a.txt", "\"\"", "a", "True", "False"}},
        {"replace, strip, between, default",
         "WriteLn(StrReplace('Abc abc', 'ABC', 'x')); WriteLn(StrStrip('a-b_c-', ['-', '_']));"
         "WriteLn(StrBetween('<a><b>', '<', '>', False)); WriteLn(StrBetween('xSTARTyEND', 'start', 'end', True));"
         "WriteLn(StrDefault('', 'leer')); WriteLn(IntToStr(StrLastPosOf('a', 'abcabc')));",
         {"x x", "abc", "a", "y", "leer", "4"}},
        {"HTML and URL codings",
         "WriteLn(EncodeHtml('<b>\"Ä\"&©</b>')); WriteLn(DecodeHtml('&Auml;&auml;&amp;quot;&#65;'));"
         "WriteLn(EncodeUrl('€')); WriteLn(EncodeUrl(' ä b ')); WriteLn(EncodeUrl('\"''a b'''));"
         "WriteLn(DecodeBase64(EncodeBase64('Grüße')));",
         {"<b>&quot;&Auml;&quot;&&copy;</b>", Q("Ää\"&#65;"), "%E2%82%AC", "%E4%20b", "'%22%27a%20b'", Q("Grüße")}},
        {"case and comparison",
         "WriteLn(UpperFirst('äb')); WriteLn(LowerFirst('A')); WriteLn(LowerFirst('AB'));"
         "WriteLn(BoolToStr(SameText('abc', 'ABC'))); WriteLn(BoolToStr(SameText('ä', 'Ä')));"
         "if CompareStr('a', 'B') > 0 then WriteLn('a > B'); if CompareText('a', 'B') < 0 then WriteLn('a < b');"
         "WriteLn(IntToStr(CompareText('abc', 'ABC')));",
         {Q("Äb"), "A", "aB", "True", "False", "a > B", "a < b", "0"}},
        {"hexadecimal forms",
         "WriteLn(WordToHex(255)); WriteLn(LongToHex(-1)); WriteLn(LongToHex(4096)); WriteLn(IntToHex(255));"
         "WriteLn(IntToHex(0)); WriteLn(IntToHex(-2));",
         {"00FF", "FFFFFFFF", "00001000", "FF", "0", "FFFFFFFE"}},
    });
}

TEST_F(GlobalFunctions, FileNames)
{
    // An empty a.txt inside a temporary directory gives the file-system row a file, a folder and a
    // path through a file to test against.
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString root = dir.path();
    QFile file(root + QStringLiteral("/a.txt"));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.close();
    Register({});

    struct TRow {
        const char *Name;
        QString Body;
        QStringList Expected;
    };
    // Backslashes in the inputs come out as forward slashes, ExtractFileDir('b') is empty, and
    // ExtractFileExt('/a.b/c') ignores the dot in the folder name.
    const std::vector<TRow> rows = {
        {"names and extensions",
         Q("WriteLn(ExtractFilePath('Daten\\liste.txt')); WriteLn(ExtractFileName('/a/b.c'));"
           "WriteLn('[' + ExtractFileExt('/a.b/c') + ']'); WriteLn(ExtractFileExt('x.tar.gz'));"
           "WriteLn(ChangeFileExt('a\\b.txt', '.md')); WriteLn(ChangeFileExt('a.d/b', '.md'));"
           "WriteLn(ExtractFileDir('/a/b')); WriteLn(ExtractFileDir('/b')); WriteLn('[' + ExtractFileDir('b') + ']');"
           "WriteLn(ExcludeTrailingPathDelimiter('a\\')); WriteLn('[' + ExtractFileDrive('C:\\x') + ']');"),
         {"Daten/", "b.c", "[]", ".gz", "a/b.md", "a.d/b.md", "/a", "/", "[]", "a", "[]"}},
        {"the file system",
         QStringLiteral("WriteLn(BoolToStr(FileExists('%1/a.txt'))); WriteLn(BoolToStr(FileExists('%1')));"
                        "WriteLn(BoolToStr(DirectoryExists('%1'))); WriteLn(BoolToStr(DirectoryExists('%1/a.txt')));"
                        "WriteLn(BoolToStr(ForceDirectories('%1\\x\\y.z'))); WriteLn(BoolToStr(DirectoryExists('%1/x/y.z')));"
                        "WriteLn(BoolToStr(ForceDirectories('%1/a.txt/q'))); WriteLn(BoolToStr(ForceDirectories('')));")
             .arg(root),
         {"True", "False", "True", "False", "True", "True", "False", "False"}},
    };
    // Bodies here are built at run time with the temporary path substituted, so the rows are
    // QStrings and cannot go through RunTable's const char* cases.
    for (const TRow &row : rows) {
        SCOPED_TRACE(row.Name);
        EXPECT_EQ(Run(row.Body), row.Expected);
    }
}

TEST_F(GlobalFunctions, MessagesAndSleep)
{
    // Registers the recorder for otScript notifications only; the debug lines are expected to
    // arrive through it.
    korvel::TKVObServer bus;
    TRecorder recorder;
    bus.RegisterNotifications(&recorder, {korvel::otScript});
    QStringList shown;
    QList<int> slept;
    TGlobalFunctionServices services;
    services.ObServer = &bus;
    services.MessageOutput = [&shown](const QString &text) { shown << text; };
    services.Sleep = [&slept](int ms) { slept << ms; };
    Register(services);

    // The result is an empty list because none of these calls print through WriteLn; their effects
    // land in the recorder, shown and slept.
    EXPECT_EQ(Run(Q("DebugMessage('Schritt 1'); DebugMessageFmt('%d-%s', [2, 'b']); DebugMessageFmt('%d', ['x']);"
                    "ShowMessage('Hallo'); ShowMessageFmt('%s Welt', ['Hallo']); ShowMessageFmt('%s %s', [1]);"
                    "Sleep(5); Sleep(-3);")),
              QStringList());
    // DebugMessageFmt('%d', ['x']) does not fit, so the bare pattern "%d" is reported, just as
    // with Format.
    EXPECT_EQ(recorder.Seen, (QStringList{"2,6,Schritt 1", "2,6,2-b", "2,6,%d"}));
    EXPECT_EQ(shown, (QStringList{"Hallo", "Hallo Welt", "%s %s"}));
    // Sleep(-3) reaches the hook as 0, so negative waits are clamped rather than passed on.
    EXPECT_EQ(slept, (QList<int>{5, 0}));
}

// Every declaration text of the tables compiles as it stands; none is missing.
TEST_F(GlobalFunctions, AllRegisteredDeclarationsCompile)
{
    // Counts only function entries, so anything else Register adds to the host does not change the
    // number.
    const auto functions = [this] {
        int n = 0;
        for (const auto &e : FEngine.Host().Entries())
            n += e->Kind == zvengine::THost::TEntry::ekFunction;
        return n;
    };
    const int before = functions();
    Register({});
    // Taking the difference removes WriteLn and BoolToStr, which SetUp added. If a declaration
    // text in the tables were missing or failed to be added, this count would come out lower.
    EXPECT_EQ(functions() - before, 89);
    // GetTickCount mod 1 is 0 for any tick value, so the check passes as long as the call compiles
    // and runs, whatever the clock reads.
    EXPECT_EQ(Run(QStringLiteral("WriteLn(IntToStr(GetTickCount mod 1));")), QStringList{"0"});
}

// zvmrun has no windows: messages go to standard output, debug output to standard error.
TEST(ZvmRun, MessagesWithoutWindows)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString path = dir.filePath(QStringLiteral("m.zvm"));
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    // WriteLn sits between the message calls so the expected standard output also fixes their
    // order: Hallo, then b, then 3!.
    f.write("begin ShowMessage('Hallo'); DebugMessage('Spur'); WriteLn(StrAfter('=', 'a=b')); "
            "ShowMessageFmt('%d!', [3]); end.");
    f.close();
    QProcess p;
    // ZVMRUN_PATH is a macro that must name the zvmrun binary; the test allows the process up to
    // 60 seconds to finish.
    p.start(QStringLiteral(ZVMRUN_PATH), {path});
    ASSERT_TRUE(p.waitForFinished(60000));
    EXPECT_EQ(p.exitCode(), 0);
    EXPECT_EQ(QString::fromUtf8(p.readAllStandardOutput()), QStringLiteral("Hallo\nb\n3!\n"));
    // Only the DebugMessage text reaches standard error; ShowMessage and ShowMessageFmt both go to
    // standard output.
    EXPECT_EQ(QString::fromUtf8(p.readAllStandardError()), QStringLiteral("Spur\n"));
}

} // namespace
