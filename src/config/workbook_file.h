#pragma once

#include "config/biff_decoder.h"

#include <QByteArray>
#include <QString>

// Opening an Excel 97 workbook file: the OLE2 compound file and its "Workbook" stream.
// Both throw StationError naming the file: File not found, Permission denied, Not a regular file,
// or Not an Excel 97 workbook (a file above workbook_bounds::kMaxFileBytes is refused as too large
// before it is read).

// The decoded workbook of the file at `stationPath` (mapped by paths::localPath): every
// worksheet, or only `onlySheet`.
biff::Workbook readWorkbookFile(const QString& stationPath,
                                const std::optional<QString>& onlySheet = std::nullopt);

// The same for a whole workbook file already in memory, named `file` in messages.
biff::Workbook decodeWorkbookFile(const QByteArray& fileBytes, const QString& file,
                                  const std::optional<QString>& onlySheet = std::nullopt);
