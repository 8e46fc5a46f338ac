/*
 * Joins the JSON payloads from bytes and parses command topics and values back into optionals,
 * keeping no state between calls. Free text and times go through jsonString(), which leaves the
 * escaping to Qt; the fixed words from kindName() and qualityName() need none and are put between
 * quotes directly. Joining by hand also fixes the order of the members, where a QJsonObject would
 * sort them by key.
 */
#include "plantlink/plant_payloads.h"

#include <QJsonArray>
#include <QJsonDocument>

namespace {

// A QJsonDocument is built here from an array, so the text is wrapped in an array of one and the
// brackets are cut off again: ["Pump"] becomes "Pump", its quotes kept.
QByteArray jsonString(const QString& text) {
    const QByteArray array = QJsonDocument(QJsonArray{text}).toJson(QJsonDocument::Compact);
    return array.mid(1, array.size() - 2);
}

const char* kindName(EventKind kind) {
    switch (kind) {
        case EventKind::Start:
            return "start";
        case EventKind::Change:
            return "change";
        case EventKind::Manual:
            return "manual";
        case EventKind::Failure:
            return "failure";
        case EventKind::Recovery:
            return "recovery";
        case EventKind::Restored:
            return "restored";
    }
    // Reached only by a value outside the enumeration. With no default above, the compiler can
    // warn when a new kind lacks its word.
    return "";
}

const char* qualityName(WordQuality quality) {
    switch (quality) {
        case WordQuality::Good:
            return "good";
        case WordQuality::Stale:
            return "stale";
        case WordQuality::Unknown:
            return "unknown";
    }
    return "";
}

}  // namespace

namespace plant_payloads {

QString isoTime(const QDateTime& time) {
    return time.toUTC().toString(Qt::ISODateWithMs);
}

QByteArray eventPayload(std::int64_t seq, const PlantEvent& event) {
    QByteArray json = "{\"seq\":" + QByteArray::number(static_cast<qlonglong>(seq)) +
                      ",\"time\":" + jsonString(isoTime(event.time)) +
                      ",\"text\":" + jsonString(event.text) + ",\"kind\":\"" +
                      kindName(event.kind) + '"';
    // An absent channel or state leaves its member out altogether; it is not written as null.
    if (event.channel) {
        json += ",\"channel\":" + QByteArray::number(*event.channel);
    }
    if (event.state) {
        json += ",\"state\":" + QByteArray::number(*event.state);
    }
    return json + '}';
}

QByteArray wordPayload(std::optional<std::uint16_t> word, const QDateTime& time,
                       WordQuality quality) {
    // Padded to the four digits of a 16-bit word: 0xF3 gives "f3", then "F3", then "00F3".
    const QByteArray wordJson =
        word ? '"' + QByteArray::number(*word, 16).toUpper().rightJustified(4, '0') + '"'
             : QByteArray("null");
    return "{\"word\":" + wordJson + ",\"time\":" + jsonString(isoTime(time)) + ",\"quality\":\"" +
           qualityName(quality) + "\"}";
}

QByteArray linkPayload(bool ok, const QString& text) {
    if (ok) {
        return "{\"ok\":true}";
    }
    return "{\"ok\":false,\"text\":" + jsonString(text) + '}';
}

std::optional<int> commandChannel(const QString& prefix, const QString& topic) {
    const QString head = prefix + QStringLiteral("/do/");
    const QString tail = QStringLiteral("/set");
    // The size test also refuses a topic where head and tail share a slash: with prefix "p",
    // "p/do/set" has 8 characters against 5 + 4, and mid() below would get the length -1, which
    // means up to the end.
    if (!topic.startsWith(head) || !topic.endsWith(tail) ||
        topic.size() <= head.size() + tail.size()) {
        return std::nullopt;
    }
    const QString number = topic.mid(head.size(), topic.size() - head.size() - tail.size());
    bool ok = false;
    const int channel = number.toInt(&ok);
    // Writing the number back and comparing refuses other spellings that toInt() takes, such as
    // "07" and "+7", so each channel has one topic.
    if (!ok || channel < 0 || channel > 15 || number != QString::number(channel)) {
        return std::nullopt;
    }
    return channel;
}

std::optional<bool> commandValue(const QByteArray& payload) {
    if (payload == "1") {
        return true;
    }
    if (payload == "0") {
        return false;
    }
    return std::nullopt;
}

}  // namespace plant_payloads
