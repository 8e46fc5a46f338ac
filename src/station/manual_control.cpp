/*
 * Toggles one manual output. ManualState picks the direction, Fire switches the channel, and the
 * report, button text and stored state follow. Commands from the plant link enter through
 * CommandOnOff as well.
 */
#include "ui/form1.h"

#include "plantlink/plant_payloads.h"

#include <QPushButton>

void Form1::Command4_Click(Integer index) {
    CommandOnOff(index);
    PublishPlantState();
}

void Form1::CommandOnOff(Integer& CommandButton) {
    state.LastManualChannel = CommandButton;
    const Integer i = state.LastManualChannel;
    const QString& caption = state.ChannelCaption[i];
    if (state.ManualState[i] != 0) {
        Fire(state.LastManualChannel, 0);
        AppendReportEntry(caption + QStringLiteral(" Off"), EventKind::Manual, i, 0);
        // The button names what the next press will do, not the present state.
        Command4[i]->setText(caption + QStringLiteral(" On"));
        state.ManualState[i] = 0;
    } else {
        Fire(state.LastManualChannel, 1);
        AppendReportEntry(caption + QStringLiteral(" On"), EventKind::Manual, i, 1);
        Command4[i]->setText(caption + QStringLiteral(" Off"));
        state.ManualState[i] = 1;
    }
    ShowManualStateTip(i);
}
