#pragma once

#include "fieldio/dcon_codec.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QObject>
#include <QString>

#include <chrono>
#include <cstdint>
#include <optional>

// How a simulated module misbehaves.
enum class Fault {
    None,
    NoReply,      // stays silent
    Delay,        // answers after the fault's delay
    BadChecksum,  // answers with a wrong checksum (one appended when checksums are off)
    Garbage,      // answers with bytes that are no reply
    Refuse,       // answers "?AA" to everything
    Ignore,       // answers "!AA" to output commands and leaves the outputs as they are
    Flood,        // answers nothing and fills the bus with bytes that never end in CR, unasked
};

// The control channel's name of a fault ("silent", "checksum", ...) and back.
QString faultName(Fault fault);
std::optional<Fault> faultFromName(const QString& name);

struct ModuleSettings {
    int address = 1;
    bool checksum = false;
};

struct SimulatedPairSettings {
    ModuleSettings input{1, false};
    ModuleSettings output{2, false};
    int baudRate = 9600;  // of the bus: what $AA2 tells, and the pace of wire-time emulation
};

// One 7051 input module and one 7043 output module on one bus: their inputs, outputs and faults,
// and their answers to the commands heard on the bus. Lives in one thread; other threads reach it
// through its slots and signals.
class SimulatedModules : public QObject {
    Q_OBJECT

  public:
    enum class Module { Input, Output };

    explicit SimulatedModules(const SimulatedPairSettings& settings, QObject* parent = nullptr);

    const SimulatedPairSettings& settings() const { return settings_; }
    bool flooding() const { return input_.fault == Fault::Flood || output_.fault == Fault::Flood; }
    bool linePlugged() const { return linePlugged_; }
    std::uint16_t inputs() const { return inputs_; }
    std::uint16_t outputs() const { return outputs_; }

    struct Answer {
        QByteArray reply;
        std::chrono::milliseconds delay{0};
    };
    // The answer to one frame heard on the bus (CR included); nothing when no module answers.
    std::optional<Answer> hear(QByteArrayView frame);

  public slots:
    void setInput(int channel, bool on);
    void setInputs(std::uint16_t word);
    void setFault(SimulatedModules::Module module, Fault fault,
                  std::chrono::milliseconds delay = std::chrono::milliseconds(0));
    // Puts `bytes` on the bus at once, as line noise or another master would.
    void sendNoise(const QByteArray& bytes) { emit noise(bytes); }
    // All outputs off, as after a power cycle or a watchdog reset of the output module.
    void resetOutputs() { setOutputs(0); }
    // The line pulled out (its device or port gone) or put back, as a USB adapter is.
    void setLinePlugged(bool plugged);

  signals:
    void inputsChanged(std::uint16_t word);
    void outputsChanged(std::uint16_t word);
    void noise(const QByteArray& bytes);
    void floodingChanged(bool flooding);
    void linePluggedChanged(bool plugged);

  private:
    struct ModuleState {
        ModuleSettings settings;
        Fault fault = Fault::None;
        std::chrono::milliseconds delay{0};
    };

    // The answer of a module that works.
    QByteArray answer(Module module, const dcon::Command& command);
    void setOutputs(std::uint16_t word);
    ModuleState& state(Module module) { return module == Module::Input ? input_ : output_; }

    SimulatedPairSettings settings_;
    ModuleState input_;
    ModuleState output_;
    std::uint16_t inputs_ = 0;
    std::uint16_t outputs_ = 0;
    bool linePlugged_ = true;
};
