#pragma once

#include "config/biff_decoder.h"
#include "platform/station_error.h"

#include <QByteArray>
#include <QString>

#include <optional>
#include <vector>

// Opening a workbook file in any of the formats the station reads, chosen by the file's content:
// Excel 97 (an OLE2 compound file with a Workbook stream), Office Open XML (a zip holding
// xl/workbook.xml) and OpenDocument (a zip whose mimetype names a spreadsheet). Everything throws
// StationError naming the file: File not found, Permission denied, Not a regular file, or Not a
// workbook with what is wrong (a file above workbook_bounds::kMaxFileBytes is refused as too large
// before it is read).

// The bytes of the file at `stationPath` (mapped by paths::localPath), and the file as messages
// name it.
struct WorkbookFileBytes {
    QByteArray bytes;
    QString file;
};
WorkbookFileBytes readWorkbookBytes(const QString& stationPath);

// The decoded workbook of the file at `stationPath`: every worksheet, or only `onlySheet`.
biff::Workbook readWorkbookFile(const QString& stationPath,
                                const std::optional<QString>& onlySheet = std::nullopt);

// The cells of `sheet` as the workbook cursor reads them: one per place (a later record for the
// same cell replaces an earlier one), in row-major order, empty ones included.
std::vector<biff::Cell> sheetCells(const biff::Worksheet& sheet);

// Sheet not found: the sheet `sheet` is not in the workbook at `stationPath`.
StationError sheetNotFound(const QString& sheet, const QString& stationPath);

// The same for a whole workbook file already in memory, named `file` in messages.
biff::Workbook decodeWorkbookFile(const QByteArray& fileBytes, const QString& file,
                                  const std::optional<QString>& onlySheet = std::nullopt);
