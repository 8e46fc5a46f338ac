/*
 * Reads a sheet of settings through the workbook cursor into rows that refer to the known names by
 * index, and builds the messages that point at a row. readOptionalSheet has to come first because
 * it makes the fresh read; cellOf then reads each row, and its nullopt ends the walk.
 */
#include "config/settings_sheet.h"

#include "config/optional_sheet.h"
#include "platform/station_error.h"

#include <QSet>

namespace {

// More rows than a sheet of a few settings needs with room for notes; the rest is not read.
constexpr int kMaxRows = 256;

const QString kSettingHeader = QStringLiteral("Setting");
const QString kValueHeader = QStringLiteral("Value");

}  // namespace

QString describeSettingRow(const QString& sheet, int row) {
    return QStringLiteral("sheet \"%1\", data row %2").arg(sheet).arg(row);
}

void throwBadSettingValue(const QString& sheet, const QString& name, int row, const QString& value,
                          const QString& problem) {
    throw StationError(ErrorKind::BadSetting,
                       QStringLiteral("%1, setting \"%2\": \"%3\" %4")
                           .arg(describeSettingRow(sheet, row), name, value, problem));
}

std::optional<std::vector<SettingRow>> readSettingsSheet(WorkbookCursor& cursor,
                                                         const QString& sheet,
                                                         const QStringList& names) {
    if (!readOptionalSheet(cursor, QStringLiteral("'%1'$").arg(sheet), kSettingHeader)) {
        return std::nullopt;
    }
    cursor.selectColumn(kValueHeader);  // a sheet without it is a workbook error, as on I-O

    std::vector<SettingRow> rows;
    QSet<int> seen;
    cursor.rewind();
    // The step sits in the loop header so that `continue` on a blank row moves the cursor and the
    // row number on together.
    for (int row = 0; row < kMaxRows; ++row, cursor.step()) {
        const std::optional<QString> name = cellOf(cursor, kSettingHeader);
        if (!name) {
            break;
        }
        // Only the name decides: a row with a value but no name is skipped too.
        if (name->trimmed().isEmpty()) {
            continue;
        }
        const auto known = std::find_if(names.begin(), names.end(), [&](const QString& candidate) {
            return candidate.compare(name->trimmed(), Qt::CaseInsensitive) == 0;
        });
        if (known == names.end()) {
            throw StationError(ErrorKind::BadSetting,
                               QStringLiteral("%1: unknown setting \"%2\"")
                                   .arg(describeSettingRow(sheet, row), *name));
        }
        // Duplicates are compared by index, so two spellings of one name that differ in case or
        // outer blanks count as the same setting.
        const int setting = int(known - names.begin());
        if (seen.contains(setting)) {
            throw StationError(ErrorKind::BadSetting,
                               QStringLiteral("%1: setting \"%2\" given a second time")
                                   .arg(describeSettingRow(sheet, row), *known));
        }
        seen.insert(setting);
        // An empty value still makes a row, so the caller decides what it means. Value stays
        // selected here; cellOf selects Setting again in the next round.
        rows.push_back({setting, cellOf(cursor, kValueHeader).value_or(QString()).trimmed(), row});
    }
    return rows;
}
