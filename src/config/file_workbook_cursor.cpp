/*
 * Serves single cells of a sheet from hash tables that are filled by decoding the whole sheet at
 * once. setFile, setTable and selectColumn note what is wanted; freshRead then reads the file,
 * decodes it if the bytes or the sheet name have changed, and finds the column. After that, rewind
 * and step move a row counter and cellText looks up the cell. Data rows count from 0, starting
 * just below the header row.
 */
#include "config/file_workbook_cursor.h"

#include "config/cell_conversions.h"
#include "config/workbook_file.h"
#include "platform/station_error.h"

#include <algorithm>

namespace {

// The column takes the low 16 bits and the row the bits above: row 2, column 3 gives 2 * 65536 + 3
// = 131075. Keys stay distinct as long as columns are below 65536.
qint64 cellKey(int dataRow, int column) {
    return (static_cast<qint64>(dataRow) << 16) | column;
}

// Only `wanted` is trimmed here, as decodeSheet trims the sheet's headers when it stores them.
bool sameHeader(const QString& sheetHeader, const QString& wanted) {
    return sheetHeader.compare(wanted.trimmed(), Qt::CaseInsensitive) == 0;
}

}  // namespace

void FileWorkbookCursor::setFile(const QString& path) {
    path_ = path;
}

void FileWorkbookCursor::setTable(const QString& table) {
    table_ = table;
    // The rows read so far belong to the old table: columns are looked up again at the next
    // fresh read.
    loaded_ = false;
}

void FileWorkbookCursor::selectColumn(const QString& header) {
    header_ = header;
    // Before a fresh read there are no headers to search, so the lookup waits for freshRead. Once
    // a sheet is loaded, an unknown header throws from here.
    if (loaded_) {
        findSelectedColumn();
    }
}

QString FileWorkbookCursor::sheetName() const {
    QString name = table_;
    if (name.endsWith(QLatin1Char('$'))) {
        name.chop(1);
    }
    // The size test keeps a lone quote from counting as both the opening and the closing one.
    // "'I-O'$" becomes I-O, and "'A''B'$" becomes A'B.
    if (name.size() >= 2 && name.startsWith(QLatin1Char('\'')) &&
        name.endsWith(QLatin1Char('\''))) {
        name = name.mid(1, name.size() - 2).replace(QStringLiteral("''"), QStringLiteral("'"));
    }
    return name;
}

void FileWorkbookCursor::freshRead() {
    // Cleared first, so that if anything below throws, cellText reports that no sheet has been
    // read.
    loaded_ = false;
    row_ = 0;
    const QString name = sheetName();
    WorkbookFileBytes file = readWorkbookBytes(path_);
    // The null test is needed because QByteArray compares null and empty as equal, and null here
    // means that nothing has been decoded.
    const bool sameBytes = !decodedBytes_.isNull() && file.bytes == decodedBytes_;
    if (sameBytes && name != decodedSheet_ && !listedSheets_.contains(name.toCaseFolded())) {
        throw sheetNotFound(name, path_);
    }
    if (!sameBytes || name != decodedSheet_) {
        // Dropped before decoding: if decodeSheet throws halfway, the next fresh read decodes
        // again and does not rely on partly filled tables.
        decodedBytes_.clear();
        decodeSheet(file, name);
        decodedBytes_ = std::move(file.bytes);
        decodedSheet_ = name;
    }
    loaded_ = true;
    findSelectedColumn();
}

void FileWorkbookCursor::decodeSheet(const WorkbookFileBytes& file, const QString& name) {
    headers_.clear();
    cells_.clear();
    dataRowCount_ = 0;
    struct Collector : biff::WorkbookCollector {
        QSet<QString> listed;
        void listSheet(const QString& sheet) override { listed.insert(sheet.toCaseFolded()); }
    } collector;
    decodeWorkbookFile(file.bytes, file.file, name, collector);
    listedSheets_ = std::move(collector.listed);
    const biff::Workbook& workbook = collector.workbook;
    if (workbook.worksheets.empty()) {
        throw sheetNotFound(name, path_);
    }
    const std::vector<biff::Cell> cells = sheetCells(workbook.worksheets.front());
    // A sheet without cells leaves the headers empty, so the column lookup in freshRead then
    // throws ColumnNotFound.
    if (cells.empty()) {
        return;
    }
    // The used area starts at the first row that holds a cell record, formatted blanks included.
    const std::uint32_t headerRow = cells.front().row;
    // With the header in row 4, a cell in row 6 belongs to data row 6 - 4 - 1 = 1.
    for (const biff::Cell& cell : cells) {
        if (cell.row == headerRow) {
            headers_.insert(cell.column, cell.text.trimmed());
        } else {
            cells_.insert(cellKey(static_cast<int>(cell.row - headerRow - 1), cell.column),
                          cell.text);
        }
    }
    // Taken from the last cell's row, so blank rows in between count: header row 4 and last row 9
    // give 5 data rows, 0 to 4.
    dataRowCount_ = static_cast<int>(cells.back().row - headerRow);
}

void FileWorkbookCursor::findSelectedColumn() {
    selectedColumn_ = -1;
    for (auto header = headers_.cbegin(); header != headers_.cend(); ++header) {
        // QHash has no fixed order, so the lowest column number is picked explicitly when a header
        // occurs twice.
        if (sameHeader(header.value(), header_) &&
            (selectedColumn_ < 0 || header.key() < selectedColumn_)) {
            selectedColumn_ = header.key();
        }
    }
    if (selectedColumn_ < 0) {
        throw StationError(
            ErrorKind::ColumnNotFound,
            QStringLiteral("column \"%1\" in sheet \"%2\" of %3").arg(header_, sheetName(), path_));
    }
}

void FileWorkbookCursor::rewind() {
    row_ = 0;
}

void FileWorkbookCursor::step() {
    ++row_;
}

QString FileWorkbookCursor::describePlace() const {
    return CellPlace{header_, row_}.describe();
}

QString FileWorkbookCursor::cellText() {
    if (!loaded_) {
        throw StationError(ErrorKind::NoCurrentRecord,
                           describePlace() + QStringLiteral(": no sheet has been read"));
    }
    // step() has no upper bound; running past the last data row shows up here.
    if (row_ >= dataRowCount_) {
        throw StationError(ErrorKind::NoCurrentRecord,
                           describePlace() + QStringLiteral(": sheet \"%1\" has %2 data rows")
                                                 .arg(sheetName())
                                                 .arg(dataRowCount_));
    }
    // A cell without an entry inside the counted rows reads as an empty text and is no error.
    return cells_.value(cellKey(row_, selectedColumn_));
}
