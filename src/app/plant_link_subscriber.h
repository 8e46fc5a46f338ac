#pragma once

#include "plantlink/plant_payloads.h"
#include "station/station_events.h"

#include <QString>

#include <cstdint>
#include <functional>
#include <memory>

class PlantLink;
class ReportSubscriber;
class Station;

// The plant link as a subscriber: started with the layers when the workbook's MQTT sheet names a
// broker (or `brokerOverride` does, the demo's own broker), it publishes the report entries, the
// alarms and where the station stands, and passes the broker's commands to the station. The
// report's backlog goes into the link's numbering file, so that the next start can tell what a
// station that ended before writing it lost.
class PlantLinkSubscriber : public StationSubscriber {
  public:
    // `numbered` is handed every event as the link numbers it.
    using Numbered = std::function<void(const EventNumber& number, const PlantEvent& event)>;
    PlantLinkSubscriber(Station& station, const ReportSubscriber& report, QString brokerOverride,
                        Numbered numbered = {});
    ~PlantLinkSubscriber() override;

    void take(const StationEvent& event) override;

    // Null until the plant link has started.
    const PlantLink* link() const { return link_.get(); }
    PlantLink* link() { return link_.get(); }

  private:
    void start(const station_event::LayerStarting& starting);

    Station& station_;
    const ReportSubscriber& report_;
    const QString brokerOverride_;
    Numbered numbered_;
    std::unique_ptr<PlantLink> link_;
};
