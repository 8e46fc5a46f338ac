#pragma once

#include <QString>

// A file of the process in the station folder, as a station path: "c:\Quorvanta\<process><suffix>"
// (".txt" the report, ".alarms", ".mqtt-queue"...).
inline QString stationFile(const QString& processName, const QString& suffix) {
    return QStringLiteral("c:\\Quorvanta\\") + processName + suffix;
}
