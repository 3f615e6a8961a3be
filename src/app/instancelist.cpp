/*
 * Keeps a list of entries, each made of an origin, a description and a guarded object pointer, and
 * emits Changed after every change. Add connects each object's destroyed signal to Forget, so an
 * entry leaves the list when its object goes. Remove and the destructor disconnect first, so that
 * deleting the object does not call Forget on a list they are changing; Remove deletes later, the
 * destructor at once.
 */
#include "instancelist.h"

namespace ziven {

TInstanceList::TInstanceList(QObject *parent) : QObject(parent) {}

TInstanceList::~TInstanceList()
{
    for (const TInstanceItem &item : std::as_const(FItems)) {
        if (item.Reference) {
            // Disconnected before the delete, so Forget is not called while this loop walks
            // FItems.
            item.Reference->disconnect(this);
            delete item.Reference.data();
        }
    }
}

void TInstanceList::Add(const QString &origin, const QString &description, QObject *reference)
{
    // Duplicates and null references are accepted; a null reference has no destroyed connection.
    FItems.append({origin, description, reference});
    if (reference)
        connect(reference, &QObject::destroyed, this, [this](QObject *gone) { Forget(gone); });
    emit Changed();
}

void TInstanceList::SetDescription(const QObject *reference, const QString &description)
{
    for (TInstanceItem &item : FItems) {
        // A null reference matches nothing; only the first matching entry changes.
        if (reference && item.Reference == reference) {
            item.Description = description;
            emit Changed();
            return;
        }
    }
}

void TInstanceList::Remove(qsizetype index)
{
    if (index < 0 || index >= FItems.size())
        return;
    // Taken out as a copy, so the entry is gone before the object is scheduled for deletion.
    const TInstanceItem item = FItems.takeAt(index);
    if (item.Reference) {
        item.Reference->disconnect(this);
        item.Reference->deleteLater();
    }
    emit Changed();
}

void TInstanceList::Clear()
{
    // Removes from the end, so every index stays valid; Changed is emitted once per entry.
    while (!FItems.isEmpty())
        Remove(FItems.size() - 1);
}

void TInstanceList::Forget(QObject *reference)
{
    for (qsizetype i = 0; i < FItems.size(); ++i) {
        // An entry whose guard is already null also matches. Each destroyed signal removes at most
        // one entry, the first one that matches.
        if (FItems.at(i).Reference == reference || FItems.at(i).Reference.isNull()) {
            FItems.removeAt(i);
            emit Changed();
            return;
        }
    }
}

} // namespace ziven

// Compiled here, not in the library's shared moc unit, so programs that use none of this
// (zvmrun) do not link it in.
#include "moc_instancelist.cpp"
