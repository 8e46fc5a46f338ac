#pragma once

#include "report/report_encoding.h"

#include <QString>

#include <variant>

class QCoreApplication;
struct StationSettings;

// The report encoding the settings name, or what to tell the operator when iconv knows no such
// name.
std::variant<ReportEncoding, QString> reportEncodingOf(const StationSettings& settings);

// `quorvanta --headless`: the station with no window and no display, on the real module link,
// sound player and report. Started as `--start` starts it (Start given at once with
// `workbookPath`, and again every 10 s while it is missing); the status line's texts go to
// standard error; SIGTERM, SIGINT and SIGHUP end it as Exit does (exit 0); an error that ends the
// station goes to standard error (exit 1). Returns the exit code.
int runHeadless(QCoreApplication& application, const StationSettings& settings,
                const QString& workbookPath);
