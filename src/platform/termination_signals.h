#pragma once

#include <functional>
#include <memory>

class QSocketNotifier;

// SIGTERM, SIGINT and SIGHUP, which a service manager, a shutdown, Ctrl-C and a closed terminal
// send, turned into a call on the event thread: the handler only writes the signal's number into
// a pipe, and the pipe's read end wakes the event loop. One instance at a time; the signals'
// earlier handling comes back when it goes.
class TerminationSignals {
  public:
    explicit TerminationSignals(std::function<void(int signal)> received);
    ~TerminationSignals();
    TerminationSignals(const TerminationSignals&) = delete;
    TerminationSignals& operator=(const TerminationSignals&) = delete;

  private:
    void drain();

    std::function<void(int)> received_;
    int readEnd_ = -1;
    std::unique_ptr<QSocketNotifier> notifier_;
};
