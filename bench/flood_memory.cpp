// Memory of the running station while its bus is flooded: a module that sends bytes without a CR,
// unasked, on a pseudo-terminal and on TCP. Idle RSS (the largest of 5 s of samples after start)
// beside the peak RSS during the flood, sampled every 100 ms, and the longest report line.
//   QT_QPA_PLATFORM=offscreen flood_memory [--seconds N (30)]
// Exit code 1 when the peak is more than 10 MB above idle or a report line is longer than 200
// bytes.
#include "station_run.h"

#include <QCoreApplication>

#include <algorithm>
#include <cstdio>

namespace {

constexpr qint64 kAllowedGrowthKb = 10 * 1024;
constexpr qsizetype kLongestLine = 200;

// VmRSS of a process in kB; 0 when it is gone.
qint64 residentKb(qint64 pid) {
    QFile status(QStringLiteral("/proc/%1/status").arg(pid));
    if (!status.open(QIODevice::ReadOnly)) {
        return 0;
    }
    for (const QByteArray& line : status.readAll().split('\n')) {
        if (line.startsWith("VmRSS:")) {
            return line.mid(6).trimmed().split(' ').value(0).toLongLong();
        }
    }
    return 0;
}

// The largest RSS seen over `seconds`, sampled every 100 ms.
qint64 peakKb(qint64 pid, int seconds) {
    qint64 peak = 0;
    for (int sample = 0; sample < seconds * 10; ++sample) {
        peak = std::max(peak, residentKb(pid));
        QThread::msleep(100);
    }
    return peak;
}

bool measure(const char* name, const QStringList& lineArguments, int seconds) {
    bench::Child simulator(QStringLiteral(QUORVANTA_BINARY_DIR "/sim/quorvanta-sim"),
                           QStringList{QStringLiteral("--input-checksum")} + lineArguments);
    const QString line = simulator.takeLine(QStringLiteral("line "));
    bench::RunningStation station(QStringLiteral(QUORVANTA_BINARY_DIR "/src/quorvanta"),
                                  bench::demoFolder() + QStringLiteral("/I-O.xls"), line);
    if (line.isEmpty() || !station.error().isEmpty()) {
        std::fprintf(stderr, "flood_memory: %s\n", qPrintable(station.error()));
        return false;
    }
    QThread::msleep(2000);
    const qint64 idle = peakKb(station.pid(), 5);
    simulator.write("fault input flood");
    const qint64 flooded = peakKb(station.pid(), seconds);
    simulator.write("fault input none");
    QThread::msleep(3000);

    QFile report(station.drive() + QStringLiteral("/Quorvanta/Pumping station.txt"));
    qsizetype longest = 0;
    int failures = 0;
    int recoveries = 0;
    if (report.open(QIODevice::ReadOnly)) {
        for (const QByteArray& entry : report.readAll().split('\n')) {
            longest = std::max(longest, entry.trimmed().size());
            failures += entry.contains("COM1 module 01: reply too long") ? 1 : 0;
            recoveries += entry.contains("COM1 module 01: answers again") ? 1 : 0;
        }
    }
    const bool good =
        flooded - idle <= kAllowedGrowthKb && longest <= kLongestLine && station.isRunning();
    std::printf(
        "%-15s idle %6lld kB, peak during a %d s flood %6lld kB (%+lld kB); longest report "
        "line %lld bytes; %d failure, %d recovery entries%s\n",
        name, static_cast<long long>(idle), seconds, static_cast<long long>(flooded),
        static_cast<long long>(flooded - idle), static_cast<long long>(longest), failures,
        recoveries, good ? "" : "  FAILED");
    return good;
}

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication application(argc, argv);
    const QStringList arguments = QCoreApplication::arguments();
    int seconds = 30;
    if (arguments.size() == 3 && arguments[1] == QLatin1String("--seconds")) {
        seconds = arguments[2].toInt();
    } else if (arguments.size() != 1) {
        std::fprintf(stderr, "usage: flood_memory [--seconds N]\n");
        return 2;
    }
    QTemporaryDir folder;
    const bool pty =
        measure("pseudo-terminal", {QStringLiteral("--link"), folder.filePath("bus")}, seconds);
    const bool tcp = measure("TCP", {QStringLiteral("--tcp"), QStringLiteral("0")}, seconds);
    return pty && tcp ? 0 : 1;
}
