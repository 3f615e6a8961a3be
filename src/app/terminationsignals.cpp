#include "terminationsignals.h"

#include <QSocketNotifier>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <unistd.h>

namespace ziven {

namespace {

constexpr int HandledSignals[] = {SIGTERM, SIGINT, SIGHUP};

// The handler may only write to a pipe; the notifier reads it on the GUI thread.
int GPipe[2] = {-1, -1};
std::atomic<bool> GPending{false};

extern "C" void OnTerminationSignal(int signalNumber)
{
    if (GPending.exchange(true)) {
        // Asked again: the orderly end did not come (or hangs); end now.
        std::signal(signalNumber, SIG_DFL);
        std::raise(signalNumber);
        return;
    }
    const int savedErrno = errno;
    const char byte = char(signalNumber);
    [[maybe_unused]] const ssize_t written = ::write(GPipe[1], &byte, 1);
    errno = savedErrno;
}

void SetHandler(void (*handler)(int))
{
    struct sigaction action = {};
    action.sa_handler = handler;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    for (int signalNumber : HandledSignals)
        sigaction(signalNumber, &action, nullptr);
}

} // namespace

TTerminationSignals::TTerminationSignals(QObject *parent)
    : QObject(parent)
{
    if (GPipe[0] >= 0 || ::pipe2(GPipe, O_CLOEXEC | O_NONBLOCK) != 0)
        return; // another object has the handlers, or no pipe: the default actions stay
    GPending = false;
    FNotifier = new QSocketNotifier(GPipe[0], QSocketNotifier::Read, this);
    connect(FNotifier, &QSocketNotifier::activated, this, &TTerminationSignals::ReadPending);
    SetHandler(OnTerminationSignal);
}

TTerminationSignals::~TTerminationSignals()
{
    if (!FNotifier)
        return;
    SetHandler(SIG_DFL);
    delete FNotifier;
    ::close(GPipe[0]);
    ::close(GPipe[1]);
    GPipe[0] = GPipe[1] = -1;
}

void TTerminationSignals::ReadPending()
{
    char bytes[16];
    ssize_t count = 0;
    while ((count = ::read(GPipe[0], bytes, sizeof bytes)) > 0) {
        for (ssize_t i = 0; i < count; ++i)
            emit Requested(int(bytes[i]));
    }
}

} // namespace ziven
