#pragma once

#include "config/biff_decoder.h"

#include <QString>

#include <optional>

class ZipContainer;

// OpenDocument spreadsheets (.ods): the tables of content.xml with their cells in the Excel 97
// decoder's form (a formula by its cached value). Repeated rows and cells are expanded only as
// far as they hold values, so the empty rows a sheet is padded with to its end cost nothing.
// Throws WorkbookFormatError for a damaged or too large spreadsheet.
namespace ods {

inline constexpr char kSpreadsheetMimeType[] = "application/vnd.oasis.opendocument.spreadsheet";

biff::Workbook decodeWorkbook(const ZipContainer& zip,
                              const std::optional<QString>& onlySheet = std::nullopt);

}  // namespace ods
