// One ReadInputWord over a pseudo-terminal against quorvanta-sim with wire-time emulation at
// 9600 baud. The target: at most 1.2 times the wire time of the request and the reply, plus 2 ms.
#include "fieldio/dcon_module_link.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QProcess>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>

namespace {

constexpr int kBaud = 9600;

void ReadInputWordWithWireTime(benchmark::State& state) {
    const bool checksum = state.range(0) != 0;
    const QString simulatorPath = QStringLiteral(QUORVANTA_BINARY_DIR "/sim/quorvanta-sim");
    if (!QFileInfo::exists(simulatorPath)) {
        state.SkipWithError("build quorvanta-sim first");
        return;
    }
    QProcess simulator;
    QStringList arguments{QStringLiteral("--wire-time"), QStringLiteral("--baud"),
                          QString::number(kBaud)};
    if (checksum) {
        arguments << QStringLiteral("--input-checksum");
    }
    simulator.start(simulatorPath, arguments);
    QString line;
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
    qputenv("QUORVANTA_COM1", line.toLocal8Bit());

    DconModuleLink link{std::chrono::milliseconds(1000)};
    link.ComPort(1);
    link.BaudRate(kBaud);
    link.ModuleAddress(1);
    link.ChecksumEnabled(checksum);
    link.ReadInputWord();  // opens the line

    const auto started = std::chrono::steady_clock::now();
    for (auto _ : state) {
        benchmark::DoNotOptimize(link.ReadInputWord());
        if (link.StatusCode() != 0) {
            state.SkipWithError(link.StatusText().toStdString().c_str());
            break;
        }
    }

    // "@01\r" and ">0000\r", each with two checksum characters when checksums are on.
    const int frameBytes = 4 + 6 + (checksum ? 4 : 0);
    const double wireMs = frameBytes * 10 * 1000.0 / kBaud;
    state.counters["wire_ms"] = wireMs;
    state.counters["limit_ms"] = 1.2 * wireMs + 2.0;
    const double readMs =
        std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - started)
            .count() /
        double(std::max<benchmark::IterationCount>(state.iterations(), 1));
    state.counters["read_ms"] = readMs;
    state.counters["ratio_to_wire"] = readMs / wireMs;
    state.counters["within_limit"] = readMs <= 1.2 * wireMs + 2.0 ? 1 : 0;
    simulator.terminate();
    simulator.waitForFinished(10000);
    qunsetenv("QUORVANTA_COM1");
}

BENCHMARK(ReadInputWordWithWireTime)
    ->ArgName("checksum")
    ->Arg(0)
    ->Arg(1)
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond)
    ->MinTime(2.0);

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication application(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
