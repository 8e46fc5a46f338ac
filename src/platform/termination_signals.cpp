/*
 * Carries signals from an asynchronous handler to a callback through a non-blocking pipe. The
 * handler has no object to reach, so the write end and the earlier signal actions are file-level
 * variables, which a second instance would overwrite. The constructor has the pipe and its
 * notifier ready before it installs the handler, and the destructor takes them down in reverse.
 */
#include "platform/termination_signals.h"

#include <QSocketNotifier>

#include <fcntl.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <csignal>
#include <stdexcept>

namespace {

constexpr std::array kSignals{SIGTERM, SIGINT, SIGHUP};

// Written by the handler, so plain: volatile sig_atomic_t is all a handler may touch.
volatile sig_atomic_t writeEnd = -1;
std::array<struct sigaction, kSignals.size()> previousActions{};

void onSignal(int signal) {
    // write may change errno, and the interrupted code may be about to read its own.
    const int savedErrno = errno;
    const unsigned char number = static_cast<unsigned char>(signal);
    // A full pipe already holds a wake-up; losing this byte loses nothing.
    [[maybe_unused]] const ssize_t written = ::write(writeEnd, &number, 1);
    errno = savedErrno;
}

}  // namespace

TerminationSignals::TerminationSignals(std::function<void(int signal)> received)
    : received_(std::move(received)) {
    int ends[2];
    if (::pipe2(ends, O_CLOEXEC | O_NONBLOCK) != 0) {
        throw std::runtime_error("no pipe for the termination signals");
    }
    readEnd_ = ends[0];
    writeEnd = ends[1];
    notifier_ = std::make_unique<QSocketNotifier>(readEnd_, QSocketNotifier::Read);
    QObject::connect(notifier_.get(), &QSocketNotifier::activated, notifier_.get(),
                     [this] { drain(); });
    struct sigaction action {};
    action.sa_handler = onSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    for (std::size_t i = 0; i < kSignals.size(); ++i) {
        ::sigaction(kSignals[i], &action, &previousActions[i]);
    }
}

TerminationSignals::~TerminationSignals() {
    // The handlers go first: a signal after the close would write to a descriptor that is gone or
    // reused.
    for (std::size_t i = 0; i < kSignals.size(); ++i) {
        ::sigaction(kSignals[i], &previousActions[i], nullptr);
    }
    notifier_.reset();
    ::close(writeEnd);
    writeEnd = -1;
    ::close(readEnd_);
}

void TerminationSignals::drain() {
    unsigned char numbers[16];
    for (;;) {
        const ssize_t count = ::read(readEnd_, numbers, sizeof numbers);
        // An emptied pipe gives -1 here instead of blocking, which ends the loop.
        if (count <= 0) {
            return;
        }
        for (ssize_t i = 0; i < count; ++i) {
            received_(numbers[i]);
        }
    }
}
