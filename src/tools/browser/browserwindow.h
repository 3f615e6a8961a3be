#pragma once

#include "browserprotocol.h"

#include <QFutureWatcher>
#include <QPointer>
#include <QTemporaryDir>
#include <QTimer>
#include <QWidget>

#include <functional>
#include <memory>

class QAction;
class QProgressBar;
class QWebEngineNewWindowRequest;
class QWebEngineProfile;
class QWebEngineView;

namespace ziven {

/// The browser window of the program ziven-browser: shows a page, a local file or HTML text,
/// optionally cut down to the part a pattern selects, and reports to the launcher through
/// report (one JSON object per call).
class TBrowserWindow : public QWidget
{
    Q_OBJECT

public:
    using TReport = std::function<void(const QJsonObject &)>;

    TBrowserWindow(const browserprotocol::TOpenRequest &request, QWebEngineProfile *profile, TReport report);
    ~TBrowserWindow() override;

    /// Handles a request line after the first one.
    void Request(const QJsonObject &request);

protected:
    bool event(QEvent *e) override;
    void showEvent(QShowEvent *e) override;
    void closeEvent(QCloseEvent *e) override;

private:
    void CreateActions();
    void UpdateActions();
    void Activate();
    void Reload();
    void StartDownload();
    void DownloadDone(const QString &text, bool inTime);
    void ShowContent(const QString &text, bool downloaded);
    void LoadFinished(bool ok);
    void NewWindowRequested(QWebEngineNewWindowRequest &request);
    void CloseWith(QLatin1String result);

    browserprotocol::TOpenRequest FRequest;
    TReport FReport;
    QString FTitle;
    QString FTemplate;
    QWebEngineView *FView = nullptr;
    QProgressBar *FProgress = nullptr;
    QAction *xctFileClose = nullptr;
    QAction *xctHistoryBack = nullptr;
    QAction *xctHistoryForward = nullptr;
    QAction *xctFileReload = nullptr;
    QAction *xctFileExternal = nullptr;
    bool FBusy = false;
    bool FShown = false;
    bool FWasDeactivated = false;
    bool FActivatedOnce = false;
    bool FLoadedReported = false;
    bool FClosing = false;
    QLatin1String FResult = browserprotocol::ResultOther;
    std::unique_ptr<QTemporaryDir> FLargeFolder; // for content beyond setHtml's limit
    QFutureWatcher<QString> FDownload;
    QTimer FDownloadTimeout;
};

} // namespace ziven
