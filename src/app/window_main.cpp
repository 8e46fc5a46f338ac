/*
 * Runs the station with its window, from settings to exit code. The platform pieces are built
 * first, then the station assembly on top of them and the window on the station, and last the
 * signal handler and the optional unattended start. Since these are locals of `runStation`, they
 * go in reverse order, so what a later one refers to is still there. A bad report encoding ends
 * the run before the station is built.
 */
#include "app/window_main.h"
#include "app/headless.h"
#include "app/station_assembly.h"
#include "app/unattended_start.h"
#include "config/file_workbook_cursor.h"
#include "fieldio/dcon_module_link.h"
#include "platform/paths.h"
#include "platform/station_error.h"
#include "platform/station_settings.h"
#include "platform/termination_signals.h"
#include "report/desktop_text_editor.h"
#include "report/locale_clock.h"
#include "sound/qt_sound_player.h"
#ifdef QUORVANTA_TEST_CONTROL
#include "ui/test_control.h"
#endif
#include "ui/file_picture_loader.h"
#include "ui/form1.h"
#include "ui/message_box_error_display.h"

#include <QApplication>
#include <QTimer>

#include <cstdio>
#include <optional>

std::optional<ReportEncoding> reportEncodingOrComplain(const StationSettings& settings,
                                                       ErrorDisplay& errors) {
    const std::variant<ReportEncoding, QString> encoding = reportEncodingOf(settings);
    // The variant holds either the encoding or the text of what is wrong with it; the text goes to
    // the error display.
    if (const QString* problem = std::get_if<QString>(&encoding)) {
        errors.showError(QStringLiteral("Quorvanta"), *problem);
        return std::nullopt;
    }
    return std::get<ReportEncoding>(encoding);
}

int runStation(QApplication& application, const StationSettings& settings,
               const std::optional<QString>& startWorkbook,
               const std::function<void(QWidget& window)>& windowShown) {
    // Set before anything below can look up a station path.
    paths::setDriveRoots(settings.driveRoots);
    DconModuleLink link(settings.linkTimeout, settings.lines);
    QtSoundPlayer sound([] { QApplication::beep(); }, settings.soundServer);
    FilePictureLoader pictures;
    LocaleClock clock;
    DesktopTextEditor editor(settings.editor, settings.terminalEditors);
    MessageBoxErrorDisplay errors =
        startWorkbook ? MessageBoxErrorDisplay(MessageBoxErrorDisplay::Unattended{})
                      : MessageBoxErrorDisplay();
    const std::optional<ReportEncoding> encoding = reportEncodingOrComplain(settings, errors);
    if (!encoding) {
        return 1;
    }
    FileWorkbookCursor workbook;
#ifdef QUORVANTA_TEST_CONTROL
    CountingSoundPlayer countedSound(sound);
    // The station plays through the counting wrapper, the same object the test control is given.
    StationAssembly assembly(StationPlatform{link, countedSound, workbook}, clock, *encoding,
                             settings.plantLinkBroker);
    Station& station = assembly.core;
    Form1 window(station, WindowPlatform{pictures, editor, errors});
    std::optional<TestControl> control;
    try {
        if (!settings.testControlSocket.isEmpty()) {
            control.emplace(window, countedSound, settings.testControlSocket);
        }
    } catch (const StationError& error) {
        // A test control that cannot be set up ends the run with exit code 1 before the window is
        // shown.
        std::fprintf(stderr, "quorvanta: %s\n", qPrintable(error.message()));
        return 1;
    }
#else
    StationAssembly assembly(StationPlatform{link, sound, workbook}, clock, *encoding,
                             settings.plantLinkBroker);
    Station& station = assembly.core;
    Form1 window(station, WindowPlatform{pictures, editor, errors});
#endif
    // Ended as Exit ends it: the plant link says offline as it goes, the lines are closed.
    const TerminationSignals terminationSignals([&window](int) { window.Command3_Click(); });
    window.show();
    if (windowShown) {
        windowShown(window);
    }
    std::optional<UnattendedStart> start;
    if (startWorkbook) {
        start.emplace(station, *startWorkbook);
        // Runs once the event loop turns, after the window is shown; with `start` as its context
        // the call is dropped should that be gone by then.
        QTimer::singleShot(0, &*start, &UnattendedStart::pressStart);
    }
    return application.exec();
}
