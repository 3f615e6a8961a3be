#pragma once

// The native side of every "TZV" script class.
//
// Each script class has one C++ class of the same name derived from TZVObject. The engine holds
// natives as void*; every helper here hands out and takes back a TZVObject*, so a method bound on
// a base class works on every subclass object.
//
// Lifetime. Every reference the script holds counts: an object stays alive while the script can
// reach it, whoever else lets go of it.
// - An object a macro's constructor made belongs to its script references: Free (or the end of
//   the run) drops the macro's reference, and the object goes with the last one (ReturnNew).
// - A part (an object held in a property of object type) lives as long as its owner; a script
//   reference to a part keeps the owner alive (ReturnPart). Free on a part ends only that
//   reference.
// - An independent object held by native code (a collection's item, a list from
//   TZVStrings.New, a global) is held through TZVHeld: when its holder lets go while the script
//   still references it (Delete, Clear, copying into the collection, freeing the owner), it stays
//   alive, detached, until the last script reference is gone (ReturnOwned).
// Writing a property of object type copies into the owned object through Assign (the owned
// object is never replaced); copying recurses into owned objects, and copying a collection
// empties the target and adds a copy of each item.
//
// Errors: a native routine throws EZVError (or any korvel exception); the helpers turn it into
// the macro's run-time error with the message as its text.

#include <korvel/kvexception.h>

#include <script/engine/hostapi.h>
#include <script/engine/types.h>

#include <QString>

#include <exception>
#include <functional>
#include <memory>
#include <type_traits>
#include <utility>
#include <vector>

namespace zvengine {
class TVM;
}

namespace ziven {

/// The error a script method raises; its message becomes the macro's run-time error text.
class EZVError : public korvel::TKVMessageException
{
public:
    using korvel::TKVMessageException::TKVMessageException;
};

/// Base of every native script object.
class TZVObject
{
public:
    TZVObject() = default;
    virtual ~TZVObject();
    TZVObject(const TZVObject &) = delete;
    TZVObject &operator=(const TZVObject &) = delete;

    /// The script class name, e.g. "TZVNetwork" (ZV_SCRIPT_CLASS supplies it).
    virtual QString ClassName() const = 0;
    /// Copies the values of `source` and, recursively, the contents of its owned objects into
    /// this object. The default copies nothing and throws EZVError unless `source` is of this
    /// object's class; overrides take their source through AssignSource.
    virtual void Assign(const TZVObject &source);

private:
    friend class TZVLifetime;
    TZVObject *FPartOf = nullptr; // the owner this part lives and dies with
    int FScriptRefs = 0;          // script references to this object and its parts
    bool FScriptOwned = false;    // no native holder: the last script reference frees it
};

/// The lifetime bookkeeping behind the helpers below; GUI thread only.
class TZVLifetime
{
public:
    /// The object whose lifetime `object`'s is: its outermost owner.
    static TZVObject *Anchor(TZVObject *object);
    /// A script reference to `object` begins / ends.
    static void AddScriptRef(TZVObject *object);
    static void ReleaseScriptRef(TZVObject *object);
    /// `part` lives and dies with `owner`.
    static void SetPartOf(TZVObject &part, TZVObject &owner);
    /// The native holder lets go: deleted now, or left to the script's references.
    static void ReleaseHeld(TZVObject *object);
    /// From now on the script's references own it.
    static void GiveToScript(TZVObject *object);
    static int ScriptRefs(const TZVObject &object) { return object.FScriptRefs; }
};

/// Deleter of TZVHeld: the holder lets go.
struct TZVRelease
{
    void operator()(TZVObject *object) const { TZVLifetime::ReleaseHeld(object); }
};

/// How native code holds an independent object that the script may reference too.
template <class T>
using TZVHeld = std::unique_ptr<T, TZVRelease>;

template <class T, class... Args>
TZVHeld<T> MakeHeld(Args &&...args)
{
    return TZVHeld<T>(new T(std::forward<Args>(args)...));
}

/// Put first in every script class: the script name as `ScriptName` and ClassName(). Leaves the
/// access public.
#define ZV_SCRIPT_CLASS(Name)                                                                      \
public:                                                                                            \
    static constexpr const char *ScriptName = #Name;                                               \
    QString ClassName() const override { return QStringLiteral(#Name); }

/// Throws EZVError "Cannot assign a <source class> to a <target class>".
[[noreturn]] void ThrowCannotAssign(const TZVObject &source, const TZVObject &target);

/// The source of an Assign as the target's class; throws unless it is one.
template <class T>
const T &AssignSource(const TZVObject &source, const T &target)
{
    const T *s = dynamic_cast<const T *>(&source);
    if (!s)
        ThrowCannotAssign(source, target);
    return *s;
}

/// The script class of T in `host` (T::ScriptName); throws std::logic_error when undeclared.
template <class T>
zvengine::TClassDef *ScriptClassOf(const zvengine::THost &host);

// --- Calls -----------------------------------------------------------------------------------

/// The object a method or property routine was called on.
template <class T>
T &ScriptSelf(zvengine::TCallContext &c)
{
    return static_cast<T &>(*static_cast<TZVObject *>(c.Self()));
}

/// An object argument, nullptr for nil; raises when it is not a T.
template <class T>
T *ScriptArg(zvengine::TCallContext &c, int index)
{
    auto *o = static_cast<TZVObject *>(c.Object(index));
    if constexpr (std::is_same_v<T, TZVObject>) {
        return o;
    } else {
        if (!o)
            return nullptr;
        T *t = dynamic_cast<T *>(o);
        if (!t)
            c.Raise(QStringLiteral("Invalid class typecast: %1 is not a %2").arg(o->ClassName(), QLatin1String(T::ScriptName)));
        return t;
    }
}

/// Hands a new object to the script, which frees it (constructors, factory methods).
void ReturnNew(zvengine::TCallContext &c, TZVObject *object, zvengine::TClassDef *cls);
/// Hands out an independent object native code holds (items, lists from New); nullptr gives nil.
void ReturnOwned(zvengine::TCallContext &c, TZVObject *object, zvengine::TClassDef *cls);
/// Hands out `part` of `owner` (a property of object type); the reference keeps `owner` alive.
void ReturnPart(zvengine::TCallContext &c, TZVObject &owner, TZVObject &part, zvengine::TClassDef *cls);

/// Runs `fn(c)` and turns an EZVError, a korvel exception or another std::exception into the
/// macro's run-time error.
template <class F>
zvengine::TNativeFn Guarded(F fn)
{
    return [fn = std::move(fn)](zvengine::TCallContext &c) {
        QString message;
        try {
            fn(c);
            return;
        } catch (const korvel::TKVMessageException &e) {
            message = e.Message();
        } catch (const std::bad_alloc &) {
            message = QStringLiteral("Out of memory");
        } catch (const std::exception &e) {
            message = QString::fromUtf8(e.what());
        }
        c.Raise(message);
    };
}

// --- Registration ----------------------------------------------------------------------------

/// Makes `cls` a class of TZVObjects: Free and the end of a run delete the native through its
/// virtual destructor. AddScriptConstructor and AddScriptClass call it.
void BindScriptClass(zvengine::THost &host, zvengine::TClassDef *cls);

/// The class T::ScriptName, bound with BindScriptClass.
template <class T>
zvengine::TClassDef *AddScriptClass(zvengine::THost &host)
{
    zvengine::TClassDef *cls = ScriptClassOf<T>(host);
    BindScriptClass(host, cls);
    return cls;
}

/// "constructor Create;" making a T with `make()` (default: `new T`). Called on a script
/// subclass, the object carries the subclass.
template <class T, class Make>
void AddScriptConstructor(zvengine::THost &host, zvengine::TClassDef *cls, Make make)
{
    BindScriptClass(host, cls);
    host.AddConstructor(cls, QStringLiteral("constructor Create;"),
                        Guarded([cls, make](zvengine::TCallContext &c) {
                            std::unique_ptr<T> object(make());
                            ReturnNew(c, object.release(), cls);
                        }));
}
template <class T>
void AddScriptConstructor(zvengine::THost &host, zvengine::TClassDef *cls)
{
    AddScriptConstructor<T>(host, cls, [] { return new T; });
}

/// A method by its declaration text: `fn(T &self, TCallContext &c)`.
template <class T, class F>
void AddScriptMethod(zvengine::THost &host, zvengine::TClassDef *cls, const QString &decl, F fn)
{
    host.AddMethod(cls, decl, Guarded([fn = std::move(fn)](zvengine::TCallContext &c) { fn(ScriptSelf<T>(c), c); }));
}

/// A read-write property of a simple type: `read(T &, TCallContext &)` returns through c,
/// `write(T &, TCallContext &)` takes the value as argument 0 (after the index, if any).
template <class T, class FR, class FW>
void AddScriptProperty(zvengine::THost &host, zvengine::TClassDef *cls, const QString &name,
                       const QString &typeText, FR read, FW write)
{
    host.AddProperty(
        cls, name, typeText,
        Guarded([read = std::move(read)](zvengine::TCallContext &c) { read(ScriptSelf<T>(c), c); }),
        Guarded([write = std::move(write)](zvengine::TCallContext &c) { write(ScriptSelf<T>(c), c); }));
}

/// A property of object type: reading gives the object `child(owner)` returns (the owner keeps
/// it), writing copies the given object into it with Assign; nil raises an error. `childClass`
/// names the property's script class.
void AddObjectProperty(zvengine::THost &host, zvengine::TClassDef *cls, const QString &name, const QString &childClass,
                       std::function<TZVObject &(TZVObject &owner)> child);

/// The same for a child of class TChild held by a TOwner: `child(TOwner &) -> TChild &`.
template <class TOwner, class TChild, class F>
void AddObjectProperty(zvengine::THost &host, zvengine::TClassDef *cls, const QString &name, F child)
{
    AddObjectProperty(host, cls, name, QLatin1String(TChild::ScriptName),
                      [child](TZVObject &owner) -> TZVObject & { return child(static_cast<TOwner &>(owner)); });
}

// --- Collections -----------------------------------------------------------------------------

/// A list that holds its items (TZVStrings, TZVToDoItems, TZVStorages, TZVICOFormats). An item
/// the script still references when the list lets go of it stays alive, detached.
template <class TItem>
class TZVCollection : public TZVObject
{
public:
    ~TZVCollection() override { Clear(); }
    int Count() const { return int(FItems.size()); }
    /// The item at `index`; throws EZVError "List index out of bounds (n)" outside 0..Count-1.
    TItem &Item(int index) const
    {
        CheckIndex(index, false);
        return *FItems[size_t(index)];
    }
    TItem &Add() { return Insert(Count()); }
    TItem &Insert(int index)
    {
        CheckIndex(index, true);
        return **FItems.insert(FItems.begin() + index, TZVHeld<TItem>(NewItem().release()));
    }
    void Delete(int index)
    {
        CheckIndex(index, false);
        // Out of the list first: the item may be freed on the way.
        TZVHeld<TItem> item = std::move(FItems[size_t(index)]);
        FItems.erase(FItems.begin() + index);
        Unlink(*item);
    }
    void Clear()
    {
        std::vector<TZVHeld<TItem>> items;
        items.swap(FItems);
        for (auto &item : items)
            Unlink(*item);
    }
    void Assign(const TZVObject &source) override
    {
        const auto &s = AssignSource(source, *this);
        if (&s == this)
            return;
        Clear();
        for (const auto &item : s.FItems)
            Add().Assign(*item);
    }

protected:
    /// A new empty item; override when items need their collection or other arguments.
    virtual std::unique_ptr<TItem> NewItem() { return std::make_unique<TItem>(); }
    /// The item leaves this list (it may live on detached); override to clear a back pointer.
    /// Not called for the items a subclass's destructor leaves: such a subclass clears itself.
    virtual void Unlink(TItem &) {}

    std::vector<TZVHeld<TItem>> FItems;

private:
    void CheckIndex(int index, bool allowEnd) const
    {
        if (index < 0 || index > Count() || (!allowEnd && index == Count()))
            throw EZVError(QStringLiteral("List index out of bounds (%1)").arg(index));
    }
};

/// Registers a collection's members on `cls`: Add, Insert(Index), Delete(Index), Clear, Count
/// and the default property Items[Index] (writing copies the given item into the one there).
template <class TColl, class TItem>
void AddCollectionMembers(zvengine::THost &host, zvengine::TClassDef *cls)
{
    zvengine::TClassDef *itemClass = ScriptClassOf<TItem>(host);
    const QString item = QLatin1String(TItem::ScriptName);
    AddScriptMethod<TColl>(host, cls, QStringLiteral("function Add: %1;").arg(item),
                           [itemClass](TColl &self, zvengine::TCallContext &c) { ReturnOwned(c, &self.Add(), itemClass); });
    AddScriptMethod<TColl>(host, cls, QStringLiteral("function Insert(Index: Integer): %1;").arg(item),
                           [itemClass](TColl &self, zvengine::TCallContext &c) {
                               ReturnOwned(c, &self.Insert(int(c.Int(0))), itemClass);
                           });
    AddScriptMethod<TColl>(host, cls, QStringLiteral("procedure Delete(Index: Integer);"),
                           [](TColl &self, zvengine::TCallContext &c) { self.Delete(int(c.Int(0))); });
    AddScriptMethod<TColl>(host, cls, QStringLiteral("procedure Clear;"),
                           [](TColl &self, zvengine::TCallContext &) { self.Clear(); });
    host.AddProperty(cls, QStringLiteral("Count"), QStringLiteral("Integer"),
                     Guarded([](zvengine::TCallContext &c) { c.Return(int64_t(ScriptSelf<TColl>(c).Count())); }),
                     nullptr);
    host.AddProperty(
        cls, QStringLiteral("Items"), item + QStringLiteral(" Integer"),
        Guarded([itemClass](zvengine::TCallContext &c) {
            ReturnOwned(c, &ScriptSelf<TColl>(c).Item(int(c.Int(0))), itemClass);
        }),
        Guarded([](zvengine::TCallContext &c) {
            TItem &target = ScriptSelf<TColl>(c).Item(int(c.Int(0)));
            TItem *source = ScriptArg<TItem>(c, 1);
            if (!source)
                throw EZVError(QStringLiteral("Cannot assign nil to Items"));
            if (source != &target)
                target.Assign(*source);
        }),
        true);
}

// --- Objects a run keeps -----------------------------------------------------------------------

/// Objects a host's runs made that stay alive, without a script reference owning them, until the
/// host frees them: the string lists of TZVStrings.New. One still referenced by the script then
/// lives on until its last reference is gone. Each host has one and attaches it to the
/// VM of each run, so a native routine finds the pool of the run that called it, also while
/// another host's run is paused further down the stack. GUI thread only.
class TZVRunObjects
{
public:
    TZVRunObjects() = default;
    ~TZVRunObjects();
    TZVRunObjects(const TZVRunObjects &) = delete;
    TZVRunObjects &operator=(const TZVRunObjects &) = delete;

    /// Keeps `object` until FreeAll; returns it.
    TZVObject *Adopt(std::unique_ptr<TZVObject> object);
    /// Frees every kept object, newest first; an error while freeing one is ignored and the
    /// next is freed.
    void FreeAll();
    int Count() const { return int(FObjects.size()); }

    /// Routes the natives of `vm` to this pool until Detach.
    void Attach(const zvengine::TVM &vm);
    void Detach(const zvengine::TVM &vm);

    /// The pool of the run `c` belongs to; a process-wide one (freed at exit) for runs no host
    /// attached, e.g. a bare engine in a test.
    static TZVRunObjects &Of(zvengine::TCallContext &c);

private:
    std::vector<TZVHeld<TZVObject>> FObjects;
};

// --- Definitions -----------------------------------------------------------------------------

zvengine::TClassDef *ScriptClassOfName(const zvengine::THost &host, const char *name);

template <class T>
zvengine::TClassDef *ScriptClassOf(const zvengine::THost &host)
{
    return ScriptClassOfName(host, T::ScriptName);
}

} // namespace ziven
