#pragma once

namespace zvengine {
class THost;
class TVM;
}

namespace ziven {

/// Declares the forms and controls of macros on host, each control one Qt widget at the
/// macro's pixel positions: TControl, TForm, TButton, TEdit, TLabel, TCheckBox, the mr...
/// results and TNotifyEvent. Handlers run while the macro waits in ShowModal; what a run made
/// is freed when it ends and its shown forms close.
void RegisterScriptForms(zvengine::THost &host);
/// After run ended: its forms close and no event reaches it; the objects go with its machine.
void EndScriptForms(const zvengine::TVM &run);

} // namespace ziven
