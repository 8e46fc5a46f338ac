/*
 * Ties the station to its plant link in both directions. StartPlantLink makes the link with hooks
 * that lead its commands into the station, prepares it and then starts it. PublishPlantState hands
 * over the input word, the wanted outputs and the health of both modules, and does nothing when
 * there is no link. OutputCommand is where a request to set an output becomes a manual command.
 */
#include "station/station.h"

#include "model/plant_link_settings.h"
#include "plantlink/plant_link.h"
#include "platform/paths.h"
#include "report/event_report_writer.h"
#include "station/web_page_look.h"

void Station::StartPlantLink(const PlantLinkSettings& settings, const QString& processName,
                             const QDateTime& started) {
    if (!settings.enabled()) {
        return;
    }
    // Beside the report, named after the process as the report is.
    QString queuePath = state.ReportPath;
    // The cut takes four characters whatever they are, so ReportPath has to end in ".txt" by now:
    // "boiler.txt" gives "boiler.mqtt-queue".
    queuePath.chop(int(QStringLiteral(".txt").size()));
    plantLink_ = std::make_unique<PlantLink>(
        settings, paths::localPath(queuePath + QStringLiteral(".mqtt-queue")),
        PlantLink::Hooks{
            [this](const QString& text) { SetStatusLine(text); },
            [this](int channel, bool on, const QString& by) {
                RunEntryPoint([&] { OutputCommand(channel, on, by); });
            },
            [this](const plant_payloads::AlarmCommandTopic& command, const QByteArray& payload) {
                RunEntryPoint([&] { PlantLinkAlarmCommand(command, payload); });
            },
            [this](const PlantEvent& event) {
                // The report gets the entry before the link does. The hook goes through
                // plantLink_, which is set only once the constructor has returned.
                report_->append(event.text);
                plantLink_->publishEvent(event);
            }});
    std::uint16_t manualChannels = 0;
    for (int i = 0; i < kChannelCount; ++i) {
        if (state.AutomaticControl[i] == 0) {
            manualChannels |= std::uint16_t(1u << i);
        }
    }
    // The command channels, the page look and the Start event are handed over before start(), so
    // the link has them when it begins its work.
    plantLink_->setCommandChannels(manualChannels);
    const WebPageLook look = webPageLook(state, processName, settings.commands);
    plantLink_->publishPageLook(look.config, look.pictures);
    plantLink_->publishEvent(
        {EventKind::Start, QStringLiteral("  Start"), started, {}, {}, {}, {}});
    plantLink_->start();
}

void Station::PublishPlantState() {
    if (!plantLink_) {
        return;
    }
    const QDateTime now = QDateTime::currentDateTimeUtc();
    if (state.InputWordRead) {
        plantLink_->publishInputs(
            static_cast<std::uint16_t>(state.InputWord),
            state.InputModule.Failing ? WordQuality::Stale : WordQuality::Good, now);
    } else {
        // No word at all is passed rather than 0, which would read as sixteen inputs that are off.
        plantLink_->publishInputs(std::nullopt, WordQuality::Unknown, now);
    }
    plantLink_->publishOutputs(state.WantedOutputs, now);
    plantLink_->publishLink(PlantLink::LinkSide::Input, !state.InputModule.Failing,
                            state.InputModule.Failure);
    plantLink_->publishLink(PlantLink::LinkSide::Output, !state.OutputModule.Failing,
                            state.OutputModule.Failure);
}

// Exactly what the manual button does, and only when the output is to change.
void Station::OutputCommand(int channel, bool on, const QString& by) {
    // ManualCommand is not told the wanted state, so the comparison has to be made here: with
    // ManualState 1 a request for on ends here and one for off goes through. A channel under
    // automatic control is left alone.
    if (state.AutomaticControl[channel] != 0 || (state.ManualState[channel] != 0) == on) {
        return;
    }
    ManualCommand(static_cast<Integer>(channel), by);
}
