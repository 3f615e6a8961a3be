/*
 * Drives TKVIOUtils::HTTP against a local TTestHttpServer that records each raw request and
 * answers through a replaceable responder. The fixture gives each test its own server and checks
 * that it got a port. Answer installs one fixed reply, while some tests set a responder that
 * echoes part of the request. The tests cover the exact header lines and request target, POST and
 * PATCH bodies, transport failures reported as 503, progress and cancelling in BlockSize blocks,
 * cut bodies, text decoding, downloads, redirects, the stall limit, parallel threads, and TLS
 * checks.
 */
#include <korvel/kviohttp.h>

#include <korvel/kvexception.h>

#include <support/httptestserver.h>

#include <QBuffer>
#include <QCoreApplication>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QFile>
#include <QProcess>
#include <QSslCertificate>
#include <QSslConfiguration>
#include <QSslKey>
#include <QStandardPaths>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <thread>
#include <vector>

using namespace korvel;
using HTTP = TKVIOUtils::HTTP;

namespace {

class HttpTest : public ::testing::Test
{
protected:
    // Creates the core application if needed, once for the whole suite; the application name set
    // here is what HeaderLinesAsSent expects in the User-Agent line.
    static void SetUpTestSuite()
    {
        EnsureCoreApplication();
        QCoreApplication::setApplicationName(QStringLiteral("Ziven"));
    }

    // Port 0 means the test server could not listen, and every test in this fixture needs it, so
    // each one stops here.
    void SetUp() override { ASSERT_NE(FServer.Port(), 0); }

    static TTestReply Reply(int status, const QByteArray &body)
    {
        TTestReply reply;
        reply.Status = status;
        reply.Body = body;
        return reply;
    }

    // The reply is captured by value, so every later request, whatever it holds, gets the same
    // answer until the responder is replaced.
    void Answer(const TTestReply &reply)
    {
        FServer.SetResponder([reply](const QByteArray &) { return reply; });
    }

    TTestHttpServer FServer;
};

// A port on 127.0.0.1 that nobody listens on.
quint16 ClosedPort()
{
    // Listening on port 0 lets the system pick a free port; closing the probe at once leaves that
    // port without a listener, so a connection to it is refused.
    QTcpServer probe;
    probe.listen(QHostAddress::LocalHost, 0);
    const quint16 port = probe.serverPort();
    probe.close();
    return port;
}

// Repeating a to z makes each byte depend on its position, so a lost, doubled or shifted block
// shows up in a byte comparison; Pattern(28) is the alphabet followed by "ab".
QByteArray Pattern(qsizetype size)
{
    QByteArray bytes(size, Qt::Uninitialized);
    for (qsizetype i = 0; i < size; ++i)
        bytes[i] = char('a' + i % 26);
    return bytes;
}

} // namespace

TEST_F(HttpTest, HeaderLinesAsSent)
{
    QBuffer buffer;
    buffer.open(QIODevice::WriteOnly);
    // The third argument is a body, yet the server must see none for a GET. The extra headers are
    // CRLF-separated lines that must come after the built-in ones.
    const THttpResult result = HTTP::HttpRequest(FServer.Url(QStringLiteral("/h")), hmGet, QStringLiteral("ignored"),
                                                 &buffer, QStringLiteral("X-One: 1\r\nX-Two: 2"));
    ASSERT_TRUE(result.Success) << result.Error.toStdString();
    EXPECT_EQ(result.StatusCode, 200);
    EXPECT_EQ(buffer.data(), "OK");
    EXPECT_EQ(FServer.LastRequestLine(), "GET /h HTTP/1.1");
    EXPECT_TRUE(FServer.LastBody().isEmpty());

    const QList<QByteArray> lines = FServer.LastHeaderLines();
    // indexOf gives -1 for a missing line, which fails the strictly increasing check below.
    // Content-Type is sent even on a GET and has no space after its colon.
    const QByteArray expectedInOrder[] = {
        "Host: 127.0.0.1:" + QByteArray::number(FServer.Port()),
        "User-Agent: Ziven",
        "Content-Type:text/plain; charset: utf-8",
        "Accept-Charset: UTF-8, *;q=0.8",
        "X-One: 1",
        "X-Two: 2",
    };
    qsizetype previous = -1;
    for (const QByteArray &expected : expectedInOrder) {
        SCOPED_TRACE(expected.toStdString());
        const qsizetype at = lines.indexOf(expected);
        EXPECT_GT(at, previous);
        previous = at;
    }
    // Accept is only checked for presence; Expect and Accept-Encoding must not appear, and the
    // count of 7 (six ordered lines plus Accept) leaves room for no other header.
    EXPECT_TRUE(lines.contains("Accept: */*"));
    for (const QByteArray &line : lines) {
        EXPECT_FALSE(line.toLower().startsWith("expect")) << line.toStdString();
        EXPECT_FALSE(line.toLower().startsWith("accept-encoding")) << line.toStdString();
    }
    EXPECT_EQ(lines.size(), 7);
}

TEST_F(HttpTest, BodyAndContentTypeOfPostAndPatch)
{
    struct Row
    {
        THttpMethod method;
        THttpContentType type;
        const char *requestLine;
        const char *contentType;
    };
    const Row rows[] = {
        {hmPost, hctPlain, "POST /b HTTP/1.1", "Content-Type:text/plain; charset: utf-8"},
        {hmPost, hctJson, "POST /b HTTP/1.1", "Content-Type:application/json; charset: utf-8"},
        {hmPatch, hctXml, "PATCH /b HTTP/1.1", "Content-Type:application/xml; charset: utf-8"},
        {hmPatch, hctUrlEncoded, "PATCH /b HTTP/1.1",
         "Content-Type:application/x-www-form-urlencoded; charset: utf-8"},
    };
    // Long enough that libcurl would otherwise ask "Expect: 100-continue" first.
    const QString body = QStringLiteral("name=Grüße ") + QString::fromLatin1(Pattern(3000));
    // The body holds non-ASCII characters, so Content-Length must show its UTF-8 byte count, not
    // its character count.
    const QByteArray bytes = body.toUtf8();
    // Echoing everything after the blank line that ends the headers lets the returned text prove
    // that the body arrived intact and decodes back the same way.
    FServer.SetResponder([](const QByteArray &request) {
        TTestReply reply;
        reply.Body = request.mid(request.indexOf("\r\n\r\n") + 4);
        return reply;
    });
    for (const Row &row : rows) {
        SCOPED_TRACE(row.requestLine);
        SCOPED_TRACE(row.contentType);
        int status = 0;
        const QString echoed = row.method == hmPost ? HTTP::HttpPostText(FServer.Url(QStringLiteral("/b")), body, row.type, &status)
                                                    : HTTP::HttpPatchText(FServer.Url(QStringLiteral("/b")), body, row.type, &status);
        EXPECT_EQ(status, 200);
        EXPECT_EQ(echoed, body);
        EXPECT_EQ(FServer.LastRequestLine(), row.requestLine);
        EXPECT_EQ(FServer.LastBody(), bytes);
        const QList<QByteArray> lines = FServer.LastHeaderLines();
        EXPECT_TRUE(lines.contains(row.contentType));
        EXPECT_TRUE(lines.contains("Content-Length: " + QByteArray::number(bytes.size())));
        // Exactly one Content-Type line, matched without regard to case: the type the caller chose
        // is sent instead of the plain default, not next to it.
        EXPECT_EQ(std::count_if(lines.begin(), lines.end(),
                                [](const QByteArray &line) { return line.toLower().startsWith("content-type"); }),
                  1);
    }
}

TEST_F(HttpTest, UnreachablePortGives503AndNothing)
{
    // Nothing listens on this port, so the connection is refused; such a failure is reported as
    // status 503 with an error text.
    const QString url = QStringLiteral("http://127.0.0.1:%1/x").arg(ClosedPort());
    QBuffer buffer;
    buffer.open(QIODevice::WriteOnly);
    // Data written before the call lets the empty check below show that the request clears the
    // stream, even when it fails.
    buffer.write("stale");
    const THttpResult result = HTTP::HttpRequest(url, hmGet, {}, &buffer);
    EXPECT_FALSE(result.Success);
    EXPECT_EQ(result.StatusCode, 503);
    EXPECT_FALSE(result.Error.isEmpty());
    EXPECT_TRUE(buffer.data().isEmpty());

    int status = 0;
    EXPECT_EQ(HTTP::HttpGetText(url, &status), QString());
    EXPECT_EQ(status, 503);
}

TEST_F(HttpTest, UnusableUrlFailsBeforeConnecting)
{
    QBuffer buffer;
    buffer.open(QIODevice::WriteOnly);
    // The space makes the host unusable. The failure is reported as 503, and the server records
    // nothing, so it happens before any connection.
    const THttpResult result = HTTP::HttpRequest(QStringLiteral("http://bad host/"), hmGet, {}, &buffer);
    EXPECT_FALSE(result.Success);
    EXPECT_EQ(result.StatusCode, 503);
    EXPECT_TRUE(FServer.Requests().isEmpty());
}

TEST_F(HttpTest, MissingOrClosedStreamThrows)
{
    // A null stream and a QBuffer that was never opened both raise an exception instead of a
    // failed result; the try block then checks the message text.
    EXPECT_THROW(HTTP::HttpRequest(FServer.Url(QStringLiteral("/")), hmGet, {}, nullptr), EKVException);
    QBuffer closed;
    EXPECT_THROW(HTTP::HttpRequest(FServer.Url(QStringLiteral("/")), hmGet, {}, &closed), EKVException);
    try {
        HTTP::HttpRequest(FServer.Url(QStringLiteral("/")), hmGet, {}, nullptr);
    } catch (const EKVException &e) {
        EXPECT_EQ(e.Message(), QStringLiteral("[TKVIOUtils]: No stream object passed!"));
    }
}

TEST_F(HttpTest, CancelAtFirstBlockKeepsOneBlock)
{
    Answer(Reply(200, Pattern(200000)));
    QBuffer buffer;
    buffer.open(QIODevice::WriteOnly);
    int calls = 0;
    qint64 reported = 0;
    // The callback gets the running byte total and may set cancel. Cancelling on the first call
    // ends the transfer with Success false, while the already received status stays 200. The
    // stream keeps exactly the first block, at most BlockSize bytes.
    const THttpResult result = HTTP::HttpRequest(FServer.Url(QStringLiteral("/big")), hmGet, {}, &buffer, {}, hctPlain,
                                                 [&](qint64 received, bool &cancel) {
                                                     ++calls;
                                                     reported = received;
                                                     cancel = true;
                                                 });
    EXPECT_FALSE(result.Success);
    EXPECT_EQ(result.StatusCode, 200);
    EXPECT_EQ(calls, 1);
    EXPECT_GT(reported, 0);
    EXPECT_LE(reported, HTTP::BlockSize);
    EXPECT_EQ(buffer.data(), Pattern(200000).left(reported));
}

TEST_F(HttpTest, ProgressReportsGrowingTotalsInBlocks)
{
    Answer(Reply(200, Pattern(200000)));
    QBuffer buffer;
    buffer.open(QIODevice::WriteOnly);
    std::vector<qint64> totals;
    const THttpResult result = HTTP::HttpRequest(FServer.Url(QStringLiteral("/big")), hmGet, {}, &buffer, {}, hctPlain,
                                                 [&](qint64 received, bool &) { totals.push_back(received); });
    ASSERT_TRUE(result.Success) << result.Error.toStdString();
    ASSERT_FALSE(totals.empty());
    EXPECT_EQ(totals.back(), 200000);
    qint64 previous = 0;
    // Every call must report more than the previous one and grow by at most BlockSize, and the
    // last total must equal the full 200000 bytes.
    for (qint64 total : totals) {
        EXPECT_GT(total, previous);
        EXPECT_LE(total - previous, HTTP::BlockSize);
        previous = total;
    }
    EXPECT_EQ(buffer.data(), Pattern(200000));
}

TEST_F(HttpTest, ExceptionInProgressReachesCaller)
{
    Answer(Reply(200, Pattern(1000)));
    QBuffer buffer;
    buffer.open(QIODevice::WriteOnly);
    // An exception thrown in the progress callback must leave HttpRequest unchanged, instead of
    // being turned into a failed result.
    EXPECT_THROW(HTTP::HttpRequest(FServer.Url(QStringLiteral("/")), hmGet, {}, &buffer, {}, hctPlain,
                                   [](qint64, bool &) { throw EKVException(QStringLiteral("stop")); }),
                 EKVException);
}

TEST_F(HttpTest, BodyCutHalfwayIsAFailure)
{
    TTestReply reply = Reply(200, Pattern(40000));
    // The server closes after 20000 of the 40000 bytes. The request fails but keeps status 200 and
    // the bytes that arrived, while HttpGetText returns no text at all.
    reply.CutAfter = 20000;
    Answer(reply);
    QBuffer buffer;
    buffer.open(QIODevice::WriteOnly);
    const THttpResult result = HTTP::HttpRequest(FServer.Url(QStringLiteral("/cut")), hmGet, {}, &buffer);
    EXPECT_FALSE(result.Success);
    EXPECT_EQ(result.StatusCode, 200);
    EXPECT_EQ(buffer.data(), Pattern(20000));

    int status = 0;
    EXPECT_EQ(HTTP::HttpGetText(FServer.Url(QStringLiteral("/cut")), &status), QString());
    EXPECT_EQ(status, 200);
}

TEST_F(HttpTest, TextDecodingAndStatus)
{
    struct Row
    {
        const char *name;
        int status;
        QByteArray body;
        QString text;
    };
    // The same text arrives once in windows-1252 and once in UTF-8, and both must decode to it.
    // Error pages still return their body, with their status passed back through the pointer.
    const Row rows[] = {
        {"windows-1252", 200, "Gr\xFC\xDF" "e \x80", QString::fromUtf8("Grüße €")},
        {"utf-8", 200, "Gr\xC3\xBC\xC3\x9F" "e \xE2\x82\xAC", QString::fromUtf8("Grüße €")},
        {"empty", 200, "", QString()},
        {"404 page", 404, "<html>Nicht gefunden</html>", QStringLiteral("<html>Nicht gefunden</html>")},
        {"500 page", 500, "{\"error\":1}", QStringLiteral("{\"error\":1}")},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        Answer(Reply(row.status, row.body));
        int status = 0;
        EXPECT_EQ(HTTP::HttpGetText(FServer.Url(QStringLiteral("/t")), &status), row.text);
        EXPECT_EQ(status, row.status);
    }
}

TEST_F(HttpTest, DownloadNeedsStatus200)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    QFile file(dir.filePath(QStringLiteral("update.bin")));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    // Leftover content goes in first, so the exact size of 50000 below shows that the download
    // replaces it instead of appending.
    file.write("left over from before");

    Answer(Reply(200, Pattern(50000)));
    qint64 last = 0;
    int status = 0;
    EXPECT_TRUE(HTTP::HttpDownload(FServer.Url(QStringLiteral("/u")), &file,
                                   [&](qint64 received, bool &) { last = received; }, &status));
    EXPECT_EQ(status, 200);
    EXPECT_EQ(last, 50000);
    // The download request carries the form-urlencoded content type, not the plain default.
    EXPECT_TRUE(FServer.LastHeaderLines().contains("Content-Type:application/x-www-form-urlencoded; charset: utf-8"));
    file.flush();
    EXPECT_EQ(file.size(), 50000);

    Answer(Reply(404, "<html>404</html>"));
    // An answer with status 404 still makes HttpDownload return false, and the status pointer
    // reports 404.
    EXPECT_FALSE(HTTP::HttpDownload(FServer.Url(QStringLiteral("/download.php?macro=x")), &file, {}, &status));
    EXPECT_EQ(status, 404);
}

// The request line as it reaches the server.
TEST_F(HttpTest, RequestTargetAsWritten)
{
    struct Row { const char *path; const char *target; };
    // The fragment is dropped, existing escapes such as %2F stay, spaces become %20, dot segments
    // are not collapsed, non-ASCII path characters are UTF-8 escaped, and an empty path becomes
    // "/".
    const Row rows[] = {
        {"/p?q=a%20b&r=c+d#top", "/p?q=a%20b&r=c+d"},
        {"/p?q=a b", "/p?q=a%20b"},
        {"/a%2Fb", "/a%2Fb"},
        {"/a b", "/a%20b"},
        {"/x/../y/./z", "/x/../y/./z"},
        {"/grüße?q=€ä", "/gr%C3%BC%C3%9Fe?q=%E2%82%AC%E4"},
        {"", "/"},
        {"?q=1", "/?q=1"},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.path);
        const QString url = FServer.Url(QString::fromUtf8(row.path));
        EXPECT_EQ(HTTP::HttpGetText(url), QStringLiteral("OK"));
        EXPECT_EQ(FServer.LastRequestLine(), "GET " + QByteArray(row.target) + " HTTP/1.1");
    }
}

TEST_F(HttpTest, NoSchemeMeansHttp)
{
    int status = 0;
    // Leading blanks and a trailing line break are trimmed, and a URL without a scheme is sent as
    // plain HTTP.
    EXPECT_EQ(HTTP::HttpGetText(QStringLiteral("  127.0.0.1:%1/plain\r\n").arg(FServer.Port()), &status),
              QStringLiteral("OK"));
    EXPECT_EQ(status, 200);
    EXPECT_EQ(FServer.LastRequestLine(), "GET /plain HTTP/1.1");
}

TEST_F(HttpTest, RedirectIsFollowed)
{
    // Only the request for /old gets the 302; the last recorded request line proves that a second
    // request went to the Location target.
    FServer.SetResponder([this](const QByteArray &request) {
        if (request.startsWith("GET /old "))
            return TTestReply{302, "moved", {"Location: " + FServer.Url(QStringLiteral("/new")).toUtf8()}, 0, -1};
        return TTestReply{200, "new place", {}, 0, -1};
    });
    int status = 0;
    EXPECT_EQ(HTTP::HttpGetText(FServer.Url(QStringLiteral("/old")), &status), QStringLiteral("new place"));
    EXPECT_EQ(status, 200);
    EXPECT_EQ(FServer.LastRequestLine(), "GET /new HTTP/1.1");
}

TEST_F(HttpTest, SlowAnswerWithinAndBeyondTheStallLimit)
{
    TTestReply late = Reply(200, "late");
    // A one-second delay is still answered. A six-second delay exceeds the stall limit and ends as
    // 503 with no text, so the limit lies between the two.
    late.DelayMs = 1000;
    Answer(late);
    EXPECT_EQ(HTTP::HttpGetText(FServer.Url(QStringLiteral("/slow"))), QStringLiteral("late"));

    late.DelayMs = 6000;
    Answer(late);
    int status = 0;
    EXPECT_EQ(HTTP::HttpGetText(FServer.Url(QStringLiteral("/stall")), &status), QString());
    EXPECT_EQ(status, 503);
}

TEST_F(HttpTest, RequestsOnWorkerThreadsKeepTheirOwnState)
{
    // Each reply echoes its own request line after a short delay, so requests from different
    // threads overlap and any shared state would mix up the answers.
    FServer.SetResponder([](const QByteArray &request) {
        TTestReply reply;
        reply.Body = request.left(request.indexOf("\r\n"));
        reply.DelayMs = 20;
        return reply;
    });
    constexpr int Threads = 4;
    constexpr int PerThread = 5;
    std::atomic<int> mismatches = 0;
    std::vector<std::thread> workers;
    for (int t = 0; t < Threads; ++t) {
        workers.emplace_back([&, t] {
            for (int i = 0; i < PerThread; ++i) {
                const QString path = QStringLiteral("/w%1-%2").arg(t).arg(i);
                int status = 0;
                const QString text = HTTP::HttpGetText(FServer.Url(path), &status);
                // A mismatch is any answer that is not the thread's own request line, or any
                // status other than 200; the atomic counter lets the threads count without a race.
                if (text != QStringLiteral("GET %1 HTTP/1.1").arg(path) || status != 200)
                    ++mismatches;
            }
        });
    }
    for (std::thread &worker : workers)
        worker.join();
    EXPECT_EQ(mismatches, 0);
    // All 20 requests must reach the server, so none may be lost or merged.
    EXPECT_EQ(FServer.Requests().size(), Threads * PerThread);
}

// Port 443 means TLS even with "http://": the server sees a TLS handshake, not a request line.
TEST(HttpPrivilegedPorts, Port443UsesTls)
{
    // Listening on 443 may need privileges; if the server ends up on another port, the test is
    // skipped.
    TTestHttpServer server(443);
    if (server.Port() != 443)
        GTEST_SKIP() << "cannot listen on 127.0.0.1:443";
    int status = 0;
    EXPECT_EQ(HTTP::HttpGetText(QStringLiteral("http://127.0.0.1:443/x"), &status), QString());
    EXPECT_EQ(status, 503);
    // No HTTP request reached the server; the first bytes it saw are checked instead.
    EXPECT_TRUE(server.Requests().isEmpty());
    const QByteArray hello = server.FirstBytesSeen();
    ASSERT_FALSE(hello.isEmpty());
    EXPECT_EQ(hello[0], '\x16');  // TLS record type "handshake"
}

TEST(HttpPrivilegedPorts, HostNamesTheDefaultPort)
{
    TTestHttpServer server(80);
    if (server.Port() != 80)
        GTEST_SKIP() << "cannot listen on 127.0.0.1:80";
    EXPECT_EQ(HTTP::HttpGetText(QStringLiteral("http://127.0.0.1/d")), QStringLiteral("OK"));
    // With no port in the URL, the Host header still names port 80 explicitly.
    EXPECT_TRUE(server.LastHeaderLines().contains("Host: 127.0.0.1:80"));
}

// Certificates are checked: a server with a self-signed certificate is refused before any
// request is sent.
TEST(HttpTls, SelfSignedCertificateIsRefused)
{
    EnsureCoreApplication();
    const QString openssl = QStandardPaths::findExecutable(QStringLiteral("openssl"));
    if (openssl.isEmpty())
        GTEST_SKIP() << "openssl not found";
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    QProcess make;
    make.start(openssl, {QStringLiteral("req"), QStringLiteral("-x509"), QStringLiteral("-newkey"),
                         QStringLiteral("rsa:2048"), QStringLiteral("-nodes"), QStringLiteral("-days"),
                         QStringLiteral("1"), QStringLiteral("-subj"), QStringLiteral("/CN=127.0.0.1"),
                         QStringLiteral("-addext"), QStringLiteral("subjectAltName=IP:127.0.0.1"),
                         QStringLiteral("-keyout"), dir.filePath(QStringLiteral("key.pem")),
                         QStringLiteral("-out"), dir.filePath(QStringLiteral("cert.pem"))});
    ASSERT_TRUE(make.waitForFinished(60000));
    ASSERT_EQ(make.exitCode(), 0) << make.readAllStandardError().toStdString();

    QFile keyFile(dir.filePath(QStringLiteral("key.pem")));
    ASSERT_TRUE(keyFile.open(QIODevice::ReadOnly));
    const QList<QSslCertificate> certs = QSslCertificate::fromPath(dir.filePath(QStringLiteral("cert.pem")));
    ASSERT_EQ(certs.size(), 1);
    QSslConfiguration tls = QSslConfiguration::defaultConfiguration();
    tls.setLocalCertificate(certs.first());
    tls.setPrivateKey(QSslKey(keyFile.readAll(), QSsl::Rsa));
    // The server asks no certificate of the client.
    tls.setPeerVerifyMode(QSslSocket::VerifyNone);

    TTestHttpServer server(0, &tls);
    ASSERT_NE(server.Port(), 0);
    QBuffer buffer;
    buffer.open(QIODevice::WriteOnly);
    const THttpResult result = HTTP::HttpRequest(QStringLiteral("https://127.0.0.1:%1/secret").arg(server.Port()),
                                                 hmGet, {}, &buffer);
    EXPECT_FALSE(result.Success);
    EXPECT_EQ(result.StatusCode, 503);
    // The error must mention the certificate, so the failure comes from verification and not from
    // some other connection problem.
    EXPECT_TRUE(result.Error.contains(QStringLiteral("certificate"), Qt::CaseInsensitive))
        << result.Error.toStdString();
    EXPECT_TRUE(server.Requests().isEmpty());
}
