#pragma once

// Shared set-up of the tool window tests: an offscreen application with a temporary home (so
// no test touches a user's files) and a helper that answers the next modal dialog.

#include <QApplication>
#include <QAbstractButton>
#include <QDir>
#include <QMessageBox>
#include <QPushButton>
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

/// Answers the next message box with button; its text goes to *text ("title|text" with
/// withTitle). A box without that button is closed with its default, and the text then starts
/// "<unexpected> ".
inline std::unique_ptr<TModalAnswer> AnswerBox(QMessageBox::StandardButton button, QString *text = nullptr,
                                               bool withTitle = false)
{
    return std::make_unique<TModalAnswer>([button, text, withTitle](QWidget *w) {
        auto *box = qobject_cast<QMessageBox *>(w);
        if (!box)
            return false;
        if (text)
            *text = withTitle ? box->windowTitle() + u'|' + box->text() : box->text();
        QAbstractButton *chosen = box->button(button);
        if (!chosen) {
            chosen = box->defaultButton() ? static_cast<QAbstractButton *>(box->defaultButton()) : box->buttons().value(0);
            if (text)
                text->prepend(QStringLiteral("<unexpected> "));
        }
        chosen->click();
        return true;
    });
}

} // namespace ziventest
