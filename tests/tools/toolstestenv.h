#pragma once

// Shared set-up of the tool window tests: an offscreen application with a temporary home (so
// no test touches a user's files) and a helper that answers the next modal dialog.

#include <QApplication>
#include <QDir>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTimer>
#include <QWidget>

#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <memory>

namespace ziventest {

/// Runs the tests inside a QApplication whose home is a fresh temporary folder.
inline int RunToolTests(int argc, char **argv)
{
    QTemporaryDir home;
    qputenv("HOME", home.path().toLocal8Bit());
    for (const char *name : {"XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_DOCUMENTS_DIR", "XDG_CACHE_HOME"})
        qunsetenv(name);
    QStandardPaths::setTestModeEnabled(true);
    QApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}

/// Calls handler with the modal widget that is on top next (polled every 10 ms) until the
/// handler returns true; gives up after timeoutMs. Keep the returned object alive meanwhile.
class TModalAnswer
{
public:
    explicit TModalAnswer(std::function<bool(QWidget *)> handler, int timeoutMs = 5000)
        : FHandler(std::move(handler))
    {
        FTimer.setInterval(10);
        QObject::connect(&FTimer, &QTimer::timeout, [this] {
            FElapsed += 10;
            QWidget *modal = QApplication::activeModalWidget();
            if ((modal && modal->isVisible() && FHandler(modal)) || FElapsed > FTimeout) {
                FTimer.stop();
                FDone = FElapsed <= FTimeout;
            }
        });
        FTimeout = timeoutMs;
        FTimer.start();
    }
    bool Answered() const { return FDone; }

private:
    std::function<bool(QWidget *)> FHandler;
    QTimer FTimer;
    int FElapsed = 0;
    int FTimeout = 0;
    bool FDone = false;
};

} // namespace ziventest
