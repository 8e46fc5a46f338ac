#pragma once

#include "report/event_report_writer.h"
#include "report/report_encoding.h"
#include "station/station_events.h"

class Clock;
class Station;

// The event report as a subscriber: started when start-up names the process, an entry for every
// report entry of the stream. What the writer tells goes to the station's status line.
class ReportSubscriber : public StationSubscriber {
  public:
    ReportSubscriber(Station& station, const ReportEncoding& encoding, Clock& clock);

    void take(const StationEvent& event) override;
    // The entries that wait for the report to be writable again.
    std::size_t waiting() const { return writer_.waiting(); }
    std::int64_t waitingSinceMs() const { return writer_.waitingSinceMs(); }

    // What the report is written in; chosen once, before Start.
    ReportEncoding encoding;
    // The report's station path, set when start-up starts it.
    QString reportPath;

  private:
    Station& station_;
    EventReportWriter writer_;
};
