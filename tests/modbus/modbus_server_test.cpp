/*
 * Runs a real ModbusServer on loopback sockets and checks its replies, its exceptions, whom it
 * disconnects and which switches it asks for. The fixture starts the server with one fixed image,
 * and clients then query it over TCP, either through ModbusClient or as raw bytes where the
 * framing itself is under test. A coil write does not change that image: it comes back as a
 * signal, which a Heard object collects once the test's thread processes events. Tests that need
 * another address or a port already taken build their own server and connect Heard before starting
 * it.
 */
#include "modbus/modbus_server.h"

#include "config/modbus_sheet.h"

#include "modbus_client.h"
#include "wait_until.h"

#include <gtest/gtest.h>

#include <QTest>

#include <memory>

namespace {

using namespace std::chrono_literals;

// `listen` and each entry of `allowed` must parse, since the results are dereferenced unchecked.
// Unit id 17 is the one connectedClient() uses unless told otherwise.
ModbusSettings settingsFor(const QString& listen, bool writes,
                           const QStringList& allowed = {QStringLiteral("127.0.0.1"),
                                                         QStringLiteral("::1")}) {
    ModbusSettings settings;
    settings.listen = listen;
    const std::optional<ListenAddress> address = parseListenAddress(listen);
    settings.host = address->host;
    settings.port = address->port;
    settings.unitId = 17;
    settings.writes = writes;
    for (const QString& network : allowed) {
        settings.allowedClients.push_back(*parseClientNetwork(network));
    }
    return settings;
}

// Manual channels 10-15, as on the demo station.
constexpr std::uint16_t kManual = 0xFC00;

// The values tell fields and byte orders apart: 0xA5C3 and 0x8401 differ in both bytes, and
// lastSeq 0x00012345 must come out as the two registers 0x0001 and 0x2345. In the outputs 0x8401,
// bits 0, 10 and 15 are on, so among the manual channels 10 and 15 start on and 11 to 14 off.
ModbusImage goodImage() {
    ModbusImage image;
    image.inputValid = true;
    image.inputWord = 0xA5C3;
    image.outputWord = 0x8401;
    image.quality = ModbusImage::Good;
    image.trouble = ModbusImage::OutputModuleFailing | ModbusImage::ReportUnwritable;
    image.unacknowledgedAlarms = 3;
    image.activeAlarms = 5;
    image.lastSeq = 0x00012345;
    image.manualChannels = kManual;
    return image;
}

// What a server's signals carried, received on the test's thread as the station receives them:
// queued from the server's threads.
struct Heard {
    // Both lambdas capture `this`, so the object has to stay where it was built. Passing `context`
    // as receiver makes them run on its thread, which is why the lists need no lock.
    explicit Heard(ModbusServer& server) {
        QObject::connect(&server, &ModbusServer::switchRequested, &context,
                         [this](int channel, bool on, const QString& by) {
                             switches.emplace_back(channel, on, by);
                         });
        QObject::connect(&server, &ModbusServer::told, &context,
                         [this](const QString& text) { told << text; });
    }
    // The thread this object was created on decides where the lambdas run, and its destruction
    // ends both connections.
    QObject context;
    std::vector<std::tuple<int, bool, QString>> switches;
    QStringList told;
};

// heard_ is declared after server_ and so destroyed before it: the connections are cut while the
// server still exists.
class ModbusServerTest : public ::testing::Test {
  protected:
    // A server on a free port of 127.0.0.1, unit id 17, started `sinceStart` ago.
    void startServer(bool writes, std::chrono::seconds sinceStart = 0s,
                     const QStringList& allowed = {QStringLiteral("127.0.0.1")},
                     std::chrono::milliseconds idle = ModbusServer::kIdleTimeout) {
        port_ = freeTcpPort();
        server_ = std::make_unique<ModbusServer>(
            settingsFor(QStringLiteral("127.0.0.1:%1").arg(port_), writes, allowed),
            std::chrono::steady_clock::now() - sinceStart, nullptr, idle);
        // Heard connects before start(), so no signal from the server's threads can be missed, and
        // the image is set before start() so that the first request already finds it.
        heard_ = std::make_unique<Heard>(*server_);
        server_->update(goodImage());
        server_->start();
    }

    std::unique_ptr<ModbusClient> connectedClient(int unit = 17) {
        auto client = std::make_unique<ModbusClient>("127.0.0.1", port_, unit);
        // The server starts listening on its own time, so the connect is repeated for up to 10 s
        // instead of being expected to succeed at once.
        EXPECT_TRUE(waitUntil([&] { return client->connect(); }, 10000));
        return client;
    }

    // The switches asked for so far, as (channel, on, by).
    std::vector<std::tuple<int, bool, QString>> switches() {
        // Queued signals reach heard_ only while this thread handles events. Without this call a
        // test polling switches() in a plain loop would see an unchanged list.
        QCoreApplication::processEvents();
        return heard_->switches;
    }

    // A plain connection from `source`, once the server listens.
    int rawConnection(const char* source = "127.0.0.1") {
        int fd = -1;
        // The predicate stores the descriptor as it tests it, so the one that succeeded is the one
        // returned. The caller closes it.
        EXPECT_TRUE(waitUntil([&] { return (fd = connectFrom(source, port_)) >= 0; }, 10000));
        return fd;
    }

    int port_ = 0;
    std::unique_ptr<ModbusServer> server_;
    std::unique_ptr<Heard> heard_;
};

// Reads the three served tables whole, then a slice of two of them, to show that a start address
// other than 0 picks the right bits and registers.
TEST_F(ModbusServerTest, EveryBitAndRegisterOfTheMap) {
    startServer(false, 70000s);  // past 65535 s, so both words of the time count
    auto client = connectedClient();

    const ModbusClient::Bits coils = client->readCoils(0, 16);
    const ModbusClient::Bits inputs = client->readDiscreteInputs(0, 16);
    ASSERT_EQ(coils.error, 0) << modbus_strerror(coils.error);
    ASSERT_EQ(inputs.error, 0) << modbus_strerror(inputs.error);
    for (int i = 0; i < 16; ++i) {
        EXPECT_EQ(coils.values[i], (0x8401 >> i) & 1) << "coil " << i;
        EXPECT_EQ(inputs.values[i], (0xA5C3 >> i) & 1) << "discrete input " << i;
    }
    const ModbusClient::Words registers = client->readInputRegisters(0, 10);
    ASSERT_EQ(registers.error, 0) << modbus_strerror(registers.error);
    // Seconds since the start as two registers: 70000 is 1 * 65536 + 4464, so register 6 holds 1
    // and register 7 at least 4464. The 100 s above the lower bound leave room for a slow run.
    const std::uint32_t seconds = (std::uint32_t(registers.values[6]) << 16) | registers.values[7];
    EXPECT_GE(seconds, 70000u);
    EXPECT_LT(seconds, 70100u);
    EXPECT_EQ(registers.values[6], 1) << "the high word first";
    // Registers 6 and 7 are copied from the reply, because the time moves on and was checked by
    // range above. The others are fixed by goodImage(), with 0b1010 for its two trouble flags.
    const std::vector<std::uint16_t> expected = {
        0xA5C3, 0x8401, 1, 0b1010, 3, 5, registers.values[6], registers.values[7], 0x0001, 0x2345};
    EXPECT_EQ(registers.values, expected);
    // A part of the map, where it starts.
    EXPECT_EQ(client->readInputRegisters(8, 2).values, (std::vector<std::uint16_t>{1, 0x2345}));
    EXPECT_EQ(client->readDiscreteInputs(15, 1).values, std::vector<std::uint8_t>{1});
}

TEST_F(ModbusServerTest, WhatIsNotInTheMapGetsItsStandardException) {
    startServer(false);
    auto client = connectedClient();
    // The requests are sent while this table is being filled, in the order written. The ranges
    // that overrun do so by one: coils 10 to 16 where the last is 15, registers 9 and 10 where the
    // last is 9.
    const struct {
        const char* what;
        int error;
        int expected;
    } cases[] = {
        {"holding registers", client->readHoldingRegisters(0, 1).error, EMBXILFUN},
        {"a register write", modbus_write_register(client->context(), 0, 1) == 1 ? 0 : errno,
         EMBXILFUN},
        {"a coil write with Writes 0", client->writeCoil(12, true), EMBXILFUN},
        {"coils past the map", client->readCoils(10, 7).error, EMBXILADD},
        {"discrete input 16", client->readDiscreteInputs(16, 1).error, EMBXILADD},
        {"input register 10", client->readInputRegisters(9, 2).error, EMBXILADD},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(c.error, c.expected) << c.what << ": " << modbus_strerror(c.error);
    }
    EXPECT_TRUE(switches().empty());

    // An image without a valid input reading makes discrete inputs answer with a device failure,
    // while coils are still served from the same image.
    ModbusImage beforeFirstRead = goodImage();
    beforeFirstRead.inputValid = false;
    server_->update(beforeFirstRead);
    EXPECT_EQ(client->readDiscreteInputs(0, 16).error, EMBXSFAIL);
    EXPECT_EQ(client->readCoils(0, 16).error, 0) << "the outputs are known before any read";
}

TEST_F(ModbusServerTest, WritesSwitchOnlyManualCoilsThatDiffer) {
    startServer(true);
    auto client = connectedClient();
    const QString by = QStringLiteral("modbus 127.0.0.1");

    // Channel 12 is manual and off in the image, so this is the only one of the five writes that
    // may ask for a switch.
    EXPECT_EQ(client->writeCoil(12, true), 0);
    EXPECT_EQ(client->writeCoil(15, true), 0) << "already on: answered, nothing switched";
    EXPECT_EQ(client->writeCoil(3, true), EMBXILADD) << "an automatic channel";
    EXPECT_EQ(client->writeCoils(9, {1, 1}), EMBXILADD) << "one automatic channel among them";
    EXPECT_EQ(client->writeCoils(16, {1}), EMBXILADD) << "past the map";
    // The replies can arrive before the queued signal does, hence the wait. A switch wrongly
    // raised by one of the refused writes would also upset the full list compared at the end.
    EXPECT_TRUE(QTest::qWaitFor([&] { return switches().size() == 1; }, 5000));
    EXPECT_EQ(switches(), (std::vector<std::tuple<int, bool, QString>>{{12, true, by}}));
    EXPECT_EQ(client->readCoils(12, 1).values, std::vector<std::uint8_t>{0})
        << "the image is the station's: unchanged until the station has switched";

    // 10 goes off, 11 on, 12 off again, 13 stays off; then 15 off.
    EXPECT_EQ(client->writeCoils(10, {0, 1, 0, 0}), 0);
    EXPECT_EQ(client->writeCoil(15, false), 0);
    // Coil 12 still reads off in the image, yet writing 0 to it asks for a switch, because the
    // earlier request to turn it on counts. Coil 13 is off with nothing asked before, so it adds
    // none: one earlier switch, three from the group and one for 15 make five.
    EXPECT_TRUE(QTest::qWaitFor([&] { return switches().size() == 5; }, 5000));
    EXPECT_EQ(
        switches(),
        (std::vector<std::tuple<int, bool, QString>>{
            {12, true, by}, {10, false, by}, {11, true, by}, {12, false, by}, {15, false, by}}));
}

TEST_F(ModbusServerTest, ThisUnitZeroAnd255AreAnsweredOthersNot) {
    startServer(false);
    auto client = connectedClient();
    for (const int unit : {17, 0, 255}) {
        client->setUnit(unit);
        EXPECT_EQ(client->readInputRegisters(0, 1).error, 0) << "unit " << unit;
    }
    // Silence is the expected outcome for the next three units, and each costs a full timeout, so
    // it is kept short.
    client->setResponseTimeoutMs(300);
    for (const int unit : {1, 16, 247}) {
        client->setUnit(unit);
        EXPECT_EQ(client->readInputRegisters(0, 1).error, ETIMEDOUT) << "unit " << unit;
    }
    client->setUnit(17);
    // Discards whatever may still be waiting on the socket, so that the next read is matched with
    // its own reply.
    modbus_flush(client->context());
    EXPECT_EQ(client->readInputRegisters(0, 1).values, std::vector<std::uint16_t>{0xA5C3})
        << "the connection stays";
}

TEST_F(ModbusServerTest, ClientsNotAllowedAreDroppedAtOnce) {
    startServer(false, 0s, {QStringLiteral("127.0.0.1"), QStringLiteral("10.0.0.0/8")});
    auto allowed = connectedClient();
    const int refused = rawConnection("127.0.0.2");
    EXPECT_TRUE(closedByPeer(refused, 5000));
    close(refused);
    EXPECT_EQ(allowed->readInputRegisters(0, 1).error, 0);
}

TEST_F(ModbusServerTest, SixteenClientsAtATime) {
    startServer(false);
    std::vector<std::unique_ptr<ModbusClient>> clients;
    for (int i = 0; i < ModbusServer::kMaxClients; ++i) {
        clients.push_back(connectedClient());
        // A completed connect may only mean that the kernel has queued the connection. An answered
        // read proves that the server has taken this client and that it fills a place.
        ASSERT_EQ(clients.back()->readInputRegisters(0, 1).error, 0) << "client " << i;
    }
    const int seventeenth = rawConnection();
    EXPECT_TRUE(closedByPeer(seventeenth, 5000));
    close(seventeenth);

    clients.erase(clients.begin());
    // The server sees the departure on its own thread; a newcomer is served once it has.
    EXPECT_TRUE(waitUntil(
        [&] {
            // Each try needs a new client, since one turned away at the limit has lost its
            // connection. The 500 ms timeout lets many tries fit into the 10 s.
            auto newcomer = std::make_unique<ModbusClient>("127.0.0.1", port_, 17);
            newcomer->setResponseTimeoutMs(500);
            return newcomer->connect() && newcomer->readInputRegisters(0, 1).error == 0;
        },
        10000));
}

TEST_F(ModbusServerTest, ASilentClientIsDisconnected) {
    startServer(false, 0s, {QStringLiteral("127.0.0.1")}, 300ms);
    // Sends nothing at all, so only the 300 ms idle limit given above can end the connection.
    const int silent = rawConnection();
    EXPECT_TRUE(closedByPeer(silent, 10000));
    close(silent);
}

TEST_F(ModbusServerTest, AListenFailureIsToldAndRetried) {
    port_ = freeTcpPort();
    QTcpServer holder;
    // Holding the port before the server exists makes its first attempt to listen fail for
    // certain.
    ASSERT_TRUE(holder.listen(QHostAddress::LocalHost, quint16(port_)));
    const QString listen = QStringLiteral("127.0.0.1:%1").arg(port_);
    EXPECT_EQ(ModbusServer::listenProblem(settingsFor(listen, false)),
              QStringLiteral("Address already in use"));

    // The last argument shortens the retry interval to 200 ms. In whole seconds that is 0, hence
    // the "every 0 s" in the expected message.
    ModbusServer server(settingsFor(listen, false), std::chrono::steady_clock::now(), nullptr,
                        ModbusServer::kIdleTimeout, 200ms);
    Heard heard(server);
    server.start();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !heard.told.isEmpty(); }, 10000));
    // Long enough for about three more failed tries, none of which may add a message.
    QTest::qWait(600);
    EXPECT_EQ(heard.told, QStringList{QStringLiteral("Modbus TCP: cannot listen on %1: Address "
                                                     "already in use; trying again every 0 s")
                                          .arg(listen)})
        << "told once, not at every try";

    // Frees the port, so that a later retry succeeds and the second message appears without a
    // restart.
    holder.close();
    ASSERT_TRUE(QTest::qWaitFor([&] { return heard.told.size() == 2; }, 10000));
    EXPECT_EQ(heard.told[1], QStringLiteral("Modbus TCP: listening on %1").arg(listen));
    ModbusClient client("127.0.0.1", port_, 17);
    EXPECT_TRUE(client.connect());
    // No image was given to this server, and input registers are answered all the same.
    EXPECT_EQ(client.readInputRegisters(0, 1).error, 0);
    EXPECT_TRUE(ModbusServer::listenProblem(
                    settingsFor(QStringLiteral("127.0.0.1:%1").arg(freeTcpPort()), false))
                    .isEmpty());
}

TEST_F(ModbusServerTest, IPv6ClientsAreNamedByTheirAddress) {
    port_ = freeTcpPort();
    ModbusServer server(
        settingsFor(QStringLiteral("[::1]:%1").arg(port_), true, {QStringLiteral("::1/128")}),
        std::chrono::steady_clock::now());
    Heard heard(server);
    server.update(goodImage());
    server.start();
    ModbusClient client("::1", port_, 17);
    ASSERT_TRUE(waitUntil([&] { return client.connect(); }, 10000));
    // Channel 13 is manual and off, so the write raises a switch whose `by` carries the client's
    // address, without the brackets that the listen setting needs.
    EXPECT_EQ(client.writeCoil(13, true), 0);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !heard.switches.empty(); }, 5000));
    EXPECT_EQ(std::get<2>(heard.switches[0]), QStringLiteral("modbus ::1"));
}

TEST_F(ModbusServerTest, AFrameWhoseLengthDisagreesEndsTheConnection) {
    startServer(true);
    // A read of one input register claiming two more bytes, which are a coil write's start: a
    // server reading on after it would take them as the next request.
    const int fd = rawConnection();
    // Sets coil 12 (0x0C) on. It is manual and off, so the write would show up as a switch if the
    // server ever carried it out.
    const QByteArray write = frame(QByteArray("\x05\x00\x0C\xFF\x00", 5));
    // The unit id and the five PDU bytes make a length of 6, but the header claims 8. The two
    // filler bytes make up the difference, so the complete write frame behind them starts exactly
    // where a server trusting the 8 would look for its next request.
    exchange(fd, frame(QByteArray("\x04\x00\x00\x00\x01", 5), 8) + write.left(2) + write);
    EXPECT_TRUE(closedByPeer(fd, 5000));
    close(fd);
    EXPECT_TRUE(switches().empty());

    // An unknown function's data is read past: exception 01 and the connection goes on.
    const int other = rawConnection();
    // mid(7) drops the MBAP header of seven bytes and leaves the PDU: 0x2B with the exception bit
    // is 0xAB, followed by code 01.
    EXPECT_EQ(exchange(other, frame(QByteArray("\x2B\x0E\x01\x00", 4))).mid(7),
              QByteArray("\xAB\x01", 2));
    EXPECT_EQ(exchange(other, frame(QByteArray("\x04\x00\x00\x00\x01", 5))).mid(7),
              QByteArray("\x04\x02\xA5\xC3", 4));
    close(other);
}

// Every function code on one connection: the three reads served, and for every other code
// exception 01 under the code with its exception bit set (a code of 0x80 and above has it
// already), the transaction echoed and the connection kept.
TEST_F(ModbusServerTest, EveryFunctionCodeIsAnsweredAsItsOwn) {
    startServer(false);
    // Bits are packed from the lowest address up, so the outputs 0x8401 travel as 01 84, whereas a
    // register goes high byte first and the inputs read A5 C3.
    const std::map<int, QByteArray> served{
        {0x01, QByteArray("\x01\x02\x01\x84", 4)},
        {0x02, QByteArray("\x02\x02\xC3\xA5", 4)},
        {0x04, QByteArray("\x04\x02\xA5\xC3", 4)},
    };
    const int fd = rawConnection();
    for (int function = 0; function <= 0xFF; ++function) {
        SCOPED_TRACE(function);
        const QByteArray pdu = requestOfFunction(function);
        const auto answer = served.find(function);
        const QByteArray expected =
            answer != served.end() ? answer->second
                                   : QByteArray(1, char(function | 0x80)) + QByteArray(1, '\x01');
        // A different transaction for each code, 0x5A00 to 0x5AFF, so a late or repeated reply to
        // an earlier request cannot pass for the current one.
        const int transaction = 0x5A00 + function;
        ASSERT_EQ(exchange(fd, frame(pdu, -1, transaction)).toHex(' ').toStdString(),
                  frame(expected, -1, transaction).toHex(' ').toStdString());
    }
    close(fd);
    EXPECT_TRUE(switches().empty());
}

}  // namespace
