#pragma once

#include <QObject>
#include <QString>

#include <memory>

namespace ziven {

/// The trimmed text between "<title>" and "</title>" (any letter case) with line breaks as
/// blanks; empty when the page has none.
QString ExtractPageTitle(const QString &page);

/// Fetches a web page's title on a worker thread. Finished comes once, on the GUI thread: with
/// the title, or empty when the page has none, could not be read, or took longer than the limit.
/// Only the first MaxBytes of the page are read. Destroying the object abandons the download:
/// the worker finishes on its own and its result goes nowhere.
class TTitleDownload : public QObject
{
    Q_OBJECT

public:
    static constexpr int TimeoutMs = 5000;
    static constexpr qint64 MaxBytes = 1024 * 1024;

    TTitleDownload(const QString &url, QObject *parent = nullptr);
    ~TTitleDownload() override;

signals:
    void Finished(const QString &title);

private:
    struct TShared;
    void Finish(const QString &title);

    std::shared_ptr<TShared> FShared;
    bool FDone = false;
};

} // namespace ziven
