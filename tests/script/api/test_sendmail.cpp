// SendMail against a real SMTP server on 127.0.0.1 (aiosmtpd, storing every mail it accepts in a
// maildir). Python's mail parser reads the stored mails back, so the checks see what a receiving
// mail program would see.
#include <script/api/globalfunctions.h>

#include <script/engine/engine.h>

#include <support/localports.h>

#include <gtest/gtest.h>

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QThread>


using namespace ziven;
using ziventest::Accepts;
using ziventest::FreePort;

// Readable texts in failure messages.
void PrintTo(const QString &s, std::ostream *os)
{
    *os << '"' << s.toStdString() << '"';
}

namespace {

// Python script run by ParseMail with the stored mail file as its first argument. It prints one
// JSON object holding the decoded subject, the number of Subject headers, the sender's display
// name, the X-RcptTo value, whether any Bcc header exists, the plain body, each attachment's name
// and base64 data, and the longest raw line. The multipart declaration and X- lines are left out
// of that line measure.
const char *const KParseMail = R"(
import base64, email, email.header, email.policy, email.utils, json, re, sys
with open(sys.argv[1], 'rb') as f:
    raw = f.read()
m = email.message_from_bytes(raw, policy=email.policy.default)
parts = []
for p in m.iter_attachments():
    parts.append({'name': p.get_filename(), 'data': base64.b64encode(p.get_payload(decode=True)).decode()})
body = m.get_body(('plain',))
# Python's address parser keeps the blank between two encoded words of a display name, which
# RFC 2047 says to drop: the name is decoded as a whole header instead.
header = re.search(rb'^From:(.*(?:\r?\n[ \t].*)*)', raw, re.M).group(1)
phrase = email.utils.parseaddr(re.sub(rb'\r?\n', b'', header).decode())[0]
name = str(email.header.make_header(email.header.decode_header(phrase)))
# Every line but the multipart declaration, which libcurl writes, and the server's own headers.
ours = [l for l in raw.splitlines() if not l.startswith((b'Content-Type: multipart/', b'X-'))]
print(json.dumps({
    'subject': str(m['subject']), 'subjects': len(m.get_all('subject', [])),
    'fromName': name,
    'rcpt': str(m['X-RcptTo']), 'bcc': m.get_all('bcc') is not None,
    'body': body.get_content() if body else None, 'attachments': parts,
    'longestLine': max(len(line) for line in ours), 'longest': max(ours, key=len).decode('latin-1')}))
)";

class SendMail : public testing::Test
{
protected:
    void SetUp() override
    {
        // Mail folders, attachment files and certificates all live under FDir, so no test can go
        // on without it.
        ASSERT_TRUE(FDir.isValid());
        TGlobalFunctionServices services;
        // Every domain SendMail asks for is appended, so tests can check that only the recipient's
        // domain was looked up, or nothing at all when a call is refused.
        services.MailExchangers = [this](const QString &domain) {
            FLookedUp << domain;
            return QStringList{QStringLiteral("127.0.0.1")};
        };
        // Must come before services.SmtpPort is read, because the first start is what picks FPort.
        StartServer({});
        services.SmtpPort = FPort;
        RegisterGlobalFunctions(FEngine.Host(), services);
        // Report is the script's only way back to C++: each call appends its argument to FResult,
        // which Send reads afterwards.
        FEngine.Host().AddFunction(QStringLiteral("procedure Report(B: Boolean);"),
                                   [this](zvengine::TCallContext &c) { FResult << c.Bool(0); });
    }

    void TearDown() override { StopServer(); }

    // Starts the server on the fixture's port with a new, not yet existing mail folder.
    void StartServer(const QStringList &extra)
    {
        // The port is chosen once; later restarts reuse it, so the SmtpPort registered in SetUp
        // still reaches the restarted server.
        if (FPort == 0)
            FPort = FreePort();
        ASSERT_NE(FPort, 0);
        // Each start gets a numbered folder (mail1, mail2, ...), so a restarted server never lists
        // mails of an earlier one; MailFiles and ParseMail read whichever folder FMailDir names
        // now.
        FMailDir = FDir.filePath(QStringLiteral("mail%1").arg(++FStarts)); // aiosmtpd creates it
        // The server's output goes straight into the test output, where a failing start can be
        // seen.
        FServer.setProcessChannelMode(QProcess::ForwardedChannels);
        // The extra options (the TLS certificate and key) go before the mail folder, which stays
        // the last argument, for the Mailbox handler.
        FServer.start(QStringLiteral("/usr/bin/python3"),
                      QStringList{QStringLiteral("-m"), QStringLiteral("aiosmtpd"), QStringLiteral("-n"),
                                  QStringLiteral("-u"), QStringLiteral("-l"), QStringLiteral("127.0.0.1:%1").arg(FPort),
                                  QStringLiteral("-c"), QStringLiteral("aiosmtpd.handlers.Mailbox")}
                          + extra + QStringList{FMailDir});
        // A started process is not yet a listening one, hence the polling loop below.
        ASSERT_TRUE(FServer.waitForStarted());
        // Waits for the server to listen; it only ends early when the server gave up.
        while (!Accepts(FPort)) {
            // A fatal assertion here only returns from StartServer; the gtest failure still marks
            // the test as failed.
            ASSERT_EQ(FServer.state(), QProcess::Running) << "the SMTP server did not start";
            QThread::msleep(50);
        }
    }

    void StopServer()
    {
        // The process must be gone and the port must stop accepting before a test can expect no
        // server, or before StartServer binds the same port again.
        FServer.terminate();
        FServer.waitForFinished();
        // The port is free again once nothing accepts on it.
        while (Accepts(FPort))
            QThread::msleep(50);
    }

    // Runs SendMail with the argument expressions given in macro syntax.
    bool Send(const QString &arguments)
    {
        // Cleared so that only this run's Report calls count.
        FResult.clear();
        // For the arguments 'a@b', 'c@d', 'x', 'y', '' this builds begin Report(SendMail('a@b',
        // 'c@d', 'x', 'y', '')); end. SendMail's result goes straight to Report.
        const QString source = QStringLiteral("begin Report(SendMail(%1)); end.").arg(arguments);
        // These are EXPECT rather than ASSERT because gtest's fatal assertions need a void
        // function, and this one returns bool.
        EXPECT_TRUE(FEngine.Compile(source)) << source.toStdString();
        EXPECT_TRUE(FEngine.Run()) << FEngine.RuntimeError().ToString().toStdString();
        EXPECT_EQ(FResult.size(), 1);
        // A failed compile or run, where Report never ran, also comes back as false, besides the
        // reported expectation failures.
        return !FResult.isEmpty() && FResult.first();
    }

    QStringList MailFiles() const
    {
        // The Mailbox handler stores each accepted mail as a file in the maildir's new subfolder.
        return QDir(FMailDir + QStringLiteral("/new")).entryList(QDir::Files);
    }

    QJsonObject ParseMail(const QString &name) const
    {
        QProcess p;
        p.start(QStringLiteral("/usr/bin/python3"),
                {QStringLiteral("-c"), QString::fromLatin1(KParseMail), FMailDir + QStringLiteral("/new/") + name});
        p.waitForFinished();
        const QByteArray err = p.readAllStandardError();
        // Any output on stderr, such as a Python traceback for a mail without a From header, fails
        // the test.
        EXPECT_TRUE(err.isEmpty()) << err.toStdString();
        // Output that is not JSON gives an empty object, so each field check fails on its own
        // instead of crashing.
        return QJsonDocument::fromJson(p.readAllStandardOutput()).object();
    }

    // Quotes a text as a macro string literal by doubling inner quotes, e.g. O'Neil becomes
    // 'O''Neil'.
    static QString Literal(const QString &text) { return u'\'' + QString(text).replace(u'\'', QLatin1String("''")) + u'\''; }

    QTemporaryDir FDir;
    // The current server start's maildir; it is empty until the first StartServer.
    QString FMailDir;
    // Zero until the first StartServer picks a free port.
    int FPort = 0;
    // Counts server starts and numbers their mail folders.
    int FStarts = 0;
    QProcess FServer;
    zvengine::TEngine FEngine;
    QList<bool> FResult;
    QStringList FLookedUp;
};

TEST_F(SendMail, AttachmentArrivesByteIdentical)
{
    QByteArray data;
    // Every byte value appears once.
    for (int i = 0; i < 256; ++i)
        data.append(char(i));
    // Adds the sequences that end SMTP data, and bare LF and CR variants that line-end conversion
    // would change; the received bytes must still match exactly.
    data += "\r\n.\r\n\n.\n\r";
    // 40000 random bytes make the attachment span many encoded lines.
    for (int i = 0; i < 40000; ++i)
        data.append(char(QRandomGenerator::global()->bounded(256)));
    // The blank in the name is checked to arrive unchanged as the attachment's file name.
    const QString path = FDir.filePath(QStringLiteral("Anhang 1.bin"));
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(data);
    f.close();
    // 300 characters is over the 78-character limit checked below, so the body must be wrapped in
    // transit yet read back as one line.
    const QString longLine = QString(300, u'x');

    // The body holds a line with only a dot, which would end the SMTP data unless it is escaped.
    ASSERT_TRUE(Send(QStringLiteral("'ich@example.org', 'du@example.com', 'Hallo', 'Zeile 1'#10'.'#10'%1', %2")
                         .arg(longLine, Literal(path))));
    // Exactly one lookup, for the recipient's domain only.
    EXPECT_EQ(FLookedUp, QStringList{QStringLiteral("example.com")});
    const QStringList files = MailFiles();
    ASSERT_EQ(files.size(), 1);
    const QJsonObject mail = ParseMail(files.first());
    EXPECT_EQ(mail[QStringLiteral("subject")].toString(), QStringLiteral("Hallo"));
    EXPECT_EQ(mail[QStringLiteral("rcpt")].toString(), QStringLiteral("du@example.com"));
    // The parsed name equals the address, so the From header carries the sender address as its
    // display name too.
    EXPECT_EQ(mail[QStringLiteral("fromName")].toString(), QStringLiteral("ich@example.org"));
    EXPECT_EQ(mail[QStringLiteral("body")].toString(), QStringLiteral("Zeile 1\n.\n%1").arg(longLine));
    // No raw line of the mail may exceed 78 characters; the longest one is printed on failure.
    EXPECT_LE(mail[QStringLiteral("longestLine")].toInt(), 78) << mail[QStringLiteral("longest")].toString().toStdString();
    const QJsonArray attachments = mail[QStringLiteral("attachments")].toArray();
    ASSERT_EQ(attachments.size(), 1);
    const QJsonObject a = attachments.first().toObject();
    EXPECT_EQ(a[QStringLiteral("name")].toString(), QStringLiteral("Anhang 1.bin"));
    const QByteArray received = QByteArray::fromBase64(a[QStringLiteral("data")].toString().toLatin1());
    // The size is compared first for a readable failure message, then the bytes themselves.
    EXPECT_EQ(received.size(), data.size());
    EXPECT_TRUE(received == data);
}

TEST_F(SendMail, SubjectsAndNamesStayInTheirHeader)
{
    struct TRow {
        const char *Name;
        QString From;
        QString Subject; // a macro expression
        QString Expected;
    };
    // 24 characters repeated 8 times, trimmed, gives 191, so the header must be folded over
    // several lines.
    const QString longSubject = QStringLiteral("Ein sehr langer Betreff ").repeated(8).trimmed();
    const std::vector<TRow> rows = {
        {"a line break cannot add a header", QStringLiteral("ich@example.org"), QStringLiteral("'x'#13#10'Bcc: y@z'"),
         QStringLiteral("x\r\nBcc: y@z")},
        {"non-ASCII text", QStringLiteral("ich@example.org"), QStringLiteral("'Grüße aus Köln – 20 €'"),
         QStringLiteral("Grüße aus Köln – 20 €")},
        {"a long subject is folded and read back whole", QStringLiteral("ich@example.org"), Literal(longSubject),
         longSubject},
        {"text that looks encoded stays as written", QStringLiteral("ich@example.org"), QStringLiteral("'=?UTF-8?B?QQ==?='"),
         QStringLiteral("=?UTF-8?B?QQ==?=")},
        {"a sender with a non-ASCII name part", QStringLiteral("jörg@example.org"), QStringLiteral("'Test'"),
         QStringLiteral("Test")},
        {"a long non-ASCII sender is folded", QStringLiteral("jörg.mit.einem.recht.langen.namen.für.die.zeile@example.org"),
         QStringLiteral("'Test'"), QStringLiteral("Test")},
    };
    for (const TRow &row : rows) {
        SCOPED_TRACE(row.Name);
        // Mails pile up across rows in one folder, so the new mail is the file that was not there
        // before.
        const QStringList before = MailFiles();
        // The body is 'Text' and the empty last argument means no attachment.
        ASSERT_TRUE(Send(QStringLiteral("%1, 'du@example.com', %2, 'Text', ''").arg(Literal(row.From), row.Subject)));
        QStringList files = MailFiles();
        for (const QString &f : before)
            files.removeAll(f);
        ASSERT_EQ(files.size(), 1);
        const QJsonObject mail = ParseMail(files.first());
        EXPECT_EQ(mail[QStringLiteral("subject")].toString(), row.Expected);
        // One Subject header only: a line break in the subject must not start a second header.
        EXPECT_EQ(mail[QStringLiteral("subjects")].toInt(), 1);
        EXPECT_LE(mail[QStringLiteral("longestLine")].toInt(), 78) << mail[QStringLiteral("longest")].toString().toStdString();
        EXPECT_FALSE(mail[QStringLiteral("bcc")].toBool());
        EXPECT_EQ(mail[QStringLiteral("rcpt")].toString(), QStringLiteral("du@example.com"));
        // The script decodes the display name as a whole, so non-ASCII senders must come back
        // exactly as given.
        EXPECT_EQ(mail[QStringLiteral("fromName")].toString(), row.From);
    }
}

TEST_F(SendMail, RefusedWithoutSending)
{
    struct TRow {
        const char *Name;
        QString Arguments;
    };
    const std::vector<TRow> rows = {
        {"recipient with an SMTP command", QStringLiteral("'ich@example.org', 'a@b'#13#10'RCPT TO:<c@d>', 'x', 'y', ''")},
        {"recipient with a line feed", QStringLiteral("'ich@example.org', 'a@b'#10'c@d', 'x', 'y', ''")},
        {"sender with a line break", QStringLiteral("'ich@example.org'#13#10'RCPT TO:<c@d>', 'a@b', 'x', 'y', ''")},
        {"recipient without a domain", QStringLiteral("'ich@example.org', 'niemand', 'x', 'y', ''")},
        {"attachment that does not exist", QStringLiteral("'ich@example.org', 'a@b', 'x', 'y', '/nicht/da.bin'")},
    };
    for (const TRow &row : rows) {
        SCOPED_TRACE(row.Name);
        // Each call must return false.
        EXPECT_FALSE(Send(row.Arguments));
    }
    // No refused call got as far as the mail exchanger lookup.
    EXPECT_TRUE(FLookedUp.isEmpty());
    EXPECT_TRUE(MailFiles().isEmpty());
}

// A server that takes mail only over TLS gets it: STARTTLS is used when offered.
TEST_F(SendMail, StartTlsWhenOffered)
{
    // The plain server is stopped so that the same port can be restarted with TLS options.
    StopServer();
    QProcess openssl;
    // Self-signed certificate for mx.example.com, valid one day, with an unencrypted key (-nodes)
    // so the server can read it without a passphrase.
    openssl.start(QStringLiteral("openssl"),
                  {QStringLiteral("req"), QStringLiteral("-x509"), QStringLiteral("-newkey"), QStringLiteral("rsa:2048"),
                   QStringLiteral("-nodes"), QStringLiteral("-days"), QStringLiteral("1"), QStringLiteral("-subj"),
                   QStringLiteral("/CN=mx.example.com"), QStringLiteral("-keyout"), FDir.filePath(QStringLiteral("key.pem")),
                   QStringLiteral("-out"), FDir.filePath(QStringLiteral("cert.pem"))});
    // RSA key generation can be slow, hence the 60-second limit.
    ASSERT_TRUE(openssl.waitForFinished(60000));
    ASSERT_EQ(openssl.exitCode(), 0);
    StartServer({QStringLiteral("--tlscert"), FDir.filePath(QStringLiteral("cert.pem")), QStringLiteral("--tlskey"),
                 FDir.filePath(QStringLiteral("key.pem"))});
    // The restart created a new folder, so this mail is the only file listed.
    ASSERT_TRUE(Send(QStringLiteral("'ich@example.org', 'du@example.com', 'geheim', 'Text', ''")));
    const QStringList files = MailFiles();
    ASSERT_EQ(files.size(), 1);
    EXPECT_EQ(ParseMail(files.first())[QStringLiteral("subject")].toString(), QStringLiteral("geheim"));
}

TEST_F(SendMail, NoServerIsFalse)
{
    StopServer();
    // Send also expects the run to end without a runtime error, so the missing server must show
    // only as a false result.
    EXPECT_FALSE(Send(QStringLiteral("'ich@example.org', 'du@example.com', 'x', 'y', ''")));
}

} // namespace
