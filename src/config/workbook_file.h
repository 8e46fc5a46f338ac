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
// StationError: for trouble with the file itself, naming the path as given (File not found only
// when nothing is there; Not a regular file, "<path> (a folder)"; Too many levels of symbolic
// links; Permission denied); else Not a workbook, naming the file, with what is wrong. One read
// is held to the bounds of workbook_bounds.h: past one it is "too large: <what> (more than
// <limit>)".

// The bytes of the file at `stationPath` (mapped by paths::localPath), and the file as messages
// name it.
struct WorkbookFileBytes {
    QByteArray bytes;
    QString file;
};
WorkbookFileBytes readWorkbookBytes(const QString& stationPath);

// Start's file test: throws the StationError of trouble with the file at `stationPath`, if any.
void checkWorkbookFile(const QString& stationPath);
// The same as the path box says it: nullopt when a regular file (or a symlink to one) is at
// `stationPath`; else what the path box says instead: "The file is not found!" when nothing is
// there, or the message of what is wrong with what is there.
std::optional<QString> workbookFileTrouble(const QString& stationPath);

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
// The same, handing each cell to `sink` as it is read.
void decodeWorkbookFile(const QByteArray& fileBytes, const QString& file,
                        const std::optional<QString>& onlySheet, biff::CellSink& sink);
