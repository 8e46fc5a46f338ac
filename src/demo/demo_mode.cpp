#include "demo/demo_mode.h"

#include "demo/demo_folder.h"
#include "platform/station_error.h"
#include "station/station_main.h"

#include <QApplication>
#include <QDir>

#include <cstdio>

int runDemo(QApplication& application, const QString& folder) {
    const QString demoFolder =
        QDir(folder.isEmpty() ? demo::defaultFolder() : folder).absolutePath();
    std::printf("Demo station folder: %s\n", qPrintable(QDir::toNativeSeparators(demoFolder)));
    std::fflush(stdout);
    try {
        const QStringList written = demo::prepareFolder(demoFolder);
        if (!written.isEmpty()) {
            std::printf("  %lld missing files copied into it\n", qlonglong(written.size()));
        }
    } catch (const StationError& error) {
        std::fprintf(stderr, "quorvanta: the demo folder cannot be made: %s\n",
                     qPrintable(error.message()));
        return 1;
    }
    std::fflush(stdout);
    qputenv("QUORVANTA_DRIVE_C", QFile::encodeName(demoFolder));
    return runStation(application);
}
