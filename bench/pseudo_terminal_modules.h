#pragma once

// Modules played by a benchmark itself on the master side of a pseudo-terminal, so that it sees
// every frame the station sends and when: a thread of their own splits what comes at CR and
// hands each frame to answer(), which replies with write().

#include "fieldio/dcon_codec.h"

#include <QString>

#include <fcntl.h>
#include <poll.h>
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

namespace bench {

class PseudoTerminalModules {
  public:
    using Clock = std::chrono::steady_clock;

    PseudoTerminalModules() {
        master_ = posix_openpt(O_RDWR | O_NOCTTY);
        if (master_ < 0 || grantpt(master_) != 0 || unlockpt(master_) != 0) {
            return;
        }
        line_ = QString::fromLocal8Bit(ptsname(master_));
        // Held open so that the master never reads end-of-file between the station's opens.
        slave_ = ::open(ptsname(master_), O_RDWR | O_NOCTTY);
    }
    virtual ~PseudoTerminalModules() {
        stop();
        ::close(slave_);
        ::close(master_);
    }
    PseudoTerminalModules(const PseudoTerminalModules&) = delete;
    PseudoTerminalModules& operator=(const PseudoTerminalModules&) = delete;

    // The station's line; empty when no pseudo-terminal could be had.
    QString line() const { return slave_ >= 0 ? line_ : QString(); }
    void start() {
        thread_ = std::thread([this] { serve(); });
    }

  protected:
    // One whole frame, CR included, and when its last byte was read.
    virtual void answer(const QByteArray& frame, Clock::time_point received) = 0;

    void write(const QByteArray& reply) {
        for (qsizetype sent = 0; sent < reply.size();) {
            const ssize_t count = ::write(master_, reply.constData() + sent, reply.size() - sent);
            if (count <= 0) {
                return;
            }
            sent += count;
        }
    }

    // For the destructor of a derived class: no answer() may run once its members are gone.
    void stop() {
        stop_ = true;
        if (thread_.joinable()) {
            thread_.join();
        }
    }

  private:
    void serve() {
        QByteArray frame;
        while (!stop_) {
            pollfd ready{master_, POLLIN, 0};
            if (::poll(&ready, 1, 100) <= 0) {
                continue;
            }
            char bytes[256];
            const ssize_t count = ::read(master_, bytes, sizeof bytes);
            for (ssize_t i = 0; i < count; ++i) {
                frame += bytes[i];
                if (bytes[i] == dcon::kTerminator) {
                    answer(frame, Clock::now());
                    frame.clear();
                }
            }
        }
    }

    int master_ = -1;
    int slave_ = -1;
    QString line_;
    std::thread thread_;
    std::atomic<bool> stop_ = false;
};

// The value below which `fraction` of `values` lie; 0 for none.
inline double percentile(std::vector<double> values, double fraction) {
    if (values.empty()) {
        return 0;
    }
    std::sort(values.begin(), values.end());
    return values[std::min(values.size() - 1, size_t(fraction * double(values.size())))];
}

}  // namespace bench
