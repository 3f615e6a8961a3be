/*
 * Implements the lifetime bookkeeping and return helpers behind the natives of the script classes.
 * Every script reference is counted on an object's anchor, its outermost owner through FPartOf, so
 * a reference to a part keeps the whole owner chain alive. ReturnNew, ReturnOwned and ReturnPart
 * add that reference, and the destructor that BindScriptClass installs gives it back through
 * ReleaseScriptRef. An object is deleted when its native holder lets go with no references left
 * (ReleaseHeld), or when the last reference goes after the object has been marked script-owned.
 * TZVRunObjects pools are found per VM through one process-wide map that Attach fills.
 */
#include "zvobject.h"

#include <script/host/scripttypes.h>

#include <QHash>

#include <typeinfo>

namespace ziven {

TZVObject::~TZVObject() = default;

void TZVObject::Assign(const TZVObject &source)
{
    // The dynamic types are compared exactly, so a source of a subclass of this object's class
    // throws as well.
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

TZVObject *TZVLifetime::Anchor(TZVObject *object)
{
    // For a part of a part, this walk ends at the owner's owner, so all references land on one
    // count.
    while (object->FPartOf)
        object = object->FPartOf;
    return object;
}

void TZVLifetime::AddScriptRef(TZVObject *object)
{
    ++Anchor(object)->FScriptRefs;
}

void TZVLifetime::ReleaseScriptRef(TZVObject *object)
{
    TZVObject *anchor = Anchor(object);
    Q_ASSERT(anchor->FScriptRefs > 0);
    // An anchor that still has a native holder is not deleted at zero; it waits for ReleaseHeld.
    if (--anchor->FScriptRefs == 0 && anchor->FScriptOwned)
        delete anchor;
}

void TZVLifetime::SetPartOf(TZVObject &part, TZVObject &owner)
{
    // Each read of the property links the same part again, so repeats return here. Linking an
    // object to itself would make Anchor loop forever.
    if (part.FPartOf == &owner || &part == &owner)
        return;
    // A part counts its references on its owner from the first one on.
    Q_ASSERT(!part.FPartOf && part.FScriptRefs == 0 && !part.FScriptOwned);
    part.FPartOf = &owner;
}

void TZVLifetime::ReleaseHeld(TZVObject *object)
{
    if (!object)
        return;
    Q_ASSERT(!object->FPartOf);
    // A held object that is still referenced lives on detached, and ReleaseScriptRef deletes it
    // with its last reference.
    if (object->FScriptRefs > 0)
        object->FScriptOwned = true;
    else
        delete object;
}

void TZVLifetime::GiveToScript(TZVObject *object)
{
    object->FScriptOwned = true;
}

void ReturnNew(zvengine::TCallContext &c, TZVObject *object, zvengine::TClassDef *cls)
{
    if (!object) {
        // Nil takes no reference, so nothing is counted for it.
        c.ReturnObject(nullptr, cls, false);
        return;
    }
    // It is marked script-owned before the reference is counted, so the reference released last
    // deletes it.
    TZVLifetime::GiveToScript(object);
    TZVLifetime::AddScriptRef(object);
    c.ReturnObject(object, cls, true);
}

void ReturnOwned(zvengine::TCallContext &c, TZVObject *object, zvengine::TClassDef *cls)
{
    if (!object) {
        c.ReturnObject(nullptr, cls, false);
        return;
    }
    // Owned by the engine's reference: its end (or Free) gives the count back.
    TZVLifetime::AddScriptRef(object);
    c.ReturnObject(object, cls, true);
}

void ReturnPart(zvengine::TCallContext &c, TZVObject &owner, TZVObject &part, zvengine::TClassDef *cls)
{
    // The part is linked first, so the reference counts on the owner's anchor and keeps the owner
    // alive.
    TZVLifetime::SetPartOf(part, owner);
    ReturnOwned(c, &part, cls);
}

void AddObjectProperty(zvengine::THost &host, zvengine::TClassDef *cls, const QString &name, const QString &childClass,
                       std::function<TZVObject &(TZVObject &owner)> child)
{
    zvengine::TClassDef *childDef = ScriptClass(host, childClass);
    host.AddProperty(
        cls, name, childClass,
        Guarded([child, childDef](zvengine::TCallContext &c) {
            TZVObject &owner = ScriptSelf<TZVObject>(c);
            ReturnPart(c, owner, child(owner), childDef);
        }),
        Guarded([child, name](zvengine::TCallContext &c) {
            TZVObject *source = ScriptArg<TZVObject>(c, 0);
            if (!source)
                throw EZVError(QStringLiteral("Cannot assign nil to %1").arg(name));
            TZVObject &target = child(ScriptSelf<TZVObject>(c));
            // The owned child is never replaced: values are copied into it, and assigning the
            // child to itself is skipped.
            if (source != &target)
                target.Assign(*source);
        }));
}

void BindScriptClass(zvengine::THost &host, zvengine::TClassDef *cls)
{
    // Every native is a TZVObject: members bound on a base class work on subclass objects.
    static const char family = 0;
    // What the engine frees is a script reference; the object goes with the last one it owns.
    host.SetDestructor(
        cls, [](void *native) { TZVLifetime::ReleaseScriptRef(static_cast<TZVObject *>(native)); }, &family);
}

namespace {

QHash<const zvengine::TVM *, TZVRunObjects *> &Pools()
{
    // Never destroyed: a pool that is itself a static may go after it at exit.
    static auto *pools = new QHash<const zvengine::TVM *, TZVRunObjects *>;
    return *pools;
}

} // namespace

TZVRunObjects::~TZVRunObjects()
{
    FreeAll();
    // Every VM entry that still points at this pool is removed, so Of never returns a destroyed
    // pool for a VM that was never detached.
    for (auto it = Pools().begin(); it != Pools().end();)
        it = it.value() == this ? Pools().erase(it) : std::next(it);
}

TZVObject *TZVRunObjects::Adopt(std::unique_ptr<TZVObject> object)
{
    // It is held through TZVHeld, so FreeAll deletes it unless the script still references it; in
    // that case it lives on detached.
    FObjects.push_back(TZVHeld<TZVObject>(object.release()));
    return FObjects.back().get();
}

void TZVRunObjects::FreeAll()
{
    // Taken out first: a destructor may reach this pool again.
    std::vector<TZVHeld<TZVObject>> objects;
    objects.swap(FObjects);
    // Popping from the back frees the newest object first.
    while (!objects.empty())
        objects.pop_back();
}

void TZVRunObjects::Attach(const zvengine::TVM &vm)
{
    // A later Attach for the same VM replaces the pool it routes to.
    Pools().insert(&vm, this);
}

void TZVRunObjects::Detach(const zvengine::TVM &vm)
{
    Pools().remove(&vm);
}

TZVRunObjects &TZVRunObjects::Of(zvengine::TCallContext &c)
{
    // For a VM that no host attached, value() gives nullptr, and the shared fallback is used.
    TZVRunObjects *pool = Pools().value(&c.VM());
    static TZVRunObjects unattached;
    return pool ? *pool : unattached;
}

} // namespace ziven
