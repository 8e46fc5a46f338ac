#pragma once

#include <cstdint>

// The history as the workbook's optional History sheet configures it.
struct HistorySettings {
    bool enabled = true;
    int keepDays = 400;
    std::int64_t maxSizeMb = 1024;
};
