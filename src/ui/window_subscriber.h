#pragma once

#include "station/station_events.h"

class StationView;

// The window's subscription to the station's stream: each event the window shows becomes the
// StationView call that draws it.
class WindowSubscriber : public StationSubscriber {
  public:
    explicit WindowSubscriber(StationView& view) : view_(&view) {}

    void drawOn(StationView& view) { view_ = &view; }
    void take(const StationEvent& event) override;

  private:
    StationView* view_;
};
