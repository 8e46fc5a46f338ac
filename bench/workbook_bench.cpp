// Reading a sixteen-channel workbook from file into the station state, as start-up does: the
// process name, then every configuration column (each with its own fresh read of the file).
#include "config/configuration_reader.h"
#include "config/file_workbook_cursor.h"

#include <benchmark/benchmark.h>

#include <string>

namespace {

// Reads the process name as start-up does (a fresh read of the file); with `wholeStation`, every
// configuration column after it too.
void readWorkbook(benchmark::State& run, const QString& path, bool wholeStation) {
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

void readFixture(benchmark::State& run, const char* fixture, bool wholeStation) {
    readWorkbook(run, QStringLiteral(QUORVANTA_FIXTURES_DIR "/") + QString::fromLatin1(fixture),
                 wholeStation);
}

}  // namespace

// Arguments after the benchmark's own options name further workbooks to read as start-up does,
// e.g. the larger sizes tests/fixtures/make-repeated-sheets makes.
int main(int argc, char** argv) {
    // The sixteen channels from every writer and format, side by side; the layout files add
    // three sheets and over a hundred long shared strings; repeated-sheet-xlwt.xls names its
    // one sheet in 3697 records.
    for (const char* fixture :
         {"station-xlwt.xls", "repeated-sheet-xlwt.xls", "station-libreoffice.xls",
          "station-libreoffice.xlsx", "station-libreoffice.ods", "station-gnumeric.xlsx",
          "station-gnumeric.ods", "station-openpyxl.xlsx", "layout-libreoffice.xls",
          "layout-libreoffice.xlsx", "layout-libreoffice.ods"}) {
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
    for (int i = 1; i < argc; ++i) {
        const QString path = QString::fromLocal8Bit(argv[i]);
        benchmark::RegisterBenchmark(("readStationWorkbook/" + std::string(argv[i])).c_str(),
                                     readWorkbook, path, true)
            ->Unit(benchmark::kMillisecond);
    }
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
