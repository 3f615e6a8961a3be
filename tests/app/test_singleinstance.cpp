#include <app/singleinstance.h>

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QThread>

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <functional>

#include <support/waitfor.h>

using namespace ziven;

using zvtest::WaitFor;

namespace {

struct TRecorder
{
    explicit TRecorder(TSingleInstance &instance)
    {
        QObject::connect(&instance, &TSingleInstance::RunRequested, &instance, [this](const QString &t) { Runs << t; });
        QObject::connect(&instance, &TSingleInstance::ArgumentsReceived, &instance,
                         [this](const QStringList &a) { Arguments << a; });
        QObject::connect(&instance, &TSingleInstance::ShutdownRequested, &instance, [this] { ++Shutdowns; });
    }
    QStringList Runs;
    QList<QStringList> Arguments;
    int Shutdowns = 0;
};

// Sends ZV_SENDER_ARGS (one per line) to ZV_SENDER_SOCKET as a separate process, possibly as
// another user; the exit code says whether a server answered.
int SenderMain()
{
    const QStringList args = qEnvironmentVariable("ZV_SENDER_ARGS").split(QLatin1Char('\n'));
    return TSingleInstance::SendArguments(args, qEnvironmentVariable("ZV_SENDER_SOCKET")) ? 0 : 3;
}

} // namespace

TEST(SingleInstance, DefaultSocketFolderIsPrivate)
{
    QTemporaryDir runtime;
    qputenv("XDG_RUNTIME_DIR", runtime.path().toUtf8());
    const QString path = TSingleInstance::SocketPath();
    ASSERT_FALSE(path.isEmpty());
    EXPECT_TRUE(path.startsWith(runtime.path() + QStringLiteral("/Ziven/")));
    struct stat st {};
    ASSERT_EQ(::stat(QFile::encodeName(QFileInfo(path).absolutePath()).constData(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);

    // A folder that others may enter is closed; a symbolic link in its place is refused.
    ::chmod(QFile::encodeName(QFileInfo(path).absolutePath()).constData(), 0777);
    ASSERT_FALSE(TSingleInstance::SocketPath().isEmpty());
    ASSERT_EQ(::stat(QFile::encodeName(QFileInfo(path).absolutePath()).constData(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    QDir(runtime.filePath(QStringLiteral("Ziven"))).removeRecursively();
    QDir().mkpath(runtime.filePath(QStringLiteral("elsewhere")));
    QFile::link(runtime.filePath(QStringLiteral("elsewhere")), runtime.filePath(QStringLiteral("Ziven")));
    EXPECT_TRUE(TSingleInstance::SocketPath().isEmpty());
}

TEST(SingleInstance, HandOverRunAndShutdown)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("s.socket"));
    TSingleInstance first(path);
    ASSERT_TRUE(first.Listen());
    TRecorder recorder(first);
    TSingleInstance second(path);
    EXPECT_FALSE(second.Listen()); // the first one answers

    ASSERT_TRUE(TSingleInstance::SendArguments({QStringLiteral("/standalone"), QStringLiteral("/RUN=notiz Grüße = 1"),
                                                QStringLiteral("/run=zweite")}, path));
    ASSERT_TRUE(WaitFor([&] { return !recorder.Arguments.isEmpty(); }));
    EXPECT_EQ(recorder.Runs, QStringList{QString::fromUtf8("notiz Grüße = 1")});
    EXPECT_EQ(recorder.Arguments.first().size(), 3);

    // Without "/run=" (or with an empty value) the window only comes to the front.
    ASSERT_TRUE(TSingleInstance::SendArguments({QStringLiteral("/run"), QStringLiteral("/run=")}, path));
    ASSERT_TRUE(WaitFor([&] { return recorder.Arguments.size() == 2; }));
    EXPECT_EQ(recorder.Runs.size(), 1);

    EXPECT_FALSE(TSingleInstance::ShutdownRunning(path, 300)); // this process stays alive
    EXPECT_TRUE(WaitFor([&] { return recorder.Shutdowns == 1; }));
}

TEST(SingleInstance, StaleSocketIsReplaced)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("s.socket"));
    QFile stale(path);
    ASSERT_TRUE(stale.open(QIODevice::WriteOnly)); // left behind by a crash
    stale.close();
    TSingleInstance instance(path);
    EXPECT_TRUE(instance.Listen());
    EXPECT_FALSE(TSingleInstance::SendArguments({QStringLiteral("x")}, dir.filePath(QStringLiteral("none")), 300));
}

TEST(SingleInstance, ForeignUserIsNotHeard)
{
    if (::geteuid() != 0 || QStandardPaths::findExecutable(QStringLiteral("setpriv")).isEmpty())
        GTEST_SKIP() << "needs root and setpriv to act as another user";
    QTemporaryDir dir;
    ::chmod(QFile::encodeName(dir.path()).constData(), 0755);
    // A copy of this test program that the other user may run.
    const QString sender = dir.filePath(QStringLiteral("sender"));
    ASSERT_TRUE(QFile::copy(QCoreApplication::applicationFilePath(), sender));
    ::chmod(QFile::encodeName(sender).constData(), 0755);
    const QString path = dir.filePath(QStringLiteral("s.socket"));
    TSingleInstance instance(path);
    ASSERT_TRUE(instance.Listen());
    TRecorder recorder(instance);
    // Open the socket itself to everybody, so that only the peer check stands in the way.
    ::chmod(QFile::encodeName(path).constData(), 0777);

    auto send = [&](bool asNobody, const QString &text) {
        QProcess process;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("ZV_SENDER_SOCKET"), path);
        env.insert(QStringLiteral("ZV_SENDER_ARGS"), QStringLiteral("/run=") + text);
        process.setProcessEnvironment(env);
        if (asNobody)
            process.start(QStringLiteral("setpriv"), {QStringLiteral("--reuid=65534"), QStringLiteral("--regid=65534"),
                                                      QStringLiteral("--clear-groups"), sender});
        else
            process.start(sender, {});
        // The server answers connections only while this loop turns.
        WaitFor([&] { return process.state() == QProcess::NotRunning; }, 10000);
        return process.exitCode();
    };
    EXPECT_EQ(send(true, QStringLiteral("fremd")), 0); // it could connect ...
    WaitFor([] { return false; }, 500);
    EXPECT_TRUE(recorder.Runs.isEmpty()); // ... but was not heard
    EXPECT_TRUE(recorder.Arguments.isEmpty());
    EXPECT_EQ(send(false, QStringLiteral("eigen")), 0);
    ASSERT_TRUE(WaitFor([&] { return !recorder.Runs.isEmpty(); }));
    EXPECT_EQ(recorder.Runs, QStringList{QStringLiteral("eigen")});
}

int main(int argc, char **argv)
{
    if (!qEnvironmentVariableIsEmpty("ZV_SENDER_SOCKET")) {
        QCoreApplication app(argc, argv);
        return SenderMain();
    }
    QCoreApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
