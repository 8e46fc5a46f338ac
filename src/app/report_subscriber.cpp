/*
 * Feeds the event report from the station's event stream: the start event sets the path and starts
 * the writer, and later entries are appended through it.
 */
#include "app/report_subscriber.h"

#include "report/event_report_file.h"
#include "station/station.h"

// `writer_` is built last, after the path and the encoding it is given; `this->encoding` picks the
// member, which the parameter of the same name hides.
ReportSubscriber::ReportSubscriber(Station& station, const ReportEncoding& encoding, Clock& clock)
    : encoding(encoding),
      station_(station),
      writer_(reportPath, this->encoding, clock, [this](const EventReportWriter::Notice& notice) {
          station_.SetStatusLine(notice.text, notice.kind,
                                 notice.journal ? Station::Journal::Yes : Station::Journal::No);
      }) {}

void ReportSubscriber::take(const StationEvent& event) {
    on(
        event,
        [this](const station_event::ReportStarting& starting) {
            // Set first, because the mismatch test below reads it.
            reportPath = starting.reportPath;
            if (encoding.isUtf8()) {
                // Said once per start-up: appending in UTF-8 would leave the report in two
                // encodings.
                const QString mismatch = event_report::utf8Mismatch(reportPath);
                if (!mismatch.isEmpty()) {
                    station_.SetStatusLine(mismatch);
                }
            }
            writer_.start(starting.processName);
        },
        [this](const station_event::ReportEntry& entry) { writer_.append(entry.text); });
}
