// ZVNetwork against real servers on 127.0.0.1: pyftpdlib for FTP, a line server for TCP, the
// HTTP test server; macros run with the program's globals and the background runner.
#include <app/backgroundprocess.h>
#include <script/api/zvnetwork.h>

#include <support/ftptestserver.h>
#include <support/httptestserver.h>
#include <support/lineserver.h>
#include <support/macrorunner.h>
#include <support/savefaults.h>
#include <support/testfiles.h>

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QFile>
#include <QProcess>
#include <QTimer>

#include <unistd.h>

using namespace ziven;
using ziventest::TLineReply;
using ziventest::TTestFtpServer;
using ziventest::TTestLineServer;

// Gives googletest a readable form of QString values in failed comparisons.
void PrintTo(const QString &s, std::ostream *os)
{
    *os << '"' << s.toStdString() << '"';
}

namespace {

// The login the test FTP servers accept. The tests check that this password never appears in a
// log.
const QString KUser = QStringLiteral("zv");
const QString KPassword = QStringLiteral("Geheim#42");

using ziventest::ReadBytes;
using ziventest::WriteBytes;

class Network : public testing::Test
{
protected:
    // Runs once before the first test of the suite, ahead of the fixture constructor that builds
    // the globals.
    static void SetUpTestSuite() { EnsureCoreApplication(); }

    // Message boxes are replaced by a recorder that stores each caption and answers true. Tests
    // count warnings without any dialog.
    Network()
    {
        TDialogServices dialogs;
        dialogs.MessageBox = [this](const QString &caption, const QString &, TMessageKind) {
            FBoxes << caption;
            return true;
        };
        // Globals with default system and text services and the recording dialogs. Every test gets
        // a fresh set, and so fresh connections.
        FGlobals = std::make_unique<TScriptGlobals>(TSystemServices{}, TTextServices{}, dialogs);
        FMacros = std::make_unique<zvtest::TMacroRunner>(*FGlobals);
    }

    // The macro's WriteLn lines; B(x) writes a Boolean as "T" or "F".
    QStringList Run(const QString &body)
    {
        // B is declared in front of every body, so results print as T or F.
        return FMacros->Run(body, QStringLiteral("function B(X: Boolean): string;\nbegin\n  if X then Result := 'T' "
                                                 "else Result := 'F';\nend;\n\n"));
    }

    // passwordExpression goes into the macro unquoted. Callers pass either an Encrypt expression
    // or a quoted literal. Several output lines come back joined by '|', so an extra line shows up
    // in the comparison.
    QString Connect(const TTestFtpServer &server, const QString &passwordExpression)
    {
        const QStringList out = Run(QStringLiteral("WriteLn(B(ZVNetwork.FTP.Connect('%1', '%2', %3)));")
                                        .arg(server.Host(), KUser, passwordExpression));
        return out.join(QLatin1Char('|'));
    }

    // Copies the named connection's log into ZVStrings and returns its text.
    QString Log(const QString &kind)
    {
        return Run(QStringLiteral("ZVStrings.Clear; ZVNetwork.%1.Log(ZVStrings); WriteLn(ZVStrings.Text);").arg(kind))
            .join(QLatin1Char('\n'));
    }

    // Used directly by tests that call the clients from C++ with a runner of their own.
    TBackgroundRunner FRunner;
    // Captions of the message boxes shown, in order.
    QStringList FBoxes;
    std::unique_ptr<TScriptGlobals> FGlobals;
    std::unique_ptr<zvtest::TMacroRunner> FMacros;
};

// --- FTP -----------------------------------------------------------------------------------------

TEST_F(Network, FtpConnectsWithTheEncryptedPasswordOnlyAndNeverLogsIt)
{
    TTestFtpServer server(KUser, KPassword);
    // Port 0 means the server did not start.
    ASSERT_NE(server.Port(), 0);

    // Only a password that went through ZVString.Encrypt logs in.
    EXPECT_EQ(Connect(server, QStringLiteral("ZVString.Encrypt('%1').ToText").arg(KPassword)), "T");
    EXPECT_TRUE(FBoxes.isEmpty());
    // The log records the connection but never the password.
    const QString goodLog = Log(QStringLiteral("FTP"));
    EXPECT_TRUE(goodLog.contains(QLatin1String("Connected"))) << goodLog.toStdString();
    EXPECT_FALSE(goodLog.contains(KPassword));
    // The first Disconnect closes the connection; the second has nothing to close and returns
    // False.
    EXPECT_EQ(Run(QStringLiteral("WriteLn(B(ZVNetwork.FTP.Disconnect)); WriteLn(B(ZVNetwork.FTP.Disconnect));")),
              QStringList({"T", "F"}));
    // Disconnecting empties the FTP log.
    EXPECT_EQ(Log(QStringLiteral("FTP")), "");

    // A password not encrypted here decrypts to something else: the login is refused.
    EXPECT_EQ(Connect(server, QStringLiteral("'%1'").arg(KPassword)), "F");
    // The plain password is decrypted into something else, so the login fails with exactly one
    // warning box.
    EXPECT_EQ(FBoxes, QStringList{FtpWarningCaption});
    EXPECT_FALSE(Log(QStringLiteral("FTP")).contains(KPassword));

    // A line break in the user name never reaches the server.
    FBoxes.clear();
    // The user name carries CRLF and a second command line. Connect refuses it with a warning
    // before anything is sent.
    EXPECT_EQ(Run(QStringLiteral("WriteLn(B(ZVNetwork.FTP.Connect('%1', 'zv'#13#10'DELE x', ZVString.Encrypt('%2').ToText)));")
                      .arg(server.Host(), KPassword)),
              QStringList{"F"});
    EXPECT_EQ(FBoxes, QStringList{FtpWarningCaption});

    // A host that is no host name: False without a box, the reason in the log.
    FBoxes.clear();
    // A host with '@' and '/' is refused without a box; the reason goes to the log.
    EXPECT_EQ(Run(QStringLiteral("WriteLn(B(ZVNetwork.FTP.Connect('evil@127.0.0.1/x', 'zv', 'x')));")), QStringList{"F"});
    EXPECT_TRUE(FBoxes.isEmpty());
    EXPECT_TRUE(Log(QStringLiteral("FTP")).contains(QLatin1String("Invalid host")));
}

TEST_F(Network, FtpLoadKeepsTheOldFileAsBakAndNothingOnFailure)
{
    TTestFtpServer server(KUser, KPassword);
    ASSERT_NE(server.Port(), 0);
    QTemporaryDir local;
    const QString target = local.filePath(QStringLiteral("liste.txt"));
    // The server holds "neu" and the local target "alt". Success must move "alt" to liste.bak.
    WriteBytes(server.FilePath(QStringLiteral("liste.txt")), "neu\n");
    WriteBytes(target, "alt\n");
    ASSERT_EQ(Connect(server, QStringLiteral("ZVString.Encrypt('%1').ToText").arg(KPassword)), "T");

    // A missing remote file returns False and leaves the target untouched. No .bak and no other
    // file is left behind in the folder.
    EXPECT_EQ(Run(QStringLiteral("WriteLn(B(ZVNetwork.FTP.Load('fehlt.txt', '%1')));").arg(target)), QStringList{"F"});
    EXPECT_EQ(ReadBytes(target), "alt\n");
    EXPECT_FALSE(QFile::exists(local.filePath(QStringLiteral("liste.bak"))));
    EXPECT_EQ(QDir(local.path()).entryList(QDir::Files), QStringList{"liste.txt"});

    EXPECT_EQ(Run(QStringLiteral("WriteLn(B(ZVNetwork.FTP.Load('liste.txt', '%1')));").arg(target)), QStringList{"T"});
    EXPECT_EQ(ReadBytes(target), "neu\n");
    EXPECT_EQ(ReadBytes(local.filePath(QStringLiteral("liste.bak"))), "alt\n");

    // A folder the file cannot be written in: False, the old file whole.
    WriteBytes(server.FilePath(QStringLiteral("liste.txt")), "neuer\n");
    // The shared client from the globals, called from C++ so the fault helper can wrap the load.
    TFTPClient &ftp = FGlobals->Connections().FTP;
    const bool loaded = ziventest::SaveUnderFault(ziventest::sfFolderReadOnly, local.path(), 0, [&] {
        // A runner that runs the work at once on this thread and reports it as started.
        return ftp.Load(QStringLiteral("liste.txt"), target, [](const std::function<void()> &work) {
            work();
            return true;
        });
    });
    // Writing fails in the read-only folder. The target keeps "neu" from the earlier load, not
    // "neuer".
    EXPECT_FALSE(loaded);
    EXPECT_EQ(ReadBytes(target), "neu\n");
}

TEST_F(Network, FtpRemoteNamesGoOutAsWritten)
{
    TTestFtpServer server(KUser, KPassword);
    ASSERT_NE(server.Port(), 0);
    ASSERT_TRUE(QDir(server.Root()).mkdir(QStringLiteral("sub")));
    ASSERT_EQ(Connect(server, QStringLiteral("ZVString.Encrypt('%1').ToText").arg(KPassword)), "T");
    QTemporaryDir local;
    const QString source = local.filePath(QStringLiteral("quelle.txt"));
    WriteBytes(source, "inhalt");

    // Spaces, '#' and '%' reach the server as written, and the backslash form lands in sub/y.txt.
    // A leading slash puts abs.txt in the server's root.
    const struct {
        const char *Remote;
        const char *OnServer;
    } cases[] = {
        {"a b#c.txt", "a b#c.txt"}, {"sub/x.txt", "sub/x.txt"}, {"sub\\\\y.txt", "sub/y.txt"}, {"/abs.txt", "abs.txt"},
        {"50%.txt", "50%.txt"},
    };
    // Each name is saved, checked on the server, then loaded back under the same name.
    for (const auto &c : cases) {
        const QString remote = QString::fromUtf8(c.Remote);
        SCOPED_TRACE(c.Remote);
        EXPECT_EQ(Run(QStringLiteral("WriteLn(B(ZVNetwork.FTP.Save('%1', '%2')));").arg(source, remote)), QStringList{"T"});
        EXPECT_EQ(ReadBytes(server.FilePath(QString::fromUtf8(c.OnServer))), "inhalt");
        const QString back = local.filePath(QStringLiteral("zurueck.txt"));
        EXPECT_EQ(Run(QStringLiteral("WriteLn(B(ZVNetwork.FTP.Load('%1', '%2')));").arg(remote, back)), QStringList{"T"});
        EXPECT_EQ(ReadBytes(back), "inhalt");
    }
    // A control character in the name: False, nothing sent.
    EXPECT_EQ(Run(QStringLiteral("WriteLn(B(ZVNetwork.FTP.Save('%1', 'x'#10'DELE a.txt')));").arg(source)),
              QStringList{"F"});
    // A local source that does not exist returns False.
    EXPECT_EQ(Run(QStringLiteral("WriteLn(B(ZVNetwork.FTP.Save('%1', 'gibtsnicht.txt')));").arg(local.filePath("nein"))),
              QStringList{"F"});
}

TEST_F(Network, TextClassesReachTheSharedFtpConnection)
{
    TTestFtpServer server(KUser, KPassword);
    ASSERT_NE(server.Port(), 0);
    // Unconnected: FromFTP keeps the text, ToFTP is ignored.
    EXPECT_EQ(Run(QStringLiteral("WriteLn(ZVString.FromText('bleibt').FromFTP('g.txt').ToText);")),
              QStringList{"bleibt"});

    ASSERT_EQ(Connect(server, QStringLiteral("ZVString.Encrypt('%1').ToText").arg(KPassword)), "T");
    // ToFTP writes the text as UTF-8 bytes, and FromFTP replaces the text with the remote file.
    // The list goes up as two lines and comes back with Count 2.
    EXPECT_EQ(Run(QStringLiteral("ZVString.FromText('Grüße').ToFTP('g.txt');"
                                 "WriteLn(ZVString.FromText('x').FromFTP('g.txt').ToText);"
                                 "ZVStrings.FromText('eins'#13#10'zwei').ToFTP('l.txt');"
                                 "ZVStrings.Clear; ZVStrings.FromFTP('l.txt'); WriteLn(IntToStr(ZVStrings.Count));")),
              QStringList({QStringLiteral("Grüße"), "2"}));
    EXPECT_EQ(ReadBytes(server.FilePath(QStringLiteral("g.txt"))), QStringLiteral("Grüße").toUtf8());

    // The end of a command-window run closes both connections and empties the logs.
    FGlobals->Connections().CloseAll();
    // After CloseAll no FTP connection is left, so Disconnect returns False, and the log is empty.
    EXPECT_EQ(Run(QStringLiteral("WriteLn(B(ZVNetwork.FTP.Disconnect));")), QStringList{"F"});
    EXPECT_EQ(Log(QStringLiteral("FTP")), "");
}

// --- TCP -----------------------------------------------------------------------------------------

TLineReply Replies(const QByteArray &line)
{
    // The reply to each line the server receives. "mehr" sends a continuation line "200-a" before
    // its final "200 b". "langsam" is answered with a second value; the wait test relies on that
    // reply still pending when its 300 ms timer fires.
    if (line == "ok")
        return {"200 ok\r\n"};
    if (line == "nein")
        return {"500 nein\r\n"};
    if (line == "hallo")
        return {"hallo\r\n"};
    if (line == "mehr")
        return {"200-a\r\n200 b\r\n"};
    if (line == "mehr500")
        return {"200-a\r\n500 b\r\n"};
    if (line == "langsam")
        return {"200 endlich\r\n", 1500};
    return {"400 ?\r\n"};
}

TEST_F(Network, TcpCommandIsTrueForReplyCode200Only)
{
    TTestLineServer server(&Replies);
    ASSERT_NE(server.Port(), 0);
    // Unconnected: Command returns False without a box and sends nothing, as the server's line
    // list below shows.
    EXPECT_EQ(Run(QStringLiteral("WriteLn(B(ZVNetwork.TCP.Command('ok')));")), QStringList{"F"});
    EXPECT_TRUE(FBoxes.isEmpty());
    ASSERT_EQ(Run(QStringLiteral("WriteLn(B(ZVNetwork.TCP.Connect('127.0.0.1', %1)));").arg(server.Port())),
              QStringList{"T"});
    // Only a final reply code of 200 counts. "hallo" has no code. "mehr" ends in 200 after its
    // continuation line, "mehr500" ends in 500.
    const struct {
        const char *Command;
        const char *Result;
    } cases[] = {{"ok", "T"}, {"nein", "F"}, {"hallo", "F"}, {"mehr", "T"}, {"mehr500", "F"}, {"ok", "T"}};
    for (const auto &c : cases)
        EXPECT_EQ(Run(QStringLiteral("WriteLn(B(ZVNetwork.TCP.Command('%1')));").arg(QLatin1String(c.Command))),
                  QStringList{QLatin1String(c.Result)})
            << c.Command;
    // The server got exactly the connected commands, in order.
    EXPECT_EQ(server.Lines(), QList<QByteArray>({"ok", "nein", "hallo", "mehr", "mehr500", "ok"}));
    EXPECT_TRUE(Log(QStringLiteral("TCP")).contains(QLatin1String("Connected.")));
    // As with FTP, a second Disconnect returns False, and disconnecting empties the log.
    EXPECT_EQ(Run(QStringLiteral("WriteLn(B(ZVNetwork.TCP.Disconnect)); WriteLn(B(ZVNetwork.TCP.Disconnect));")),
              QStringList({"T", "F"}));
    EXPECT_EQ(Log(QStringLiteral("TCP")), "");
    EXPECT_TRUE(FBoxes.isEmpty());
}

TEST_F(Network, TcpSecondCommandWhileTheFirstWaitsIsFalseAtOnce)
{
    TTestLineServer server(&Replies);
    ASSERT_NE(server.Port(), 0);
    TTCPClient &tcp = FGlobals->Connections().TCP;
    // Runs each command's network work on the fixture's background runner.
    const TNetRunner runner = [this](const std::function<void()> &work) { return FRunner.CreateBackgroundProcess(work); };
    ASSERT_EQ(tcp.Connect(QStringLiteral("127.0.0.1"), server.Port(), runner), ncConnected);
    // 1 is a sentinel; the timer overwrites it with the second command's result.
    int second = 1;
    // Fires while "langsam" waits. The second command must return -1 at once.
    QTimer::singleShot(300, [&] { second = tcp.Command(QStringLiteral("ok"), runner); });
    EXPECT_EQ(tcp.Command(QStringLiteral("langsam"), runner), 200);
    EXPECT_EQ(second, -1);
    // Only the first command reached the server.
    EXPECT_EQ(server.Lines(), QList<QByteArray>{"langsam"});
    // A disconnect while a command waits takes effect when it ends.
    QTimer::singleShot(300, [&] { second = tcp.Disconnect() ? 1 : 0; });
    EXPECT_EQ(tcp.Command(QStringLiteral("langsam"), runner), 200);
    EXPECT_EQ(second, 1);
    EXPECT_FALSE(tcp.Connected());
}

TEST_F(Network, TcpKnockConnectsInOrderAndStopsAtAClosedPort)
{
    TTestLineServer a, b, c;
    ASSERT_TRUE(a.Port() && b.Port() && c.Port());
    // The ports are joined by "'#13#10'" inside the quoted literal, which gives 'p1'#13#10'p2' in
    // the macro, one port per list line. Knock leaves no connection open, so the Disconnect after
    // it prints F.
    const auto knock = [this](const QStringList &ports) {
        return Run(QStringLiteral("ZVStrings.FromText('%1'); WriteLn(B(ZVNetwork.TCP.Knock('127.0.0.1', ZVStrings)));"
                                  "WriteLn(B(ZVNetwork.TCP.Disconnect));")
                       .arg(ports.join(QStringLiteral("'#13#10'"))));
    };
    EXPECT_EQ(knock({QString::number(a.Port()), QString::number(b.Port()), QString::number(c.Port())}),
              QStringList({"T", "F"}));
    // Waits at most 100 * 20 ms = 2 s for each server to register its connection.
    for (int i = 0; i < 100 && (!a.Connections() || !b.Connections() || !c.Connections()); ++i)
        QThread::msleep(20);
    EXPECT_EQ(a.Connections(), 1);
    EXPECT_EQ(b.Connections(), 1);
    EXPECT_EQ(c.Connections(), 1);
    EXPECT_TRUE(FBoxes.isEmpty());

    // A port with no listener stops the knock with False and one warning. The third server is
    // never reached, so c keeps its one connection.
    const int closed = ziventest::FreePort();
    EXPECT_EQ(knock({QString::number(a.Port()), QString::number(closed), QString::number(c.Port())}),
              QStringList({"F", "F"}));
    EXPECT_EQ(FBoxes, QStringList{TcpWarningCaption});
    QThread::msleep(100);
    EXPECT_EQ(c.Connections(), 1);

    FBoxes.clear();
    // A port that is not a number also fails with a warning.
    EXPECT_EQ(knock({QStringLiteral("x")}), QStringList({"F", "F"}));
    EXPECT_EQ(FBoxes, QStringList{TcpWarningCaption});
}

// --- HTTP ----------------------------------------------------------------------------------------

TEST_F(Network, HttpReturnsTheBodyOfAnyCompleteResponse)
{
    TTestHttpServer server;
    ASSERT_NE(server.Port(), 0);
    // A 404 still has a complete response, and its body is returned.
    server.SetResponder([](const QByteArray &) { return TTestReply{404, "fehlt", {}, 0, -1}; });
    EXPECT_EQ(Run(QStringLiteral("WriteLn(ZVNetwork.HTTP.Get('%1'));").arg(server.Url(QStringLiteral("/x")))),
              QStringList{"fehlt"});

    server.SetResponder([](const QByteArray &) { return TTestReply{200, "ok", {}, 0, -1}; });
    // An empty list is sent as an empty body.
    EXPECT_EQ(Run(QStringLiteral("ZVStrings.Clear; WriteLn(ZVNetwork.HTTP.Post('%1', ZVStrings, ctPlain));")
                      .arg(server.Url(QStringLiteral("/p")))),
              QStringList{"ok"});
    EXPECT_EQ(server.LastBody(), "");
    // The list 'a'#13#10#13#10'b' is sent as the body "a\r\nb", and ctJSON sets the
    // application/json content type.
    EXPECT_EQ(Run(QStringLiteral("ZVStrings.FromText('a'#13#10#13#10'b');"
                                 "WriteLn(ZVNetwork.HTTP.Post('%1', ZVStrings, ctJSON));")
                      .arg(server.Url(QStringLiteral("/p")))),
              QStringList{"ok"});
    EXPECT_EQ(server.LastBody(), "a\r\nb");
    EXPECT_TRUE(server.LastHeaderLines().join('\n').contains("Content-Type:application/json"));
    // Patch with a nil body, and Call, send the methods PATCH and GET to the given paths.
    Run(QStringLiteral("WriteLn(ZVNetwork.HTTP.Patch('%1', nil, ctXML));").arg(server.Url(QStringLiteral("/q"))));
    EXPECT_TRUE(server.LastRequestLine().startsWith("PATCH /q")) << server.LastRequestLine().toStdString();
    Run(QStringLiteral("ZVNetwork.HTTP.Call('%1');").arg(server.Url(QStringLiteral("/c"))));
    EXPECT_TRUE(server.LastRequestLine().startsWith("GET /c"));

    // Nothing listens on the free port, so Get returns an empty string.
    EXPECT_EQ(Run(QStringLiteral("WriteLn('[' + ZVNetwork.HTTP.Get('http://127.0.0.1:%1/') + ']');")
                      .arg(ziventest::FreePort())),
              QStringList{"[]"});
}

// --- facts, log ----------------------------------------------------------------------------------

TEST_F(Network, IPAddressesAreThoseOfTheUpInterfaces)
{
    QProcess hostname;
    hostname.start(QStringLiteral("hostname"), {QStringLiteral("-I")});
    ASSERT_TRUE(hostname.waitForFinished());
    QStringList expected;
    // IPv6 addresses (those containing ':') are left out; only IPv4 is compared.
    for (const QString &a : QString::fromLatin1(hostname.readAllStandardOutput()).simplified().split(QLatin1Char(' '), Qt::SkipEmptyParts))
        if (!a.contains(QLatin1Char(':')))
            expected << a;
    expected.sort();
    QStringList found = zvnet::IPAddresses();
    found.sort();
    EXPECT_EQ(found, expected);
    // nil returns False. A list is filled and returns True when the host has addresses.
    // ComputerName and DomainName are not empty.
    const QStringList out = Run(QStringLiteral("ZVStrings.FromText('vorher'); WriteLn(B(ZVNetwork.IPAddresses(nil)));"
                                               "WriteLn(B(ZVNetwork.IPAddresses(ZVStrings))); WriteLn(ZVStrings.Text);"
                                               "WriteLn(ZVNetwork.ComputerName); WriteLn(ZVNetwork.DomainName);"));
    ASSERT_EQ(out.size(), 5);
    EXPECT_EQ(out[0], "F");
    EXPECT_EQ(out[1], expected.isEmpty() ? "F" : "T");
    EXPECT_FALSE(out[3].isEmpty());
    EXPECT_FALSE(out[4].isEmpty());
    // Each MAC address is six uppercase hex pairs joined by '-'.
    for (const QString &mac : zvnet::MacAddresses())
        EXPECT_TRUE(QRegularExpression(QStringLiteral("^([0-9A-F]{2}-){5}[0-9A-F]{2}$")).match(mac).hasMatch()) << mac.toStdString();
}

// In a network namespace of its own (root only) a macro finds no address and keeps its list.
TEST(NetworkFacts, NoAddressesInAnEmptyNetworkNamespace)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "unshare -n needs root";
    QTemporaryDir dir;
    const QString macro = dir.filePath(QStringLiteral("fakten.zvm"));
    WriteBytes(macro, "begin\n  ZVStrings.FromText('bleibt');\n"
                    "  if ZVNetwork.IPAddresses(ZVStrings) then WriteLn('T') else WriteLn('F');\n"
                    "  if ZVNetwork.MacAddresses(ZVStrings) then WriteLn('T') else WriteLn('F');\n"
                    "  WriteLn(ZVStrings.Text);\nend.\n");
    QProcess run;
    // unshare -n runs zvmrun in a network namespace of its own, where it finds no interface
    // addresses.
    run.start(QStringLiteral("unshare"), {QStringLiteral("-n"), QStringLiteral(ZVMRUN_PATH), macro});
    ASSERT_TRUE(run.waitForFinished(20000));
    // Skips when the namespace cannot be made and unshare itself reports the failure.
    if (run.exitCode() != 0 && run.readAllStandardError().contains("unshare"))
        GTEST_SKIP() << "no network namespaces here";
    // Both calls return False and leave the list's 'bleibt' in place.
    EXPECT_EQ(QString::fromUtf8(run.readAllStandardOutput()).split(QLatin1Char('\n'), Qt::SkipEmptyParts),
              QStringList({"F", "F", "bleibt"}));
}

TEST(NetLog, KeepsTheNewest1000Lines)
{
    TNetLog log;
    // 1001 lines are added; only the newest 1000 stay, so "1" is dropped.
    for (int i = 1; i <= 1001; ++i)
        log.Add(QString::number(i));
    const QStringList lines = log.Lines();
    ASSERT_EQ(lines.size(), 1000);
    EXPECT_EQ(lines.first(), "2");
    EXPECT_EQ(lines.last(), "1001");
}

TEST(TcpReply, CodesOfReplyLines)
{
    // A 200 with or without text gives 200, a "200-" continuation gives -2, and text without a
    // three-digit code gives 0.
    EXPECT_EQ(TTCPClient::ReplyCode("200 ok"), 200);
    EXPECT_EQ(TTCPClient::ReplyCode("200"), 200);
    EXPECT_EQ(TTCPClient::ReplyCode("200-mehr"), -2);
    EXPECT_EQ(TTCPClient::ReplyCode("hallo"), 0);
    EXPECT_EQ(TTCPClient::ReplyCode("20 x"), 0);
}

} // namespace
