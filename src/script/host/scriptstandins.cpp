#include "scriptstandins.h"

#include <script/host/datamodscript.h>

#include <script/engine/hostapi.h>

namespace ziven::standin {

// Copies the parameter text through TZVParams::Assign and the action as a plain int.
void TZVCommandLine::Assign(const TZVObject &source)
{
    const auto &s = AssignSource(source, *this);
    Params.Assign(s.Params);
    Action = s.Action;
}

void RegisterStandInClasses(zvengine::THost &host)
{
    using zvengine::TCallContext;
    zvengine::TClassDef *params = ScriptClassOf<TZVParams>(host);
    AddScriptConstructor<TZVParams>(host, params);
    AddScriptProperty<TZVParams>(
        host, params, QStringLiteral("Params"), QStringLiteral("string"),
        [](TZVParams &self, TCallContext &c) { c.Return(self.Params); },
        [](TZVParams &self, TCallContext &c) { self.Params = c.Str(0); });
    // Returns the same text as the Params property.
    AddScriptMethod<TZVParams>(host, params, QStringLiteral("function All: string;"),
                               [](TZVParams &self, TCallContext &c) { c.Return(self.Params); });
    // The text before the first space: "a b c" gives "a", text without a space comes back whole,
    // and " a" gives an empty string.
    AddScriptMethod<TZVParams>(host, params, QStringLiteral("function First: string;"),
                               [](TZVParams &self, TCallContext &c) { c.Return(self.Params.section(u' ', 0, 0)); });

    zvengine::TClassDef *commandLine = ScriptClassOf<TZVCommandLine>(host);
    AddScriptConstructor<TZVCommandLine>(host, commandLine);
    // Hands out the embedded Params member by reference rather than a copy.
    AddObjectProperty<TZVCommandLine, TZVParams>(host, commandLine, QStringLiteral("Params"),
                                                 [](TZVCommandLine &l) -> TZVParams & { return l.Params; });
    AddScriptProperty<TZVCommandLine>(
        host, commandLine, QStringLiteral("Action"), QStringLiteral("TZVCommandLineAction"),
        [](TZVCommandLine &self, TCallContext &c) { c.Return(int64_t(self.Action)); },
        [](TZVCommandLine &self, TCallContext &c) { self.Action = int(c.Int(0)); });
    AddScriptProperty<TZVCommandLine>(
        host, commandLine, QStringLiteral("Text"), QStringLiteral("string"),
        [](TZVCommandLine &, TCallContext &c) {
            const auto &text = TDataModScript::Services().CommandText;
            // With no CommandText function in the host services, Text reads as empty; likewise a
            // write is dropped when SetCommandText is empty.
            c.Return(text ? text() : QString());
        },
        [](TZVCommandLine &, TCallContext &c) {
            if (const auto &setText = TDataModScript::Services().SetCommandText)
                setText(c.Str(0));
        });
    const char *actions[] = {"Hide", "StayOnTop", "SelectAll", "SelectParams"};
    // Each procedure stores its position in the list as the Action ordinal, so StayOnTop sets 1
    // and SelectParams sets 3.
    for (int i = 0; i < 4; ++i)
        AddScriptMethod<TZVCommandLine>(host, commandLine, QStringLiteral("procedure %1;").arg(QLatin1String(actions[i])),
                                        [i](TZVCommandLine &self, TCallContext &) { self.Action = i; });

    zvengine::TClassDef *app = ScriptClassOf<TZVApp>(host);
    AddScriptConstructor<TZVApp>(host, app);
    AddObjectProperty<TZVApp, TZVCommandLine>(host, app, QStringLiteral("CommandLine"),
                                              [](TZVApp &a) -> TZVCommandLine & { return a.CommandLine; });
    // TZVSystem gets a constructor and nothing else.
    AddScriptConstructor<TZVSystem>(host, ScriptClassOf<TZVSystem>(host));

    zvengine::TClassDef *string = AddScriptClass<TZVString>(host);
    AddScriptProperty<TZVString>(
        host, string, QStringLiteral("Text"), QStringLiteral("string"),
        [](TZVString &self, TCallContext &c) { c.Return(self.Text); },
        [](TZVString &self, TCallContext &c) { self.Text = c.Str(0); });
    zvengine::TClassDef *strings = AddScriptClass<TZVStrings>(host);
    AddCollectionMembers<TZVStrings, TZVString>(host, strings);
    // Lists made by New stay until the host that ran the macro is done with its runs.
    AddScriptMethod<TZVStrings>(host, strings, QStringLiteral("function New: TZVStrings;"),
                                [strings](TZVStrings &, TCallContext &c) {
                                    // Each call makes a fresh, empty list, unrelated to the global
                                    // ZVStrings. Ownership passes to the run objects found through
                                    // the call context, and the script receives the raw pointer,
                                    // typed by the captured class definition.
                                    TZVObject *list = TZVRunObjects::Of(c).Adopt(std::make_unique<TZVStrings>());
                                    ReturnOwned(c, list, strings);
                                });
}

} // namespace ziven::standin
