#pragma once

#include "demo_station.h"
#include "ods_workbook.h"

#include <QString>

// The demo station's workbook rewritten at <driveRoot>/Quorvanta/I-O.xls with a Modbus sheet of
// `settings` (rows of setting and value) after its own sheets, and `broker` on its MQTT sheet
// when given. The station reads the workbook by its content, an OpenDocument one under that name
// included.
inline bool installModbusWorkbook(const QString& driveRoot, const SheetRows& settings,
                                  const QString& broker = {}) {
    const QString workbook = driveRoot + QStringLiteral("/Quorvanta/I-O.xls");
    std::vector<NamedSheet> sheets = workbookSheets(workbook);
    if (!broker.isEmpty()) {
        std::erase_if(sheets, [](const NamedSheet& sheet) { return sheet.first == "MQTT"; });
        sheets.emplace_back(QStringLiteral("MQTT"),
                            SheetRows{{QStringLiteral("Setting"), QStringLiteral("Value")},
                                      {QStringLiteral("Broker"), broker}});
    }
    SheetRows modbus = {{QStringLiteral("Setting"), QStringLiteral("Value")}};
    modbus.insert(modbus.end(), settings.begin(), settings.end());
    sheets.emplace_back(QStringLiteral("Modbus"), modbus);
    return writeOdsWorkbook(workbook, sheets);
}
