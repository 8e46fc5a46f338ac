#include "station/station.h"

#include "fieldio/module_link.h"

void Station::SelectOutputModule() {
    DCON_X1.ComPort(state.ComPortOut);
    DCON_X1.ModuleType(ModuleLink::kOutputModuleType);
    DCON_X1.BaudRate(state.BaudrateOut);
    DCON_X1.ModuleAddress(state.AddressOut);
    DCON_X1.ConfigFlag(true);
    DCON_X1.ChecksumEnabled(state.ChecksumOut);
}

void Station::SelectInputModule(InputSelectionOrder order) {
    DCON_X1.ComPort(state.ComPortIn);
    DCON_X1.ModuleType(ModuleLink::kInputModuleType);
    DCON_X1.BaudRate(state.BaudrateIn);
    DCON_X1.ModuleAddress(state.AddressIn);
    if (order == InputSelectionOrder::StartUp) {
        DCON_X1.ConfigFlag(true);
        DCON_X1.ChecksumEnabled(state.ChecksumIn);
    } else {
        DCON_X1.ChecksumEnabled(state.ChecksumIn);
        DCON_X1.ConfigFlag(true);
    }
}

// Between operations the link points at the input module: the poll reads whatever module the
// link points at.
void Station::OnOutputModule(const std::function<void()>& operation) {
    SelectOutputModule();
    operation();
    SelectInputModule(InputSelectionOrder::OutputSwitching);
}

void Station::Fire(Integer KanalFire, Integer VklFire) {
    RecordWantedOutput(KanalFire, VklFire == 1);
    // A failing module is not waited for at every write: the supervision sends the whole wanted
    // word once it answers again.
    if (state.OutputModule.Failing) {
        return;
    }
    OnOutputModule([&] {
        DCON_X1.OutputChannel(KanalFire);
        DCON_X1.WriteOutputBit(VklFire == 1);
        lastOutputTry_ = MonotonicNow();
        ModuleAnswered(state.OutputModule, state.ComPortOut, state.AddressOut);
    });
}
