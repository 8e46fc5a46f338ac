#pragma once

#include "config/biff_decoder.h"

#include <QString>

#include <optional>

class ReadBudget;
class ZipContainer;

// Office Open XML workbooks (.xlsx): the sheets listed by xl/workbook.xml, found through its
// relationships, with their cells in the Excel 97 decoder's form (a formula by its cached value),
// handed to `sink`: every sheet, or only the one named `onlySheet` (ignoring case); of several
// with one name the first. Throws WorkbookFormatError for a damaged workbook and WorkbookTooLarge
// when `budget` runs out.
namespace ooxml {

void decodeWorkbook(const ZipContainer& zip, const std::optional<QString>& onlySheet,
                    ReadBudget& budget, biff::CellSink& sink);

}  // namespace ooxml
