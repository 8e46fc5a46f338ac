/*
 * Checks how the plant link settings of a station workbook are read, given defaults and refused.
 * The first tests read whole fixture workbooks through readSettings and look at the settings or at
 * the StationError that comes out. The later ones call the address parser, the default-name makers
 * and the name checks directly, with texts built from UTF-16 units where a literal could not hold
 * them. The two sides meet in the default names, which have to pass the same checks as names typed
 * into the sheet.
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

// Reads the complete station configuration and keeps only its plantLink part. Exceptions pass
// through to the caller, which the error tests depend on.
PlantLinkSettings readSettings(const char* name) {
    FileWorkbookCursor cursor;
    return readStationConfiguration(cursor, fixture(name)).plantLink;
}

TEST(PlantLinkSheetTest, SettingsAndDefaults) {
    const PlantLinkSettings plain = readSettings("mqtt-libreoffice.xls");
    EXPECT_TRUE(plain.enabled());
    EXPECT_EQ(plain.broker, QStringLiteral("mqtt://127.0.0.1:18830"));
    // The broker setting keeps the address as written, while host and tls are the parts taken from
    // it.
    EXPECT_EQ(plain.host, QStringLiteral("127.0.0.1"));
    EXPECT_FALSE(plain.tls);
    // The topic prefix and client id are the defaults made from the process name "Pump station".
    // The client id also holds the machine's host name, so its expected text is put together at
    // run time.
    EXPECT_EQ(plain.topicPrefix, QStringLiteral("quorvanta/Pump station"));
    EXPECT_EQ(plain.clientId,
              QStringLiteral("quorvanta-%1-Pump station").arg(QSysInfo::machineHostName()));
    EXPECT_TRUE(plain.user.isEmpty());
    EXPECT_TRUE(plain.passwordFile.isEmpty());
    EXPECT_TRUE(plain.caFile.isEmpty());
    EXPECT_TRUE(plain.commands);

    const PlantLinkSettings tls = readSettings("mqtts-libreoffice.xls");
    // This workbook's values all differ from those of the plain one, commands included, so a
    // default left in place by mistake would show.
    EXPECT_TRUE(tls.tls);
    EXPECT_EQ(tls.topicPrefix, QStringLiteral("plant/east/pumps"));
    EXPECT_EQ(tls.clientId, QStringLiteral("east-pumps"));
    EXPECT_EQ(tls.user, QStringLiteral("station"));
    EXPECT_EQ(tls.passwordFile, QStringLiteral("c:\\Quorvanta\\mqtt-password"));
    EXPECT_EQ(tls.caFile, QStringLiteral("c:\\Quorvanta\\mqtt-ca.crt"));
    EXPECT_FALSE(tls.commands);
}

TEST(PlantLinkSheetTest, NoSheetOrEmptyBrokerIsNoPlantLink) {
    // Neither workbook is an error: both read normally and give settings that are not enabled.
    EXPECT_FALSE(readSettings("station-libreoffice.xls").enabled());
    EXPECT_FALSE(readSettings("mqtt-empty-broker-libreoffice.xls").enabled());
}

TEST(PlantLinkSheetTest, WorkbookErrorsSayWhatAndWhere) {
    // Commands is read as a number, so "yes" is a type mismatch in column "Value" and not a bad
    // setting. Data rows count from 0 below the header.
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
        // Only the kind and the beginning of the place are compared, so the text after the sheet
        // name may change freely.
        EXPECT_EQ(error.kind(), ErrorKind::ColumnNotFound);
        EXPECT_TRUE(error.where().startsWith(QStringLiteral("column \"Value\" in sheet \"MQTT\"")))
            << error.where().toStdString();
    }
}

// Names MQTT does not allow, read from .xls cells (a lone surrogate as the UTF-16 unit it is).
TEST(PlantLinkSheetTest, NamesMqttDoesNotAllowAreBadSettings) {
    // Shared ending of the messages about forbidden characters. The case of a leading $ has a
    // wording of its own and does not use it.
    const char* const refused = ", which MQTT does not allow";
    const struct {
        const char* fixture;
        const char* setting;
        const char* shown;
        std::string problem;
    } cases[] = {
        {"client-id-noncharacter", "Client id", "rig\\ufdd0",
         "holds the noncharacter U+FDD0" + std::string(refused)},
        {"client-id-fffe", "Client id", "rig\\ufffe",
         "holds the noncharacter U+FFFE" + std::string(refused)},
        {"client-id-control", "Client id", "rig\\x1f",
         "holds the control character \\x1f" + std::string(refused)},
        {"client-id-surrogate", "Client id", "rig\\ud800",
         "holds a lone surrogate \\ud800" + std::string(refused)},
        {"prefix-noncharacter", "Topic prefix", "plant/rig\\ufdd0",
         "holds the noncharacter U+FDD0" + std::string(refused)},
        {"prefix-surrogate", "Topic prefix", "plant/rig\\ud800",
         "holds a lone surrogate \\ud800" + std::string(refused)},
        {"prefix-dollar", "Topic prefix", "$SYS/quorvanta",
         "begins with $, which marks the broker's own topics"},
        {"user-noncharacter", "User", "rig\\ufdd0",
         "holds the noncharacter U+FDD0" + std::string(refused)},
    };
    for (const auto& c : cases) {
        // The case's short name is the middle of the file name: "client-id-fffe" reads
        // mqtt-name-client-id-fffe-xlwt.xls.
        const std::string name = std::string("mqtt-name-") + c.fixture + "-xlwt.xls";
        SCOPED_TRACE(name);
        try {
            readSettings(name.c_str());
            ADD_FAILURE() << "no error";
        } catch (const StationError& error) {
            // Every fixture here must hold the tested setting in data row 2, as the row is fixed
            // in the expected text. The refused character appears in the quoted value as an
            // escape, so the message itself stays printable.
            EXPECT_EQ(error.message().toStdString(),
                      std::string("Bad setting: sheet \"MQTT\", data row 2, setting \"") +
                          c.setting + "\": \"" + c.shown + "\" " + c.problem);
        }
    }
}

// A process name that names a report file but not an MQTT client: the defaults made from it are
// valid.
TEST(PlantLinkSheetTest, ProcessNamesMqttDoesNotAllowMakeValidDefaults) {
    // Both names end up as "rig_": a forbidden character from the process name is replaced,
    // whereas one typed in as a client id is refused by the test above.
    for (const char* name :
         {"mqtt-name-process-noncharacter-xlwt.xls", "mqtt-name-process-fffe-xlwt.xls"}) {
        SCOPED_TRACE(name);
        const PlantLinkSettings settings = readSettings(name);
        EXPECT_EQ(settings.topicPrefix, QStringLiteral("quorvanta/rig_"));
        EXPECT_EQ(settings.clientId,
                  QStringLiteral("quorvanta-%1-rig_").arg(QSysInfo::machineHostName()));
    }
}

struct BrokerCase {
    const char* url;
    // Empty when parseBroker has to refuse the url.
    std::optional<BrokerAddress> address;
};

TEST(PlantLinkSheetTest, BrokerAddresses) {
    // Without a port, mqtt gets 1883 and mqtts 8883. Outer blanks are dropped, "01883" is read as
    // decimal 1883, and [::1] loses its brackets. One closing slash is accepted, but a path, a
    // user part, another scheme or a port above 65535 such as 70000 is not.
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
        // Has to stop the test on a mismatch: if an address came back for a url that should be
        // refused, the lines below would read from an empty optional.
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
    // A slash would add a topic level, and + and # are MQTT wildcards, so each becomes an
    // underscore: "A/B+C#" gives "A_B_C_".
    EXPECT_EQ(defaultTopicPrefix(QStringLiteral("A/B+C#")), QStringLiteral("quorvanta/A_B_C_"));
    // An empty process name still yields one underscore; otherwise the prefix would end in a
    // slash, which topicPrefixProblem refuses.
    EXPECT_EQ(defaultTopicPrefix(QString()), QStringLiteral("quorvanta/_"));
    EXPECT_EQ(defaultClientId(QStringLiteral("pc7"), QStringLiteral("Pumping station")),
              QStringLiteral("quorvanta-pc7-Pumping station"));
}

// A text made of UTF-16 units, so that lone surrogates can be written.
QString units(std::initializer_list<char16_t> text) {
    // The cast works because a QChar is one 16-bit unit like char16_t. The length is passed along,
    // so a 0x0000 unit is kept instead of ending the text. QString copies the units, which matters
    // because the list's storage does not outlive the call.
    return QString(reinterpret_cast<const QChar*>(std::data(text)), qsizetype(text.size()));
}

TEST(PlantLinkSheetTest, DefaultNamesFromNamesMqttRefuses) {
    // One underscore stands for one code point, not for one unit: the pair D83F DFFF is U+1FFFF
    // and gives a single "_", while two lone surrogates give two. The valid pair D83D DE00
    // (U+1F600) stays as it is.
    const struct {
        QString processName;
        QString madeName;  // as it stands in the default prefix and client id
    } cases[] = {
        {units({u'r', u'i', u'g', 0xFDD0}), QStringLiteral("rig_")},
        {units({u'r', 0xFFFE, u'g', 0x0007}), QStringLiteral("r_g_")},
        {units({u'r', 0xD83F, 0xDFFF, u'g'}), QStringLiteral("r_g")},  // U+1FFFF
        {units({u'r', 0xD800, u'g', 0xDC00}), QStringLiteral("r_g_")},
        {units({0x0000, 0x009F}), QStringLiteral("__")},
        {units({u'r', 0xD83D, 0xDE00}), units({u'r', 0xD83D, 0xDE00})},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.madeName.toStdString());
        const QString prefix = defaultTopicPrefix(c.processName);
        const QString clientId = defaultClientId(QStringLiteral("pc7"), c.processName);
        EXPECT_EQ(prefix, QStringLiteral("quorvanta/") + c.madeName);
        EXPECT_EQ(clientId, QStringLiteral("quorvanta-pc7-") + c.madeName);
        // Ties the makers to the checks: if a check gets stricter, the replacement in the default
        // names must follow, or a station without explicit names would get refused ones.
        EXPECT_EQ(topicPrefixProblem(prefix), QString());
        EXPECT_EQ(mqttTextProblem(clientId), QString());
    }
}

TEST(PlantLinkSheetTest, NamesMqttRefuses) {
    const QString allowed;
    const QString refused = QStringLiteral(", which MQTT does not allow");
    // The cases stand on both sides of each limit. U+FDD0 to U+FDEF are refused, but their
    // neighbours FDCF and FDF0 are allowed; the code points ending in FFFE or FFFF are refused
    // beyond the first plane too, so DBFF DFFF is reported as U+10FFFF. Surrogates in the wrong
    // order are both lone, and the first one is named.
    const struct {
        QString text;
        QString problem;
    } cases[] = {
        {QStringLiteral("east-pumps"), allowed},
        {units({u'r', u'i', u'g', 0xFDD0}), "holds the noncharacter U+FDD0" + refused},
        {units({u'r', 0xFDEF}), "holds the noncharacter U+FDEF" + refused},
        {units({u'r', 0xFDCF, 0xFDF0}), allowed},
        {units({u'r', 0xFFFE}), "holds the noncharacter U+FFFE" + refused},
        {units({u'r', 0xFFFF}), "holds the noncharacter U+FFFF" + refused},
        {units({u'r', 0xD83F, 0xDFFE}), "holds the noncharacter U+1FFFE" + refused},
        {units({u'r', 0xDBFF, 0xDFFF}), "holds the noncharacter U+10FFFF" + refused},
        {units({u'r', 0xD83D, 0xDE00, 0xFFFD}), allowed},
        {units({u'r', 0x0000}), "holds the control character \\x00" + refused},
        {units({u'r', 0x0007}), "holds the control character \\x07" + refused},
        {units({u'r', 0x001F}), "holds the control character \\x1f" + refused},
        {units({u'r', 0x007F}), "holds the control character \\x7f" + refused},
        {units({u'r', 0x009F}), "holds the control character \\x9f" + refused},
        {units({u'r', 0x00A0, u' ', u'~'}), allowed},
        {units({u'r', 0xD800, u'g'}), "holds a lone surrogate \\ud800" + refused},
        {units({u'r', 0xDC00}), "holds a lone surrogate \\udc00" + refused},
        {units({0xDE00, 0xD83D}), "holds a lone surrogate \\ude00" + refused},
        {QString(65535, QLatin1Char('a')), allowed},
        {QString(65536, QLatin1Char('a')),
         QStringLiteral("is 65536 bytes long in UTF-8, more than the 65535 it may have")},
        {QString(21845, QChar(0x20AC)), allowed},
        {QString(21846, QChar(0x20AC)),
         QStringLiteral("is 65538 bytes long in UTF-8, more than the 65535 it may have")},
    };
    // The last four cases show that length counts in UTF-8 bytes, not characters: U+20AC takes
    // three, so 21845 of them make exactly 65535 and one more makes 65538. MQTT stores a string's
    // length in two bytes, hence the limit.
    for (const auto& c : cases) {
        // Cut to eight units so that a failing long case does not fill the log.
        SCOPED_TRACE(c.text.left(8).toStdString());
        EXPECT_EQ(mqttTextProblem(c.text), c.problem);
    }
}

TEST(PlantLinkSheetTest, TopicPrefixes) {
    const QString reserved = QStringLiteral("may not hold + or # nor end in /");
    // A $ is refused only as the very first character, so "plant/$east" passes, and a slash only
    // as the last, so "/plant" passes. The limit of 65407 bytes is 128 below the 65535 of other
    // MQTT texts, which leaves that much room for the rest of a topic under the longest prefix.
    const struct {
        QString prefix;
        QString problem;
    } cases[] = {
        {QStringLiteral("plant/east/pumps"), QString()},
        {QStringLiteral("plant/$east"), QString()},
        {QStringLiteral("/plant"), QString()},
        {QStringLiteral("$SYS/quorvanta"),
         QStringLiteral("begins with $, which marks the broker's own topics")},
        {QStringLiteral("$"), QStringLiteral("begins with $, which marks the broker's own topics")},
        {QStringLiteral("plant/+/pumps"), reserved},
        {QStringLiteral("plant#"), reserved},
        {QStringLiteral("plant/"), reserved},
        {units({u'p', 0xFDD0}),
         QStringLiteral("holds the noncharacter U+FDD0, which MQTT does not allow")},
        {QString(65407, QLatin1Char('p')), QString()},
        {QString(65408, QLatin1Char('p')),
         QStringLiteral("is 65408 bytes long in UTF-8, more than the 65407 it may have")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.prefix.left(16).toStdString());
        // The character check applies to prefixes as well, with the same wording that
        // mqttTextProblem gives.
        EXPECT_EQ(topicPrefixProblem(c.prefix), c.problem);
    }
}

}  // namespace
