#include "platform/station_settings.h"

#include <QDir>
#include <QRegularExpression>

namespace {

std::chrono::milliseconds linkTimeout(const QString& text) {
    bool ok = false;
    const int milliseconds = text.toInt(&ok);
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

}  // namespace

StationSettings readStationSettings(const QProcessEnvironment& environment) {
    static const QRegularExpression drive(QStringLiteral("^QUORVANTA_DRIVE_([A-Za-z])$"));
    static const QRegularExpression port(QStringLiteral("^QUORVANTA_COM([0-9]{1,4})$"));
    StationSettings settings;
    settings.driveRoots[QLatin1Char('C')] = QDir::homePath();
    for (const QString& name : environment.keys()) {
        const QString value = environment.value(name);
        if (const QRegularExpressionMatch match = drive.match(name); match.hasMatch()) {
            if (!value.isEmpty()) {
                settings.driveRoots[match.captured(1).at(0).toUpper()] = value;
            }
        } else if (const QRegularExpressionMatch match = port.match(name); match.hasMatch()) {
            // An empty value names no line: the port keeps its default device.
            if (!value.isEmpty()) {
                settings.lines[match.captured(1).toInt()] = value;
            }
        }
    }
    if (environment.contains(QStringLiteral("QUORVANTA_DCON_TIMEOUT_MS"))) {
        settings.linkTimeout =
            linkTimeout(environment.value(QStringLiteral("QUORVANTA_DCON_TIMEOUT_MS")));
    }
    settings.editor = environment.value(QStringLiteral("QUORVANTA_EDITOR"));
    settings.reportEncoding = environment.value(QStringLiteral("QUORVANTA_REPORT_ENCODING"));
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
    return settings;
}
