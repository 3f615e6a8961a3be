#pragma once

#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>

namespace ziven {

/// A tool window held open from the tray menu "Instanzen".
struct TInstanceItem
{
    QString Origin;             ///< kind of window, e.g. "WebBrowser"
    QString Description;        ///< the window's title
    QPointer<QObject> Reference; ///< the window; owned by the list
};

/// The held tool windows, in the order they were added. The list owns the windows: removing
/// an entry (or clearing the list) frees its window; a window that is destroyed elsewhere
/// leaves the list by itself.
class TInstanceList : public QObject
{
    Q_OBJECT

public:
    explicit TInstanceList(QObject *parent = nullptr);
    ~TInstanceList() override;

    /// Takes ownership of reference. The adder then sends its notification.
    void Add(const QString &origin, const QString &description, QObject *reference);
    qsizetype Count() const { return FItems.size(); }
    const TInstanceItem &Item(qsizetype index) const { return FItems.at(index); }
    /// Renames the entry of reference (a window that learns its title after it was added).
    void SetDescription(const QObject *reference, const QString &description);
    /// Removes the entry and frees its window (later, so a window may ask for its own removal).
    void Remove(qsizetype index);
    void Clear();

signals:
    void Changed();

private:
    void Forget(QObject *reference);

    QList<TInstanceItem> FItems;
};

} // namespace ziven
