/*
 * Keeps the event report: one call begins it for a process, the other adds each later entry to the
 * file and then to the plant link. state.ReportPath and reportEncoding must be set before either
 * call.
 */
#include "plantlink/plant_link.h"
#include "report/event_report_file.h"
#include "ui/form1.h"

#include <QLabel>

#include <cstdio>

void Form1::StartEventReport(const QString& ProcessName) {
    event_report::start(state.ReportPath, ProcessName, SystemClock, reportEncoding);
    if (reportEncoding.isUtf8()) {
        // Said once per start-up: appending in UTF-8 would leave the report in two encodings.
        const QString mismatch = event_report::utf8Mismatch(state.ReportPath);
        if (!mismatch.isEmpty()) {
            std::fprintf(stderr, "quorvanta: %s\n", qPrintable(mismatch));
            Label3->setText(mismatch);
        }
    }
}

void Form1::AppendReportEntry(const QString& EntryText, EventKind kind, std::optional<int> channel,
                              std::optional<int> value) {
    event_report::append(state.ReportPath, EntryText, SystemClock, reportEncoding);
    // plantLink_ stays empty when its settings leave it disabled, and then entries go to the
    // report alone.
    if (plantLink_) {
        plantLink_->publishEvent(
            {kind, EntryText, QDateTime::currentDateTimeUtc(), channel, value});
    }
}
