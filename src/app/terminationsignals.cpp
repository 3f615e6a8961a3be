#include "terminationsignals.h"

#include <QSocketNotifier>

#include <atomic>
#include <iterator>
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

struct sigaction GPrevious[std::size(HandledSignals)];
bool GTaken[std::size(HandledSignals)] = {};

void TakeSignals()
{
    struct sigaction action = {};
    action.sa_handler = OnTerminationSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    for (size_t i = 0; i < std::size(HandledSignals); ++i) {
        sigaction(HandledSignals[i], nullptr, &GPrevious[i]);
        // A signal ignored from the start (nohup) stays ignored.
        GTaken[i] = GPrevious[i].sa_handler != SIG_IGN;
        if (GTaken[i])
            sigaction(HandledSignals[i], &action, nullptr);
    }
}

void GiveSignalsBack()
{
    for (size_t i = 0; i < std::size(HandledSignals); ++i)
        if (GTaken[i])
            sigaction(HandledSignals[i], &GPrevious[i], nullptr);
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
    TakeSignals();
}

TTerminationSignals::~TTerminationSignals()
{
    if (!FNotifier)
        return;
    GiveSignalsBack();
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

// Compiled here, not in the library's shared moc unit, so programs that use none of this
// (zvmrun) do not link it in.
#include "moc_terminationsignals.cpp"
