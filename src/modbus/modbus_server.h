#pragma once

#include "modbus/modbus_image.h"
#include "model/event_kind.h"
#include "model/modbus_settings.h"

#include <QObject>
#include <QString>

#include <chrono>
#include <memory>

// The station as a Modbus TCP server. An accepting thread and one thread per client (so a slow
// or broken client holds up only itself) answer from the image the station last set; they never
// wait for the event thread nor the bus. Writes that switch an output are handed to the event
// thread as switchRequested.
//
// Discrete inputs 0-15 are the inputs (exception 04 before the first good read); coils 0-15 the
// outputs; input registers 0-9 the image (see ModbusImage). Functions 1, 2, 4, 5 and 15 only.
class ModbusServer : public QObject {
    Q_OBJECT

  public:
    static constexpr int kMaxClients = 16;
    static constexpr std::chrono::seconds kIdleTimeout{60};
    static constexpr std::chrono::seconds kListenRetry{10};
    // Input registers 0-9.
    static constexpr int kInputRegisters = 10;

    // `started` is Start's moment, for the seconds since Start. The timings are for tests.
    ModbusServer(const ModbusSettings& settings, std::chrono::steady_clock::time_point started,
                 QObject* parent = nullptr, std::chrono::milliseconds idleTimeout = kIdleTimeout,
                 std::chrono::milliseconds listenRetry = kListenRetry);
    ~ModbusServer() override;
    ModbusServer(const ModbusServer&) = delete;
    ModbusServer& operator=(const ModbusServer&) = delete;

    // Starts listening (and retrying while that fails) on the accepting thread.
    void start();
    // Any thread.
    void update(const ModbusImage& image);
    ModbusImage image() const;

    // Why `settings` cannot be listened on now (bound and let go at once); empty when it can.
    static QString listenProblem(const ModbusSettings& settings);

  signals:
    // A listen failure (once per outage) and listening again; for the status line.
    void told(const QString& text, NoticeKind kind);
    // An allowed client's write that changes output `channel` of a manual channel; `by` is
    // "modbus <client address>".
    void switchRequested(int channel, bool on, const QString& by);

  private:
    class Threads;
    std::unique_ptr<Threads> threads_;
};
