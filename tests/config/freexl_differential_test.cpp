#include "config/biff_decoder.h"
#include "config/workbook_file.h"
#include "platform/station_error.h"

#include <freexl.h>
#include <gtest/gtest.h>

#include <QDir>

#include <map>
#include <memory>
#include <utility>

namespace {

struct FreexlClose {
    void operator()(const void* handle) const { freexl_close(handle); }
};

// FreeXL's value of a cell in our cell-text form.
QString freexlText(const FreeXL_CellValue& value) {
    switch (value.type) {
        case FREEXL_CELL_INT:
            return QString::number(value.value.int_value);
        case FREEXL_CELL_DOUBLE:
            return biff::numberText(value.value.double_value);
        case FREEXL_CELL_NULL:
            return {};
        default:
            return QString::fromUtf8(value.value.text_value);
    }
}

// Our decoder and FreeXL agree on the text of every cell that is not a formula (FreeXL gives
// formula cells as empty), on every sheet of every fixture that is an Excel 97 workbook.
TEST(FreexlDifferentialTest, SameCellTextsOnEveryFixture) {
    const QStringList fixtures = QDir(QStringLiteral(QUORVANTA_FIXTURES_DIR))
                                     .entryList({QStringLiteral("*.xls")}, QDir::Files);
    ASSERT_FALSE(fixtures.isEmpty());
    for (const QString& name : fixtures) {
        // A crafted file no writer makes: FreeXL lists its sheet once for each of the records
        // naming it, and reads none of them as the writer wrote it.
        if (name == QLatin1String("repeated-sheet-xlwt.xls")) {
            continue;
        }
        // An .xlsx under an .xls name: we read it by its content, FreeXL reads Excel 97 only.
        if (name == QLatin1String("station-xlsx.xls")) {
            continue;
        }
        // A lone surrogate, as a workbook can hold one: FreeXL's conversion to UTF-8 refuses it and
        // with it the whole workbook, where we read it and Start refuses the setting.
        if (name.contains(QLatin1String("-surrogate-"))) {
            continue;
        }
        SCOPED_TRACE(name.toStdString());
        const QString path = QStringLiteral(QUORVANTA_FIXTURES_DIR "/") + name;
        biff::Workbook ours;
        try {
            ours = readWorkbookFile(path);
        } catch (const StationError& error) {
            EXPECT_EQ(error.kind(), ErrorKind::NotAWorkbook);
            continue;
        }
        const void* rawHandle = nullptr;
        const int opened = freexl_open(path.toLocal8Bit().constData(), &rawHandle);
        std::unique_ptr<const void, FreexlClose> handle(rawHandle);
        ASSERT_EQ(opened, FREEXL_OK);

        unsigned int sheetCount = 0;
        ASSERT_EQ(freexl_get_info(rawHandle, FREEXL_BIFF_SHEET_COUNT, &sheetCount), FREEXL_OK);
        ASSERT_EQ(sheetCount, ours.worksheets.size());
        for (unsigned short index = 0; index < sheetCount; ++index) {
            const biff::Worksheet& sheet = ours.worksheets[index];
            SCOPED_TRACE(sheet.name.toStdString());
            const char* sheetName = nullptr;
            ASSERT_EQ(freexl_get_worksheet_name(rawHandle, index, &sheetName), FREEXL_OK);
            EXPECT_EQ(QString::fromUtf8(sheetName), sheet.name);
            ASSERT_EQ(freexl_select_active_worksheet(rawHandle, index), FREEXL_OK);
            unsigned int rows = 0;
            unsigned short columns = 0;
            ASSERT_EQ(freexl_worksheet_dimensions(rawHandle, &rows, &columns), FREEXL_OK);

            std::map<std::pair<unsigned, unsigned>, const biff::Cell*> cells;
            for (const biff::Cell& cell : sheet.cells) {
                cells[{cell.row, cell.column}] = &cell;
            }
            int compared = 0;
            for (unsigned row = 0; row < rows; ++row) {
                for (unsigned short column = 0; column < columns; ++column) {
                    const auto ourCell = cells.find({row, column});
                    if (ourCell != cells.end() && ourCell->second->formula) {
                        continue;
                    }
                    FreeXL_CellValue value{};
                    ASSERT_EQ(freexl_get_cell_value(rawHandle, row, column, &value), FREEXL_OK);
                    const QString ourText =
                        ourCell == cells.end() ? QString() : ourCell->second->text;
                    EXPECT_EQ(ourText, freexlText(value)) << "row " << row << ", column " << column;
                    ++compared;
                }
            }
            for (const auto& [place, cell] : cells) {
                EXPECT_TRUE(place.first < rows && place.second < columns)
                    << "cell outside FreeXL's sheet: row " << place.first << ", column "
                    << place.second;
            }
            EXPECT_GT(compared, 0);
        }
    }
}

}  // namespace
