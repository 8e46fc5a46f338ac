/*
 * Connects the alarm board with the rest of the station. Channel values, acknowledgements,
 * shelvings and clock ticks go to the board, and a change it returns goes through AlarmChanged,
 * which writes the report entry, announces the alarm's state and refreshes the summary in the
 * status line. Shelvings are also kept in a file beside the report and read back at the start.
 * Until StartAlarms has created the board, inputs, commands and ticks do nothing.
 */
#include "station/station.h"

#include "alarms/alarm_board.h"
#include "alarms/alarm_payloads.h"
#include "platform/paths.h"

#include <QFile>
#include <QSaveFile>

namespace {

// Beside the report and named after the process as it is: "<process>.alarms".
QString shelvingPath(const QString& reportPath) {
    QString path = reportPath;
    // Cuts four characters without looking at them, so the report path must end in ".txt":
    // "a/pump.txt" becomes "a/pump.alarms".
    path.chop(int(QStringLiteral(".txt").size()));
    return paths::localPath(path + QStringLiteral(".alarms"));
}

}  // namespace

AlarmTime Station::AlarmNow() const {
    return {WallNow(), MonotonicNow()};
}

QString Station::AlarmText(int channel) const {
    // The text belongs to the value that raises the alarm, not to the present one. A channel
    // without window texts, or with a blank one, gets its number, as in "Channel 5". The channel
    // must have an alarm on the board, because its status is used without a test.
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
    // Shelvings are restored before the first announcements, so these already show them. A file
    // that cannot be opened means there is nothing to restore.
    if (kept.open(QIODevice::ReadOnly)) {
        // Asking for one byte past the limit lets an oversized file be told from one that just
        // fits.
        for (const alarm_payloads::KeptShelving& shelving : alarm_payloads::readShelvingFile(
                 kept.read(alarm_payloads::kMaxShelvingFileBytes + 1))) {
            alarms_->restoreShelving(shelving.channel, shelving.until, shelving.by, AlarmNow());
        }
    }
    std::uint16_t alarmChannels = 0;
    for (const AlarmStatus& alarm : alarms_->alarms()) {
        // One bit per channel: alarms on channels 0 and 3 give 0x0009.
        alarmChannels |= std::uint16_t(1u << alarm.settings.channel);
        announce(station_event::AlarmShown{alarm.settings.channel, alarm,
                                           AlarmText(alarm.settings.channel), alarms_->summary(),
                                           true});
    }
    announce(station_event::AlarmsStarted{alarmChannels});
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
    // One reading of the clocks serves both the expiry and the repeat, so both judge the same
    // moment.
    const AlarmTime now = AlarmNow();
    const std::vector<AlarmChange> ended = alarms_->expireShelvings(now);
    for (const AlarmChange& change : ended) {
        AlarmChanged(change);
    }
    // One write covers all the shelvings that ended in this tick.
    if (!ended.empty()) {
        KeepShelvings();
    }
    // At most one channel is taken per tick, so repeated alarm sounds do not cut each other short
    // within it.
    if (const std::optional<int> channel = alarms_->takeRepeatDue(now)) {
        const bool alarmWhenOn = alarms_->status(*channel)->settings.alarmWhen == 1;
        PlayChannelSound(alarmWhenOn ? state.Sound1[*channel] : state.Sound0[*channel]);
    }
}

void Station::AlarmChanged(const AlarmChange& change) {
    // A change without an entry leaves no trace in the report but is still announced and counted
    // in the summary.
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
    announce(station_event::AlarmShown{change.channel, alarm, AlarmText(change.channel),
                                       alarms_->summary(), false});
    ShowAlarmSummary();
}

// The summary takes the status line only while no failure is told there: an empty line or a
// notice of a failure's end.
void Station::ShowAlarmSummary() {
    QString summary;
    if (const std::optional<int> headline = alarms_->headlineAlarm()) {
        summary = QStringLiteral("Alarm: %1 (priority %2); %3 not acknowledged")
                      .arg(AlarmText(*headline))
                      .arg(alarms_->status(*headline)->settings.priority)
                      .arg(alarms_->summary().unacked);
    }
    // The line is ours only while it holds exactly the summary last put there; any other text set
    // since then ends that.
    const bool ours = !alarmSummaryShown_.isEmpty() && statusLine_ == alarmSummaryShown_;
    if (summary.isEmpty()) {
        if (ours) {
            // Told when it first stood there.
            SetStatusLine(statusBeforeAlarms_, statusKindBeforeAlarms_, Journal::No);
        }
        alarmSummaryShown_.clear();
        return;
    }
    if (!ours && !statusLine_.isEmpty() && statusKind_ != NoticeKind::Recovery) {
        alarmSummaryShown_.clear();
        return;
    }
    // Saved only on taking the line over. When our own summary changes, say from 3 not
    // acknowledged to 2, saving again would replace the earlier notice with the old summary.
    if (!ours) {
        statusBeforeAlarms_ = statusLine_;
        statusKindBeforeAlarms_ = statusKind_;
    }
    if (summary != statusLine_) {
        SetStatusLine(summary, NoticeKind::Information);
    }
    alarmSummaryShown_ = summary;
}

// Written whole under another name and renamed, so that a cut-off write never loses them all.
void Station::KeepShelvings() {
    const QString path = shelvingPath(state.ReportPath);
    QSaveFile file(path);
    // The first failing step skips the rest, and without a successful commit the previous file
    // stays as it was. The shelvings remain in force on the board either way.
    if (!file.open(QIODevice::WriteOnly) ||
        file.write(alarm_payloads::shelvingFileText(alarms_->alarms())) < 0 || !file.commit()) {
        const QString text =
            QStringLiteral(
                "Alarms: the shelvings cannot be kept in %1 (%2); a restart forgets them")
                .arg(path, file.errorString());
        SetStatusLine(text);
    }
}
