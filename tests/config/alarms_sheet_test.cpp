/*
 * Checks how alarm channels get from a workbook into the settings and out again in the program's
 * reports. The first two tests read fixture workbooks in process and compare either the resulting
 * channels or the error that was thrown. The last one runs the built program and looks for the
 * same channels in its text and JSON output, so one expected list serves both routes.
 */
#include "config/alarms_sheet.h"
#include "config/configuration_reader.h"
#include "config/file_workbook_cursor.h"
#include "platform/station_error.h"
#include "test_process.h"

#include <gtest/gtest.h>

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

namespace {

QString fixture(const char* name) {
    return QStringLiteral(QUORVANTA_FIXTURES_DIR "/") + QString::fromLatin1(name);
}

// Reads the whole station configuration and keeps just the alarms, so the rest of the fixture has
// to be readable too. A StationError passes straight through to the caller, which the error test
// relies on.
AlarmSettings readAlarms(const char* name) {
    FileWorkbookCursor cursor;
    return readStationConfiguration(cursor, fixture(name)).alarms;
}

// The channels run 14, 13, 15 on purpose for these checks: a reader that sorted them would fail.
// The fields are channel, alarm when, priority and repeat sound.
const std::vector<AlarmChannelSettings> kFixtureAlarms = {
    {14, 1, 1, 2}, {13, 1, 2, 0}, {15, 0, 3, 0}};

TEST(AlarmsSheetTest, ChannelsInTheSheetsOrder) {
    EXPECT_EQ(readAlarms("alarms-libreoffice.xls").channels, kFixtureAlarms);
    EXPECT_FALSE(readAlarms("station-libreoffice.xls").enabled());
    EXPECT_FALSE(readAlarms("mqtt-libreoffice.xls").enabled());
}

TEST(AlarmsSheetTest, WorkbookErrorsSayWhatAndWhere) {
    // Data rows count from 0 below the headings, so channel 3 in rows 0 and 2 is reported at row
    // 2, with row 0 named as the first. The values 16, 5 and 3601 each lie one past their upper
    // limit.
    const std::pair<const char*, const char*> cases[] = {
        {"alarms-bad-channel-libreoffice.xls",
         "Bad setting: sheet \"Alarms\", column \"Channel\", data row 1: \"16\" is not 0 to 15"},
        {"alarms-twice-libreoffice.xls",
         "Bad setting: sheet \"Alarms\", data row 2: channel 3 given a second time (first in "
         "data row 0)"},
        {"alarms-bad-when-libreoffice.xls",
         "Type mismatch: column \"Alarm when\", data row 0: \"high\" is not a number"},
        {"alarms-bad-priority-libreoffice.xls",
         "Bad setting: sheet \"Alarms\", column \"Priority\", data row 0: \"5\" is not 1 to 4"},
        {"alarms-bad-repeat-libreoffice.xls",
         "Bad setting: sheet \"Alarms\", column \"Repeat sound\", data row 0: \"3601\" is not 0 "
         "to 3600"},
        {"alarms-empty-priority-libreoffice.xls",
         "Type mismatch: column \"Priority\", data row 0: empty cell"},
    };
    for (const auto& [name, message] : cases) {
        SCOPED_TRACE(name);
        try {
            readAlarms(name);
            // Reached when nothing was thrown. It does not end the test, so the remaining
            // workbooks are still tried.
            ADD_FAILURE() << "no error";
        } catch (const StationError& error) {
            EXPECT_EQ(error.message().toStdString(), message);
        }
    }
    try {
        readAlarms("alarms-no-priority-column-libreoffice.xls");
        ADD_FAILURE() << "no error";
    } catch (const StationError& error) {
        EXPECT_EQ(error.kind(), ErrorKind::ColumnNotFound);
        EXPECT_TRUE(
            error.where().startsWith(QStringLiteral("column \"Priority\" in sheet \"Alarms\"")))
            << error.where().toStdString();
    }
}

// Both workbook checks show the alarm channels; without the sheet, --check-workbook's table is
// as it was and both JSON forms give an empty list.
TEST(AlarmsSheetTest, ChecksShowTheAlarms) {
    // Each call starts the built program afresh, so no state carries over between the forms of
    // output.
    const auto run = [](const QStringList& arguments) {
        return runProgram(builtProgram("src/quorvanta"), arguments);
    };
    const QString workbook = fixture("alarms-libreoffice.xls");
    const ProgramRun table = run({QStringLiteral("--check-workbook"), workbook});
    EXPECT_EQ(table.exitCode, 0) << table.err.toStdString();
    // The table must come last, after a blank line. Cells are padded to their heading plus two
    // spaces: "Alarm channel" takes 13 + 2 = 15 places, so "14" is followed by 13 spaces.
    EXPECT_TRUE(
        table.out.endsWith(QStringLiteral("\n\nAlarm channel  Alarm when  Priority  Repeat "
                                          "sound\n14             1           1         2\n"
                                          "13             1           2         0\n"
                                          "15             0           3         0\n")))
        << table.out.toStdString();
    EXPECT_FALSE(run({QStringLiteral("--check-workbook"), fixture("station-libreoffice.xls")})
                     .out.contains(QStringLiteral("Alarm channel")));

    // The default of -1 keeps a missing or non-numeric value apart from a real 0, such as the 0
    // for "Alarm when" on channel 15.
    const auto alarmsOf = [](const QJsonArray& array) {
        std::vector<AlarmChannelSettings> alarms;
        for (const QJsonValue& value : array) {
            const QJsonObject alarm = value.toObject();
            alarms.push_back({alarm[QStringLiteral("Channel")].toInt(-1),
                              alarm[QStringLiteral("Alarm when")].toInt(-1),
                              alarm[QStringLiteral("Priority")].toInt(-1),
                              alarm[QStringLiteral("Repeat sound")].toInt(-1)});
        }
        return alarms;
    };
    const ProgramRun workbookJson =
        run({QStringLiteral("--check-workbook"), workbook, QStringLiteral("--json")});
    EXPECT_EQ(alarmsOf(QJsonDocument::fromJson(workbookJson.out.toUtf8())
                           .object()[QStringLiteral("Alarms")]
                           .toArray()),
              kFixtureAlarms);
    // Searches the raw text because QJsonObject sorts its keys, so the parsed comparison cannot
    // see the order in which they were written.
    EXPECT_TRUE(workbookJson.out.contains(
        QStringLiteral(R"({"Channel":14,"Alarm when":1,"Priority":1,"Repeat sound":2})")));

    const ProgramRun check = run({QStringLiteral("--check"), workbook, QStringLiteral("--json")});
    const QJsonObject configuration = QJsonDocument::fromJson(check.out.toUtf8())
                                          .object()[QStringLiteral("configuration")]
                                          .toObject();
    EXPECT_EQ(alarmsOf(configuration[QStringLiteral("Alarms")].toArray()), kFixtureAlarms)
        << check.out.toStdString();
    const ProgramRun checkText = run({QStringLiteral("--check"), workbook});
    // Whitespace is collapsed first, so line wrapping does not matter. A repeat of 2 gives "sound
    // every 2 s"; a repeat of 0 leaves that part out.
    EXPECT_TRUE(checkText.out.simplified().contains(
        QStringLiteral("alarms on channel 14 (when 1, priority 1, sound every 2 s), channel 13 "
                       "(when 1, priority 2), channel 15 (when 0, priority 3)")))
        << checkText.out.toStdString();
}

}  // namespace
