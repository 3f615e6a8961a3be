#pragma once

// The macros' network: ZVNetwork's facts about this computer and its FTP, TCP, HTTP and REST
// objects. Every FTP and every TCP object works on the one shared connection of its kind.

#include <script/api/netclients.h>
#include <script/api/zvobject.h>
#include <script/api/zvtext.h>

#include <QString>
#include <QStringList>

#include <functional>
#include <memory>

namespace zvengine {
class THost;
}

namespace ziven {

class TZVFTP : public TZVObject
{
    ZV_SCRIPT_CLASS(TZVFTP)
    void Assign(const TZVObject &source) override { AssignSource(source, *this); }
};

class TZVTCP : public TZVObject
{
    ZV_SCRIPT_CLASS(TZVTCP)
    void Assign(const TZVObject &source) override { AssignSource(source, *this); }
};

class TZVHTTP : public TZVObject
{
    ZV_SCRIPT_CLASS(TZVHTTP)
    void Assign(const TZVObject &source) override { AssignSource(source, *this); }
};

class TZVREST : public TZVObject
{
    ZV_SCRIPT_CLASS(TZVREST)
    void Assign(const TZVObject &source) override { AssignSource(source, *this); }
};

class TZVNetwork : public TZVObject
{
    ZV_SCRIPT_CLASS(TZVNetwork)
    TZVFTP &FTP() { return FFTP; }
    TZVTCP &TCP() { return FTCP; }
    TZVHTTP &HTTP() { return FHTTP; }
    TZVREST &REST() { return FREST; }
    void Assign(const TZVObject &source) override;

private:
    TZVFTP FFTP;
    TZVTCP FTCP;
    TZVHTTP FHTTP;
    TZVREST FREST;
};

/// What the network classes reach. Every member may stay empty; the comment says what then.
struct TNetworkServices
{
    /// The shared connections. Null: the classes registered with these services get their own.
    std::shared_ptr<TNetConnections> Connections;
    /// Runs the blocking part of an operation while events keep flowing. Empty: the program's
    /// background runner, else the calling thread.
    TNetRunner Runner;
    /// The warning box of a failed connect. Empty: none is shown.
    std::function<void(const QString &caption, const QString &text)> Warning;
    /// The password decryption of FTP.Connect (the text classes' Decrypt). Empty: the text
    /// classes' default key material and settings.
    std::function<QString(const QString &encrypted)> DecryptPassword;
};

/// The facts ZVNetwork reports.
namespace zvnet {
/// IPv4 addresses of the interfaces that are up, loopback left out, in dotted form.
QStringList IPAddresses();
/// Hardware addresses of the network adapters but loopback, as "00-1A-2B-3C-4D-5E".
QStringList MacAddresses();
/// The account's realm ("user@REALM"), else the NIS/YP domain, else the computer name.
QString DomainName();
} // namespace zvnet

/// The warning boxes of a failed connect.
inline constexpr const char *FtpWarningCaption = "Fehler bei FTP-Verbindung";
inline constexpr const char *TcpWarningCaption = "Fehler bei TCP-Verbindung";
QString FtpWarningText();
QString TcpWarningText();

/// Registers TZVNetwork, TZVFTP, TZVTCP, TZVHTTP and TZVREST with every member (the classes
/// must be declared already).
void RegisterNetworkClasses(zvengine::THost &host, const TNetworkServices &services);

} // namespace ziven
