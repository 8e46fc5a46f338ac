#pragma once

class QApplication;

// The station itself, on the real module link, sound player, pictures and report: opens the
// window in the stopped state and runs the event loop. Returns the exit code.
int runStation(QApplication& application);
