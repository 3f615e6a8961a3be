// The to-do classes of the script interface on the core's to-do model.
#include "zvtodo.h"

#include <korvel/formatsettings.h>
#include <korvel/observer.h>
#include <app/singleinstance.h>
#include <tools/todo/todolist.h>

#include <script/engine/hostapi.h>
#include <script/host/scripttypes.h>

namespace ziven::todoscript {

using zvengine::TCallContext;
using zvengine::TClassDef;
// The core's list; TZVToDoList here is the script class.
using TModel = ziven::TZVToDoList;

// --- the model ---------------------------------------------------------------------------------

TToDoDataPtr TToDoData::Own()
{
    // The model has no bus and FProgram stays false, so Changed and Reloaded do nothing for it;
    // only an explicit Save writes it.
    auto data = std::make_shared<TToDoData>();
    data->FList = std::make_shared<TModel>();
    return data;
}

// An empty handOver or running callback turns off the hand-over and the save check, so the list is
// then changed in place like an own list.
TToDoDataPtr TToDoData::Program(TModel &list, korvel::TKVObServer *bus, std::function<bool(const TMacroRequest &)> handOver,
                                std::function<bool()> running)
{
    auto data = std::make_shared<TToDoData>();
    // The program's list outlives every run and is not ours to free.
    data->FList = std::shared_ptr<TModel>(&list, [](TModel *) {});
    data->FBus = bus;
    data->FProgram = true;
    data->FHandOver = std::move(handOver);
    data->FRunning = std::move(running);
    return data;
}

// CheckSave comes before Save, so while the program runs elsewhere the change stays in memory,
// nothing is written and no notification is sent.
void TToDoData::Changed() const
{
    if (!FProgram)
        return;
    CheckSave();
    // As the window does: a failed save keeps the list in memory and stays silent.
    FList->Save();
    Reloaded();
}

void TToDoData::CheckSave() const
{
    // With no running callback this never throws.
    if (FRunning && FRunning())
        throw EZVError(QStringLiteral("The to-do list belongs to the running program: from zvmrun only AddItem, Clear "
                                      "and ToToDoList reach it"));
}

void TToDoData::Reloaded() const
{
    // The notification goes out only for the program's list and only when a bus was given.
    if (FProgram && FBus)
        FBus->Notify(korvel::otApplication, korvel::oaToDoChanged, 0);
}

// The priority check comes before the hand-over, so an invalid priority is raised even when the
// running program would have taken the request.
void TToDoData::AddItem(const QString &text, int priority) const
{
    if (priority < LowPriority || priority > HighPriority)
        throw EZVError(QStringLiteral("Invalid to-do priority (%1)").arg(priority));
    // A true result means the running program has taken the request, so this process leaves its
    // copy of the model untouched.
    if (FProgram && FHandOver && FHandOver(TMacroRequest{TMacroRequest::mrToDoAdd, text, priority}))
        return;
    FList->AddItem(text, TZVToDoPriority(priority));
    Reloaded();
}

void TToDoData::Clear() const
{
    // The request carries no text and priority 0 because Clear needs neither.
    if (FProgram && FHandOver && FHandOver(TMacroRequest{TMacroRequest::mrToDoClear, QString(), 0}))
        return;
    FList->Clear();
    Reloaded();
}

// The counter is shared by every model and starts at 1, so 0 can mean "no serial". Example: the
// first entry asked for gets 1 and a later unnumbered one gets 2. Asking again for an entry
// returns the serial it already has.
quint64 TToDoData::SerialAt(int index) const
{
    static quint64 next = 0;
    ziven::TZVToDoItem &entry = FList->Item(index);
    if (entry.Serial == 0)
        entry.Serial = ++next;
    return entry.Serial;
}

// The search is linear in Count. A serial from SerialAt is never 0, so a reference never matches
// an unnumbered entry.
int TToDoData::IndexOf(quint64 serial) const
{
    for (int i = 0; i < FList->Count(); ++i)
        if (FList->Item(i).Serial == serial)
            return i;
    return -1;
}

// --- natives -----------------------------------------------------------------------------------

ziven::TZVToDoItem &TZVToDoItem::Entry() const
{
    // The entry is looked up by serial on every access, so a reference follows its entry when it
    // moves through Sort, Insert or Delete.
    const int index = FData->IndexOf(FSerial);
    if (index < 0)
        throw EZVError(QStringLiteral("To-do entry no longer exists"));
    return FData->List().Item(index);
}

void TZVToDoItem::Assign(const TZVObject &source)
{
    // The source entry is copied by value first, so the copy stays valid while the target is
    // overwritten.
    const ziven::TZVToDoItem from = AssignSource(source, *this).Entry();
    ziven::TZVToDoItem &to = Entry();
    const quint64 serial = to.Serial;
    to = from;
    // The copy brought over the source's serial, so the target's own serial is put back to keep
    // existing references bound to it.
    to.Serial = serial;
    Changed();
}

void TZVToDoItems::Assign(const TZVObject &source)
{
    const TZVToDoItems &s = AssignSource(source, *this);
    // Assigning a list's items to themselves returns early; going on would reset every serial and
    // cut off all references into the list.
    if (&s.FData->List() == &FData->List())
        return;
    QList<ziven::TZVToDoItem> entries = s.FData->List().Items();
    for (ziven::TZVToDoItem &e : entries)
        e.Serial = 0; // copies are new entries
    FData->List().Items() = entries;
    FData->Changed();
}

void TZVToDoList::Assign(const TZVObject &source)
{
    // Copying the items is all a list assignment does; the file a list loads from or saves to
    // plays no part.
    FItems.Assign(AssignSource(source, *this).FItems);
}

// --- registration ------------------------------------------------------------------------------

namespace {

TZVToDoPriority PriorityArg(TCallContext &c, int index)
{
    const std::int64_t v = c.Int(index);
    if (v < LowPriority || v > HighPriority)
        throw EZVError(QStringLiteral("Invalid to-do priority (%1)").arg(v));
    return TZVToDoPriority(v);
}

// allowEnd admits index == Count for inserting. Example with Count 3: Insert(3) appends, while
// Delete(3) or Items[3] raises.
void CheckIndex(const TModel &list, std::int64_t index, bool allowEnd)
{
    if (index < 0 || index > list.Count() || (!allowEnd && index == list.Count()))
        throw EZVError(QStringLiteral("List index out of bounds (%1)").arg(index));
}

// A new reference to the entry at `index`; the macro's reference owns it.
void ReturnEntry(TCallContext &c, const TToDoDataPtr &data, int index, TClassDef *itemClass)
{
    ReturnNew(c, new TZVToDoItem(data, data->SerialAt(index)), itemClass);
}

void RegisterItem(zvengine::THost &host, TClassDef *cls)
{
    BindScriptClass(host, cls);
    using E = ziven::TZVToDoItem;
    // The read and write callbacks get the entry through Entry() on each call, so a removed entry
    // raises an error. Each write is followed by Changed, which saves and announces the program's
    // list.
    const auto property = [&](const char *name, const char *type, std::function<void(E &, TCallContext &)> read,
                              std::function<void(E &, TCallContext &)> write) {
        AddScriptProperty<TZVToDoItem>(
            host, cls, QLatin1String(name), QLatin1String(type),
            [read](TZVToDoItem &self, TCallContext &c) { read(self.Entry(), c); },
            [write](TZVToDoItem &self, TCallContext &c) {
                write(self.Entry(), c);
                self.Changed();
            });
    };
    property("TimeStamp", "Double", [](E &e, TCallContext &c) { c.Return(double(e.TimeStamp)); },
             [](E &e, TCallContext &c) { e.TimeStamp = c.Float(0); });
    property("Priority", "TZVToDoPriority", [](E &e, TCallContext &c) { c.Return(std::int64_t(e.Priority)); },
             [](E &e, TCallContext &c) { e.Priority = PriorityArg(c, 0); });
    property("Text", "string", [](E &e, TCallContext &c) { c.Return(e.Text); },
             [](E &e, TCallContext &c) { e.Text = c.Str(0); });
    property("Done", "Boolean", [](E &e, TCallContext &c) { c.Return(e.Done); },
             [](E &e, TCallContext &c) { e.Done = c.Bool(0); });
    property("Status", "TZVToDoStatus", [](E &e, TCallContext &c) { c.Return(std::int64_t(e.Status)); },
             [](E &e, TCallContext &c) {
                 const std::int64_t v = c.Int(0);
                 // Only the Transient and Persistent values are accepted; any other integer raises
                 // an error before the entry is changed.
                 if (v != Transient && v != Persistent)
                     throw EZVError(QStringLiteral("Invalid to-do status (%1)").arg(v));
                 e.Status = TZVToDoStatus(v);
             });
}

void RegisterItems(zvengine::THost &host, TClassDef *cls, TClassDef *itemClass)
{
    BindScriptClass(host, cls);
    // A new entry has no serial, LowPriority, empty text, not done and Transient. The returned
    // reference gets its serial from SerialAt at the new index.
    const auto insert = [itemClass](TZVToDoItems &self, TCallContext &c, std::int64_t index) {
        TModel &list = self.Data()->List();
        CheckIndex(list, index, true);
        list.Items().insert(qsizetype(index), ziven::TZVToDoItem{0, LowPriority, QString(), false, Transient});
        self.Data()->Changed();
        ReturnEntry(c, self.Data(), int(index), itemClass);
    };
    AddScriptMethod<TZVToDoItems>(host, cls, QStringLiteral("function Add: TZVToDoItem"),
                                  [insert](TZVToDoItems &self, TCallContext &c) { insert(self, c, self.Data()->List().Count()); });
    AddScriptMethod<TZVToDoItems>(host, cls, QStringLiteral("function Insert(Index: Integer): TZVToDoItem"),
                                  [insert](TZVToDoItems &self, TCallContext &c) { insert(self, c, c.Int(0)); });
    AddScriptMethod<TZVToDoItems>(host, cls, QStringLiteral("procedure Delete(Index: Integer);"),
                                  [](TZVToDoItems &self, TCallContext &c) {
                                      TModel &list = self.Data()->List();
                                      CheckIndex(list, c.Int(0), false);
                                      list.Items().removeAt(qsizetype(c.Int(0)));
                                      self.Data()->Changed();
                                  });
    // This changes the model directly and is never handed over. TZVToDoList.Clear instead goes
    // through TToDoData::Clear and may go to the running program.
    AddScriptMethod<TZVToDoItems>(host, cls, QStringLiteral("procedure Clear;"), [](TZVToDoItems &self, TCallContext &) {
        self.Data()->List().Items().clear();
        self.Data()->Changed();
    });
    // Count has no setter, so it is read-only for macros.
    host.AddProperty(cls, QStringLiteral("Count"), QStringLiteral("Integer"), Guarded([](TCallContext &c) {
                         c.Return(std::int64_t(ScriptSelf<TZVToDoItems>(c).Data()->List().Count()));
                     }),
                     nullptr);
    host.AddProperty(
        cls, QStringLiteral("Items"), QStringLiteral("TZVToDoItem Integer"),
        Guarded([itemClass](TCallContext &c) {
            TZVToDoItems &self = ScriptSelf<TZVToDoItems>(c);
            CheckIndex(self.Data()->List(), c.Int(0), false);
            ReturnEntry(c, self.Data(), int(c.Int(0)), itemClass);
        }),
        Guarded([](TCallContext &c) {
            TZVToDoItems &self = ScriptSelf<TZVToDoItems>(c);
            CheckIndex(self.Data()->List(), c.Int(0), false);
            // Assigning to Items[i] copies the source entry's fields into the existing entry; it
            // does not store the source reference.
            TZVToDoItem *source = ScriptArg<TZVToDoItem>(c, 1);
            if (!source)
                throw EZVError(QStringLiteral("Cannot assign nil to Items"));
            // A temporary reference to the target slot lets the item Assign keep that slot's
            // serial and call Changed.
            TZVToDoItem target(self.Data(), self.Data()->SerialAt(int(c.Int(0))));
            target.Assign(*source);
        }),
        true);
}

void RegisterList(zvengine::THost &host, TClassDef *cls, const TToDoServices &services)
{
    AddScriptConstructor<TZVToDoList>(host, cls);
    const TToDoDataPtr program = services.Program;
    // When the services hold the program's list, AddItem and Clear act on it whichever list object
    // the macro calls them on.
    const auto programOr = [program](TZVToDoList &self) { return program ? program : self.Data(); };
    const auto add = [&](const char *decl, auto fn) { AddScriptMethod<TZVToDoList>(host, cls, QString::fromLatin1(decl), fn); };
    add("function FileName: string", [](TZVToDoList &, TCallContext &c) { c.Return(TModel::DefaultFileName()); });
    add("function Load: Boolean", [](TZVToDoList &self, TCallContext &c) {
        // The result of Load is returned as the macro's result. The reload is announced even when
        // loading fails.
        const bool ok = self.Data()->List().Load();
        self.Data()->Reloaded();
        c.Return(ok);
    });
    add("function Save: Boolean", [program](TZVToDoList &self, TCallContext &c) {
        // The program's CheckSave runs before saving any list, including an own one.
        if (program)
            program->CheckSave(); // every list saves to the program's file
        const bool ok = self.Data()->List().Save();
        self.Data()->Reloaded();
        c.Return(ok);
    });
    // Without an Open callback this returns False.
    add("function Open: Boolean", [open = services.Open](TZVToDoList &, TCallContext &c) { c.Return(open ? open() : false); });
    add("function DoneCount: Integer",
        [](TZVToDoList &self, TCallContext &c) { c.Return(std::int64_t(self.Data()->List().DoneCount())); });
    add("function OpenCount: Integer",
        [](TZVToDoList &self, TCallContext &c) { c.Return(std::int64_t(self.Data()->List().OpenCount())); });
    add("procedure AddItem(AText: string; Priority: TZVToDoPriority)",
        [programOr](TZVToDoList &self, TCallContext &c) { programOr(self)->AddItem(c.Str(0), int(c.Int(1))); });
    add("procedure Clear()", [programOr](TZVToDoList &self, TCallContext &) { programOr(self)->Clear(); });
    add("procedure Sort()", [](TZVToDoList &self, TCallContext &) {
        self.Data()->List().Sort();
        // Sorting moves entries, but references find them again through their serials.
        self.Data()->Changed();
    });
    AddObjectProperty<TZVToDoList, TZVToDoItems>(host, cls, QStringLiteral("Items"),
                                                 [](TZVToDoList &self) -> TZVToDoItems & { return self.Items(); });
}

} // namespace

void RegisterToDoClasses(zvengine::THost &host, const TToDoServices &services)
{
    // The item class is registered first because the collection methods return items of that
    // class.
    TClassDef *item = ScriptClassOf<TZVToDoItem>(host);
    RegisterItem(host, item);
    RegisterItems(host, ScriptClassOf<TZVToDoItems>(host), item);
    RegisterList(host, ScriptClassOf<TZVToDoList>(host), services);
}

} // namespace ziven::todoscript
