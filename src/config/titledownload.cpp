/*
 * Implements the page title fetch. The constructor starts the download through QtConcurrent and
 * also starts a single-shot timer of TimeoutMs. Whichever of the two reports first calls Finish,
 * which emits once and sets the shared cancel flag that the worker's progress callback reads. The
 * destructor sets the same flag, so an abandoned worker stops reading early.
 */
#include "titledownload.h"

#include "limitedlineedit.h"

#include <korvel/kviohttp.h>
#include <korvel/textencoding.h>
#include <script/api/zvtext.h>

#include <QBuffer>
#include <QFutureWatcher>
#include <QTimer>
#include <QtConcurrent/QtConcurrentRun>

#include <atomic>

namespace ziven {

struct TTitleDownload::TShared
{
    std::atomic<bool> Cancel{false};
};

QString ExtractPageTitle(const QString &page)
{
    return LineBreaksToBlanks(ScriptBetween(page, QStringLiteral("<title>"), QStringLiteral("</title>"),
                                            Qt::CaseInsensitive))
        .trimmed();
}

TTitleDownload::TTitleDownload(const QString &url, QObject *parent)
    : QObject(parent), FShared(std::make_shared<TShared>())
{
    auto *watcher = new QFutureWatcher<QString>(this);
    // The watcher is a child of this object, so its finished signal cannot reach an object that
    // has been destroyed.
    connect(watcher, &QFutureWatcher<QString>::finished, this, [this, watcher] { Finish(watcher->result()); });
    // The worker holds only the shared flag: it may outlive this object and the window.
    watcher->setFuture(QtConcurrent::run([url, shared = FShared] {
        QBuffer page;
        page.open(QIODevice::WriteOnly);
        try {
            korvel::TKVIOUtils::HTTP::HttpRequest(url, korvel::hmGet, {}, &page, {}, korvel::hctPlain,
                                                  [&shared](qint64 received, bool &cancel) {
                                                      // Reading stops once MaxBytes have arrived, or once
                                                      // Finish or the destructor has set Cancel.
                                                      cancel = shared->Cancel.load() || received >= MaxBytes;
                                                  });
        } catch (const std::exception &) {
            // Any exception from the request turns into an empty title.
            return QString();
        }
        // A page cut at the limit still gives its title.
        return ExtractPageTitle(korvel::DecodeAnsi(page.data().left(MaxBytes)));
    }));
    QTimer::singleShot(TimeoutMs, this, [this] { Finish(QString()); });
}

TTitleDownload::~TTitleDownload()
{
    FShared->Cancel = true;
}

void TTitleDownload::Finish(const QString &title)
{
    // FDone turns the later of timer and worker into a no-op; for example, a title that arrives
    // after the 5000 ms timeout is dropped.
    if (FDone)
        return;
    FDone = true;
    FShared->Cancel = true;
    emit Finished(title);
}

} // namespace ziven
