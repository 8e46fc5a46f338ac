#pragma once

#include "demo_plant.h"
#include "simulated_modules.h"

#include <QString>

#include <memory>

class QObject;
class QThread;

struct SimulatorOptions {
    SimulatedPairSettings modules;
    enum class Line { Pty, Tcp } line = Line::Pty;
    QString linkPath;     // pseudo-terminal: a stable symlink to it, when not empty
    quint16 tcpPort = 0;  // TCP: 0 for a free port
    bool wireTime = false;
    Plant plant = Plant::None;
};

// Puts the bus of `modules` on a pseudo-terminal or a TCP port, owned by `owner`. Returns the
// line's address for the host (device path or "tcp://127.0.0.1:PORT"); on failure empty, with
// `error` set.
QString startBus(SimulatedModules& modules, const SimulatorOptions& options, QObject& owner,
                 QString& error);

// The simulated pair on a thread of its own, for a program that runs the station beside it: the
// station's link blocks while it waits for a reply, so the modules must answer from elsewhere.
// `modules()` lives in that thread; connect to its signals and slots, which then queue.
class SimulatorHost {
  public:
    explicit SimulatorHost(const SimulatorOptions& options);
    ~SimulatorHost();
    SimulatorHost(const SimulatorHost&) = delete;
    SimulatorHost& operator=(const SimulatorHost&) = delete;

    // Empty when the bus is up, else why not.
    const QString& error() const { return error_; }
    const QString& lineAddress() const { return lineAddress_; }
    SimulatedModules* modules() const { return modules_; }

  private:
    std::unique_ptr<QThread> thread_;
    QObject* owner_ = nullptr;
    SimulatedModules* modules_ = nullptr;
    QString lineAddress_;
    QString error_;
};
