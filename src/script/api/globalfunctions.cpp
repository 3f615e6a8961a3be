// The global script functions: registration of the five tables, and the system and message
// tables themselves.
#include "globalfunctions.h"
#include "globalfunctions_p.h"

#include <korvel/dialogservice.h>
#include <korvel/kvformat.h>
#include <korvel/observer.h>

#include <script/engine/hostapi.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <ctime>
#include <memory>
#include <thread>

namespace ziven {

namespace detail {

namespace {

using zvengine::TCallContext;
using TServicesPtr = std::shared_ptr<const TGlobalFunctionServices>;

// Counts the time the machine was suspended too, as the tick counter of the old platform did.
std::uint32_t TickCount()
{
    timespec ts{};
    clock_gettime(CLOCK_BOOTTIME, &ts);
    // The cast keeps the low 32 bits, so the count wraps to 0 after 4294967295 ms, about 49.7 days
    // since boot.
    return static_cast<std::uint32_t>(std::int64_t(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000);
}

// Takes the first output that exists: the services' MessageOutput, then the registered dialog
// service as an info message without a caption, and otherwise the text plus a newline on standard
// error, flushed at once.
void ShowText(const TGlobalFunctionServices &services, const QString &text)
{
    if (services.MessageOutput) {
        services.MessageOutput(text);
    } else if (korvel::IKVDialogService *dialogs = korvel::DialogService()) {
        dialogs->ShowMessage(korvel::dtInfo, QString(), text, false);
    } else {
        const QByteArray bytes = (text + QLatin1Char('\n')).toUtf8();
        std::fwrite(bytes.constData(), 1, size_t(bytes.size()), stderr);
        std::fflush(stderr);
    }
}

void DebugText(const TGlobalFunctionServices &services, const QString &text)
{
    // The observer gets the address of the caller's string, which is only valid while Notify runs.
    // DebugOutput is used only when there is no observer, and with neither the text is dropped.
    if (services.ObServer)
        services.ObServer->Notify(korvel::otScript, korvel::osDebugOutput, reinterpret_cast<std::intptr_t>(&text));
    else if (services.DebugOutput)
        services.DebugOutput(text);
}

} // namespace

void RegisterSystemFunctions(zvengine::THost &host, const TGlobalFunctionServices &services)
{
    // One shared copy of the services is captured by every lambda below, so it lives as long as
    // the host keeps these functions, independent of the caller's struct.
    const TServicesPtr svc = std::make_shared<const TGlobalFunctionServices>(services);
    // Widened to 64 bits before returning, so a count above 2^31 stays positive for the script.
    host.AddFunction(QStringLiteral("function GetTickCount: Cardinal;"),
                     [](TCallContext &c) { c.Return(std::int64_t(TickCount())); });
    host.AddFunction(
        QStringLiteral("function SendMail(const MailFrom, MailTo, Subject, Body, AttachFile: string): Boolean;"),
        [svc](TCallContext &c) {
            const TMail mail{c.Str(0), c.Str(1), c.Str(2), c.Str(3), c.Str(4)};
            c.Return(SendMail(mail, *svc));
        });
    host.AddFunction(QStringLiteral("procedure Sleep(MSecs: Integer);"), [svc](TCallContext &c) {
        // Negative times clamp to zero, e.g. Sleep(-5) sleeps 0 ms, which keeps the promise in the
        // header that Sleep is never called with a negative time.
        const int msecs = int(std::max<std::int64_t>(c.Int(0), 0));
        if (svc->Sleep)
            svc->Sleep(msecs);
        else
            std::this_thread::sleep_for(std::chrono::milliseconds(msecs));
    });
}

void RegisterMessageFunctions(zvengine::THost &host, const TGlobalFunctionServices &services)
{
    const TServicesPtr svc = std::make_shared<const TGlobalFunctionServices>(services);
    host.AddFunction(QStringLiteral("procedure ShowMessage(Msg: string);"),
                     [svc](TCallContext &c) { ShowText(*svc, c.Str(0)); });
    // Formats first, then takes the same path as ShowMessage, so the fallback order is the same.
    host.AddFunction(QStringLiteral("procedure ShowMessageFmt(Msg: string; Params: array of const);"),
                     [svc](TCallContext &c) { ShowText(*svc, korvel::FormatLenient(c.Str(0), c.List(1))); });
    host.AddFunction(QStringLiteral("procedure DebugMessage(Msg: string);"),
                     [svc](TCallContext &c) { DebugText(*svc, c.Str(0)); });
    host.AddFunction(QStringLiteral("procedure DebugMessageFmt(Msg: string; Params: array of const);"),
                     [svc](TCallContext &c) { DebugText(*svc, korvel::FormatLenient(c.Str(0), c.List(1))); });
}

} // namespace detail

// Only the system and message tables use the services; the string, date and file-name tables need
// none.
void RegisterGlobalFunctions(zvengine::THost &host, const TGlobalFunctionServices &services)
{
    detail::RegisterSystemFunctions(host, services);
    detail::RegisterMessageFunctions(host, services);
    detail::RegisterStringFunctions(host);
    detail::RegisterDateFunctions(host);
    detail::RegisterFileNameFunctions(host);
}

} // namespace ziven
