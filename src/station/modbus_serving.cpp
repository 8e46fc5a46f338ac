/*
 * Serves the station's state over Modbus and takes switch requests from there. StartModbusServer
 * makes the server when the settings enable it and leads its requests to OutputCommand.
 * UpdateModbusImage builds a fresh image from the state and hands it over; without a server it
 * does nothing, so a caller need not ask first.
 */
#include "station/station.h"

#include "alarms/alarm_board.h"
#include "modbus/modbus_server.h"
#include "model/modbus_settings.h"
#include "plantlink/plant_link.h"
#include "report/event_report_writer.h"

void Station::StartModbusServer(const ModbusSettings& settings) {
    if (!settings.enabled()) {
        return;
    }
    modbusServer_ = std::make_unique<ModbusServer>(settings, std::chrono::steady_clock::now());
    connect(modbusServer_.get(), &ModbusServer::told, this,
            [this](const QString& text) { SetStatusLine(text); });
    connect(modbusServer_.get(), &ModbusServer::switchRequested, this,
            [this](int channel, bool on, const QString& by) {
                // RunEntryPoint catches a StationError here, so that it does not pass out through
                // the signal's delivery.
                RunEntryPoint([&] { OutputCommand(channel, on, by); });
            });
    // The server holds an image of the current state before it starts.
    UpdateModbusImage();
    modbusServer_->start();
}

void Station::UpdateModbusImage() {
    if (!modbusServer_) {
        return;
    }
    ModbusImage image;
    image.inputValid = state.InputWordRead;
    image.inputWord = static_cast<std::uint16_t>(state.InputWord);
    image.outputWord = state.WantedOutputs;
    // A word not yet read outranks a failing module: a module that fails from the very start gives
    // Unknown, while its trouble bit below is set all the same.
    image.quality = !state.InputWordRead        ? ModbusImage::Unknown
                    : state.InputModule.Failing ? ModbusImage::Stale
                                                : ModbusImage::Good;
    if (state.InputModule.Failing) {
        image.trouble |= ModbusImage::InputModuleFailing;
    }
    if (state.OutputModule.Failing) {
        image.trouble |= ModbusImage::OutputModuleFailing;
    }
    if (report_->waiting() > 0) {
        image.trouble |= ModbusImage::ReportUnwritable;
    }
    if (plantLink_) {
        if (!plantLink_->isConnected()) {
            image.trouble |= ModbusImage::PlantLinkDown;
        }
        image.lastSeq = static_cast<std::uint32_t>(plantLink_->lastSeq());
    }
    if (alarms_) {
        const AlarmSummary alarms = alarms_->summary();
        image.unacknowledgedAlarms = static_cast<std::uint16_t>(alarms.unacked);
        image.activeAlarms = static_cast<std::uint16_t>(alarms.active);
    }
    // Bit i stands for channel i: channels 0 and 5 manual add 1 + 32 = 33.
    for (int i = 0; i < kChannelCount; ++i) {
        if (state.AutomaticControl[i] == 0) {
            image.manualChannels |= std::uint16_t(1u << i);
        }
    }
    modbusServer_->update(image);
}
