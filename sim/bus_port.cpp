#include "bus_port.h"

#include "simulated_modules.h"

#include <algorithm>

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
    timer_.setSingleShot(true);
    timer_.setTimerType(Qt::PreciseTimer);
    connect(&timer_, &QTimer::timeout, this, &BusPort::sendDue);
    connect(&modules, &SimulatedModules::noise, this,
            [this](const QByteArray& bytes) { writer_(bytes); });
    connect(&floodTimer_, &QTimer::timeout, this, &BusPort::sendFloodBurst);
    connect(&modules, &SimulatedModules::floodingChanged, this, &BusPort::setFlooding);
    setFlooding(modules.flooding());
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
    const auto wait =
        std::chrono::ceil<std::chrono::milliseconds>(outgoing_.front().at - Clock::now());
    timer_.start(std::max(wait, std::chrono::milliseconds(0)));
}
