/*
 * Registers the script classes that come with their tools, and builds and copies TZVSynEditHelper.
 * A helper gets its app and system objects from the factory functions in TSynEditHelperParts, and
 * holds its dialog, math, network and storage objects directly. RegisterLaterClasses binds the
 * network and storage classes first, then gives each tool class a plain constructor. Last, it
 * binds the helper with a component-style constructor and six object properties. The constructor
 * lambda keeps its own copy of the parts, so every helper a macro creates is built by the same two
 * factories.
 */
#include "zvlater.h"

#include <script/engine/hostapi.h>

namespace ziven {

// Both factories are called once per helper. An empty std::function throws std::bad_function_call
// here, and App() and System() dereference the results, so each factory must return an object.
TZVSynEditHelper::TZVSynEditHelper(const TSynEditHelperParts &parts)
    : FApp(parts.NewApp()), FSystem(parts.NewSystem())
{
}

void TZVSynEditHelper::Assign(const TZVObject &source)
{
    // The app and system objects are copied through their own virtual Assign via the pointers, so
    // each keeps the type its factory made. The other four parts are copied member by member.
    const auto &s = AssignSource(source, *this);
    FApp->Assign(*s.FApp);
    FDialog.Assign(s.FDialog);
    FMath.Assign(s.FMath);
    FSystem->Assign(*s.FSystem);
    FNetwork.Assign(s.FNetwork);
    FStorages.Assign(s.FStorages);
}

namespace {

// Looks up the class definition and adds the standard script constructor, then returns the
// definition. The tool classes below need nothing more.
template <class T>
zvengine::TClassDef *WithCreate(zvengine::THost &host)
{
    zvengine::TClassDef *cls = ScriptClassOf<T>(host);
    AddScriptConstructor<T>(host, cls);
    return cls;
}

} // namespace

void RegisterLaterClasses(zvengine::THost &host, const TSynEditHelperParts &parts)
{
    // The network services come from the parts. The helper's ZVNetwork property exposes a
    // TZVNetwork, whose class is bound here.
    RegisterNetworkClasses(host, parts.Network);

    RegisterStorageClasses(host); // ZVApp and the helper own storages

    WithCreate<TZVBrowser>(host);
    WithCreate<TZVColorPicker>(host);
    WithCreate<TZVSmartPad>(host);
    WithCreate<TZVTextEditor>(host);
    WithCreate<TZVImageEditor>(host);

    // The component constructor of its base, taking an owner the helper does not need.
    zvengine::TClassDef *helper = ScriptClassOf<TZVSynEditHelper>(host);
    BindScriptClass(host, helper);
    // The lambda copies `parts`, so helpers created later still have their factories after the
    // caller's TSynEditHelperParts is gone. The owner argument is never read.
    host.AddConstructor(helper, QStringLiteral("constructor Create(AOwner: TComponent);"),
                        Guarded([helper, parts](zvengine::TCallContext &c) {
                            ReturnNew(c, new TZVSynEditHelper(parts), helper);
                        }));
    // ZVApp and ZVSystem use the overload that names the class as text, because App() and System()
    // return plain TZVObject references. The other four properties use the typed overload.
    AddObjectProperty(host, helper, QStringLiteral("ZVApp"), QStringLiteral("TZVApp"),
                      [](TZVObject &h) -> TZVObject & { return static_cast<TZVSynEditHelper &>(h).App(); });
    AddObjectProperty<TZVSynEditHelper, TZVDialog>(host, helper, QStringLiteral("ZVDialog"),
                                                   [](TZVSynEditHelper &h) -> TZVDialog & { return h.Dialog(); });
    AddObjectProperty<TZVSynEditHelper, TZVMath>(host, helper, QStringLiteral("ZVMath"),
                                                 [](TZVSynEditHelper &h) -> TZVMath & { return h.Math(); });
    AddObjectProperty(host, helper, QStringLiteral("ZVSystem"), QStringLiteral("TZVSystem"),
                      [](TZVObject &h) -> TZVObject & { return static_cast<TZVSynEditHelper &>(h).System(); });
    AddObjectProperty<TZVSynEditHelper, TZVNetwork>(host, helper, QStringLiteral("ZVNetwork"),
                                                    [](TZVSynEditHelper &h) -> TZVNetwork & { return h.Network(); });
    AddObjectProperty<TZVSynEditHelper, TZVStorages>(host, helper, QStringLiteral("ZVStorages"),
                                                     [](TZVSynEditHelper &h) -> TZVStorages & { return h.Storages(); });
}

} // namespace ziven
