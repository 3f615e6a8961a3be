// The update check against the HTTP test server: update.xml, a payload signed with a key the
// openssl program makes, and a shell script as the "new program" that records its arguments.
#include <app/startoptions.h>
#include <app/updatecheck.h>

#include <korvel/signature.h>

#include <support/httptestserver.h>
#include <support/updatesigning.h>
#include <support/waitfor.h>

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QMap>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>

#include <mutex>

#include <sys/stat.h>
#include <unistd.h>

using namespace ziven;

// gtest prints values in failed expectations through a matching PrintTo overload when it finds
// one; this one shows a QString as its UTF-8 text between quotes instead of as raw bytes.
void PrintTo(const QString &s, std::ostream *os)
{
    *os << '"' << s.toStdString() << '"';
}

namespace {

// Builds one canned answer for the test server. cutAfter stays at -1 for a whole body; the
// download test below passes 10 to get a download cut short.
TTestReply Reply(int status, const QByteArray &body, int cutAfter = -1)
{
    TTestReply reply;
    reply.Status = status;
    reply.Body = body;
    reply.CutAfter = cutAfter;
    return reply;
}

// Fixture: each test gets a temporary folder with two keys, a recording script and its own TMPDIR,
// plus an HTTP server that answers from the path-to-reply map FReplies. FMutex guards FReplies and
// the request log FPaths because both the responder and the test body use them.
class UpdateCheck : public testing::Test
{
protected:
    static void SetUpTestSuite() { EnsureCoreApplication(); }

    void SetUp() override
    {
        // Every path below is built inside FDir, so the test cannot go on without it.
        ASSERT_TRUE(FDir.isValid());
        // Private folders go where the test can see them.
        FOldTmp = qgetenv("TMPDIR");
        FTemp = FDir.filePath(QStringLiteral("tmp"));
        ASSERT_TRUE(QDir().mkpath(FTemp));
        // With TMPDIR inside FDir, LeftInTemp sees exactly what the update check leaves behind.
        qputenv("TMPDIR", QFile::encodeName(FTemp));
        FKey = MakeKey(QStringLiteral("key.pem"));
        // Check always passes key.pem; other.pem exists only to sign payloads that must be
        // refused.
        FOtherKey = MakeKey(QStringLiteral("other.pem"));
        ASSERT_FALSE(FKey.isEmpty());
        FRecord = FDir.filePath(QStringLiteral("args.txt"));
        // The payload program is a shell script that writes each argument it gets on its own line
        // into args.txt. Started with /x and /updateinfo, it leaves two lines.
        FScript = "#!/bin/sh\nprintf '%s\\n' \"$@\" > '" + QFile::encodeName(FRecord) + "'\n";
        // Takes the path from the request line: "GET /dl/ziven HTTP/1.1" split on spaces gives
        // "/dl/ziven" as item 1. It logs the path and answers from FReplies, or with a 404 for any
        // path not served.
        FServer.SetResponder([this](const QByteArray &request) {
            const QByteArray line = request.left(request.indexOf("\r\n"));
            const QByteArray path = line.split(' ').value(1);
            std::lock_guard lock(FMutex);
            FPaths << path;
            return FReplies.value(path, Reply(404, "nicht da"));
        });
    }

    void TearDown() override
    {
        if (FOldTmp.isNull())
            qunsetenv("TMPDIR");
        else
            qputenv("TMPDIR", FOldTmp);
    }

    // The fixture treats an empty result as a key that could not be made.
    QString MakeKey(const QString &name) { return ziventest::MakeUpdateKey(FDir.path(), name); }

    QByteArray Sign(const QByteArray &bytes, const QString &keyName = QStringLiteral("key.pem"))
    {
        return ziventest::SignUpdate(FDir.path(), keyName, bytes);
    }

    void Serve(const QByteArray &path, const TTestReply &reply)
    {
        std::lock_guard lock(FMutex);
        FReplies[path] = reply;
    }

    // Publishes update.xml naming the version and /dl/ziven, then the payload. The .sig is set
    // only for a non-null signature; otherwise any reply set there earlier stays.
    void Offer(const QString &version, const QByteArray &payload, const QByteArray &signature)
    {
        Serve("/update.xml", Reply(200, "<?xml version=\"1.0\"?>\n<Ziven version=\"" + version.toLatin1() + "\" file=\"/dl/ziven\"/>"));
        Serve("/dl/ziven", Reply(200, payload));
        if (!signature.isNull())
            Serve("/dl/ziven.sig", Reply(200, signature));
    }

    TUpdateOutcome Check(const QStringList &arguments = {QStringLiteral("/opt/ziven")},
                         const std::function<bool()> &confirm = {})
    {
        return TUpdateCheck::Run({FServer.Url(QString()), FKey}, QStringLiteral("4.0.0.5"), arguments, confirm);
    }

    // The arguments the started payload recorded; empty when it did not run within two seconds.
    QStringList Recorded()
    {
        // The script runs as a process of its own, so this waits up to two seconds for output; the
        // wait's result is ignored and the read below decides.
        zvtest::WaitFor([this] { return QFile(FRecord).size() > 0; }, 2000);
        QFile f(FRecord);
        if (!f.open(QIODevice::ReadOnly))
            return {};
        // SkipEmptyParts drops the empty piece after the final newline, so "a\nb\n" gives two
        // items.
        return QString::fromUtf8(f.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    }

    QStringList LeftInTemp() const { return QDir(FTemp).entryList(QDir::AllEntries | QDir::NoDotAndDotDot); }

    QTemporaryDir FDir;
    QByteArray FOldTmp;
    QString FTemp;
    QString FKey;
    QString FOtherKey;
    QString FRecord;
    QByteArray FScript;
    TTestHttpServer FServer;
    std::mutex FMutex;
    QMap<QByteArray, TTestReply> FReplies;
    QList<QByteArray> FPaths;
};

TEST_F(UpdateCheck, ASignedUpdateStartsWithTheFirstArgumentAndUpdateInfo)
{
    // A program planted in the shared folder is never what runs.
    QFile planted(QDir(FTemp).filePath(QStringLiteral("ziven")));
    // If the check ran this file, args.txt would hold "planted" and Recorded would not match.
    ASSERT_TRUE(planted.open(QIODevice::WriteOnly));
    planted.write("#!/bin/sh\necho planted > '" + QFile::encodeName(FRecord) + "'\n");
    planted.close();
    planted.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);

    Offer(QStringLiteral("4.0.0.6"), FScript, Sign(FScript));
    EXPECT_EQ(Check(), uoStarted);
    EXPECT_EQ(Recorded(), QStringList{"/updateinfo"});
    // The new program runs from a private folder of its own.
    const QStringList left = LeftInTemp().filter(QLatin1String(TUpdateCheck::FolderPrefix));
    ASSERT_EQ(left.size(), 1);
    EXPECT_TRUE(TUpdateCheck::IsUpdateFolder(QDir(FTemp).filePath(left.first())));
    struct stat info{};
    ASSERT_EQ(::stat(QFile::encodeName(QDir(FTemp).filePath(left.first())).constData(), &info), 0);
    // 0700 lets only the owner read, write or enter the folder.
    EXPECT_EQ(info.st_mode & 0777, 0700u);

    // Without the old record, Recorded waits for the second start's output.
    QFile::remove(FRecord);
    // Traced: /opt/ziven is the program path and is not passed on. /datafolder=/tmp/a b stays one
    // argument despite its space, /x is dropped and /updateinfo is added.
    EXPECT_EQ(Check({QStringLiteral("/opt/ziven"), QStringLiteral("/datafolder=/tmp/a b"), QStringLiteral("/x")}), uoStarted);
    EXPECT_EQ(Recorded(), QStringList({"/datafolder=/tmp/a b", "/updateinfo"}));
}

TEST_F(UpdateCheck, NothingUnsignedOrBadlySignedRunsOrStays)
{
    QByteArray tampered = FScript;
    // "echo  " has the same length as "printf", so only the signature check can tell the payload
    // was changed.
    tampered.replace("printf", "echo  ");
    const QByteArray garbage("\x7f" "ELF nicht ausführbar", 24);
    const struct {
        const char *Name;
        QByteArray Payload;
        QByteArray Signature;
    } cases[] = {
        {"unsigned", FScript, QByteArray()},
        {"tampered", tampered, Sign(FScript)},
        {"other key", FScript, Sign(FScript, QStringLiteral("other.pem"))},
        {"signature too short", FScript, Sign(FScript).left(63)},
        {"signature too long", FScript, Sign(FScript) + 'x'},
        {"signed, not executable", garbage, Sign(garbage)},
    };
    // Each case must fail the install, start nothing and leave nothing in TMPDIR. Offer overwrites
    // the same paths each round.
    for (const auto &c : cases) {
        SCOPED_TRACE(c.Name);
        Offer(QStringLiteral("4.0.0.6"), c.Payload, c.Signature);
        if (c.Signature.isNull())
            Serve("/dl/ziven.sig", Reply(404, "fehlt"));
        EXPECT_EQ(Check(), uoInstallFailed);
        EXPECT_TRUE(Recorded().isEmpty());
        EXPECT_TRUE(LeftInTemp().isEmpty()) << LeftInTemp().join(',').toStdString();
    }
    // The download itself fails: missing, or cut short.
    Offer(QStringLiteral("4.0.0.6"), FScript, Sign(FScript));
    // The body is the valid script, so only the 404 status can make this download fail.
    Serve("/dl/ziven", Reply(404, FScript));
    EXPECT_EQ(Check(), uoInstallFailed);
    // The server stops after 10 bytes of the body, so the download is short.
    Serve("/dl/ziven", Reply(200, FScript, 10));
    EXPECT_EQ(Check(), uoInstallFailed);
    EXPECT_TRUE(LeftInTemp().isEmpty());
    EXPECT_TRUE(Recorded().isEmpty());
}

TEST_F(UpdateCheck, NoUpdateWithoutANewerVersionOrReadableInfo)
{
    Offer(QStringLiteral("4.0.0.5"), FScript, Sign(FScript));
    EXPECT_EQ(Check(), uoNone);
    Offer(QStringLiteral("3.10.0.9"), FScript, Sign(FScript));
    EXPECT_EQ(Check(), uoNone);

    const struct {
        const char *Name;
        TTestReply Reply;
    } bad[] = {
        {"missing", Reply(404, "<Ziven version=\"9.0.0.0\" file=\"/dl/ziven\"/>")},
        {"unparsable", Reply(200, "<Ziven version=")},
        {"no version", Reply(200, "<Ziven file=\"/dl/ziven\"/>")},
        {"over its cap", Reply(200, "<Ziven version=\"9.0.0.0\" file=\"/dl/ziven\"/>" + QByteArray(70 * 1024, ' '))},
    };
    // Each of these is uoCheckFailed, not uoNone. The last pads a valid element with 70 KiB of
    // spaces, so the size cap lies below that.
    for (const auto &b : bad) {
        SCOPED_TRACE(b.Name);
        Serve("/update.xml", b.Reply);
        EXPECT_EQ(Check(), uoCheckFailed);
    }

    // Declined: nothing is downloaded.
    Offer(QStringLiteral("4.1.0.0"), FScript, Sign(FScript));
    // Clearing the log leaves only this check's requests.
    FPaths.clear();
    EXPECT_EQ(Check({QStringLiteral("/opt/ziven")}, [] { return false; }), uoDeclined);
    // Declining stops after update.xml: neither the payload nor its signature is fetched.
    EXPECT_EQ(FPaths, QList<QByteArray>{"/update.xml"});
    EXPECT_TRUE(LeftInTemp().isEmpty());
}

TEST_F(UpdateCheck, IsOffForNoUpdatesStandaloneAndWithoutServerOrKey)
{
    const QString program = FDir.filePath(QStringLiteral("ziven"));
    // The server name is never contacted; Enabled only needs it to be non-empty.
    const TUpdateSource source{QStringLiteral("updates.example"), FKey};
    const auto enabled = [&](const QStringList &args, const TUpdateSource &s) {
        // TStartOptions::Parse gets the program path first, as in argv.
        return TUpdateCheck::Enabled(TStartOptions::Parse(QStringList{program} + args), program, s);
    };
    EXPECT_TRUE(enabled({}, source));
    EXPECT_FALSE(enabled({QStringLiteral("/noupdates")}, source));
    EXPECT_FALSE(enabled({QStringLiteral("/standalone")}, source));
    EXPECT_FALSE(enabled({}, {QString(), FKey}));
    EXPECT_FALSE(enabled({}, {source.Server, QString()}));
    // A program folder its user cannot write: the system updates it.
    if (::geteuid() != 0) {
        EXPECT_FALSE(TUpdateCheck::Enabled(TStartOptions::Parse({QStringLiteral("/usr/bin/ziven")}),
                                           QStringLiteral("/usr/bin/ziven"), source));
    }
}

TEST(UpdateInfo, ReadsVersionFileAndBrowser)
{
    // The spaces around the version are trimmed. A different root element or empty text gives no
    // info.
    const auto info = ParseUpdateInfo("<Ziven version=\" 4.1.0.2 \" file=\"https://x/z\" browser=\"https://x/b\"/>");
    ASSERT_TRUE(info);
    EXPECT_EQ(info->Version, "4.1.0.2");
    EXPECT_EQ(info->File, "https://x/z");
    EXPECT_EQ(info->Browser, "https://x/b");
    EXPECT_FALSE(ParseUpdateInfo("<Other version=\"1\"/>"));
    EXPECT_FALSE(ParseUpdateInfo(""));
}

TEST(Ed25519, RejectsWrongSizes)
{
    const QByteArray key(32, 'k');
    // Even with the right sizes, 64 for a signature and 32 for a key, a wrong signature is
    // refused. The next two lines are one byte short.
    EXPECT_FALSE(korvel::VerifyEd25519("m", QByteArray(64, 's'), key));
    EXPECT_FALSE(korvel::VerifyEd25519("m", QByteArray(63, 's'), key));
    EXPECT_FALSE(korvel::VerifyEd25519("m", QByteArray(64, 's'), QByteArray(31, 'k')));
}

} // namespace
