#pragma once

#include <functional>

class QApplication;
class QWidget;
struct StationSettings;

// The station itself, on the real module link, sound player, pictures and report: opens the
// window in the stopped state and runs the event loop. `windowShown`, when given, is called with
// the window once it is shown. Returns the exit code.
int runStation(QApplication& application, const StationSettings& settings,
               const std::function<void(QWidget& window)>& windowShown = {});
