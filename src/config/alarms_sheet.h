#pragma once

#include "config/workbook_cursor.h"
#include "model/alarm_settings.h"

#include <QString>

inline const QString kAlarmsTable = QStringLiteral("'Alarms'$");

// The Alarms sheet's columns, in the order the check shows them.
enum class AlarmColumn { Channel, AlarmWhen, Priority, RepeatSound };
inline constexpr AlarmColumn kAlarmColumns[] = {AlarmColumn::Channel, AlarmColumn::AlarmWhen,
                                                AlarmColumn::Priority, AlarmColumn::RepeatSound};
QString alarmColumnHeader(AlarmColumn column);
int alarmColumnValue(const AlarmChannelSettings& alarm, AlarmColumn column);

inline constexpr int kLowestAlarmPriority = 4;
// An hour between repeats is the longest that still reminds anyone.
inline constexpr int kMaxRepeatSeconds = 3600;

// Reads the optional sheet Alarms of the cursor's workbook: headers "Channel", "Alarm when",
// "Priority" and "Repeat sound" (matched like the I-O headers; other columns ignored), one alarm
// channel per row, blank rows skipped, an empty "Repeat sound" meaning 0. No sheet gives no alarms.
// Throws StationError for a value out of range or a channel given twice, naming the column, the
// data row and the text.
AlarmSettings readAlarmsSheet(WorkbookCursor& cursor);
