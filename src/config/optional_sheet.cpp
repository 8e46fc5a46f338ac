/*
 * Turns two expected errors of the cursor, a missing sheet and a row past the data, into plain
 * return values; any other StationError passes on unchanged.
 */
#include "config/optional_sheet.h"

#include "platform/station_error.h"

bool readOptionalSheet(WorkbookCursor& cursor, const QString& table, const QString& header) {
    cursor.setTable(table);
    cursor.selectColumn(header);
    try {
        cursor.freshRead();
    } catch (const StationError& error) {
        if (error.kind() == ErrorKind::SheetNotFound) {
            return false;
        }
        throw;
    }
    return true;
}

// Leaves `header` selected, so a later read of another column must select it again.
std::optional<QString> cellOf(WorkbookCursor& cursor, const QString& header) {
    cursor.selectColumn(header);
    try {
        return cursor.cellText();
    } catch (const StationError& error) {
        if (error.kind() == ErrorKind::NoCurrentRecord) {
            return std::nullopt;
        }
        throw;
    }
}
