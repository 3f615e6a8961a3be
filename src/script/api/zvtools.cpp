/*
 * Lets macros open the text editor and the browser window and read the page shown in the user's
 * own web browser. Each script method passes its arguments to a callback in TSystemServices.
 * RequireWindows runs first, so under zvmrun a call stops the macro with an error instead of
 * returning False. A missing services object or callback makes the method return False.
 * ExternalBrowserPage reaches the desktop directly and shows the wait cursor while it reads the
 * browser's windows.
 */
#include "zvtools.h"

#include <script/engine/hostapi.h>
#include <tools/browser/externalpage.h>

#include <korvel/kvdesktop.h>

#include <QDir>

namespace ziven {

using zvengine::TCallContext;

void RequireWindows(const TSystemServices *services, const char *member)
{
    // A null services pointer passes this check; only an explicit NoWindows flag raises the error,
    // whose text begins with the member name, e.g. "ZVApp.Browser.Open: windows are not available
    // in zvmrun".
    if (services && services->NoWindows)
        throw EZVError(QStringLiteral("%1: windows are not available in zvmrun").arg(QLatin1String(member)));
}

std::optional<TExternalPage> ExternalBrowserPage()
{
    korvel::IKVDesktop *desktop = korvel::Desktop();
    // Returning here leaves the cursor untouched, so SetWaitCursor(false) is only called after
    // SetWaitCursor(true) has run.
    if (!desktop)
        return std::nullopt; // no desktop (zvmrun): no browser window either
    desktop->SetWaitCursor(true);
    // The destructor restores the cursor when CurrentPage returns and also when it throws.
    struct TRestore
    {
        korvel::IKVDesktop *Desktop;
        ~TRestore() { Desktop->SetWaitCursor(false); }
    } restore{desktop};
    return TExternalBrowser::CurrentPage(desktop->TopLevelWindows(), QDir::homePath());
}

namespace detail {

namespace {

using TServicesPtr = TSystemServicesPtr;

void RegisterTextEditor(zvengine::THost &host, const TServicesPtr &svc)
{
    zvengine::TClassDef *cls = ScriptClassOf<TZVTextEditor>(host);
    BindScriptClass(host, cls);
    // The window check runs before the services are tested. A missing OpenTextEditor callback
    // therefore gives False rather than an error.
    const auto open = [svc](const char *member, const QString &fileName, int width, int height) {
        RequireWindows(svc.get(), member);
        return svc && svc->OpenTextEditor && svc->OpenTextEditor(fileName, width, height);
    };
    AddScriptMethod<TZVTextEditor>(host, cls, QStringLiteral("function Open(FileName: string): Boolean"),
                                   [open](TZVTextEditor &, TCallContext &c) {
                                       // Width and height 0 are passed when the macro gives no
                                       // size; the callback decides what they mean.
                                       c.Return(open("ZVApp.TextEditor.Open", c.Str(0), 0, 0));
                                   });
    AddScriptMethod<TZVTextEditor>(host, cls,
                                   QStringLiteral("function OpenEx(FileName: string; Width, Height: Integer): Boolean"),
                                   [open](TZVTextEditor &, TCallContext &c) {
                                       c.Return(open("ZVApp.TextEditor.OpenEx", c.Str(0), int(c.Int(1)), int(c.Int(2))));
                                   });
}

void RegisterBrowser(zvengine::THost &host, const TServicesPtr &svc)
{
    zvengine::TClassDef *cls = ScriptClassOf<TZVBrowser>(host);
    BindScriptClass(host, cls);
    const auto add = [&](const char *decl, auto fn) { AddScriptMethod<TZVBrowser>(host, cls, QString::fromLatin1(decl), fn); };
    // Open, OpenEx and Show share this path: it checks for windows, then calls OpenBrowser with a
    // value, a pattern and a size.
    const auto open = [svc](const char *member, const QString &value, const QString &pattern, int width, int height) {
        RequireWindows(svc.get(), member);
        return svc && svc->OpenBrowser && svc->OpenBrowser(value, pattern, width, height);
    };
    add("function Open(URL: string): Boolean", [open, svc](TZVBrowser &, TCallContext &c) {
        // Without a WorkArea callback the window is sized 800 by 600.
        const QSize area = svc && svc->WorkArea ? svc->WorkArea() : QSize(800, 600);
        c.Return(open("ZVApp.Browser.Open", c.Str(0), QString(), area.width(), area.height()));
    });
    add("function OpenEx(URL, RegEx: string; Width, Height: Integer): Boolean", [open](TZVBrowser &, TCallContext &c) {
        c.Return(open("ZVApp.Browser.OpenEx", c.Str(0), c.Str(1), int(c.Int(2)), int(c.Int(3))));
    });
    add("function Show(Content: string; Width, Height: Integer): Boolean", [open](TZVBrowser &, TCallContext &c) {
        // The content goes where OpenEx puts a URL, and a fixed marker goes in place of the RegEx
        // pattern.
        c.Return(open("ZVApp.Browser.Show", c.Str(0), QStringLiteral("@PLAINTEXT@"), int(c.Int(1)), int(c.Int(2))));
    });
    add("function GetLastSize(out Width, Height: Integer): Boolean", [svc](TZVBrowser &, TCallContext &c) {
        // Without the callback both out parameters become 0. The result is True only when both
        // stored dimensions are nonzero, so a width of 0 alone gives False.
        const QSize size = svc && svc->LastBrowserSize ? svc->LastBrowserSize() : QSize(0, 0);
        c.SetInt(0, size.width());
        c.SetInt(1, size.height());
        c.Return(size.width() != 0 && size.height() != 0);
    });
    add("function CurrentPage(out URL, Title: string): Boolean", [](TZVBrowser &, TCallContext &c) {
        // The out parameters are cleared first, so a macro sees empty strings when no page is
        // found.
        c.SetStr(0, QString());
        c.SetStr(1, QString());
        const std::optional<TExternalPage> page = ExternalBrowserPage();
        if (page) {
            c.SetStr(0, page->URL);
            c.SetStr(1, page->Title);
        }
        c.Return(page.has_value());
    });
    AddScriptProperty<TZVBrowser>(
        host, cls, QStringLiteral("UseDefaultStyle"), QStringLiteral("Boolean"),
        [](TZVBrowser &self, TCallContext &c) { c.Return(self.UseDefaultStyle); },
        [](TZVBrowser &self, TCallContext &c) { self.UseDefaultStyle = c.Bool(0); });
}

} // namespace

void RegisterToolWindowClasses(zvengine::THost &host, const TSystemServicesPtr &services)
{
    RegisterTextEditor(host, services);
    RegisterBrowser(host, services);
}

} // namespace detail

} // namespace ziven
