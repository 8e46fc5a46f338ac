#pragma once

#include "app/history_subscriber.h"
#include "app/modbus_subscriber.h"
#include "app/plant_link_subscriber.h"
#include "app/report_subscriber.h"
#include "app/status_journal.h"
#include "station/station.h"

class Clock;

// The station core with the faces every station has, subscribed in this order: the journal, the
// report, the plant link, the history, the Modbus server. The window, --headless and the demo each
// build one and add their own face; tests build one on recording fakes.
struct StationAssembly {
    // `plantLinkBroker`, when set (the demo's own broker), takes the plant link there with
    // commands, whatever the MQTT sheet says.
    StationAssembly(const StationPlatform& platform, Clock& clock,
                    const ReportEncoding& encoding = {}, const QString& plantLinkBroker = {});
    StationAssembly(const StationAssembly&) = delete;
    StationAssembly& operator=(const StationAssembly&) = delete;

    Station core;
    StatusJournal journal;
    ReportSubscriber report;
    PlantLinkSubscriber plantLink;
    HistorySubscriber history;
    ModbusSubscriber modbus;
};
