#pragma once

#include "station/station_events.h"

#include <QObject>

#include <memory>

class ModbusServer;
class PlantLinkSubscriber;
class ReportSubscriber;
class Station;
struct ModbusImage;

// The Modbus TCP server as a subscriber: started with the layers when the workbook's Modbus sheet
// names Listen, it answers from the image each settled state makes, with the report's and the
// plant link's trouble; a client's write becomes the station's output command.
class ModbusSubscriber : public QObject, public StationSubscriber {
    Q_OBJECT

  public:
    ModbusSubscriber(Station& station, const ReportSubscriber& report,
                     const PlantLinkSubscriber& plantLink);
    ~ModbusSubscriber() override;

    void take(const StationEvent& event) override;

  private:
    void start(const station_event::LayerStarting& starting);
    ModbusImage image(const station_event::StateSettled& state) const;

    Station& station_;
    const ReportSubscriber& report_;
    const PlantLinkSubscriber& plantLink_;
    std::unique_ptr<ModbusServer> server_;
};
