/*
 * Builds the core and its subscribers in member order, then subscribes them once they are
 * complete.
 */
#include "app/station_assembly.h"

StationAssembly::StationAssembly(const StationPlatform& platform, Clock& clock,
                                 const ReportEncoding& encoding, const QString& plantLinkBroker)
    : core(platform),
      report(core, encoding, clock),
      plantLink(core, report, plantLinkBroker,
                [this](const EventNumber& number, const PlantEvent& event) {
                    // `history` is built after `plantLink`, so the link must not number an event
                    // while the members are still being built.
                    history.numbered(number, event);
                }),
      history(core, plantLink),
      modbus(core, report, plantLink) {
    core.subscribe(journal);
    core.subscribe(report);
    core.subscribe(plantLink);
    core.subscribe(history);
    core.subscribe(modbus);
}
