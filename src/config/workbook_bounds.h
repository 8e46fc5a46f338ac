#pragma once

#include <chrono>
#include <cstdint>

// The bounds of one read of a workbook, the same for every reader and every command (Start,
// --start, --check, --check-workbook, --cells). A station workbook needs 17 rows by 15 columns of
// one sheet; the files spreadsheet programs wrote for tests/fixtures are at most 62 KB, with
// parts of at most 91 KB inflated, three sheets and 400 cells. Each bound sits far above that
// and low enough that a read at the bounds stays within a few tens of milliseconds and a few tens
// of megabytes, and --cells --json prints less than 10 MB. A read that passes one fails as
// "too large", never as a partial read.
namespace workbook_bounds {

// The whole file is held in memory: 64 times the largest fixture.
constexpr std::int64_t kMaxFileBytes = std::int64_t{4} * 1024 * 1024;
// Cells decoded (a formatted blank counts; every repeat of an OpenDocument cell counts): 200
// station sheets. Each costs --cells --json about 100 bytes of output.
constexpr std::int64_t kMaxCells = 50'000;
// Characters of text decoded: every cell's text once per cell (a shared or repeated text once
// per use, a number by its decimal digits) and every shared string as it is decoded. A station
// sheet holds a few thousand; this keeps --cells --json's texts under 3 MB even escaped.
constexpr std::int64_t kMaxTextCharacters = 512 * 1024;
// Sheets listed by the workbook, chart sheets included, each name (ignoring case) once: a sheet
// listed again under a name already seen is never decoded, and costs only its name's text.
constexpr int kMaxSheets = 1024;
// Zip parts inflated, and Workbook streams walked (once per sheet): a part per sheet and a few.
constexpr int kMaxParts = 2 * kMaxSheets + 16;
// Bytes inflated from zip parts and bytes of Workbook stream records walked, all together:
// twice the file bound, so that an .xls stream can be walked for its globals and one sheet.
constexpr std::int64_t kMaxDecodedBytes = 2 * kMaxFileBytes;
// Inflated size of one XML part (a sheet, the shared strings, content.xml): 5.6 times the
// largest fixture's. Parsing a part of empty elements at this bound takes about 15 ms, and a
// read of an .xlsx parses three (the sheet list, its relationships, the sheet), so that Start
// holds the window well under 100 ms.
constexpr std::int64_t kMaxPartBytes = 512 * 1024;
// Wall time of one read: a backstop for any cost the bounds above do not foresee, a hundred
// times what a station workbook takes.
constexpr std::chrono::milliseconds kMaxReadTime{500};

// Entries of a zip archive's directory: a workbook zip holds a dozen, and one per sheet.
constexpr std::int64_t kMaxZipEntries = 4096;
// Element nesting; real workbook parts nest fewer than a dozen levels.
constexpr int kMaxXmlDepth = 64;
// Excel 97's own sheet size.
constexpr int kMaxRows = 65536;
constexpr int kMaxColumns = 256;
// The sheet size of current spreadsheet programs.
constexpr std::uint32_t kMaxXmlRows = 1'048'576;
constexpr std::uint32_t kMaxXmlColumns = 16'384;

}  // namespace workbook_bounds
