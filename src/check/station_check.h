#pragma once

#include "config/configuration_reader.h"

#include <QList>
#include <QString>

#include <map>
#include <optional>

// `quorvanta --check`: the whole station folder as Start and the running station would meet it.
// An error is what would end the station; a warning is what it survives with a status-line or
// report message.
struct CheckFinding {
    enum class Severity { Warning, Error };
    Severity severity;
    // "workbook", "process name", "picture", "sound", "icon", "report folder", "port",
    // "plant link", "Modbus", "web page"
    QString what;
    QString where;    // e.g. "channel 3, Pic win 1"
    QString path;     // the station path concerned; empty when there is none (null in JSON)
    QString cell;     // the cell's place, e.g. `column "Baudrate", data row 0`; empty when none
    QString message;  // what the operator would see
};

struct StationCheck {
    QString workbook;
    std::optional<StationConfiguration> configuration;  // none when the read fails
    QList<CheckFinding> findings;

    bool hasError() const;
};

// Reads `workbookPath` as Start does, then checks the files and ports the configuration names.
// `lines`: the line of each COM port that has one set (as the station's settings give them).
StationCheck checkStation(const QString& workbookPath, const std::map<int, QString>& lines);

// The check as one JSON object: "workbook", "configuration" (null when the read failed) and
// "findings".
QByteArray checkAsJson(const StationCheck& check);
// The check as a report for a reader, grouped by channel, no line longer than 100 characters.
QString checkAsText(const StationCheck& check);

// Prints the check (as JSON when `json`); returns the exit code: 0 without errors, 1 with.
int runCheck(const QString& workbookPath, bool json, const std::map<int, QString>& lines);
