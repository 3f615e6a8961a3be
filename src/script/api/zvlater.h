#pragma once

// The script classes whose members come with their tools: images, the tool objects
// and TZVSynEditHelper (dialogs, maths, storages, to-do classes and documents have files of their own). Each has its constructor and its owned
// objects, so a macro can create, reach and free them; members follow with each area.

#include <script/api/zvdialog.h>
#include <script/api/zvmath.h>
#include <script/api/zvnetwork.h>
#include <script/api/zvobject.h>
#include <script/api/zvstorage.h>
#include <script/api/zvtodo.h>
#include <script/api/zvtools.h>

#include <memory>

namespace zvengine {
class THost;
}

namespace ziven {

class TZVColorPicker : public TZVObject
{
    ZV_SCRIPT_CLASS(TZVColorPicker)
};

class TZVSmartPad : public TZVObject
{
    ZV_SCRIPT_CLASS(TZVSmartPad)
};

class TZVImageEditor : public TZVObject
{
    ZV_SCRIPT_CLASS(TZVImageEditor)
};

/// How TZVSynEditHelper makes the objects of the classes other areas own (TZVApp, TZVSystem).
struct TSynEditHelperParts
{
    std::function<std::unique_ptr<TZVObject>()> NewApp;
    std::function<std::unique_ptr<TZVObject>()> NewSystem;
    /// What the network classes reach (RegisterNetworkClasses).
    TNetworkServices Network;
};

/// A component whose six properties are the tool objects; a macro may create one.
class TZVSynEditHelper : public TZVObject
{
    ZV_SCRIPT_CLASS(TZVSynEditHelper)
    explicit TZVSynEditHelper(const TSynEditHelperParts &parts);
    TZVObject &App() { return *FApp; }
    TZVDialog &Dialog() { return FDialog; }
    TZVMath &Math() { return FMath; }
    TZVObject &System() { return *FSystem; }
    TZVNetwork &Network() { return FNetwork; }
    TZVStorages &Storages() { return FStorages; }
    void Assign(const TZVObject &source) override;

private:
    std::unique_ptr<TZVObject> FApp;
    TZVDialog FDialog;
    TZVMath FMath;
    std::unique_ptr<TZVObject> FSystem;
    TZVNetwork FNetwork;
    TZVStorages FStorages;
};

/// Binds the classes above on `host` (after DeclareScriptTypes): constructors where the class
/// declares one, the owned objects as properties, the collections' members.
void RegisterLaterClasses(zvengine::THost &host, const TSynEditHelperParts &parts);

} // namespace ziven
