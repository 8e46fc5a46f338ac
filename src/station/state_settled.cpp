/*
 * Gathers where the station stands into one event and announces it, and guards requests to set an
 * output so that ManualCommand runs only for a change on a manual channel.
 */
#include "station/station.h"

#include "alarms/alarm_board.h"

station_event::StateSettled Station::settledState() const {
    std::uint16_t manualChannels = 0;
    for (int i = 0; i < kChannelCount; ++i) {
        if (state.AutomaticControl[i] == 0) {
            manualChannels |= std::uint16_t(1u << i);
        }
    }
    // The values go in by position, so their order must match the fields of StateSettled. Without
    // an alarm board the summary is absent, not zero.
    return {state.InputWordRead,
            static_cast<std::uint16_t>(state.InputWord),
            state.WantedOutputs,
            state.InputModule.Failing,
            state.InputModule.Failure,
            state.OutputModule.Failing,
            state.OutputModule.Failure,
            manualChannels,
            alarms_ ? std::optional(alarms_->summary()) : std::nullopt};
}

void Station::TellStateSettled() {
    announce(settledState());
}

// Exactly what the manual button does, and only when the output is to change.
void Station::OutputCommand(int channel, bool on, const QString& by) {
    if (state.AutomaticControl[channel] != 0 || (state.ManualState[channel] != 0) == on) {
        return;
    }
    ManualCommand(static_cast<Integer>(channel), by);
}
