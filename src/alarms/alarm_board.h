#pragma once

#include "model/alarm_settings.h"

#include <QDateTime>
#include <QString>

#include <chrono>
#include <optional>
#include <vector>

// The alarm layer over the alarm channels of the Alarms sheet: each channel's lifecycle
// (normal -> unacked -> acked -> normal, rtn-unacked when it returns before anyone has seen it,
// shelved until a time) and which alarm's sound repeats. It keeps no clock of its own: every
// event brings the time it happened, so a test can walk it through hours in no time.

enum class AlarmState { Normal, Unacked, Acked, RtnUnacked, Shelved };

// "normal", "unacked", "acked", "rtn-unacked", "shelved": as the plant link and the page say it.
QString alarmStateName(AlarmState state);

// A moment as the alarm layer needs it: the wall clock for what is shown and kept (since, the end
// of a shelving), the steady clock for the repeats, which no clock setting may hurry or stall.
struct AlarmTime {
    QDateTime wall;
    std::chrono::steady_clock::time_point steady;
};

struct AlarmStatus {
    AlarmChannelSettings settings;
    AlarmState state = AlarmState::Normal;
    bool active = false;     // the input stands in the alarm state
    QDateTime since;         // when the state began; invalid until the first input
    QString by;              // who acknowledged, shelved or unshelved it; empty: nobody
    QDateTime shelvedUntil;  // valid while shelved
};

// What an event did to one alarm: its state changed (the faces show it anew), and perhaps an
// operator's action or the end of a shelving that the report and the plant link's events tell.
struct AlarmChange {
    enum class Entry { None, Acknowledged, Shelved, Unshelved };
    int channel = 0;
    Entry entry = Entry::None;
    QString by;                          // of the entry; empty for a shelving that ran out
    std::chrono::seconds shelvedFor{0};  // of a Shelved entry
};

// `unacked`: alarms in unacked or rtn-unacked; `active`: alarms whose input is in the alarm state
// and that are not shelved; `shelved`: alarms in shelved.
struct AlarmSummary {
    int unacked = 0;
    int active = 0;
    int shelved = 0;

    bool operator==(const AlarmSummary&) const = default;
};

class AlarmBoard {
  public:
    explicit AlarmBoard(const AlarmSettings& settings);

    bool isAlarmChannel(int channel) const { return find(channel) != nullptr; }
    // The alarm of `channel`; null for a channel that is none.
    const AlarmStatus* status(int channel) const;
    // Every alarm, in the sheet's order.
    std::vector<AlarmStatus> alarms() const;
    AlarmSummary summary() const;

    // The channel's input read as `value`. The first reading of a channel sets where it stands
    // (an alarm input found standing is unacked); a repeated reading changes nothing.
    std::optional<AlarmChange> input(int channel, int value, const AlarmTime& now);
    // Acknowledges an unacked or rtn-unacked alarm; nothing for any other state.
    std::optional<AlarmChange> acknowledge(int channel, const QString& by, const AlarmTime& now);
    // Shelves the alarm (again) until now + `duration`; a duration of 0 unshelves.
    std::optional<AlarmChange> shelve(int channel, std::chrono::seconds duration, const QString& by,
                                      const AlarmTime& now);
    // Ends a shelving before its time: unacked if the input is in the alarm state, else normal.
    std::optional<AlarmChange> unshelve(int channel, const QString& by, const AlarmTime& now);
    // A shelving kept from an earlier run, taken up at start-up; ignored once `until` is past.
    void restoreShelving(int channel, const QDateTime& until, const QString& by,
                         const AlarmTime& now);
    // Ends the shelvings whose time is up, in channel order.
    std::vector<AlarmChange> expireShelvings(const AlarmTime& now);

    // The channel whose alarm sound is to be played again now, if any: among the unacked alarms
    // that repeat, the one of the highest priority, then the oldest, once its interval has passed
    // since its sound last played. Taking it counts as playing it.
    std::optional<int> takeRepeatDue(const AlarmTime& now);
    // The newest unacknowledged alarm of the highest priority, for the status line.
    std::optional<int> headlineAlarm() const;

  private:
    struct Alarm {
        AlarmStatus status;
        bool inputKnown = false;
        // When its sound last played in the unacked state; none: not yet, so it is due at once.
        std::optional<std::chrono::steady_clock::time_point> lastSound;
    };
    const Alarm* find(int channel) const;
    Alarm* find(int channel);
    static void enter(Alarm& alarm, AlarmState state, const AlarmTime& now, const QString& by);

    std::vector<Alarm> alarms_;
};
