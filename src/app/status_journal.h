#pragma once

#include "station/station_events.h"

// The status line's history on standard error, as the journal of a service keeps it: each text
// the station asks to be journalled, unless it is the text already standing there.
class StatusJournal : public StationSubscriber {
  public:
    void take(const StationEvent& event) override;

  private:
    QString standing_;
};
