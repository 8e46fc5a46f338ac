#pragma once

#include <QString>

class Clock;

// The event report file, without a window: `reportPath` is the station path
// ("c:\Quorvanta\Plant.txt"), mapped to the local file system here. Every operation opens the file,
// writes, and closes it again; what it wrote before a failure stays. Failures throw StationError
// naming the local path.
namespace event_report {

// Refuses (BadFileName) a process name that could steer the report out of its folder: one with
// "/", "\", ":" or a control character, or that is "." or "..". The empty name is allowed.
void checkProcessName(const QString& processName);

// Writes the four header lines when the file-existence test finds no report, then the start
// entry; an existing report is only appended to.
void start(const QString& reportPath, const QString& processName, Clock& clock);

// Appends one entry "date | time | text"; a missing report is created holding the entry alone.
void append(const QString& reportPath, const QString& entryText, Clock& clock);

}  // namespace event_report
