#pragma once

#include "plantlink/plant_payloads.h"
#include "station/station_events.h"

#include <memory>
#include <utility>
#include <vector>

class EventNumbering;
class History;
class PlantLinkSubscriber;
class Station;

// The history as a subscriber: started with the layers unless the workbook's History sheet
// switches it off, it writes every event P/events carries with its (stream, seq). With a plant
// link the link numbers the events and hands each over as it does (numbered()); without one the
// history takes the numbers from the station folder's numbering itself. The chain's head goes to
// the plant link's retained P/history/head.
class HistorySubscriber : public StationSubscriber {
  public:
    HistorySubscriber(Station& station, PlantLinkSubscriber& plantLink);
    ~HistorySubscriber() override;

    void take(const StationEvent& event) override;
    // An event as the plant link numbered it.
    void numbered(const EventNumber& number, const PlantEvent& event);

    // Null until the history has started, and when it is switched off.
    History* history() const { return history_.get(); }

  private:
    void start(const station_event::LayerStarting& starting);
    // Without a plant link: numbered here.
    void numberAndRecord(const PlantEvent& event);

    Station& station_;
    PlantLinkSubscriber& plantLink_;
    bool started_ = false;
    std::unique_ptr<History> history_;
    std::unique_ptr<EventNumbering> numbering_;
    // What the plant link numbered before the history started (its Start event).
    std::vector<std::pair<EventNumber, PlantEvent>> early_;
};
