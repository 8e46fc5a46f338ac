#include "config/check_workbook.h"
#include "demo/demo_mode.h"
#include "station/station_main.h"

#include <QApplication>
#include <QCoreApplication>

#include <cstdio>

namespace {

const char kUsage[] =
    "Usage: quorvanta                          the station: window, Start reads the workbook\n"
    "       quorvanta --demo [DIR]             a demo station on simulated modules, its folder\n"
    "                                          DIR (default ~/Quorvanta-demo) made or reused\n"
    "       quorvanta --check-workbook PATH [--json]\n"
    "                                          read a workbook as Start does and print the\n"
    "                                          configuration or the error (exit 0 or 1)\n"
    "       quorvanta --help | --version\n";

const char kEnvironment[] =
    "\n"
    "Environment:\n"
    "  QUORVANTA_DRIVE_C           folder that stands for drive C: (default: home directory);\n"
    "                              QUORVANTA_DRIVE_X likewise for any drive letter X\n"
    "  QUORVANTA_COMn              device of serial line COMn (default /dev/ttyS<n-1>), or\n"
    "                              tcp://HOST:PORT for an Ethernet-to-serial gateway\n"
    "  QUORVANTA_DCON_TIMEOUT_MS   how long a module's reply is waited for, 1..2000 ms\n"
    "                              (default 200)\n"
    "  QUORVANTA_EDITOR            editor the Report button starts (default: the desktop's\n"
    "                              text editor)\n";

int printUsageError(const QString& problem) {
    std::fprintf(stderr, "quorvanta: %s\n%s", qPrintable(problem), kUsage);
    return 2;
}

}  // namespace

int main(int argc, char* argv[]) {
    QStringList arguments;
    for (int i = 1; i < argc; ++i) {
        arguments << QString::fromLocal8Bit(argv[i]);
    }
    const QString option = arguments.value(0);

    if (option == QLatin1String("--help") || option == QLatin1String("-h")) {
        std::printf("Quorvanta, a supervisory station for sixteen two-state plant signals.\n\n%s%s",
                    kUsage, kEnvironment);
        return 0;
    }
    if (option == QLatin1String("--version")) {
        std::printf("quorvanta %s\n", QUORVANTA_VERSION);
        return 0;
    }
    if (option == QLatin1String("--check-workbook")) {
        QCoreApplication application(argc, argv);
        return runCheckWorkbook(arguments.mid(1));
    }
    if (option == QLatin1String("--demo")) {
        if (arguments.size() > 2) {
            return printUsageError(QStringLiteral("--demo takes at most one folder"));
        }
        if (arguments.value(1).startsWith(QLatin1Char('-'))) {
            return printUsageError(QStringLiteral("unknown option \"%1\"").arg(arguments[1]));
        }
        QApplication application(argc, argv);
        QApplication::setApplicationName(QStringLiteral("Quorvanta"));
        return runDemo(application, arguments.value(1));
    }
    if (!arguments.isEmpty()) {
        return printUsageError(option.startsWith(QLatin1Char('-'))
                                   ? QStringLiteral("unknown option \"%1\"").arg(option)
                                   : QStringLiteral("unexpected argument \"%1\"").arg(option));
    }
    QApplication application(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Quorvanta"));
    return runStation(application);
}
