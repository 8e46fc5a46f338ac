#include "app/station_assembly.h"

StationAssembly::StationAssembly(const StationPlatform& platform, Clock& clock,
                                 const ReportEncoding& encoding, const QString& plantLinkBroker)
    : core(platform),
      report(core, encoding, clock),
      plantLink(core, plantLinkBroker),
      modbus(core, report, plantLink) {
    core.subscribe(journal);
    core.subscribe(report);
    core.subscribe(plantLink);
    core.subscribe(modbus);
}
