/*
 * Writes small OpenDocument workbooks from rows given in the tests and reads them back with
 * readHistorySheet. The fixture's read method does both steps and lets a StationError through to
 * the test. One test checks the settings and their defaults (history on, 400 days, 1024 MB), the
 * other the exact message for each refused row.
 */
#include "config/history_sheet.h"

#include "config/file_workbook_cursor.h"
#include "platform/station_error.h"

#include "ods_workbook.h"
#include "temp_drive.h"

#include <gtest/gtest.h>

namespace {

class HistorySheetTest : public ::testing::Test {
  protected:
    HistorySettings read(const SheetRows& historySheet, const QString& sheetName = "History") {
        const QString path = drive_.local(QStringLiteral("history.ods"));
        // The Notes sheet stands first, so the history sheet has to be found by its name and not
        // by its place. EXPECT is used because ASSERT cannot return from a method that gives a
        // value.
        EXPECT_TRUE(writeOdsWorkbook(
            path, {{QStringLiteral("Notes"), {{"-"}}}, {sheetName, historySheet}}));
        FileWorkbookCursor cursor;
        cursor.setFile(path);
        return readHistorySheet(cursor);
    }
    TempDrive drive_;
};

TEST_F(HistorySheetTest, SettingsAndDefaults) {
    // The first case names its sheet MQTT, so its 7 days are ignored and 400 stays. The second
    // shows that letter case, outer blanks, row order and an empty row make no difference.
    const struct {
        const char* name;
        SheetRows rows;
        QString sheet;
        HistorySettings expected;
    } cases[] = {
        {"no sheet", {{"Setting", "Value"}, {"Keep days", "7"}}, "MQTT", {true, 400, 1024}},
        {"every setting",
         {{" setting ", "VALUE"}, {"KEEP DAYS", "30"}, {}, {"Max size MB", "64"}, {"History", "1"}},
         "History",
         {true, 30, 64}},
        {"switched off", {{"Setting", "Value"}, {"History", "0"}}, "History", {false, 400, 1024}},
        {"empty values keep the defaults",
         {{"Setting", "Value"}, {"Keep days", ""}, {"History", ""}},
         "History",
         {true, 400, 1024}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const HistorySettings settings = read(c.rows, c.sheet);
        EXPECT_EQ(settings.enabled, c.expected.enabled);
        EXPECT_EQ(settings.keepDays, c.expected.keepDays);
        EXPECT_EQ(settings.maxSizeMb, c.expected.maxSizeMb);
    }
}

TEST_F(HistorySheetTest, ErrorsSayWhatAndWhere) {
    // 0 and -1 are numbers outside the setting's range, while 40000 is past 32767 and is reported
    // as an overflow of the column, without the setting's name.
    const struct {
        SheetRows rows;
        const char* message;
    } cases[] = {
        {{{"Keep days", "0"}},
         "Bad setting: sheet \"History\", data row 0, setting \"Keep days\": \"0\" is not a whole "
         "number from 1 to 32767"},
        {{{"Max size MB", "-1"}},
         "Bad setting: sheet \"History\", data row 0, setting \"Max size MB\": \"-1\" is not a "
         "whole number from 1 to 32767"},
        {{{"Max size MB", "40000"}}, "Overflow: column \"Value\", data row 0: 40000"},
        {{{"History", "2"}},
         "Bad setting: sheet \"History\", data row 0, setting \"History\": \"2\" is not a whole "
         "number from 0 to 1"},
        {{{"Keep days", "a year"}},
         "Type mismatch: column \"Value\", data row 0: \"a year\" is not a number"},
        {{{"Keep", "7"}}, "Bad setting: sheet \"History\", data row 0: unknown setting \"Keep\""},
    };
    for (const auto& c : cases) {
        // The header is put in front here, so the single row of each case is data row 0 in the
        // messages.
        SheetRows rows = {{"Setting", "Value"}};
        rows.insert(rows.end(), c.rows.begin(), c.rows.end());
        try {
            read(rows);
            // Without this, a case that reads without an error would pass unnoticed.
            ADD_FAILURE() << "no error for " << c.message;
        } catch (const StationError& error) {
            EXPECT_EQ(error.message().toStdString(), c.message);
        }
    }
}

}  // namespace
