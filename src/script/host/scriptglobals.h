#pragma once

#include <script/api/zvdialog.h>
#include <script/api/zvdocuments.h>
#include <script/api/zvnetwork.h>
#include <script/api/zvobject.h>
#include <script/api/zvsystem.h>
#include <script/api/zvtext.h>

#include <memory>

namespace zvengine {
class THost;
}

namespace ziven {

class TZVApp;
class TZVImage;
class TZVMath;
class TZVNetwork;
class TZVSystem;
class TZVXmlDocument;
class TScriptImage;

/// The ten global script objects. Made once at program start by whoever owns the shared
/// services (the program, zvmrun, a test); they keep their state from one run to the next.
/// Held as TZVHeld: a run's machine that outlives them keeps what it still references.
class TScriptGlobals
{
public:
    /// What the text and system classes reach. Left empty: MakeTool makes the tool objects of
    /// this program's classes; the command line's text and parameters come from the registered
    /// command window and ZVApp.
    /// The shared XML and JSON documents are made here too and live as long as this object.
    /// Without dialog services every ZVDialog member stops the macro with an error.
    /// The shared FTP and TCP connections are made here unless `network` brings them; the text
    /// classes' FtpGet and FtpPut use them unless `text` has its own.
    explicit TScriptGlobals(TSystemServices system = {}, TTextServices text = {}, TDialogServices dialogs = {},
                            TNetworkServices network = {});
    ~TScriptGlobals();
    TScriptGlobals(const TScriptGlobals &) = delete;
    TScriptGlobals &operator=(const TScriptGlobals &) = delete;

    /// Declares the program's script vocabulary on `host`: the types and all classes with their
    /// members, then the ten global variables bound to these objects. The global functions are
    /// the host's (RegisterGlobalFunctions).
    void Register(zvengine::THost &host) const;

    /// Before a run from the command window: the parameters into ZVApp.CommandLine.Params and
    /// its action back to Default.
    void PrepareCommandLine(const QString &params);
    /// The action of ZVApp.CommandLine (ordinal of TZVCommandLineAction).
    int CommandLineAction() const;

    /// Stores an evaluated formula in ZVApp's formula storage (ZVC_STORAGE_FORMULAS): the
    /// command window's evaluator calls this through the recorder its owner installs.
    void RecordFormula(const QString &key, long double sum);

    /// The one XML and the one JSON document of the macros.
    TXmlWrapper &XmlWrapper() { return FDocuments->Xml; }
    TJSONWrapper &JSONWrapper() { return FDocuments->JSON; }

    /// What the text classes reach (the settings of Encrypt among them).
    const TTextServices &TextServices() const { return FTextServices; }
    TZVApp &App() { return *FApp; }
    TZVSystem &System() { return *FSystem; }
    TZVString &String() { return *FString; }
    TZVStrings &Strings() { return *FStrings; }
    TZVMath &Math() { return *FMath; }
    TZVDialog &Dialog() { return *FDialog; }
    TZVXmlDocument &XmlDoc() { return *FXmlDoc; }
    TZVJSONDocument &JSONDoc() { return *FJSONDoc; }
    TZVNetwork &Network() { return *FNetwork; }
    TZVImage &Image() { return *FImage; }
    /// The one FTP and the one TCP connection of the macros.
    TNetConnections &Connections() { return *FNetworkServices.Connections; }
    /// The image frame ZVImage works on (made with the globals, lives as long as they do).
    TScriptImage &ImageFrame() { return *FImageFrame; }

private:
    TSystemServicesPtr FSystemServices;
    TTextServices FTextServices;
    TDialogServices FDialogServices;
    TNetworkServices FNetworkServices;
    TSharedDocumentsPtr FDocuments;
    std::unique_ptr<TScriptImage> FImageFrame;
    TZVHeld<TZVApp> FApp;
    TZVHeld<TZVMath> FMath;
    TZVHeld<TZVDialog> FDialog;
    TZVHeld<TZVString> FString;
    TZVHeld<TZVStrings> FStrings;
    TZVHeld<TZVXmlDocument> FXmlDoc;
    TZVHeld<TZVJSONDocument> FJSONDoc;
    TZVHeld<TZVNetwork> FNetwork;
    TZVHeld<TZVSystem> FSystem;
    TZVHeld<TZVImage> FImage;
};

} // namespace ziven
