// "Titel aus angegebener Webseite extrahieren" against a local HTTP server.

#include "commandstestenv.h"

#include "../support/httptestserver.h"
#include "../support/waitfor.h"

#include <config/limitedlineedit.h>
#include <config/titledownload.h>

#include <QElapsedTimer>
#include <QPlainTextEdit>

using namespace ziven;
using ziventest::CommandsTest;

int main(int argc, char **argv)
{
    return ziventest::RunToolTests(argc, argv);
}

namespace {

const QString NoTitle = QStringLiteral("Der Titel konnte leider nicht ermittelt werden!");

class TitleTest : public CommandsTest
{
protected:
    void SetUp() override
    {
        CommandsTest::SetUp();
        ASSERT_NE(FServer.Port(), 0);
        Store({Item("w", {}, "www.x.de")});
        Open();
        Select(QStringLiteral("w"));
    }
    void Serve(const QByteArray &body, int delayMs = 0)
    {
        TTestReply reply;
        reply.Body = body;
        reply.DelayMs = delayMs;
        FServer.SetResponder([reply](const QByteArray &) { return reply; });
    }
    /// Starts the download for url; returns the warning text ("" when none came within ms).
    QString Fetch(const QString &url, int ms = 8000)
    {
        FForm->edtExecute->setPlainText(url);
        QString message;
        auto answer = AnswerBox(QString(), &message);
        FForm->ExtractTitle();
        zvtest::WaitFor([&] { return answer->Answered() || FForm->edtDescription->text() != QString(); }, ms);
        return message;
    }
    TTestHttpServer FServer;
};

TEST(PageTitleTest, ExtractedTrimmedOnOneLine)
{
    EXPECT_EQ(ExtractPageTitle(QStringLiteral("<html><TITLE> Hallo\r\nWelt </TITLE>")), QStringLiteral("Hallo Welt"));
    EXPECT_EQ(ExtractPageTitle(QStringLiteral("<title></title>")), QString());
    EXPECT_EQ(ExtractPageTitle(QStringLiteral("<p>kein Titel</p>")), QString());
}

TEST_F(TitleTest, TitleBecomesTheDescription)
{
    Serve("<html><head><title> Hallo Welt </title></head></html>");
    EXPECT_EQ(Fetch(FServer.Url(QStringLiteral("/"))), QString());
    EXPECT_EQ(FForm->edtDescription->text(), QStringLiteral("Hallo Welt"));
    EXPECT_EQ(FForm->EditMode(), TFormCommands::emApply);
}

TEST_F(TitleTest, NoTitleOrNoServerWarns)
{
    Serve("<html><body>nichts</body></html>");
    EXPECT_EQ(Fetch(FServer.Url(QStringLiteral("/"))), NoTitle);
    EXPECT_EQ(Fetch(QStringLiteral("http://127.0.0.1:1/")), NoTitle);
    EXPECT_EQ(FForm->edtDescription->text(), QString());
}

TEST_F(TitleTest, ASlowPageGivesUpWhileTheWindowStaysUsable)
{
    Serve("<title>zu spät</title>", 8000);
    QElapsedTimer timer;
    timer.start();
    FForm->edtExecute->setPlainText(FServer.Url(QStringLiteral("/")));
    QString message;
    auto answer = AnswerBox(QString(), &message);
    FForm->ExtractTitle();
    // The window keeps working meanwhile.
    FForm->edtFilter->setFocus();
    QTest::keyClicks(FForm->edtFilter, QStringLiteral("w"));
    EXPECT_EQ(FForm->FilterCommands().Count(), 1);
    ASSERT_TRUE(zvtest::WaitFor([&] { return answer->Answered(); }, 7000));
    EXPECT_LT(timer.elapsed(), 6000);
    EXPECT_EQ(message, NoTitle);
    EXPECT_EQ(FForm->edtDescription->text(), QString());
}

TEST_F(TitleTest, ClosingDuringTheDownloadIsSafe)
{
    Serve("<title>spät</title>", 1500);
    FForm->edtExecute->setPlainText(FServer.Url(QStringLiteral("/")));
    FForm->ExtractTitle();
    FForm.reset();
    // The worker ends on its own; nothing of the window is touched.
    QTest::qWait(2000);
}

} // namespace
