/*
 * Feeds numbered plant events into the history, which starts when the plant link layer does. If a
 * plant link exists by then, it numbers the events and they arrive through numbered(); otherwise
 * report entries are numbered here and pass through the same function. The plant link's subscriber
 * must therefore handle that starting event first, because start() looks at its link just once to
 * choose between the two. Events numbered before the start wait in early_ and are replayed in
 * order.
 */
#include "app/history_subscriber.h"

#include "app/plant_link_subscriber.h"
#include "config/configuration_reader.h"
#include "history/history.h"
#include "model/station_files.h"
#include "plantlink/numbering.h"
#include "plantlink/plant_link.h"
#include "platform/paths.h"
#include "station/station.h"

#include <QTimeZone>

#include <cstdio>

using namespace station_event;

namespace {

HistoryEvent historyEventOf(const EventNumber& number, const PlantEvent& event) {
    HistoryEvent recorded;
    recorded.stream = number.stream;
    recorded.seq = number.seq;
    // Milliseconds since the epoch, so the recorded moment does not depend on a time zone.
    recorded.timeMs = event.time.toMSecsSinceEpoch();
    recorded.kind = QLatin1String(plant_payloads::kindName(event.kind));
    recorded.channel = event.channel;
    recorded.state = event.state;
    recorded.text = event.text;
    recorded.by = event.by;
    recorded.count = event.count;
    recorded.dropped = number.dropped;
    recorded.newStream = number.newStream;
    return recorded;
}

// {"stream":"…","seq":N,"hash":"<64 hex digits>","time":"…"}: what --verify-history --head takes.
QByteArray headPayload(const HistoryRow& head) {
    // Built by hand to keep the member order. Nothing is escaped, so the stream name must hold no
    // quotes or backslashes.
    return "{\"stream\":\"" + head.event.stream.toLatin1() +
           "\",\"seq\":" + QByteArray::number(qlonglong(head.event.seq)) + ",\"hash\":\"" +
           head.hash.toHex() + "\",\"time\":\"" +
           plant_payloads::isoTime(QDateTime::fromMSecsSinceEpoch(head.event.timeMs)).toLatin1() +
           "\"}";
}

}  // namespace

HistorySubscriber::HistorySubscriber(Station& station, PlantLinkSubscriber& plantLink)
    : station_(station), plantLink_(plantLink) {}

HistorySubscriber::~HistorySubscriber() {
    // The history ends before the numbering is settled. numbering_ is set only when the numbers
    // were taken here; with a plant link there is no block to give back.
    history_.reset();
    if (numbering_) {
        // A clean end gives the rest of the reserved block back.
        EventNumbering::Sync work = numbering_->prepareSync(true);
        numbering_->sync(work);
        numbering_->finishSync(work);
    }
}

void HistorySubscriber::start(const LayerStarting& starting) {
    // Set before the check for a switched-off history, so that numbered() then drops later events
    // instead of piling them up in early_.
    started_ = true;
    const StationConfiguration& configuration = starting.configuration;
    if (!configuration.history.enabled) {
        early_.clear();
        return;
    }
    history_ = std::make_unique<History>(
        configuration.history,
        paths::localPath(stationFile(configuration.processName, QStringLiteral(".history"))),
        History::Hooks{
            [this](const QString& text, NoticeKind kind) { station_.SetStatusLine(text, kind); },
            [this](const QString& text) {
                station_.RunEntryPoint([&] {
                    station_.AppendReportEntry(ReportEntry{
                        text, EventKind::History, {}, {}, {}, QDateTime::currentDateTimeUtc()});
                });
            },
            [](const QString& text) {
                std::fprintf(stderr, "quorvanta: %s\n", qPrintable(text));
                std::fflush(stderr);
            },
            [this](const HistoryRow& head) {
                // Asked for at each new head, since there may be no plant link; the head is then
                // not published.
                if (PlantLink* link = plantLink_.link()) {
                    link->publishRetained(QStringLiteral("/history/head"), headPayload(head));
                }
            }},
        History::Clock{&QDateTime::currentMSecsSinceEpoch, QTimeZone::systemTimeZone()});
    // The exchange empties early_ before the replay. With started_ and history_ both set,
    // numbered() records these events rather than queueing them again.
    for (const auto& [number, event] : std::exchange(early_, {})) {
        numbered(number, event);
    }
    // The numbering path is derived from the same .mqtt-queue name that PlantLinkSubscriber gives
    // its link. The Start event is recorded here because no link is there to publish it.
    if (!plantLink_.link()) {
        numbering_ = std::make_unique<EventNumbering>(paths::localPath(numberingPathFor(
            stationFile(configuration.processName, QStringLiteral(".mqtt-queue")))));
        numberAndRecord(
            {EventKind::Start, QStringLiteral("  Start"), starting.started, {}, {}, {}, {}});
    }
}

void HistorySubscriber::numbered(const EventNumber& number, const PlantEvent& event) {
    if (!started_) {
        early_.emplace_back(number, event);
    } else if (history_) {
        history_->record(historyEventOf(number, event));
    }
}

void HistorySubscriber::numberAndRecord(const PlantEvent& event) {
    EventNumbering::Number number = numbering_->take();
    if (number.change) {
        // When the stream has changed, the loss event takes the number already drawn and the event
        // itself draws another, so the history shows the loss before the first event that follows
        // it.
        const PlantEvent loss = streamChangeLoss(*number.change, number.stream, event.time);
        station_.SetStatusLine(loss.text, NoticeKind::Problem);
        numbered({number.seq, number.stream, number.newStream, 0}, loss);
        number = numbering_->take();
    }
    numbered({number.seq, number.stream, number.newStream, 0}, event);
}

void HistorySubscriber::take(const StationEvent& event) {
    on(
        event,
        [&](const LayerStarting& e) {
            if (e.layer == LayerStarting::Layer::PlantLink) {
                start(e);
            }
        },
        [&](const ReportEntry& e) {
            // With a plant link numbering_ stays null and the entry is skipped here; the link
            // hands it over through numbered(), and recording it here too would double it.
            if (numbering_ && history_) {
                numberAndRecord(
                    {e.kind, e.text, e.time, e.channel, e.state, e.by, e.count, e.loss});
            }
        });
}
