/*
 * Prepares a copy of a command list on a worker thread and hands it back. Finish is called either
 * directly or by the worker's queued notice on the owner's thread; it waits for the result and
 * gives it to the list.
 */
#include "commandlistpreparer.h"

#include <QMetaObject>

namespace ziven {

TCommandListPreparer::TCommandListPreparer(TCommandList &list)
    : FList(list)
{
}

TCommandListPreparer::~TCommandListPreparer()
{
    if (FResult.valid())
        FResult.wait();
}

void TCommandListPreparer::Start()
{
    Finish();
    if (FList.IsPrepared())
        return;
    FSnapshot = FList;
    const unsigned generation = ++FGeneration;
    FResult = std::async(std::launch::async, [this, copy = FSnapshot, generation]() mutable {
        copy.Prepare();
        // The destructor waits for this thread, so the receiver is still there.
        QMetaObject::invokeMethod(
            &FReceiver,
            [this, generation] {
                // A notice from an earlier Start finds a newer generation and is dropped.
                if (generation == FGeneration)
                    Finish();
            },
            Qt::QueuedConnection);
        return copy;
    });
}

void TCommandListPreparer::Finish()
{
    if (!FResult.valid())
        return;
    FList.AdoptPrepared(FSnapshot, FResult.get());
    FSnapshot.Clear();
}

} // namespace ziven
