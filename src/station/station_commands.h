#pragma once

#include <QString>

#include <chrono>
#include <variant>

// What a face asks of the station: a value, with who gave it (`by`: "window", "plant link",
// "plant link <user>", "modbus <address>"). Every command reaches the core through
// Station::command; what it does reaches every face through the stream.
namespace station_command {

// Start with the workbook at `workbookPath`.
struct Start {
    QString workbookPath;
};
// The manual button of `channel`: its output switches over.
struct Switch {
    int channel;
};
// Output `channel` switched to `on`, as its manual button would, and only when that changes it.
struct SetOutput {
    int channel;
    bool on;
};
struct Acknowledge {
    int channel;
};
// The alarm of `channel` shelved for `duration`; 0 s unshelves.
struct Shelve {
    int channel;
    std::chrono::seconds duration;
};
// Ends the program at once: nothing is written, the outputs stay as they are.
struct Exit {};

}  // namespace station_command

struct StationCommand {
    std::variant<station_command::Start, station_command::Switch, station_command::SetOutput,
                 station_command::Acknowledge, station_command::Shelve, station_command::Exit>
        what;
    QString by;
};

// Who gives a command that no operator, peer or client gives.
namespace command_by {
inline const QString kWindow = QStringLiteral("window");
inline const QString kUnattendedStart = QStringLiteral("unattended start");
inline const QString kSignal = QStringLiteral("signal");
}  // namespace command_by
