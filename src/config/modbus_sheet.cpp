/*
 * Reads the optional sheet Modbus into ModbusSettings and holds the parsers for listen addresses
 * and client networks. readModbusSheet passes each row to store, which checks and converts the
 * value for its setting. Once the rows are done, it drops everything if the settings are not
 * enabled, or fills in the default clients if none were given. Client networks of both address
 * families are kept in one 16-byte form, so an IPv4 prefix is shifted to match.
 */
#include "config/modbus_sheet.h"

#include "config/cell_conversions.h"
#include "config/settings_sheet.h"
#include "platform/station_error.h"

#include <arpa/inet.h>

#include <cstring>

#include <QRegularExpression>

namespace {

const QString kSheet = QStringLiteral("Modbus");

// In the order of Setting.
enum class Setting { Listen, UnitId, Writes, AllowedClients };
const QStringList kSettingNames = {QStringLiteral("Listen"), QStringLiteral("Unit id"),
                                   QStringLiteral("Writes"), QStringLiteral("Allowed clients")};

// Unit ids 0 and 248..255 are broadcast and reserved.
constexpr int kLowestUnitId = 1;
constexpr int kHighestUnitId = 247;

// An item longer than any address with its prefix is no address; refused before parsing.
constexpr int kMaxNetworkText = 64;

// These are the IPv4 and IPv6 loopback addresses, used when Allowed clients is blank or has no
// row.
const QString kDefaultAllowedClients = QStringLiteral("127.0.0.1, ::1");

std::vector<ClientNetwork> parseClientList(const QString& list, int row) {
    std::vector<ClientNetwork> networks;
    for (const QString& item : list.split(QLatin1Char(','))) {
        if (item.trimmed().isEmpty()) {
            continue;
        }
        const std::optional<ClientNetwork> network = parseClientNetwork(item);
        if (!network) {
            // One bad item refuses the whole setting; the message quotes the item beside the full
            // list.
            throwBadSettingValue(
                kSheet, kSettingNames[int(Setting::AllowedClients)], row, list,
                QStringLiteral("holds \"%1\", which is no address or network (e.g. 10.0.0.5, "
                               "192.168.1.0/24, fd00::/8)")
                    .arg(item.trimmed()));
        }
        networks.push_back(*network);
    }
    return networks;
}

void store(ModbusSettings& settings, Setting setting, const QString& value, int row) {
    const QString& name = kSettingNames[int(setting)];
    switch (setting) {
        case Setting::Listen:
            settings.listen = value;
            // A blank Listen is stored as it is and leaves host and port at their defaults.
            if (!value.isEmpty()) {
                const std::optional<ListenAddress> address = parseListenAddress(value);
                if (!address) {
                    throwBadSettingValue(
                        kSheet, name, row, value,
                        QStringLiteral("is not HOST:PORT (e.g. 0.0.0.0:502, [::]:502)"));
                }
                settings.host = address->host;
                settings.port = address->port;
            }
            break;
        case Setting::UnitId: {
            // Blank keeps the default unit id.
            if (value.isEmpty()) {
                break;
            }
            const Integer id = toWholeNumber(value, {QStringLiteral("Value"), row});
            if (id < kLowestUnitId || id > kHighestUnitId) {
                throwBadSettingValue(kSheet, name, row, value,
                                     QStringLiteral("is not a unit id from %1 to %2")
                                         .arg(kLowestUnitId)
                                         .arg(kHighestUnitId));
            }
            settings.unitId = id;
            break;
        }
        case Setting::Writes: {
            // Switching the plant from outside is never granted by a typing slip: 0 or 1 only.
            const Integer writes =
                value.isEmpty() ? 0 : toWholeNumber(value, {QStringLiteral("Value"), row});
            // A blank has already become 0, which leaves writes off.
            if (writes != 0 && writes != 1) {
                throwBadSettingValue(kSheet, name, row, value, QStringLiteral("is not 0 or 1"));
            }
            settings.writes = writes == 1;
            break;
        }
        case Setting::AllowedClients:
            settings.allowedClients = parseClientList(value, row);
            // A value such as "," passes the parser with no networks. It is refused here because
            // readModbusSheet counts it as given and would not put the default clients in its
            // place.
            if (!value.isEmpty() && settings.allowedClients.empty()) {
                throwBadSettingValue(kSheet, name, row, value,
                                     QStringLiteral("names no address or network"));
            }
            break;
    }
}

}  // namespace

std::optional<ListenAddress> parseListenAddress(const QString& text) {
    static const QRegularExpression form(
        QStringLiteral(R"(^(?:\[([0-9A-Fa-f:.]+)\]|([A-Za-z0-9.-]+)):([0-9]{1,5})$)"));
    const QRegularExpressionMatch match = form.match(text.trimmed());
    if (!match.hasMatch()) {
        return std::nullopt;
    }
    ListenAddress address;
    address.host = match.captured(1).isEmpty() ? match.captured(2) : match.captured(1);
    address.port = match.captured(3).toInt();
    // Five digits can still spell 0 or 70000, so the range is tested separately.
    if (address.port < 1 || address.port > 65535) {
        return std::nullopt;
    }
    // The pattern limits only the characters between the brackets, so "[:::]:502" gets this far
    // and inet_pton turns it down. A host without brackets is not checked further.
    if (!match.captured(1).isEmpty()) {
        in6_addr parsed{};
        if (inet_pton(AF_INET6, address.host.toLatin1().constData(), &parsed) != 1) {
            return std::nullopt;
        }
    }
    return address;
}

std::optional<ClientNetwork> parseClientNetwork(const QString& text) {
    const QString trimmed = text.trimmed();
    if (trimmed.isEmpty() || trimmed.size() > kMaxNetworkText) {
        return std::nullopt;
    }
    const QString addressText = trimmed.section(QLatin1Char('/'), 0, 0);
    const QString prefixText = trimmed.section(QLatin1Char('/'), 1);
    const QByteArray latin = addressText.toLatin1();
    ClientNetwork network;
    network.text = trimmed;
    int maxPrefix = 128;
    in_addr v4{};
    in6_addr v6{};
    // An IPv4 address is stored in its IPv6-mapped form, ::ffff:a.b.c.d: two 0xff bytes at 10 and
    // 11, then the four address bytes in network order, as inet_pton writes them.
    if (inet_pton(AF_INET, latin.constData(), &v4) == 1) {
        maxPrefix = 32;
        network.address[10] = 0xff;
        network.address[11] = 0xff;
        std::memcpy(&network.address[12], &v4, 4);
    } else if (inet_pton(AF_INET6, latin.constData(), &v6) == 1) {
        std::memcpy(network.address.data(), &v6, 16);
    } else {
        return std::nullopt;
    }
    network.prefixLength = maxPrefix;
    if (trimmed.contains(QLatin1Char('/'))) {
        static const QRegularExpression digits(QStringLiteral("^[0-9]{1,3}$"));
        // The pattern keeps out signs and blanks that toInt would accept, and three digits cannot
        // overflow it.
        if (!digits.match(prefixText).hasMatch() || prefixText.toInt() > maxPrefix) {
            return std::nullopt;
        }
        network.prefixLength = prefixText.toInt();
    }
    // An IPv4 prefix counts from the start of the mapped form.
    network.prefixLength += 128 - maxPrefix;
    return network;
}

ModbusSettings readModbusSheet(WorkbookCursor& cursor) {
    ModbusSettings settings;
    const std::optional<std::vector<SettingRow>> rows =
        readSettingsSheet(cursor, kSheet, kSettingNames);
    if (!rows) {
        return settings;
    }
    bool clientsGiven = false;
    for (const SettingRow& row : *rows) {
        store(settings, Setting(row.setting), row.value, row.row);
        // Remembered separately because the row may be absent or blank, and both lead to the
        // default clients.
        clientsGiven |= Setting(row.setting) == Setting::AllowedClients && !row.value.isEmpty();
    }
    // Tested after the loop, as rows may come in any order. The other settings are dropped, but
    // they have been checked by then, so a bad unit id throws even when Listen is blank.
    if (!settings.enabled()) {
        return ModbusSettings{};
    }
    if (!clientsGiven) {
        // Row 0 stands for no row; it would serve only an error message, and this fixed list
        // parses.
        settings.allowedClients = parseClientList(kDefaultAllowedClients, 0);
    }
    return settings;
}
