#include "backgroundprocess.h"

#include <korvel/kvenvironment.h>

#include <QElapsedTimer>
#include <QThread>
#include <QThreadPool>

#include <atomic>
#include <memory>

namespace ziven {

namespace {

TBackgroundRunner *GCurrent = nullptr;

enum TState : int { tsWaiting, tsRunning, tsFinished, tsFailed, tsAbandoned };

// Shared by the waiter and the worker; whoever is last frees it.
struct TTask
{
    explicit TTask(TBackgroundRunner::TProc proc) : Proc(std::move(proc)) {}
    TBackgroundRunner::TProc Proc;
    std::atomic<int> State{tsWaiting};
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
    task->State.compare_exchange_strong(expected, result); // a late result stays dropped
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
    if (!QThreadPool::globalInstance()->tryStart([task] { Run(task); }))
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
        QThread::msleep(10);
    }
    if (FOnStop)
        FOnStop();
    return ok;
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
