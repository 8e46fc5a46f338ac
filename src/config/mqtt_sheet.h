#pragma once

#include "config/workbook_cursor.h"
#include "model/plant_link_settings.h"

#include <QString>

#include <optional>

struct BrokerAddress {
    QString host;
    int port = 1883;
    bool tls = false;
};

// mqtt://HOST[:PORT] (port 1883) or mqtts://HOST[:PORT] (8883); nullopt for anything else.
std::optional<BrokerAddress> parseBroker(const QString& url);

// The most bytes libmosquitto takes in a client id, a user or a topic.
constexpr qsizetype kMaxMqttTextBytes = 65535;

// Why libmosquitto would refuse `text` as a client id, a user or a topic: a lone surrogate, a
// control character (U+0000..U+001F, U+007F..U+009F), a noncharacter (U+FDD0..U+FDEF, U+xFFFE,
// U+xFFFF), or more than `maxBytes` bytes of UTF-8. Empty when it takes it.
QString mqttTextProblem(const QString& text, qsizetype maxBytes = kMaxMqttTextBytes);

// Why `prefix` cannot begin the station's topics (mqttTextProblem() and the MQTT rules for a
// topic one publishes to), or empty.
QString topicPrefixProblem(const QString& prefix);

// quorvanta/<process name>, with '+', '#', '/' and what mqttTextProblem() refuses replaced by
// '_', "_" for an empty name.
QString defaultTopicPrefix(const QString& processName);
// quorvanta-<host>-<process name>, with what mqttTextProblem() refuses replaced by '_'.
QString defaultClientId(const QString& hostName, const QString& processName);

// Reads the optional sheet MQTT of the cursor's workbook: headers "Setting" and "Value" (matched
// like the I-O headers; other columns ignored), one setting per row, blank rows skipped. No sheet,
// or an empty Broker, gives settings that are not enabled. Throws StationError for an unknown
// setting, one given twice or a bad value, naming the setting, its row and its text.
// The plant link to `brokerUrl` with every other setting at its default and commands taken, as
// the demo uses its own broker.
PlantLinkSettings plantLinkTo(const QString& brokerUrl, const QString& processName,
                              const QString& hostName);

PlantLinkSettings readPlantLinkSheet(WorkbookCursor& cursor, const QString& processName,
                                     const QString& hostName);
