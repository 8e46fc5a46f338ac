#pragma once

#include <QString>
#include "report/report_encoding.h"

#include <functional>
#include <optional>

class ErrorDisplay;
class QApplication;
class QWidget;
struct StationSettings;

// The report encoding the settings name, or none after telling the operator (on stderr and in a
// message) that iconv knows no such name.
std::optional<ReportEncoding> reportEncodingOrComplain(const StationSettings& settings,
                                                       ErrorDisplay& errors);

// The station itself, on the real module link, sound player, pictures and report: opens the
// window in the stopped state and runs the event loop. `windowShown`, when given, is called with
// the window once it is shown. With `startWorkbook` the station starts unattended: Start is
// pressed at once with that path (see UnattendedStart), and an error that ends the station is
// also written to standard error and its message closes by itself. Returns the exit code.
int runStation(QApplication& application, const StationSettings& settings,
               const std::optional<QString>& startWorkbook = {},
               const std::function<void(QWidget& window)>& windowShown = {});
