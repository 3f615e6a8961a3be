// FromUrl and FromUrlFmt against a server the test starts on 127.0.0.1.
#include "zvtexttest.h"

#include <support/httptestserver.h>

#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <QThread>

using namespace ziven;
using zvtexttest::TTextEngine;

// The server answers by request path. Every status with a complete body is returned as text,
// including a 404.
TEST(TextClassesNet, FromUrlReturnsTheBodyOfAnyCompleteResponse)
{
    TTestHttpServer server;
    ASSERT_NE(server.Port(), 0);
    server.SetResponder([](const QByteArray &request) {
        // "GET " takes 4 characters, so the path runs from index 4 to the next space. For "GET
        // /fehlt HTTP/1.1", indexOf gives 10 and mid(4, 6) is "/fehlt".
        const QByteArray path = request.mid(4, request.indexOf(' ', 4) - 4);
        TTestReply reply;
        if (path == "/utf8")
            reply.Body = "Gr\xC3\xBC\xC3\x9F" "e";
        else if (path == "/latin1")
            reply.Body = "Gr\xFC\xDF" "e";
        else if (path == "/fehlt") {
            reply.Status = 404;
            reply.Body = "{\"error\":\"nicht da\"}";
        }
        // Any path not named above, such as "/leer", gets an unchanged TTestReply, and the macro
        // prints it as "[]".
        return reply;
    });
    TTextEngine e;
    const QString base = server.Url(QString());
    // '%1' is replaced by the server address. The '%s' inside FromUrlFmt is left for the macro's
    // own Format.
    EXPECT_EQ(e.Run(QStringLiteral("WriteLn(ZVString.FromUrl('%1/utf8').ToText);"
                                   "WriteLn(ZVString.FromUrlFmt('%1/%s', ['latin1']).ToText);"
                                   "WriteLn('[' + ZVString.FromUrl('%1/leer').ToText + ']');"
                                   "WriteLn(ZVString.FromUrl('%1/fehlt').ToText);")
                        .arg(base)),
              (QStringList{QStringLiteral("Grüße"), QStringLiteral("Grüße"), QStringLiteral("[]"),
                           QStringLiteral("{\"error\":\"nicht da\"}")}));
    // The last request is the 404 one, which shows that FromUrl sent a plain GET for it.
    EXPECT_EQ(server.LastRequestLine(), QByteArray("GET /fehlt HTTP/1.1"));
}

// The server delays every reply by 2500 ms, far beyond the 800 ms limit set below.
TEST(TextClassesNet, FromUrlGivesUpAtItsLimitAndDropsTheLateAnswer)
{
    TTestHttpServer server;
    ASSERT_NE(server.Port(), 0);
    server.SetResponder([](const QByteArray &) {
        TTestReply reply;
        reply.Body = "zu spät";
        reply.DelayMs = 2500;
        return reply;
    });
    TTextServices svc;
    svc.UrlTimeoutMs = 800;
    TTextEngine e(svc);
    QElapsedTimer timer;
    timer.start();
    // 'alt' does not survive: after a timeout, FromUrl leaves an empty text.
    EXPECT_EQ(e.Run(QStringLiteral("WriteLn('[' + ZVString.FromText('alt').FromUrl('%1').ToText + ']');")
                        .arg(server.Url(QStringLiteral("/langsam")))),
              QStringList{QStringLiteral("[]")});
    // Returning well before the 2500 ms delay shows that FromUrl did not wait for the answer. The
    // lower bound shows that it waited the full limit.
    EXPECT_LT(timer.elapsed(), 2000);
    EXPECT_GE(timer.elapsed(), 800);
    // The answer arrives after the engine's run ended; the task keeps its own state.
    QThread::msleep(2500);
    EXPECT_EQ(e.String->Text, QString());
}
