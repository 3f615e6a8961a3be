#pragma once

#include <QString>

namespace zvengine {
class THost;
struct TClassDef;
}

namespace ziven {

/// Declares the program's script vocabulary frame: the 35 "TZV" classes under their script bases,
/// the eight enumerations, the type TDateTime and the constant ZVC_STORAGE_FORMULAS. Members come
/// from the registration of each area (text, system, ...), which finds its classes through
/// ScriptClass. Call it once per host, after the engine's standard classes.
void DeclareScriptTypes(zvengine::THost &host);

/// A class DeclareScriptTypes declared; throws std::logic_error for an unknown name, since a
/// misspelt registration must fail at start-up rather than leave a macro without its members.
zvengine::TClassDef *ScriptClass(const zvengine::THost &host, const QString &name);

/// The name of the calculator's formula storage.
inline constexpr const char *ZVC_STORAGE_FORMULAS = "{A4E616D9-48DA-4BE7-891D-6605CDCD0271}";

} // namespace ziven
