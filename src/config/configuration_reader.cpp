/*
 * Fills a station configuration from one workbook by driving a single cursor through its sheets.
 * readStationConfiguration calls readConfigurationSnapshot, which checks the file, reads the
 * process name, then the channel and module columns, then the plant link, alarms, modbus and
 * history sheets. The column read is table-driven: targetOf turns a column into pointers into the
 * state, and two cell readers store through them. Order matters, since some columns are read under
 * a condition that an earlier column has just filled in. A StationError stops the sequence and
 * stays in the snapshot beside what was read before it.
 */
#include "config/configuration_reader.h"

#include "config/alarms_sheet.h"
#include "config/cell_conversions.h"
#include "config/history_sheet.h"
#include "config/modbus_sheet.h"
#include "config/mqtt_sheet.h"
#include "config/workbook_file.h"
#include "platform/paths.h"
#include "platform/station_error.h"

#include <QSysInfo>

namespace {

// Which members a column fills, and on what condition a row is read.
struct ColumnTarget {
    // A per-channel column sets exactly one of wholeNumbers and texts. readPerChannelCell takes
    // texts when it is set and otherwise dereferences wholeNumbers without a test.
    PerChannel<Integer>* wholeNumbers = nullptr;
    PerChannel<QString>* texts = nullptr;
    // Read only where this switch is 1; every row when null.
    const PerChannel<Integer>* condition = nullptr;
    // Module columns: data row 0 into the In member, data row 1 into the Out member.
    Integer* moduleIn = nullptr;
    Integer* moduleOut = nullptr;
    // The Checksum column sets this pair in place of moduleIn and moduleOut; readModuleCell looks
    // at checksumIn to choose between equalsOne and toWholeNumber.
    bool* checksumIn = nullptr;
    bool* checksumOut = nullptr;
};

// The result holds pointers into `state`, so it must not be used after that object is gone.
ColumnTarget targetOf(ConfigColumn column, StationState& state) {
    switch (column) {
        case ConfigColumn::WinText:
            return {.wholeNumbers = &state.WinText};
        case ConfigColumn::TextWin0:
            // WinText switches both of its texts: a channel whose WinText is 0 or 2 keeps the text
            // it had before.
            return {.texts = &state.TextWin0, .condition = &state.WinText};
        case ConfigColumn::TextWin1:
            return {.texts = &state.TextWin1, .condition = &state.WinText};
        case ConfigColumn::WinPic:
            return {.wholeNumbers = &state.WinPic};
        case ConfigColumn::PicWin0:
            return {.texts = &state.PicWin0, .condition = &state.WinPic};
        case ConfigColumn::PicWin1:
            return {.texts = &state.PicWin1, .condition = &state.WinPic};
        case ConfigColumn::Sound0:
            return {.texts = &state.Sound0};
        case ConfigColumn::Sound1:
            return {.texts = &state.Sound1};
        case ConfigColumn::AutomaticControl:
            return {.wholeNumbers = &state.AutomaticControl};
        case ConfigColumn::Caption:
            return {.texts = &state.ChannelCaption};
        case ConfigColumn::ComPort:
            return {.moduleIn = &state.ComPortIn, .moduleOut = &state.ComPortOut};
        case ConfigColumn::Address:
            return {.moduleIn = &state.AddressIn, .moduleOut = &state.AddressOut};
        case ConfigColumn::Checksum:
            return {.checksumIn = &state.ChecksumIn, .checksumOut = &state.ChecksumOut};
        case ConfigColumn::Baudrate:
            return {.moduleIn = &state.BaudrateIn, .moduleOut = &state.BaudrateOut};
    }
    return {};
}

// WinText must stand before TextWin0 and TextWin1, and WinPic before PicWin0 and PicWin1, because
// the later columns test the numbers just stored. A column left out of this list is not read, even
// if targetOf knows it.
constexpr ConfigColumn kReadOrder[] = {
    ConfigColumn::WinText,  ConfigColumn::TextWin0, ConfigColumn::TextWin1,
    ConfigColumn::WinPic,   ConfigColumn::PicWin0,  ConfigColumn::PicWin1,
    ConfigColumn::Sound0,   ConfigColumn::Sound1,   ConfigColumn::AutomaticControl,
    ConfigColumn::Caption,  ConfigColumn::ComPort,  ConfigColumn::Address,
    ConfigColumn::Checksum, ConfigColumn::Baudrate,
};

void readPerChannelCell(WorkbookCursor& cursor, const ColumnTarget& target, const QString& header,
                        Integer channel) {
    // The cell text is not fetched for a channel that is switched off, so a cell that could not be
    // read raises no error there.
    if (target.condition != nullptr && (*target.condition)[channel] != 1) {
        return;
    }
    const QString text = cursor.cellText();
    // Texts are stored as they stand in the cell. Numbers go through toWholeNumber, which gets the
    // header and row to identify the cell.
    if (target.texts != nullptr) {
        (*target.texts)[channel] = text;
    } else {
        (*target.wholeNumbers)[channel] = toWholeNumber(text, {header, channel});
    }
}

void readModuleCell(WorkbookCursor& cursor, const ColumnTarget& target, const QString& header,
                    Integer row) {
    const QString text = cursor.cellText();
    // Row 0 goes to the In member and any other row to the Out member; the caller passes 0 and 1.
    if (target.checksumIn != nullptr) {
        *(row == 0 ? target.checksumIn : target.checksumOut) = equalsOne(text, {header, row});
    } else {
        *(row == 0 ? target.moduleIn : target.moduleOut) = toWholeNumber(text, {header, row});
    }
}

}  // namespace

// The cursor searches the sheet's header row for these texts, so a change here changes which
// workbooks can be read.
QString configColumnHeader(ConfigColumn column) {
    switch (column) {
        case ConfigColumn::WinText:
            return QStringLiteral("Win text");
        case ConfigColumn::TextWin0:
            return QStringLiteral("Text win 0");
        case ConfigColumn::TextWin1:
            return QStringLiteral("Text win 1");
        case ConfigColumn::WinPic:
            return QStringLiteral("Win pic");
        case ConfigColumn::PicWin0:
            return QStringLiteral("Pic win 0");
        case ConfigColumn::PicWin1:
            return QStringLiteral("Pic win 1");
        case ConfigColumn::Sound0:
            return QStringLiteral("Sound 0");
        case ConfigColumn::Sound1:
            return QStringLiteral("Sound 1");
        case ConfigColumn::AutomaticControl:
            return QStringLiteral("Automatic control");
        case ConfigColumn::Caption:
            return QStringLiteral("Caption");
        case ConfigColumn::ComPort:
            return QStringLiteral("Com port");
        case ConfigColumn::Address:
            return QStringLiteral("Address");
        case ConfigColumn::Checksum:
            return QStringLiteral("Checksum");
        case ConfigColumn::Baudrate:
            return QStringLiteral("Baudrate");
    }
    return {};
}

// The header is chosen before the fresh read because the file cursor looks up the selected header
// during that read and throws if it is not there.
void selectProcessNameColumn(WorkbookCursor& cursor) {
    cursor.selectColumn(QStringLiteral("Name of process"));
    cursor.freshRead();
}

void readConfigurationColumns(WorkbookCursor& cursor, StationState& state,
                              const ChannelStored& afterStore) {
    for (const ConfigColumn column : kReadOrder) {
        const QString header = configColumnHeader(column);
        const ColumnTarget target = targetOf(column, state);
        const bool moduleColumn = target.moduleIn != nullptr || target.checksumIn != nullptr;
        // A module column has two data rows, one for each direction; the others have one row for
        // each channel.
        const Integer rowCount = moduleColumn ? 2 : kChannelCount;

        cursor.selectColumn(header);
        cursor.freshRead();
        cursor.rewind();
        for (Integer row = 0; row < rowCount; ++row) {
            // After rewind the cursor already stands on row 0, so it steps before each later row:
            // two rows need one step. A row skipped by its condition is still stepped over, which
            // keeps the cursor's row equal to the channel.
            if (row > 0) {
                cursor.step();
            }
            if (moduleColumn) {
                readModuleCell(cursor, target, header, row);
            } else {
                readPerChannelCell(cursor, target, header, row);
            }
            // This also runs for a row whose condition kept it from being stored, but not for a
            // cell that threw.
            if (afterStore) {
                afterStore(column, row);
            }
        }
    }
}

ConfigurationSnapshot readConfigurationSnapshot(WorkbookCursor& cursor, const QString& path) {
    ConfigurationSnapshot snapshot;
    StationConfiguration& configuration = snapshot.configuration;
    try {
        checkWorkbookFile(path);
        cursor.setFile(path);
        cursor.setTable(kStationTable);
        selectProcessNameColumn(cursor);
        configuration.processName = cursor.cellText();
        // Set before the name is checked, so that a name the check refuses still counts as read
        // and can be reported with the error.
        snapshot.processNameRead = true;
        paths::checkProcessName(configuration.processName);
        // Cells are recorded one at a time, so the list is right up to the point of failure. With
        // 16 channels, an error at row 4 of TextWin1 leaves 16 + 16 + 4 = 36 entries.
        readConfigurationColumns(cursor, configuration.state,
                                 [&snapshot](ConfigColumn column, Integer channel) {
                                     snapshot.cellsStored.emplace_back(column, channel);
                                 });
        // The plant link defaults are built from the process name and the host name, so the name
        // must have been read by now. An error in one of these sheets leaves the columns in the
        // snapshot and the settings of the later sheets at their initial values.
        configuration.plantLink =
            readPlantLinkSheet(cursor, configuration.processName, QSysInfo::machineHostName());
        configuration.alarms = readAlarmsSheet(cursor);
        configuration.modbus = readModbusSheet(cursor);
        configuration.history = readHistorySheet(cursor);
    } catch (const StationError& error) {
        snapshot.error = error;
    }
    return snapshot;
}

StationConfiguration readStationConfiguration(WorkbookCursor& cursor, const QString& path) {
    ConfigurationSnapshot snapshot = readConfigurationSnapshot(cursor, path);
    if (snapshot.error) {
        throw *snapshot.error;
    }
    // A member of a local object is not moved implicitly on return, so std::move is what spares a
    // copy of the whole configuration.
    return std::move(snapshot.configuration);
}
