#pragma once

#include "platform/station_error.h"

#include <QJsonValue>
#include <QString>

// What the workbook commands (--check-workbook, --cells) print.

// One JSON value written compactly. Objects are written member by member with it, since
// QJsonObject would sort the keys and the members are wanted in a fixed order.
QString jsonText(const QJsonValue& value);

// The message Start gives for an error reading the workbook at `path`: a file that is not there
// is "<path>: The file is not found!", as the path box says it; anything else is the error's own
// message. As paths::escapedText gives it.
QString startErrorText(const StationError& error, const QString& path);
