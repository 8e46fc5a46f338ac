#pragma once

#include "config/biff_decoder.h"

#include <QString>

#include <optional>

class ZipContainer;

// Office Open XML workbooks (.xlsx): the sheets listed by xl/workbook.xml, found through its
// relationships, with their cells in the Excel 97 decoder's form (a formula by its cached value).
// Throws WorkbookFormatError for a damaged or too large workbook.
namespace ooxml {

biff::Workbook decodeWorkbook(const ZipContainer& zip,
                              const std::optional<QString>& onlySheet = std::nullopt);

}  // namespace ooxml
