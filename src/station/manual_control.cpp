/*
 * Switches an output by hand to the opposite of its held state, reports it, and announces the
 * matching caption and tooltip.
 */
#include "station/station.h"

void Station::CommandOnOff(Integer channel, const QString& by) {
    const QString& caption = state.ChannelCaption[channel];
    // The caption names the next action: with "Pump" held as 0, the command fires 1, reports "Pump
    // On" and announces "Pump Off".
    if (state.ManualState[channel] != 0) {
        Fire(channel, 0);
        AppendReportEntry(caption + QStringLiteral(" Off"), EventKind::Manual, channel, 0, by);
        announce(station_event::ManualCaption{channel, caption + QStringLiteral(" On")});
        state.ManualState[channel] = 0;
    } else {
        Fire(channel, 1);
        AppendReportEntry(caption + QStringLiteral(" On"), EventKind::Manual, channel, 1, by);
        announce(station_event::ManualCaption{channel, caption + QStringLiteral(" Off")});
        state.ManualState[channel] = 1;
    }
    // Comes last because the tip is built from ManualState, which has just changed.
    ShowManualStateTip(channel);
}

// The output's state as the station holds it.
void Station::ShowManualStateTip(Integer channel) {
    const bool on = state.ManualState[channel] != 0;
    announce(station_event::ManualTooltip{
        channel, QStringLiteral("Output %1 is %2. Click to switch it %3.")
                     .arg(channel)
                     .arg(on ? QStringLiteral("on") : QStringLiteral("off"),
                          on ? QStringLiteral("off") : QStringLiteral("on"))});
}
