// One ReadInputWord over a pseudo-terminal against quorvanta-sim with wire-time emulation at
// 9600 baud. The target: the median read at most 1.05 times the wire time of the request and the
// reply, plus 1 ms.
#include "child_process.h"
#include "fieldio/dcon_module_link.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QProcess>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <vector>

namespace {

constexpr int kBaud = 9600;

// The argument turns checksums off (0) or on (1), for simulator and link alike. Each run starts
// its own simulator, learns from its output which line to open, and keeps every read's time, since
// percentiles need the single samples.
void ReadInputWordWithWireTime(benchmark::State& state) {
    const bool checksum = state.range(0) != 0;
    const QString simulatorPath = QStringLiteral(QUORVANTA_BINARY_DIR "/sim/quorvanta-sim");
    if (!QFileInfo::exists(simulatorPath)) {
        state.SkipWithError("build quorvanta-sim first");
        return;
    }
    ChildProcess simulator;
    QStringList arguments{QStringLiteral("--wire-time"), QStringLiteral("--baud"),
                          QString::number(kBaud)};
    if (checksum) {
        arguments << QStringLiteral("--input-checksum");
    }
    simulator.start(simulatorPath, arguments);
    QString line;
    // Only whole lines are taken, as output may arrive in pieces; "line /dev/pts/3" yields
    // "/dev/pts/3". After 10 s of silence, or when the process ends, line is still empty and the
    // loop stops.
    while (line.isEmpty() && simulator.waitForReadyRead(10000)) {
        while (simulator.canReadLine()) {
            const QString text = QString::fromUtf8(simulator.readLine()).trimmed();
            if (text.startsWith(QLatin1String("line "))) {
                line = text.mid(5);
            }
        }
    }
    if (line.isEmpty()) {
        state.SkipWithError("quorvanta-sim told no line");
        return;
    }
    DconModuleLink link{std::chrono::milliseconds(1000), {{1, line}}};
    link.ComPort(1);
    link.BaudRate(kBaud);
    link.ModuleAddress(1);
    link.ChecksumEnabled(checksum);
    link.ReadInputWord();  // opens the line

    std::vector<double> readsMs;
    for (auto _ : state) {
        const auto started = std::chrono::steady_clock::now();
        benchmark::DoNotOptimize(link.ReadInputWord());
        readsMs.push_back(
            std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - started)
                .count());
        // Checked after the sample is taken, so it adds nothing to readsMs. SkipWithError does not
        // leave the loop by itself, hence the break.
        if (link.StatusCode() != 0) {
            state.SkipWithError(link.StatusText().toStdString().c_str());
            break;
        }
    }
    if (readsMs.empty()) {
        return;
    }

    // "@01\r" and ">0000\r", each with two checksum characters when checksums are on.
    const int frameBytes = 4 + 6 + (checksum ? 4 : 0);
    // Ten bits a byte, counting start and stop bit: 10 bytes take 10.42 ms (limit 11.94 ms), 14
    // bytes 14.58 ms (limit 16.31 ms).
    const double wireMs = frameBytes * 10 * 1000.0 / kBaud;
    const double limitMs = 1.05 * wireMs + 1.0;
    std::sort(readsMs.begin(), readsMs.end());
    // Needs sorted, non-empty samples: of 200 reads, 0.5 picks index 100 and 0.99 index 198. The
    // cap keeps a fraction of 1.0 in range.
    const auto percentile = [&](double fraction) {
        return readsMs[std::min(readsMs.size() - 1, size_t(fraction * double(readsMs.size())))];
    };
    state.counters["wire_ms"] = wireMs;
    state.counters["limit_ms"] = limitMs;
    state.counters["p50_ms"] = percentile(0.5);
    state.counters["p99_ms"] = percentile(0.99);
    state.counters["ratio_p50_to_wire"] = percentile(0.5) / wireMs;
    state.counters["within_limit"] = percentile(0.5) <= limitMs ? 1 : 0;
    simulator.terminate();
    simulator.waitForFinished(10000);
}

// Real time counts here because a read mostly waits for the line, which CPU time would miss.
BENCHMARK(ReadInputWordWithWireTime)
    ->ArgName("checksum")
    ->Arg(0)
    ->Arg(1)
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond)
    ->MinTime(2.0);

}  // namespace

// A missed limit shows only in the within_limit counter; the exit code stays 0.
int main(int argc, char** argv) {
    QCoreApplication application(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
