/*
 * Runs the Modbus server from the station's events: the layer's start creates it, and each settled
 * state gives it a fresh image to answer from. In the other direction, a client's write comes back
 * as a signal and becomes a station command. While the settings leave Modbus disabled, server_
 * stays null and settled states are ignored.
 */
#include "app/modbus_subscriber.h"

#include "app/plant_link_subscriber.h"
#include "app/report_subscriber.h"
#include "config/configuration_reader.h"
#include "modbus/modbus_server.h"
#include "plantlink/plant_link.h"
#include "station/station.h"

using namespace station_event;

ModbusSubscriber::ModbusSubscriber(Station& station, const ReportSubscriber& report,
                                   const PlantLinkSubscriber& plantLink)
    : station_(station), report_(report), plantLink_(plantLink) {}

ModbusSubscriber::~ModbusSubscriber() = default;

void ModbusSubscriber::start(const LayerStarting& starting) {
    const ModbusSettings& settings = starting.configuration.modbus;
    if (!settings.enabled()) {
        return;
    }
    server_ = std::make_unique<ModbusServer>(settings, std::chrono::steady_clock::now());
    connect(server_.get(), &ModbusServer::told, this,
            [this](const QString& text, NoticeKind kind) { station_.SetStatusLine(text, kind); });
    connect(server_.get(), &ModbusServer::switchRequested, this,
            [this](int channel, bool on, const QString& by) {
                station_.RunEntryPoint([&] {
                    station_.command({station_command::SetOutput{channel, on}, by});
                });
            });
    // The first image goes in before the server starts, so no client can be answered from an empty
    // one.
    server_->update(image(starting.state));
    server_->start();
}

ModbusImage ModbusSubscriber::image(const StateSettled& state) const {
    ModbusImage image;
    image.inputValid = state.inputWordRead;
    image.inputWord = state.inputWord;
    image.outputWord = state.wantedOutputs;
    // A word that was never read outranks a failing module: if the first read fails, the quality
    // is Unknown, not Stale, while the trouble bit below is still set.
    image.quality = !state.inputWordRead ? ModbusImage::Unknown
                    : state.inputFailing ? ModbusImage::Stale
                                         : ModbusImage::Good;
    if (state.inputFailing) {
        image.trouble |= ModbusImage::InputModuleFailing;
    }
    if (state.outputFailing) {
        image.trouble |= ModbusImage::OutputModuleFailing;
    }
    // The report and the link are looked at only while an image is made, so a change in either
    // reaches clients with the next settled state.
    if (report_.waiting() > 0) {
        image.trouble |= ModbusImage::ReportUnwritable;
    }
    // A station without a plant link is not in trouble for it: the bit stays clear and lastSeq
    // keeps its default. Otherwise lastSeq carries the low 32 bits of the link's number.
    if (const PlantLink* link = plantLink_.link()) {
        if (!link->isConnected()) {
            image.trouble |= ModbusImage::PlantLinkDown;
        }
        image.lastSeq = static_cast<std::uint32_t>(link->lastSeq());
    }
    if (state.alarms) {
        image.unacknowledgedAlarms = static_cast<std::uint16_t>(state.alarms->unacked);
        image.activeAlarms = static_cast<std::uint16_t>(state.alarms->active);
    }
    image.manualChannels = state.manualChannels;
    return image;
}

void ModbusSubscriber::take(const StationEvent& event) {
    on(
        event,
        [this](const LayerStarting& starting) {
            if (starting.layer == LayerStarting::Layer::Modbus) {
                start(starting);
            }
        },
        [this](const StateSettled& state) {
            if (server_) {
                server_->update(image(state));
            }
        });
}
