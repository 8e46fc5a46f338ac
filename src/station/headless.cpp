#include "station/headless.h"

#include "config/file_workbook_cursor.h"
#include "fieldio/dcon_module_link.h"
#include "platform/paths.h"
#include "platform/station_error.h"
#include "platform/station_settings.h"
#include "platform/termination_signals.h"
#include "report/locale_clock.h"
#include "station/qt_sound_player.h"
#include "station/station.h"
#include "station/station_view.h"
#include "station/unattended_start.h"

#include <QCoreApplication>
#include <QHash>
#include <QImageReader>
#include <QTimer>

#include <cstdio>

namespace {

// The face of a station without a window: only what ends the station is its own to tell; the
// station itself writes every status-line text to standard error.
class HeadlessView : public SilentView {
  public:
    // Nothing is shown, but a picture file that holds no picture ends the station as it ends the
    // window's: the configuration is unusable either way. Each file is decoded once as it stands.
    void ShowChannelPicture(Integer, const QString& stationPath,
                            const paths::FoundFile& file) override {
        if (verified_.value(file.localPath) == file.identity) {
            return;
        }
        if (QImageReader(file.localPath).read().isNull()) {
            throw StationError(ErrorKind::InvalidPicture, paths::withLocalPath(stationPath));
        }
        verified_.insert(file.localPath, file.identity);
    }
    void StationEnding(const QString& message) override {
        std::fprintf(stderr, "quorvanta: %s\n", qPrintable(message));
        std::fflush(stderr);
    }

  private:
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
    QtSoundPlayer sound([] {});
    LocaleClock clock;
    FileWorkbookCursor workbook;
    Station station(StationPlatform{link, sound, clock, workbook});
    HeadlessView view;
    station.setView(&view);
    station.reportEncoding = std::get<ReportEncoding>(encoding);
    const TerminationSignals terminationSignals([&station](int) { station.Exit(); });
    UnattendedStart start(station, workbookPath);
    QTimer::singleShot(0, &start, &UnattendedStart::pressStart);
    return application.exec();
}
