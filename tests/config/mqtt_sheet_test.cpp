/*
 * Checks how the "MQTT" sheet of a station workbook becomes PlantLinkSettings. readSettings runs
 * the whole configuration reading over a fixture and keeps only the plant link part, so defaults
 * and errors show up as any caller of that reading gets them. The rules for broker addresses and
 * default names are then checked directly on their functions, without a workbook.
 */
#include "config/mqtt_sheet.h"
#include "config/configuration_reader.h"
#include "config/file_workbook_cursor.h"
#include "platform/station_error.h"

#include <gtest/gtest.h>

#include <QSysInfo>

namespace {

QString fixture(const char* name) {
    return QStringLiteral(QUORVANTA_FIXTURES_DIR "/") + QString::fromLatin1(name);
}

// A StationError from any stage of the reading passes through to the caller, which the error tests
// depend on.
PlantLinkSettings readSettings(const char* name) {
    FileWorkbookCursor cursor;
    return readStationConfiguration(cursor, fixture(name)).plantLink;
}

TEST(PlantLinkSheetTest, SettingsAndDefaults) {
    const PlantLinkSettings plain = readSettings("mqtt-libreoffice.xls");
    EXPECT_TRUE(plain.enabled());
    EXPECT_EQ(plain.broker, QStringLiteral("mqtt://127.0.0.1:18830"));
    EXPECT_EQ(plain.host, QStringLiteral("127.0.0.1"));
    EXPECT_FALSE(plain.tls);
    EXPECT_EQ(plain.topicPrefix, QStringLiteral("quorvanta/Pump station"));
    // The default client id contains the host name of the machine running the test, so the
    // expected text has to be built at run time.
    EXPECT_EQ(plain.clientId,
              QStringLiteral("quorvanta-%1-Pump station").arg(QSysInfo::machineHostName()));
    EXPECT_TRUE(plain.user.isEmpty());
    EXPECT_TRUE(plain.passwordFile.isEmpty());
    EXPECT_TRUE(plain.caFile.isEmpty());
    EXPECT_TRUE(plain.commands);

    const PlantLinkSettings tls = readSettings("mqtts-libreoffice.xls");
    EXPECT_TRUE(tls.tls);
    // A prefix or client id given in the sheet replaces the default whole, with no "quorvanta" put
    // in front.
    EXPECT_EQ(tls.topicPrefix, QStringLiteral("plant/east/pumps"));
    EXPECT_EQ(tls.clientId, QStringLiteral("east-pumps"));
    EXPECT_EQ(tls.user, QStringLiteral("station"));
    EXPECT_EQ(tls.passwordFile, QStringLiteral("c:\\Quorvanta\\mqtt-password"));
    EXPECT_EQ(tls.caFile, QStringLiteral("c:\\Quorvanta\\mqtt-ca.crt"));
    EXPECT_FALSE(tls.commands);
}

TEST(PlantLinkSheetTest, NoSheetOrEmptyBrokerIsNoPlantLink) {
    EXPECT_FALSE(readSettings("station-libreoffice.xls").enabled());
    EXPECT_FALSE(readSettings("mqtt-empty-broker-libreoffice.xls").enabled());
}

TEST(PlantLinkSheetTest, WorkbookErrorsSayWhatAndWhere) {
    // Data rows count from 0 in these messages. A bad Commands value is reported by the number
    // conversion, so its message names the column "Value" and not the sheet and setting.
    const std::pair<const char*, const char*> cases[] = {
        {"mqtt-unknown-setting-libreoffice.xls",
         "Bad setting: sheet \"MQTT\", data row 1: unknown setting \"Keep alive\""},
        {"mqtt-bad-broker-libreoffice.xls",
         "Bad setting: sheet \"MQTT\", data row 0, setting \"Broker\": \"tcp://127.0.0.1:1883\" "
         "is not mqtt://HOST[:PORT] or mqtts://HOST[:PORT]"},
        {"mqtt-bad-commands-libreoffice.xls",
         "Type mismatch: column \"Value\", data row 1: \"yes\" is not a number"},
        {"mqtt-twice-libreoffice.xls",
         "Bad setting: sheet \"MQTT\", data row 2: setting \"User\" given a second time"},
    };
    for (const auto& [name, message] : cases) {
        SCOPED_TRACE(name);
        try {
            readSettings(name);
            ADD_FAILURE() << "no error";
        } catch (const StationError& error) {
            EXPECT_EQ(error.message().toStdString(), message);
        }
    }
    try {
        readSettings("mqtt-no-value-column-libreoffice.xls");
        ADD_FAILURE() << "no error";
    } catch (const StationError& error) {
        EXPECT_EQ(error.kind(), ErrorKind::ColumnNotFound);
        // Only the start of the place is compared, which leaves open what follows the sheet name.
        EXPECT_TRUE(error.where().startsWith(QStringLiteral("column \"Value\" in sheet \"MQTT\"")))
            << error.where().toStdString();
    }
}

struct BrokerCase {
    const char* url;
    // Empty for a URL that parseBroker must refuse.
    std::optional<BrokerAddress> address;
};

TEST(PlantLinkSheetTest, BrokerAddresses) {
    const BrokerCase cases[] = {
        {"mqtt://localhost", BrokerAddress{"localhost", 1883, false}},
        {"mqtts://broker.plant.example", BrokerAddress{"broker.plant.example", 8883, true}},
        {" mqtt://10.0.0.7:1884 ", BrokerAddress{"10.0.0.7", 1884, false}},
        {"mqtt://127.0.0.1:01883", BrokerAddress{"127.0.0.1", 1883, false}},
        {"mqtts://[::1]:8884/", BrokerAddress{"::1", 8884, true}},
        {"localhost", std::nullopt},
        {"tcp://localhost:1883", std::nullopt},
        {"mqtt://", std::nullopt},
        {"mqtt://host:70000", std::nullopt},
        {"mqtt://host:port", std::nullopt},
        {"mqtt://user:pw@host", std::nullopt},
        {"mqtt://host/topic", std::nullopt},
    };
    for (const BrokerCase& c : cases) {
        SCOPED_TRACE(c.url);
        const auto address = parseBroker(QString::fromLatin1(c.url));
        // This must be an ASSERT, because the lines below dereference c.address, which is valid
        // only when both sides agree.
        ASSERT_EQ(address.has_value(), c.address.has_value());
        if (address) {
            EXPECT_EQ(address->host, c.address->host);
            EXPECT_EQ(address->port, c.address->port);
            EXPECT_EQ(address->tls, c.address->tls);
        }
    }
}

TEST(PlantLinkSheetTest, DefaultNames) {
    EXPECT_EQ(defaultTopicPrefix(QStringLiteral("Pumping station")),
              QStringLiteral("quorvanta/Pumping station"));
    // Slash, plus and hash are the level separator and the wildcards of MQTT topics, so each is
    // replaced by an underscore. An empty name also becomes an underscore, so that the last topic
    // level is not empty.
    EXPECT_EQ(defaultTopicPrefix(QStringLiteral("A/B+C#")), QStringLiteral("quorvanta/A_B_C_"));
    EXPECT_EQ(defaultTopicPrefix(QString()), QStringLiteral("quorvanta/_"));
    EXPECT_EQ(defaultClientId(QStringLiteral("pc7"), QStringLiteral("Pumping station")),
              QStringLiteral("quorvanta-pc7-Pumping station"));
}

}  // namespace
