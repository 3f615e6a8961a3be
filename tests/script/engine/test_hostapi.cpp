// The host binding API: declaration texts, enumerations, classes with properties, global
// objects and host errors, driven through real compiles and runs.
#include <script/engine/engine.h>

#include <gtest/gtest.h>

#include <QFile>

using namespace zvengine;

namespace {

// Native object behind the TZVString host class. Script methods reach Value through the Self
// pointer of the call.
struct TText {
  QString Value;
  int Frees = 0;
};

// Each test gets a fresh engine. WriteLn is registered in SetUp, so it exists before any test adds
// its own declarations.
class HostApi : public testing::Test {
protected:
  void SetUp() override {
    FEngine.Host().AddFunction(QStringLiteral("procedure WriteLn(S: string);"),
                               [this](TCallContext& c) { FOut << c.Str(0); });
  }
  // Compiles and runs; returns the printed lines, or the messages when it fails.
  QStringList Run(const QString& source) {
    // Cleared on each call, so a Run returns only its own lines. Compile messages replace the
    // output entirely, while a run-time error is appended after the lines printed before it.
    FOut.clear();
    if (!FEngine.Compile(source)) {
      QStringList m;
      for (auto& msg : FEngine.Messages()) m << msg.ToString();
      return m;
    }
    if (!FEngine.Run()) FOut << FEngine.RuntimeError().ToString();
    return FOut;
  }
  TEngine FEngine;
  QStringList FOut;
};

// Every routine declaration the script interface documents must be accepted as written.
TEST_F(HostApi, DocumentedDeclarationTextsParse) {
  // Declares the types the declaration file refers to, so its routines can resolve. Enumerations
  // are given as parenthesised lists of enumerants, and the others as aliases of built-in types.
  THost& host = FEngine.Host();
  host.AddType(QStringLiteral("TColor"), QStringLiteral("Integer"));
  host.AddType(QStringLiteral("THandle"), QStringLiteral("Cardinal"));
  host.AddType(QStringLiteral("HWND"), QStringLiteral("Cardinal"));
  host.AddType(QStringLiteral("TZVCommandLineAction"), QStringLiteral("(Default, StayOnTop, SelectAll, SelectParams)"));
  host.AddType(QStringLiteral("TZVToDoPriority"), QStringLiteral("(LowPriority, NormalPriority, HighPriority)"));
  host.AddType(QStringLiteral("TZVToDoStatus"), QStringLiteral("(Transient, Persistent)"));
  host.AddType(QStringLiteral("TZVContentType"), QStringLiteral("(ctPlain, ctJSON, ctXML, ctURLEncoded)"));
  host.AddType(QStringLiteral("TZVResampleFilter"), QStringLiteral("(rfNone, rfDefault, rfLanczos3, rfNearest, rfLinear, rfFastLinear, rfBilinear, rfBicubic)"));
  host.AddType(QStringLiteral("TZVCropAnchor"), QStringLiteral("(caCenter, caTop, caBottom, caLeft, caRight)"));
  host.AddType(QStringLiteral("TZVImageFormat"), QStringLiteral("(ifDefault, ifJPG, ifJPG2000, ifPNG, ifICO, ifBMP, ifPS, ifPSD, ifGIF, ifTIFF, ifTGA, ifPDF, ifPCX)"));
  host.AddType(QStringLiteral("TZVWindowEnumTyp"), QStringLiteral("(wetTitle, wetClass)"));
  // These classes get only a standard base, which is enough for their names to resolve as
  // parameter and result types.
  for (const char* name : {"TZVString", "TZVXmlDocument", "TZVJSONDocument", "TZVToDoItem", "TZVStorage",
                           "TZVICOFormat", "TZVImage"})
    host.AddClass(QLatin1String(name), QStringLiteral("TCollectionItem"));
  host.AddClass(QStringLiteral("TZVStrings"), QStringLiteral("TCollection"));
  // The file holds one routine declaration per line. Blank lines are skipped.
  QFile f(QStringLiteral(ZVM_TEST_DIR "/host_declarations.txt"));
  ASSERT_TRUE(f.open(QIODevice::ReadOnly));
  // Every declaration hangs off one holder class with an empty callback. Lines starting with
  // "constructor" must go through AddConstructor; all others go through AddMethod.
  TClassDef* holder = host.AddClass(QStringLiteral("TZVDeclHolder"), QStringLiteral("TPersistent"));
  int count = 0;
  for (const QByteArray& line : f.readAll().split('\n')) {
    if (line.trimmed().isEmpty()) continue;
    QString decl = QString::fromUtf8(line).trimmed();
    if (decl.startsWith(QLatin1String("constructor"))) host.AddConstructor(holder, decl, {});
    else host.AddMethod(holder, decl, {});
    ++count;
  }
  // Guards against the file loading empty or cut short: more than 400 declarations must have been
  // added.
  EXPECT_GT(count, 400);
  // An empty program still compiles clean, because a compile parses only the host declarations the
  // source uses.
  QStringList out = Run(QStringLiteral("begin end."));
  EXPECT_TRUE(out.isEmpty()) << out.join(QLatin1Char('\n')).toStdString();
  // a compile parses only what it uses; the check parses every one
  EXPECT_TRUE(FEngine.CheckHost());
  // One declaration has broken syntax and the other names an unknown type. A program that uses
  // neither still compiles, but CheckHost parses all declarations and fails. Its first message
  // quotes the broken text.
  host.AddMethod(holder, QStringLiteral("function Broken(: Integer;"), {});
  host.AddFunction(QStringLiteral("procedure AlsoBroken(X: TNoSuchType);"), {});
  EXPECT_TRUE(Run(QStringLiteral("begin end.")).isEmpty());
  EXPECT_FALSE(FEngine.CheckHost());
  ASSERT_FALSE(FEngine.Messages().empty());
  EXPECT_TRUE(FEngine.Messages()[0].Text.contains(QLatin1String("'function Broken(: Integer;' is invalid"))) << FEngine.Messages()[0].Text.toStdString();
  // Calling AlsoBroken makes the compile parse its declaration, so that compile fails naming it.
  out = Run(QStringLiteral("begin AlsoBroken(1); end."));
  ASSERT_FALSE(out.isEmpty());
  EXPECT_TRUE(out[0].contains(QLatin1String("'procedure AlsoBroken(X: TNoSuchType);' is invalid"))) << out[0].toStdString();
}

TEST_F(HostApi, FunctionDeclarationsCallBack) {
  THost& host = FEngine.Host();
  // The open array of strings arrives as a QVariantList. The search ignores case: 'B' in
  // ['a','b','c'] gives 1, and 'x' in ['a'] gives -1, so the printed line is "1" + "-1" = "1-1".
  host.AddFunction(QStringLiteral("function StrIndexOf(const AStr: string; const List: array of string): Integer;"),
                   [](TCallContext& c) {
                     QVariantList l = c.List(1);
                     for (int i = 0; i < l.size(); ++i)
                       if (l[i].toString().compare(c.Str(0), Qt::CaseInsensitive) == 0) return c.Return(int64_t(i));
                     c.Return(int64_t(-1));
                   });
  // Elements of an array of const keep their own types. The expected output shows 1 arriving as
  // qlonglong, 'two' as QString, 2.5 as double and True as bool.
  host.AddFunction(QStringLiteral("procedure DebugMessageFmt(Msg: string; Params: array of const);"), [this](TCallContext& c) {
    QStringList parts;
    for (const QVariant& v : c.List(1)) parts << QStringLiteral("%1:%2").arg(QLatin1String(v.typeName()), v.toString());
    FOut << c.Str(0) + QLatin1Char(' ') + parts.join(QLatin1Char(','));
  });
  // TDateTime arguments are read as floats: 3.5 - 1 = 2.5, which the expected output shows as
  // "2,5", with a comma separator.
  host.AddFunction(QStringLiteral("function DaySpan(ANow, AThen: TDateTime): Double;"),
                   [](TCallContext& c) { c.Return(c.Float(0) - c.Float(1)); });
  // The number is padded with zeros to width 4 in base 16, then upper-cased: 255 gives "00FF".
  host.AddFunction(QStringLiteral("function WordToHex(const Value: Word): string;"),
                   [](TCallContext& c) { c.Return(QStringLiteral("%1").arg(c.Int(0), 4, 16, QLatin1Char('0')).toUpper()); });
  // A string constant; the script reads it back verbatim.
  host.AddConstant(QStringLiteral("ZVC_STORAGE_FORMULAS"), QStringLiteral("{A4E616D9-48DA-4BE7-891D-6605CDCD0271}"));
  QStringList out = Run(QStringLiteral(
      "begin\n"
      "  WriteLn(IntToStr(StrIndexOf('B', ['a', 'b', 'c'])) + IntToStr(StrIndexOf('x', ['a'])));\n"
      "  DebugMessageFmt('m', [1, 'two', 2.5, True]);\n"
      "  WriteLn(FloatToStr(DaySpan(3.5, 1)));\n"
      "  WriteLn(WordToHex(255) + ' ' + ZVC_STORAGE_FORMULAS);\n"
      "end."));
  EXPECT_EQ(out, (QStringList{QStringLiteral("1-1"), QStringLiteral("m qlonglong:1,QString:two,double:2.5,bool:true"),
                              QStringLiteral("2,5"), QStringLiteral("00FF {A4E616D9-48DA-4BE7-891D-6605CDCD0271}")}));
}

// A script routine or variable named like a host function replaces it inside the script; calls
// before the script's declaration still reach the host.
TEST_F(HostApi, ScriptDeclarationsShadowHostFunctions) {
  THost& host = FEngine.Host();
  // Three host names the script redeclares: Twice as a function, Greeting as a variable, and Log
  // through a forward declaration.
  host.AddFunction(QStringLiteral("function Twice(N: Integer): Integer;"), [](TCallContext& c) { c.Return(c.Int(0) * 2); });
  host.AddFunction(QStringLiteral("function Greeting: string;"), [](TCallContext& c) { c.Return(QStringLiteral("host")); });
  host.AddFunction(QStringLiteral("procedure Log(S: string);"), [this](TCallContext& c) { FOut << QStringLiteral("host log ") + c.Str(0); });
  QStringList out = Run(QStringLiteral(
      "var Greeting: string;\n"
      "procedure Early; begin WriteLn(IntToStr(Twice(5))); end;\n"
      "function Twice(N: Integer): Integer; begin Result := N * 3; end;\n"
      "procedure Log(S: string); forward;\n"
      "procedure Log(S: string); begin WriteLn('script log ' + S); end;\n"
      "begin\n"
      "  Early;\n"
      "  WriteLn(IntToStr(Twice(5)));\n"
      "  Greeting := 'script';\n"
      "  Log(Greeting);\n"
      "end."));
  // Early calls Twice before the script's own Twice is declared, so it reaches the host: 5 * 2 =
  // 10. The main block sees the script's version: 5 * 3 = 15. Log resolves to the script's body
  // even though it was declared forward first.
  EXPECT_EQ(out, (QStringList{QStringLiteral("10"), QStringLiteral("15"), QStringLiteral("script log script")}));
  // script names still clash with each other, and a host variable is not replaced
  host.AddVariable(QStringLiteral("Shared"), QStringLiteral("TObject"), nullptr);
  // The second Twice starts at column 21, after "var Twice: Integer; ", and that is where the
  // clash is reported.
  out = Run(QStringLiteral("var Twice: Integer; Twice: string; begin end."));
  ASSERT_FALSE(out.isEmpty());
  // The error text and position are compared exactly.
  EXPECT_EQ(out[0], QStringLiteral("[Error] (1:21): identifier redeclared: 'Twice'"));
  out = Run(QStringLiteral("var Shared: Integer; begin end."));
  ASSERT_FALSE(out.isEmpty());
  // A script variable cannot replace the host variable Shared; the error points at its name in
  // column 5.
  EXPECT_EQ(out[0], QStringLiteral("[Error] (1:5): identifier redeclared: 'Shared'"));
}

// A type the script declares replaces a host type of the same name inside the script, enumerants
// included; host routines and properties declared with the host type keep it.
TEST_F(HostApi, ScriptTypesShadowHostTypes) {
  THost& host = FEngine.Host();
  // Host versions of the three names: an Integer alias, a two-value enumeration and a string
  // array. Darker is declared with the host's TColor.
  host.AddType(QStringLiteral("TColor"), QStringLiteral("Integer"));
  host.AddType(QStringLiteral("TShade"), QStringLiteral("(Light, Dark)"));
  host.AddType(QStringLiteral("TPair"), QStringLiteral("array of string"));
  host.AddFunction(QStringLiteral("function Darker(C: TColor): TColor;"), [](TCallContext& c) { c.Return(c.Int(0) / 2); });
  // The script redeclares each name as a different kind of type. Blue is ordinal 2 of (Red, Green,
  // Blue). Dark is ordinal 2 in the script's (Pale, Light, Dark), where the host's enumeration
  // would give 1. The record gives 3 + 4 = 7.
  QStringList out = Run(QStringLiteral(
      "type\n"
      "  TColor = (Red, Green, Blue);\n"
      "  TShade = (Pale, Light, Dark);\n"
      "  TPair = record A, B: Integer; end;\n"
      "var c: TColor; s: TShade; p: TPair;\n"
      "begin\n"
      "  c := Blue; s := Dark; p.A := 3; p.B := 4;\n"
      "  WriteLn(IntToStr(Ord(c)) + ' ' + IntToStr(Ord(s)) + ' ' + IntToStr(p.A + p.B));\n"
      "  WriteLn(IntToStr(Darker(200)));\n"
      "end."));
  // Darker(200) still takes the host's Integer TColor: 200 / 2 = 100.
  EXPECT_EQ(out, (QStringList{QStringLiteral("2 2 7"), QStringLiteral("100")}));
  // the host type still holds where the script does not declare its own
  out = Run(QStringLiteral("var c: TColor; begin c := Darker($FF00); WriteLn(IntToStr(c)); end."));
  EXPECT_EQ(out, (QStringList{QStringLiteral("32640")}));
  // script types still clash with each other
  out = Run(QStringLiteral("type TColor = Integer; TColor = string; begin end."));
  ASSERT_FALSE(out.isEmpty());
  EXPECT_EQ(out[0], QStringLiteral("[Error] (1:24): identifier redeclared: 'TColor'"));
}

TEST_F(HostApi, EnumerationsFromTypeTexts) {
  // Enumerants take ordinals from their position: Default 0, StayOnTop 1, SelectAll 2,
  // SelectParams 3. Act receives the ordinal, and "a > StayOnTop" compares 2 with 1.
  FEngine.Host().AddType(QStringLiteral("TZVCommandLineAction"), QStringLiteral("(Default, StayOnTop, SelectAll, SelectParams)"));
  FEngine.Host().AddFunction(QStringLiteral("procedure Act(A: TZVCommandLineAction);"),
                             [this](TCallContext& c) { FOut << QString::number(c.Int(0)); });
  QStringList out = Run(QStringLiteral(
      "var a: TZVCommandLineAction;\n"
      "begin a := SelectAll; Act(a); Act(Default); if a > StayOnTop then WriteLn('ordered'); end."));
  // Output must match exactly.
  EXPECT_EQ(out, (QStringList{QStringLiteral("2"), QStringLiteral("0"), QStringLiteral("ordered")}));
}

// A fluent text class: constructor, chaining methods, properties with an indexed default one,
// a class hierarchy, a bound global object and a host error.
TEST_F(HostApi, ClassesPropertiesAndGlobalObjects) {
  THost& host = FEngine.Host();
  // The destructor is set only on the base class. The count reaching 2 later shows that the
  // TZVLoudString object is freed through it too.
  TClassDef* cls = host.AddClass(QStringLiteral("TZVString"), QStringLiteral("TCollectionItem"));
  TClassDef* sub = host.AddClass(QStringLiteral("TZVLoudString"), QStringLiteral("TZVString"));
  int frees = 0;
  // Counts frees so the test can tell script-driven frees from those done when the VM is
  // discarded.
  host.SetDestructor(cls, [&frees](void* p) {
    ++frees;
    delete static_cast<TText*>(p);
  });
  // Each constructor tags its new TText with its own class, so ClassName and "is" report the
  // subclass.
  host.AddConstructor(cls, QStringLiteral("constructor Create;"), [cls](TCallContext& c) { c.ReturnObject(new TText, cls); });
  host.AddConstructor(sub, QStringLiteral("constructor Create;"), [sub](TCallContext& c) { c.ReturnObject(new TText, sub); });
  auto self = [](TCallContext& c) { return static_cast<TText*>(c.Self()); };
  // ReturnSelf hands the receiver back, which allows chaining: s.FromText('  abc  ').Trim.Text
  // gives "[abc]".
  host.AddMethod(cls, QStringLiteral("function FromText(const AText: string): TZVString;"), [self](TCallContext& c) {
    self(c)->Value = c.Str(0);
    c.ReturnSelf();
  });
  host.AddMethod(cls, QStringLiteral("function Trim: TZVString;"), [self](TCallContext& c) {
    self(c)->Value = self(c)->Value.trimmed();
    c.ReturnSelf();
  });
  // Raise becomes a script exception. Inside try/except the message is read through
  // ExceptionParam; unhandled, it ends the run as a run-time error at the statement's row and
  // column, 17:3.
  host.AddMethod(cls, QStringLiteral("procedure Fail(Msg: string);"), [](TCallContext& c) { c.Raise(c.Str(0)); });
  host.AddProperty(cls, QStringLiteral("Text"), QStringLiteral("string"),
                   [self](TCallContext& c) { c.Return(self(c)->Value); },
                   [self](TCallContext& c) { self(c)->Value = c.Str(0); });
  // The type text "Char Integer" gives the element type, then the index type. The trailing true
  // makes this the default property, so s[1] means s.Chars[1]. The getter's index is 1-based and
  // checked: with Value "Xbc", s[2] is 'b' and s.Chars[3] is 'c', giving "Xbcbc".
  host.AddProperty(cls, QStringLiteral("Chars"), QStringLiteral("Char Integer"),
                   [self](TCallContext& c) {
                     int64_t i = c.Int(0);
                     if (i < 1 || i > self(c)->Value.size()) c.Raise(QStringLiteral("index out of range"));
                     c.Return(int64_t(self(c)->Value[int(i - 1)].unicode()));
                   },
                   [self](TCallContext& c) { self(c)->Value[int(c.Int(0) - 1)] = QChar(char16_t(c.Int(1))); }, true);
  // The bound global lives on the test's stack and is reached by pointer. The script's
  // ZVString.Free does not count as a free here, and ZVString.Text still reads "global"
  // afterwards.
  TText global;
  global.Value = QStringLiteral("global");
  host.AddVariable(QStringLiteral("ZVString"), QStringLiteral("TZVString"), &global);
  QStringList out = Run(QStringLiteral(
      "var s: TZVString; l: TZVLoudString;\n"
      "begin\n"
      "  s := TZVString.Create;\n"
      "  WriteLn('[' + s.FromText('  abc  ').Trim.Text + ']');\n"
      "  s[1] := 'X';\n"
      "  WriteLn(s.Text + s[2] + s.Chars[3]);\n"
      "  s.Text := 'new';\n"
      "  with s do WriteLn(Text);\n"
      "  l := TZVLoudString.Create;\n"
      "  if (l is TZVString) and not (s is TZVLoudString) then WriteLn('is works');\n"
      "  s.Free;\n"
      "  s := l;\n"
      "  WriteLn(ZVString.Text + ' ' + l.ClassName);\n"
      "  ZVString.Free;\n"
      "  WriteLn(ZVString.Text);\n"
      "  try s.Fail('host says no'); except WriteLn(ExceptionParam); end;\n"
      "  s.Fail('unhandled');\n"
      "end."));
  EXPECT_EQ(out, (QStringList{QStringLiteral("[abc]"), QStringLiteral("Xbcbc"), QStringLiteral("new"), QStringLiteral("is works"),
                              QStringLiteral("global TZVLoudString"), QStringLiteral("global"), QStringLiteral("host says no"),
                              QStringLiteral("[Runtime error] (17:3): unhandled")}));
  // s is freed by the script's own Free. l is still alive when the unhandled error ends the run,
  // and the next compile, which discards that VM, frees it.
  EXPECT_EQ(frees, 1);   // s; l dies with the run below
  FEngine.Compile(QStringLiteral("begin end."));
  EXPECT_EQ(frees, 2);
  // The host keeps owning the bound object.
  EXPECT_EQ(global.Value, QStringLiteral("global"));  // the bound object stays the host's
}

// A default indexed property reached through a plain property, through an indexed one and
// through `with`, read and written, with selectors after it (the to-do list's Items[0].Caption).
TEST_F(HostApi, DefaultPropertyThroughProperties) {
  struct TNode {
    QString Name;
    std::vector<TNode*> Kids;
  };
  THost& host = FEngine.Host();
  // A class with no base and no destructor. Every node is a stack object of the test, and each is
  // returned with false as the third argument to ReturnObject.
  TClassDef* node = host.AddClass(QStringLiteral("TNode"));
  auto self = [](TCallContext& c) { return static_cast<TNode*>(c.Self()); };
  // Child indexes are 0-based and checked. Root.Self[5] raises "no kid 5", reported at 7:3.
  auto kid = [self](TCallContext& c) -> TNode* {
    int64_t i = c.Int(0);
    if (i < 0 || i >= int64_t(self(c)->Kids.size())) c.Raise(QStringLiteral("no kid %1").arg(i));
    return self(c)->Kids[size_t(i)];
  };
  host.AddProperty(node, QStringLiteral("Name"), QStringLiteral("string"),
                   [self](TCallContext& c) { c.Return(self(c)->Name); },
                   [self](TCallContext& c) { self(c)->Name = c.Str(0); });
  // The default indexed property. The setter copies the assigned node's Name into the indexed
  // child instead of replacing the pointer, so Root.Self[0] := Root.Self[1] renames a to "B",
  // which the last check confirms.
  host.AddProperty(node, QStringLiteral("Kids"), QStringLiteral("TNode Integer"),
                   [node, kid](TCallContext& c) { c.ReturnObject(kid(c), node, false); },
                   [self, kid](TCallContext& c) { kid(c)->Name = static_cast<TNode*>(c.Object(1))->Name; }, true);
  // A read-only property that returns the node itself, so the default property can be reached
  // after a plain property, as in Root.Self[1].
  host.AddProperty(node, QStringLiteral("Self"), QStringLiteral("TNode"),
                   [node, self](TCallContext& c) { c.ReturnObject(self(c), node, false); }, nullptr);
  // root holds a and b, and a holds b. Root.Self[1], Root.Self.Kids[0].Self[0], Root[0][0] and
  // Root[0, 0] all reach b, giving "bbbb". After both renames, Kids[0].Name is a's "B" and
  // Self[1].Name[1] is b's 'B', giving "BB".
  TNode a{QStringLiteral("a"), {}}, b{QStringLiteral("b"), {}}, root{QStringLiteral("root"), {&a, &b}};
  a.Kids = {&b};
  host.AddVariable(QStringLiteral("Root"), QStringLiteral("TNode"), &root);
  QStringList out = Run(QStringLiteral(
      "var n: TNode;\n"
      "begin\n"
      "  WriteLn(Root.Self[1].Name + Root.Self.Kids[0].Self[0].Name + Root[0][0].Name + Root[0, 0].Name);\n"
      "  Root.Self[1].Name := 'B';\n"
      "  Root.Self[0] := Root.Self[1];\n"
      "  with Root.Self do WriteLn(Kids[0].Name + Self[1].Name[1]);\n"
      "  n := Root.Self[5];\n"
      "end."));
  EXPECT_EQ(out, (QStringList{QStringLiteral("bbbb"), QStringLiteral("BB"), QStringLiteral("[Runtime error] (7:3): no kid 5")}));
  EXPECT_EQ(a.Name, QStringLiteral("B"));
}

// Host classes take part in TPersistent.Assign by registering Assign or AssignTo: the most
// derived one runs whatever type the script's variable has.
TEST_F(HostApi, AssignAndAssignToOverrides) {
  struct TBox {
    QString Value;
  };
  THost& host = FEngine.Host();
  // TBox registers AssignTo and TLoudBox registers Assign. b.Assign(a) on a plain TBox falls back
  // to a's AssignTo, giving "<v>". p, typed TPersistent but holding a TLoudBox, runs the loud
  // Assign, giving "V".
  TClassDef* box = host.AddClass(QStringLiteral("TBox"), QStringLiteral("TPersistent"));
  TClassDef* loud = host.AddClass(QStringLiteral("TLoudBox"), QStringLiteral("TBox"));
  host.SetDestructor(box, [](void* p) { delete static_cast<TBox*>(p); });
  host.AddConstructor(box, QStringLiteral("constructor Create;"), [box](TCallContext& c) { c.ReturnObject(new TBox, box); });
  auto self = [](TCallContext& c) { return static_cast<TBox*>(c.Self()); };
  host.AddProperty(box, QStringLiteral("Value"), QStringLiteral("string"), [self](TCallContext& c) { c.Return(self(c)->Value); },
                   [self](TCallContext& c) { self(c)->Value = c.Str(0); });
  host.AddMethod(box, QStringLiteral("procedure AssignTo(Dest: TPersistent);"), [box, self](TCallContext& c) {
    // Rejects any destination that is not a box, which covers L.Assign(a) with a TStringList
    // target.
    if (!c.ObjectClass(0) || !c.ObjectClass(0)->InheritsFrom(box)) c.Raise(QStringLiteral("a box goes only into a box"));
    static_cast<TBox*>(c.Object(0))->Value = QLatin1Char('<') + self(c)->Value + QLatin1Char('>');
  });
  // Likewise rejects sources that are not boxes. p.Assign(L) therefore raises, and the raise is
  // unhandled, ending the run at 9:3.
  host.AddMethod(loud, QStringLiteral("procedure Assign(Source: TPersistent);"), [box, self](TCallContext& c) {
    if (!c.ObjectClass(0) || !c.ObjectClass(0)->InheritsFrom(box)) c.Raise(QStringLiteral("only boxes are loud"));
    self(c)->Value = static_cast<TBox*>(c.Object(0))->Value.toUpper();
  });
  QStringList out = Run(QStringLiteral(
      "var a, b: TBox; p: TPersistent; L: TStringList;\n"
      "begin\n"
      "  a := TBox.Create; a.Value := 'v';\n"
      "  b := TBox.Create; b.Assign(a); WriteLn(b.Value);\n"
      "  p := TLoudBox.Create; p.Assign(a); WriteLn(TBox(p).Value + ' ' + p.ClassName);\n"
      "  L := TStringList.Create;\n"
      "  try L.Assign(a); except WriteLn(ExceptionParam); end;\n"
      "  try a.Assign(L); except WriteLn(ExceptionParam); end;\n"
      "  p.Assign(L);\n"
      "end."));
  // a.Assign(L) has no host override to run, so the standard "Cannot assign" message comes out.
  EXPECT_EQ(out, (QStringList{QStringLiteral("<v>"), QStringLiteral("V TLoudBox"), QStringLiteral("a box goes only into a box"),
                              QStringLiteral("Cannot assign a TStringList to a TBox"),
                              QStringLiteral("[Runtime error] (9:3): only boxes are loud")}));
  // the host's AssignTo stays protected like TPersistent's
  out = Run(QStringLiteral("var a: TBox; begin a := TBox.Create; a.AssignTo(a); end."));
  ASSERT_FALSE(out.isEmpty());
  EXPECT_TRUE(out[0].contains(QLatin1String("'AssignTo' is a protected member of TPersistent"))) << out[0].toStdString();
}

// A host class derived from a standard class has a native object of its own: a standard method
// it did not register is a clean run-time error, never a call on the wrong object. A subclass
// without a destructor of its own carries its base's object and keeps the base's methods.
TEST_F(HostApi, HostSubclassesOfStandardClasses) {
  struct TOwnList {
    QString Tag;
  };
  THost& host = FEngine.Host();
  int frees = 0;
  // TOwnList inherits from TStringList but builds its own native object. TStrings members it does
  // not register fail at run time instead of running on that object.
  TClassDef* own = host.AddClass(QStringLiteral("TOwnList"), QStringLiteral("TStringList"));
  host.SetDestructor(own, [&frees](void* p) {
    ++frees;
    delete static_cast<TOwnList*>(p);
  });
  // Each created list carries the tag "own", which the first row prints.
  host.AddConstructor(own, QStringLiteral("constructor Create;"), [own](TCallContext& c) { c.ReturnObject(new TOwnList{QStringLiteral("own")}, own); });
  host.AddMethod(own, QStringLiteral("function Tag: string;"), [](TCallContext& c) { c.Return(static_cast<TOwnList*>(c.Self())->Tag); });
  // These two classes get no constructor or destructor. TPlainComponent.Create(nil) and its Name
  // property come from TComponent and work on the base's object.
  host.AddClass(QStringLiteral("TOwnItem"), QStringLiteral("TCollectionItem"));
  host.AddClass(QStringLiteral("TPlainComponent"), QStringLiteral("TComponent"));
  struct TRow {
    const char* Name;
    const char* Body;
    QStringList Out;
  };
  // The error columns follow from the common prefix of the program. The body starts at column 82,
  // and in the third row s.Clear comes 8 characters later, at 90.
  const TRow rows[] = {
    {"own method and TObject's", "l.Free; l := TOwnList.Create; WriteLn(l.Tag + ' ' + l.ClassName);", {QStringLiteral("own TOwnList")}},
    {"standard method", "l.Add('x');",
     {QStringLiteral("[Runtime error] (1:82): 'Add' of TStrings is not implemented for TOwnList")}},
    {"standard property", "WriteLn(IntToStr(l.Count));",
     {QStringLiteral("[Runtime error] (1:82): 'Count' of TStrings is not implemented for TOwnList")}},
    {"standard method through the base type", "s := l; s.Clear;",
     {QStringLiteral("[Runtime error] (1:90): 'Clear' of TStrings is not implemented for TOwnList")}},
    {"subclass without a native object of its own", "c := TPlainComponent.Create(nil); c.Name := 'n'; WriteLn(c.Name); c.Free;",
     {QStringLiteral("n")}},
  };
  for (const TRow& row : rows) {
    SCOPED_TRACE(row.Name);
    // Reset for each row. In the first row the body frees the first list and the trailing l.Free
    // frees the second, giving 2.
    frees = 0;
    // Each row's body sits between one shared creation of l and one shared final l.Free.
    QStringList out = Run(QStringLiteral("var l: TOwnList; s: TStringList; c: TPlainComponent; begin l := TOwnList.Create; %1 l.Free; end.")
                              .arg(QLatin1String(row.Body)));
    EXPECT_EQ(out.join(QLatin1Char('\n')).toStdString(), row.Out.join(QLatin1Char('\n')).toStdString());
    // objects a failed run left behind die with its VM, at the next compile
    if (QByteArray(row.Name).startsWith("own")) {
      EXPECT_EQ(frees, 2);
    }
  }
}

// A compile parses a host declaration where the source first uses it; TEngine::CheckHost parses
// them all.
TEST_F(HostApi, BadDeclarationIsACompileErrorNamingIt) {
  // The declaration names a type that does not exist. Its callback is empty.
  FEngine.Host().AddFunction(QStringLiteral("function Broken(X: NoSuchType): Integer;"), {});
  // CheckHost parses every declaration, so it fails before any compile.
  EXPECT_FALSE(FEngine.CheckHost());
  QStringList out = Run(QStringLiteral("begin Broken(1); end."));
  // The one message must name both the routine and the missing type.
  ASSERT_EQ(out.size(), 1);
  EXPECT_TRUE(out[0].contains(QLatin1String("Broken"))) << out[0].toStdString();
  EXPECT_TRUE(out[0].contains(QLatin1String("NoSuchType"))) << out[0].toStdString();
}

TEST_F(HostApi, StopFromOutsideAndBudget) {
  // A nonzero budget ends the endless loop, leaving the VM stopped.
  FEngine.SetBudget(10000);
  QStringList out = Run(QStringLiteral("var i: Integer; begin while True do i := i + 1; end."));
  EXPECT_TRUE(FEngine.VM()->Stopped());
  // With the budget back at 0, the stop comes from OnStart asking the VM to stop as the run
  // begins, and the VM again ends up stopped.
  FEngine.SetBudget(0);
  FEngine.OnStart = [](TVM& vm) { vm.RequestStop(); };
  Run(QStringLiteral("var i: Integer; begin while True do i := i + 1; end."));
  EXPECT_TRUE(FEngine.VM()->Stopped());
}

} // namespace
