#pragma once

#include <vector>

// One alarm channel as the workbook's Alarms sheet configures it.
struct AlarmChannelSettings {
    int channel = 0;
    int alarmWhen = 1;  // the input state that is the alarm, 0 or 1
    int priority = 1;   // 1 (highest) to 4
    int repeatSeconds =
        0;  // between repeats of the alarm state's sound while unacknowledged; 0: once

    bool operator==(const AlarmChannelSettings&) const = default;
};

// The alarm channels in the sheet's order; none (no sheet, or an empty one) means no alarm layer.
struct AlarmSettings {
    std::vector<AlarmChannelSettings> channels;

    bool enabled() const { return !channels.empty(); }
};
