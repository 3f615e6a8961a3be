#pragma once

#include <functional>

namespace ziven {

/// Runs slow work on a worker while the caller keeps the user interface alive.
///
/// At a time-out the waiter stops waiting and returns false; the task keeps its own state
/// (shared with the worker) and a result that arrives late is dropped, so a task that hangs
/// cannot block its caller nor write into the caller's freed state. A task that has not
/// started yet when the time-out comes never starts. Work that must reach a window after a
/// time-out has to check through a guard (QPointer) that the window still exists.
class TBackgroundRunner
{
public:
    using TProc = std::function<void()>;

    /// onStart / onStop are called on the caller's thread around every run (the busy
    /// notifications); either may be empty.
    explicit TBackgroundRunner(TProc onStart = {}, TProc onStop = {});
    ~TBackgroundRunner();

    TBackgroundRunner(const TBackgroundRunner &) = delete;
    TBackgroundRunner &operator=(const TBackgroundRunner &) = delete;

    /// Runs proc on the worker pool (on this thread when all of its threads are taken, which
    /// only tasks that hang beyond their time-out bring about) and waits,
    /// processing events, until it finished or timeoutMs (> 0) passed. True when it finished
    /// without an exception and in time.
    bool CreateBackgroundProcess(const TProc &proc, int timeoutMs = 0);

    /// Waits until every task, also those given up at their time-out, has ended; false when
    /// some still run after timeoutMs (-1: no limit).
    static bool WaitForDone(int timeoutMs = -1);

    /// The runner of the running program, or nullptr before it exists.
    static TBackgroundRunner *Current();

private:
    TProc FOnStart;
    TProc FOnStop;
};

/// Sleeps milliseconds: through the current runner (60 s limit) so that events keep flowing,
/// or plainly before one exists.
void ThreadSleep(int milliseconds);

} // namespace ziven
