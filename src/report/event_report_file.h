#pragma once

#include "report/report_encoding.h"

#include <QString>

class Clock;

// The event report file, without a window: `reportPath` is the station path
// ("c:\Quorvanta\Plant.txt"), mapped to the local file system here. Every operation opens the file,
// writes, and closes it again; what it wrote before a failure stays. Failures throw StationError
// naming the local path.
namespace event_report {

// Refuses a process name that is no safe file name (paths::checkProcessName), then writes the four
// header lines when the file-existence test finds no report, then the start entry; an existing
// report is only appended to. Every line is written in `encoding`.
void start(const QString& reportPath, const QString& processName, Clock& clock,
           const ReportEncoding& encoding = {});

// Appends one entry "date | time | text"; a missing report is created holding the entry alone.
void append(const QString& reportPath, const QString& entryText, Clock& clock,
            const ReportEncoding& encoding = {});

// The status-line hint when the report is there and its end is not UTF-8, the encoding the
// station writes unless told otherwise; empty when there is nothing to say.
QString utf8Mismatch(const QString& reportPath);

// The four header lines of a report started for `processName`.
QString header(const QString& processName);
// One entry line, "date | time | text" and the line end.
QString entryLine(const QString& date, const QString& time, const QString& entryText);
// Appends `text` whole or not at all: a write that fails part way is cut back, so no torn line is
// left for the next entry to run on from. Throws StationError naming the local path.
void appendWhole(const QString& reportPath, const QString& text, const ReportEncoding& encoding);

}  // namespace event_report
