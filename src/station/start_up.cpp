#include "station/station.h"

#include "config/configuration_reader.h"
#include "config/mqtt_sheet.h"
#include "platform/paths.h"
#include "platform/station_error.h"
#include "station/station_view.h"

#include <QDateTime>
#include <QSysInfo>
#include <QTimer>

void Station::Activaciya(const ConfigurationSnapshot& snapshot) {
    running_ = true;
    view().StartControlsGone();
    const StationConfiguration& configuration = snapshot.configuration;
    state = configuration.state;
    const QDateTime started = QDateTime::currentDateTimeUtc();
    if (snapshot.processNameRead) {
        view().ShowCaption(configuration.processName);
        state.ReportPath =
            QStringLiteral("c:\\Quorvanta\\") + configuration.processName + QStringLiteral(".txt");
        StartEventReport(configuration.processName);
    }
    for (const auto& [column, channel] : snapshot.cellsStored) {
        ShowConfiguredElement(column, channel);
    }
    if (snapshot.error) {
        throw *snapshot.error;
    }
    StartPlantLink(
        plantLinkBroker.isEmpty()
            ? configuration.plantLink
            : plantLinkTo(plantLinkBroker, configuration.processName, QSysInfo::machineHostName()),
        configuration.processName, started);
    StartAlarms(configuration.alarms);
    StartModbusServer(configuration.modbus);
    for (Integer counter = 0; counter < kChannelCount; ++counter) {
        Fire(counter, 0);
    }
    SelectInputModule(InputSelectionOrder::StartUp);
    for (state.MaskIndex = 0; state.MaskIndex < kChannelCount; ++state.MaskIndex) {
        state.BitMask[state.MaskIndex] = Long{1} << state.MaskIndex;
    }
    state.PrevInputWord = 3;
    view().StartIconAnimation();
    NahOpros();
    // Polling begins here, once: no procedure stops or restarts the poll timer.
    Timer2->start();
    PublishPlantState();
    UpdateModbusImage();
}

void Station::LockStationFolder() {
    const QString folder = paths::localPath(QStringLiteral("c:\\Quorvanta"));
    StationFolderLock::Outcome outcome = StationFolderLock::take(folder);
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
    folderLock_ = std::move(outcome.lock);
}

void Station::ShowConfiguredElement(ConfigColumn column, Integer channel) {
    switch (column) {
        case ConfigColumn::WinText:
            if (state.WinText[channel] == 1) {
                view().ShowTextDisplay(channel);
            }
            break;
        case ConfigColumn::WinPic:
            if (state.WinPic[channel] == 1) {
                view().ShowPictureDisplay(channel);
            }
            break;
        case ConfigColumn::AutomaticControl:
            if (state.AutomaticControl[channel] == 0) {
                view().ShowManualButton(channel);
                state.ManualState[channel] = 0;
                ShowManualStateTip(channel);
            }
            break;
        case ConfigColumn::Caption:
            if (state.AutomaticControl[channel] == 0) {
                view().ShowManualCaption(channel,
                                         state.ChannelCaption[channel] + QStringLiteral(" On"));
            }
            break;
        default:
            break;
    }
}
