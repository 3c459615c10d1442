#include "framework/routines/Termination.h"

#include <QCoreApplication>
#include <QSocketNotifier>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <unistd.h>

namespace termination {

namespace {

std::atomic<bool> requested{false};
int pipeEnds[2] = {-1, -1};

// Async-signal-safe: write(2) and errno only.
void onSigterm(int)
{
    const int saved = errno;
    const char byte = 1;
    [[maybe_unused]] const ssize_t n = ::write(pipeEnds[1], &byte, 1);
    errno = saved;
}

} // namespace

void InstallSigtermHandler()
{
    if (pipeEnds[0] >= 0 || !QCoreApplication::instance())
        return;
    if (::pipe2(pipeEnds, O_CLOEXEC | O_NONBLOCK) != 0) {
        pipeEnds[0] = pipeEnds[1] = -1;
        return;
    }
    auto *notifier = new QSocketNotifier(pipeEnds[0], QSocketNotifier::Read, QCoreApplication::instance());
    QObject::connect(notifier, &QSocketNotifier::activated, notifier, [] {
        char bytes[16];
        while (::read(pipeEnds[0], bytes, sizeof bytes) > 0) {
        }
        Request();
    });
    struct sigaction sa = {};
    sa.sa_handler = onSigterm;
    sigemptyset(&sa.sa_mask);
    sa.sa_flags = SA_RESTART;
    ::sigaction(SIGTERM, &sa, nullptr);
}

bool Requested() { return requested.load(); }

void Request()
{
    if (requested.exchange(true))
        return;
    // Every event loop returns, the one a modal box opens later among them: a run that stops
    // shows nothing that would wait for a user who is not there.
    QCoreApplication::exit(0);
}

bool KeepRunning()
{
    QCoreApplication::processEvents();
    return !Requested();
}

} // namespace termination
