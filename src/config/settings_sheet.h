#pragma once

#include "config/workbook_cursor.h"

#include <QString>
#include <QStringList>

#include <optional>
#include <vector>

// One row of a settings sheet: which of the known names it gives, its value (trimmed) and its
// data row.
struct SettingRow {
    int setting = 0;  // index into the names the sheet was read with
    QString value;
    int row = 0;
};

// Reads the optional sheet `sheet` of the cursor's workbook: headers "Setting" and "Value"
// (matched like the I-O headers; other columns ignored), one setting per row, blank rows
// skipped, names matched ignoring case and blanks around them. Nullopt when there is no such
// sheet. Throws StationError for an unknown setting or one given twice, naming the sheet and row.
std::optional<std::vector<SettingRow>> readSettingsSheet(WorkbookCursor& cursor,
                                                         const QString& sheet,
                                                         const QStringList& names);

// `sheet "NAME", data row N`, where a setting's errors point.
QString describeSettingRow(const QString& sheet, int row);

// Bad setting: sheet "NAME", data row N, setting "Name": "value" <problem>
[[noreturn]] void throwBadSettingValue(const QString& sheet, const QString& name, int row,
                                       const QString& value, const QString& problem);
