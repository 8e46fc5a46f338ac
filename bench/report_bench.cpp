/*
 * Measures the cost of appending one entry to a report file on a temporary drive. Both benchmarks
 * run the same loop and differ only in the clock they pass in. The gap between their times is
 * therefore the cost of getting the date and time from LocaleClock.
 */
#include "report/clock.h"
#include "report/event_report_file.h"
#include "report/locale_clock.h"

#include "temp_drive.h"

#include <benchmark/benchmark.h>

namespace {

class ConstantClock : public Clock {
  public:
    QString currentDate() override { return QStringLiteral("18.12.2026"); }
    QString currentTime() override { return QStringLiteral("11:05:00"); }
};

// One report entry as the poll cycle writes it: open for appending, one line, close.
void appendEntries(benchmark::State& state, Clock& clock) {
    TempDrive drive;
    drive.makeDir(QStringLiteral("Quorvanta"));
    const QString report = QStringLiteral("c:\\Quorvanta\\Plant.txt");
    const QString text = QStringLiteral("Pump 3 pressure high");
    // The drive is made once per call, so the file keeps growing over the iterations.
    for (auto _ : state) {
        event_report::append(report, text, clock);
    }
    state.SetItemsProcessed(state.iterations());
}

void BM_AppendEntry(benchmark::State& state) {
    ConstantClock clock;
    appendEntries(state, clock);
}
BENCHMARK(BM_AppendEntry);

void BM_AppendEntryWithLocaleClock(benchmark::State& state) {
    LocaleClock clock;
    appendEntries(state, clock);
}
BENCHMARK(BM_AppendEntryWithLocaleClock);

}  // namespace

BENCHMARK_MAIN();
