/*
 * Implements storages, which are named sets of text lines that a macro keeps in files, and the
 * list that holds them. Load and Save read and write a storage's Data lines, and both record the
 * file name they were given. QuickLoad and QuickSave use DefaultFileName instead, which is a .dat
 * file in the Data folder under the data folder. The list finds storages by ID, or by name without
 * regard to case, and New reuses a storage of that name before it adds one. Registration binds
 * Data as a part property and hands out the list's storages through ReturnOwned.
 */
#include "zvstorage.h"

#include "globalfunctions_p.h"

#include <app/startoptions.h>

#include <script/engine/hostapi.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace ziven {

using zvengine::TCallContext;

void TZVStorage::Assign(const TZVObject &source)
{
    const auto &s = AssignSource(source, *this);
    Id = s.Id;
    Name = s.Name;
    // Data is copied into and never replaced, so script references to this storage's Data stay
    // valid.
    Data.Assign(s.Data);
    FileName = s.FileName;
}

QString TZVStorage::DefaultFileName() const
{
    // QuickLoad and QuickSave come through here, so an unnamed storage raises this error instead
    // of returning False.
    if (Name.isEmpty())
        throw EZVError(QStringLiteral("Storage name not set!"));
    // Always in the documents folder, also with "/datafolder=": every installation keeps them there.
    QString file = ResolveDataFolder(std::nullopt) + QStringLiteral("/Data/") + Name;
    // For example, the name "Scores" gives <data folder>/Data/Scores.dat, while "Scores.DAT" is
    // kept as it is.
    if (!file.endsWith(QLatin1String(".dat"), Qt::CaseInsensitive))
        file += QLatin1String(".dat");
    return file;
}

bool TZVStorage::Load(const QString &fileName)
{
    // Data is cleared and FileName is set before the read, so a failed read leaves empty Data but
    // still records the name.
    Data.Lines.clear();
    FileName = fileName;
    const std::optional<QString> text = ReadTextFile(fileName);
    if (!text)
        return false;
    Data.Lines = SplitTextLines(*text);
    return true;
}

bool TZVStorage::Save(const QString &fileName)
{
    FileName = fileName;
    const QString path = detail::ScriptFilePath(fileName);
    // Empty data deletes the file instead of writing an empty one, and a file that does not exist
    // counts as success.
    if (Data.Lines.isEmpty())
        return !QFileInfo::exists(path) || QFile::remove(path);
    const QString folder = QFileInfo(path).absolutePath();
    // The folder is created first, for example the Data folder on the first QuickSave; mkpath also
    // succeeds when the folder already exists.
    if (!QDir().mkpath(folder))
        return false;
    return SaveTextLines(fileName, Data.Lines);
}

TZVStorage &TZVStorages::New(const QString &name)
{
    TZVStorage *storage = FindByName(name);
    // The name is matched without regard to case, and the storage found takes the spelling of the
    // new name.
    if (!storage)
        storage = &Add();
    storage->Name = name;
    return *storage;
}

TZVStorage *TZVStorages::FindById(int id) const
{
    // The first storage with a matching ID is returned, so a duplicate ID hides the later
    // storages.
    for (const auto &item : FItems)
        if (item->Id == id)
            return item.get();
    return nullptr;
}

TZVStorage *TZVStorages::FindByName(const QString &name) const
{
    for (const auto &item : FItems)
        if (item->Name.compare(name, Qt::CaseInsensitive) == 0)
            return item.get();
    return nullptr;
}

void RegisterStorageClasses(zvengine::THost &host)
{
    using S = TZVStorage;
    zvengine::TClassDef *storage = AddScriptClass<S>(host);
    const auto add = [&](const char *decl, auto fn) { AddScriptMethod<S>(host, storage, QLatin1String(decl), fn); };
    add("function DefaultFileName: string", [](S &s, TCallContext &c) { c.Return(s.DefaultFileName()); });
    add("function Load(FileName: string): Boolean", [](S &s, TCallContext &c) { c.Return(s.Load(c.Str(0))); });
    add("function Save(FileName: string): Boolean", [](S &s, TCallContext &c) { c.Return(s.Save(c.Str(0))); });
    add("function QuickLoad: Boolean", [](S &s, TCallContext &c) { c.Return(s.Load(s.DefaultFileName())); });
    add("function QuickSave: Boolean", [](S &s, TCallContext &c) { c.Return(s.Save(s.DefaultFileName())); });
    AddScriptProperty<S>(
        host, storage, QStringLiteral("ID"), QStringLiteral("Integer"),
        [](S &s, TCallContext &c) { c.Return(std::int64_t(s.Id)); }, [](S &s, TCallContext &c) { s.Id = int(c.Int(0)); });
    AddScriptProperty<S>(
        host, storage, QStringLiteral("Name"), QStringLiteral("string"), [](S &s, TCallContext &c) { c.Return(s.Name); },
        [](S &s, TCallContext &c) { s.Name = c.Str(0); });
    // Data is a part of the storage: a script reference to it keeps the storage alive, and writing
    // Data copies into it.
    AddObjectProperty<S, TZVParamSet>(host, storage, QStringLiteral("Data"), [](S &s) -> TZVParamSet & { return s.Data; });
    AddScriptProperty<S>(
        host, storage, QStringLiteral("FileName"), QStringLiteral("string"),
        [](S &s, TCallContext &c) { c.Return(s.FileName); }, [](S &s, TCallContext &c) { s.FileName = c.Str(0); });

    using L = TZVStorages;
    zvengine::TClassDef *storages = AddScriptClass<L>(host);
    AddCollectionMembers<L, S>(host, storages);
    const auto addL = [&](const char *decl, auto fn) { AddScriptMethod<L>(host, storages, QLatin1String(decl), fn); };
    addL("function New(const Name: string): TZVStorage",
         [storage](L &l, TCallContext &c) { ReturnOwned(c, &l.New(c.Str(0)), storage); });
    addL("function FindByID(const ID: Integer): TZVStorage",
         [storage](L &l, TCallContext &c) { ReturnOwned(c, l.FindById(int(c.Int(0))), storage); });
    addL("function FindByName(const AName: string): TZVStorage",
         [storage](L &l, TCallContext &c) { ReturnOwned(c, l.FindByName(c.Str(0)), storage); });
}

} // namespace ziven
