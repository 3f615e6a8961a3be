#include "backgroundprocess.h"

#include <korvel/kvenvironment.h>

#include <QElapsedTimer>
#include <QThread>
#include <QThreadPool>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>

namespace ziven {

namespace {

TBackgroundRunner *GCurrent = nullptr;

// A pool of its own: its tasks mostly wait (downloads, sleeps, file scans) rather than compute,
// so it is not sized by the cores; and a task given up at its time-out may hold its thread
// for long. Were it full, a task would run on the caller's thread beyond any time-out.
constexpr int PoolThreads = 32;

QThreadPool &Pool()
{
    struct TPool : QThreadPool
    {
        TPool() { setMaxThreadCount(PoolThreads); }
    };
    static TPool pool;
    return pool;
}

enum TState : int { tsWaiting, tsRunning, tsFinished, tsFailed, tsAbandoned };

// Shared by the waiter and the worker; whoever is last frees it.
struct TTask
{
    explicit TTask(TBackgroundRunner::TProc proc) : Proc(std::move(proc)) {}
    TBackgroundRunner::TProc Proc;
    std::atomic<int> State{tsWaiting};
    // Wakes the waiter as soon as the task is over, instead of at its next look.
    std::mutex Lock;
    std::condition_variable Over;

    bool Ended() const
    {
        const int state = State.load();
        return state == tsFinished || state == tsFailed;
    }
};

void Run(const std::shared_ptr<TTask> &task)
{
    int expected = tsWaiting;
    if (!task->State.compare_exchange_strong(expected, tsRunning))
        return; // abandoned before it started
    int result = tsFinished;
    try {
        task->Proc();
    } catch (...) {
        result = tsFailed;
    }
    expected = tsRunning;
    {
        std::lock_guard<std::mutex> lock(task->Lock);
        task->State.compare_exchange_strong(expected, result); // a late result stays dropped
    }
    task->Over.notify_all();
}

} // namespace

TBackgroundRunner::TBackgroundRunner(TProc onStart, TProc onStop)
    : FOnStart(std::move(onStart)), FOnStop(std::move(onStop))
{
    GCurrent = this;
}

TBackgroundRunner::~TBackgroundRunner()
{
    if (GCurrent == this)
        GCurrent = nullptr;
}

TBackgroundRunner *TBackgroundRunner::Current()
{
    return GCurrent;
}

bool TBackgroundRunner::CreateBackgroundProcess(const TProc &proc, int timeoutMs)
{
    if (FOnStart)
        FOnStart();
    auto task = std::make_shared<TTask>(proc);
    if (!Pool().tryStart([task] { Run(task); }))
        Run(task);
    QElapsedTimer timer;
    timer.start();
    bool ok = false;
    for (;;) {
        const int state = task->State.load();
        if (state == tsFinished || state == tsFailed) {
            ok = state == tsFinished;
            break;
        }
        if (timeoutMs > 0 && timer.elapsed() > timeoutMs) {
            int expected = tsWaiting;
            if (!task->State.compare_exchange_strong(expected, tsAbandoned)) {
                expected = tsRunning;
                if (!task->State.compare_exchange_strong(expected, tsAbandoned)) {
                    // It finished in the last instant.
                    ok = task->State.load() == tsFinished;
                    break;
                }
            }
            break;
        }
        korvel::TKVEnvironment::ProcessMessages(0);
        // Events are looked at every 10 ms at least; the end of the task is seen at once.
        std::unique_lock<std::mutex> lock(task->Lock);
        task->Over.wait_for(lock, std::chrono::milliseconds(10), [&task] { return task->Ended(); });
    }
    if (FOnStop)
        FOnStop();
    return ok;
}

bool TBackgroundRunner::WaitForDone(int timeoutMs)
{
    return Pool().waitForDone(timeoutMs);
}

void ThreadSleep(int milliseconds)
{
    if (milliseconds <= 0)
        return;
    if (TBackgroundRunner *runner = TBackgroundRunner::Current()) {
        runner->CreateBackgroundProcess([milliseconds] { QThread::msleep(static_cast<unsigned long>(milliseconds)); },
                                        60000);
        return;
    }
    QThread::msleep(static_cast<unsigned long>(milliseconds));
}

} // namespace ziven
