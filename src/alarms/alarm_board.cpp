/*
 * Keeps the state of every configured alarm and decides how input values, operator actions and the
 * passing of time move it on. State changes go through enter(), which keeps the time stamp, the
 * name, the shelving's end and the repeat sound in step with the state. The board has no clock or
 * timer: callers pass the time in and must call expireShelvings() and takeRepeatDue() regularly
 * for shelvings to end and sounds to repeat. Wall time serves for stamps and shelving ends, steady
 * time for the sound interval. Calls that change an alarm mostly return an AlarmChange, or nothing
 * when there was nothing to do.
 */
#include "alarms/alarm_board.h"

#include <algorithm>

namespace {

// With the defaults it describes a bare input change, as input() reports it; the operator actions
// name an entry, and only shelve() gives a duration.
AlarmChange changeOf(int channel, AlarmChange::Entry entry = AlarmChange::Entry::None,
                     const QString& by = {}, std::chrono::seconds shelvedFor = {}) {
    AlarmChange change;
    change.channel = channel;
    change.entry = entry;
    change.by = by;
    change.shelvedFor = shelvedFor;
    return change;
}

}  // namespace

QString alarmStateName(AlarmState state) {
    switch (state) {
        case AlarmState::Normal:
            return QStringLiteral("normal");
        case AlarmState::Unacked:
            return QStringLiteral("unacked");
        case AlarmState::Acked:
            return QStringLiteral("acked");
        case AlarmState::RtnUnacked:
            return QStringLiteral("rtn-unacked");
        case AlarmState::Shelved:
            return QStringLiteral("shelved");
    }
    // Reached only by a value outside the enumeration. The switch has no default, so compilers can
    // warn when a new state is left out.
    return {};
}

AlarmBoard::AlarmBoard(const AlarmSettings& settings) {
    for (const AlarmChannelSettings& channel : settings.channels) {
        Alarm alarm;
        alarm.status.settings = channel;
        // The list is filled only here and keeps the order of the settings, which decides some
        // ties further down.
        alarms_.push_back(alarm);
    }
}

const AlarmBoard::Alarm* AlarmBoard::find(int channel) const {
    const auto alarm = std::find_if(alarms_.begin(), alarms_.end(), [&](const Alarm& a) {
        return a.status.settings.channel == channel;
    });
    return alarm == alarms_.end() ? nullptr : &*alarm;
}

AlarmBoard::Alarm* AlarmBoard::find(int channel) {
    // as_const selects the const overload; without it this function would call itself for ever.
    // Casting const away is sound because the board is not const here.
    return const_cast<Alarm*>(std::as_const(*this).find(channel));
}

const AlarmStatus* AlarmBoard::status(int channel) const {
    const Alarm* alarm = find(channel);
    // Points into the board, so later changes show through it; alarms() returns copies instead.
    return alarm == nullptr ? nullptr : &alarm->status;
}

std::vector<AlarmStatus> AlarmBoard::alarms() const {
    std::vector<AlarmStatus> statuses;
    for (const Alarm& alarm : alarms_) {
        statuses.push_back(alarm.status);
    }
    return statuses;
}

AlarmSummary AlarmBoard::summary() const {
    AlarmSummary summary;
    for (const Alarm& alarm : alarms_) {
        const AlarmState state = alarm.status.state;
        // The comparisons add 0 or 1, and one alarm can count as both unacked and active. With one
        // alarm unacked and still on, one returned but unacked, and one shelved with its input on,
        // the result is unacked 2, active 1, shelved 1.
        summary.unacked += state == AlarmState::Unacked || state == AlarmState::RtnUnacked;
        summary.active += alarm.status.active && state != AlarmState::Shelved;
        summary.shelved += state == AlarmState::Shelved;
    }
    return summary;
}

void AlarmBoard::enter(Alarm& alarm, AlarmState state, const AlarmTime& now, const QString& by) {
    alarm.status.state = state;
    alarm.status.since = now.wall;
    alarm.status.by = by;
    if (state != AlarmState::Shelved) {
        alarm.status.shelvedUntil = QDateTime();
    }
    // Leaving Unacked forgets the last sound, so an alarm that comes back to Unacked by unshelving
    // is due at once instead of waiting out an old interval.
    if (state != AlarmState::Unacked) {
        alarm.lastSound.reset();
    }
}

std::optional<AlarmChange> AlarmBoard::input(int channel, int value, const AlarmTime& now) {
    Alarm* alarm = find(channel);
    if (alarm == nullptr) {
        return std::nullopt;
    }
    const bool active = value == alarm->status.settings.alarmWhen;
    // A repeated value changes nothing, but the first value always passes, even when it equals the
    // initial `active`.
    if (alarm->inputKnown && alarm->status.active == active) {
        return std::nullopt;
    }
    const bool first = !alarm->inputKnown;
    alarm->inputKnown = true;
    alarm->status.active = active;
    AlarmState next = alarm->status.state;
    switch (alarm->status.state) {
        case AlarmState::Normal:
        case AlarmState::RtnUnacked:
            // An alarm that returns before it was acknowledged becomes Unacked again. The inactive
            // case matters only for a first value, which leaves the state alone.
            next = active ? AlarmState::Unacked : alarm->status.state;
            break;
        case AlarmState::Unacked:
            next = active ? AlarmState::Unacked : AlarmState::RtnUnacked;
            break;
        case AlarmState::Acked:
            // Already acknowledged, so it goes straight to Normal when the input returns.
            next = active ? AlarmState::Acked : AlarmState::Normal;
            break;
        case AlarmState::Shelved:
            // Shelved, it only notes where the input stands for the shelving's end.
            return changeOf(channel);
    }
    // A first value is entered even when the state stays the same, so that `since` gets a time.
    // With alarmWhen 1, the values 0, 1, 0, 1 give Normal, Unacked, RtnUnacked, Unacked.
    if (next != alarm->status.state || first) {
        enter(*alarm, next, now, QString());
        if (next == AlarmState::Unacked) {
            alarm->lastSound = now.steady;  // the channel's own reaction has just played it
        }
    }
    return changeOf(channel);
}

std::optional<AlarmChange> AlarmBoard::acknowledge(int channel, const QString& by,
                                                   const AlarmTime& now) {
    Alarm* alarm = find(channel);
    if (alarm == nullptr || (alarm->status.state != AlarmState::Unacked &&
                             alarm->status.state != AlarmState::RtnUnacked)) {
        return std::nullopt;
    }
    // An unacked alarm still has its input on and waits in Acked for it to return; one that has
    // returned has nothing left to wait for and becomes Normal.
    enter(*alarm,
          alarm->status.state == AlarmState::Unacked ? AlarmState::Acked : AlarmState::Normal, now,
          by);
    return changeOf(channel, AlarmChange::Entry::Acknowledged, by);
}

std::optional<AlarmChange> AlarmBoard::shelve(int channel, std::chrono::seconds duration,
                                              const QString& by, const AlarmTime& now) {
    // A duration of zero or less ends the shelving, and yields nothing when the alarm is not
    // shelved.
    if (duration <= std::chrono::seconds(0)) {
        return unshelve(channel, by, now);
    }
    Alarm* alarm = find(channel);
    if (alarm == nullptr) {
        return std::nullopt;
    }
    enter(*alarm, AlarmState::Shelved, now, by);
    // Shelving again replaces the old end: an hour from 10:00 ends at 11:00, but ten minutes more
    // asked for at 10:30 make it 10:40.
    alarm->status.shelvedUntil = now.wall.addSecs(duration.count());
    return changeOf(channel, AlarmChange::Entry::Shelved, by, duration);
}

std::optional<AlarmChange> AlarmBoard::unshelve(int channel, const QString& by,
                                                const AlarmTime& now) {
    Alarm* alarm = find(channel);
    if (alarm == nullptr || alarm->status.state != AlarmState::Shelved) {
        return std::nullopt;
    }
    // The state before shelving is not kept; the input alone decides. An alarm acknowledged
    // earlier must therefore be acknowledged again if its input is still on.
    enter(*alarm, alarm->status.active ? AlarmState::Unacked : AlarmState::Normal, now, by);
    return changeOf(channel, AlarmChange::Entry::Unshelved, by);
}

// Takes the end as a point in time, so the time that has passed since the shelving began still
// counts, and an end already reached is ignored. `since` becomes the time of restoring, and no
// change is reported.
void AlarmBoard::restoreShelving(int channel, const QDateTime& until, const QString& by,
                                 const AlarmTime& now) {
    Alarm* alarm = find(channel);
    if (alarm == nullptr || until <= now.wall) {
        return;
    }
    enter(*alarm, AlarmState::Shelved, now, by);
    alarm->status.shelvedUntil = until;
}

std::vector<AlarmChange> AlarmBoard::expireShelvings(const AlarmTime& now) {
    std::vector<AlarmChange> changes;
    for (Alarm& alarm : alarms_) {
        if (alarm.status.state == AlarmState::Shelved && alarm.status.shelvedUntil <= now.wall) {
            // The state was just checked, so unshelve() has a result to dereference, provided
            // channel numbers are unique: it looks the alarm up again by number. The empty name
            // shows that no operator did it.
            changes.push_back(*unshelve(alarm.status.settings.channel, QString(), now));
        }
    }
    return changes;
}

// Picks one unacked alarm, the lowest priority number and then the oldest, and returns its channel
// if its sound is due. Calling it counts as playing the sound, since it restarts the interval.
std::optional<int> AlarmBoard::takeRepeatDue(const AlarmTime& now) {
    Alarm* sounding = nullptr;
    for (Alarm& alarm : alarms_) {
        if (alarm.status.state != AlarmState::Unacked || alarm.status.settings.repeatSeconds <= 0) {
            continue;
        }
        if (sounding == nullptr ||
            alarm.status.settings.priority < sounding->status.settings.priority ||
            (alarm.status.settings.priority == sounding->status.settings.priority &&
             alarm.status.since < sounding->status.since)) {
            sounding = &alarm;
        }
    }
    // Only the picked alarm is tested. If it repeats every 30 seconds and sounded 10 seconds ago,
    // nothing is returned, even when a less urgent alarm is overdue. No recorded sound means due
    // now.
    if (sounding == nullptr ||
        (sounding->lastSound &&
         now.steady - *sounding->lastSound <
             std::chrono::seconds(sounding->status.settings.repeatSeconds))) {
        return std::nullopt;
    }
    sounding->lastSound = now.steady;
    return sounding->status.settings.channel;
}

std::optional<int> AlarmBoard::headlineAlarm() const {
    const Alarm* headline = nullptr;
    for (const Alarm& alarm : alarms_) {
        const AlarmState state = alarm.status.state;
        if (state != AlarmState::Unacked && state != AlarmState::RtnUnacked) {
            continue;
        }
        // Ties go to the newest alarm here, unlike in takeRepeatDue(): of two with equal priority
        // from 10:00 and 10:05, the headline is the one from 10:05. At equal times >= lets the
        // later one in the settings win.
        if (headline == nullptr ||
            alarm.status.settings.priority < headline->status.settings.priority ||
            (alarm.status.settings.priority == headline->status.settings.priority &&
             alarm.status.since >= headline->status.since)) {
            headline = &alarm;
        }
    }
    return headline == nullptr ? std::nullopt
                               : std::optional<int>(headline->status.settings.channel);
}
