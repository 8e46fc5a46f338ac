// Reading a sixteen-channel workbook from file into the station state, as start-up does: the
// process name, then every configuration column (each with its own fresh read of the file).
#include "config/configuration_reader.h"
#include "config/xls_workbook_cursor.h"

#include <benchmark/benchmark.h>

namespace {

void readStationWorkbook(benchmark::State& run, const char* fixture) {
    const QString path = QStringLiteral(QUORVANTA_FIXTURES_DIR "/") + QString::fromLatin1(fixture);
    for (auto _ : run) {
        XlsWorkbookCursor cursor;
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
// Three sheets and over a hundred long shared strings beside the sixteen channels.
BENCHMARK_CAPTURE(readStationWorkbook, layout_libreoffice, "layout-libreoffice.xls")
    ->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
