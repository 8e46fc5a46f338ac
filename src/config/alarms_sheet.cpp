/*
 * Turns the optional Alarms sheet into alarm settings, and gives each of its columns a header text
 * and a value accessor. The reader walks the cursor down the data rows, gathers a row's texts, and
 * passes the numeric ones through one shared conversion and range check. A bad row ends the whole
 * read with a StationError, so a caller gets either every alarm or none. The header texts serve
 * both to find the columns and to name a cell in messages.
 */
#include "config/alarms_sheet.h"

#include "config/cell_conversions.h"
#include "config/optional_sheet.h"
#include "model/station_state.h"
#include "platform/station_error.h"

#include <array>

namespace {

// Sixteen channels with room for blank rows and notes; the rest is not read.
constexpr int kMaxRows = 256;

[[noreturn]] void throwOutOfRange(AlarmColumn column, int row, const QString& text,
                                  const QString& range) {
    throw StationError(ErrorKind::BadSetting,
                       QStringLiteral("sheet \"Alarms\", %1: \"%2\" is not %3")
                           .arg(CellPlace{alarmColumnHeader(column), row}.describe(), text, range));
}

// Both bounds are allowed values. For Priority with bounds 1 and 4, "4" is returned, while "5"
// ends in the message that "5" is not 1 to 4.
int wholeNumberIn(AlarmColumn column, int row, const QString& text, int low, int high) {
    const Integer value = toWholeNumber(text, {alarmColumnHeader(column), row});
    if (value < low || value > high) {
        throwOutOfRange(column, row, text.trimmed(), QStringLiteral("%1 to %2").arg(low).arg(high));
    }
    return value;
}

}  // namespace

QString alarmColumnHeader(AlarmColumn column) {
    switch (column) {
        case AlarmColumn::Channel:
            return QStringLiteral("Channel");
        case AlarmColumn::AlarmWhen:
            return QStringLiteral("Alarm when");
        case AlarmColumn::Priority:
            return QStringLiteral("Priority");
        case AlarmColumn::RepeatSound:
            return QStringLiteral("Repeat sound");
    }
    return {};
}

int alarmColumnValue(const AlarmChannelSettings& alarm, AlarmColumn column) {
    switch (column) {
        case AlarmColumn::Channel:
            return alarm.channel;
        case AlarmColumn::AlarmWhen:
            return alarm.alarmWhen;
        case AlarmColumn::Priority:
            return alarm.priority;
        case AlarmColumn::RepeatSound:
            return alarm.repeatSeconds;
    }
    return 0;
}

AlarmSettings readAlarmsSheet(WorkbookCursor& cursor) {
    AlarmSettings settings;
    if (!readOptionalSheet(cursor, kAlarmsTable, alarmColumnHeader(AlarmColumn::Channel))) {
        return settings;
    }
    // Runs before the first row, so a missing column is reported even when no row would have
    // needed it.
    for (const AlarmColumn column : kAlarmColumns) {
        cursor.selectColumn(alarmColumnHeader(column));  // each is needed: a missing one fails here
    }
    // Indexed by channel; -1 means not met yet, because 0 is already a real data row.
    std::array<int, kChannelCount> rowOfChannel;
    rowOfChannel.fill(-1);
    cursor.rewind();
    // Blank rows go through the same step and count, so `row` keeps matching the sheet when a
    // message names it.
    for (int row = 0; row < kMaxRows; ++row, cursor.step()) {
        std::array<QString, std::size(kAlarmColumns)> cells;
        bool pastEnd = false;
        for (std::size_t i = 0; i < std::size(kAlarmColumns); ++i) {
            const std::optional<QString> cell = cellOf(cursor, alarmColumnHeader(kAlarmColumns[i]));
            pastEnd = !cell;
            cells[i] = cell.value_or(QString());
        }
        if (pastEnd) {
            break;
        }
        if (std::all_of(cells.begin(), cells.end(),
                        [](const QString& cell) { return cell.trimmed().isEmpty(); })) {
            continue;
        }
        AlarmChannelSettings alarm;
        // The range check must come first: the channel is used as an array index on the next line.
        alarm.channel = wholeNumberIn(AlarmColumn::Channel, row, cells[0], 0, kChannelCount - 1);
        if (rowOfChannel[alarm.channel] >= 0) {
            throw StationError(ErrorKind::BadSetting,
                               QStringLiteral("sheet \"Alarms\", data row %1: channel %2 given a "
                                              "second time (first in data row %3)")
                                   .arg(row)
                                   .arg(alarm.channel)
                                   .arg(rowOfChannel[alarm.channel]));
        }
        rowOfChannel[alarm.channel] = row;
        alarm.alarmWhen = wholeNumberIn(AlarmColumn::AlarmWhen, row, cells[1], 0, 1);
        alarm.priority =
            wholeNumberIn(AlarmColumn::Priority, row, cells[2], 1, kLowestAlarmPriority);
        // An empty text is settled here because the other path would try to convert it to a
        // number.
        alarm.repeatSeconds =
            cells[3].trimmed().isEmpty()
                ? 0
                : wholeNumberIn(AlarmColumn::RepeatSound, row, cells[3], 0, kMaxRepeatSeconds);
        settings.channels.push_back(alarm);
    }
    return settings;
}
