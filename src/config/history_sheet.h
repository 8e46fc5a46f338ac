#pragma once

#include "config/workbook_cursor.h"
#include "model/history_settings.h"

// Reads the optional sheet History of the cursor's workbook, laid out as the MQTT sheet: `Keep
// days` (1..36500, default 400), `Max size MB` (1..32767, default 1024), `History` (1, or 0 to
// switch it off). No sheet gives the defaults. Throws StationError for an unknown setting, one
// given twice or a bad value, naming the setting, its row and its text.
HistorySettings readHistorySheet(WorkbookCursor& cursor);
