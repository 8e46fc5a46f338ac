/*
 * Brings the station from a configuration snapshot to a running poll. Activaciya takes over the
 * state, replays the stored cells to the faces, starts the plant link, alarm and Modbus layers,
 * switches the outputs off and makes the first full poll before the timer starts.
 * LockStationFolder comes before all this and keeps a second station out of the same folder.
 */
#include "station/station.h"

#include "config/configuration_reader.h"
#include "model/station_files.h"
#include "platform/paths.h"
#include "platform/station_error.h"

#include <QDateTime>
#include <QTimer>

using station_event::ElementShown;
using station_event::LayerStarting;

void Station::Activaciya(const ConfigurationSnapshot& snapshot) {
    running_ = true;
    announce(station_event::StartUpBegun{});
    const StationConfiguration& configuration = snapshot.configuration;
    // This replaces the whole state, so anything start-up sets itself, such as ReportPath and
    // BitMask, has to come after it.
    state = configuration.state;
    const QDateTime started = QDateTime::currentDateTimeUtc();
    if (snapshot.processNameRead) {
        announce(station_event::ProcessNamed{configuration.processName});
        state.ReportPath = stationFile(configuration.processName, QStringLiteral(".txt"));
        announce(station_event::ReportStarting{configuration.processName, state.ReportPath});
    }
    for (const auto& [column, channel] : snapshot.cellsStored) {
        ShowConfiguredElement(column, channel);
    }
    // Thrown before the layers start, an output is switched or the timer runs.
    if (snapshot.error) {
        throw *snapshot.error;
    }
    announce(
        LayerStarting{LayerStarting::Layer::PlantLink, configuration, started, settledState()});
    StartAlarms(configuration.alarms);
    // The settled state is taken anew for this layer: after StartAlarms it can carry an alarm
    // summary.
    announce(LayerStarting{LayerStarting::Layer::Modbus, configuration, started, settledState()});
    // Outputs go off before the first poll. In the other order this loop would undo what NahOpros
    // had just switched on for automatic channels.
    for (Integer counter = 0; counter < kChannelCount; ++counter) {
        Fire(counter, 0);
    }
    SelectInputModule(InputSelectionOrder::StartUp);
    // ScanChannels tests the input word against these masks, so they must stand before NahOpros;
    // channel 4 gets 16.
    for (state.MaskIndex = 0; state.MaskIndex < kChannelCount; ++state.MaskIndex) {
        state.BitMask[state.MaskIndex] = Long{1} << state.MaskIndex;
    }
    state.PrevInputWord = 3;
    announce(station_event::PollingBegun{});
    // If this read fails, InputWordRead stays false and Opros makes the full scan with the first
    // word that arrives.
    NahOpros();
    // Polling begins here, once: no procedure stops or restarts the poll timer.
    Timer2->start();
    TellStateSettled();
}

void Station::LockStationFolder() {
    const QString folder = paths::localPath(QStringLiteral("c:\\Quorvanta"));
    StationFolderLock::Outcome outcome = StationFolderLock::take(folder);
    // A folder held by another station ends the start with an error; a process number that is not
    // above 0 is shown as "unknown".
    if (outcome.heldBy) {
        throw StationError(ErrorKind::AnotherStation,
                           QStringLiteral("%1 (process %2)")
                               .arg(folder, *outcome.heldBy > 0 ? QString::number(*outcome.heldBy)
                                                                : QStringLiteral("unknown")));
    }
    if (!outcome.lock) {
        // The report cannot be written there either: that is told, and the station runs.
        SetStatusLine(
            QStringLiteral("Station folder %1 cannot be locked: %2").arg(folder, outcome.problem));
        return;
    }
    // Kept in a member, because the lock has to outlive this call.
    folderLock_ = std::move(outcome.lock);
}

void Station::ShowConfiguredElement(ConfigColumn column, Integer channel) {
    switch (column) {
        case ConfigColumn::WinText:
            if (state.WinText[channel] == 1) {
                announce(ElementShown{ElementShown::Element::TextDisplay, channel});
            }
            break;
        case ConfigColumn::WinPic:
            if (state.WinPic[channel] == 1) {
                announce(ElementShown{ElementShown::Element::PictureDisplay, channel});
            }
            break;
        case ConfigColumn::AutomaticControl:
            if (state.AutomaticControl[channel] == 0) {
                announce(ElementShown{ElementShown::Element::ManualButton, channel});
                state.ManualState[channel] = 0;
                ShowManualStateTip(channel);
            }
            break;
        case ConfigColumn::Caption:
            // The state was copied whole before the replay, so this holds even if the channel's
            // AutomaticControl cell comes later. A caption "Pump" is announced as "Pump On".
            if (state.AutomaticControl[channel] == 0) {
                announce(station_event::ManualCaption{
                    channel, state.ChannelCaption[channel] + QStringLiteral(" On")});
            }
            break;
        default:
            break;
    }
}
