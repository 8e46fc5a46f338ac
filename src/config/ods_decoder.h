#pragma once

#include "config/biff_decoder.h"

#include <QString>

#include <optional>

class ReadBudget;
class ZipContainer;

// OpenDocument spreadsheets (.ods): the tables of content.xml with their cells in the Excel 97
// decoder's form (a formula by its cached value). Repeated rows and cells are expanded only as
// far as they hold values, so the empty rows a sheet is padded with to its end cost nothing; each
// repeat of a value costs its cell and text. Every table, or only the one named `onlySheet`
// (ignoring case); of several with one name the first. Throws WorkbookFormatError for a damaged
// spreadsheet and WorkbookTooLarge when `budget` runs out.
namespace ods {

inline constexpr char kSpreadsheetMimeType[] = "application/vnd.oasis.opendocument.spreadsheet";

void decodeWorkbook(const ZipContainer& zip, const std::optional<QString>& onlySheet,
                    ReadBudget& budget, biff::CellSink& sink);

}  // namespace ods
