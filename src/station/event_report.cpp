/*
 * Announces report entries, stamping new ones with the UTC time and naming who gave them, unless
 * that is nobody or the window.
 */
#include "station/station.h"

#include <QDateTime>

void Station::AppendReportEntry(const QString& EntryText, EventKind kind,
                                std::optional<int> channel, std::optional<int> value,
                                const QString& by) {
    const QString text = by.isEmpty() || by == command_by::kWindow
                             ? EntryText
                             : EntryText + QStringLiteral(" (by %1)").arg(by);
    announce(station_event::ReportEntry{text, kind, channel, value, by,
                                        QDateTime::currentDateTimeUtc()});
}

// An entry already complete goes out unchanged, keeping its own time.
void Station::AppendReportEntry(const station_event::ReportEntry& entry) {
    announce(entry);
}
