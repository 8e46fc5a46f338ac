/*
 * Connects the station to the MQTT broker in both directions. Once the plant link layer starts
 * with a broker configured, station events are published through the link, and the link's hooks
 * turn broker messages into station commands. Everything but the starting event is ignored while
 * there is no link. The link is given its channels, page and Start event before it is started, and
 * each event it numbers is passed on through the numbered_ callback.
 */
#include "app/plant_link_subscriber.h"

#include "alarms/alarm_payloads.h"
#include "app/report_subscriber.h"
#include "config/configuration_reader.h"
#include "config/mqtt_sheet.h"
#include "model/station_files.h"
#include "plantlink/plant_link.h"
#include "plantlink/web_page_look.h"
#include "platform/paths.h"
#include "station/station.h"

#include <QSysInfo>

#include <cstdio>

using namespace station_event;

namespace {

void printLine(const QString& line) {
    std::fprintf(stderr, "quorvanta: %s\n", qPrintable(line));
}

// An alarm command from the broker: "ack" with payload 1, "shelve" with the seconds.
void alarmCommand(Station& station, const plant_payloads::AlarmCommandTopic& command,
                  const QByteArray& payload) {
    const QString& by = command.by;
    // Whatever is not "ack" is treated as a shelving below, so a new action needs its own branch
    // before that point.
    if (command.action == QLatin1String("ack")) {
        // Only the single character 1 counts; "true" or "1 " is refused. A refusal goes to
        // standard error and the station gets no command.
        if (payload != "1") {
            printLine(
                QStringLiteral("alarm %1: acknowledgement by %2 ignored: the payload is not 1")
                    .arg(command.channel)
                    .arg(by));
            return;
        }
        station.command({station_command::Acknowledge{command.channel}, by});
        return;
    }
    // A payload of 0 is valid and goes on as a shelving of no length, which AlarmBoard::shelve
    // takes as unshelving.
    const std::optional<std::chrono::seconds> duration = alarm_payloads::shelvingSeconds(payload);
    if (!duration) {
        printLine(
            QStringLiteral("alarm %1: shelving by %2 ignored: the payload is not 0 to %3 seconds")
                .arg(command.channel)
                .arg(by)
                .arg(alarm_payloads::kMaxShelving.count()));
        return;
    }
    station.command({station_command::Shelve{command.channel, *duration}, by});
}

}  // namespace

// An empty callback is replaced by one that does nothing, so the hook handed to the link can be
// called without a check.
PlantLinkSubscriber::PlantLinkSubscriber(Station& station, const ReportSubscriber& report,
                                         QString brokerOverride, Numbered numbered)
    : station_(station),
      report_(report),
      brokerOverride_(std::move(brokerOverride)),
      numbered_(numbered ? std::move(numbered) : [](const EventNumber&, const PlantEvent&) {}) {}

PlantLinkSubscriber::~PlantLinkSubscriber() = default;

void PlantLinkSubscriber::start(const LayerStarting& starting) {
    const StationConfiguration& configuration = starting.configuration;
    // A broker override replaces the workbook's plant link settings as a whole, so it also enables
    // a link the workbook leaves out, provided the resulting settings count as enabled.
    const PlantLinkSettings settings =
        brokerOverride_.isEmpty()
            ? configuration.plantLink
            : plantLinkTo(brokerOverride_, configuration.processName, QSysInfo::machineHostName());
    if (!settings.enabled()) {
        return;
    }
    link_ = std::make_unique<PlantLink>(
        settings,
        paths::localPath(stationFile(configuration.processName, QStringLiteral(".mqtt-queue"))),
        PlantLink::Hooks{
            [this](const QString& text, NoticeKind kind) { station_.SetStatusLine(text, kind); },
            [this](int channel, bool on, const QString& by) {
                // Commands from the broker enter the station through RunEntryPoint, as a Modbus
                // client's writes do; the report entry hook further down calls the station
                // directly.
                station_.RunEntryPoint([&] {
                    station_.command({station_command::SetOutput{channel, on}, by});
                });
            },
            [this](const plant_payloads::AlarmCommandTopic& command, const QByteArray& payload) {
                station_.RunEntryPoint([&] { alarmCommand(station_, command, payload); });
            },
            [this](const PlantEvent& event) {
                station_.AppendReportEntry(ReportEntry{event.text, event.kind, event.channel,
                                                       event.state, event.by, event.time,
                                                       event.count, event.loss});
            },
            numbered_});
    link_->setCommandChannels(starting.state.manualChannels);
    const WebPageLook look = webPageLook(configuration.state, configuration.processName,
                                         settings.commands, settings.topicPrefix);
    link_->publishPageLook(look.config, look.pictures);
    if (const QString missing = missingFromPageText(look.shortfalls); !missing.isEmpty()) {
        station_.SetStatusLine(missing, NoticeKind::Information);
    }
    // Published before the link starts, and so numbered while the history may not be running yet;
    // HistorySubscriber keeps it in early_ until then.
    link_->publishEvent(
        {EventKind::Start, QStringLiteral("  Start"), starting.started, {}, {}, {}, {}});
    link_->start();
}

void PlantLinkSubscriber::take(const StationEvent& event) {
    // Handled ahead of the null check because this event is what creates the link. The starts of
    // other layers end here too.
    if (const auto* starting = std::get_if<LayerStarting>(&event)) {
        if (starting->layer == LayerStarting::Layer::PlantLink) {
            start(*starting);
        }
        return;
    }
    if (!link_) {
        return;
    }
    PlantLink& link = *link_;
    // Refreshed on every event that gets this far, not just on report entries, and before anything
    // is published for it.
    link.noteReportWaiting(report_.waiting(), report_.waitingSinceMs());
    on(
        event, [&](const AlarmsStarted& e) { link.setAlarmChannels(e.alarmChannels); },
        [&](const ReportEntry& e) {
            link.publishEvent({e.kind, e.text, e.time, e.channel, e.state, e.by, e.count, e.loss});
        },
        [&](const AlarmShown& e) {
            // The initial showing of an alarm is not published; each later one sends the alarm's
            // own state and then the new totals.
            if (e.initial) {
                return;
            }
            link.publishAlarmState(QStringLiteral("/alarm/%1").arg(e.channel),
                                   alarm_payloads::alarmPayload(e.alarm));
            link.publishAlarmState(QStringLiteral("/alarms"),
                                   alarm_payloads::summaryPayload(e.summary));
        },
        [&](const StateSettled& e) {
            // One timestamp serves inputs and outputs, so both words of a settled state carry the
            // same moment.
            const QDateTime now = QDateTime::currentDateTimeUtc();
            // When the input module fails after a good read, the last word is still sent, marked
            // Stale; before any read there is no word to send, only Unknown.
            if (e.inputWordRead) {
                link.publishInputs(e.inputWord,
                                   e.inputFailing ? WordQuality::Stale : WordQuality::Good, now);
            } else {
                link.publishInputs(std::nullopt, WordQuality::Unknown, now);
            }
            link.publishOutputs(e.wantedOutputs, now);
            link.publishLink(PlantLink::LinkSide::Input, !e.inputFailing, e.inputFailure);
            link.publishLink(PlantLink::LinkSide::Output, !e.outputFailing, e.outputFailure);
        });
}
