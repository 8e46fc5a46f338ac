/*
 * Turns an alarm's status into what its channel's frame shows: a look from the state, a colour
 * from the priority, and a tooltip that also serves as the accessible description. ShowAlarm hands
 * look and colour to the AlarmFrame, which paints itself, then starts the timer whose ticks flip
 * the flash phase of the frames.
 */
#include "ui/alarm_frame.h"
#include "ui/form1.h"

#include <QTimer>

namespace {

QColor priorityColour(int priority) {
    switch (priority) {
        case 1:
            return QColor(255, 0, 0);
        case 2:
            return QColor(255, 140, 0);
        case 3:
            return QColor(255, 255, 0);
        // A priority outside 1 to 3 still gets a visible colour, white.
        default:
            return QColor(255, 255, 255);
    }
}

QString stateWords(AlarmState state) {
    switch (state) {
        case AlarmState::Normal:
            return QStringLiteral("normal");
        case AlarmState::Unacked:
            return QStringLiteral("alarm, not acknowledged");
        case AlarmState::Acked:
            return QStringLiteral("alarm, acknowledged");
        case AlarmState::RtnUnacked:
            return QStringLiteral("back to normal, not acknowledged");
        case AlarmState::Shelved:
            return QStringLiteral("shelved");
    }
    return {};
}

QString localTime(const QDateTime& time) {
    return time.toLocalTime().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
}

}  // namespace

void Form1::ShowAlarm(Integer channel, const AlarmStatus& alarm, const QString& text) {
    AlarmFrame& frame = *AlarmFrames[channel];
    // An alarm that went back to normal by itself still flashes until someone acknowledges it.
    const bool unacknowledged =
        alarm.state == AlarmState::Unacked || alarm.state == AlarmState::RtnUnacked;
    const AlarmFrame::Look look = unacknowledged                       ? AlarmFrame::Look::Flashing
                                  : alarm.state == AlarmState::Acked   ? AlarmFrame::Look::Steady
                                  : alarm.state == AlarmState::Shelved ? AlarmFrame::Look::Shelved
                                                                       : AlarmFrame::Look::None;
    // Grey replaces the priority colour while shelved; an acknowledged alarm of priority 2 gets a
    // steady orange frame.
    frame.setLook(look,
                  look == AlarmFrame::Look::Shelved ? QColor(160, 160, 160)
                                                    : priorityColour(alarm.settings.priority),
                  unacknowledged);
    QStringList tip{QStringLiteral("%1: %2").arg(text, stateWords(alarm.state)),
                    QStringLiteral("priority %1").arg(alarm.settings.priority)};
    // Parts without a value are left out, so a tip can be as short as "Pump: normal, priority 2".
    if (alarm.since.isValid()) {
        tip << QStringLiteral("since %1").arg(localTime(alarm.since));
    }
    if (alarm.state == AlarmState::Shelved) {
        tip << QStringLiteral("until %1").arg(localTime(alarm.shelvedUntil));
    }
    if (!alarm.by.isEmpty()) {
        tip << QStringLiteral("by %1").arg(alarm.by);
    }
    frame.setToolTip(tip.join(QStringLiteral(", ")));
    frame.setAccessibleName(QStringLiteral("Alarm %1").arg(text));
    frame.setAccessibleDescription(frame.toolTip());
    // Shown even in the normal state: the frame then draws no border but still offers its tooltip
    // and menu.
    frame.show();
    // Starting a running timer restarts its interval, so the next flash change comes 500 ms after
    // the latest alarm shown.
    AlarmFlash->start();
}
