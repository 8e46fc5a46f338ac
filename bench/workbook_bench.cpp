// Reading a sixteen-channel workbook from file into the station state, as start-up does: the
// process name, then every configuration column (each with its own fresh read of the file).
#include "config/configuration_reader.h"
#include "config/file_workbook_cursor.h"

#include <benchmark/benchmark.h>

namespace {

void readStationWorkbook(benchmark::State& run, const char* fixture) {
    const QString path = QStringLiteral(QUORVANTA_FIXTURES_DIR "/") + QString::fromLatin1(fixture);
    for (auto _ : run) {
        FileWorkbookCursor cursor;
        cursor.setFile(path);
        cursor.setTable(QStringLiteral("'I-O'$"));
        selectProcessNameColumn(cursor);
        QString processName = cursor.cellText();
        StationState state;
        readConfigurationColumns(cursor, state);
        benchmark::DoNotOptimize(processName);
        benchmark::DoNotOptimize(state);
    }
}

BENCHMARK_CAPTURE(readStationWorkbook, station_xlwt, "station-xlwt.xls")
    ->Unit(benchmark::kMillisecond);
// The same sixteen channels as each format is written by one program.
BENCHMARK_CAPTURE(readStationWorkbook, station_libreoffice_xls, "station-libreoffice.xls")
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(readStationWorkbook, station_libreoffice_xlsx, "station-libreoffice.xlsx")
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(readStationWorkbook, station_libreoffice_ods, "station-libreoffice.ods")
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(readStationWorkbook, station_openpyxl_xlsx, "station-openpyxl.xlsx")
    ->Unit(benchmark::kMillisecond);

// One fresh read of the sheet: the file opened and decoded.
void freshRead(benchmark::State& run, const char* fixture) {
    const QString path = QStringLiteral(QUORVANTA_FIXTURES_DIR "/") + QString::fromLatin1(fixture);
    for (auto _ : run) {
        FileWorkbookCursor cursor;
        cursor.setFile(path);
        cursor.setTable(QStringLiteral("'I-O'$"));
        selectProcessNameColumn(cursor);
        benchmark::DoNotOptimize(cursor.cellText());
    }
}

BENCHMARK_CAPTURE(freshRead, station_libreoffice_ods, "station-libreoffice.ods")
    ->Unit(benchmark::kMillisecond);
// Ten channel rows, then formatted empty rows to the sheet's end (1,048,576 rows).
BENCHMARK_CAPTURE(freshRead, short_libreoffice_ods, "short-libreoffice.ods")
    ->Unit(benchmark::kMillisecond);
// Three sheets and over a hundred long shared strings beside the sixteen channels.
BENCHMARK_CAPTURE(readStationWorkbook, layout_libreoffice, "layout-libreoffice.xls")
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(readStationWorkbook, layout_libreoffice_xlsx, "layout-libreoffice.xlsx")
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(readStationWorkbook, layout_libreoffice_ods, "layout-libreoffice.ods")
    ->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
