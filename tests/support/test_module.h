#pragma once

#include "model/station_state.h"

// One module's settings as the workbook's module columns give them.
struct TestModule {
    int port;
    int address;
    bool checksum;
    int baud;
};

// Stores the settings of both modules, as start-up does from the workbook.
inline void setModules(StationState& state, const TestModule& input, const TestModule& output) {
    state.ComPortIn = static_cast<Integer>(input.port);
    state.AddressIn = static_cast<Integer>(input.address);
    state.ChecksumIn = input.checksum;
    state.BaudrateIn = static_cast<Integer>(input.baud);
    state.ComPortOut = static_cast<Integer>(output.port);
    state.AddressOut = static_cast<Integer>(output.address);
    state.ChecksumOut = output.checksum;
    state.BaudrateOut = static_cast<Integer>(output.baud);
}
