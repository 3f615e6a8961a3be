#pragma once

namespace zvengine {
class THost;
class TVM;
}

namespace ziven {

/// Declares the graphics, controls and forms of macros on host, each control one Qt widget at
/// the macro's pixel positions (TControl, TWinControl, TForm, the standard controls, TFont,
/// TCanvas, TBitmap ..., the cl..., mr... and VK_... constants, TShiftState and the event
/// types). Handlers run while a native of the run is on the stack (ShowModal's wait, a property
/// that raises an event); what a run made is freed when it ends and its shown forms close.
void RegisterScriptForms(zvengine::THost &host);
/// After run ended: its forms close and no event reaches it; the objects go with its machine.
void EndScriptForms(const zvengine::TVM &run);

} // namespace ziven
