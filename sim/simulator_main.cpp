// quorvanta-sim: a DCON input module (7051) and output module (7043) on a pseudo-terminal or a
// TCP port, driven through a line-based control channel.
#include "control_channel.h"
#include "demo_plant.h"
#include "panel/simulator_panel.h"
#include "simulated_modules.h"
#include "simulator_host.h"

#include <QApplication>
#include <QCommandLineParser>
#include <QCoreApplication>
#include <QScreen>
#include <QSocketNotifier>
#include <QStyle>

#include <unistd.h>
#include <csignal>
#include <cstdio>
#include <memory>

namespace {

// Shared by the signal handler and the event loop: the handler writes to end 1, a socket notifier
// watches end 0. It stands at namespace scope because a signal handler is given no pointer to data
// of its own.
int signalPipe[2] = {-1, -1};

void onSignal(int) {
    const char byte = 1;
    // write() may be called from a signal handler, which Qt's own functions may not, so the
    // handler only makes the pipe readable and leaves the quitting to the event loop. The byte's
    // value carries no meaning, and a failed write has nowhere to be reported from here.
    [[maybe_unused]] const ssize_t written = ::write(signalPipe[1], &byte, 1);
}

// SIGINT and SIGTERM end the event loop, so the symlink and the local socket are removed.
void quitOnSignals(QCoreApplication& application) {
    // Without a pipe the handlers are not installed, and both signals keep their default action of
    // ending the process at once.
    if (::pipe(signalPipe) != 0) {
        return;
    }
    auto* notifier = new QSocketNotifier(signalPipe[0], QSocketNotifier::Read, &application);
    QObject::connect(notifier, &QSocketNotifier::activated, &application, &QCoreApplication::quit);
    // The handlers come last, when the pipe and its notifier exist, so onSignal() never writes to
    // descriptor -1.
    struct sigaction action {};
    action.sa_handler = onSignal;
    ::sigaction(SIGINT, &action, nullptr);
    ::sigaction(SIGTERM, &action, nullptr);
}

// Looks through the raw arguments because the kind of application object must be chosen before the
// parser can run on QCoreApplication::arguments().
bool wantsPanel(int argc, char** argv) {
    for (int i = 1; i < argc; ++i) {
        if (qstrcmp(argv[i], "--panel") == 0) {
            return true;
        }
    }
    return false;
}

void print(const QString& line) {
    // The text goes in as an argument, not as the format, so a percent sign in a path prints as it
    // is.
    std::printf("%s\n", qPrintable(line));
    // Standard output is buffered in blocks when it is a pipe; without the flush a program waiting
    // for the "line" or "outputs" text could wait for good.
    std::fflush(stdout);
}

// A usage error is one line of what is wrong and one of where to read more; exit code 2, as the
// station's own.
int usageError(const QString& problem) {
    std::fprintf(stderr, "quorvanta-sim: %s\nTry 'quorvanta-sim --help'.\n", qPrintable(problem));
    return 2;
}

// Reads an option's value as a decimal whole number within low..high, both ends included. It
// reports a bad value itself, so callers only have to return 2: "--baud 49" prints "--baud 49 is
// not 50..4000000".
std::optional<int> number(const QCommandLineParser& parser, const QString& option, int low,
                          int high) {
    bool ok = false;
    const int value = parser.value(option).toInt(&ok);
    if (!ok || value < low || value > high) {
        usageError(QStringLiteral("--%1 %2 is not %3..%4")
                       .arg(option, parser.value(option))
                       .arg(low)
                       .arg(high));
        return std::nullopt;
    }
    return value;
}

// "at address 10 (0A), checksum on": the workbook's number and the two hex digits on the wire.
QString describe(const ModuleSettings& module) {
    // Two hex digits are enough because main() admits only 0..255: 5 becomes "5 (05)" and 255
    // becomes "255 (FF)".
    return QStringLiteral("at address %1 (%2), checksum %3")
        .arg(module.address)
        .arg(QString::number(module.address, 16).rightJustified(2, QLatin1Char('0')).toUpper(),
             module.checksum ? QStringLiteral("on") : QStringLiteral("off"));
}

}  // namespace

int main(int argc, char** argv) {
    // Widgets need a QApplication, which needs a display; without --panel the plain core
    // application lets the simulator run where there is none. Being the first local, it is
    // destroyed last, after the panel and the other Qt objects below.
    std::unique_ptr<QCoreApplication> application =
        wantsPanel(argc, argv) ? std::make_unique<QApplication>(argc, argv)
                               : std::make_unique<QCoreApplication>(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("quorvanta-sim"));
    QCoreApplication::setApplicationVersion(QStringLiteral(QUORVANTA_VERSION));

    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral(
        "A DCON 7051 input module and 7043 output module on one bus, on a pseudo-terminal "
        "(default) or a TCP port on 127.0.0.1. Prints \"line DEVICE\" (and \"control NAME\"), "
        "then reads control commands on standard input; \"help\" lists them."));
    parser.addHelpOption();
    parser.addVersionOption();
    parser.addOptions({
        {QStringLiteral("link"), QStringLiteral("Point a symlink PATH at the pseudo-terminal."),
         QStringLiteral("PATH")},
        {QStringLiteral("tcp"),
         QStringLiteral("Listen on 127.0.0.1:PORT instead (0: a free port)."),
         QStringLiteral("PORT")},
        {QStringLiteral("input-address"),
         QStringLiteral("Bus address of the input module, as the workbook writes it (default 1)."),
         QStringLiteral("N"), QStringLiteral("1")},
        {QStringLiteral("output-address"),
         QStringLiteral("Bus address of the output module (default 2)."), QStringLiteral("N"),
         QStringLiteral("2")},
        {QStringLiteral("input-checksum"), QStringLiteral("The input module uses checksums.")},
        {QStringLiteral("output-checksum"), QStringLiteral("The output module uses checksums.")},
        {QStringLiteral("baud"), QStringLiteral("Baud rate of the bus (default 9600)."),
         QStringLiteral("N"), QStringLiteral("9600")},
        {QStringLiteral("wire-time"),
         QStringLiteral("Every byte takes ten bit times at the baud rate, both ways.")},
        {QStringLiteral("control"),
         QStringLiteral("Also serve the control channel on the local socket NAME."),
         QStringLiteral("NAME")},
        {QStringLiteral("panel"),
         QStringLiteral("Show a window with the inputs and outputs, beside where the station's "
                        "window stands.")},
        {QStringLiteral("plant"),
         QStringLiteral("Let a plant model answer the outputs through the inputs: \"demo\", "
                        "the demo workbook's pumping station, or \"none\" (default)."),
         QStringLiteral("NAME"), QStringLiteral("none")},
    });
    // --help and --version answer whatever else the command line holds, a wrong option too.
    const bool parsed = parser.parse(QCoreApplication::arguments());
    if (parser.isSet(QStringLiteral("version"))) {
        parser.showVersion();
    }
    // showVersion() and showHelp() print and then end the process, so neither branch returns here.
    // addHelpOption() is what defines "help-all" too.
    if (parser.isSet(QStringLiteral("help")) || parser.isSet(QStringLiteral("help-all"))) {
        parser.showHelp(0);
    }
    // parse() only reports failure, where process() would print and exit by itself; that leaves
    // the message and the exit code 2 to usageError().
    if (!parsed) {
        return usageError(parser.errorText());
    }

    SimulatorOptions options;
    const std::optional<int> inputAddress = number(parser, QStringLiteral("input-address"), 0, 255);
    const std::optional<int> outputAddress =
        number(parser, QStringLiteral("output-address"), 0, 255);
    const std::optional<int> baud = number(parser, QStringLiteral("baud"), 50, 4000000);
    // All three numbers are read before this test, so one run reports every one of them that is
    // wrong.
    if (!inputAddress || !outputAddress || !baud) {
        return 2;
    }
    // The address in a command selects the module that answers, so the two must differ. The
    // numbers are compared, not the texts: "1" and "01" clash as well.
    if (*inputAddress == *outputAddress) {
        return usageError(
            QStringLiteral("the two modules cannot share address %1").arg(*inputAddress));
    }
    options.modules.input = {*inputAddress, parser.isSet(QStringLiteral("input-checksum"))};
    options.modules.output = {*outputAddress, parser.isSet(QStringLiteral("output-checksum"))};
    options.modules.baudRate = *baud;
    options.wireTime = parser.isSet(QStringLiteral("wire-time"));
    const std::optional<Plant> plant = plantFromName(parser.value(QStringLiteral("plant")));
    if (!plant) {
        return usageError(QStringLiteral("--plant %1 is not demo or none")
                              .arg(parser.value(QStringLiteral("plant"))));
    }
    options.plant = *plant;
    // Empty when --link is not given, which means no symlink.
    options.linkPath = parser.value(QStringLiteral("link"));
    if (parser.isSet(QStringLiteral("tcp"))) {
        // The upper bound makes the cast to quint16 below lossless; 0 passes and asks for a free
        // port.
        const std::optional<int> port = number(parser, QStringLiteral("tcp"), 0, 65535);
        if (!port) {
            return 2;
        }
        options.line = SimulatorOptions::Line::Tcp;
        options.tcpPort = static_cast<quint16>(*port);
    }

    // Parent of the bus and the plant. Locals are destroyed in reverse order, so `modules` goes
    // before `owner` and the children that `owner` deletes.
    QObject owner;
    SimulatedModules modules(options.modules);
    QString error;
    const QString line = startBus(modules, options, owner, error);
    // Exit code 1 stands for a failure while starting up, as against 2 for a wrong command line.
    if (line.isEmpty()) {
        std::fprintf(stderr, "quorvanta-sim: %s\n", qPrintable(error));
        return 1;
    }
    attachPlant(options.plant, modules, owner);
    ControlChannel control(modules);
    if (parser.isSet(QStringLiteral("control"))) {
        // The socket listens before its name is printed further down, so whoever reads the
        // "control" line can connect straight away.
        error = control.listen(parser.value(QStringLiteral("control")));
        if (!error.isEmpty()) {
            std::fprintf(stderr, "quorvanta-sim: control channel %s\n", qPrintable(error));
            return 1;
        }
    }
    // One text for two uses: the banner joins its lines with "; ", the panel splits it into
    // separate description lines. The banner works on a copy because replace() changes the string
    // in place.
    const QString modulesText =
        QStringLiteral("7051 input module %1\n7043 output module %2")
            .arg(describe(options.modules.input), describe(options.modules.output));
    print(QStringLiteral("quorvanta-sim: %1; %2 baud%3")
              .arg(QString(modulesText).replace(QLatin1Char('\n'), QStringLiteral("; ")))
              .arg(*baud)
              .arg(options.wireTime ? QStringLiteral(", wire time emulated") : QString()));
    // Printed once the bus is up. With --tcp 0 this line is where the port that was picked can be
    // read.
    print(QStringLiteral("line ") + line);
    if (!control.socketName().isEmpty()) {
        print(QStringLiteral("control ") + control.socketName());
    }
    control.serveStandardInput();
    // Queued, so quit() runs from the event loop after the code that emitted the signal has
    // returned. A request made before exec() also survives this way, whereas a direct quit() would
    // have no effect yet.
    QObject::connect(&control, &ControlChannel::quitRequested, application.get(),
                     &QCoreApplication::quit, Qt::QueuedConnection);
    // Reports each output change unasked, in the same form as the reply to "outputs?", so a reader
    // of standard output must expect such lines between replies.
    QObject::connect(&modules, &SimulatedModules::outputsChanged,
                     [](std::uint16_t word) { print(QStringLiteral("outputs ") + hexWord(word)); });
    quitOnSignals(*application);

    std::unique_ptr<SimulatorPanel> panel;
    if (parser.isSet(QStringLiteral("panel"))) {
        // The parser accepts this option only when spelled "--panel", the text wantsPanel() looks
        // for, so the application is a QApplication here.
        panel = std::make_unique<SimulatorPanel>();
        // The split gives one line for each module; + binds tighter than <<, so "bus " and the
        // address are joined first and appended as a third line.
        panel->setDescription(modulesText.split(QLatin1Char('\n'))
                              << QStringLiteral("bus ") + line);
        // A switch sets the input in `modules`, and inputsChanged brings the new word back to the
        // panel. Inputs changed by the control channel or the plant reach the switches by the same
        // way back.
        QObject::connect(panel.get(), &SimulatorPanel::inputSwitched, &modules,
                         &SimulatedModules::setInput);
        QObject::connect(&modules, &SimulatedModules::inputsChanged, panel.get(),
                         &SimulatorPanel::showInputs);
        QObject::connect(&modules, &SimulatedModules::outputsChanged, panel.get(),
                         &SimulatorPanel::showOutputs);
        // The station's window stands centred on the screen, its client area 913 x 677.
        if (const QScreen* screen = QGuiApplication::primaryScreen()) {
            const QRect room = screen->availableGeometry();
            // The centred rectangle stands in for the station's window: in a room of 1920 x 1080
            // at (0, 0) its corner is (504, 202). With `false` the station stays where it is, so
            // the returned position is not needed.
            panel->standBeside(
                QStyle::alignedRect(Qt::LeftToRight, Qt::AlignCenter, QSize(913, 677), room), room,
                false);
        }
        // Shown after it has been laid out and moved, so it does not appear in one place and jump
        // to another.
        panel->show();
    }
    // Returning from main, rather than calling exit(), runs the destructors of the locals above.
    return application->exec();
}
