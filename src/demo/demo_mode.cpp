#include "demo/demo_mode.h"

#include "app/window_main.h"
#include "config/configuration_reader.h"
#include "config/file_workbook_cursor.h"
#include "demo/demo_broker.h"
#include "demo/demo_folder.h"
#include "panel/simulator_panel.h"
#include "platform/paths.h"
#include "platform/station_error.h"
#include "platform/station_settings.h"
#include "simulator_host.h"

#include <QApplication>
#include <QDir>
#include <QScreen>
#include <QTimer>

#include <cstdio>

namespace {

// What the simulated pair and the station's serial lines need to agree on.
struct DemoBus {
    SimulatedPairSettings modules;
    int inputPort = 1;
    int outputPort = 2;
};

// The module rows of the demo workbook, so that a user who edits them gets modules that answer.
// A workbook that does not read leaves the demo's own settings; Start then shows its error.
DemoBus busOfWorkbook(const QString& workbookPath) {
    DemoBus bus;
    bus.modules.input = {1, true};
    bus.modules.output = {2, false};
    try {
        FileWorkbookCursor workbook;
        const StationState state = readStationConfiguration(workbook, workbookPath).state;
        if (state.AddressIn == state.AddressOut) {
            return bus;  // both modules are on the one simulated bus
        }
        bus.modules.input = {state.AddressIn, state.ChecksumIn};
        bus.modules.output = {state.AddressOut, state.ChecksumOut};
        bus.modules.baudRate = state.BaudrateIn;
        bus.inputPort = state.ComPortIn;
        bus.outputPort = state.ComPortOut;
    } catch (const StationError&) {
    }
    return bus;
}

QString describeModule(const char* type, int port, const ModuleSettings& module) {
    return QStringLiteral("%1 at address %2 on COM%3, checksum %4")
        .arg(QLatin1String(type))
        .arg(module.address)
        .arg(port)
        .arg(module.checksum ? QStringLiteral("on") : QStringLiteral("off"));
}

// Beside the station window, which may leave the centre of the screen to make room.
void placeBeside(SimulatorPanel& panel, QWidget& station) {
    if (const QScreen* screen = station.screen()) {
        station.move(panel.standBeside(station.frameGeometry(), screen->availableGeometry(), true));
    }
}

}  // namespace

int runDemo(QApplication& application, StationSettings settings, const QString& folder) {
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
    settings.driveRoots[QLatin1Char('C')] = demoFolder;
    paths::setDriveRoots(settings.driveRoots);

    const DemoBus bus = busOfWorkbook(kDefaultWorkbookPath);
    SimulatorOptions options;
    options.modules = bus.modules;
    options.plant = Plant::Demo;
    SimulatorHost simulator(options);
    if (!simulator.error().isEmpty()) {
        std::fprintf(stderr, "quorvanta: the simulated modules cannot start: %s\n",
                     qPrintable(simulator.error()));
        return 1;
    }
    const QString line = simulator.lineAddress();
    settings.lines[bus.inputPort] = line;
    settings.lines[bus.outputPort] = line;
    const QStringList modules{
        describeModule("7051 input module", bus.inputPort, bus.modules.input),
        describeModule("7043 output module", bus.outputPort, bus.modules.output)};
    std::printf("Simulated modules: %s; bus %s\n", qPrintable(modules.join(QStringLiteral("; "))),
                qPrintable(line));
    std::fflush(stdout);

    // The page shows the demo station as it would a plant's, from a broker of its own.
    const DemoBroker broker(findWebPage(QCoreApplication::applicationDirPath()));
    if (broker.error().isEmpty()) {
        settings.plantLinkBroker = broker.brokerUrl();
        std::printf("Web page: %s (broker %s)\n", qPrintable(broker.pageUrl()),
                    qPrintable(broker.brokerUrl()));
    } else {
        std::printf("Web page: none, %s\n", qPrintable(broker.error()));
    }
    std::fflush(stdout);

    SimulatorPanel panel;
    panel.setDescription(QStringList(modules) << QStringLiteral("bus ") + line);
    SimulatedModules* simulated = simulator.modules();
    QObject::connect(&panel, &SimulatorPanel::inputSwitched, simulated,
                     &SimulatedModules::setInput);
    QObject::connect(simulated, &SimulatedModules::inputsChanged, &panel,
                     &SimulatorPanel::showInputs);
    QObject::connect(simulated, &SimulatedModules::outputsChanged, &panel,
                     &SimulatorPanel::showOutputs);
    return runStation(application, settings, {}, [&panel](QWidget& station) {
        // Once the station's window is up, so the panel can stand beside it.
        QTimer::singleShot(0, &panel, [&panel, &station] {
            placeBeside(panel, station);
            panel.show();
        });
    });
}
