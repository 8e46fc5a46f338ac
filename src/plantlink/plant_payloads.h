#pragma once

#include "model/loss_detail.h"

#include "model/event_kind.h"

#include <QByteArray>
#include <QDateTime>
#include <QString>

#include <cstdint>
#include <optional>

// What the plant link puts on the wire: topic names and payloads, pure functions.

// One report entry as the plant link publishes it. `channel` and `state` are present for
// changes and manual commands only; `by` names who gave a command (`window`, `plant link`,
// `plant link <user>`), empty for what the station did itself; `count` is the number of events
// a loss is about.
struct PlantEvent {
    EventKind kind = EventKind::Change;
    QString text;
    QDateTime time;
    std::optional<int> channel;
    std::optional<int> state;
    QString by = {};
    std::optional<std::int64_t> count = {};
    LossDetail loss = {};
};

// Where an event stands in its station's numbering: subscribers drop a repeated (stream, seq).
struct EventNumber {
    std::int64_t seq = 0;
    QString stream;
    // The first event of a new stream: the numbering before it was lost, or there was none.
    bool newStream = false;
    // Events dropped before this one (the queue full, or memory full while the file failed).
    std::int64_t dropped = 0;
};

// "good": read just now; "stale": the module is failing, the word is the last good one;
// "unknown": no good word yet.
enum class WordQuality { Good, Stale, Unknown };

namespace plant_payloads {

// 2026-12-18T15:10:51.123Z
QString isoTime(const QDateTime& time);

// "change", "loss"...: the kind as events name it.
const char* kindName(EventKind kind);

// {"seq":123,"stream":"9f…","time":"…","text":"Pump 1 running","kind":"change","channel":0,
// "state":1,"by":null}, then for a loss "count" when known, "previous_stream" and "previous_seq"
// or "lost_stream", "lost_after_seq" and "lost_since"; "dropped" and "new_stream" when they apply.
QByteArray eventPayload(const EventNumber& number, const PlantEvent& event);

// {"word":"00F3","time":"…","quality":"good"}; the word is null while it is unknown.
QByteArray wordPayload(std::optional<std::uint16_t> word, const QDateTime& time,
                       WordQuality quality);

// {"ok":true} or {"ok":false,"text":"…"}
QByteArray linkPayload(bool ok, const QString& text);

// A command topic: "<prefix>/do/N/set" (by "plant link") or "<prefix>/op/<user>/do/N/set" (by
// "plant link <user>", the user vouched for by the broker's ACL); nullopt for another topic or
// N not 0..15.
struct CommandTopic {
    int channel = 0;
    QString by;
    bool operator==(const CommandTopic&) const = default;
};
std::optional<CommandTopic> commandTopic(const QString& prefix, const QString& topic);
// An alarm command: "<prefix>/alarm/N/<action>" or "<prefix>/op/<user>/alarm/N/<action>", by
// as for the output commands; `action` is "ack" or "shelve".
struct AlarmCommandTopic {
    int channel = 0;
    QString action;
    QString by;
    bool operator==(const AlarmCommandTopic&) const = default;
};
std::optional<AlarmCommandTopic> alarmCommandTopic(const QString& prefix, const QString& topic);
// "1" or "0"; nullopt for any other payload.
std::optional<bool> commandValue(const QByteArray& payload);

}  // namespace plant_payloads
