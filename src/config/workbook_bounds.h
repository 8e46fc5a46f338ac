#pragma once

#include <cstdint>

// The size bounds of every workbook reader. They sit well above any real station workbook (one
// sheet of seventeen rows) and keep a hostile or damaged file from taking the station's memory or
// time: a bound that is exceeded makes the workbook "too large", never a partial read.
namespace workbook_bounds {

// A larger file is refused before any of it is read.
constexpr std::int64_t kMaxFileBytes = std::int64_t{64} * 1024 * 1024;
// Excel 97's own sheet size.
constexpr int kMaxRows = 65536;
constexpr int kMaxColumns = 256;
// Worksheets named in one workbook, each name counted once.
constexpr int kMaxSheets = 4096;
// Cells of all the sheets decoded from one workbook together.
constexpr std::int64_t kMaxCells = 1'000'000;
// Characters of all the texts decoded from one workbook together (shared strings included).
constexpr std::int64_t kMaxTextCharacters = std::int64_t{8} * 1024 * 1024;

// The zip-based formats (.xlsx, .ods). A workbook zip holds a dozen entries.
constexpr std::int64_t kMaxZipEntries = 10'000;
// Declared and inflated size of one XML part (a sheet, the shared strings, content.xml).
constexpr std::int64_t kMaxXmlPartBytes = std::int64_t{16} * 1024 * 1024;
// Element nesting; real workbook parts nest fewer than a dozen levels.
constexpr int kMaxXmlDepth = 64;
// The sheet size of current spreadsheet programs.
constexpr std::uint32_t kMaxXmlRows = 1'048'576;
constexpr std::uint32_t kMaxXmlColumns = 16'384;

}  // namespace workbook_bounds
