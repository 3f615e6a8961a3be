#pragma once

#include "commandlist.h"

#include <QObject>

#include <future>

namespace ziven {

/// Sorts a command list and builds its filter's search texts on a worker thread, so that neither
/// loading nor the first keystroke after it waits for the sort. The worker prepares a snapshot
/// (a copy that shares the items); the result replaces the list's contents only when the list did
/// not change meanwhile, else the next filter sorts the list as usual.
class TCommandListPreparer
{
public:
    explicit TCommandListPreparer(TCommandList &list);
    ~TCommandListPreparer();
    TCommandListPreparer(const TCommandListPreparer &) = delete;
    TCommandListPreparer &operator=(const TCommandListPreparer &) = delete;

    /// Call after loading or changing the list. The result is taken over on this object's thread
    /// as soon as it is ready (or by Finish, whichever comes first).
    void Start();
    /// Waits for a running preparation and takes its result over; call before filtering.
    void Finish();

private:
    TCommandList &FList;
    TCommandList FSnapshot;
    std::future<TCommandList> FResult;
    unsigned FGeneration = 0;
    QObject FReceiver; // takes the worker's "ready" on the owner's thread; declared last, gone first
};

} // namespace ziven
