#include "station/station.h"

#include "plantlink/plant_link.h"
#include "report/event_report_file.h"
#include "report/event_report_writer.h"

void Station::StartEventReport(const QString& ProcessName) {
    if (reportEncoding.isUtf8()) {
        // Said once per start-up: appending in UTF-8 would leave the report in two encodings.
        const QString mismatch = event_report::utf8Mismatch(state.ReportPath);
        if (!mismatch.isEmpty()) {
            SetStatusLine(mismatch);
        }
    }
    report_->start(ProcessName);
}

void Station::AppendReportEntry(const QString& EntryText, EventKind kind,
                                std::optional<int> channel, std::optional<int> value,
                                const QString& by) {
    const QString text = by.isEmpty() || by == command_by::kWindow
                             ? EntryText
                             : EntryText + QStringLiteral(" (by %1)").arg(by);
    report_->append(text);
    if (plantLink_) {
        plantLink_->publishEvent({kind, text, QDateTime::currentDateTimeUtc(), channel, value, by});
    }
}
