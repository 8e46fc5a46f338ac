// The plant link's costs, against a real mosquitto broker on 127.0.0.1: a report entry with the
// link on against off (per event and as a burst of sixteen), how fast a backlog goes out after a
// reconnect, how long opening the queue takes with 0 / 10,000 / 100,000 events waiting in it, and
// the memory those pending events hold.

#include "mosquitto_broker.h"

#include "plantlink/plant_link.h"
#include "report/event_report_file.h"
#include "report/locale_clock.h"

#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTemporaryDir>

#include <malloc.h>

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

PlantEvent change(int i) {
    PlantEvent event;
    event.kind = EventKind::Change;
    event.text = QStringLiteral("Pump %1 running").arg(i % 16);
    event.time = QDateTime::currentDateTimeUtc();
    event.channel = i % 16;
    event.state = 1;
    return event;
}

std::unique_ptr<PlantLink> startLink(const MosquittoBroker& broker, const QString& queue) {
    auto link = std::make_unique<PlantLink>(
        settingsFor(broker), queue, PlantLink::Hooks{[](const QString&, NoticeKind) {}, {}});
    link->start();
    return link;
}

// `events` report entries, each published on the link when there is one, `burst` at a time with
// the link's queue drained between bursts (so the broker's acknowledgements come while the next
// burst is written, as in a station).
void reportEntries(benchmark::State& state, bool plantLinkOn, int burst) {
    QTemporaryDir folder;
    const QString report = folder.filePath(QStringLiteral("Bench.txt"));
    LocaleClock clock;
    MosquittoBroker broker;
    std::unique_ptr<PlantLink> link;
    if (plantLinkOn) {
        link = startLink(broker, folder.filePath(QStringLiteral("Bench.mqtt-queue")));
        waitUntil([&] { return link->pendingEvents() == 0; });
    }
    int i = 0;
    for (auto _ : state) {
        for (int n = 0; n < burst; ++n) {
            const PlantEvent event = change(i++);
            event_report::append(report, event.text, clock);
            if (link) {
                link->publishEvent(event);
            }
        }
        if (burst > 1 && link) {
            state.PauseTiming();
            waitUntil([&] { return link->pendingEvents() == 0; }, 60000);
            state.ResumeTiming();
        }
    }
    if (link) {
        waitUntil([&] { return link->pendingEvents() == 0; });
    }
}

void BM_ReportEntryPlantLinkOff(benchmark::State& state) {
    reportEntries(state, false, 1);
}
void BM_ReportEntryPlantLinkOn(benchmark::State& state) {
    reportEntries(state, true, 1);
}
void BM_BurstOfSixteenPlantLinkOff(benchmark::State& state) {
    reportEntries(state, false, 16);
}
void BM_BurstOfSixteenPlantLinkOn(benchmark::State& state) {
    reportEntries(state, true, 16);
}
BENCHMARK(BM_ReportEntryPlantLinkOff)->Unit(benchmark::kMicrosecond)->Repetitions(5);
BENCHMARK(BM_ReportEntryPlantLinkOn)->Unit(benchmark::kMicrosecond)->Repetitions(5);
BENCHMARK(BM_BurstOfSixteenPlantLinkOff)
    ->Unit(benchmark::kMicrosecond)
    ->Iterations(200)
    ->Repetitions(5);
BENCHMARK(BM_BurstOfSixteenPlantLinkOn)
    ->Unit(benchmark::kMicrosecond)
    ->Iterations(200)
    ->Repetitions(5);

// From the station's "online" after the broker comes back to the last of 1,000 queued events at a
// subscriber.
void BM_BacklogOfThousandAfterReconnect(benchmark::State& state) {
    for (auto _ : state) {
        QTemporaryDir folder;
        MosquittoBroker broker;
        broker.stop();
        auto link = startLink(broker, folder.filePath(QStringLiteral("Bench.mqtt-queue")));
        for (int i = 0; i < 1000; ++i) {
            link->publishEvent(change(i));
        }
        broker.start();
        MqttSubscriber subscriber(broker, kPrefix + QStringLiteral("/#"));
        subscriber.waitSubscribed();
        waitUntil([&] { return subscriber.last(kPrefix + "/status") == "online"; }, 60000);
        QElapsedTimer clock;
        clock.start();
        waitUntil([&] { return subscriber.payloadsOf(kPrefix + "/events").size() >= 1000; }, 60000);
        state.SetIterationTime(double(clock.nsecsElapsed()) / 1e9);
        state.counters["events"] = double(subscriber.payloadsOf(kPrefix + "/events").size());
    }
}
BENCHMARK(BM_BacklogOfThousandAfterReconnect)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1)
    ->Repetitions(5);

// VmRSS of this process in kB.
long residentKilobytes() {
    QFile status(QStringLiteral("/proc/self/status"));
    status.open(QIODevice::ReadOnly);
    for (const QByteArray& line : status.readAll().split('\n')) {
        if (line.startsWith("VmRSS:")) {
            return line.mid(6).trimmed().split(' ').value(0).toLong();
        }
    }
    return 0;
}

// Opening the plant link on a queue that holds `state.range(0)` events not yet acknowledged (the
// broker is away), and the memory they take once open.
void BM_OpenWithQueued(benchmark::State& state) {
    const int queued = int(state.range(0));
    QTemporaryDir folder;
    const QString queue = folder.filePath(QStringLiteral("Bench.mqtt-queue"));
    MosquittoBroker broker;
    broker.stop();
    startLink(broker, queue).reset();  // a first run: the numbering, any files of its own
    ::malloc_trim(0);
    const long before = residentKilobytes();
    {
        auto link = startLink(broker, queue);
        for (int i = 0; i < queued; ++i) {
            link->publishEvent(change(i));
        }
        ::malloc_trim(0);
        state.counters["rss_pending_kB"] = double(residentKilobytes() - before);
    }
    for (auto _ : state) {
        QElapsedTimer clock;
        clock.start();
        PlantLink link(settingsFor(broker), queue,
                       PlantLink::Hooks{[](const QString&, NoticeKind) {}, {}});
        state.SetIterationTime(double(clock.nsecsElapsed()) / 1e9);
        state.counters["pending"] = double(link.pendingEvents());
        state.PauseTiming();
        ::malloc_trim(0);
        state.counters["rss_open_kB"] = double(residentKilobytes() - before);
        state.ResumeTiming();
    }
}
BENCHMARK(BM_OpenWithQueued)
    ->Arg(0)
    ->Arg(10000)
    ->Arg(100000)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1)
    ->Repetitions(3);

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication application(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    return 0;
}
