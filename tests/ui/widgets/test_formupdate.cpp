// The update's download window and the menu entry's messages, offscreen; the download comes
// from the HTTP test server.
#include <ui/commandline/formmain.h>
#include <ui/widgets/formupdate.h>

#include <korvel/formatsettings.h>

#include <support/httptestserver.h>

#include <gtest/gtest.h>

#include <QApplication>
#include <QBuffer>
#include <QLabel>
#include <QMessageBox>
#include <QSignalSpy>
#include <QTimer>

using namespace ziven;

// Lets gtest print QString values in failure messages as quoted text.
void PrintTo(const QString &s, std::ostream *os)
{
    *os << '"' << s.toStdString() << '"';
}

namespace {

TEST(FormUpdate, ShowsItsStepsAndTheMegabytesReceived)
{
    // The German format uses a comma as the decimal separator: 1310720 bytes divided by 1048576
    // gives 1.25, shown as "1,25 Mb".
    korvel::SetLanguageFormat(korvel::lfGerman);
    EXPECT_EQ(TFormUpdate::ProgressText(1310720), "1,25 Mb");
    EXPECT_EQ(TFormUpdate::ProgressText(0), "0,00 Mb");

    TTestHttpServer server;
    ASSERT_NE(server.Port(), 0);
    const QByteArray body(3 * 1024 * 1024, 'z');
    server.SetResponder([&](const QByteArray &) { return TTestReply{200, body, {}, 800, -1}; });
    QBuffer target;
    target.open(QIODevice::WriteOnly);
    // The 16 MiB limit leaves room for the 3 MiB body, so this download is expected to complete
    // and be accepted.
    TFormUpdate form(server.Url(QStringLiteral("/ziven")), &target, 16 * 1024 * 1024);
    EXPECT_EQ(form.windowTitle(), QStringLiteral("Aktualisiere \"%1\"...").arg(QApplication::applicationDisplayName()));
    EXPECT_EQ(form.lblProgress->text(), "Download-Server wird kontaktiert...");
    EXPECT_FALSE(form.windowFlags() & Qt::WindowCloseButtonHint);
    QStringList seen;
    QTimer poll;
    // Runs while exec() spins its event loop and records each new label text, so the steps shown
    // during the download can be checked afterwards.
    poll.callOnTimeout([&] {
        if (seen.isEmpty() || seen.last() != form.lblProgress->text())
            seen << form.lblProgress->text();
    });
    poll.start(5);
    EXPECT_EQ(form.exec(), QDialog::Accepted);
    poll.stop();
    EXPECT_EQ(target.data(), body);
    ASSERT_GE(seen.size(), 2);
    // The first recorded step is already the download text, not the contacting text set before
    // exec().
    EXPECT_EQ(seen.first(), "Update wird heruntergeladen...") << seen.join('|').toStdString();
    EXPECT_TRUE(seen.last().endsWith(" Mb")) << seen.last().toStdString();

    // A missing file or one beyond the limit: Abort.
    server.SetResponder([](const QByteArray &) { return TTestReply{404, "fehlt", {}, 0, -1}; });
    QBuffer other;
    other.open(QIODevice::WriteOnly);
    EXPECT_FALSE(TFormUpdate::Execute(server.Url(QStringLiteral("/ziven")), &other, 1024));
    server.SetResponder([&](const QByteArray &) { return TTestReply{200, body, {}, 0, -1}; });
    // The same 3 MiB body now exceeds the 1024-byte limit, so Execute reports failure even though
    // the server answers 200.
    EXPECT_FALSE(TFormUpdate::Execute(server.Url(QStringLiteral("/ziven")), &other, 1024));
}

TEST(FormMainUpdate, SaysHowTheCheckEnded)
{
    TUpdateOutcome outcome = uoNone;
    TFormMainServices services;
    services.ShowTray = false;
    // The stubbed check returns whatever outcome run() last stored, so each call below drives one
    // branch of CheckForUpdate.
    services.CheckForUpdate = [&] { return outcome; };
    TFormMain form(services);
    QSignalSpy ended(&form, &TFormMain::Ended);
    const auto run = [&](TUpdateOutcome o) {
        outcome = o;
        QString shown = QStringLiteral("<none>");
        QTimer poll;
        poll.callOnTimeout([&] {
            // CheckForUpdate is expected to wait while its message box is modal; this timer
            // records the box's title and text and accepts it so the call can return.
            if (auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget())) {
                shown = box->windowTitle() + u'|' + box->text();
                box->accept();
            }
        });
        poll.start(20);
        form.CheckForUpdate();
        poll.stop();
        return shown;
    };
    EXPECT_EQ(run(uoNone), "Hinweis|Sie benutzen bereits die aktuelle Version von Ziven!");
    EXPECT_EQ(run(uoDeclined), "<none>");
    EXPECT_EQ(run(uoCheckFailed), "Ziven! - Update fehlgeschlagen|Die Suche nach Updates ist fehlgeschlagen.");
    EXPECT_EQ(run(uoInstallFailed), "Ziven! - Update fehlgeschlagen|Das Update konnte nicht installiert werden.");
    // None of the four outcomes before uoStarted emits Ended.
    EXPECT_TRUE(ended.isEmpty());
    EXPECT_EQ(run(uoStarted), "<none>");
    // Ended may arrive after CheckForUpdate returns, hence waiting up to three seconds.
    EXPECT_TRUE(ended.wait(3000));
}

} // namespace

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    // The window title and message box titles expected above are built from this display name.
    QApplication::setApplicationDisplayName(QStringLiteral("Ziven!"));
    testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
