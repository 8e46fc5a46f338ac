#include "config/mqtt_sheet.h"

#include "config/cell_conversions.h"
#include "config/settings_sheet.h"
#include "platform/station_error.h"

#include <QUrl>

namespace {

const QString kSheet = QStringLiteral("MQTT");

// In the order of Setting.
enum class Setting { Broker, TopicPrefix, ClientId, User, PasswordFile, CaFile, Commands };
const QStringList kSettingNames = {
    QStringLiteral("Broker"),   QStringLiteral("Topic prefix"),  QStringLiteral("Client id"),
    QStringLiteral("User"),     QStringLiteral("Password file"), QStringLiteral("CA file"),
    QStringLiteral("Commands"),
};

void store(PlantLinkSettings& settings, Setting setting, const QString& value, int row) {
    const QString& name = kSettingNames[int(setting)];
    switch (setting) {
        case Setting::Broker:
            settings.broker = value;
            if (!value.isEmpty()) {
                const std::optional<BrokerAddress> address = parseBroker(value);
                if (!address) {
                    throwBadSettingValue(
                        kSheet, name, row, value,
                        QStringLiteral("is not mqtt://HOST[:PORT] or mqtts://HOST[:PORT]"));
                }
                settings.host = address->host;
                settings.port = address->port;
                settings.tls = address->tls;
            }
            break;
        case Setting::TopicPrefix:
            if (value.contains(QLatin1Char('+')) || value.contains(QLatin1Char('#')) ||
                value.endsWith(QLatin1Char('/'))) {
                throwBadSettingValue(kSheet, name, row, value,
                                     QStringLiteral("may not hold + or # nor end in /"));
            }
            settings.topicPrefix = value;
            break;
        case Setting::ClientId:
            settings.clientId = value;
            break;
        case Setting::User:
            settings.user = value;
            break;
        case Setting::PasswordFile:
            settings.passwordFile = value;
            break;
        case Setting::CaFile:
            settings.caFile = value;
            break;
        case Setting::Commands:
            settings.commands =
                !value.isEmpty() && equalsOne(value, {QStringLiteral("Value"), row});
            break;
    }
}

}  // namespace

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
    QString name = processName;
    for (const QChar reserved : {QLatin1Char('+'), QLatin1Char('#'), QLatin1Char('/')}) {
        name.replace(reserved, QLatin1Char('_'));
    }
    return QStringLiteral("quorvanta/") + (name.isEmpty() ? QStringLiteral("_") : name);
}

QString defaultClientId(const QString& hostName, const QString& processName) {
    return QStringLiteral("quorvanta-%1-%2").arg(hostName, processName);
}

namespace {

PlantLinkSettings withDefaults(PlantLinkSettings settings, const QString& processName,
                               const QString& hostName) {
    if (settings.topicPrefix.isEmpty()) {
        settings.topicPrefix = defaultTopicPrefix(processName);
    }
    if (settings.clientId.isEmpty()) {
        settings.clientId = defaultClientId(hostName, processName);
        settings.clientIdIsDefault = true;
    }
    return settings;
}

}  // namespace

PlantLinkSettings readPlantLinkSheet(WorkbookCursor& cursor, const QString& processName,
                                     const QString& hostName) {
    PlantLinkSettings settings;
    const std::optional<std::vector<SettingRow>> rows =
        readSettingsSheet(cursor, kSheet, kSettingNames);
    if (!rows) {
        return settings;
    }
    for (const SettingRow& row : *rows) {
        store(settings, Setting(row.setting), row.value, row.row);
    }

    if (!settings.enabled()) {
        return PlantLinkSettings{};
    }
    if (!settings.passwordFile.isEmpty() && settings.user.isEmpty()) {
        throw StationError(ErrorKind::BadSetting,
                           QStringLiteral("sheet \"MQTT\": a \"Password file\" needs a \"User\""));
    }
    return withDefaults(settings, processName, hostName);
}

PlantLinkSettings plantLinkTo(const QString& brokerUrl, const QString& processName,
                              const QString& hostName) {
    PlantLinkSettings settings;
    if (const std::optional<BrokerAddress> address = parseBroker(brokerUrl)) {
        settings.broker = brokerUrl;
        settings.host = address->host;
        settings.port = address->port;
        settings.tls = address->tls;
        settings.commands = true;
    }
    return withDefaults(settings, processName, hostName);
}
