#include "bus_port.h"

#include "simulated_modules.h"

#include <QSocketNotifier>

#include <sys/timerfd.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>

namespace {

// Longer than any command: a line that never sends CR must not grow the buffer without end.
constexpr qsizetype kMaximumFrame = 256;

// A flood far faster than any serial line (200 KiB/s), or the line's own pace with wire time.
constexpr std::chrono::milliseconds kFloodInterval{5};
constexpr qsizetype kFloodBurst = 1024;

}  // namespace

BusPort::BusPort(SimulatedModules& modules, bool wireTime, Writer writer, QObject* parent)
    : QObject(parent),
      modules_(modules),
      byteTime_(wireTime ? std::chrono::duration_cast<Clock::duration>(
                               std::chrono::duration<double>(10.0 / modules.settings().baudRate))
                         : Clock::duration::zero()),
      writer_(std::move(writer)) {
    // steady_clock is CLOCK_MONOTONIC, so due times are set on the timer as they are.
    dueTimer_ = timerfd_create(CLOCK_MONOTONIC, TFD_NONBLOCK | TFD_CLOEXEC);
    dueNotifier_ = new QSocketNotifier(dueTimer_, QSocketNotifier::Read, this);
    connect(dueNotifier_, &QSocketNotifier::activated, this, [this] {
        std::uint64_t expirations = 0;
        if (::read(dueTimer_, &expirations, sizeof expirations) == sizeof expirations) {
            sendDue();
        }
    });
    connect(&modules, &SimulatedModules::noise, this,
            [this](const QByteArray& bytes) { writer_(bytes); });
    connect(&floodTimer_, &QTimer::timeout, this, &BusPort::sendFloodBurst);
    connect(&modules, &SimulatedModules::floodingChanged, this, &BusPort::setFlooding);
    setFlooding(modules.flooding());
}

BusPort::~BusPort() {
    delete dueNotifier_;
    ::close(dueTimer_);
}

void BusPort::setFlooding(bool flooding) {
    if (flooding) {
        floodTimer_.start(kFloodInterval);
    } else {
        floodTimer_.stop();
    }
}

void BusPort::sendFloodBurst() {
    const qsizetype burst = byteTime_ == Clock::duration::zero()
                                ? kFloodBurst
                                : std::max<qsizetype>(1, qsizetype(kFloodInterval / byteTime_));
    writer_(QByteArray(burst, 'A'));
}

void BusPort::heard(const QByteArray& bytes) {
    const Clock::time_point now = Clock::now();
    for (const char byte : bytes) {
        // A byte starts on the wire when it arrives or when the byte before it has ended.
        heardUntil_ = std::max(heardUntil_, now) + byteTime_;
        frame_ += byte;
        if (byte != '\r') {
            if (frame_.size() > kMaximumFrame) {
                frame_.clear();
            }
            continue;
        }
        const std::optional<SimulatedModules::Answer> answer = modules_.hear(frame_);
        frame_.clear();
        if (!answer) {
            continue;
        }
        Clock::time_point at =
            std::max(heardUntil_, outgoing_.empty() ? heardUntil_ : outgoing_.back().at) +
            answer->delay;
        for (const char replyByte : answer->reply) {
            at += byteTime_;
            outgoing_.push_back({at, replyByte});
        }
    }
    sendDue();
}

void BusPort::sendDue() {
    const Clock::time_point now = Clock::now();
    QByteArray bytes;
    while (!outgoing_.empty() && outgoing_.front().at <= now) {
        bytes += outgoing_.front().byte;
        outgoing_.pop_front();
    }
    if (!bytes.isEmpty()) {
        writer_(bytes);
    }
    armTimer();
}

void BusPort::armTimer() {
    if (outgoing_.empty()) {
        return;
    }
    const auto due = std::chrono::duration_cast<std::chrono::nanoseconds>(
        outgoing_.front().at.time_since_epoch());
    itimerspec setting{};
    setting.it_value.tv_sec = std::max<std::int64_t>(0, due.count() / 1'000'000'000);
    // A zero time would disarm the timer; a time gone by fires at once.
    setting.it_value.tv_nsec = std::max<long>(1, long(due.count() % 1'000'000'000));
    timerfd_settime(dueTimer_, TFD_TIMER_ABSTIME, &setting, nullptr);
}
