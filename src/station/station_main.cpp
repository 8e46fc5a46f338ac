/*
 * Runs the Qt event loop and returns its exit code.
 */
#include "station/station_main.h"

#include <QApplication>

int runStation(QApplication& application) {
    return application.exec();
}
