#include "app/headless.h"

#include "app/station_assembly.h"
#include "app/unattended_start.h"
#include "config/file_workbook_cursor.h"
#include "fieldio/dcon_module_link.h"
#include "platform/paths.h"
#include "platform/station_error.h"
#include "platform/station_settings.h"
#include "platform/termination_signals.h"
#include "report/locale_clock.h"
#include "sound/qt_sound_player.h"

#include <QCoreApplication>
#include <QHash>
#include <QImageReader>
#include <QTimer>

#include <cstdio>

namespace {

// The face of a station without a window: only what ends the station is its own to tell; the
// journal writes every status-line text to standard error.
class HeadlessFace : public StationSubscriber {
  public:
    void take(const StationEvent& event) override {
        on(
            event,
            [this](const station_event::ChannelPicture& e) { verify(e.stationPath, e.file); },
            [](const station_event::StationEnding& e) {
                std::fprintf(stderr, "quorvanta: %s\n", qPrintable(e.message));
                std::fflush(stderr);
            });
    }

  private:
    // Nothing is shown, but a picture file that holds no picture ends the station as it ends the
    // window's: the configuration is unusable either way. Each file is decoded once as it stands.
    void verify(const QString& stationPath, const paths::FoundFile& file) {
        if (verified_.value(file.localPath) == file.identity) {
            return;
        }
        if (QImageReader(file.localPath).read().isNull()) {
            throw StationError(ErrorKind::InvalidPicture, paths::withLocalPath(stationPath));
        }
        verified_.insert(file.localPath, file.identity);
    }

    QHash<QString, paths::FileIdentity> verified_;
};

}  // namespace

std::variant<ReportEncoding, QString> reportEncodingOf(const StationSettings& settings) {
    if (settings.reportEncoding.isEmpty()) {
        return ReportEncoding();
    }
    if (std::optional<ReportEncoding> encoding = ReportEncoding::named(settings.reportEncoding)) {
        return *encoding;
    }
    return QStringLiteral(
               "Unknown report encoding: QUORVANTA_REPORT_ENCODING=%1 is no encoding iconv knows "
               "(e.g. windows-1251, windows-1252)")
        .arg(settings.reportEncoding);
}

int runHeadless(QCoreApplication& application, const StationSettings& settings,
                const QString& workbookPath) {
    paths::setDriveRoots(settings.driveRoots);
    const std::variant<ReportEncoding, QString> encoding = reportEncodingOf(settings);
    if (const QString* problem = std::get_if<QString>(&encoding)) {
        std::fprintf(stderr, "quorvanta: %s\n", qPrintable(*problem));
        return 1;
    }
    DconModuleLink link(settings.linkTimeout, settings.lines);
    // Without a display there is no system beep: a sound file that cannot be played is silent.
    QtSoundPlayer sound([] {}, settings.soundServer);
    LocaleClock clock;
    FileWorkbookCursor workbook;
    StationAssembly assembly(StationPlatform{link, sound, workbook}, clock,
                             std::get<ReportEncoding>(encoding));
    Station& station = assembly.core;
    HeadlessFace face;
    station.subscribe(face);
    const TerminationSignals terminationSignals([&station](int) {
        station.command({station_command::Exit{}, command_by::kSignal});
    });
    UnattendedStart start(station, workbookPath);
    QTimer::singleShot(0, &start, &UnattendedStart::pressStart);
    return application.exec();
}
