/*
 * Writes the JSON the plant link publishes and reads the command topics and payloads that come in.
 * On the writing side eventPayload appends one event field by field, while wordPayload and
 * linkPayload build small objects in one expression; free texts go through appendJsonString for
 * their quotes and escapes. The reading side goes in two steps: commandLevels strips the prefix
 * and an optional user, then commandTopic and alarmCommandTopic check the three levels left and
 * give nullopt for anything else. No state is kept between calls.
 */
#include "plantlink/plant_payloads.h"

#include <QStringList>

#include <cstdio>

namespace {

// A JSON string of `text`, built by hand: this runs for every event on the window thread.
void appendJsonString(QByteArray& json, const QString& text) {
    static const char kHex[] = "0123456789abcdef";
    // Escaping works on UTF-8 bytes: the quote, the backslash and the control characters are
    // single bytes below 0x80, so none of them turns up inside a multi-byte character.
    const QByteArray utf8 = text.toUtf8();
    json += '"';
    for (const char byte : utf8) {
        switch (byte) {
            case '"':
                json += "\\\"";
                break;
            case '\\':
                json += "\\\\";
                break;
            case '\n':
                json += "\\n";
                break;
            case '\r':
                json += "\\r";
                break;
            case '\t':
                json += "\\t";
                break;
            case '\b':
                json += "\\b";
                break;
            case '\f':
                json += "\\f";
                break;
            default:
                if (static_cast<unsigned char>(byte) < 0x20) {
                    json += "\\u00";
                    json += kHex[(byte >> 4) & 0xF];
                    json += kHex[byte & 0xF];
                } else {
                    json += byte;
                }
        }
    }
    json += '"';
}

QByteArray jsonString(const QString& text) {
    QByteArray json;
    appendJsonString(json, text);
    return json;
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
        case EventKind::Loss:
            return "loss";
        case EventKind::Alarm:
            return "alarm";
        case EventKind::History:
            return "history";
    }
    return "";
}

QString isoTime(const QDateTime& time) {
    return time.toUTC().toString(Qt::ISODateWithMs);
}

QByteArray eventPayload(const EventNumber& number, const PlantEvent& event) {
    QByteArray json;
    json.reserve(160 + event.text.size() * 2);
    json += "{\"seq\":";
    json += QByteArray::number(static_cast<qlonglong>(number.seq));
    json += ",\"stream\":\"";
    // Goes between the quotes unescaped, as do the streams of a loss below, so a stream must be
    // plain ASCII without quotes, backslashes or control characters.
    json += number.stream.toLatin1();
    json += "\",\"time\":\"";
    // The Z in the format is a fixed letter, so the time has to be UTC before it is split into
    // fields. The result has the shape isoTime gives, 24 characters for a four-digit year.
    const QDateTime utc = event.time.toUTC();
    const QDate date = utc.date();
    const QTime clock = utc.time();
    char time[32];
    std::snprintf(time, sizeof time, "%04d-%02d-%02dT%02d:%02d:%02d.%03dZ", date.year(),
                  date.month(), date.day(), clock.hour(), clock.minute(), clock.second(),
                  clock.msec());
    json += time;
    json += "\",\"text\":";
    appendJsonString(json, event.text);
    json += ",\"kind\":\"";
    json += kindName(event.kind);
    json += '"';
    // The optional itself is tested, not its number: channel 0 and state 0 are real values and
    // must be written.
    if (event.channel) {
        json += ",\"channel\":" + QByteArray::number(*event.channel);
    }
    if (event.state) {
        json += ",\"state\":" + QByteArray::number(*event.state);
    }
    json += ",\"by\":";
    if (event.by.isEmpty()) {
        json += "null";
    } else {
        appendJsonString(json, event.by);
    }
    if (event.count) {
        json += ",\"count\":" + QByteArray::number(static_cast<qlonglong>(*event.count));
    }
    if (!event.loss.previousStream.isEmpty()) {
        json += ",\"previous_stream\":\"" + event.loss.previousStream.toLatin1() +
                "\",\"previous_seq\":" +
                QByteArray::number(static_cast<qlonglong>(event.loss.previousSeq));
    }
    if (!event.loss.lostStream.isEmpty()) {
        json += ",\"lost_stream\":\"" + event.loss.lostStream.toLatin1() +
                "\",\"lost_after_seq\":" +
                QByteArray::number(static_cast<qlonglong>(event.loss.lostAfterSeq)) +
                ",\"lost_since\":" + jsonString(isoTime(event.loss.lostSince));
    }
    if (number.dropped > 0) {
        json += ",\"dropped\":" + QByteArray::number(static_cast<qlonglong>(number.dropped));
    }
    if (number.newStream) {
        json += ",\"new_stream\":true";
    }
    json += '}';
    return json;
}

QByteArray wordPayload(std::optional<std::uint16_t> word, const QDateTime& time,
                       WordQuality quality) {
    // 0xF3 becomes f3, then F3, then 00F3, so a word has four digits whatever its value; a missing
    // word is a bare null without quotes.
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

namespace {

// The levels of a command topic under the prefix, a leading "op/<user>" taken off into `by`.
struct CommandLevels {
    QStringList levels;
    QString by;
};
std::optional<CommandLevels> commandLevels(const QString& prefix, const QString& topic) {
    // The slash belongs to the comparison: without it the prefix "plant" would also take
    // "plant2/do/3/set".
    if (!topic.startsWith(prefix + QLatin1Char('/'))) {
        return std::nullopt;
    }
    CommandLevels command{topic.mid(prefix.size() + 1).split(QLatin1Char('/')),
                          QStringLiteral("plant link")};
    // With the prefix "plant", "plant/op/user1/do/3/set" splits into op, user1, do, 3, set; `by`
    // becomes "plant link user1" and do, 3, set remain, as for the short form. An empty user keeps
    // its five levels, which the callers refuse because they ask for three.
    if (command.levels.size() == 5 && command.levels[0] == QLatin1String("op") &&
        !command.levels[1].isEmpty()) {
        command.by += QLatin1Char(' ') + command.levels[1];
        command.levels = command.levels.mid(2);
    }
    return command;
}

// Channel N of a level written as a number 0..15 without leading zeros.
std::optional<int> channelLevel(const QString& level) {
    bool ok = false;
    const int channel = level.toInt(&ok);
    // Writing the number back and comparing refuses a second spelling of the same channel: "03"
    // reads as 3, yet differs from "3".
    if (!ok || channel < 0 || channel > 15 || level != QString::number(channel)) {
        return std::nullopt;
    }
    return channel;
}

}  // namespace

std::optional<CommandTopic> commandTopic(const QString& prefix, const QString& topic) {
    const std::optional<CommandLevels> command = commandLevels(prefix, topic);
    if (!command || command->levels.size() != 3 || command->levels[0] != QLatin1String("do") ||
        command->levels[2] != QLatin1String("set")) {
        return std::nullopt;
    }
    const std::optional<int> channel = channelLevel(command->levels[1]);
    if (!channel) {
        return std::nullopt;
    }
    return CommandTopic{*channel, command->by};
}

std::optional<AlarmCommandTopic> alarmCommandTopic(const QString& prefix, const QString& topic) {
    const std::optional<CommandLevels> command = commandLevels(prefix, topic);
    if (!command || command->levels.size() != 3 || command->levels[0] != QLatin1String("alarm") ||
        (command->levels[2] != QLatin1String("ack") &&
         command->levels[2] != QLatin1String("shelve"))) {
        return std::nullopt;
    }
    const std::optional<int> channel = channelLevel(command->levels[1]);
    if (!channel) {
        return std::nullopt;
    }
    return AlarmCommandTopic{*channel, command->levels[2], command->by};
}

// The whole payload is compared, so an empty one, "01" or "true" gives nullopt. Callers must test
// the optional before its value, or a refused payload is confused with a command to switch to 0.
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
