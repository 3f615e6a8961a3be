/*
 * Tests the single-instance server on a local socket. One object listens, and later starts connect
 * to it to hand over arguments, run requests, a shutdown request or a macro request; the listener
 * answers these with signals or with a call to MacroHandler. The test binary also serves as the
 * sending client: main reads environment variables and, when one is set, runs as a sender child
 * instead of the test suite, so each send crosses a real process boundary. The listener handles
 * connections only while its event loop turns, so the tests wait through WaitFor instead of
 * blocking.
 */
#include <app/singleinstance.h>

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QLocalSocket>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QThread>

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <functional>

#include <support/waitfor.h>

using namespace ziven;

using zvtest::WaitFor;

namespace {

// Connects to the instance's signals with the instance as context, so the connections end with it;
// collects run texts, argument lists and the number of shutdown requests.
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

// Sends the macro request ZV_MACRO_KIND/ZV_MACRO_PRIORITY with the hex text ZV_MACRO_TEXT to
// ZV_MACRO_SOCKET; writes the error and exits with the result.
int MacroSenderMain()
{
    TMacroRequest request;
    request.Kind = TMacroRequest::TKind(qEnvironmentVariableIntValue("ZV_MACRO_KIND"));
    request.Priority = qEnvironmentVariableIntValue("ZV_MACRO_PRIORITY");
    // The text travels hex-encoded in the environment so that line breaks and NUL characters
    // survive.
    request.Text = QString::fromUtf8(QByteArray::fromHex(qgetenv("ZV_MACRO_TEXT")));
    QString error;
    const auto result = TSingleInstance::SendMacroRequest(request, &error, {qEnvironmentVariable("ZV_MACRO_SOCKET")}, 5000);
    // The error goes to stdout for the parent to read; the exit code is the numeric result, which
    // the test compares with hoDone and hoFailed.
    std::fputs(error.toUtf8().constData(), stdout);
    return int(result);
}

// A raw peer: sends bytes, returns what came back before the server closed or answered a line.
QByteArray RawExchange(const QString &path, const QByteArray &bytes)
{
    QLocalSocket socket;
    socket.connectToServer(path);
    if (!socket.waitForConnected(3000))
        return "<no connection>";
    socket.write(bytes);
    QByteArray reply;
    // Collects bytes until one answer line has come in or the server has closed, so a dropped
    // request returns empty bytes.
    WaitFor([&] {
        reply += socket.readAll();
        return reply.contains('\n') || socket.state() == QLocalSocket::UnconnectedState;
    }, 5000);
    return reply;
}

} // namespace

// Requests of a macro outside the program: the text arrives byte for byte, the answer is one
// line, a request the handler refuses gives its error; damaged or unknown messages are dropped.
TEST(SingleInstance, MacroRequestsAreAnswered)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("s.socket"));
    TSingleInstance instance(path);
    ASSERT_TRUE(instance.Listen());
    TRecorder recorder(instance);
    QList<TMacroRequest> handled;
    instance.MacroHandler = [&handled](const TMacroRequest &request) {
        handled << request;
        // Any priority above 2 is refused with this text; an empty string counts as accepted.
        return request.Priority > 2 ? QStringLiteral("Invalid to-do priority (%1)").arg(request.Priority) : QString();
    };
    // The length is passed explicitly because the text holds a NUL; it also holds LF, CR LF and
    // non-ASCII bytes.
    const QString text = QString::fromUtf8("Zeile eins\nZeile\r\nzwei\0Gr\xc3\xbc\xc3\x9f""e\n", 31);
    const auto send = [&](int kind, int priority, const QString &value, QString *output) {
        QProcess process;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("ZV_MACRO_SOCKET"), path);
        env.insert(QStringLiteral("ZV_MACRO_KIND"), QString::number(kind));
        env.insert(QStringLiteral("ZV_MACRO_PRIORITY"), QString::number(priority));
        env.insert(QStringLiteral("ZV_MACRO_TEXT"), QString::fromLatin1(value.toUtf8().toHex()));
        process.setProcessEnvironment(env);
        // Starts this binary again; its main sees ZV_MACRO_SOCKET and runs MacroSenderMain.
        process.start(QCoreApplication::applicationFilePath(), {});
        // The server answers only while this loop turns.
        WaitFor([&] { return process.state() == QProcess::NotRunning; }, 20000);
        *output = QString::fromUtf8(process.readAllStandardOutput());
        return process.exitCode();
    };
    QString output;
    EXPECT_EQ(send(TMacroRequest::mrToDoAdd, 1, text, &output), TSingleInstance::hoDone) << qPrintable(output);
    ASSERT_EQ(handled.size(), 1);
    EXPECT_EQ(handled[0].Kind, TMacroRequest::mrToDoAdd);
    EXPECT_EQ(handled[0].Priority, 1);
    EXPECT_EQ(handled[0].Text, text);
    // The handler refuses priority 7, so the result is hoFailed and the child prints the handler's
    // error text.
    EXPECT_EQ(send(TMacroRequest::mrToDoAdd, 7, QStringLiteral("x"), &output), TSingleInstance::hoFailed);
    EXPECT_EQ(output, QStringLiteral("Invalid to-do priority (7)"));
    EXPECT_EQ(send(TMacroRequest::mrSmartPadAppend, 0, QString(), &output), TSingleInstance::hoDone);
    EXPECT_EQ(handled.last().Kind, TMacroRequest::mrSmartPadAppend);

    // Wire form: MACRO, the operation name, a number, the byte length and then the text, each
    // field but the text ending in a line break. Only the first row is whole and gets OK; a text
    // longer than its length, a negative or huge length, an unknown operation, or a header with no
    // line ends gets no reply and no handler call.
    const struct
    {
        const char *Name;
        QByteArray Bytes;
        QByteArray Reply;
    } rows[] = {
        {"in the event loop", QByteArray("MACRO\nSMARTPAD-INSERT\n0\n3\nabc"), "OK\n"},
        {"unknown operation", QByteArray("MACRO\nFORMAT-DISK\n0\n1\nx"), ""},
        {"text longer than said", QByteArray("MACRO\nTODO-CLEAR\n0\n1\nxy"), ""},
        {"negative length", QByteArray("MACRO\nTODO-CLEAR\n0\n-1\n"), ""},
        {"length beyond the limit", QByteArray("MACRO\nTODO-CLEAR\n0\n99999999999\n"), ""},
        {"no line ends", QByteArray("MACRO\n") + QByteArray(100, 'x'), ""},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.Name);
        const qsizetype before = handled.size();
        EXPECT_EQ(RawExchange(path, row.Bytes), row.Reply);
        EXPECT_EQ(handled.size(), before + (row.Reply.isEmpty() ? 0 : 1));
    }
    // The last text handled is "abc" from the first raw row, so the dropped rows reached no
    // handler.
    EXPECT_EQ(handled.last().Text, QStringLiteral("abc"));
    EXPECT_TRUE(recorder.Arguments.isEmpty()) << "a macro request is no hand-over of arguments";

    // An unknown kind of message is dropped as before.
    QLocalSocket other;
    other.connectToServer(path);
    ASSERT_TRUE(other.waitForConnected(3000));
    // An unknown header is sent, then 300 ms of event loop give the server time to react before
    // checking it ignored it.
    other.write("HELLO\nx\n");
    other.disconnectFromServer();
    WaitFor([] { return false; }, 300);
    EXPECT_TRUE(recorder.Arguments.isEmpty());
    EXPECT_EQ(recorder.Shutdowns, 0);

    EXPECT_EQ(send(TMacroRequest::mrToDoClear, 0, QString(), &output), TSingleInstance::hoDone);
    instance.MacroHandler = nullptr;
    // With no handler the request still gets an answer, but as hoFailed.
    EXPECT_EQ(send(TMacroRequest::mrToDoClear, 0, QString(), &output), TSingleInstance::hoFailed);
    // A socket path with no listener gives hoNotRunning; Running is true as soon as any path in
    // the list has a listener.
    EXPECT_EQ(TSingleInstance::SendMacroRequest({}, &output, {dir.filePath(QStringLiteral("none"))}),
              TSingleInstance::hoNotRunning);
    EXPECT_FALSE(TSingleInstance::Running({dir.filePath(QStringLiteral("none"))}));
    EXPECT_TRUE(TSingleInstance::Running({dir.filePath(QStringLiteral("none")), path}));
}

TEST(SingleInstance, DefaultSocketFolderIsPrivate)
{
    QTemporaryDir runtime;
    // The socket path lies under XDG_RUNTIME_DIR in a Ziven folder that is created with mode 0700.
    qputenv("XDG_RUNTIME_DIR", runtime.path().toUtf8());
    const QString path = TSingleInstance::SocketPath();
    ASSERT_FALSE(path.isEmpty());
    EXPECT_TRUE(path.startsWith(runtime.path() + QStringLiteral("/Ziven/")));
    struct stat st {};
    ASSERT_EQ(::stat(QFile::encodeName(QFileInfo(path).absolutePath()).constData(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);

    // A folder that others may enter is closed; a symbolic link in its place is refused.
    ::chmod(QFile::encodeName(QFileInfo(path).absolutePath()).constData(), 0777);
    // Asking for the path again sets the opened folder back to 0700.
    ASSERT_FALSE(TSingleInstance::SocketPath().isEmpty());
    ASSERT_EQ(::stat(QFile::encodeName(QFileInfo(path).absolutePath()).constData(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    QDir(runtime.filePath(QStringLiteral("Ziven"))).removeRecursively();
    QDir().mkpath(runtime.filePath(QStringLiteral("elsewhere")));
    QFile::link(runtime.filePath(QStringLiteral("elsewhere")), runtime.filePath(QStringLiteral("Ziven")));
    // With a symbolic link in place of the folder, SocketPath returns an empty string.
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

    // "/RUN=" matches in any case; only the first run switch raises RunRequested, and its value
    // keeps inner spaces and "="; all three arguments still arrive.
    ASSERT_TRUE(TSingleInstance::SendArguments({QStringLiteral("/standalone"), QStringLiteral("/RUN=notiz Grüße = 1"),
                                                QStringLiteral("/run=zweite")}, path));
    ASSERT_TRUE(WaitFor([&] { return !recorder.Arguments.isEmpty(); }));
    EXPECT_EQ(recorder.Runs, QStringList{QString::fromUtf8("notiz Grüße = 1")});
    EXPECT_EQ(recorder.Arguments.first().size(), 3);

    // Without "/run=" (or with an empty value) the window only comes to the front.
    ASSERT_TRUE(TSingleInstance::SendArguments({QStringLiteral("/run"), QStringLiteral("/run=")}, path));
    // The second list arrives, yet the run count stays at 1.
    ASSERT_TRUE(WaitFor([&] { return recorder.Arguments.size() == 2; }));
    EXPECT_EQ(recorder.Runs.size(), 1);

    // The receiver is this process and does not end, so ShutdownRunning gives up after 300 ms; the
    // signal is still raised once.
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
    // Listen replaces a plain file left at the socket path.
    EXPECT_TRUE(instance.Listen());
    EXPECT_FALSE(TSingleInstance::SendArguments({QStringLiteral("x")}, dir.filePath(QStringLiteral("none")), 300));
}

TEST(SingleInstance, ForeignUserIsNotHeard)
{
    // Acting as another user needs root and setpriv, so the test is skipped otherwise.
    if (::geteuid() != 0 || QStandardPaths::findExecutable(QStringLiteral("setpriv")).isEmpty())
        GTEST_SKIP() << "needs root and setpriv to act as another user";
    QTemporaryDir dir;
    ::chmod(QFile::encodeName(dir.path()).constData(), 0755);
    // A copy of this test program that the other user may run.
    const QString sender = dir.filePath(QStringLiteral("sender"));
    // The copy sits in a 0755 folder with mode 0755, so uid 65534 can run it.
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
        // setpriv drops to uid and gid 65534 with no extra groups before starting the copy.
        if (asNobody)
            process.start(QStringLiteral("setpriv"), {QStringLiteral("--reuid=65534"), QStringLiteral("--regid=65534"),
                                                      QStringLiteral("--clear-groups"), sender});
        else
            process.start(sender, {});
        // The server answers connections only while this loop turns.
        WaitFor([&] { return process.state() == QProcess::NotRunning; }, 10000);
        return process.exitCode();
    };
    // Exit code 0 means SendArguments reported success, yet no signal follows, so the server drops
    // peers of another user after they connect.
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
    // A sender child is told apart by its environment; the macro variable is checked first, and
    // each child builds its own QCoreApplication for its socket.
    if (!qEnvironmentVariableIsEmpty("ZV_MACRO_SOCKET")) {
        QCoreApplication app(argc, argv);
        return MacroSenderMain();
    }
    if (!qEnvironmentVariableIsEmpty("ZV_SENDER_SOCKET")) {
        QCoreApplication app(argc, argv);
        return SenderMain();
    }
    QCoreApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
