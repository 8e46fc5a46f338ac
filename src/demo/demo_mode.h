#pragma once

#include <QString>

class QApplication;

// `quorvanta --demo [DIR]`: makes or completes the demo station folder DIR (empty: the default),
// maps drive C to it, starts the simulated module pair and its panel, and runs the station.
// Returns the exit code.
int runDemo(QApplication& application, const QString& folder);
