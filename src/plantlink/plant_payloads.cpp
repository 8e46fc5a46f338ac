#include "plantlink/plant_payloads.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QUrl>

namespace {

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

QString withoutTopicWildcards(QString name) {
    for (const QChar wildcard : {QLatin1Char('+'), QLatin1Char('#'), QLatin1Char('/')}) {
        name.replace(wildcard, QLatin1Char('_'));
    }
    return name.isEmpty() ? QStringLiteral("_") : name;
}

}  // namespace

namespace plant_payloads {

std::optional<BrokerAddress> parseBroker(const QString& url) {
    const QUrl parsed(url.trimmed(), QUrl::StrictMode);
    if (!parsed.isValid() || parsed.host().isEmpty() || !parsed.userInfo().isEmpty() ||
        (!parsed.path().isEmpty() && parsed.path() != QLatin1String("/")) || parsed.hasQuery() ||
        parsed.hasFragment()) {
        return std::nullopt;
    }
    BrokerAddress address;
    if (parsed.scheme() == QLatin1String("mqtts")) {
        address.tls = true;
    } else if (parsed.scheme() != QLatin1String("mqtt")) {
        return std::nullopt;
    }
    address.host = parsed.host();
    address.port = parsed.port(address.tls ? 8883 : 1883);
    if (address.port < 1) {
        return std::nullopt;
    }
    return address;
}

QString defaultTopicPrefix(const QString& processName) {
    return QStringLiteral("quorvanta/") + withoutTopicWildcards(processName);
}

QString defaultClientId(const QString& hostName, const QString& processName) {
    return QStringLiteral("quorvanta-%1-%2").arg(hostName, processName);
}

QString isoTime(const QDateTime& time) {
    return time.toUTC().toString(Qt::ISODateWithMs);
}

QByteArray eventPayload(std::int64_t seq, const PlantEvent& event) {
    QByteArray json = "{\"seq\":" + QByteArray::number(static_cast<qlonglong>(seq)) +
                      ",\"time\":" + jsonString(isoTime(event.time)) +
                      ",\"text\":" + jsonString(event.text) + ",\"kind\":\"" +
                      kindName(event.kind) + '"';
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
    if (!topic.startsWith(head) || !topic.endsWith(tail) ||
        topic.size() <= head.size() + tail.size()) {
        return std::nullopt;
    }
    const QString number = topic.mid(head.size(), topic.size() - head.size() - tail.size());
    bool ok = false;
    const int channel = number.toInt(&ok);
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
