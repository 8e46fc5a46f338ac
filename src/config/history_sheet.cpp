/*
 * Turns the rows of the optional sheet History into HistorySettings. readSettingsSheet supplies
 * the rows with each setting as an index into kSettingNames, and a switch converts each value and
 * stores it over the default. A missing sheet returns the defaults untouched.
 */
#include "config/history_sheet.h"

#include "config/cell_conversions.h"
#include "config/settings_sheet.h"

namespace {

const QString kSheet = QStringLiteral("History");

// In the order of Setting.
enum class Setting { KeepDays, MaxSizeMb, History };
const QStringList kSettingNames = {QStringLiteral("Keep days"), QStringLiteral("Max size MB"),
                                   QStringLiteral("History")};

// A whole number from `lowest` to `highest`; an empty value keeps the default.
std::optional<Integer> wholeNumberIn(const QString& value, int row, Setting setting, Integer lowest,
                                     Integer highest) {
    // Blank is sorted out before conversion, so the caller can tell it from a number and supply
    // its own fallback through value_or.
    if (value.isEmpty()) {
        return std::nullopt;
    }
    // Text that is no whole number is left to toWholeNumber; the range test below then handles
    // numbers such as 0 or 40000 for a 1 to 32767 setting.
    const Integer number = toWholeNumber(value, {QStringLiteral("Value"), row});
    if (number < lowest || number > highest) {
        throwBadSettingValue(
            kSheet, kSettingNames[int(setting)], row, value,
            QStringLiteral("is not a whole number from %1 to %2").arg(lowest).arg(highest));
    }
    return number;
}

}  // namespace

HistorySettings readHistorySheet(WorkbookCursor& cursor) {
    HistorySettings settings;
    const std::optional<std::vector<SettingRow>> rows =
        readSettingsSheet(cursor, kSheet, kSettingNames);
    if (!rows) {
        return settings;
    }
    for (const SettingRow& row : *rows) {
        switch (Setting(row.setting)) {
            case Setting::KeepDays:
                // The fallback is the member's present value, so a row with a blank cell changes
                // nothing.
                settings.keepDays =
                    int(wholeNumberIn(row.value, row.row, Setting::KeepDays, 1, 32767)
                            .value_or(settings.keepDays));
                break;
            case Setting::MaxSizeMb:
                settings.maxSizeMb = wholeNumberIn(row.value, row.row, Setting::MaxSizeMb, 1, 32767)
                                         .value_or(settings.maxSizeMb);
                break;
            case Setting::History:
                // Here a blank counts as 1 and switches history on, whatever the member held; 0
                // switches it off and 2 is refused.
                settings.enabled =
                    wholeNumberIn(row.value, row.row, Setting::History, 0, 1).value_or(1) == 1;
                break;
        }
    }
    return settings;
}
