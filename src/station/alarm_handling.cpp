#include "station/station.h"

#include "alarms/alarm_board.h"
#include "alarms/alarm_payloads.h"
#include "plantlink/plant_link.h"
#include "platform/paths.h"
#include "station/station_view.h"

#include <QFile>
#include <QSaveFile>

#include <cstdio>

namespace {

void printLine(const QString& line) {
    std::fprintf(stderr, "quorvanta: %s\n", qPrintable(line));
}

// A text that tells a failure is over ("COM1 module 01: answers again", "Plant link ...:
// connected", "Report ... written again"): the alarm summary may take its place.
bool toldRecovery(const QString& text) {
    return text.endsWith(QLatin1String(": answers again")) ||
           text.endsWith(QLatin1String(": connected")) ||
           text.endsWith(QLatin1String(" written again"));
}

// Beside the report and named after the process as it is: "<process>.alarms".
QString shelvingPath(const QString& reportPath) {
    QString path = reportPath;
    path.chop(int(QStringLiteral(".txt").size()));
    return paths::localPath(path + QStringLiteral(".alarms"));
}

}  // namespace

AlarmTime Station::AlarmNow() const {
    return {WallNow(), MonotonicNow()};
}

QString Station::AlarmText(int channel) const {
    if (state.WinText[channel] == 1) {
        const QString& text = alarms_->status(channel)->settings.alarmWhen == 1
                                  ? state.TextWin1[channel]
                                  : state.TextWin0[channel];
        if (!text.trimmed().isEmpty()) {
            return text;
        }
    }
    return QStringLiteral("Channel %1").arg(channel);
}

void Station::StartAlarms(const AlarmSettings& settings) {
    if (!settings.enabled()) {
        return;
    }
    alarms_ = std::make_unique<AlarmBoard>(settings);
    QFile kept(shelvingPath(state.ReportPath));
    if (kept.open(QIODevice::ReadOnly)) {
        for (const alarm_payloads::KeptShelving& shelving : alarm_payloads::readShelvingFile(
                 kept.read(alarm_payloads::kMaxShelvingFileBytes + 1))) {
            alarms_->restoreShelving(shelving.channel, shelving.until, shelving.by, AlarmNow());
        }
    }
    std::uint16_t alarmChannels = 0;
    for (const AlarmStatus& alarm : alarms_->alarms()) {
        alarmChannels |= std::uint16_t(1u << alarm.settings.channel);
        view().ShowAlarm(Integer(alarm.settings.channel), alarm, AlarmText(alarm.settings.channel));
    }
    if (plantLink_) {
        plantLink_->setAlarmChannels(alarmChannels);
    }
}

void Station::AlarmInput(Integer channel, Integer value) {
    if (!alarms_) {
        return;
    }
    if (const std::optional<AlarmChange> change = alarms_->input(channel, value, AlarmNow())) {
        AlarmChanged(*change);
    }
}

void Station::AcknowledgeAlarm(int channel, const QString& by) {
    if (!alarms_) {
        return;
    }
    if (const std::optional<AlarmChange> change = alarms_->acknowledge(channel, by, AlarmNow())) {
        AlarmChanged(*change);
    }
}

void Station::ShelveAlarm(int channel, std::chrono::seconds duration, const QString& by) {
    if (!alarms_) {
        return;
    }
    if (const std::optional<AlarmChange> change =
            alarms_->shelve(channel, duration, by, AlarmNow())) {
        AlarmChanged(*change);
        KeepShelvings();
    }
}

void Station::TickAlarms() {
    if (!alarms_) {
        return;
    }
    const AlarmTime now = AlarmNow();
    const std::vector<AlarmChange> ended = alarms_->expireShelvings(now);
    for (const AlarmChange& change : ended) {
        AlarmChanged(change);
    }
    if (!ended.empty()) {
        KeepShelvings();
    }
    if (const std::optional<int> channel = alarms_->takeRepeatDue(now)) {
        const bool alarmWhenOn = alarms_->status(*channel)->settings.alarmWhen == 1;
        PlayChannelSound(alarmWhenOn ? state.Sound1[*channel] : state.Sound0[*channel]);
    }
}

void Station::AlarmChanged(const AlarmChange& change) {
    if (change.entry != AlarmChange::Entry::None) {
        // Alarm entries name who gave them, the window too; the entry's `by` adds the others.
        AlarmChange unsigned_ = change;
        unsigned_.by.clear();
        QString text = alarm_payloads::entryText(AlarmText(change.channel), unsigned_);
        if (change.by == command_by::kWindow) {
            text += QStringLiteral(" (by %1)").arg(change.by);
        }
        AppendReportEntry(text, EventKind::Alarm, change.channel, {}, change.by);
    }
    const AlarmStatus& alarm = *alarms_->status(change.channel);
    view().ShowAlarm(Integer(change.channel), alarm, AlarmText(change.channel));
    ShowAlarmSummary();
    if (plantLink_) {
        plantLink_->publishAlarmState(QStringLiteral("/alarm/%1").arg(change.channel),
                                      alarm_payloads::alarmPayload(alarm));
        plantLink_->publishAlarmState(QStringLiteral("/alarms"),
                                      alarm_payloads::summaryPayload(alarms_->summary()));
    }
}

// The summary takes the status line only while no failure is told there: an empty line or one
// that tells a failure is over.
void Station::ShowAlarmSummary() {
    QString summary;
    if (const std::optional<int> headline = alarms_->headlineAlarm()) {
        summary = QStringLiteral("Alarm: %1 (priority %2); %3 not acknowledged")
                      .arg(AlarmText(*headline))
                      .arg(alarms_->status(*headline)->settings.priority)
                      .arg(alarms_->summary().unacked);
    }
    const bool ours = !alarmSummaryShown_.isEmpty() && statusLine_ == alarmSummaryShown_;
    if (summary.isEmpty()) {
        if (ours) {
            SetStatusLine(statusBeforeAlarms_, Journal::No);  // told when it first stood there
        }
        alarmSummaryShown_.clear();
        return;
    }
    if (!ours && !statusLine_.isEmpty() && !toldRecovery(statusLine_)) {
        alarmSummaryShown_.clear();
        return;
    }
    if (!ours) {
        statusBeforeAlarms_ = statusLine_;
    }
    if (summary != statusLine_) {
        SetStatusLine(summary);
    }
    alarmSummaryShown_ = summary;
}

// Written whole under another name and renamed, so that a cut-off write never loses them all.
void Station::KeepShelvings() {
    const QString path = shelvingPath(state.ReportPath);
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly) ||
        file.write(alarm_payloads::shelvingFileText(alarms_->alarms())) < 0 || !file.commit()) {
        const QString text =
            QStringLiteral(
                "Alarms: the shelvings cannot be kept in %1 (%2); a restart forgets them")
                .arg(path, file.errorString());
        SetStatusLine(text);
    }
}

void Station::PlantLinkAlarmCommand(const plant_payloads::AlarmCommandTopic& command,
                                    const QByteArray& payload) {
    const QString& by = command.by;
    if (command.action == QLatin1String("ack")) {
        if (payload != "1") {
            printLine(
                QStringLiteral("alarm %1: acknowledgement by %2 ignored: the payload is not 1")
                    .arg(command.channel)
                    .arg(by));
            return;
        }
        AcknowledgeAlarm(command.channel, by);
        return;
    }
    const std::optional<std::chrono::seconds> duration = alarm_payloads::shelvingSeconds(payload);
    if (!duration) {
        printLine(
            QStringLiteral("alarm %1: shelving by %2 ignored: the payload is not 0 to %3 seconds")
                .arg(command.channel)
                .arg(by)
                .arg(alarm_payloads::kMaxShelving.count()));
        return;
    }
    ShelveAlarm(command.channel, *duration, by);
}
