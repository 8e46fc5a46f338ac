// How long Start holds the window: the Start button's click on a workbook, from the file test to
// the first poll, on the real file cursor with recording fakes for the modules, sound and
// pictures. Arguments after the benchmark's own options name further workbooks, e.g. the larger
// sizes tests/fixtures/make-repeated-sheets makes.
#include "station_fixture.h"
#include "temp_drive.h"

#include "config/file_workbook_cursor.h"

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QFile>
#include <QLineEdit>
#include <QPushButton>

#include <string>

namespace {

void pressStart(benchmark::State& run, const QString& workbook) {
    for (auto _ : run) {
        run.PauseTiming();
        {
            TempDrive drive;
            drive.makeDir(QStringLiteral("Quorvanta"));
            QFile::copy(workbook, drive.local(QStringLiteral("Quorvanta/I-O.xls")));
            TestStation station(std::make_unique<FileWorkbookCursor>());
            run.ResumeTiming();
            station.form->Command2->click();
            run.PauseTiming();
            if (!station.errors.shown.isEmpty()) {
                run.SkipWithError(qPrintable(station.errors.shown[0].second));
            }
        }
        run.ResumeTiming();
    }
}

}  // namespace

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication application(argc, argv);
    for (const char* fixture : {"station-xlwt.xls", "repeated-sheet-xlwt.xls"}) {
        benchmark::RegisterBenchmark(
            ("start/" + std::string(fixture)).c_str(), pressStart,
            QStringLiteral(QUORVANTA_FIXTURES_DIR "/") + QString::fromLatin1(fixture))
            ->Unit(benchmark::kMillisecond);
    }
    benchmark::Initialize(&argc, argv);
    for (int i = 1; i < argc; ++i) {
        benchmark::RegisterBenchmark(("start/" + std::string(argv[i])).c_str(), pressStart,
                                     QString::fromLocal8Bit(argv[i]))
            ->Unit(benchmark::kMillisecond);
    }
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
