/*
 * Turns alarm states and changes into the JSON and report wording the faces take, and turns
 * shelvings into file text and back. The live payloads go through orderedObject to keep their
 * member order, while the shelving file uses Qt's sorted objects, since its reader looks members
 * up by name. No state is kept between calls. A command payload or file entry that does not fit
 * yields nothing rather than an error.
 */
#include "alarms/alarm_payloads.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

namespace alarm_payloads {
namespace {

// A time that was never set is invalid and becomes JSON null; a valid one is converted to UTC
// first, so its text does not depend on the station's time zone.
QJsonValue timeValue(const QDateTime& time) {
    return time.isValid() ? QJsonValue(time.toUTC().toString(Qt::ISODateWithMs)) : QJsonValue();
}

QJsonValue textOrNull(const QString& text) {
    return text.isEmpty() ? QJsonValue() : QJsonValue(text);
}

// A JSON object's text with its members in the order given (QJsonObject sorts them).
QByteArray orderedObject(std::initializer_list<std::pair<const char*, QJsonValue>> members) {
    QByteArray text = "{";
    for (const auto& [name, value] : members) {
        // QJsonDocument writes whole arrays or objects only, so the value goes into a one-element
        // array whose brackets are then cut off: [null] leaves null. Qt thereby escapes the value,
        // but the name goes in as it is and must be a plain literal.
        const QByteArray array = QJsonDocument(QJsonArray{value}).toJson(QJsonDocument::Compact);
        text += (text.size() > 1 ? ",\"" : "\"") + QByteArray(name) +
                "\":" + array.mid(1, array.size() - 2);
    }
    return text + "}";
}

}  // namespace

QByteArray alarmPayload(const AlarmStatus& alarm) {
    return orderedObject({{"state", alarmStateName(alarm.state)},
                          {"priority", alarm.settings.priority},
                          {"since", timeValue(alarm.since)},
                          {"by", textOrNull(alarm.by)},
                          {"shelved_until", timeValue(alarm.shelvedUntil)}});
}

QByteArray summaryPayload(const AlarmSummary& summary) {
    return orderedObject(
        {{"unacked", summary.unacked}, {"active", summary.active}, {"shelved", summary.shelved}});
}

QString durationText(std::chrono::seconds duration) {
    const qint64 seconds = duration.count();
    // The largest unit that divides evenly is used: 7200 gives "2 h", 5400 gives "90 min", 90
    // gives "90 s", and 0 gives "0 h".
    if (seconds % 3600 == 0) {
        return QStringLiteral("%1 h").arg(seconds / 3600);
    }
    if (seconds % 60 == 0) {
        return QStringLiteral("%1 min").arg(seconds / 60);
    }
    return QStringLiteral("%1 s").arg(seconds);
}

QString entryText(const QString& alarmText, const AlarmChange& change) {
    QString what;
    switch (change.entry) {
        case AlarmChange::Entry::None:
            return {};
        case AlarmChange::Entry::Acknowledged:
            what = QStringLiteral("alarm acknowledged");
            break;
        case AlarmChange::Entry::Shelved:
            what = QStringLiteral("alarm shelved for ") + durationText(change.shelvedFor);
            break;
        case AlarmChange::Entry::Unshelved:
            what = QStringLiteral("alarm unshelved");
            break;
    }
    return alarmText + QStringLiteral(": ") + what +
           (change.by.isEmpty() ? QString() : QStringLiteral(" (by %1)").arg(change.by));
}

std::optional<std::chrono::seconds> shelvingSeconds(const QByteArray& payload) {
    // Seven digits hold the longest shelving; a longer payload is no shelving at all.
    if (payload.isEmpty() || payload.size() > 7) {
        return std::nullopt;
    }
    // Checked digit by digit because toLongLong would also accept a sign or surrounding spaces.
    // Leading zeros pass: "0060" is 60.
    for (const char c : payload) {
        if (c < '0' || c > '9') {
            return std::nullopt;
        }
    }
    const std::chrono::seconds seconds(payload.toLongLong());
    // Seven digits reach 9999999, but 31 days are 2678400 seconds, so the length check alone is
    // not enough.
    if (seconds > kMaxShelving) {
        return std::nullopt;
    }
    return seconds;
}

QByteArray shelvingFileText(const std::vector<AlarmStatus>& alarms) {
    QJsonArray shelvings;
    for (const AlarmStatus& alarm : alarms) {
        if (alarm.state == AlarmState::Shelved) {
            shelvings.append(QJsonObject{{QStringLiteral("channel"), alarm.settings.channel},
                                         {QStringLiteral("until"), timeValue(alarm.shelvedUntil)},
                                         {QStringLiteral("by"), alarm.by}});
        }
    }
    return QJsonDocument(shelvings).toJson(QJsonDocument::Indented);
}

std::vector<KeptShelving> readShelvingFile(const QByteArray& text) {
    std::vector<KeptShelving> kept;
    if (text.size() > kMaxShelvingFileBytes) {
        return kept;
    }
    // Text that is no JSON array gives an empty array here, and an element that is no object gives
    // an invalid time below, so neither needs a branch. A time already past is still returned;
    // AlarmBoard::restoreShelving ignores it.
    for (const QJsonValue& value : QJsonDocument::fromJson(text).array()) {
        const QJsonObject object = value.toObject();
        const QDateTime until = QDateTime::fromString(
            object.value(QStringLiteral("until")).toString(), Qt::ISODateWithMs);
        const int channel = object.value(QStringLiteral("channel")).toInt(-1);
        if (until.isValid() && channel >= 0) {
            kept.push_back({channel, until, object.value(QStringLiteral("by")).toString()});
        }
    }
    return kept;
}

}  // namespace alarm_payloads
