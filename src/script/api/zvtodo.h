#pragma once

// The to-do list as macros see it. A script list works on a to-do model (the core's
// ziven::TZVToDoList): a model of its own, or the program's one, which the to-do window shows;
// a change to the program's list is saved and announced (1, 3) as a change in the window is.
// Entries stay in the model; a script item is a reference to one entry that follows it through
// sorting and other changes, and raises a run-time error once the entry is gone.

#include <script/api/zvobject.h>

#include <QString>

#include <functional>
#include <memory>

namespace korvel {
class TKVObServer;
}

namespace ziven {

class TZVToDoList;
struct TZVToDoItem;
struct TMacroRequest;

namespace todoscript {

/// The model a script list works on, shared by the list, its items collection and every item
/// reference, so that each keeps it alive.
class TToDoData
{
public:
    /// A model of its own on the default file.
    static std::shared_ptr<TToDoData> Own();
    /// The program's list (which outlives every run); changes go to `bus` as (1, 3). handOver
    /// and running: the running program's own list outside it (zvmrun, see TSystemServices).
    static std::shared_ptr<TToDoData> Program(ziven::TZVToDoList &list, korvel::TKVObServer *bus,
                                              std::function<bool(const TMacroRequest &)> handOver = {},
                                              std::function<bool()> running = {});

    ziven::TZVToDoList &List() const { return *FList; }
    bool IsProgram() const { return FProgram; }
    /// After a change: the program's list is saved and announced; an own list waits for Save.
    /// Raises EZVError, saving nothing, while the program runs outside whose list this is.
    void Changed() const;
    /// Before Save of any list: raises EZVError while such a program runs (its file).
    void CheckSave() const;
    /// After the program's list was reloaded: announced only.
    void Reloaded() const;
    /// Adds an open entry stamped now and saves the list (ToToDoList, AddItem).
    void AddItem(const QString &text, int priority) const;
    /// Removes every entry and saves the list (Clear).
    void Clear() const;

    /// The serial of the entry at `index` (one is given to an entry that has none).
    quint64 SerialAt(int index) const;
    /// The position of the entry with `serial`; -1 when it is gone.
    int IndexOf(quint64 serial) const;

private:
    std::shared_ptr<ziven::TZVToDoList> FList;
    korvel::TKVObServer *FBus = nullptr;
    bool FProgram = false;
    std::function<bool(const TMacroRequest &)> FHandOver;
    std::function<bool()> FRunning;
};

using TToDoDataPtr = std::shared_ptr<TToDoData>;

/// One entry of a to-do model.
class TZVToDoItem : public TZVObject
{
    ZV_SCRIPT_CLASS(TZVToDoItem)
    TZVToDoItem(TToDoDataPtr data, quint64 serial) : FData(std::move(data)), FSerial(serial) {}
    /// The entry; throws EZVError when it is no longer in the list.
    ziven::TZVToDoItem &Entry() const;
    /// After a change of the entry.
    void Changed() const { FData->Changed(); }
    /// Copies text, time stamp, priority, done mark and status.
    void Assign(const TZVObject &source) override;

private:
    TToDoDataPtr FData;
    quint64 FSerial;
};

/// The entries of a to-do model as a collection.
class TZVToDoItems : public TZVObject
{
    ZV_SCRIPT_CLASS(TZVToDoItems)
    explicit TZVToDoItems(TToDoDataPtr data) : FData(std::move(data)) {}
    const TToDoDataPtr &Data() const { return FData; }
    /// Replaces the entries with copies of the source's.
    void Assign(const TZVObject &source) override;

private:
    TToDoDataPtr FData;
};

class TZVToDoList : public TZVObject
{
    ZV_SCRIPT_CLASS(TZVToDoList)
    explicit TZVToDoList(TToDoDataPtr data = TToDoData::Own()) : FItems(std::move(data)) {}
    TZVToDoItems &Items() { return FItems; }
    const TToDoDataPtr &Data() const { return FItems.Data(); }
    void Assign(const TZVObject &source) override;

private:
    TZVToDoItems FItems;
};

/// What the to-do classes reach of the program. Empty: AddItem and Clear act on the list they
/// are called on, Open answers False.
struct TToDoServices
{
    /// The program's list.
    TToDoDataPtr Program;
    /// Opens the to-do window; its result.
    std::function<bool()> Open;
};

/// Binds TZVToDoList, TZVToDoItems and TZVToDoItem (declared by DeclareScriptTypes).
void RegisterToDoClasses(zvengine::THost &host, const TToDoServices &services);

} // namespace todoscript
} // namespace ziven
