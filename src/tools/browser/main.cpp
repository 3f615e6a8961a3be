// ziven-browser: the launcher's web-browser window as a program of its own, so that the engine's
// start-up cost and memory are paid only while a browser window is open, and a failing engine
// cannot take the launcher down with it. Requests arrive as JSON lines on standard input (the
// first one says what to show), reports leave as JSON lines on standard output. The program ends
// when its window closes, when its standard input closes and when the launcher ends.

#include "browserprotocol.h"
#include "browserwindow.h"

#include <QApplication>
#include <QDir>
#include <QSocketNotifier>
#include <QStandardPaths>
#include <QWebEngineDownloadRequest>
#include <QWebEngineProfile>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <sys/prctl.h>
#include <unistd.h>

namespace {

namespace bp = ziven::browserprotocol;

int SignalPipe[2] = {-1, -1};

void OnTerminate(int)
{
    const char byte = 1;
    [[maybe_unused]] const ssize_t written = ::write(SignalPipe[1], &byte, 1);
}

void WriteAll(const QByteArray &data)
{
    qsizetype done = 0;
    while (done < data.size()) {
        const ssize_t n = ::write(STDOUT_FILENO, data.constData() + done, size_t(data.size() - done));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return;
        done += n;
    }
}

// Reads standard input without blocking the event loop; complete lines go to onLine, the end of
// the input to onEnd.
class TLineReader : public QObject
{
public:
    TLineReader(std::function<void(const QByteArray &)> onLine, std::function<void()> onEnd)
        : FNotifier(STDIN_FILENO, QSocketNotifier::Read), FOnLine(std::move(onLine)), FOnEnd(std::move(onEnd))
    {
        connect(&FNotifier, &QSocketNotifier::activated, this, [this] { Read(); });
    }

    /// Blocks until the first complete line (empty at the end of the input).
    QByteArray FirstLine()
    {
        while (!FBuffer.contains('\n')) {
            char block[4096];
            const ssize_t n = ::read(STDIN_FILENO, block, sizeof block);
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0)
                return {};
            FBuffer.append(block, n);
        }
        const qsizetype end = FBuffer.indexOf('\n');
        const QByteArray line = FBuffer.left(end);
        FBuffer.remove(0, end + 1);
        return line;
    }

    void Flush()
    {
        qsizetype end;
        while ((end = FBuffer.indexOf('\n')) >= 0) {
            const QByteArray line = FBuffer.left(end);
            FBuffer.remove(0, end + 1);
            FOnLine(line);
        }
    }

private:
    void Read()
    {
        char block[65536];
        const ssize_t n = ::read(STDIN_FILENO, block, sizeof block);
        if (n < 0 && errno == EINTR)
            return;
        if (n <= 0) {
            FNotifier.setEnabled(false);
            FOnEnd();
            return;
        }
        FBuffer.append(block, n);
        Flush();
    }

    QSocketNotifier FNotifier;
    QByteArray FBuffer;
    std::function<void(const QByteArray &)> FOnLine;
    std::function<void()> FOnEnd;
};

QString Folder(QStandardPaths::StandardLocation location)
{
    return QStandardPaths::writableLocation(location) + QStringLiteral("/Ziven/QtWebEngine/Default");
}

} // namespace

int main(int argc, char *argv[])
{
    // No browser window outlives the launcher.
    ::prctl(PR_SET_PDEATHSIG, SIGTERM);
    const pid_t launcher = ::getppid();
    if (launcher == 1)
        return 2;
    if (::pipe(SignalPipe) == 0) {
        std::signal(SIGTERM, OnTerminate);
        std::signal(SIGHUP, OnTerminate);
    }
    std::signal(SIGPIPE, SIG_IGN);

    // The engine's views share one GL context with the window; it has to be set before the
    // application object.
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Ziven"));
    QApplication::setQuitOnLastWindowClosed(false);

    QSocketNotifier terminate(SignalPipe[0], QSocketNotifier::Read);
    QObject::connect(&terminate, &QSocketNotifier::activated, &app, &QCoreApplication::quit);

    QWebEngineProfile profile(QStringLiteral("Default"));
    profile.setCachePath(Folder(QStandardPaths::GenericCacheLocation));
    profile.setPersistentStoragePath(Folder(QStandardPaths::GenericDataLocation));
    QObject::connect(&profile, &QWebEngineProfile::downloadRequested, &profile,
                     [](QWebEngineDownloadRequest *download) { download->cancel(); });

    ziven::TBrowserWindow *window = nullptr;
    TLineReader reader(
        [&window](const QByteArray &line) {
            const QJsonObject request = bp::Parse(line);
            if (window && !request.isEmpty())
                window->Request(request);
        },
        [&app] { app.quit(); });
    const QJsonObject first = bp::Parse(reader.FirstLine());
    if (first.isEmpty())
        return 2;

    int code = 0;
    {
        ziven::TBrowserWindow browser(bp::TOpenRequest::FromJson(first), &profile,
                                      [](const QJsonObject &report) { WriteAll(bp::Line(report)); });
        window = &browser;
        browser.show();
        reader.Flush();
        code = app.exec();
        window = nullptr;
    }
    std::fflush(stdout);
    // A download given up at its time-out may still hold a worker: do not wait for it.
    std::_Exit(code);
}
