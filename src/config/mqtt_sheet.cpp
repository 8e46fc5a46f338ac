/*
 * Builds the plant link settings, either from the optional sheet MQTT or from a broker address
 * given directly. In both cases parseBroker splits the address and withDefaults fills a missing
 * topic prefix and client id from the process and host names. The sheet path also checks names as
 * it stores them. Those checks and the cleaning of default names share one walk over code points
 * and the same tests for refused characters, so a default holds none of the characters the checks
 * look for.
 */
#include "config/mqtt_sheet.h"

#include "config/cell_conversions.h"
#include "config/settings_sheet.h"
#include "platform/paths.h"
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

// Room left in a topic for the levels the station adds to its prefix (/picture/<64 hex digits>
// is the longest).
constexpr qsizetype kLongestTopicSuffixBytes = 128;

// Calls visit(code point, its UTF-16 units, whether it is a lone surrogate) for each character.
template <typename Visit>
void forEachCodePoint(const QString& text, Visit visit) {
    // A surrogate pair makes one visit, so "A" followed by U+1F600 is three units but two visits.
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text[i];
        // The bounds test comes before the look at the next unit; a high surrogate at the very end
        // falls to the other branch and is reported as lone.
        if (c.isHighSurrogate() && i + 1 < text.size() && text[i + 1].isLowSurrogate()) {
            visit(QChar::surrogateToUcs4(c, text[i + 1]), 2, false);
            ++i;
        } else {
            visit(char32_t(c.unicode()), 1, c.isSurrogate());
        }
    }
}

// Covers U+0000 to U+001F, DEL and U+0080 to U+009F. char32_t is unsigned, so the first range
// needs no lower bound.
bool isMqttControl(char32_t c) {
    return c <= 0x1F || (c >= 0x7F && c <= 0x9F);
}

// `text` as a message shows it: noncharacters escaped as well as what paths::escapedText() escapes.
QString shownMqttText(const QString& text) {
    QString shown;
    forEachCodePoint(text, [&](char32_t c, int units, bool) {
        if (QChar::isNonCharacter(c)) {
            shown += c > 0xFFFF ? QStringLiteral("\\U%1").arg(uint(c), 8, 16, QLatin1Char('0'))
                                : QStringLiteral("\\u%1").arg(uint(c), 4, 16, QLatin1Char('0'));
        } else {
            // A lone surrogate has one unit and is copied as it is; fromUcs4 is left for
            // characters that need a pair.
            shown += units == 1 ? QString(QChar(c)) : QString::fromUcs4(&c, 1);
        }
    });
    return paths::escapedText(shown);
}

void checkMqttName(const QString& name, int row, const QString& value, const QString& problem) {
    // An empty problem means the value is fine, so callers can pass a checker's result straight
    // in. The value is escaped for the message because it may hold the very characters being
    // refused.
    if (!problem.isEmpty()) {
        throwBadSettingValue(kSheet, name, row, shownMqttText(value), problem);
    }
}

void store(PlantLinkSettings& settings, Setting setting, const QString& value, int row) {
    const QString& name = kSettingNames[int(setting)];
    switch (setting) {
        case Setting::Broker:
            settings.broker = value;
            // A blank Broker leaves host, port and tls alone.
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
            // A blank prefix passes the check and is replaced by the default once all rows are
            // read.
            checkMqttName(name, row, value, topicPrefixProblem(value));
            settings.topicPrefix = value;
            break;
        case Setting::ClientId:
            checkMqttName(name, row, value, mqttTextProblem(value));
            settings.clientId = value;
            break;
        case Setting::User:
            checkMqttName(name, row, value, mqttTextProblem(value));
            settings.user = value;
            break;
        case Setting::PasswordFile:
            settings.passwordFile = value;
            break;
        case Setting::CaFile:
            settings.caFile = value;
            break;
        case Setting::Commands:
            // Blank is tested first, so it means off without going to equalsOne.
            settings.commands =
                !value.isEmpty() && equalsOne(value, {QStringLiteral("Value"), row});
            break;
    }
}

}  // namespace

std::optional<BrokerAddress> parseBroker(const QString& url) {
    const QUrl parsed(url.trimmed(), QUrl::StrictMode);
    // Only a scheme, a host and an optional port may be given. A lone "/" after the host is
    // tolerated, but a user in the address, a path, a query or a fragment is refused.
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

QString mqttTextProblem(const QString& text, qsizetype maxBytes) {
    QString problem;
    forEachCodePoint(text, [&](char32_t c, int, bool lone) {
        // The walk cannot be stopped from inside, so later characters are ignored once a problem
        // is found and the message names the first one.
        if (!problem.isEmpty()) {
            return;
        }
        if (lone) {
            problem = QStringLiteral("holds a lone surrogate \\u%1").arg(uint(c), 4, 16);
        } else if (isMqttControl(c)) {
            problem = QStringLiteral("holds the control character \\x%1")
                          .arg(uint(c), 2, 16, QLatin1Char('0'));
        } else if (QChar::isNonCharacter(c)) {
            problem = QStringLiteral("holds the noncharacter U+%1")
                          .arg(QString::number(uint(c), 16).toUpper().rightJustified(4, u'0'));
        }
    });
    if (!problem.isEmpty()) {
        return problem + QStringLiteral(", which MQTT does not allow");
    }
    // The limit counts UTF-8 bytes, not characters: 100 times "ü" is 200 bytes. It is measured
    // after the character tests, when no lone surrogate is left for toUtf8 to replace.
    const qsizetype bytes = text.toUtf8().size();
    if (bytes > maxBytes) {
        return QStringLiteral("is %1 bytes long in UTF-8, more than the %2 it may have")
            .arg(bytes)
            .arg(maxBytes);
    }
    return {};
}

QString topicPrefixProblem(const QString& prefix) {
    // + and # are MQTT's wildcards and may not stand in a topic that is published to. A closing
    // slash would add an empty level, as in "a//picture", once a suffix beginning with a slash
    // follows.
    if (prefix.contains(QLatin1Char('+')) || prefix.contains(QLatin1Char('#')) ||
        prefix.endsWith(QLatin1Char('/'))) {
        return QStringLiteral("may not hold + or # nor end in /");
    }
    if (prefix.startsWith(QLatin1Char('$'))) {
        return QStringLiteral("begins with $, which marks the broker's own topics");
    }
    // The prefix gets a lower limit than other texts so that full topics still fit. The longest
    // suffix takes 9 + 64 = 73 of the 128 bytes held back.
    return mqttTextProblem(prefix, kMaxMqttTextBytes - kLongestTopicSuffixBytes);
}

namespace {

// `text` with each character mqttTextProblem() refuses replaced by '_'.
QString mqttSafe(const QString& text) {
    QString safe;
    forEachCodePoint(text, [&](char32_t c, int units, bool lone) {
        // These are the same three tests as in mqttTextProblem and must change together with them.
        // Replacement is by code point, so a noncharacter of two units becomes one underscore.
        if (lone || isMqttControl(c) || QChar::isNonCharacter(c)) {
            safe += QLatin1Char('_');
        } else {
            safe += units == 1 ? QString(QChar(c)) : QString::fromUcs4(&c, 1);
        }
    });
    return safe;
}

}  // namespace

QString defaultTopicPrefix(const QString& processName) {
    QString name = mqttSafe(processName);
    // A slash in the process name would split it into several topic levels, and the wildcards are
    // not allowed in a prefix. "A/B+C" becomes "A_B_C".
    for (const QChar reserved : {QLatin1Char('+'), QLatin1Char('#'), QLatin1Char('/')}) {
        name.replace(reserved, QLatin1Char('_'));
    }
    // An empty name becomes "_", as the prefix would otherwise end in a slash, which
    // topicPrefixProblem refuses.
    return QStringLiteral("quorvanta/") + (name.isEmpty() ? QStringLiteral("_") : name);
}

QString defaultClientId(const QString& hostName, const QString& processName) {
    // Both names go into one arg() call, which replaces the markers in a single pass; a "%2"
    // inside the host name is therefore left alone.
    return mqttSafe(QStringLiteral("quorvanta-%1-%2").arg(hostName, processName));
}

namespace {

PlantLinkSettings withDefaults(PlantLinkSettings settings, const QString& processName,
                               const QString& hostName) {
    // Only empty fields are filled, so values from the sheet win.
    if (settings.topicPrefix.isEmpty()) {
        settings.topicPrefix = defaultTopicPrefix(processName);
    }
    if (settings.clientId.isEmpty()) {
        settings.clientId = defaultClientId(hostName, processName);
        // Lets users of the settings tell a derived id from one set in the sheet.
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

    // Without a broker link the remaining settings are discarded, though a bad value among them
    // has already thrown in store.
    if (!settings.enabled()) {
        return PlantLinkSettings{};
    }
    // This rule spans two rows that may come in either order, so it can be tested only after the
    // loop. The reverse, a user without a password file, is accepted.
    if (!settings.passwordFile.isEmpty() && settings.user.isEmpty()) {
        throw StationError(ErrorKind::BadSetting,
                           QStringLiteral("sheet \"MQTT\": a \"Password file\" needs a \"User\""));
    }
    return withDefaults(settings, processName, hostName);
}

PlantLinkSettings plantLinkTo(const QString& brokerUrl, const QString& processName,
                              const QString& hostName) {
    PlantLinkSettings settings;
    // An address that does not parse throws nothing here: broker, host, port and tls keep their
    // defaults, and commands is not switched on. The topic prefix and client id are filled in
    // either way.
    if (const std::optional<BrokerAddress> address = parseBroker(brokerUrl)) {
        settings.broker = brokerUrl;
        settings.host = address->host;
        settings.port = address->port;
        settings.tls = address->tls;
        settings.commands = true;
    }
    return withDefaults(settings, processName, hostName);
}
