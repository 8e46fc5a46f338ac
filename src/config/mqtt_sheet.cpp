#include "config/mqtt_sheet.h"

#include "config/cell_conversions.h"
#include "config/optional_sheet.h"
#include "platform/station_error.h"

#include <QSet>
#include <QUrl>

namespace {

// More rows than a sheet of seven settings needs with room for notes; the rest is not read.
constexpr int kMaxRows = 256;

const QString kSettingHeader = QStringLiteral("Setting");
const QString kValueHeader = QStringLiteral("Value");

enum class Setting { Broker, TopicPrefix, ClientId, User, PasswordFile, CaFile, Commands };

struct SettingName {
    Setting setting;
    QString name;
};

const SettingName kSettings[] = {
    {Setting::Broker, QStringLiteral("Broker")},
    {Setting::TopicPrefix, QStringLiteral("Topic prefix")},
    {Setting::ClientId, QStringLiteral("Client id")},
    {Setting::User, QStringLiteral("User")},
    {Setting::PasswordFile, QStringLiteral("Password file")},
    {Setting::CaFile, QStringLiteral("CA file")},
    {Setting::Commands, QStringLiteral("Commands")},
};

QString describeRow(int row) {
    return QStringLiteral("sheet \"MQTT\", data row %1").arg(row);
}

[[noreturn]] void throwBadValue(const QString& name, int row, const QString& value,
                                const QString& problem) {
    throw StationError(ErrorKind::BadSetting, QStringLiteral("%1, setting \"%2\": \"%3\" %4")
                                                  .arg(describeRow(row), name, value, problem));
}

void store(PlantLinkSettings& settings, const SettingName& setting, const QString& value, int row) {
    switch (setting.setting) {
        case Setting::Broker:
            settings.broker = value;
            if (!value.isEmpty()) {
                const std::optional<BrokerAddress> address = parseBroker(value);
                if (!address) {
                    throwBadValue(
                        setting.name, row, value,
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
                throwBadValue(setting.name, row, value,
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

PlantLinkSettings readPlantLinkSheet(WorkbookCursor& cursor, const QString& processName,
                                     const QString& hostName) {
    PlantLinkSettings settings;
    if (!readOptionalSheet(cursor, kPlantLinkTable, kSettingHeader)) {
        return settings;
    }
    cursor.selectColumn(kValueHeader);  // a sheet without it is a workbook error, as on I-O

    QSet<Setting> seen;
    cursor.rewind();
    for (int row = 0; row < kMaxRows; ++row, cursor.step()) {
        const std::optional<QString> name = cellOf(cursor, kSettingHeader);
        if (!name) {
            break;
        }
        if (name->trimmed().isEmpty()) {
            continue;
        }
        const auto setting =
            std::find_if(std::begin(kSettings), std::end(kSettings), [&](const SettingName& known) {
                return known.name.compare(name->trimmed(), Qt::CaseInsensitive) == 0;
            });
        if (setting == std::end(kSettings)) {
            throw StationError(
                ErrorKind::BadSetting,
                QStringLiteral("%1: unknown setting \"%2\"").arg(describeRow(row), *name));
        }
        if (seen.contains(setting->setting)) {
            throw StationError(ErrorKind::BadSetting,
                               QStringLiteral("%1: setting \"%2\" given a second time")
                                   .arg(describeRow(row), setting->name));
        }
        seen.insert(setting->setting);
        store(settings, *setting, cellOf(cursor, kValueHeader).value_or(QString()).trimmed(), row);
    }

    if (!settings.enabled()) {
        return PlantLinkSettings{};
    }
    if (!settings.passwordFile.isEmpty() && settings.user.isEmpty()) {
        throw StationError(ErrorKind::BadSetting,
                           QStringLiteral("sheet \"MQTT\": a \"Password file\" needs a \"User\""));
    }
    if (settings.topicPrefix.isEmpty()) {
        settings.topicPrefix = defaultTopicPrefix(processName);
    }
    if (settings.clientId.isEmpty()) {
        settings.clientId = defaultClientId(hostName, processName);
    }
    return settings;
}
