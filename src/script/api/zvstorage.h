#pragma once

// Named key/value sets of the macros, kept in memory (ZVApp.Storages lives as long as the
// program) and stored as "name=value" lines in documents folder + "/Ziven/Data/<name>.dat".

#include <script/api/zvobject.h>
#include <script/api/zvtext.h>

namespace zvengine {
class THost;
}

namespace ziven {

class TZVStorage : public TZVObject
{
    ZV_SCRIPT_CLASS(TZVStorage)
    void Assign(const TZVObject &source) override;

    /// Documents folder + "/Ziven/Data/" + Name + ".dat" (".dat" not doubled); throws EZVError
    /// "Storage name not set!" for an empty Name.
    QString DefaultFileName() const;
    /// Empties Data and reads the file's lines into it: a byte-order mark selects the encoding,
    /// else UTF-8 when valid, else Windows-1252; CR LF, LF and CR end a line. FileName becomes
    /// fileName. False (Data empty) when the file is missing, unreadable or too large.
    bool Load(const QString &fileName);
    /// Writes Data's lines (UTF-8, LF after each) in one step, making missing folders; an empty
    /// Data deletes the file instead. FileName becomes fileName. False when anything failed; the
    /// old file then stays whole.
    bool Save(const QString &fileName);

    int Id = 0;
    QString Name;
    TZVParamSet Data;
    QString FileName;
};

class TZVStorages : public TZVCollection<TZVStorage>
{
    ZV_SCRIPT_CLASS(TZVStorages)
    /// The storage named `name` (ignoring case), renamed to this spelling, or a new one.
    TZVStorage &New(const QString &name);
    TZVStorage *FindById(int id) const;
    TZVStorage *FindByName(const QString &name) const;
};

/// Registers both classes' members.
void RegisterStorageClasses(zvengine::THost &host);

} // namespace ziven
