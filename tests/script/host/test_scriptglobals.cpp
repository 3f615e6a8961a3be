// The whole vocabulary on one host: every class that declares a constructor can be created and
// freed, owned objects are reached and copied into, and the ten globals are bound.
#include <script/host/scriptglobals.h>

#include <script/engine/engine.h>

#include <gtest/gtest.h>

#include <QFile>

using namespace ziven;

namespace {

// Returns every compile message and does not run when compilation fails; otherwise it runs the
// macro and adds the runtime error's text on failure. An empty list means the macro compiled and
// ran without error.
QStringList RunMacro(zvengine::TEngine &engine, const QString &source)
{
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

TEST(ScriptGlobals, ClassesCanBeCreatedFreedAndCopiedInto)
{
    TScriptGlobals globals;
    zvengine::TEngine engine;
    // The classes and globals must be registered on the host before any compile, because macros
    // refer to them by name.
    globals.Register(engine.Host());
    const char *creatable[] = {"TZVDialog", "TZVMath", "TZVXmlDocument", "TZVJSONDocument", "TZVFTP",
                               "TZVTCP", "TZVHTTP", "TZVREST", "TZVNetwork", "TZVImage", "TZVBrowser",
                               "TZVColorPicker", "TZVSmartPad", "TZVTextEditor", "TZVImageEditor", "TZVToDoList",
                               "TZVApp", "TZVSystem", "TZVCommandLine", "TZVParams"};
    for (const char *name : creatable) {
        SCOPED_TRACE(name);
        // Example: for TZVMath the macro reads "o := TZVMath.Create; o.Free; o :=
        // TZVMath.Create;", so the variable must stay assignable after Free.
        EXPECT_EQ(RunMacro(engine, QStringLiteral("var o: %1;\nbegin\n  o := %1.Create;\n  o.Free;\n  o := %1.Create;\nend.")
                                  .arg(QLatin1String(name))),
                  QStringList());
    }
    // Owned objects are read and assigned into, and collections are filled: Add followed by
    // Insert(0) must give a count of 2. Every listed global must be non-nil, and freeing ZVMath
    // must not stop the macro.
    EXPECT_EQ(RunMacro(engine, QStringLiteral(R"(
var n: TZVNetwork; h: TZVSynEditHelper; t: TZVToDoList; f: TZVFTP;
begin
  n := TZVNetwork.Create;
  f := n.FTP;
  n.FTP := ZVNetwork.FTP;
  n.Free;
  h := TZVSynEditHelper.Create(nil);
  h.ZVNetwork := ZVNetwork;
  h.ZVApp := ZVApp;
  h.ZVStorages.Add;
  t := TZVToDoList.Create;
  t.Items.Add;
  t.Items.Insert(0);
  if t.Items.Count <> 2 then RaiseException(erCustomError, 'count');
  ZVImage.ICO.Add;
  if ZVImage.ICO.Count <> 1 then RaiseException(erCustomError, 'ico');
  if (ZVMath = nil) or (ZVDialog = nil) or (ZVString = nil) or (ZVStrings = nil) or (ZVXmlDoc = nil)
    or (ZVJSONDoc = nil) or (ZVSystem = nil) then RaiseException(erCustomError, 'globals');
  ZVMath.Free;  { the program's object: Free does nothing }
  h.Free;
end.)")),
              QStringList());
    EXPECT_TRUE(RunMacro(engine, QStringLiteral("begin\n  ZVNetwork.FTP := ZVNetwork.TCP;\nend.")).value(0).startsWith(
        QStringLiteral("[Error] (2:")))
        << "the compiler checks the class of a copied object";
}

// A compile parses a host declaration on first use; every one of them must parse.
TEST(ScriptGlobals, EveryHostDeclarationParses)
{
    TScriptGlobals globals;
    zvengine::TEngine engine;
    globals.Register(engine.Host());
    // The first message is printed only when one exists, so an empty message list is never
    // indexed.
    EXPECT_TRUE(engine.CheckHost()) << (engine.Messages().empty() ? std::string() : engine.Messages()[0].ToString().toStdString());
}

// The text, file, system and application classes offer every member macros are written against,
// by its exact declaration text, on the class or one of its bases.
TEST(ScriptGlobals, TextAndSystemMembersAreRegisteredByTheirDeclarations)
{
    TScriptGlobals globals;
    zvengine::TEngine engine;
    globals.Register(engine.Host());
    // Example: "  Function  Count: Integer;; " becomes "function count: integer", so spacing, case
    // and trailing semicolons never cause a mismatch.
    const auto normal = [](QString text) {
        text = text.simplified();
        while (text.endsWith(QLatin1Char(';')))
            text.chop(1);
        return text.toLower();
    };
    QFile file(QStringLiteral(ZV_DECLARATIONS_FILE));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly | QIODevice::Text));
    QStringList missing;
    int checked = 0;
    // Each remaining line has the form "Class|declaration"; lines starting with '#' are skipped.
    for (const QString &line : QString::fromUtf8(file.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts)) {
        if (line.startsWith(QLatin1Char('#')))
            continue;
        const QString className = line.section(QLatin1Char('|'), 0, 0);
        // section(sep, 1) takes everything after the first '|', so a declaration that itself
        // contains '|' stays whole.
        const QString wanted = normal(line.section(QLatin1Char('|'), 1));
        bool found = false;
        // The loop walks the base chain; an unknown class gives null, so its line is reported as
        // missing.
        for (const zvengine::TClassDef *c = engine.Host().Class(className); c && !found; c = c->Base) {
            for (const auto &m : c->Methods)
                found = found || normal(m->Decl) == wanted;
            for (const auto &p : c->Props)
                found = found || normal(QStringLiteral("property %1: %2").arg(p->Name, p->TypeText)) == wanted;
        }
        ++checked;
        if (!found)
            missing << line;
    }
    // More than 200 checked lines make sure the file was really read, so an empty file cannot pass
    // with nothing missing.
    EXPECT_GT(checked, 200);
    EXPECT_EQ(missing, QStringList());
}
