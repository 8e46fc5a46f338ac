#pragma once

#include "config/workbook_cursor.h"
#include "model/alarm_settings.h"
#include "model/modbus_settings.h"
#include "model/plant_link_settings.h"
#include "model/station_state.h"

#include <QString>

#include <functional>

// The worksheet of the configuration, as a table name, and the workbook the window offers first.
inline const QString kStationTable = QStringLiteral("'I-O'$");
inline const QString kDefaultWorkbookPath = QStringLiteral("c:\\Quorvanta\\I-O.xls");

// The configuration columns after "Name of process", in the order start-up reads them.
enum class ConfigColumn {
    WinText,
    TextWin0,
    TextWin1,
    WinPic,
    PicWin0,
    PicWin1,
    Sound0,
    Sound1,
    AutomaticControl,
    Caption,
    ComPort,
    Address,
    Checksum,
    Baudrate,
};

// The header text of a column, e.g. "Automatic control".
QString configColumnHeader(ConfigColumn column);

// Called once for every data row a column reads or steps over (channel 0..15, or 0..1 for the
// module columns), after that row's cell has been stored and before the cursor steps on.
using ChannelStored = std::function<void(ConfigColumn column, Integer channel)>;

// Selects "Name of process" and makes a fresh read; the cursor then stands on data row 0, whose
// cell text is the process name. The caller reads it as often as it needs it.
void selectProcessNameColumn(WorkbookCursor& cursor);

// Reads every configuration column, top to bottom, into `state`, with the conditions and
// conversions of each column. Throws StationError at the first cell that does not convert.
void readConfigurationColumns(WorkbookCursor& cursor, StationState& state,
                              const ChannelStored& afterStore = {});

// What a workbook configures: the process name and the station state start-up fills.
struct StationConfiguration {
    QString processName;
    StationState state;
    PlantLinkSettings plantLink;
    AlarmSettings alarms;
    ModbusSettings modbus;
};

// Reads the workbook at `path` through `cursor` as start-up does, without the window's effects,
// making Start's checks in Start's order: the file test (checkWorkbookFile: File not found, naming
// `path`, where Start's path box says "The file is not found!"), the process name as the
// report's file name (paths::checkProcessName), then the columns. Throws StationError where
// start-up would.
StationConfiguration readStationConfiguration(WorkbookCursor& cursor, const QString& path);
