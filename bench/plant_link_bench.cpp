// The plant link's cost on the window thread per event (a report entry with the link on, against
// the entry alone), and how fast a backlog of 1,000 events goes out after a reconnect. Against a
// real mosquitto broker on 127.0.0.1.

#include "mosquitto_broker.h"

#include "plantlink/plant_link.h"
#include "report/event_report_file.h"
#include "report/locale_clock.h"

#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTemporaryDir>

namespace {

const QString kPrefix = QStringLiteral("quorvanta/Bench");

// The port is part of the client id, so links to brokers on different ports have different ids:
// port 18830 gives `quorvanta-bench-18830`.
PlantLinkSettings settingsFor(const MosquittoBroker& broker) {
    PlantLinkSettings settings;
    settings.broker = broker.url();
    settings.host = QStringLiteral("127.0.0.1");
    settings.port = broker.port();
    settings.topicPrefix = kPrefix;
    settings.clientId = QStringLiteral("quorvanta-bench-%1").arg(broker.port());
    return settings;
}

// Cycles through sixteen different events: change(17) has the text `Pump 1 running` and the number
// 1. The time is taken at the call.
PlantEvent change(int i) {
    return {EventKind::Change, QStringLiteral("Pump %1 running").arg(i % 16),
            QDateTime::currentDateTimeUtc(), i % 16, 1};
}

// Both variants run the same loop, including the building of the event, so the difference between
// their times is what publishEvent adds. `link` stays null when the plant link is off. It is
// declared after the folder and the broker, and so is destroyed before them.
void reportEntries(benchmark::State& state, bool plantLinkOn) {
    QTemporaryDir folder;
    const QString report = folder.filePath(QStringLiteral("Bench.txt"));
    LocaleClock clock;
    MosquittoBroker broker;
    std::unique_ptr<PlantLink> link;
    if (plantLinkOn) {
        link = std::make_unique<PlantLink>(
            settingsFor(broker), folder.filePath(QStringLiteral("Bench.mqtt-queue")),
            PlantLink::Hooks{[](const QString&) {}, [](int, bool) {}});
        link->start();
        waitUntil([&] { return link->pendingEvents() == 0; });
    }
    int i = 0;
    for (auto _ : state) {
        const PlantEvent event = change(i++);
        event_report::append(report, event.text, clock);
        if (link) {
            link->publishEvent(event);
        }
    }
    if (link) {
        // Waits for the queue to empty outside the timed loop, so this wait does not count towards
        // the time per entry.
        waitUntil([&] { return link->pendingEvents() == 0; });
    }
}

void BM_ReportEntryPlantLinkOff(benchmark::State& state) {
    reportEntries(state, false);
}
void BM_ReportEntryPlantLinkOn(benchmark::State& state) {
    reportEntries(state, true);
}
BENCHMARK(BM_ReportEntryPlantLinkOff)->Unit(benchmark::kMicrosecond)->Repetitions(5);
BENCHMARK(BM_ReportEntryPlantLinkOn)->Unit(benchmark::kMicrosecond)->Repetitions(5);

// From the station's "online" after the broker comes back to the last of 1,000 queued events at a
// subscriber.
void BM_BacklogOfThousandAfterReconnect(benchmark::State& state) {
    for (auto _ : state) {
        QTemporaryDir folder;
        MosquittoBroker broker;
        // Stopped before the link exists, so all 1,000 events are published with no broker to take
        // them.
        broker.stop();
        PlantLink link(settingsFor(broker), folder.filePath(QStringLiteral("Bench.mqtt-queue")),
                       PlantLink::Hooks{[](const QString&) {}, [](int, bool) {}});
        link.start();
        for (int i = 0; i < 1000; ++i) {
            link.publishEvent(change(i));
        }
        broker.start();
        // The `#` wildcard covers both topics read below, `/status` and `/events`, with one
        // subscription.
        MqttSubscriber subscriber(broker, kPrefix + QStringLiteral("/#"));
        subscriber.waitSubscribed();
        waitUntil([&] { return subscriber.last(kPrefix + "/status") == "online"; }, 60000);
        // Started only once "online" has been seen, which keeps the broker's start and the link's
        // reconnect delay out of the result.
        QElapsedTimer clock;
        clock.start();
        waitUntil([&] { return subscriber.payloadsOf(kPrefix + "/events").size() >= 1000; }, 60000);
        state.SetIterationTime(double(clock.nsecsElapsed()) / 1e9);
        // The wait above accepts more than 1,000 payloads, so the counter reports the number that
        // really arrived.
        state.counters["events"] = double(subscriber.payloadsOf(kPrefix + "/events").size());
    }
}
// Manual time makes the library report what SetIterationTime was given, in seconds: 250,000,000 ns
// becomes 0.25 and is shown as 250 ms. One iteration is a whole broker restart, so the spread
// comes from the repetitions instead.
BENCHMARK(BM_BacklogOfThousandAfterReconnect)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1)
    ->Repetitions(5);

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication application(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    return 0;
}
