#pragma once

#include <QString>

#include <cstdint>

// The link to the DCON input and output modules. One instance serves both modules: the station
// points it at one module by writing that module's settings, then reads or writes through it.
// Each member is named after the member of the link it stands for.
class ModuleLink {
  public:
    static constexpr std::int16_t kInputModuleType = 28753;   // 0x7051
    static constexpr std::int16_t kOutputModuleType = 28739;  // 0x7043

    virtual ~ModuleLink() = default;

    virtual void ComPort(std::int16_t port) = 0;
    virtual void ModuleType(std::int16_t type) = 0;
    virtual void BaudRate(std::int16_t baud) = 0;
    virtual void ModuleAddress(std::int16_t address) = 0;
    virtual void ConfigFlag(bool flag) = 0;
    virtual void ChecksumEnabled(bool enabled) = 0;
    virtual void OutputChannel(std::int16_t channel) = 0;
    // Sets the selected output channel of the selected module on or off.
    virtual void WriteOutputBit(bool on) = 0;
    // Sets all sixteen outputs of the selected module, bit i = output i.
    virtual void WriteOutputWord(std::uint16_t word) = 0;
    // The sixteen inputs of the selected module, bit i = input i.
    virtual std::int32_t ReadInputWord() = 0;
    // Nonzero when the last operation failed.
    virtual std::int32_t StatusCode() = 0;
    // What failed, in words an operator can act on.
    virtual QString StatusText() = 0;
};

// A module as status texts name it: "COM1 module 0A", its address as it goes on the wire.
inline QString moduleDescription(int port, int address) {
    return QStringLiteral("COM%1 module %2")
        .arg(port)
        .arg(QString::number(address, 16).rightJustified(2, QLatin1Char('0')).toUpper());
}
