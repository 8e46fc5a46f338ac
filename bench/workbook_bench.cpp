// Reading a sixteen-channel workbook from file into the station state, as start-up does: the
// process name, then every configuration column (each with its own fresh read of the file).
#include "config/configuration_reader.h"
#include "config/file_workbook_cursor.h"

#include <benchmark/benchmark.h>

#include <string>

namespace {

// Reads the process name as start-up does (a fresh read of the file); with `wholeStation`, every
// configuration column after it too.
void readFixture(benchmark::State& run, const char* fixture, bool wholeStation) {
    const QString path = QStringLiteral(QUORVANTA_FIXTURES_DIR "/") + QString::fromLatin1(fixture);
    for (auto _ : run) {
        FileWorkbookCursor cursor;
        cursor.setFile(path);
        cursor.setTable(QStringLiteral("'I-O'$"));
        selectProcessNameColumn(cursor);
        QString processName = cursor.cellText();
        benchmark::DoNotOptimize(processName);
        if (wholeStation) {
            StationState state;
            readConfigurationColumns(cursor, state);
            benchmark::DoNotOptimize(state);
        }
    }
}

}  // namespace

int main(int argc, char** argv) {
    // The sixteen channels from every writer and format, side by side; the layout files add
    // three sheets and over a hundred long shared strings.
    for (const char* fixture :
         {"station-xlwt.xls", "station-libreoffice.xls", "station-libreoffice.xlsx",
          "station-libreoffice.ods", "station-gnumeric.xlsx", "station-gnumeric.ods",
          "station-openpyxl.xlsx", "layout-libreoffice.xls", "layout-libreoffice.xlsx",
          "layout-libreoffice.ods"}) {
        benchmark::RegisterBenchmark(("readStationWorkbook/" + std::string(fixture)).c_str(),
                                     readFixture, fixture, true)
            ->Unit(benchmark::kMillisecond);
    }
    // One fresh read, the file opened and decoded. short-libreoffice.ods: ten channel rows, then
    // formatted empty rows to the sheet's end.
    for (const char* fixture : {"station-libreoffice.ods", "short-libreoffice.ods"}) {
        benchmark::RegisterBenchmark(("freshRead/" + std::string(fixture)).c_str(), readFixture,
                                     fixture, false)
            ->Unit(benchmark::kMillisecond);
    }
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
