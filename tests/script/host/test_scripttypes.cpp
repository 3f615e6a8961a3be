// The frame of the script vocabulary as a macro sees it: enumerations with their ordinals, the
// date type, the formula-storage constant and the class hierarchy.
#include <script/host/scripttypes.h>

#include <script/engine/engine.h>

#include <gtest/gtest.h>

#include <stdexcept>

using namespace ziven;

namespace {

QStringList RunMacro(zvengine::TEngine &engine, const QString &source, QStringList &out)
{
    // Clearing first means out holds only the WriteLn lines of this run.
    out.clear();
    QStringList problems;
    if (!engine.Compile(source)) {
        for (const auto &m : engine.Messages())
            problems << m.ToString();
        return problems;
    }
    if (!engine.Run())
        problems << engine.RuntimeError().ToString();
    return problems;
}

} // namespace

TEST(ScriptTypes, MacrosSeeEnumerationsTypesConstantAndBases)
{
    zvengine::TEngine engine;
    QStringList out;
    engine.Host().AddFunction(QStringLiteral("procedure WriteLn(S: string);"),
                              [&out](zvengine::TCallContext &c) { out << c.Str(0); });
    DeclareScriptTypes(engine.Host());
    // Assigning t to c compiles only if TZVTrayIcon derives from TZVCommandLine, which the check
    // below also asserts.
    const QStringList problems = RunMacro(engine, QStringLiteral(R"(
var
  a: TZVCommandLineAction;
  d: TDateTime;
  t: TZVTrayIcon;
  c: TZVCommandLine;
begin
  a := SelectParams;
  WriteLn(IntToStr(Ord(a)) + ' ' + IntToStr(Ord(ifPCX)) + ' ' + IntToStr(Ord(wetClass)));
  d := 1.5;
  WriteLn(FloatToStr(d));
  WriteLn(ZVC_STORAGE_FORMULAS);
  t := nil;
  c := t;
  if c = nil then WriteLn('assignable');
end.)"), out);
    ASSERT_TRUE(problems.isEmpty()) << problems.join(u'\n').toStdString();
    // The ordinals are expected to be 3, 12 and 1, and 1.5 is printed with a comma, as "1,5".
    EXPECT_EQ(out, (QStringList{QStringLiteral("3 12 1"), QStringLiteral("1,5"),
                                QStringLiteral("{A4E616D9-48DA-4BE7-891D-6605CDCD0271}"),
                                QStringLiteral("assignable")}));

    // The lowercase name shows that ScriptClass finds classes regardless of case; an unknown name
    // throws std::logic_error.
    EXPECT_EQ(ScriptClass(engine.Host(), QStringLiteral("tzvtrayicon"))->Base,
              ScriptClass(engine.Host(), QStringLiteral("TZVCommandLine")));
    EXPECT_EQ(ScriptClass(engine.Host(), QStringLiteral("TZVParamSet"))->Base->Name, QStringLiteral("TStringList"));
    EXPECT_THROW(ScriptClass(engine.Host(), QStringLiteral("TZVNoSuchClass")), std::logic_error);
}
