/*
 * Closes the loop from the modules' outputs back to their inputs. outputsChanged() only records
 * what changed and when it falls due; advance() later writes the inputs and moves the tank level.
 * Time is now_, which advance() alone moves on, so the model runs without reference to the wall
 * clock.
 */
#include "demo_plant.h"

#include "simulated_modules.h"

#include <QTimer>

#include <algorithm>

namespace {

constexpr int kPumpChannels[] = {0, 1};
constexpr int kOutletValveInput = 3;
constexpr int kHighInput = 4;
constexpr int kLowInput = 5;
constexpr double kPercentPerSecond = 5.0;
constexpr double kHighLevel = 90.0;
constexpr double kLowLevel = 10.0;

bool bit(std::uint16_t word, int channel) {
    return (word >> channel) & 1U;
}

}  // namespace

std::optional<Plant> plantFromName(const QString& name) {
    if (name == QLatin1String("none")) {
        return Plant::None;
    }
    if (name == QLatin1String("demo")) {
        return Plant::Demo;
    }
    return std::nullopt;
}

// Starts from the present outputs, so those already on do not count as changes.
DemoPlant::DemoPlant(SimulatedModules& modules, QObject* parent)
    : QObject(parent), modules_(modules), outputs_(modules.outputs()) {
    connect(&modules, &SimulatedModules::outputsChanged, this, &DemoPlant::outputsChanged);
    timer_ = new QTimer(this);
    timer_->setInterval(kTick);
    connect(timer_, &QTimer::timeout, this, [this] { advance(kTick); });
    timer_->start();
}

void DemoPlant::outputsChanged(std::uint16_t word) {
    for (Follower& follower : followers_) {
        if (bit(word, follower.channel) != bit(outputs_, follower.channel)) {
            follower.value = bit(word, follower.channel);
            // A further change restarts the delay and replaces the value. An output on at 0 ms and
            // off at 400 ms gives a single write, off, at 1400 ms.
            follower.due = now_ + kFollowDelay;
        }
    }
    outputs_ = word;
}

void DemoPlant::advance(std::chrono::milliseconds elapsed) {
    now_ += elapsed;
    for (Follower& follower : followers_) {
        if (follower.due && *follower.due <= now_) {
            follower.due.reset();
            modules_.setInput(follower.channel, follower.value);
        }
    }

    const int running = int(std::count_if(std::begin(kPumpChannels), std::end(kPumpChannels),
                                          [this](int channel) { return bit(outputs_, channel); }));
    // Reads the input, not the output, so the tank also drains when the valve input is forced by
    // hand.
    const int draining = bit(modules_.inputs(), kOutletValveInput) ? 1 : 0;
    const double seconds = std::chrono::duration<double>(elapsed).count();
    // Two pumps with the valve shut add 2 * 5 * 0.1 = 1 % per 100 ms tick.
    tankLevel_ =
        std::clamp(tankLevel_ + (running - draining) * kPercentPerSecond * seconds, 0.0, 100.0);
    if (const bool high = tankLevel_ >= kHighLevel; high != high_) {
        high_ = high;
        modules_.setInput(kHighInput, high);
    }
    if (const bool low = tankLevel_ <= kLowLevel; low != low_) {
        low_ = low;
        modules_.setInput(kLowInput, low);
    }
}

void attachPlant(Plant plant, SimulatedModules& modules, QObject& owner) {
    if (plant == Plant::Demo) {
        new DemoPlant(modules, &owner);
    }
}
