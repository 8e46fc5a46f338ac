#pragma once

#include <QString>

class QApplication;
struct StationSettings;

// `quorvanta --demo [DIR]`: makes or completes the demo station folder DIR (empty: the default),
// starts the simulated module pair and its panel, and runs the station with `settings`, drive C
// mapped to DIR and the modules' ports to the simulated bus. Returns the exit code.
int runDemo(QApplication& application, StationSettings settings, const QString& folder);
