#pragma once

#include "config/biff_decoder.h"

#include <QByteArray>
#include <QString>

// Opening an Excel 97 workbook file: the OLE2 compound file and its "Workbook" stream.
// Both throw StationError: File not found, Permission denied or Not an Excel 97 workbook, naming
// the file.

// The bytes of the Workbook stream of the file at `stationPath` (mapped by paths::localPath).
QByteArray readWorkbookStream(const QString& stationPath);

// The decoded workbook of the file at `stationPath`: every worksheet, or only `onlySheet`.
biff::Workbook readWorkbookFile(const QString& stationPath,
                                const std::optional<QString>& onlySheet = std::nullopt);
