// The history's costs: a burst of sixteen report entries with the history on against off (the
// event thread's share: recording, and the turn's hand-over to the writer), and over a history of
// 1,000,000 events spread over a year (a busy station): one day's query as CSV, a week's summary,
// a week's lanes at 2,000 buckets, opening the file (SQLite's check included) against an empty
// one, and the file's bytes per event.

#include "history/history.h"
#include "history/history_commands.h"
#include "history/history_format.h"
#include "history/history_store.h"
#include "report/event_report_file.h"
#include "report/locale_clock.h"

#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QFileInfo>
#include <QTemporaryDir>

namespace {

// Times the history's calls with Google Benchmark, on made-up events whose times count back from
// one fixed end instant. The burst pair works on its own temporary folder, while the query,
// summary, lanes and full start-up runs share one generated year file, built by the first call
// that asks for it. Each of those runs therefore asks for the file before its timed loop, or the
// first would be charged for writing a million events. The clock is pinned to the same instant, so
// results don't depend on the day of the run.
constexpr std::int64_t kYearEnd = 1798761600000;  // 2027-01-01T00:00:00Z
constexpr std::int64_t kDayMs = 24 * 3600 * 1000;
constexpr std::int64_t kEvents = 1000000;
const QTimeZone kZone("Europe/Berlin");

// Consecutive numbers walk through the sixteen channels, and the state flips after each full
// round. Channel 3 gets state 0 at seq 3, 1 at seq 19 and 0 again at seq 35, so every event is a
// real change of its channel.
HistoryEvent change(std::int64_t seq, std::int64_t timeMs) {
    HistoryEvent event;
    event.stream = QStringLiteral("b3ec4a1d2f6e7c80");
    event.seq = seq;
    event.timeMs = timeMs;
    event.kind = QStringLiteral("change");
    event.channel = int(seq % 16);
    event.state = int((seq / 16) % 2);
    event.text =
        QStringLiteral("Pump %1 %2").arg(seq % 16).arg(*event.state ? "running" : "stopped");
    return event;
}

History::Hooks quietHooks() {
    return {[](const QString&, NoticeKind) {}, [](const QString&) {}};
}

History::Clock clockAt(std::int64_t nowMs) {
    return {[nowMs] { return nowMs; }, kZone};
}

// A year of events, written once per run of this program.
const QString& yearFile() {
    static QTemporaryDir folder;
    // Built inside a static's initializer, so it runs once and later calls only return the path.
    // The store closes when the lambda returns, before a benchmark opens the file.
    static const QString path = [] {
        const QString file = folder.filePath(QStringLiteral("Year.history"));
        HistoryStore::Failure failure;
        std::unique_ptr<HistoryStore> store =
            HistoryStore::open(file, HistoryStore::Access::Write, false, &failure);
        // 31,536,000,000 ms / 1,000,000 = 31,536 ms exactly, so a day holds about 2,740 events and
        // the last one falls one spacing before kYearEnd.
        const std::int64_t spacing = 365 * kDayMs / kEvents;
        const std::int64_t start = kYearEnd - 365 * kDayMs;
        constexpr std::int64_t kBatch = 10000;
        // kEvents must stay a multiple of kBatch: the inner loop always fills a whole batch and
        // would otherwise run past the last event.
        for (std::int64_t first = 1; first <= kEvents; first += kBatch) {
            HistoryStore::Batch batch;
            for (std::int64_t seq = first; seq < first + kBatch; ++seq) {
                batch.events.push_back(change(seq, start + (seq - 1) * spacing));
            }
            store->append(batch, &failure);
        }
        return file;
    }();
    return path;
}

void burst(benchmark::State& state, bool historyOn) {
    QTemporaryDir folder;
    const QString report = folder.filePath(QStringLiteral("Bench.txt"));
    LocaleClock clock;
    // Declared after the folder, so it is destroyed first and the history is closed before its
    // directory is removed.
    std::unique_ptr<History> history;
    if (historyOn) {
        history = std::make_unique<History>(HistorySettings{},
                                            folder.filePath(QStringLiteral("Bench.history")),
                                            quietHooks(), clockAt(kYearEnd));
    }
    std::int64_t seq = 0;
    for (auto _ : state) {
        for (int n = 0; n < 16; ++n) {
            const HistoryEvent event = change(++seq, kYearEnd);
            event_report::append(report, event.text, clock);
            if (history) {
                history->record(event);
            }
        }
        // Runs with the history off as well, so both variants pay for the event loop turn.
        QCoreApplication::processEvents();
        state.PauseTiming();
        if (history) {
            // Outside the timing: the writer's work is waited for here, so a backlog can't spill
            // into the next burst.
            history->flush();
        }
        state.ResumeTiming();
    }
}

void BM_BurstOfSixteenHistoryOff(benchmark::State& state) {
    burst(state, false);
}
void BM_BurstOfSixteenHistoryOn(benchmark::State& state) {
    burst(state, true);
}
// A fixed iteration count makes both variants append the same 3,200 entries per repetition, so
// their report files grow alike.
BENCHMARK(BM_BurstOfSixteenHistoryOff)
    ->Unit(benchmark::kMicrosecond)
    ->Iterations(200)
    ->Repetitions(5);
BENCHMARK(BM_BurstOfSixteenHistoryOn)
    ->Unit(benchmark::kMicrosecond)
    ->Iterations(200)
    ->Repetitions(5);

history_commands::Output query(std::int64_t fromMs, std::int64_t toMs, bool csv, bool summary) {
    history_commands::Query query;
    query.from = history_format::utcTime(fromMs);
    query.to = history_format::utcTime(toMs);
    query.csv = csv;
    query.summary = summary;
    return history_commands::query(yearFile(), query, {kZone, QStringLiteral("Europe/Berlin")},
                                   kYearEnd);
}

void BM_DayQueryCsv(benchmark::State& state) {
    yearFile();
    std::int64_t bytes = 0;
    for (auto _ : state) {
        bytes = query(kYearEnd - 100 * kDayMs, kYearEnd - 99 * kDayMs, true, false).out.size();
    }
    state.counters["csv_bytes"] = double(bytes);
}
BENCHMARK(BM_DayQueryCsv)->Unit(benchmark::kMillisecond)->Repetitions(5);

void BM_WeekSummary(benchmark::State& state) {
    yearFile();
    for (auto _ : state) {
        benchmark::DoNotOptimize(
            query(kYearEnd - 107 * kDayMs, kYearEnd - 100 * kDayMs, false, true));
    }
}
BENCHMARK(BM_WeekSummary)->Unit(benchmark::kMillisecond)->Repetitions(5);

void BM_WeekLanes(benchmark::State& state) {
    HistoryStore::Failure failure;
    // Opened once before the loop, so only the two reads, the bucketing and the JSON are timed.
    std::unique_ptr<HistoryStore> store =
        HistoryStore::open(yearFile(), HistoryStore::Access::Read, false, &failure);
    const std::int64_t from = kYearEnd - 107 * kDayMs;
    const std::int64_t to = kYearEnd - 100 * kDayMs;
    std::int64_t bytes = 0;
    for (auto _ : state) {
        const auto lanes =
            history_format::lanes(store->statesBefore(from), store->changes(from, to), from, to,
                                  history_format::kMaxBuckets);
        bytes = history_format::lanesJson(lanes, QStringLiteral("Europe/Berlin"), from, to, kZone)
                    .size();
    }
    state.counters["json_bytes"] = double(bytes);
}
BENCHMARK(BM_WeekLanes)->Unit(benchmark::kMillisecond)->Repetitions(5);

// Opening the history at start (SQLite's check included) and closing it, as a station does.
void startUp(benchmark::State& state, const QString& path) {
    for (auto _ : state) {
        // The object dies at the end of each pass, which puts closing inside the measured time
        // too.
        History history(HistorySettings{}, path, quietHooks(), clockAt(kYearEnd));
    }
}
void BM_StartUpEmptyHistory(benchmark::State& state) {
    QTemporaryDir folder;
    startUp(state, folder.filePath(QStringLiteral("Empty.history")));
}
void BM_StartUpYearOfEvents(benchmark::State& state) {
    startUp(state, yearFile());
    state.counters["bytes_per_event"] = double(QFileInfo(yearFile()).size()) / double(kEvents);
}
BENCHMARK(BM_StartUpEmptyHistory)->Unit(benchmark::kMillisecond)->Repetitions(5);
BENCHMARK(BM_StartUpYearOfEvents)->Unit(benchmark::kMillisecond)->Repetitions(5);

}  // namespace

int main(int argc, char** argv) {
    // Must exist before the benchmarks run, since burst processes Qt events.
    QCoreApplication application(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
