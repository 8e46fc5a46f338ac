/*
 * Turns a process environment into one StationSettings value. readStationSettings first scans the
 * variable names for the drive and port patterns, whose last part is itself data, and then looks
 * up the fixed names. Two helpers judge what cannot be copied straight over: linkTimeout checks a
 * number against its range, and soundServerMayAnswer looks at the file system. An unusable timeout
 * falls back to the default instead of stopping the program.
 */
#include "platform/station_settings.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>

#include <sys/stat.h>

#include <algorithm>

namespace {

std::chrono::milliseconds linkTimeout(const QString& text) {
    bool ok = false;
    const int milliseconds = text.toInt(&ok);
    // Both ends are accepted: 1 and 2000 pass, while 0, 2001, an empty text, "200ms" or a number
    // too large for an int give the default and a warning.
    if (!ok || milliseconds < StationSettings::kShortestLinkTimeout.count() ||
        milliseconds > StationSettings::kLongestLinkTimeout.count()) {
        qWarning("QUORVANTA_DCON_TIMEOUT_MS=%s is not %d..%d milliseconds; using %d",
                 qPrintable(text), int(StationSettings::kShortestLinkTimeout.count()),
                 int(StationSettings::kLongestLinkTimeout.count()),
                 int(StationSettings::kDefaultLinkTimeout.count()));
        return StationSettings::kDefaultLinkTimeout;
    }
    return std::chrono::milliseconds(milliseconds);
}

// Whether PULSE_SERVER names a sound server or a socket is where the client library looks for
// one (PipeWire's server for such clients listens at the same places).
bool soundServerMayAnswer(const QProcessEnvironment& environment) {
    if (!environment.value(QStringLiteral("PULSE_SERVER")).isEmpty()) {
        return true;
    }
    QStringList sockets{QStringLiteral("/run/pulse/native")};
    const QString runtimePath = environment.value(QStringLiteral("PULSE_RUNTIME_PATH"));
    if (!runtimePath.isEmpty()) {
        sockets << runtimePath + QStringLiteral("/native");
    }
    const QString runtimeDirectory = environment.value(QStringLiteral("XDG_RUNTIME_DIR"));
    if (!runtimeDirectory.isEmpty()) {
        sockets << runtimeDirectory + QStringLiteral("/pulse/native");
    }
    // Only the presence of a socket is tested and nothing connects to it, so one left behind by a
    // server that has ended counts as well.
    return std::any_of(sockets.begin(), sockets.end(), [](const QString& socket) {
        struct stat status {};
        return ::stat(QFile::encodeName(socket).constData(), &status) == 0 &&
               S_ISSOCK(status.st_mode);
    });
}

}  // namespace

StationSettings readStationSettings(const QProcessEnvironment& environment) {
    static const QRegularExpression drive(QStringLiteral("^QUORVANTA_DRIVE_([A-Za-z])$"));
    static const QRegularExpression port(QStringLiteral("^QUORVANTA_COM([0-9]{1,4})$"));
    StationSettings settings;
    // Set before the scan, so that QUORVANTA_DRIVE_C can replace it.
    settings.driveRoots[QLatin1Char('C')] = QDir::homePath();
    for (const QString& name : environment.keys()) {
        const QString value = environment.value(name);
        if (const QRegularExpressionMatch match = drive.match(name); match.hasMatch()) {
            if (!value.isEmpty()) {
                // The keys are upper case, so QUORVANTA_DRIVE_d sets the folder of drive D.
                settings.driveRoots[match.captured(1).at(0).toUpper()] = value;
            }
        } else if (const QRegularExpressionMatch match = port.match(name); match.hasMatch()) {
            // An empty value names no line: the port keeps its default device.
            if (!value.isEmpty()) {
                // At most four digits match, so the number fits an int; QUORVANTA_COM03 and
                // QUORVANTA_COM3 both mean port 3.
                settings.lines[match.captured(1).toInt()] = value;
            }
        }
    }
    // Tested for presence, not content: a variable set to nothing reaches linkTimeout and is
    // warned about, while an unset one keeps the default silently.
    if (environment.contains(QStringLiteral("QUORVANTA_DCON_TIMEOUT_MS"))) {
        settings.linkTimeout =
            linkTimeout(environment.value(QStringLiteral("QUORVANTA_DCON_TIMEOUT_MS")));
    }
    settings.editor = environment.value(QStringLiteral("QUORVANTA_EDITOR"));
    settings.reportEncoding = environment.value(QStringLiteral("QUORVANTA_REPORT_ENCODING"));
    // VISUAL goes in ahead of EDITOR, and the order matters: DesktopTextEditor runs the first
    // entry.
    for (const char* variable : {"VISUAL", "EDITOR"}) {
        const QString editor = environment.value(QString::fromLatin1(variable));
        if (!editor.isEmpty()) {
            settings.terminalEditors << editor;
        }
    }
    settings.testControlSocket = environment.value(QStringLiteral("QUORVANTA_TEST_CONTROL"));
    for (const char* variable : {"QT_QPA_PLATFORM", "DISPLAY", "WAYLAND_DISPLAY"}) {
        settings.displayNamed =
            settings.displayNamed || !environment.value(QString::fromLatin1(variable)).isEmpty();
    }
    settings.soundServer = soundServerMayAnswer(environment);
    return settings;
}
