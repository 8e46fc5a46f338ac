#pragma once

#include <QByteArray>
#include <QObject>
#include <QTimer>

#include <chrono>
#include <deque>
#include <functional>

class QSocketNotifier;
class SimulatedModules;

// One connection to the bus: splits the bytes heard into frames at CR, lets the modules answer,
// and sends each answer when it is due. With wire-time emulation every byte takes ten bit times
// at the bus's baud rate, both the command heard and the reply sent; each byte leaves at its due
// time to the microsecond (a timerfd, where a QTimer would round up to whole milliseconds).
class BusPort : public QObject {
    Q_OBJECT

  public:
    using Clock = std::chrono::steady_clock;
    using Writer = std::function<void(const QByteArray&)>;

    BusPort(SimulatedModules& modules, bool wireTime, Writer writer, QObject* parent = nullptr);
    ~BusPort() override;
    BusPort(const BusPort&) = delete;
    BusPort& operator=(const BusPort&) = delete;

    // Bytes that have just arrived from the host.
    void heard(const QByteArray& bytes);

  private:
    struct Due {
        Clock::time_point at;
        char byte;
    };

    void sendDue();
    void armTimer();
    // While a module floods: one burst of bytes without CR per tick of floodTimer_.
    void setFlooding(bool flooding);
    void sendFloodBurst();

    SimulatedModules& modules_;
    Clock::duration byteTime_;
    Writer writer_;
    QByteArray frame_;
    // When the command being heard ends on the emulated wire.
    Clock::time_point heardUntil_{};
    std::deque<Due> outgoing_;
    int dueTimer_ = -1;  // timerfd set to the time the first outgoing byte is due
    QSocketNotifier* dueNotifier_ = nullptr;
    QTimer floodTimer_;
};
