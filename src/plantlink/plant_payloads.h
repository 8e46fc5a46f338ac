#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QString>

#include <cstdint>
#include <optional>

// What the plant link puts on the wire: topic names and payloads, pure functions.

enum class EventKind { Start, Change, Manual, Failure, Recovery, Restored };

// One report entry as the plant link publishes it. `channel` and `state` are present for
// changes and manual commands only.
struct PlantEvent {
    EventKind kind = EventKind::Change;
    QString text;
    QDateTime time;
    std::optional<int> channel;
    std::optional<int> state;
    QString by = {};  // who gave a command ("window", "plant link alice"); empty for the rest
};

// "good": read just now; "stale": the module is failing, the word is the last good one;
// "unknown": no good word yet.
enum class WordQuality { Good, Stale, Unknown };

namespace plant_payloads {

// 2026-12-18T15:10:51.123Z
QString isoTime(const QDateTime& time);

// {"seq":123,"time":"…","text":"Pump 1 running","kind":"change","channel":0,"state":1}
QByteArray eventPayload(std::int64_t seq, const PlantEvent& event);

// {"word":"00F3","time":"…","quality":"good"}; the word is null while it is unknown.
QByteArray wordPayload(std::optional<std::uint16_t> word, const QDateTime& time,
                       WordQuality quality);

// {"ok":true} or {"ok":false,"text":"…"}
QByteArray linkPayload(bool ok, const QString& text);

// The channel of a command topic "<prefix>/do/N/set", or nullopt when N is not 0..15.
std::optional<int> commandChannel(const QString& prefix, const QString& topic);
// "1" or "0"; nullopt for any other payload.
std::optional<bool> commandValue(const QByteArray& payload);

}  // namespace plant_payloads
