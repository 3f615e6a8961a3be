// The native object convention, driven as macros: object properties copy on write, collections
// own their items, errors of native routines become run-time errors.
#include <script/api/zvobject.h>

#include <script/engine/engine.h>

#include <gtest/gtest.h>

using namespace ziven;

namespace {

// Test item whose static Alive counter rises in the constructor and falls in the destructor. The
// tests expect it back at 0 after each run, so any item a run leaks, or frees twice, shows up as a
// nonzero count.
class TZVTestItem : public TZVObject
{
    ZV_SCRIPT_CLASS(TZVTestItem)
    static int Alive;
    TZVTestItem() { ++Alive; }
    ~TZVTestItem() override { --Alive; }
    QString Text;
    // Copies only Text, the item's one piece of state. It reads Text from what AssignSource yields
    // for source, which this code uses as a TZVTestItem.
    void Assign(const TZVObject &source) override { Text = AssignSource(source, *this).Text; }
};

// List of TZVTestItem built on the TZVCollection template; the tests use it both as a part
// embedded in an owner and as a list a run keeps on its own.
class TZVTestItems : public TZVCollection<TZVTestItem>
{
    ZV_SCRIPT_CLASS(TZVTestItems)
};

// Owner whose Child and Items are held by value, so both parts are destroyed with it; Alive counts
// live owners the same way TZVTestItem counts items.
class TZVTestOwner : public TZVObject
{
    ZV_SCRIPT_CLASS(TZVTestOwner)
    static int Alive;
    TZVTestOwner() { ++Alive; }
    ~TZVTestOwner() override { --Alive; }
    TZVTestItem Child;
    TZVTestItems Items;
    // Copies both parts through their own Assign instead of sharing them, which is why the script
    // line b.Child := a.Child leaves b.Child at 'one' after a.Child becomes 'two'.
    void Assign(const TZVObject &source) override
    {
        const auto &s = AssignSource(source, *this);
        Child.Assign(s.Child);
        Items.Assign(s.Items);
    }
};
// Both counters start at zero, and every test reads them after tearing down its run, so each test
// must leave them at zero for the next one.
int TZVTestOwner::Alive = 0;
int TZVTestItem::Alive = 0;

// Fixture that registers the three test classes on a fresh engine host per test and runs macro
// source through Run, collecting the WriteLn output.
class ZVObject : public testing::Test
{
protected:
    void SetUp() override
    {
        zvengine::THost &host = FEngine.Host();
        // Each WriteLn call becomes one entry of FOut, which is the list the expectations compare.
        host.AddFunction(QStringLiteral("procedure WriteLn(S: string);"),
                         [this](zvengine::TCallContext &c) { FOut << c.Str(0); });
        host.AddClass(QStringLiteral("TZVTestItem"), QStringLiteral("TCollectionItem"));
        host.AddClass(QStringLiteral("TZVTestItems"), QStringLiteral("TCollection"));
        host.AddClass(QStringLiteral("TZVTestOwner"), QStringLiteral("TPersistent"));
        zvengine::TClassDef *item = AddScriptClass<TZVTestItem>(host);
        AddScriptProperty<TZVTestItem>(
            host, item, QStringLiteral("Text"), QStringLiteral("string"),
            [](TZVTestItem &self, zvengine::TCallContext &c) { c.Return(self.Text); },
            [](TZVTestItem &self, zvengine::TCallContext &c) { self.Text = c.Str(0); });
        // Registers TZVTestItems together with its collection members for item type TZVTestItem.
        AddCollectionMembers<TZVTestItems, TZVTestItem>(host, AddScriptClass<TZVTestItems>(host));
        // The owner class is fetched rather than added with AddScriptClass; the constructor is
        // registered separately so scripts can call TZVTestOwner.Create.
        zvengine::TClassDef *owner = ScriptClassOf<TZVTestOwner>(host);
        AddScriptConstructor<TZVTestOwner>(host, owner);
        // The getter returns the embedded part by reference, so reading a.Child gives the owned
        // object itself, and c.Free on it leaves a intact.
        AddObjectProperty<TZVTestOwner, TZVTestItem>(host, owner, QStringLiteral("Child"),
                                                     [](TZVTestOwner &o) -> TZVTestItem & { return o.Child; });
        AddObjectProperty<TZVTestOwner, TZVTestItems>(host, owner, QStringLiteral("Items"),
                                                      [](TZVTestOwner &o) -> TZVTestItems & { return o.Items; });
        // A list kept for the run, as TZVStrings.New makes them.
        AddScriptMethod<TZVTestOwner>(host, owner, QStringLiteral("function Keep: TZVTestItems;"),
                                      [itemsClass = ScriptClassOf<TZVTestItems>(host)](TZVTestOwner &, zvengine::TCallContext &c) {
                                          // The new list is handed to FRunObjects, which then owns
                                          // it, and is returned to the script. EndOfRun frees the
                                          // pool mid-run, yet the case "kept list after the run's
                                          // clean-up" still adds to it and reads 'x2'.
                                          ReturnOwned(c, FRunObjects.Adopt(std::make_unique<TZVTestItems>()), itemsClass);
                                      });
        // Lets a macro empty the pool while it is still running, to test references that outlive
        // that clean-up.
        host.AddFunction(QStringLiteral("procedure EndOfRun;"), [](zvengine::TCallContext &) { FRunObjects.FreeAll(); });
        // Attaches the shared pool to each machine as it starts.
        FEngine.OnStart = [](zvengine::TVM &vm) { FRunObjects.Attach(vm); };
        // Throws from native code; ErrorsBecomeRunTimeErrors expects exactly this text as the
        // run's error.
        AddScriptMethod<TZVTestOwner>(host, owner, QStringLiteral("procedure Fail;"),
                                      [](TZVTestOwner &, zvengine::TCallContext &) {
                                          throw EZVError(QStringLiteral("failed on purpose"));
                                      });
    }

    // Returns the compile messages if compiling fails. Otherwise it returns the printed lines,
    // with the run-time error text appended unprefixed as the last entry.
    QStringList Run(const QString &source)
    {
        FOut.clear();
        if (!FEngine.Compile(source)) {
            QStringList m;
            for (const auto &msg : FEngine.Messages())
                m << msg.ToString();
            return m;
        }
        if (!FEngine.Run())
            FOut << FEngine.RuntimeError().Text;
        return FOut;
    }

    // Static so the capture-free lambdas in SetUp can reach it; it outlives each engine, which is
    // why KeptReferencesOutliveTheirHolder empties it itself.
    static inline TZVRunObjects FRunObjects;
    zvengine::TEngine FEngine;
    QStringList FOut;
};

} // namespace

// Placed in Qt's namespace so googletest finds it by argument-dependent lookup and prints a
// failing QStringList joined with '|'.
QT_BEGIN_NAMESPACE
inline void PrintTo(const QStringList &l, std::ostream *os)
{
    *os << l.join(QLatin1Char('|')).toStdString();
}
QT_END_NAMESPACE

namespace {

} // namespace

// Trace: a.Items becomes [w, x]; b.Items := a.Items copies that; l[1] := l[0] then changes only
// a's list. So b prints count 2 with w and x, and l[1] prints w, giving "2wxw". After Delete(0), b
// has 1 item and still Child 'one', giving "1one".
TEST_F(ZVObject, ObjectPropertiesGiveTheOwnedObjectAndCopyOnWrite)
{
    EXPECT_EQ(Run(QStringLiteral(R"(
var a, b: TZVTestOwner; c: TZVTestItem; l: TZVTestItems;
begin
  a := TZVTestOwner.Create;
  b := TZVTestOwner.Create;
  a.Child.Text := 'one';
  c := a.Child;
  c.Free;                       { owned by a: Free does nothing }
  WriteLn(a.Child.Text);
  a.Items.Add.Text := 'x';
  a.Items.Insert(0).Text := 'w';
  b.Child := a.Child;           { copies }
  b.Items := a.Items;
  a.Child.Text := 'two';
  l := a.Items;
  l[1] := l[0];
  WriteLn(b.Child.Text + ' ' + a.Child.Text);
  WriteLn(IntToStr(b.Items.Count) + b.Items.Items[0].Text + b.Items.Items[1].Text + l[1].Text);
  b.Items.Delete(0);
  WriteLn(IntToStr(b.Items.Count) + b.Child.Text);
  a.Free;
end.)")),
              (QStringList{QStringLiteral("one"), QStringLiteral("one two"), QStringLiteral("2wxw"),
                           QStringLiteral("1one")}));
    // Compiling empty source replaces the machine, and the previous run's objects are released
    // with it; b, never freed by the script, goes here.
    FEngine.Compile(QString()); // the run's objects go with its machine
    EXPECT_EQ(TZVTestOwner::Alive, 0) << "b dies with the run, a with Free";
}

// Each case creates one owner and runs one failing statement. The owner's Items is empty, so index
// 0 and Insert(1) are both out of bounds.
TEST_F(ZVObject, ErrorsBecomeRunTimeErrors)
{
    struct TCase {
        const char *Name;
        const char *Statement;
        const char *Error;
    } cases[] = {
        {"native error", "o.Fail;", "failed on purpose"},
        {"index", "o.Items.Items[0].Text := 'x';", "List index out of bounds (0)"},
        {"insert past end", "o.Items.Insert(1);", "List index out of bounds (1)"},
        {"nil into a property", "o.Child := nil;", "Cannot assign nil to Child"},
    };
    for (const TCase &t : cases) {
        SCOPED_TRACE(t.Name);
        EXPECT_EQ(Run(QStringLiteral("var o: TZVTestOwner;\nbegin\n  o := TZVTestOwner.Create;\n  %1\nend.")
                          .arg(QLatin1String(t.Statement))),
                  QStringList{QLatin1String(t.Error)});
        // Drops the machine after each case, even one stopped by an error, and checks that the
        // owner the case created was freed.
        FEngine.Compile(QString());
        EXPECT_EQ(TZVTestOwner::Alive, 0);
    }
}

// A reference the macro keeps stays usable when its holder lets go of the object: the object
// lives on, detached, until the last reference is gone, and nothing leaks.
TEST_F(ZVObject, KeptReferencesOutliveTheirHolder)
{
    struct TCase {
        const char *Name;
        const char *Statements;
        const char *Out;
    } cases[] = {
        {"item after Clear", "s := o.Items.Add; o.Items.Clear; s.Text := 'x'; WriteLn(s.Text + IntToStr(o.Items.Count));", "x0"},
        {"item after Delete", "o.Items.Add; s := o.Items.Add; o.Items.Delete(1); s.Text := 'x'; WriteLn(s.Text + IntToStr(o.Items.Count));",
         "x1"},
        {"item after its list was copied into", "s := o.Items.Add; o.Items := p.Items; s.Text := 'x'; WriteLn(s.Text + IntToStr(o.Items.Count));",
         "x0"},
        {"item after its owner was freed", "s := o.Items.Add; o.Free; s.Text := 'x'; WriteLn(s.Text);", "x"},
        {"part after its owner was freed", "c := o.Child; o.Free; c.Text := 'x'; WriteLn(c.Text);", "x"},
        {"list part after its owner was freed", "l := o.Items; o.Free; l.Add.Text := 'x'; WriteLn(l.Items[0].Text);", "x"},
        {"item of a temporary owner", "s := TZVTestOwner.Create.Items.Add; s.Text := 'x'; WriteLn(s.Text);", "x"},
        {"Free on an item ends that reference only",
         "s := o.Items.Add; t := o.Items.Items[0]; s.Free; t.Text := 'x'; WriteLn(t.Text + IntToStr(o.Items.Count));", "x1"},
        {"a freed reference is a clean error", "s := o.Items.Add; s.Free; s.Text := 'x';", "method 'Text' called on a freed object"},
        {"kept list after the run's clean-up", "l := o.Keep; s := l.Add; EndOfRun; s.Text := 'x'; l.Add; WriteLn(s.Text + IntToStr(l.Count));",
         "x2"},
    };
    // Trace for "item after Delete": two Adds, s is the second, Delete(1) removes it. Writing s
    // still works and the list count is 1, giving "x1".
    for (const TCase &t : cases) {
        SCOPED_TRACE(t.Name);
        EXPECT_EQ(Run(QStringLiteral("var o, p: TZVTestOwner; s, t, c: TZVTestItem; l: TZVTestItems;\nbegin\n"
                                     "  o := TZVTestOwner.Create; p := TZVTestOwner.Create;\n  %1\nend.")
                          .arg(QLatin1String(t.Statements))),
                  QStringList{QLatin1String(t.Out)});
        // The pool is static and outlives the engine, so the Keep case's list must be freed here
        // before the counters are checked.
        FRunObjects.FreeAll();
        FEngine.Compile(QString());
        EXPECT_EQ(TZVTestOwner::Alive, 0);
        EXPECT_EQ(TZVTestItem::Alive, 0);
    }
}

// A machine that outlives the native holder (a host's globals, its run pool) keeps what it
// references; the last reference frees it.
TEST_F(ZVObject, AMachineOutlivingTheHolderKeepsWhatItReferences)
{
    // The list is held natively; AddVariable exposes it to scripts as G.
    auto list = MakeHeld<TZVTestItems>();
    list->Add().Text = QStringLiteral("a");
    FEngine.Host().AddVariable(QStringLiteral("G"), QStringLiteral("TZVTestItems"), list.get());
    EXPECT_EQ(Run(QStringLiteral("var s: TZVTestItem;\nbegin\n  s := G.Items[0];\nend.")), QStringList());
    // Dropping the native holder does not free the item that the run's variable s still refers to;
    // only replacing the machine brings the count to 0.
    list.reset();
    EXPECT_EQ(TZVTestItem::Alive, 1) << "the run's variable still holds it";
    FEngine.Compile(QString());
    EXPECT_EQ(TZVTestItem::Alive, 0);
}

// A pool used without any engine: Adopt takes ownership of each owner, and FreeAll destroys all of
// them and empties the pool.
TEST(ZVRunObjects, KeepsObjectsUntilFreeAll)
{
    TZVRunObjects pool;
    pool.Adopt(std::make_unique<TZVTestOwner>());
    pool.Adopt(std::make_unique<TZVTestOwner>());
    EXPECT_EQ(TZVTestOwner::Alive, 2);
    pool.FreeAll();
    EXPECT_EQ(TZVTestOwner::Alive, 0);
    EXPECT_EQ(pool.Count(), 0);
}
