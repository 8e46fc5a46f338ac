#pragma once

#include "config/workbook_cursor.h"

#include <QString>

#include <optional>

// Helpers for the optional sheets (MQTT, Alarms, Modbus) read after I-O.

// Selects `table` and its column `header` and makes a fresh read; false when the workbook has no
// such sheet. A sheet without the column is a workbook error, as on I-O.
bool readOptionalSheet(WorkbookCursor& cursor, const QString& table, const QString& header);

// The cell text of `header` in the cursor's row; nullopt past the last data row.
std::optional<QString> cellOf(WorkbookCursor& cursor, const QString& header);
