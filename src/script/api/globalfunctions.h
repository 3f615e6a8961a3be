#pragma once

#include <QString>
#include <QStringList>

#include <functional>

namespace korvel {
class TKVObServer;
}

namespace zvengine {
class THost;
}

namespace ziven {

/// What the global script functions reach beyond the engine. Every member may stay empty; each
/// comment says what happens then. The registered functions keep a copy of this struct, so the
/// objects it points to must outlive the host's compiles and runs.
struct TGlobalFunctionServices
{
    /// Waits for Sleep(MSecs) (never called with a negative time). Empty: the calling thread
    /// sleeps, blocking everything else on it.
    std::function<void(int msecs)> Sleep;
    /// Takes the text of ShowMessage and ShowMessageFmt instead of a dialog. Empty: the dialog
    /// service of korvel/dialogservice.h, or standard error when none is registered.
    std::function<void(const QString &text)> MessageOutput;
    /// DebugMessage and DebugMessageFmt send (2, 6, address of the text) here.
    korvel::TKVObServer *ObServer = nullptr;
    /// Takes the debug text when there is no bus. Empty: the text is dropped.
    std::function<void(const QString &text)> DebugOutput;
    /// SendMail's mail exchangers of a domain, best first. Empty: LookupMailExchangers.
    std::function<QStringList(const QString &domain)> MailExchangers;
    /// SendMail's SMTP port.
    int SmtpPort = 25;
};

/// Registers the global functions of the script interface (system, message, string, date and
/// file-name tables, in that order) with their declaration texts.
void RegisterGlobalFunctions(zvengine::THost &host, const TGlobalFunctionServices &services);

/// The MX hosts of `domain` by preference, best first; the domain itself when it has none (its
/// address record then serves, as SMTP wants); empty when the domain does not exist.
QStringList LookupMailExchangers(const QString &domain);

} // namespace ziven
