/*
 * Binds the network classes of macros (FTP, TCP, HTTP, REST and the TZVNetwork container) and
 * reports the machine's addresses and domain. RegisterNetworkClasses copies the given services
 * into one shared TNet, creating the connection objects when none are given. Every FTP, TCP and
 * HTTP method captures that shared pointer, so all script instances of a class drive the same
 * client. Blocking work goes to the services' background runner through TNet::Run. A refused
 * connect shows a warning through the Warning callback. The address and domain functions read the
 * system's interfaces with getifaddrs and getdomainname.
 */
#include "zvnetwork.h"

#include "zvsystem.h"

#include <korvel/kvenvironment.h>
#include <korvel/kviohttp.h>

#include <script/engine/hostapi.h>


#include <arpa/inet.h>
#include <linux/if_packet.h>
#include <ifaddrs.h>
#include <net/if.h>
#include <netinet/in.h>
#include <unistd.h>

namespace ziven {

// The four protocol objects are copied through their own Assign, in the same order as they are
// declared.
void TZVNetwork::Assign(const TZVObject &source)
{
    const auto &s = AssignSource(source, *this);
    FFTP.Assign(s.FFTP);
    FTCP.Assign(s.FTCP);
    FHTTP.Assign(s.FHTTP);
    FREST.Assign(s.FREST);
}

QString FtpWarningText()
{
    // The caption comes from FtpWarningCaption. Lines in the text are separated by \r.
    return QStringLiteral("Die FTP-Verbindung konnte nicht hergestellt werden!\r\rStellen Sie sicher, dass die "
                          "Verbindungsdaten korrekt sind, und\rdass das Passwort zuvor verschlüsselt wurde (siehe "
                          "Handbuch).");
}

QString TcpWarningText()
{
    return QStringLiteral("Die TCP-Verbindung konnte nicht hergestellt werden!\r\rStellen Sie sicher, dass die "
                          "verwendete IP-Adresse\rsowie der Port korrekt sind.");
}

namespace zvnet {

QStringList IPAddresses()
{
    // A failed getifaddrs yields an empty list, which the IPAddresses script method turns into
    // false.
    QStringList addresses;
    ifaddrs *list = nullptr;
    if (::getifaddrs(&list) != 0)
        return addresses;
    for (ifaddrs *a = list; a; a = a->ifa_next) {
        // Only IPv4 entries of interfaces that are up and not loopback count. Entries without an
        // address, such as some tunnels, are skipped before the family is read.
        if (!a->ifa_addr || a->ifa_addr->sa_family != AF_INET || !(a->ifa_flags & IFF_UP)
            || (a->ifa_flags & IFF_LOOPBACK))
            continue;
        char text[INET_ADDRSTRLEN] = {};
        const auto *in = reinterpret_cast<const sockaddr_in *>(a->ifa_addr);
        // The same address can appear on more than one entry, so each text is added only once.
        // INET_ADDRSTRLEN fits the dotted form with its terminator.
        if (::inet_ntop(AF_INET, &in->sin_addr, text, sizeof text) && !addresses.contains(QLatin1String(text)))
            addresses << QLatin1String(text);
    }
    ::freeifaddrs(list);
    return addresses;
}

QStringList MacAddresses()
{
    // From the interfaces of this process's network namespace (sysfs may show another one's).
    QStringList addresses;
    ifaddrs *list = nullptr;
    if (::getifaddrs(&list) != 0)
        return addresses;
    for (ifaddrs *a = list; a; a = a->ifa_next) {
        // Link-layer entries carry the hardware address. Unlike IPAddresses, interfaces that are
        // down still count here.
        if (!a->ifa_addr || a->ifa_addr->sa_family != AF_PACKET || (a->ifa_flags & IFF_LOOPBACK))
            continue;
        const auto *ll = reinterpret_cast<const sockaddr_ll *>(a->ifa_addr);
        // Only 6-byte hardware addresses are read, so the fixed copy below stays inside sll_addr.
        if (ll->sll_halen != 6)
            continue;
        const QByteArray raw(reinterpret_cast<const char *>(ll->sll_addr), 6);
        // All-zero addresses are skipped, since they identify no interface.
        if (raw == QByteArray(6, '\0'))
            continue;
        // Each byte becomes two hexadecimal digits, separated by "-" and set in upper case.
        const QString address = QString::fromLatin1(raw.toHex('-')).toUpper();
        if (!addresses.contains(address))
            addresses << address;
    }
    ::freeifaddrs(list);
    return addresses;
}

QString DomainName()
{
    const QString user = korvel::TKVEnvironment::UserName();
    // The part after "@" in the user name comes first. A trailing "@" leaves nothing after it, so
    // "user@" falls through to the system's domain.
    if (const qsizetype at = user.indexOf(QLatin1Char('@')); at >= 0 && at + 1 < user.size())
        return user.mid(at + 1);
    char domain[256] = {};
    // One byte is held back so the buffer always ends in a zero, even if getdomainname truncates.
    // "(none)" is what the system reports when no domain is set.
    if (::getdomainname(domain, sizeof domain - 1) == 0) {
        const QString text = QString::fromLocal8Bit(domain).trimmed();
        if (!text.isEmpty() && text != QLatin1String("(none)"))
            return text;
    }
    // With neither source, the computer name stands in for the domain.
    return korvel::TKVEnvironment::ComputerName();
}

} // namespace zvnet

namespace {

using zvengine::TCallContext;

// What the registered members share: the services with their defaults filled in.
struct TNet
{
    TNetworkServices Services;

    TFTPClient &FTP() { return Services.Connections->FTP; }
    TTCPClient &TCP() { return Services.Connections->TCP; }

    // Wraps the runner in a TSystemServices with only Background set, so RunInBackground can be
    // reused. The result tells whether the work ran.
    bool Run(const std::function<void()> &work) const
    {
        TSystemServices system;
        system.Background = Services.Runner;
        return RunInBackground(system, work);
    }
    TNetRunner Runner() const
    {
        // Captures `this`, which stays valid because every registered method holds the shared
        // pointer to this TNet.
        return [this](const std::function<void()> &work) { return Run(work); };
    }
    void Warn(const char *caption, const QString &text) const
    {
        if (Services.Warning)
            Services.Warning(QString::fromUtf8(caption), text);
    }
    // A refused connect shows its box; an error on the way stays in the log.
    bool Connected(TNetConnectResult result, const char *caption, const QString &text) const
    {
        // Only ncRefused shows a box, and only when a Warning callback was given. Any result other
        // than ncConnected gives false.
        if (result == ncRefused)
            Warn(caption, text);
        return result == ncConnected;
    }
};

using TNetPtr = std::shared_ptr<TNet>;

// Fills `container` with `lines` and hands it back; nil stays nil.
void ReturnLog(TCallContext &c, const QStringList &lines, zvengine::TClassDef *strings)
{
    TZVStrings *container = ScriptArg<TZVStrings>(c, 0);
    if (container)
        container->SetLines(lines);
    // A nil container is returned as nil with the TZVStrings class. Otherwise the filled argument
    // goes back with the class the call reports for it.
    ReturnOwned(c, container, container ? c.ObjectClass(0) : strings);
}

QString Body(TCallContext &c, int index)
{
    const TZVStrings *content = ScriptArg<TZVStrings>(c, index);
    // The lines are joined with CR LF. A nil list sends an empty body.
    return content ? content->SeparatedText(QStringLiteral("\r\n")) : QString();
}

korvel::THttpContentType ContentType(TCallContext &c, int index)
{
    const int type = int(c.Int(index));
    // Out-of-range numbers fall back to plain text: with the enumeration running from hctPlain to
    // hctUrlEncoded, a value one past the end is sent as plain.
    return type >= korvel::hctPlain && type <= korvel::hctUrlEncoded ? korvel::THttpContentType(type) : korvel::hctPlain;
}

// The request runs on a worker; its text comes back through shared state.
QString Request(const TNet &net, const std::function<QString()> &request)
{
    // The worker writes into a shared string whose ownership it shares, so the text outlives the
    // call even if Run returns without waiting. When Run reports failure, the macro gets "".
    auto text = std::make_shared<QString>();
    if (!net.Run([text, request] { *text = request(); }))
        return {};
    return *text;
}

void RegisterFtp(zvengine::THost &host, const TNetPtr &net, zvengine::TClassDef *strings)
{
    using T = TZVFTP;
    zvengine::TClassDef *cls = ScriptClassOf<T>(host);
    AddScriptConstructor<T>(host, cls);
    const auto add = [&](const char *decl, auto fn) {
        AddScriptMethod<T>(host, cls, QLatin1String(decl), [fn, net](T &, TCallContext &c) { fn(*net, c); });
    };
    add("function Connect(HostIP, UserName, UserPwd: string): Boolean", [](TNet &n, TCallContext &c) {
        // A DecryptPassword callback takes precedence. Without one, CryptText with an empty key
        // decrypts the argument, and its error text is raised in the macro.
        QString password;
        if (n.Services.DecryptPassword) {
            password = n.Services.DecryptPassword(c.Str(2));
        } else if (QString error; !CryptText({}, c.Str(2), false, password, &error)) {
            c.Raise(error);
        }
        // The host is trimmed but the user name is passed as given. Connect runs its blocking
        // steps through the shared runner.
        const TNetConnectResult r = n.FTP().Connect(c.Str(0).trimmed(), c.Str(1), password, n.Runner());
        // The decrypted password is overwritten with zero characters once Connect returns.
        password.fill(QChar(0));
        c.Return(n.Connected(r, FtpWarningCaption, FtpWarningText()));
    });
    add("function Disconnect: Boolean", [](TNet &n, TCallContext &c) { c.Return(n.FTP().Disconnect()); });
    // Registered directly rather than through `add`, because it also needs the TZVStrings class
    // for a nil result.
    AddScriptMethod<T>(host, cls, QStringLiteral("function Log(Container: TZVStrings): TZVStrings"),
                       [net, strings](T &, TCallContext &c) { ReturnLog(c, net->FTP().Log().Lines(), strings); });
    add("function Load(RemoteFile, LocalFile: string): Boolean",
        [](TNet &n, TCallContext &c) { c.Return(n.FTP().Load(c.Str(0), c.Str(1), n.Runner())); });
    add("function Save(LocalFile, RemoteFile: string): Boolean",
        [](TNet &n, TCallContext &c) { c.Return(n.FTP().Save(c.Str(0), c.Str(1), n.Runner())); });
}

void RegisterTcp(zvengine::THost &host, const TNetPtr &net, zvengine::TClassDef *strings)
{
    using T = TZVTCP;
    zvengine::TClassDef *cls = ScriptClassOf<T>(host);
    AddScriptConstructor<T>(host, cls);
    const auto add = [&](const char *decl, auto fn) {
        AddScriptMethod<T>(host, cls, QLatin1String(decl), [fn, net](T &, TCallContext &c) { fn(*net, c); });
    };
    add("function Connect(HostIP: string; HostPort: Integer): Boolean", [](TNet &n, TCallContext &c) {
        const qint64 port = c.Int(1);
        // Ports outside 1..65535 become 0 before Connect, so 70000 and -1 both reach it as 0.
        const int p = port >= 1 && port <= 65535 ? int(port) : 0;
        c.Return(n.Connected(n.TCP().Connect(c.Str(0).trimmed(), p, n.Runner()), TcpWarningCaption, TcpWarningText()));
    });
    add("function Disconnect: Boolean", [](TNet &n, TCallContext &c) { c.Return(n.TCP().Disconnect()); });
    add("function Command(Command: string): Boolean",
        [](TNet &n, TCallContext &c) { c.Return(n.TCP().Command(c.Str(0), n.Runner()) == 200); });
    add("function Knock(HostIP: string; HostPorts: TZVStrings): Boolean", [](TNet &n, TCallContext &c) {
        const TZVStrings *ports = ScriptArg<TZVStrings>(c, 1);
        // A nil port list becomes an empty one. Each line of the list is one port, and Knock reads
        // them as text.
        const QStringList list = ports ? ports->Lines() : QStringList();
        c.Return(n.Connected(n.TCP().Knock(c.Str(0).trimmed(), list, n.Runner()), TcpWarningCaption, TcpWarningText()));
    });
    AddScriptMethod<T>(host, cls, QStringLiteral("function Log(Container: TZVStrings): TZVStrings"),
                       [net, strings](T &, TCallContext &c) { ReturnLog(c, net->TCP().Log().Lines(), strings); });
}

void RegisterHttp(zvengine::THost &host, const TNetPtr &net)
{
    using T = TZVHTTP;
    using H = korvel::TKVIOUtils::HTTP;
    zvengine::TClassDef *cls = ScriptClassOf<T>(host);
    AddScriptConstructor<T>(host, cls);
    const auto add = [&](const char *decl, auto fn) {
        AddScriptMethod<T>(host, cls, QLatin1String(decl), [fn, net](T &, TCallContext &c) { fn(*net, c); });
    };
    add("function Get(URL: string): string", [](TNet &n, TCallContext &c) {
        // URL, body and content type are read from the call context on the calling thread, in the
        // init-captures. The worker only gets copies and never touches the context.
        c.Return(Request(n, [url = c.Str(0)] { return H::HttpGetText(url); }));
    });
    add("function Post(URL: string; Content: TZVStrings; ContentType: TZVContentType): string",
        [](TNet &n, TCallContext &c) {
            c.Return(Request(n, [url = c.Str(0), body = Body(c, 1), type = ContentType(c, 2)] {
                return H::HttpPostText(url, body, type);
            }));
        });
    add("function Patch(URL: string; Content: TZVStrings; ContentType: TZVContentType): string",
        [](TNet &n, TCallContext &c) {
            c.Return(Request(n, [url = c.Str(0), body = Body(c, 1), type = ContentType(c, 2)] {
                return H::HttpPatchText(url, body, type);
            }));
        });
    add("procedure Call(URL: string)",
        [](TNet &n, TCallContext &c) { Request(n, [url = c.Str(0)] { return H::HttpGetText(url); }); });
}

} // namespace

void RegisterNetworkClasses(zvengine::THost &host, const TNetworkServices &services)
{
    auto net = std::make_shared<TNet>();
    net->Services = services;
    // Without given connections, a fresh set is created so FTP() and TCP() always have an object
    // to return.
    if (!net->Services.Connections)
        net->Services.Connections = std::make_shared<TNetConnections>();
    zvengine::TClassDef *strings = ScriptClassOf<TZVStrings>(host);

    RegisterFtp(host, net, strings);
    RegisterTcp(host, net, strings);
    RegisterHttp(host, net);
    // REST gets only its constructor here, and no methods.
    AddScriptConstructor<TZVREST>(host, ScriptClassOf<TZVREST>(host));

    using N = TZVNetwork;
    zvengine::TClassDef *cls = ScriptClassOf<N>(host);
    AddScriptConstructor<N>(host, cls);
    AddObjectProperty<N, TZVFTP>(host, cls, QStringLiteral("FTP"), [](N &n) -> TZVFTP & { return n.FTP(); });
    AddObjectProperty<N, TZVTCP>(host, cls, QStringLiteral("TCP"), [](N &n) -> TZVTCP & { return n.TCP(); });
    AddObjectProperty<N, TZVHTTP>(host, cls, QStringLiteral("HTTP"), [](N &n) -> TZVHTTP & { return n.HTTP(); });
    AddObjectProperty<N, TZVREST>(host, cls, QStringLiteral("REST"), [](N &n) -> TZVREST & { return n.REST(); });
    // The fact function runs only when a container was passed. A nil container or an empty result
    // gives false and leaves the container as it was.
    const auto list = [&](const char *decl, QStringList (*facts)()) {
        AddScriptMethod<N>(host, cls, QLatin1String(decl), [facts](N &, TCallContext &c) {
            TZVStrings *container = ScriptArg<TZVStrings>(c, 0);
            const QStringList found = container ? facts() : QStringList();
            if (found.isEmpty()) {
                c.Return(false);
                return;
            }
            container->SetLines(found);
            c.Return(true);
        });
    };
    list("function IPAddresses(Container: TZVStrings): Boolean", &zvnet::IPAddresses);
    list("function MacAddresses(Container: TZVStrings): Boolean", &zvnet::MacAddresses);
    // The computer and user names come straight from the environment, while DomainName derives its
    // answer through zvnet::DomainName.
    AddScriptMethod<N>(host, cls, QStringLiteral("function ComputerName: string"),
                       [](N &, TCallContext &c) { c.Return(korvel::TKVEnvironment::ComputerName()); });
    AddScriptMethod<N>(host, cls, QStringLiteral("function UserName: string"),
                       [](N &, TCallContext &c) { c.Return(korvel::TKVEnvironment::UserName()); });
    AddScriptMethod<N>(host, cls, QStringLiteral("function DomainName: string"),
                       [](N &, TCallContext &c) { c.Return(zvnet::DomainName()); });
}

} // namespace ziven
