#include "zvobject.h"

#include <script/host/scripttypes.h>

#include <QHash>

#include <typeinfo>

namespace ziven {

TZVObject::~TZVObject() = default;

void TZVObject::Assign(const TZVObject &source)
{
    if (typeid(source) != typeid(*this))
        ThrowCannotAssign(source, *this);
}

void ThrowCannotAssign(const TZVObject &source, const TZVObject &target)
{
    throw EZVError(QStringLiteral("Cannot assign a %1 to a %2").arg(source.ClassName(), target.ClassName()));
}

zvengine::TClassDef *ScriptClassOfName(const zvengine::THost &host, const char *name)
{
    return ScriptClass(host, QLatin1String(name));
}

void ReturnNew(zvengine::TCallContext &c, TZVObject *object, zvengine::TClassDef *cls)
{
    c.ReturnObject(object, cls, true);
}

void ReturnOwned(zvengine::TCallContext &c, TZVObject *object, zvengine::TClassDef *cls)
{
    c.ReturnObject(object, cls, false);
}

void AddObjectProperty(zvengine::THost &host, zvengine::TClassDef *cls, const QString &name, const QString &childClass,
                       std::function<TZVObject &(TZVObject &owner)> child)
{
    zvengine::TClassDef *childDef = ScriptClass(host, childClass);
    host.AddProperty(
        cls, name, childClass,
        Guarded([child, childDef](zvengine::TCallContext &c) {
            ReturnOwned(c, &child(ScriptSelf<TZVObject>(c)), childDef);
        }),
        Guarded([child, name](zvengine::TCallContext &c) {
            TZVObject *source = ScriptArg<TZVObject>(c, 0);
            if (!source)
                throw EZVError(QStringLiteral("Cannot assign nil to %1").arg(name));
            TZVObject &target = child(ScriptSelf<TZVObject>(c));
            if (source != &target)
                target.Assign(*source);
        }));
}

void BindScriptClass(zvengine::THost &host, zvengine::TClassDef *cls)
{
    // Every native is a TZVObject: members bound on a base class work on subclass objects.
    static const char family = 0;
    host.SetDestructor(cls, [](void *native) { delete static_cast<TZVObject *>(native); }, &family);
}

namespace {

QHash<const zvengine::TVM *, TZVRunObjects *> &Pools()
{
    static QHash<const zvengine::TVM *, TZVRunObjects *> pools;
    return pools;
}

} // namespace

TZVRunObjects::~TZVRunObjects()
{
    FreeAll();
    for (auto it = Pools().begin(); it != Pools().end();)
        it = it.value() == this ? Pools().erase(it) : std::next(it);
}

TZVObject *TZVRunObjects::Adopt(std::unique_ptr<TZVObject> object)
{
    FObjects.push_back(std::move(object));
    return FObjects.back().get();
}

void TZVRunObjects::FreeAll()
{
    // Taken out first: a destructor may reach this pool again.
    std::vector<std::unique_ptr<TZVObject>> objects;
    objects.swap(FObjects);
    while (!objects.empty())
        objects.pop_back();
}

void TZVRunObjects::Attach(const zvengine::TVM &vm)
{
    Pools().insert(&vm, this);
}

void TZVRunObjects::Detach(const zvengine::TVM &vm)
{
    Pools().remove(&vm);
}

TZVRunObjects &TZVRunObjects::Of(zvengine::TCallContext &c)
{
    // The table first, so that it outlives the process-wide pool, whose destructor reads it.
    TZVRunObjects *pool = Pools().value(&c.VM());
    static TZVRunObjects unattached;
    return pool ? *pool : unattached;
}

} // namespace ziven
