/*
 * Shows one request in a web view. A URL or file is loaded directly, the request's own text is
 * shown as given, or a page is downloaded on a worker thread and cut down by the pattern; content
 * shown from text goes through the style template. The window reports to the launcher through
 * FReport: loaded, default style used, external links, the shown content, and finally closed with
 * result, state and size, after which the application quits. FBusy keeps loads from overlapping;
 * the first load starts after the first show, and later ones on each return to the window after it
 * lost activation. The page refuses unknown schemes, every feature permission and bad
 * certificates.
 */
#include "browserwindow.h"

#include "browsercontent.h"

#include <korvel/kviohttp.h>

#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QFile>
#include <QFrame>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QIcon>
#include <QProgressBar>
#include <QRegularExpression>
#include <QScreen>
#include <QStyle>
#include <QToolButton>
#include <QVBoxLayout>
#include <QWebEngineCertificateError>
#include <QWebEngineHistory>
#include <QWebEngineNewWindowRequest>
#include <QWebEnginePage>
#include <QWebEngineProfile>
#include <QWebEngineSettings>
#include <QWebEngineView>
#include <QtConcurrent/QtConcurrentRun>

namespace ziven {

namespace bp = browserprotocol;
namespace bc = browsercontent;

namespace {

// How long DownloadDone waits for the worker before it shows empty text instead.
constexpr int DownloadTimeoutMs = 5000;
// Pause after the first load before a held window hides.
constexpr int HideDelayMs = 250;
// setHtml sends its content as a data URL, which the engine refuses beyond 2 MB; Base64 makes
// four bytes of three.
constexpr qsizetype SetHtmlLimit = 1536 * 1024;

QUrl UrlOf(const QString &value)
{
    return QUrl::fromUserInput(value.trimmed(), QString(), QUrl::AssumeLocalFile);
}

// A base element, so that a page written to a local file still resolves its relative links
// against its own address.
QString WithBase(const QString &html, const QUrl &base)
{
    // The address is fully encoded and HTML-escaped, so a quote or ampersand in it cannot end the
    // href attribute.
    const QString element = QStringLiteral("<base href=\"%1\">").arg(base.toString(QUrl::FullyEncoded).toHtmlEscaped());
    // Matches "<head>" or "<head ...>" but not "<header>", because attributes must follow
    // whitespace after the name.
    static const QRegularExpression head(QStringLiteral("<head(\\s[^>]*)?>"), QRegularExpression::CaseInsensitiveOption);
    const QRegularExpressionMatch found = head.match(html);
    if (!found.hasMatch())
        return element + html;
    QString result = html;
    // Inserted right after the opening tag, so it precedes every relative link the head holds.
    result.insert(found.capturedEnd(), element);
    return result;
}

} // namespace

// Builds the toolbar, the view with its own page on the given profile, and the progress bar laid
// over the view; nothing loads here, the first load waits for showEvent.
TBrowserWindow::TBrowserWindow(const bp::TOpenRequest &request, QWebEngineProfile *profile, TReport report)
    : QWidget(nullptr, Qt::Window | Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowMaximizeButtonHint
                           | Qt::WindowCloseButtonHint),
      FRequest(request),
      FReport(std::move(report))
{
    setObjectName(QStringLiteral("FormWebBrowser"));
    setWindowTitle(QStringLiteral("WebBrowser"));
    setMinimumSize(422, 160);
    resize(574, 386);

    // The style template comes from the program's resources; if it cannot be opened FTemplate
    // stays empty.
    QFile header(QStringLiteral(":/ziven/browser/HEADER"));
    if (header.open(QIODevice::ReadOnly))
        FTemplate = QString::fromUtf8(header.readAll());

    CreateActions();

    auto *bar = new QWidget(this);
    bar->setObjectName(QStringLiteral("tbrMain"));
    bar->setFixedHeight(34);
    bar->setAutoFillBackground(true);
    QPalette white = bar->palette();
    white.setColor(QPalette::Window, Qt::white);
    bar->setPalette(white);
    auto *barLayout = new QHBoxLayout(bar);
    barLayout->setContentsMargins(4, 4, 4, 4);
    barLayout->setSpacing(0);
    // Each button takes its enabled state, tooltip and shortcut from its action and shows text
    // only when the action has no icon.
    const auto button = [bar, barLayout](QAction *action) {
        auto *b = new QToolButton(bar);
        b->setDefaultAction(action);
        b->setAutoRaise(true);
        b->setFixedSize(32, 24);
        b->setCursor(Qt::PointingHandCursor);
        b->setToolButtonStyle(action->icon().isNull() ? Qt::ToolButtonTextOnly : Qt::ToolButtonIconOnly);
        barLayout->addWidget(b);
    };
    button(xctFileClose);
    barLayout->addSpacing(8);
    button(xctHistoryBack);
    button(xctHistoryForward);
    barLayout->addSpacing(8);
    button(xctFileReload);
    button(xctFileExternal);
    barLayout->addStretch();

    auto *frame = new QFrame(this);
    frame->setFrameShape(QFrame::StyledPanel);
    auto *frameLayout = new QGridLayout(frame);
    frameLayout->setContentsMargins(1, 1, 1, 1);
    FView = new QWebEngineView(frame);
    // The page uses the given profile and is parented to the view, so it is deleted with the view.
    auto *page = new QWebEnginePage(profile, FView);
    FView->setPage(page);
    // The engine would hand links of schemes it does not know to the desktop: a page must not
    // decide what the desktop starts.
    page->settings()->setUnknownUrlSchemePolicy(QWebEngineSettings::DisallowUnknownUrlSchemes);
    FProgress = new QProgressBar(frame);
    // A range of 0..0 turns the bar into an indeterminate busy indicator.
    FProgress->setRange(0, 0);
    FProgress->setTextVisible(false);
    FProgress->setFixedWidth(200);
    FProgress->hide();
    frameLayout->addWidget(FView, 0, 0);
    // Same grid cell as the view, so the bar floats centered over the page.
    frameLayout->addWidget(FProgress, 0, 0, Qt::AlignCenter);

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(bar);
    layout->addWidget(frame, 1);

    connect(page, &QWebEnginePage::loadFinished, this, &TBrowserWindow::LoadFinished);
    connect(page, &QWebEnginePage::newWindowRequested, this, &TBrowserWindow::NewWindowRequested);
    // A page gets no camera, location or notifications, and no way past a bad certificate.
    connect(page, &QWebEnginePage::featurePermissionRequested, page,
            [page](const QUrl &origin, QWebEnginePage::Feature feature) {
                // Every feature request is answered with a denial at once.
                page->setFeaturePermission(origin, feature, QWebEnginePage::PermissionDeniedByUser);
            });
    connect(page, &QWebEnginePage::certificateError, page, [](const QWebEngineCertificateError &error) {
        // rejectCertificate needs a non-const object, hence the copy of the reported error.
        QWebEngineCertificateError copy = error;
        copy.rejectCertificate();
    });
    // The toolbar's back and forward follow the engine's own actions whenever these change.
    for (QWebEnginePage::WebAction kind : {QWebEnginePage::Back, QWebEnginePage::Forward})
        connect(page->action(kind), &QAction::changed, this, &TBrowserWindow::UpdateActions);

    FDownloadTimeout.setSingleShot(true);
    // A download past its limit is given up here; the window then shows whatever the pattern and
    // template make of empty text.
    connect(&FDownloadTimeout, &QTimer::timeout, this, [this] {
        // The late result is dropped: the worker ends on its own (HttpGetText gives up after
        // three silent seconds).
        FDownload.disconnect(this);
        FDownload.setFuture(QFuture<QString>());
        DownloadDone(QString(), false);
    });
    // Sets the enabled states before anything has loaded.
    UpdateActions();
}

TBrowserWindow::~TBrowserWindow()
{
    // A download still running must not call back into a destroyed window.
    FDownload.disconnect(this);
    // Activate sets the wait cursor and LoadFinished restores it; a window destroyed mid-load
    // would otherwise leave it on.
    if (QApplication::overrideCursor())
        QApplication::restoreOverrideCursor();
}

void TBrowserWindow::CreateActions()
{
    // The tooltip is the hint, then the shortcut in parentheses with the key names Ctrl, Left and
    // Right in German, then the closing tag for the bold the hint opened, e.g.
    // "...<br><b>(Strg+R)</b>"; Alt stays as it is.
    const auto make = [this](const QString &caption, const QString &hint, const QKeySequence &key,
                             const char *iconName, QStyle::StandardPixmap fallback) {
        auto *action = new QAction(caption, this);
        action->setToolTip(hint + QLatin1Char('(') + key.toString(QKeySequence::NativeText)
                                      .replace(QLatin1String("Ctrl"), QLatin1String("Strg"))
                                      .replace(QLatin1String("Left"), QLatin1String("Links"))
                                      .replace(QLatin1String("Right"), QLatin1String("Rechts"))
                           + QStringLiteral(")</b>"));
        action->setShortcut(key);
        // WindowShortcut makes the keys work anywhere in this window, also while the view has
        // focus.
        action->setShortcutContext(Qt::WindowShortcut);
        QIcon icon = QIcon::fromTheme(QLatin1String(iconName));
        // A theme may lack the named icon; the style's standard pixmap is the fallback.
        if (icon.isNull())
            icon = style()->standardIcon(fallback);
        action->setIcon(icon);
        // Adding the action to the window makes its shortcut active within it.
        addAction(action);
        return action;
    };
    xctFileClose = make(QStringLiteral("Schließen"), QStringLiteral("WebBrowser schließen<br><b>"),
                        QKeySequence(Qt::Key_Escape), "window-close", QStyle::SP_DialogCloseButton);
    xctHistoryBack = make(QStringLiteral("Zurückgehen"), QStringLiteral("In der Historie zurückgehen<br><b>"),
                          QKeySequence(Qt::ALT | Qt::Key_Left), "go-previous", QStyle::SP_ArrowBack);
    xctHistoryForward = make(QStringLiteral("Weitergehen"), QStringLiteral("In der Historie weitergehen<br><b>"),
                             QKeySequence(Qt::ALT | Qt::Key_Right), "go-next", QStyle::SP_ArrowForward);
    xctFileReload = make(QStringLiteral("Komplette Seite laden"), QStringLiteral("Komplette Seite laden<br><b>"),
                         QKeySequence(Qt::CTRL | Qt::Key_R), "view-refresh", QStyle::SP_BrowserReload);
    xctFileExternal = make(QStringLiteral("Im Standard-Browser öffnen"),
                           QStringLiteral("Im Standard-Browser öffnen<br><b>"), QKeySequence(Qt::CTRL | Qt::Key_E),
                           "internet-web-browser", QStyle::SP_DirOpenIcon);
    xctFileClose->setObjectName(QStringLiteral("xctFileClose"));
    xctHistoryBack->setObjectName(QStringLiteral("xctHistoryBack"));
    xctHistoryForward->setObjectName(QStringLiteral("xctHistoryForward"));
    xctFileReload->setObjectName(QStringLiteral("xctFileReload"));
    xctFileExternal->setObjectName(QStringLiteral("xctFileExternal"));

    // Closing by the button or Escape reports "ok"; opening externally reports "abort".
    connect(xctFileClose, &QAction::triggered, this, [this] { CloseWith(bp::ResultOk); });
    connect(xctHistoryBack, &QAction::triggered, this, [this] { FView->back(); });
    connect(xctHistoryForward, &QAction::triggered, this, [this] { FView->forward(); });
    // Ignored while a load runs; otherwise the value itself is loaded, without pattern or
    // template.
    connect(xctFileReload, &QAction::triggered, this, [this] {
        if (FBusy)
            return;
        FBusy = true;
        FProgress->show();
        Reload();
    });
    // The launcher opens the value: it knows the desktop's handlers and shows the failure.
    connect(xctFileExternal, &QAction::triggered, this, [this] { CloseWith(bp::ResultAbort); });
}

void TBrowserWindow::UpdateActions()
{
    // A temporary file and plain text have no address of their own to open elsewhere or to reload.
    const bool external = !FRequest.Temporary && !bc::IsPlainText(FRequest.Pattern);
    xctFileExternal->setEnabled(external);
    // Reload also stays off while a load runs.
    xctFileReload->setEnabled(external && !FBusy);
    // The null check covers a call before the view exists.
    QWebEnginePage *page = FView ? FView->page() : nullptr;
    xctHistoryBack->setEnabled(page && page->action(QWebEnginePage::Back)->isEnabled());
    xctHistoryForward->setEnabled(page && page->action(QWebEnginePage::Forward)->isEnabled());
}

void TBrowserWindow::Request(const QJsonObject &request)
{
    // Commands other than close and content are ignored.
    const QString cmd = request.value(QLatin1String("cmd")).toString();
    if (cmd == bp::CmdClose) {
        CloseWith(bp::ResultOther);
    } else if (cmd == bp::CmdContent) {
        // toHtml answers later; the guard drops the answer if the window is gone by then.
        QPointer<TBrowserWindow> self(this);
        FView->page()->toHtml([self](const QString &html) {
            if (self)
                self->FReport({{QStringLiteral("event"), bp::EvContent},
                               {QStringLiteral("html"), html},
                               {QStringLiteral("title"), self->FView->page()->title()}});
        });
    }
}

// Before the first load is reported, a deactivation is not noted and an activation only sets
// FActivatedOnce, so an activation during the first load starts nothing. After it, the first
// activation ever, or any activation following a deactivation, queues Activate.
bool TBrowserWindow::event(QEvent *e)
{
    // Every return to the window loads the content again. The first load follows the showing,
    // so an activation while it runs (the window manager's at mapping) starts none.
    if (e->type() == QEvent::WindowDeactivate && FLoadedReported) {
        FWasDeactivated = true;
    } else if (e->type() == QEvent::WindowActivate) {
        const bool back = FLoadedReported && (FWasDeactivated || !FActivatedOnce);
        FActivatedOnce = true;
        FWasDeactivated = false;
        // Queued, so the load starts after the activation event has been handled; a hidden or
        // closing window starts none.
        if (back && isVisible() && !FClosing)
            QTimer::singleShot(0, this, &TBrowserWindow::Activate);
    }
    return QWidget::event(e);
}

void TBrowserWindow::showEvent(QShowEvent *e)
{
    QWidget::showEvent(e);
    // Only the first show sizes, centers and starts the load; showing again after a hide changes
    // none of them.
    if (FShown)
        return;
    FShown = true;
    const QScreen *current = screen();
    const QRect area = current ? current->availableGeometry() : QRect();
    // The stored "width|height" is fitted between the minimum and the screen's available area.
    resize(bc::StoredSize(FRequest.WSize, size(), area.size(), minimumSize()));
    if (area.isValid())
        move(area.center() - rect().center());
    // A window of a new process may otherwise open behind the one the user works in.
    QTimer::singleShot(0, this, [this] {
        raise();
        activateWindow();
    });
    // Queued after the raise, so the first load starts once the window is up.
    QTimer::singleShot(0, this, &TBrowserWindow::Activate);
}

// Picks the load by pattern: an empty pattern loads the value directly, the plain-text marker
// shows the value as page text, any other pattern downloads and cuts. FBusy stays true until
// LoadFinished, so calls in between return at once.
void TBrowserWindow::Activate()
{
    if (FBusy || FClosing)
        return;
    FBusy = true;
    FProgress->show();
    // Only one override cursor is pushed, matching the single restore in LoadFinished.
    if (!QApplication::overrideCursor())
        QApplication::setOverrideCursor(Qt::WaitCursor);
    UpdateActions();
    if (FRequest.Pattern.isEmpty())
        Reload();
    else if (bc::IsPlainText(FRequest.Pattern))
        ShowContent(FRequest.Value, false);
    else
        StartDownload();
}

void TBrowserWindow::Reload()
{
    xctFileReload->setEnabled(false);
    // Set back to true because ShowContent turns it off for downloaded text.
    FView->settings()->setAttribute(QWebEngineSettings::LocalContentCanAccessFileUrls, true);
    FView->load(UrlOf(FRequest.Value));
}

void TBrowserWindow::StartDownload()
{
    // The URL is copied into the worker, so the thread never reads the window's members.
    const QString url = FRequest.Value;
    // Drops the connection of an earlier download, so one finish cannot call DownloadDone twice.
    FDownload.disconnect(this);
    connect(&FDownload, &QFutureWatcher<QString>::finished, this, [this] {
        FDownloadTimeout.stop();
        // Stopping the timer first keeps the timeout from also calling DownloadDone.
        DownloadDone(FDownload.result(), true);
    });
    FDownload.setFuture(QtConcurrent::run([url] { return korvel::TKVIOUtils::HTTP::HttpGetText(url); }));
    FDownloadTimeout.start(DownloadTimeoutMs);
}

void TBrowserWindow::DownloadDone(const QString &text, bool inTime)
{
    Q_UNUSED(inTime)
    FTitle = bc::TitleOf(text);
    ShowContent(bc::ApplyPattern(text, FRequest.Pattern), true);
}

void TBrowserWindow::ShowContent(const QString &text, bool downloaded)
{
    // DefaultStyle applies once: the first content goes into the template whether or not it has a
    // head, then the flag is cleared and reported, so later content follows ApplyTemplate's own
    // rule.
    const bool force = FRequest.DefaultStyle;
    const QString content = bc::ApplyTemplate(FTemplate, text, force);
    if (force) {
        FRequest.DefaultStyle = false;
        FReport({{QStringLiteral("event"), bp::EvDefaultStyleUsed}});
    }
    // Downloaded text keeps the rights of its own address; only the caller's own text (a
    // macro's page) may reach local files.
    const QUrl base = downloaded ? UrlOf(FRequest.Value) : QUrl(FRequest.BaseUrl);
    FView->settings()->setAttribute(QWebEngineSettings::LocalContentCanAccessFileUrls, !downloaded);
    const QByteArray bytes = content.toUtf8();
    // The limit is 1536 * 1024 = 1,572,864 bytes, whose Base64 form is 2,097,152 bytes, the 2 MB
    // the engine accepts; e.g. 1 MB of UTF-8 goes through setHtml, 2 MB goes through a temporary
    // file.
    if (bytes.size() <= SetHtmlLimit) {
        FView->setHtml(content, base);
        return;
    }
    // The folder is made once and reused; page.html is truncated and rewritten for each large
    // content.
    if (!FLargeFolder)
        FLargeFolder = std::make_unique<QTemporaryDir>();
    QFile page(FLargeFolder->filePath(QStringLiteral("page.html")));
    if (FLargeFolder->isValid() && page.open(QIODevice::WriteOnly | QIODevice::Truncate)
        && page.write(WithBase(content, base).toUtf8()) >= 0) {
        page.close();
        // Loaded as a file, the page depends on the base element to resolve relative links against
        // its real address.
        FView->load(QUrl::fromLocalFile(page.fileName()));
    } else {
        FView->setHtml(QString(), base);
    }
}

// Runs for every finished load, successful or not: it ends the busy state, restores the cursor,
// refocuses the view and reports "loaded" with a title.
void TBrowserWindow::LoadFinished(bool ok)
{
    Q_UNUSED(ok)
    FBusy = false;
    FProgress->hide();
    if (QApplication::overrideCursor())
        QApplication::restoreOverrideCursor();
    if (isVisible() && !FClosing)
        FView->setFocus();
    UpdateActions();
    QString title = FTitle;
    if (title.isEmpty()) {
        // Without a title element the engine gives the address.
        const QString shown = FView->page()->title();
        if (shown != FView->page()->url().toString() && shown != FView->page()->url().toDisplayString()
            && !shown.startsWith(QLatin1String("about:")) && !shown.startsWith(QLatin1String("data:")))
            title = shown;
    }
    FReport({{QStringLiteral("event"), bp::EvLoaded}, {QStringLiteral("title"), title}});
    // Only the first load of a held window hides it; later loads leave it as it is.
    if (FRequest.Held && !FLoadedReported)
        QTimer::singleShot(HideDelayMs, this, &QWidget::hide);
    // Set after the held check, so that check sees the first load only.
    FLoadedReported = true;
}

// The view itself never opens the request; a qualifying link only goes to the launcher in an
// "external" report.
void TBrowserWindow::NewWindowRequested(QWebEngineNewWindowRequest &request)
{
    // Only links the user clicked leave the window, and only to web addresses: a page must not
    // decide what the desktop starts.
    if (!request.isUserInitiated())
        return;
    // Resolved against the current page, so a relative target becomes absolute.
    const QUrl url = FView->page()->url().resolved(request.requestedUrl());
    const QString scheme = url.scheme().toLower();
    if (!url.isValid() || (scheme != QLatin1String("http") && scheme != QLatin1String("https")) || url.host().isEmpty())
        return;
    FReport({{QStringLiteral("event"), bp::EvExternal}, {QStringLiteral("url"), url.toString(QUrl::FullyEncoded)}});
}

void TBrowserWindow::CloseWith(QLatin1String result)
{
    // Stored before close so that closeEvent reports it; a close by the title bar keeps the
    // default "other".
    FResult = result;
    close();
}

void TBrowserWindow::closeEvent(QCloseEvent *e)
{
    // The event is accepted every time; only the first one reports, so "closed" goes out once.
    e->accept();
    if (FClosing)
        return;
    FClosing = true;
    QString state = bp::StateNormal;
    // Minimized is checked first, then maximized, then full screen; the width and height sent are
    // the window's current ones.
    if (isMinimized())
        state = QStringLiteral("minimized");
    else if (isMaximized())
        state = QStringLiteral("maximized");
    else if (isFullScreen())
        state = QStringLiteral("fullscreen");
    FReport({{QStringLiteral("event"), bp::EvClosed},
             {QStringLiteral("result"), FResult},
             {QStringLiteral("state"), state},
             {QStringLiteral("width"), width()},
             {QStringLiteral("height"), height()}});
    // Queued, so closeEvent returns before the application quits.
    QTimer::singleShot(0, qApp, &QCoreApplication::quit);
}

} // namespace ziven
