/*
 * Drives the workbook cursor over fixture files and checks the configuration, the errors and the
 * cell texts that come out. readStation() names the file and the sheet, takes the process name and
 * then fills a StationState from the other columns; readError() follows the same path and hands
 * the StationError back as a value. Good results are compared with expectedGoodStation(), altered
 * only where a fixture is meant to differ. The cursor tests make the single calls themselves:
 * file, table and column first, then freshRead(), since cellText() throws before a read.
 */
#include "config/configuration_reader.h"
#include "config/file_workbook_cursor.h"
#include "platform/station_error.h"

#include "expected_station.h"
#include "temp_drive.h"

#include <gtest/gtest.h>

#include <QFile>

#include <optional>
#include <utility>
#include <vector>

namespace {

// Names are taken as Latin-1, so a fixture's file name has to stay within that set.
QString fixture(const char* name) {
    return QStringLiteral(QUORVANTA_FIXTURES_DIR "/") + QString::fromLatin1(name);
}

struct ReadResult {
    QString processName;
    StationState state;
};

// The workbook part of start-up: process name, then every configuration column.
ReadResult readStation(const QString& path) {
    FileWorkbookCursor cursor;
    cursor.setFile(path);
    cursor.setTable(QStringLiteral("'I-O'$"));
    // Leaves the cursor on a readable cell, so cellText() needs no freshRead() here, but it must
    // come before the configuration columns move the cursor on.
    selectProcessNameColumn(cursor);
    ReadResult result;
    result.processName = cursor.cellText();
    readConfigurationColumns(cursor, result.state);
    return result;
}

// Success is recorded with ADD_FAILURE, because FAIL returns without a value and would not compile
// here. The error returned then has a kind that no caller expects, so its checks fail too.
StationError readError(const QString& path) {
    try {
        readStation(path);
    } catch (const StationError& error) {
        return error;
    }
    ADD_FAILURE() << "reading " << path.toStdString() << " succeeded";
    return StationError(ErrorKind::InputOutputError, {});
}

TEST(WorkbookReadingTest, GoodStationFromEveryWriterAndLayout) {
    for (const char* name :
         {"station-xlwt.xls", "station-libreoffice.xls", "station-gnumeric.xls",
          "layout-libreoffice.xls", "formulas-gnumeric.xls", "repeated-sheet-xlwt.xls",
          "station-xlsx.xls", "station-libreoffice.xlsx", "station-libreoffice.ods",
          "formulas-gnumeric.ods"}) {
        SCOPED_TRACE(name);
        const ReadResult result = readStation(fixture(name));
        EXPECT_EQ(result.processName, QStringLiteral("Pump station"));
        expectSameConfiguration(result.state, expectedGoodStation());
    }
}

TEST(WorkbookReadingTest, CyrillicTexts) {
    const ReadResult result = readStation(fixture("cyrillic-xlwt.xls"));
    EXPECT_EQ(result.processName, QStringLiteral("Насосная станция №2"));
    EXPECT_EQ(result.state.TextWin0[0], QStringLiteral("Насос 1 выключен"));
    EXPECT_EQ(result.state.TextWin1[15], QStringLiteral("Уровень нижний включён"));
    EXPECT_EQ(result.state.PicWin1[4], QStringLiteral("c:\\Quorvanta\\Pic\\задвижка1_1.bmp"));
    EXPECT_EQ(result.state.ChannelCaption[12], QStringLiteral("Сирена"));
    // A switch other than 1 leaves the channel's texts empty, as the rounding test also expects.
    EXPECT_TRUE(result.state.TextWin0[13].isEmpty());  // Win text 2
}

TEST(WorkbookReadingTest, SwitchesRoundHalfToEvenAndChecksumMustEqualOne) {
    const ReadResult result = readStation(fixture("rounding-gnumeric.xls"));
    StationState expected = expectedGoodStation();
    // Half to even takes 0.5 to 0 but both 1.5 and 2.5 to 2, where rounding half up would give 1,
    // 2 and 3.
    const Integer winText[] = {0, 2, 2, 1};
    const Integer winPic[] = {1, 2, 0, 2};
    const Integer automatic[] = {0, 2, 2, 1};
    for (int i = 0; i < 4; ++i) {
        expected.WinText[i] = winText[i];
        expected.WinPic[i] = winPic[i];
        expected.AutomaticControl[i] = automatic[i];
        // Texts, and pictures below, are kept only where the rounded switch is exactly 1; both 0
        // and 2 leave them empty.
        if (winText[i] != 1) {
            expected.TextWin0[i].clear();
            expected.TextWin1[i].clear();
        }
        if (winPic[i] != 1) {
            expected.PicWin0[i].clear();
            expected.PicWin1[i].clear();
        }
    }
    setModules(expected, {2, 2, true, 19200}, {0, 4, false, 9600});
    expectSameConfiguration(result.state, expected);
}

TEST(WorkbookReadingTest, ErrorsNameKindAndPlace) {
    // Data rows count from 0 below the header: the short sheet has rows 0 to 9, so row 10 is the
    // first one missing. 38400 overflows, while the rounding test reads 19200 without error.
    const struct {
        const char* file;
        ErrorKind kind;
        QString where;  // with %1 for the fixture's path
    } cases[] = {
        {"baudrate-38400-xlwt.xls", ErrorKind::Overflow, R"(column "Baudrate", data row 0: 38400)"},
        {"empty-automatic-xlwt.xls", ErrorKind::TypeMismatch,
         R"(column "Automatic control", data row 3: empty cell)"},
        {"short-gnumeric.xls", ErrorKind::NoCurrentRecord,
         R"(column "Win text", data row 10: sheet "I-O" has 10 data rows)"},
        {"missing-sheet-xlwt.xls", ErrorKind::SheetNotFound, R"(sheet "I-O" in %1)"},
        {"missing-column-xlwt.xls", ErrorKind::ColumnNotFound,
         R"(column "Caption" in sheet "I-O" of %1)"},
        {"station-biff5.xls", ErrorKind::NotAWorkbook,
         R"(%1: it is an older workbook (BIFF5, a "Book" stream) (the station reads Excel 97 .xls, .xlsx and .ods files))"},
        {"not-a-workbook.xls", ErrorKind::NotAWorkbook,
         "%1: it is neither an OLE2 compound file nor a zip archive (the station reads Excel 97 "
         ".xls, .xlsx and .ods files)"},
        {"no-such-file.xls", ErrorKind::FileNotFound, "%1"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file);
        const QString path = fixture(c.file);
        const StationError error = readError(path);
        EXPECT_EQ(error.kind(), c.kind);
        // arg() is called only where there is a %1, because on a text without one Qt prints a
        // warning.
        const QString where = c.where.contains(QLatin1String("%1")) ? c.where.arg(path) : c.where;
        EXPECT_EQ(error.message(), errorKindText(c.kind) + QStringLiteral(": ") + where);
    }
}

TEST(WorkbookReadingTest, StationPathIsMappedAndMatchedIgnoringCase) {
    TempDrive drive;
    drive.makeDir(QStringLiteral("Quorvanta"));
    // While the drive exists, c: paths lead into it, so this copy is what the next line finds
    // under different capitals.
    ASSERT_TRUE(QFile::copy(fixture("station-xlwt.xls"), drive.local("Quorvanta/I-O.xls")));
    EXPECT_EQ(readStation(QStringLiteral("c:\\QUORVANTA\\i-o.XLS")).processName,
              QStringLiteral("Pump station"));

    const StationError missing = readError(QStringLiteral("c:\\Quorvanta\\Other.xls"));
    EXPECT_EQ(missing.kind(), ErrorKind::FileNotFound);
    // The error keeps the path as the caller gave it, not the local path it was mapped to.
    EXPECT_EQ(missing.where(), QStringLiteral("c:\\Quorvanta\\Other.xls"));
}

TEST(WorkbookReadingTest, EveryRowIsReportedAfterItsCellIsStored) {
    FileWorkbookCursor cursor;
    cursor.setFile(fixture("station-xlwt.xls"));
    cursor.setTable(QStringLiteral("'I-O'$"));
    StationState state;
    std::vector<std::pair<ConfigColumn, Integer>> calls;
    // The callback looks into the state while reading is still going on, so its checks hold only
    // if the value was stored before the call.
    readConfigurationColumns(cursor, state, [&](ConfigColumn column, Integer channel) {
        calls.emplace_back(column, channel);
        if (column == ConfigColumn::AutomaticControl) {
            EXPECT_EQ(state.AutomaticControl[channel], channel < 10 ? 1 : 0);
        }
        if (column == ConfigColumn::Caption) {
            EXPECT_FALSE(state.ChannelCaption[channel].isEmpty()) << channel;
        }
    });
    std::vector<std::pair<ConfigColumn, Integer>> expected;
    // Relies on the enumerators being consecutive and in reading order, with the columns from
    // ComPort on having two rows, one for each module, instead of one for each channel.
    for (int column = static_cast<int>(ConfigColumn::WinText);
         column <= static_cast<int>(ConfigColumn::Baudrate); ++column) {
        const auto config = static_cast<ConfigColumn>(column);
        const int rows = config >= ConfigColumn::ComPort ? 2 : kChannelCount;
        for (Integer row = 0; row < rows; ++row) {
            expected.emplace_back(config, row);
        }
    }
    // Comparing the whole list also catches a row reported twice, left out or out of turn.
    EXPECT_EQ(calls, expected);
}

// The formula fixture's "Extra" column holds one cell of each kind a formula or a constant
// can give, read through the cursor's own operations, in each format.
TEST(WorkbookCursorTest, CellTextsOfEveryKind) {
    for (const char* name :
         {"formulas-gnumeric.xls", "formulas-gnumeric.xlsx", "formulas-gnumeric.ods"}) {
        SCOPED_TRACE(name);
        FileWorkbookCursor cursor;
        cursor.setFile(fixture(name));
        cursor.setTable(QStringLiteral("I-O$"));
        // Header names match whatever their case and outer blanks, and the table name above works
        // without its quotes.
        cursor.selectColumn(QStringLiteral("  EXTRA "));
        cursor.freshRead();
        const QStringList expected{"0.3333333333333333", "#DIV/0!", "1", "1", "", "-3",
                                   "1000000000",         "0.1",     ""};
        QStringList texts;
        for (int row = 0; row < expected.size(); ++row) {
            // freshRead() already stands on the first data row, so nine texts take eight steps.
            if (row > 0) {
                cursor.step();
            }
            texts << cursor.cellText();
        }
        EXPECT_EQ(texts, expected);

        // Back to the first data row without reading the file again; the column can then be
        // changed on its own.
        cursor.rewind();
        cursor.selectColumn(QStringLiteral("Caption"));
        EXPECT_EQ(cursor.cellText(), QStringLiteral("Pump 1"));  // a formula's cached text
    }
}

TEST(WorkbookCursorTest, FreshReadReadsTheFileAnew) {
    TempDrive drive;
    const QString local = drive.local("I-O.xls");
    ASSERT_TRUE(QFile::copy(fixture("station-xlwt.xls"), local));
    FileWorkbookCursor cursor;
    cursor.setFile(local);
    cursor.setTable(QStringLiteral("'I-O'$"));
    selectProcessNameColumn(cursor);
    EXPECT_EQ(cursor.cellText(), QStringLiteral("Pump station"));

    // The old file has to go first, because QFile::copy() does not overwrite.
    ASSERT_TRUE(QFile::remove(local));
    ASSERT_TRUE(QFile::copy(fixture("cyrillic-xlwt.xls"), local));
    EXPECT_EQ(cursor.cellText(), QStringLiteral("Pump station"));  // still the read sheet
    // The selected column outlives the new read, so the process name can be taken at once.
    cursor.freshRead();
    EXPECT_EQ(cursor.cellText(), QStringLiteral("Насосная станция №2"));
}

TEST(WorkbookCursorTest, ReadingOutsideTheDataRows) {
    FileWorkbookCursor cursor;
    cursor.setFile(fixture("station-xlwt.xls"));
    cursor.setTable(QStringLiteral("'I-O'$"));
    cursor.selectColumn(QStringLiteral("Caption"));
    EXPECT_THROW(cursor.cellText(), StationError);  // before any read

    cursor.freshRead();
    // From row 0, fifteen steps reach row 15, the last of the 16.
    for (int i = 0; i < 15; ++i) {
        cursor.step();
    }
    EXPECT_EQ(cursor.cellText(), QStringLiteral("Level low"));
    // Stepping past the end is no error in itself; the cellText() that follows throws.
    cursor.step();
    try {
        cursor.cellText();
        FAIL() << "read past the last data row";
    } catch (const StationError& error) {
        EXPECT_EQ(error.kind(), ErrorKind::NoCurrentRecord);
        EXPECT_EQ(error.where(),
                  QStringLiteral(R"(column "Caption", data row 16: sheet "I-O" has 16 data rows)"));
    }
    // The failed read leaves the cursor usable, and rewind() brings it back to row 0.
    cursor.rewind();
    EXPECT_EQ(cursor.cellText(), QStringLiteral("Pump 1"));
}

}  // namespace
