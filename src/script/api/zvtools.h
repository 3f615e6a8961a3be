#pragma once

// The script objects of the built-in text editor and browser window: they forward to the
// windows through the system services.

#include <script/api/zvobject.h>
#include <script/api/zvsystem.h>
#include <tools/browser/externalpage.h>

#include <optional>

namespace zvengine {
class THost;
}

namespace ziven {

class TZVTextEditor : public TZVObject
{
    ZV_SCRIPT_CLASS(TZVTextEditor)
};

class TZVBrowser : public TZVObject
{
    ZV_SCRIPT_CLASS(TZVBrowser)

public:
    /// Puts the next content the browser window shows into the default style template, even
    /// content with a head of its own; the window clears it once used.
    bool UseDefaultStyle = false;
    void Assign(const TZVObject &source) override
    {
        UseDefaultStyle = AssignSource(source, *this).UseDefaultStyle;
    }
};

/// Stops the macro when the services have no windows (zvmrun): "<member>: windows are not
/// available in zvmrun".
void RequireWindows(const TSystemServices *services, const char *member);

/// The page of the topmost window of the user's own web browser (TZVBrowser.CurrentPage),
/// under the wait cursor; nullopt without a desktop or a browser window.
std::optional<TExternalPage> ExternalBrowserPage();

namespace detail {
/// The members of TZVTextEditor and TZVBrowser (RegisterSystemClasses calls it).
void RegisterToolWindowClasses(zvengine::THost &host, const TSystemServicesPtr &services);
} // namespace detail

} // namespace ziven
