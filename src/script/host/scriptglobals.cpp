/*
 * Builds the ten global script objects and declares them on an engine host. The constructor turns
 * the four service bundles into shared state, links the ZVImage settings object with its image
 * frame, and fills every empty text or network service with a default. Several defaults are
 * chained, because later ones capture earlier ones. Register then declares the types, each area's
 * classes and finally the ten global variables bound to the objects held here. The command-line
 * and formula members forward to ZVApp.
 */
#include "scriptglobals.h"

#include <script/api/zvapp.h>
#include <script/api/zvcommandwindow.h>
#include <script/api/zvimage.h>
#include <script/api/zvlater.h>
#include <script/api/zvmath.h>
#include <script/host/scripttypes.h>

#include <script/engine/hostapi.h>
#include <tools/image/scriptimage.h>

namespace ziven {

// Members are initialised in their declaration order in the header, not in the order written here.
// FDocuments and FImageFrame read FSystemServices, and FXmlDoc and FJSONDoc read FDocuments, so
// reordering those declarations would pass an empty pointer.
TScriptGlobals::TScriptGlobals(TSystemServices system, TTextServices text, TDialogServices dialogs,
                               TNetworkServices network)
    : FSystemServices(std::make_shared<const TSystemServices>(std::move(system))), FTextServices(std::move(text)),
      FDialogServices(std::move(dialogs)), FNetworkServices(std::move(network)), FDocuments(std::make_shared<TSharedDocuments>(FSystemServices)),
      FImageFrame(std::make_unique<TScriptImage>(TImageServices{FSystemServices->ObServer, FSystemServices->Background,
                                                                FSystemServices->SetClipboardImage})),
      FApp(MakeHeld<TZVApp>(FSystemServices, true)), FMath(MakeHeld<TZVMath>()),
      FDialog(MakeHeld<TZVDialog>()), FString(MakeHeld<TZVString>()),
      FStrings(MakeHeld<TZVStrings>()), FXmlDoc(MakeHeld<TZVXmlDocument>(FDocuments)),
      FJSONDoc(MakeHeld<TZVJSONDocument>(FDocuments)), FNetwork(MakeHeld<TZVNetwork>()),
      FSystem(MakeHeld<TZVSystem>()), FImage(MakeHeld<TZVImage>())
{
    // ZVImage works on the frame and holds the settings every frame reads.
    FImageFrame->SetSettings(FImage.get());
    FImage->SetInstance(FImageFrame.get());
    FImage->SetDefaults();
    // Each default below is installed only when the caller left that service empty, so a service
    // passed in is kept as it is.
    if (!FTextServices.CommandLineText)
        FTextServices.CommandLineText = [] {
            // With no registered command window, the text reads as empty and a write is dropped.
            IZVCommandWindow *window = CommandWindow();
            return window ? window->CommandText() : QString();
        };
    if (!FTextServices.SetCommandLineText)
        FTextServices.SetCommandLineText = [](const QString &value) {
            if (IZVCommandWindow *window = CommandWindow())
                window->SetCommandText(value);
        };
    // Connections and Runner are filled before FtpGet and FtpPut, because those lambdas capture
    // copies of both when they are made.
    if (!FNetworkServices.Connections)
        FNetworkServices.Connections = std::make_shared<TNetConnections>();
    if (!FNetworkServices.Runner)
        FNetworkServices.Runner = [system = FSystemServices](const std::function<void()> &work) {
            return RunInBackground(*system, work);
        };
    if (!FNetworkServices.DecryptPassword)
        FNetworkServices.DecryptPassword = [textServices = FTextServices](const QString &encrypted) {
            QString plain;
            return CryptText(textServices, encrypted, false, plain) ? plain : QString();
        };
    // Without a message box, Warning stays empty; no default is made for it.
    if (!FNetworkServices.Warning && FDialogServices.MessageBox)
        FNetworkServices.Warning = [box = FDialogServices.MessageBox](const QString &caption, const QString &message) {
            box(caption, message, mkWarning);
        };
    if (!FTextServices.FtpGet)
        FTextServices.FtpGet = [connections = FNetworkServices.Connections,
                                runner = FNetworkServices.Runner](const QString &remoteFile) {
            return connections->FTP.Get(remoteFile, runner);
        };
    if (!FTextServices.FtpPut)
        FTextServices.FtpPut = [connections = FNetworkServices.Connections,
                                runner = FNetworkServices.Runner](const QString &remoteFile, const QByteArray &bytes) {
            return connections->FTP.Put(remoteFile, bytes, runner);
        };
    if (!FTextServices.CommandLineParams)
        FTextServices.CommandLineParams = [app = FApp.get()] { return app->CommandLine.Params.Params; };
}

TScriptGlobals::~TScriptGlobals() = default;

void TScriptGlobals::Register(zvengine::THost &host) const
{
    // Must come first: the area registrations find their classes through ScriptClass, which throws
    // for any class not yet declared.
    DeclareScriptTypes(host);
    RegisterTextClasses(host, FTextServices);
    RegisterSystemClasses(host, *FSystemServices);
    // A copy of the shared pointer, so the factory lambda keeps the system services alive on its
    // own.
    const TSystemServicesPtr services = FSystemServices;
    // These factories make fresh TZVApp and TZVSystem objects on each call, separate from the
    // globals held here.
    RegisterLaterClasses(host, TSynEditHelperParts{[services] { return std::make_unique<TZVApp>(services); },
                                                   [] { return std::make_unique<TZVSystem>(); },
                                                   FNetworkServices});
    RegisterDocumentClasses(host, FDocuments);
    RegisterMathClass(host);
    RegisterDialogClass(host, FDialogServices);
    RegisterImageClasses(host);
    const struct {
        const char *Name;
        const char *Class;
        TZVObject *Object;
    } globals[] = {
        {"ZVApp", "TZVApp", FApp.get()},
        {"ZVMath", "TZVMath", FMath.get()},
        {"ZVDialog", "TZVDialog", FDialog.get()},
        {"ZVString", "TZVString", FString.get()},
        {"ZVStrings", "TZVStrings", FStrings.get()},
        {"ZVXmlDoc", "TZVXmlDocument", FXmlDoc.get()},
        {"ZVJSONDoc", "TZVJSONDocument", FJSONDoc.get()},
        {"ZVNetwork", "TZVNetwork", FNetwork.get()},
        {"ZVSystem", "TZVSystem", FSystem.get()},
        {"ZVImage", "TZVImage", FImage.get()},
    };
    // Each global is bound to the object held here, so what one macro leaves in ZVApp or ZVStrings
    // is still there for the next run.
    for (const auto &g : globals)
        host.AddVariable(QLatin1String(g.Name), QLatin1String(g.Class), g.Object);
}

void TScriptGlobals::PrepareCommandLine(const QString &params)
{
    // Qualified with ziven:: because the unqualified name would find this member function itself.
    ziven::PrepareCommandLine(*FApp, params);
}

int TScriptGlobals::CommandLineAction() const
{
    return ziven::CommandLineAction(*FApp);
}

void TScriptGlobals::RecordFormula(const QString &key, long double sum)
{
    // Throws when the Storages tool is missing or is not a TZVStorages.
    auto *storages = dynamic_cast<TZVStorages *>(FApp->Tool(QLatin1String(TZVStorages::ScriptName)));
    if (!storages)
        throw EZVError(QStringLiteral("ZVApp.Storages is not available"));
    // The long double sum is narrowed to double for storage.
    storages->New(QLatin1String(ZVC_STORAGE_FORMULAS)).Data.AddFloat(key, double(sum));
}

} // namespace ziven
