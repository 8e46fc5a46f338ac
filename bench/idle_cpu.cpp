// Idle CPU of the running station beside bare_station, the least a Qt program must do for the same
// work, measured over the same seconds: each program polls its own simulated module pair on a
// pseudo-terminal. The platform is the caller's (QT_QPA_PLATFORM, DISPLAY), so
//   QT_QPA_PLATFORM=offscreen idle_cpu
//   xvfb-run -a env QT_QPA_PLATFORM=xcb idle_cpu
// Options: --seconds N (60), --runs N (3), --station [NAME=]PATH (repeatable; several stations run
// side by side, e.g. two builds), --headless [NAME=]PATH (the same, run as `PATH --headless` with
// no display), --workbook PATH (the demo's). With more than one station, each is also compared
// with the first.
#include "station_run.h"

#include <QCoreApplication>

#include <algorithm>
#include <cstdio>
#include <vector>

namespace {

struct Program {
    QString name;
    QString path;
    bench::RunningStation::Face face = bench::RunningStation::Face::Window;
};

struct Options {
    int seconds = 60;
    int runs = 3;
    std::vector<Program> stations;
    QString workbook = bench::demoFolder() + QStringLiteral("/I-O.xls");
};

bool parse(const QStringList& arguments, Options& options) {
    for (int i = 1; i < arguments.size(); ++i) {
        const QString& option = arguments[i];
        const QString value = arguments.value(i + 1);
        if (value.isEmpty()) {
            return false;
        }
        ++i;
        if (option == QLatin1String("--seconds")) {
            options.seconds = value.toInt();
        } else if (option == QLatin1String("--runs")) {
            options.runs = value.toInt();
        } else if (option == QLatin1String("--workbook")) {
            options.workbook = value;
        } else if (option == QLatin1String("--station") || option == QLatin1String("--headless")) {
            const bool headless = option == QLatin1String("--headless");
            const qsizetype equals = value.indexOf(QLatin1Char('='));
            options.stations.push_back(
                {equals < 0 ? (headless ? QStringLiteral("headless") : QStringLiteral("station"))
                            : value.left(equals),
                 equals < 0 ? value : value.mid(equals + 1),
                 headless ? bench::RunningStation::Face::Headless
                          : bench::RunningStation::Face::Window});
        } else {
            return false;
        }
    }
    if (options.stations.empty()) {
        options.stations.push_back(
            {QStringLiteral("station"), QStringLiteral(QUORVANTA_BINARY_DIR "/src/quorvanta")});
    }
    return options.seconds > 0 && options.runs > 0;
}

// Works on a copy, so sorting leaves the caller's order alone. An even count averages the middle
// two: 1.0, 1.2, 1.4, 2.0 gives 1.3. The vector must not be empty; main ensures that, as at least
// one run is required and each completed run adds one ratio per station.
double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    const size_t middle = values.size() / 2;
    return values.size() % 2 ? values[middle] : (values[middle - 1] + values[middle]) / 2;
}

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication application(argc, argv);
    Options options;
    if (!parse(QCoreApplication::arguments(), options)) {
        std::fprintf(stderr,
                     "usage: idle_cpu [--seconds N] [--runs N] [--station [NAME=]PATH]... "
                     "[--headless [NAME=]PATH]... [--workbook PATH]\n");
        return 2;
    }
    std::printf("platform %s, %d s per run\n",
                qPrintable(qEnvironmentVariable("QT_QPA_PLATFORM", QStringLiteral("(default)"))),
                options.seconds);

    std::vector<std::vector<double>> ratios(options.stations.size());
    for (int run = 1; run <= options.runs; ++run) {
        std::vector<std::unique_ptr<bench::Simulator>> simulators;
        std::vector<std::unique_ptr<bench::RunningStation>> stations;
        for (const Program& program : options.stations) {
            simulators.push_back(std::make_unique<bench::Simulator>());
            stations.push_back(std::make_unique<bench::RunningStation>(
                program.path, options.workbook, simulators.back()->line(), program.face));
            if (!stations.back()->error().isEmpty()) {
                std::fprintf(stderr, "idle_cpu: %s\n", qPrintable(stations.back()->error()));
                return 1;
            }
        }
        QTemporaryDir bareDrive;
        bench::makeStationDrive(bareDrive.path(), options.workbook);
        bench::Simulator bareSimulator;
        bench::Child bare(
            QStringLiteral(QUORVANTA_BINARY_DIR "/bench/bare_station"),
            {bareDrive.filePath(QStringLiteral("Quorvanta/Pic")), bareSimulator.line()});

        QThread::sleep(3);  // past start-up and the first sounds
        const double bareStart = bench::cpuSeconds(bare.pid());
        std::vector<double> stationStart;
        for (const auto& station : stations) {
            stationStart.push_back(bench::cpuSeconds(station->pid()));
        }
        QThread::sleep(options.seconds);
        const double bareCpu = bench::cpuSeconds(bare.pid()) - bareStart;
        std::printf("run %d: bare %.2f %% CPU", run, 100.0 * bareCpu / options.seconds);
        for (size_t i = 0; i < stations.size(); ++i) {
            const double cpu = bench::cpuSeconds(stations[i]->pid()) - stationStart[i];
            if (!stations[i]->isRunning() || bareCpu <= 0) {
                std::printf("\nidle_cpu: %s ended or bare used no CPU\n",
                            qPrintable(options.stations[i].name));
                return 1;
            }
            ratios[i].push_back(cpu / bareCpu);
            std::printf(", %s %.2f %% (ratio %.2f)", qPrintable(options.stations[i].name),
                        100.0 * cpu / options.seconds, cpu / bareCpu);
        }
        std::printf("\n");
        std::fflush(stdout);
    }
    for (size_t i = 0; i < options.stations.size(); ++i) {
        std::printf("median ratio %s / bare: %.2f\n", qPrintable(options.stations[i].name),
                    median(ratios[i]));
    }
    // Measured side by side in each run, so each run's pair is compared, then the median taken.
    for (size_t i = 1; i < options.stations.size(); ++i) {
        std::vector<double> againstFirst;
        for (size_t run = 0; run < ratios[i].size(); ++run) {
            againstFirst.push_back(ratios[i][run] / ratios[0][run]);
        }
        std::printf("median ratio %s / %s: %.2f\n", qPrintable(options.stations[i].name),
                    qPrintable(options.stations[0].name), median(againstFirst));
    }
    return 0;
}
