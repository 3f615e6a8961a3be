// The native object convention, driven as macros: object properties copy on write, collections
// own their items, errors of native routines become run-time errors.
#include <script/api/zvobject.h>

#include <script/engine/engine.h>

#include <gtest/gtest.h>

using namespace ziven;

namespace {

class TZVTestItem : public TZVObject
{
    ZV_SCRIPT_CLASS(TZVTestItem)
    QString Text;
    void Assign(const TZVObject &source) override { Text = AssignSource(source, *this).Text; }
};

class TZVTestItems : public TZVCollection<TZVTestItem>
{
    ZV_SCRIPT_CLASS(TZVTestItems)
};

class TZVTestOwner : public TZVObject
{
    ZV_SCRIPT_CLASS(TZVTestOwner)
    static int Alive;
    TZVTestOwner() { ++Alive; }
    ~TZVTestOwner() override { --Alive; }
    TZVTestItem Child;
    TZVTestItems Items;
    void Assign(const TZVObject &source) override
    {
        const auto &s = AssignSource(source, *this);
        Child.Assign(s.Child);
        Items.Assign(s.Items);
    }
};
int TZVTestOwner::Alive = 0;

class ZVObject : public testing::Test
{
protected:
    void SetUp() override
    {
        zvengine::THost &host = FEngine.Host();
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
        AddCollectionMembers<TZVTestItems, TZVTestItem>(host, AddScriptClass<TZVTestItems>(host));
        zvengine::TClassDef *owner = ScriptClassOf<TZVTestOwner>(host);
        AddScriptConstructor<TZVTestOwner>(host, owner);
        AddObjectProperty<TZVTestOwner, TZVTestItem>(host, owner, QStringLiteral("Child"),
                                                     [](TZVTestOwner &o) -> TZVTestItem & { return o.Child; });
        AddObjectProperty<TZVTestOwner, TZVTestItems>(host, owner, QStringLiteral("Items"),
                                                      [](TZVTestOwner &o) -> TZVTestItems & { return o.Items; });
        AddScriptMethod<TZVTestOwner>(host, owner, QStringLiteral("procedure Fail;"),
                                      [](TZVTestOwner &, zvengine::TCallContext &) {
                                          throw EZVError(QStringLiteral("failed on purpose"));
                                      });
    }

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

    zvengine::TEngine FEngine;
    QStringList FOut;
};

} // namespace

QT_BEGIN_NAMESPACE
inline void PrintTo(const QStringList &l, std::ostream *os)
{
    *os << l.join(QLatin1Char('|')).toStdString();
}
QT_END_NAMESPACE

namespace {

} // namespace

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
    FEngine.Compile(QString()); // the run's objects go with its machine
    EXPECT_EQ(TZVTestOwner::Alive, 0) << "b dies with the run, a with Free";
}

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
        FEngine.Compile(QString());
        EXPECT_EQ(TZVTestOwner::Alive, 0);
    }
}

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
