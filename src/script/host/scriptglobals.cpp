#include "scriptglobals.h"

#include <script/api/zvlater.h>
#include <script/host/scriptstandins.h>
#include <script/host/scripttypes.h>

#include <script/engine/hostapi.h>

namespace ziven {

namespace {

template <class T>
std::function<std::unique_ptr<TZVObject>()> Maker()
{
    return [] { return std::make_unique<T>(); };
}

// The stand-ins fill what the factory leaves open.
TScriptObjectFactory Completed(TScriptObjectFactory f)
{
    if (!f.NewApp)
        f.NewApp = Maker<standin::TZVApp>();
    if (!f.NewSystem)
        f.NewSystem = Maker<standin::TZVSystem>();
    if (!f.NewString)
        f.NewString = Maker<standin::TZVString>();
    if (!f.NewStrings)
        f.NewStrings = Maker<standin::TZVStrings>();
    if (!f.RegisterClasses)
        f.RegisterClasses = standin::RegisterStandInClasses;
    if (!f.PrepareCommandLine)
        f.PrepareCommandLine = [](TZVObject &app, const QString &params) {
            auto &commandLine = static_cast<standin::TZVApp &>(app).CommandLine;
            commandLine.Params.Params = params;
            commandLine.Action = 0;
        };
    if (!f.CommandLineAction)
        f.CommandLineAction = [](TZVObject &app) { return static_cast<standin::TZVApp &>(app).CommandLine.Action; };
    return f;
}

} // namespace

TScriptGlobals::TScriptGlobals(TScriptObjectFactory factory)
    : FFactory(Completed(std::move(factory))), FApp(FFactory.NewApp()), FMath(std::make_unique<TZVMath>()),
      FDialog(std::make_unique<TZVDialog>()), FString(FFactory.NewString()), FStrings(FFactory.NewStrings()),
      FXmlDoc(std::make_unique<TZVXmlDocument>()), FJSONDoc(std::make_unique<TZVJSONDocument>()),
      FNetwork(std::make_unique<TZVNetwork>()), FSystem(FFactory.NewSystem()), FImage(std::make_unique<TZVImage>())
{
}

TScriptGlobals::~TScriptGlobals() = default;

void TScriptGlobals::Register(zvengine::THost &host) const
{
    DeclareScriptTypes(host);
    FFactory.RegisterClasses(host);
    RegisterLaterClasses(host, TSynEditHelperParts{FFactory.NewApp, FFactory.NewSystem});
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
    for (const auto &g : globals)
        host.AddVariable(QLatin1String(g.Name), QLatin1String(g.Class), g.Object);
}

void TScriptGlobals::PrepareCommandLine(const QString &params)
{
    FFactory.PrepareCommandLine(*FApp, params);
}

int TScriptGlobals::CommandLineAction()
{
    return FFactory.CommandLineAction(*FApp);
}

} // namespace ziven
