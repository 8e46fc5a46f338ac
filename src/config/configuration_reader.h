#pragma once

#include "config/workbook_cursor.h"
#include "model/alarm_settings.h"
#include "model/history_settings.h"
#include "model/modbus_settings.h"
#include "model/plant_link_settings.h"
#include "model/station_state.h"
#include "platform/station_error.h"

#include <QString>

#include <functional>
#include <optional>
#include <utility>
#include <vector>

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
    HistorySettings history;
};

// One read of a workbook, as far as it came: what Start applies, and what both checks report.
struct ConfigurationSnapshot {
    StationConfiguration configuration;
    bool processNameRead = false;
    // The configuration cells stored, in reading order: start-up makes each one's effect.
    std::vector<std::pair<ConfigColumn, Integer>> cellsStored;
    // What ended the read early; the members above hold what was read before it.
    std::optional<StationError> error;
};

// The one read of a workbook, used by Start, --start, --headless, --check and --check-workbook:
// the file test (checkWorkbookFile: File not found, naming `path`, where Start's path box says
// "The file is not found!"), the process name as the report's file name
// (paths::checkProcessName),
// the columns, then the optional sheets. Throws nothing of the station's own: an error ends the
// read and is kept in the snapshot.
ConfigurationSnapshot readConfigurationSnapshot(WorkbookCursor& cursor, const QString& path);

// The snapshot's configuration; throws its error, if it has one.
StationConfiguration readStationConfiguration(WorkbookCursor& cursor, const QString& path);
