#pragma once

#include "config/workbook_cursor.h"
#include "model/modbus_settings.h"

#include <QString>

#include <optional>

// HOST:PORT or [IPv6]:PORT, port 1..65535; nullopt for anything else.
struct ListenAddress {
    QString host;
    int port = 0;
};
std::optional<ListenAddress> parseListenAddress(const QString& text);

// One allowed-clients item: an IPv4 or IPv6 address, optionally /PREFIX; nullopt otherwise.
std::optional<ClientNetwork> parseClientNetwork(const QString& text);

// Reads the optional sheet Modbus of the cursor's workbook, laid out as the MQTT sheet. No
// sheet, or an empty Listen, gives settings that are not enabled. Throws StationError for an
// unknown setting, one given twice or a bad value, naming the setting, its row and its text.
ModbusSettings readModbusSheet(WorkbookCursor& cursor);
