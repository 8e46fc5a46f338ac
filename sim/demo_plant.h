#pragma once

#include <QObject>
#include <QString>

#include <array>
#include <chrono>
#include <cstdint>
#include <optional>

class QTimer;
class SimulatedModules;

// Plant models that answer the output module through the input module.
enum class Plant { None, Demo };
std::optional<Plant> plantFromName(const QString& name);  // "none", "demo"

// The pumping station of the demo workbook. The inlet valve (output 2), the outlet valve
// (output 3) and the dosing pump (output 11) show on their inputs one second after their output
// changes. The tank starts half full; it fills by 5 % a second for each running pump (outputs 0
// and 1) and empties by 5 % a second while the outlet valve stands open (input 3). Input 4
// ("Tank level HIGH") is on from 90 % up, input 5 ("Tank level LOW") at 10 % and below. The
// plant writes an input only when its own model changes it, so an input forced by hand stays
// until then.
class DemoPlant : public QObject {
    Q_OBJECT

  public:
    static constexpr std::chrono::milliseconds kTick{100};
    static constexpr std::chrono::milliseconds kFollowDelay{1000};

    // Follows `modules` from now on, on a timer of its own in their thread.
    explicit DemoPlant(SimulatedModules& modules, QObject* parent = nullptr);

    // Lets `elapsed` of plant time pass (the timer calls it every tick; tests call it directly).
    void advance(std::chrono::milliseconds elapsed);
    double tankLevel() const { return tankLevel_; }

  private:
    void outputsChanged(std::uint16_t word);

    struct Follower {
        int channel;
        std::optional<std::chrono::milliseconds> due;
        bool value = false;
    };

    SimulatedModules& modules_;
    QTimer* timer_ = nullptr;
    std::chrono::milliseconds now_{0};
    std::uint16_t outputs_ = 0;
    std::array<Follower, 3> followers_{{{2, {}}, {3, {}}, {11, {}}}};
    double tankLevel_ = 50.0;
    bool high_ = false;
    bool low_ = false;
};

// Starts `plant` on `modules`, owned by `owner` (in the modules' thread).
void attachPlant(Plant plant, SimulatedModules& modules, QObject& owner);
