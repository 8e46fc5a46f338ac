/*
 * Checks how the Modbus settings are read, from single values up to a whole sheet. The first tests
 * hand text straight to the parsers of listen addresses and client networks. The later ones write
 * a real ODS workbook to a temporary drive and read it back through a FileWorkbookCursor, so cell
 * trimming, defaults and error positions are tested along the path from file to ModbusSettings.
 */
#include "config/modbus_sheet.h"

#include "config/file_workbook_cursor.h"
#include "platform/station_error.h"

#include "ods_workbook.h"
#include "temp_drive.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>

namespace {

// An entry with nullopt must be refused. Ports run from 1 to 65535, outer spaces are dropped, and
// an IPv6 host needs brackets: in "::1:502" nothing shows where the address ends and the port
// begins.
TEST(ModbusSheetTest, ListenAddresses) {
    const struct {
        const char* text;
        std::optional<std::pair<const char*, int>> parsed;
    } cases[] = {
        {"0.0.0.0:502", std::pair{"0.0.0.0", 502}},
        {" 10.1.2.3:1502 ", std::pair{"10.1.2.3", 1502}},
        {"[::]:502", std::pair{"::", 502}},
        {"[fd00::1]:65535", std::pair{"fd00::1", 65535}},
        {"station-7.plant:502", std::pair{"station-7.plant", 502}},
        {"0.0.0.0", std::nullopt},
        {"0.0.0.0:0", std::nullopt},
        {"0.0.0.0:65536", std::nullopt},
        {"::1:502", std::nullopt},
        {"[fd00::g]:502", std::nullopt},
        {"host:50x", std::nullopt},
        {":502", std::nullopt},
    };
    for (const auto& c : cases) {
        const std::optional<ListenAddress> address =
            parseListenAddress(QString::fromLatin1(c.text));
        // Stops at a mismatch, so that inside the `if` below c.parsed is known to hold a value as
        // well.
        ASSERT_EQ(address.has_value(), c.parsed.has_value()) << c.text;
        if (address) {
            EXPECT_EQ(address->host, QLatin1String(c.parsed->first)) << c.text;
            EXPECT_EQ(address->port, c.parsed->second) << c.text;
        }
    }
}

std::array<std::uint8_t, 16> peer(const char* text) {
    std::array<std::uint8_t, 16> address{};
    in_addr v4{};
    if (inet_pton(AF_INET, text, &v4) == 1) {
        address[10] = address[11] = 0xff;
        // in_addr is already in network byte order, so a plain copy keeps the four bytes in the
        // order written.
        std::memcpy(&address[12], &v4, 4);
    } else {
        inet_pton(AF_INET6, text, address.data());
    }
    return address;
}

TEST(ModbusSheetTest, AllowedClientNetworks) {
    const struct {
        const char* network;
        std::vector<const char*> inside;
        std::vector<const char*> outside;
    } cases[] = {
        {"10.0.0.5", {"10.0.0.5"}, {"10.0.0.6", "::ffff:10.0.0.6", "::1"}},
        {"192.168.1.0/24",
         {"192.168.1.0", "192.168.1.255", "::ffff:192.168.1.7"},
         {"192.168.2.1", "192.168.0.255"}},
        {"192.168.1.77/24", {"192.168.1.1"}, {"192.168.2.1"}},
        {"0.0.0.0/0", {"1.2.3.4", "255.255.255.255"}, {"fd00::1"}},
        {"::1", {"::1"}, {"::2", "127.0.0.1"}},
        {"fd00::/8", {"fd12:3456::1"}, {"fe80::1", "10.0.0.1"}},
        {"10.0.0.0/9", {"10.127.255.255"}, {"10.128.0.0"}},
    };
    for (const auto& c : cases) {
        const std::optional<ClientNetwork> network =
            parseClientNetwork(QString::fromLatin1(c.network));
        ASSERT_TRUE(network) << c.network;
        for (const char* address : c.inside) {
            EXPECT_TRUE(network->contains(peer(address))) << address << " in " << c.network;
        }
        for (const char* address : c.outside) {
            EXPECT_FALSE(network->contains(peer(address))) << address << " in " << c.network;
        }
    }
    // Prefixes above 32 or 128, empty or negative ones, a second slash, a space before the slash
    // and host names are all refused.
    for (const char* bad : {"10.0.0.300", "10.0.0.0/33", "fd00::/129", "10.0.0.0/", "10.0.0.0/-1",
                            "host.example", "10.0.0.0/8/8", "10.0.0.0 /8"}) {
        EXPECT_FALSE(parseClientNetwork(QString::fromLatin1(bad))) << bad;
    }
}

class ModbusSheetReadingTest : public ::testing::Test {
  protected:
    // Writes the rows as a sheet of a new workbook and reads it back. "Notes" comes first, so the
    // Modbus sheet has to be found by its name and not by its position. A StationError from the
    // reading passes through to the test.
    ModbusSettings read(const SheetRows& modbusSheet, const QString& sheetName = "Modbus") {
        const QString path = drive_.local(QStringLiteral("modbus.ods"));
        EXPECT_TRUE(
            writeOdsWorkbook(path, {{QStringLiteral("Notes"), {{"-"}}}, {sheetName, modbusSheet}}));
        FileWorkbookCursor cursor;
        cursor.setFile(path);
        return readModbusSheet(cursor);
    }
    TempDrive drive_;
};

// Headings and setting names match whatever their case and outer spaces, an extra column and an
// empty row do no harm, and the comma at the end of the client list adds no entry.
TEST_F(ModbusSheetReadingTest, SettingsAndDefaults) {
    const ModbusSettings given = read({{" setting ", "VALUE", "Note"},
                                       {" listen ", "[::]:1502", "every interface"},
                                       {},
                                       {"UNIT ID", "5"},
                                       {"Writes", "1"},
                                       {"Allowed clients", "10.0.0.5, 192.168.1.0/24 ,fd00::/8,"}});
    EXPECT_TRUE(given.enabled());
    EXPECT_EQ(given.listen, QStringLiteral("[::]:1502"));
    EXPECT_EQ(given.host, QStringLiteral("::"));
    EXPECT_EQ(given.port, 1502);
    EXPECT_EQ(given.unitId, 5);
    EXPECT_TRUE(given.writes);
    QStringList clients;
    for (const ClientNetwork& network : given.allowedClients) {
        clients << network.text;
    }
    EXPECT_EQ(clients, (QStringList{"10.0.0.5", "192.168.1.0/24", "fd00::/8"}));

    // With only Listen given, the unit id is 1, writes are off, and just the two loopback
    // addresses may connect.
    const ModbusSettings defaults = read({{"Setting", "Value"}, {"Listen", "0.0.0.0:502"}});
    EXPECT_EQ(defaults.unitId, 1);
    EXPECT_FALSE(defaults.writes);
    clients.clear();
    for (const ClientNetwork& network : defaults.allowedClients) {
        clients << network.text;
    }
    EXPECT_EQ(clients, (QStringList{"127.0.0.1", "::1"}));
}

TEST_F(ModbusSheetReadingTest, NoSheetOrEmptyListenIsNoServer) {
    EXPECT_FALSE(read({{"Setting", "Value"}, {"Listen", "0.0.0.0:502"}}, "MQTT").enabled());
    // An empty Listen decides alone: the Writes row next to it does not turn the server on.
    EXPECT_FALSE(read({{"Setting", "Value"}, {"Listen", ""}, {"Writes", "1"}}).enabled());
}

// Data rows are counted from 0 below the heading. `listen` takes row 0 in the cases that use it,
// so the faulty row is 1, or 2 for the repeated setting, where "writes" and "Writes" count as the
// same name.
TEST_F(ModbusSheetReadingTest, ErrorsSayWhatAndWhere) {
    const QStringList listen = {"Listen", "127.0.0.1:1502"};
    const struct {
        SheetRows rows;
        const char* message;
    } cases[] = {
        {{listen, {"Port", "502"}},
         "Bad setting: sheet \"Modbus\", data row 1: unknown setting \"Port\""},
        {{{"Listen", "0.0.0.0"}},
         "Bad setting: sheet \"Modbus\", data row 0, setting \"Listen\": \"0.0.0.0\" is not "
         "HOST:PORT (e.g. 0.0.0.0:502, [::]:502)"},
        {{listen, {"Unit id", "0"}},
         "Bad setting: sheet \"Modbus\", data row 1, setting \"Unit id\": \"0\" is not a unit id "
         "from 1 to 247"},
        {{listen, {"Unit id", "248"}},
         "Bad setting: sheet \"Modbus\", data row 1, setting \"Unit id\": \"248\" is not a unit "
         "id from 1 to 247"},
        {{listen, {"Unit id", "one"}},
         "Type mismatch: column \"Value\", data row 1: \"one\" is not a number"},
        {{listen, {"Writes", "2"}},
         "Bad setting: sheet \"Modbus\", data row 1, setting \"Writes\": \"2\" is not 0 or 1"},
        {{listen, {"Allowed clients", "10.0.0.5, 10.0.0.300"}},
         "Bad setting: sheet \"Modbus\", data row 1, setting \"Allowed clients\": \"10.0.0.5, "
         "10.0.0.300\" holds \"10.0.0.300\", which is no address or network (e.g. 10.0.0.5, "
         "192.168.1.0/24, fd00::/8)"},
        {{listen, {"Allowed clients", " , "}},
         "Bad setting: sheet \"Modbus\", data row 1, setting \"Allowed clients\": \",\" names no "
         "address or network"},
        {{listen, {"writes", "1"}, {"Writes", "0"}},
         "Bad setting: sheet \"Modbus\", data row 2: setting \"Writes\" given a second time"},
    };
    for (const auto& c : cases) {
        // The heading is added here, so the table lists data rows only.
        SheetRows rows = {{"Setting", "Value"}};
        rows.insert(rows.end(), c.rows.begin(), c.rows.end());
        try {
            read(rows);
            // Reached only if the sheet was accepted. An exception of another type is not caught
            // here and fails the test as well.
            ADD_FAILURE() << "no error for " << c.message;
        } catch (const StationError& error) {
            EXPECT_EQ(error.message().toStdString(), c.message);
        }
    }
}

}  // namespace
