#pragma once

#include "call_trace.h"
#include "recording_fakes.h"

#include "app/station_assembly.h"
#include "platform/station_error.h"
#include "station/station.h"
#include "ui/form1.h"
#include "ui/picture_loader.h"

#include <QColor>
#include <QPixmap>

#include <functional>
#include <memory>

// Records each picture load ("LoadPicture <path>") and answers with `load`, by default a small
// filled picture.
class RecordingPictureLoader : public PictureLoader {
  public:
    explicit RecordingPictureLoader(CallTrace& trace) : trace_(trace) {}

    std::function<QPixmap(const QString&)> load = [](const QString&) {
        QPixmap picture(2, 2);
        picture.fill(Qt::green);
        return picture;
    };

    QPixmap LoadPicture(const QString& stationPath) override {
        trace_.add(QStringLiteral("LoadPicture ") + stationPath);
        return load(stationPath);
    }

  private:
    CallTrace& trace_;
};

// The real station core with its faces and its window on recording fakes, all writing into one
// trace.
struct TestStation {
    CallTrace trace;
    RecordingModuleLink link{trace};
    RecordingSoundPlayer sound{trace};
    RecordingPictureLoader pictures{trace};
    FixedClock clock;
    RecordingTextEditor editor;
    RecordingErrorDisplay errors;
    std::unique_ptr<WorkbookCursor> workbook;
    std::unique_ptr<StationAssembly> assembly;
    Station* core = nullptr;
    std::unique_ptr<Form1> form;

    explicit TestStation(
        std::unique_ptr<WorkbookCursor> cursor = std::make_unique<UnusedWorkbookCursor>())
        : workbook(std::move(cursor)) {
        build(sound, clock, pictures);
    }
    ~TestStation() { takeDown(); }
    TestStation(const TestStation&) = delete;
    TestStation& operator=(const TestStation&) = delete;

    // The station and its window anew, on these stand-ins.
    void build(SoundPlayer& soundPlayer, Clock& reportClock, PictureLoader& pictureLoader) {
        takeDown();
        assembly = std::make_unique<StationAssembly>(StationPlatform{link, soundPlayer, *workbook},
                                                     reportClock);
        core = &assembly->core;
        form = std::make_unique<Form1>(*core, WindowPlatform{pictureLoader, editor, errors});
    }
    void takeDown() {
        form.reset();
        assembly.reset();
        core = nullptr;
    }

    // The report at `path` as start-up leaves it, for a test that runs the station without Start.
    void useReport(const QString& path) {
        core->state.ReportPath = path;
        assembly->report.reportPath = path;
        form->ReportStarting(path);
    }
    // The report of process `processName` started at `path`, as start-up starts it.
    void startReport(const QString& processName, const QString& path) {
        useReport(path);
        assembly->report.take(station_event::ReportStarting{processName, path});
    }
};
