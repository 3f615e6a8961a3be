#pragma once

#include <script/api/zvobject.h>

#include <functional>
#include <memory>

namespace zvengine {
class THost;
}

namespace ziven {

class TZVDialog;
class TZVImage;
class TZVJSONDocument;
class TZVMath;
class TZVNetwork;
class TZVXmlDocument;

/// How the objects and classes of the text and system areas come in. Every member may stay
/// empty: the stand-ins of scriptstandins.h serve then.
struct TScriptObjectFactory
{
    std::function<std::unique_ptr<TZVObject>()> NewApp;
    std::function<std::unique_ptr<TZVObject>()> NewSystem;
    std::function<std::unique_ptr<TZVObject>()> NewString;
    std::function<std::unique_ptr<TZVObject>()> NewStrings;
    /// Binds the members of TZVString, TZVStrings, TZVParamSet, TZVApp, TZVSystem and their
    /// parts on a host, after DeclareScriptTypes.
    std::function<void(zvengine::THost &host)> RegisterClasses;
    /// Before a run from the command window: ZVApp.CommandLine.Params.Params := params and
    /// ZVApp.CommandLine.Action := Default.
    std::function<void(TZVObject &app, const QString &params)> PrepareCommandLine;
    /// After it: ZVApp.CommandLine.Action as its ordinal.
    std::function<int(TZVObject &app)> CommandLineAction;
};

/// The ten global script objects. Made once at program start by whoever owns the shared
/// services (the program, zvmrun, a test); they keep their state from one run to the next.
class TScriptGlobals
{
public:
    explicit TScriptGlobals(TScriptObjectFactory factory = {});
    ~TScriptGlobals();
    TScriptGlobals(const TScriptGlobals &) = delete;
    TScriptGlobals &operator=(const TScriptGlobals &) = delete;

    /// Declares the program's script vocabulary on `host`: the types and all classes with their
    /// members, then the ten global variables bound to these objects. The global functions are
    /// the host's (RegisterGlobalFunctions).
    void Register(zvengine::THost &host) const;

    void PrepareCommandLine(const QString &params);
    /// The action of ZVApp.CommandLine (ordinal of TZVCommandLineAction).
    int CommandLineAction();

    TZVObject &App() { return *FApp; }
    TZVObject &System() { return *FSystem; }
    TZVObject &String() { return *FString; }
    TZVObject &Strings() { return *FStrings; }
    TZVMath &Math() { return *FMath; }
    TZVDialog &Dialog() { return *FDialog; }
    TZVXmlDocument &XmlDoc() { return *FXmlDoc; }
    TZVJSONDocument &JSONDoc() { return *FJSONDoc; }
    TZVNetwork &Network() { return *FNetwork; }
    TZVImage &Image() { return *FImage; }

private:
    TScriptObjectFactory FFactory;
    std::unique_ptr<TZVObject> FApp;
    std::unique_ptr<TZVMath> FMath;
    std::unique_ptr<TZVDialog> FDialog;
    std::unique_ptr<TZVObject> FString;
    std::unique_ptr<TZVObject> FStrings;
    std::unique_ptr<TZVXmlDocument> FXmlDoc;
    std::unique_ptr<TZVJSONDocument> FJSONDoc;
    std::unique_ptr<TZVNetwork> FNetwork;
    std::unique_ptr<TZVObject> FSystem;
    std::unique_ptr<TZVImage> FImage;
};

} // namespace ziven
