#include "ui/form1.h"

#include "config/alarms_sheet.h"
#include "config/configuration_reader.h"
#include "config/mqtt_sheet.h"
#include "platform/paths.h"
#include "platform/station_error.h"

#include <QDateTime>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSysInfo>
#include <QTimer>

#include <cstdio>

void Form1::Command2_Click() {
    if (!paths::fileExists(Text1->text())) {
        Text1->setText(QStringLiteral("The file is not found!"));
        return;
    }
    Activaciya();
}

void Form1::Activaciya() {
    LockStationFolder();
    Data1.setFile(Text1->text());
    Command2->setVisible(false);
    Text1->setVisible(false);
    Command2->setEnabled(false);
    Data1.setTable(kStationTable);
    selectProcessNameColumn(Data1);
    // The process name is not kept: each use reads the cell again.
    SetCaption(Data1.cellText());
    state.ReportPath =
        QStringLiteral("c:\\Quorvanta\\") + Data1.cellText() + QStringLiteral(".txt");
    const QDateTime started = QDateTime::currentDateTimeUtc();
    StartEventReport(Data1.cellText());
    readConfigurationColumns(Data1, state, [this](ConfigColumn column, Integer channel) {
        ShowConfiguredElement(column, channel);
    });
    // The caption holds the process name, and the cursor leaves the sheet I-O here.
    StartPlantLink(readPlantLinkSheet(Data1, windowTitle(), QSysInfo::machineHostName()), started);
    // A bad Alarms sheet ends Start as --check says it would.
    readAlarmsSheet(Data1);
    for (Integer counter = 0; counter < kChannelCount; ++counter) {
        Fire(counter, 0);
    }
    SelectInputModule(InputSelectionOrder::StartUp);
    for (state.MaskIndex = 0; state.MaskIndex < kChannelCount; ++state.MaskIndex) {
        state.BitMask[state.MaskIndex] = Long{1} << state.MaskIndex;
    }
    state.PrevInputWord = 3;
    Timer1->start();
    NahOpros();
    Timer2->start();
    PublishPlantState();
}

void Form1::LockStationFolder() {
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
        const QString text =
            QStringLiteral("Station folder %1 cannot be locked: %2").arg(folder, outcome.problem);
        std::fprintf(stderr, "quorvanta: %s\n", qPrintable(text));
        Label3->setText(text);
        return;
    }
    folderLock_ = std::move(outcome.lock);
}

void Form1::ShowConfiguredElement(ConfigColumn column, Integer channel) {
    switch (column) {
        case ConfigColumn::WinText:
            if (state.WinText[channel] == 1) {
                Label2[channel]->setEnabled(true);
                Label2[channel]->setVisible(true);
            }
            break;
        case ConfigColumn::WinPic:
            if (state.WinPic[channel] == 1) {
                Image1[channel]->setEnabled(true);
                Image1[channel]->setVisible(true);
            }
            break;
        case ConfigColumn::AutomaticControl:
            if (state.AutomaticControl[channel] == 0) {
                Command4[channel]->setEnabled(true);
                Command4[channel]->setVisible(true);
                state.ManualState[channel] = 0;
                ShowManualStateTip(channel);
            }
            break;
        case ConfigColumn::Caption:
            if (state.AutomaticControl[channel] == 0) {
                Command4[channel]->setText(state.ChannelCaption[channel] + QStringLiteral(" On"));
            }
            break;
        default:
            break;
    }
}
