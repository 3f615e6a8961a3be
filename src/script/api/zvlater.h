#pragma once

// The script classes whose members come with their tools: network, images, the tool objects
// and TZVSynEditHelper (dialogs, maths, storages, to-do classes and documents have files of their own). Each has its constructor and its owned
// objects, so a macro can create, reach and free them; members follow with each area.

#include <script/api/zvdialog.h>
#include <script/api/zvmath.h>
#include <script/api/zvobject.h>
#include <script/api/zvstorage.h>
#include <script/api/zvtodo.h>
#include <script/api/zvtools.h>

#include <memory>

namespace zvengine {
class THost;
}

namespace ziven {

class TZVFTP : public TZVObject
{
    ZV_SCRIPT_CLASS(TZVFTP)
};

class TZVTCP : public TZVObject
{
    ZV_SCRIPT_CLASS(TZVTCP)
};

class TZVHTTP : public TZVObject
{
    ZV_SCRIPT_CLASS(TZVHTTP)
};

class TZVREST : public TZVObject
{
    ZV_SCRIPT_CLASS(TZVREST)
};

class TZVNetwork : public TZVObject
{
    ZV_SCRIPT_CLASS(TZVNetwork)
    TZVFTP &FTP() { return FFTP; }
    TZVTCP &TCP() { return FTCP; }
    TZVHTTP &HTTP() { return FHTTP; }
    TZVREST &REST() { return FREST; }
    void Assign(const TZVObject &source) override;

private:
    TZVFTP FFTP;
    TZVTCP FTCP;
    TZVHTTP FHTTP;
    TZVREST FREST;
};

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
