#pragma once

#include <cstdint>

// What the Modbus server serves: the station's state as the station last set it.
struct ModbusImage {
    enum Quality : std::uint16_t { Unknown = 0, Good = 1, Stale = 2 };
    enum Trouble : std::uint16_t {
        InputModuleFailing = 1u << 0,
        OutputModuleFailing = 1u << 1,
        PlantLinkDown = 1u << 2,  // configured and not connected
        ReportUnwritable = 1u << 3,
    };

    bool inputValid = false;  // a good input word has been read since Start
    std::uint16_t inputWord = 0;
    std::uint16_t outputWord = 0;  // the outputs the station means to have
    std::uint16_t quality = Unknown;
    std::uint16_t trouble = 0;
    std::uint16_t unacknowledgedAlarms = 0;
    std::uint16_t activeAlarms = 0;
    std::uint32_t lastSeq = 0;
    std::uint16_t manualChannels = 0;  // bit i: channel i is switched by hand, so a write may

    bool operator==(const ModbusImage&) const = default;
};
