#pragma once

#include "alarms/alarm_board.h"

#include <QByteArray>
#include <QDateTime>
#include <QString>

#include <chrono>
#include <optional>
#include <vector>

// The alarm layer's texts for the faces and its file: pure functions.
namespace alarm_payloads {

// P/alarm/N: {"state":"unacked","priority":1,"since":"2026-12-18T15:10:51.123Z","by":null,
// "shelved_until":null}
QByteArray alarmPayload(const AlarmStatus& alarm);
// P/alarms: {"unacked":2,"active":3,"shelved":1}
QByteArray summaryPayload(const AlarmSummary& summary);

// "1 h", "30 min", "2 s": a shelving's length as the report entry says it.
QString durationText(std::chrono::seconds duration);
// The report entry of a change that has one: "<alarm text>: alarm acknowledged (by window)",
// "... alarm shelved for 1 h (by window)", "... alarm unshelved" (no by when the time ran out).
QString entryText(const QString& alarmText, const AlarmChange& change);

// The longest shelving a command may ask for; a longer one is refused.
inline constexpr std::chrono::seconds kMaxShelving = std::chrono::hours(24 * 31);
// A shelving command's payload: whole seconds, 0 to kMaxShelving; nullopt for anything else.
std::optional<std::chrono::seconds> shelvingSeconds(const QByteArray& payload);

// The shelvings the station keeps in its folder, so that a restart keeps them.
struct KeptShelving {
    int channel = 0;
    QDateTime until;
    QString by;

    bool operator==(const KeptShelving&) const = default;
};
inline constexpr qint64 kMaxShelvingFileBytes = 16 * 1024;
QByteArray shelvingFileText(const std::vector<AlarmStatus>& alarms);
// What a shelving file says; entries it cannot read are left out, as is a file over the bound.
std::vector<KeptShelving> readShelvingFile(const QByteArray& text);

}  // namespace alarm_payloads
