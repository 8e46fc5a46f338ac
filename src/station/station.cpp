#include "station/station.h"

#include "config/configuration_reader.h"
#include "config/workbook_file.h"
#include "modbus/modbus_server.h"
#include "plantlink/plant_link.h"
#include "platform/paths.h"
#include "platform/station_error.h"
#include "report/event_report_writer.h"
#include "station/station_view.h"

#include <QCoreApplication>
#include <QTimer>

#include <cstdio>

Station::Station(const StationPlatform& platform, QObject* parent)
    : QObject(parent),
      DCON_X1(platform.link),
      MMControl1(platform.sound),
      Data1(platform.workbook),
      SystemClock(platform.clock) {
    Timer2 = new QTimer(this);
    Timer2->setInterval(250);
    connect(Timer2, &QTimer::timeout, this, [this] { RunEntryPoint([this] { Timer2_Timer(); }); });
    report_ = std::make_unique<EventReportWriter>(
        state.ReportPath, reportEncoding, SystemClock,
        [this](const EventReportWriter::Notice& notice) {
            SetStatusLine(notice.text, notice.journal ? Journal::Yes : Journal::No);
        });
}

Station::~Station() = default;

void Station::setView(StationView* view) {
    view_ = view;
}

StationView& Station::view() {
    static SilentView nowhere;
    return view_ != nullptr ? *view_ : nowhere;
}

bool Station::Start(const QString& workbookPath) {
    if (running_) {
        return true;
    }
    if (const std::optional<QString> trouble = workbookFileTrouble(workbookPath)) {
        view().WorkbookTrouble(*trouble);
        return false;
    }
    LockStationFolder();
    Activaciya(readConfigurationSnapshot(Data1, workbookPath));
    return true;
}

void Station::ManualCommand(Integer channel, const QString& by) {
    CommandOnOff(channel, by);
    PublishPlantState();
    UpdateModbusImage();
}

void Station::Exit() {
    Timer2->stop();
    QCoreApplication::exit(0);
}

void Station::SetStatusLine(const QString& text, Journal journal) {
    if (journal == Journal::Yes && text != statusLine_ && !text.isEmpty()) {
        std::fprintf(stderr, "quorvanta: %s\n", qPrintable(text));
        std::fflush(stderr);
    }
    statusLine_ = text;
    view().ShowStatusLine(text);
}

void Station::RunEntryPoint(const std::function<void()>& handler) {
    try {
        handler();
    } catch (const StationError& error) {
        // The program is ending: no tick may run while the message is on the screen.
        Timer2->stop();
        view().StationEnding(error.message());
        QCoreApplication::exit(1);
    }
}
