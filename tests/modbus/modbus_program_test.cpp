// The real `quorvanta` program as a Modbus TCP server, against the simulated modules of
// `quorvanta-sim`, asked by two independent clients: mbpoll and pymodbus.

#include "modbus_client.h"
#include "modbus_station.h"
#include "modbus_tools.h"
#include "mosquitto_broker.h"
#include "simulator_process.h"
#include "station_program.h"
#include "wait_until.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QThread>

#include <functional>
#include <map>
#include <memory>

namespace {

// The sixteen bits of `word`, bit 0 first, as the clients' answers write them.
QString bitsOf(std::uint16_t word) {
    // 0x0003 gives "1 1" followed by fourteen zeros.
    QStringList bits;
    for (int i = 0; i < 16; ++i) {
        bits << QString::number((word >> i) & 1u);
    }
    return bits.join(QLatin1Char(' '));
}

// "A5C3" gives 42435; text that is not hexadecimal gives 0.
std::uint16_t wordOf(const QString& hex) {
    return std::uint16_t(hex.toUInt(nullptr, 16));
}

// Each field has a default, so a test names only what it changes.
struct StationOptions {
    QString faultBeforeStart = {};
    QString broker = {};                               // on the MQTT sheet
    bool portTaken = false;                            // by another program when the station starts
    QString listenHost = QStringLiteral("127.0.0.1");  // on a free port
    QString allowedClients = {};                       // the default when empty
};

// The parameter is the client program that asks the station, so a test written once runs with each
// tool its suite is instantiated for.
class ModbusProgramTest : public ::testing::TestWithParam<ModbusTool> {
  protected:
    // The demo station with a Modbus sheet on a free port, started against the simulator.
    void startStation(const char* writes, const StationOptions& options = {}) {
        ASSERT_TRUE(drive_.isValid());
        ASSERT_TRUE(copyDemoStation(drive_.path()));
        port_ = freeTcpPort();
        SheetRows settings{{"Listen", QStringLiteral("%1:%2").arg(options.listenHost).arg(port_)},
                           {"Writes", writes}};
        if (!options.allowedClients.isEmpty()) {
            settings.push_back({"Allowed clients", options.allowedClients});
        }
        ASSERT_TRUE(installModbusWorkbook(drive_.path(), settings, options.broker));
        // The port is taken before the station starts, so that its first attempt to listen fails.
        if (options.portTaken) {
            ASSERT_TRUE(otherProgram_.listen(QHostAddress::LocalHost, quint16(port_)));
        }
        ASSERT_TRUE(simulator_.start({QStringLiteral("--input-checksum")}));
        // Set between the start of the simulator and that of the station, so that the very first
        // read already meets the fault.
        if (!options.faultBeforeStart.isEmpty()) {
            ASSERT_EQ(simulator_.command(options.faultBeforeStart), QStringLiteral("ok"));
        }
        station_ = std::make_unique<StationProgram>(drive_.path(), simulator_.line());
        ASSERT_TRUE(station_->listens()) << "the station did not listen";
        ASSERT_EQ(station_->ask("start"), QStringLiteral("ok"));
        // With the port taken there is no server to wait for. Otherwise any answer but
        // "disconnected" will do, even an exception, since it shows that the server is up.
        if (!options.portTaken) {
            ASSERT_TRUE(waitUntil([&] { return ask({"registers:0:1"})[0] != "disconnected"; }))
                << "the station's Modbus server does not answer";
        }
    }

    // Gives one answer for each request, in a list; askOne takes the first.
    QStringList ask(const QStringList& requests) { return askModbus(GetParam(), port_, requests); }
    QString askOne(const QString& request) { return ask({request})[0]; }

    // Waits until `request` is answered `answer`; false, with the last answer, if it never is.
    ::testing::AssertionResult becomes(const QString& request, const QString& answer) {
        // The predicate stores each answer as it compares it, so the message can show the last
        // one.
        QString last;
        if (waitUntil([&] { return (last = askOne(request)) == answer; })) {
            return ::testing::AssertionSuccess();
        }
        return ::testing::AssertionFailure()
               << request.toStdString() << " answered \"" << last.toStdString() << "\", not \""
               << answer.toStdString() << "\"";
    }

    // Asks for "outputs?", for example, and drops the first word of the reply; callers read the
    // rest as hexadecimal.
    QString simulatorWord(const char* which) {
        return simulator_.command(QString::fromLatin1(which) + QLatin1Char('?')).section(' ', 1);
    }

    QStringList reportEntries() const {
        QFile file(drive_.filePath(QStringLiteral("Quorvanta/Pumping station.txt")));
        QStringList entries;
        if (file.open(QIODevice::ReadOnly)) {
            for (const QString& line :
                 QString::fromLocal8Bit(file.readAll()).split(QStringLiteral("\r\n"))) {
                // An entry has at least two separators: "date | time | text" gives "text". The
                // text may hold " | " itself, since section() keeps everything from the third part
                // on. The heading is left out, and a report that cannot be opened gives an empty
                // list.
                if (line.count(QStringLiteral(" | ")) >= 2 && !line.startsWith(u"Date |")) {
                    entries << line.section(QStringLiteral(" | "), 2);
                }
            }
        }
        return entries;
    }

    bool reportHasEntry(const QString& text) const { return reportEntries().contains(text); }

    // Members are destroyed from the last to the first, so the station goes before the simulator
    // it talks to, and both before the folder they use.
    QTemporaryDir drive_;
    QTcpServer otherProgram_;
    int port_ = 0;
    SimulatorProcess simulator_;
    std::unique_ptr<StationProgram> station_;
};

TEST_P(ModbusProgramTest, EveryBitAndRegisterMatchesTheSimulator) {
    startStation("0");
    // The demo's alarm channels 4, 6 and 7 alarm at 1: A5C3 sets 6 and 7, and 0F0F leaves them
    // returned to normal, still unacknowledged.
    const struct {
        const char* inputs;
        QStringList alarms;  // unacknowledged, active
    } steps[] = {{"A5C3", {"2", "2"}}, {"0F0F", {"2", "0"}}};
    // The steps depend on their order: the two alarms still unacknowledged in the second were
    // raised by the first.
    for (const auto& [inputs, alarms] : steps) {
        SCOPED_TRACE(inputs);
        ASSERT_EQ(simulator_.command(QStringLiteral("inputs %1").arg(QLatin1String(inputs))),
                  QStringLiteral("ok"));
        const std::uint16_t word = wordOf(QLatin1String(inputs));
        ASSERT_TRUE(becomes("inputs:0:16", bitsOf(word)));
        // The automatic channels' outputs follow their inputs at the simulator.
        ASSERT_TRUE(waitUntil(
            [&] { return ask({"coils:0:16"})[0] == bitsOf(wordOf(simulatorWord("outputs"))); }));
        // Read again after the wait, when coils and simulator agree, and used for the output
        // register below.
        const std::uint16_t outputs = wordOf(simulatorWord("outputs"));
        // 07F3 has bits 0, 1 and 4 to 10 set. Under it A5C3 leaves 05C3 and 0F0F leaves 0703; the
        // other channels need not follow their inputs.
        EXPECT_EQ(outputs & 0x07F3, word & 0x07F3) << "automatic channels 0, 1, 4-10";

        const QStringList registers = askOne("registers:0:10").split(QLatin1Char(' '));
        // An ASSERT, because an exception answer would split into fewer parts than are indexed
        // below.
        ASSERT_EQ(registers.size(), 10);
        EXPECT_EQ(registers[0].toUInt(), word) << "the input word";
        EXPECT_EQ(registers[1].toUInt(), outputs) << "the output word";
        EXPECT_EQ(registers[2], QStringLiteral("1")) << "quality good";
        EXPECT_EQ(registers[3], QStringLiteral("0")) << "no trouble";
        EXPECT_EQ(registers.mid(4, 2), alarms) << "alarms unacknowledged, active";
        // The high word comes first: 0 and 45 are 45 s. With the words exchanged, 1 s would read
        // as 65536 and break the bound.
        const unsigned seconds = registers[6].toUInt() * 65536 + registers[7].toUInt();
        EXPECT_LT(seconds, 600u) << "seconds since Start";
        EXPECT_EQ(registers.mid(8, 2), (QStringList{"0", "0"})) << "no plant link: seq 0";
    }
    // Exception 1 is an illegal function, 2 an illegal address. The second request covers
    // registers 5 to 10, and the map ends at 9.
    EXPECT_EQ(askOne("holding:0:1"), QStringLiteral("exception 1"));
    EXPECT_EQ(askOne("registers:5:6"), QStringLiteral("exception 2"));
}

TEST_P(ModbusProgramTest, ACoilWriteIsTheManualButton) {
    startStation("1");
    EXPECT_EQ(askOne("write:12:1"), QStringLiteral("ok"));
    // The answer to the write may come before the output module has switched, so the simulator is
    // polled for bit 12.
    EXPECT_TRUE(waitUntil([&] { return (wordOf(simulatorWord("outputs")) & (1u << 12)) != 0; }))
        << "output 12 at the simulator";
    EXPECT_TRUE(waitUntil(
        [&] { return reportHasEntry(QStringLiteral("Flush On (by modbus 127.0.0.1)")); }));

    // Two coils in one request, 13 and 14, both on; 6000 is just those two bits.
    EXPECT_EQ(askOne("writes:13:11"), QStringLiteral("ok"));
    EXPECT_TRUE(waitUntil([&] { return (wordOf(simulatorWord("outputs")) & 0x6000) == 0x6000; }));
    EXPECT_TRUE(waitUntil(
        [&] { return reportHasEntry(QStringLiteral("Yard lights On (by modbus 127.0.0.1)")); }));
    EXPECT_TRUE(becomes("coils:12:3", QStringLiteral("1 1 1")));

    EXPECT_EQ(askOne("write:0:1"), QStringLiteral("exception 2")) << "an automatic channel";
    EXPECT_EQ(askOne("write:15:1"), QStringLiteral("exception 2")) << "a channel neither way";
    EXPECT_EQ(askOne("write:16:1"), QStringLiteral("exception 2")) << "past the map";
    // 8001 is bits 15 and 0, the refused channels within the word: neither may have switched.
    EXPECT_EQ(simulatorWord("outputs").toUInt(nullptr, 16) & 0x8001, 0u);
}

TEST_P(ModbusProgramTest, WritesZeroRefusesEveryWrite) {
    startStation("0");
    // The test above switches coil 12 when writes are on, so this refusal comes from the setting
    // and not from the address.
    EXPECT_EQ(askOne("write:12:1"), QStringLiteral("exception 1"));
    EXPECT_EQ(askOne("writes:12:11"), QStringLiteral("exception 1"));
    EXPECT_EQ(askOne("coils:12:1"), QStringLiteral("0"));
    EXPECT_EQ(wordOf(simulatorWord("outputs")) & (1u << 12), 0u);
}

TEST_P(ModbusProgramTest, QualityAndTroubleFollowASilencedInputModule) {
    startStation("0");
    ASSERT_EQ(simulator_.command(QStringLiteral("inputs 0003")), QStringLiteral("ok"));
    // Input word 3, output word 3 as channels 0 and 1 follow their inputs, quality 1, trouble 0.
    ASSERT_TRUE(becomes("registers:0:4", QStringLiteral("3 3 1 0")));

    ASSERT_EQ(simulator_.command(QStringLiteral("fault input silent")), QStringLiteral("ok"));
    EXPECT_TRUE(becomes("registers:2:2", QStringLiteral("2 1"))) << "stale, input module failing";
    // Stale inputs are still answered with their last values; it is the quality register that
    // tells a client not to rely on them.
    EXPECT_EQ(askOne("inputs:0:2"), QStringLiteral("1 1")) << "the inputs as last read";

    ASSERT_EQ(simulator_.command(QStringLiteral("fault input none")), QStringLiteral("ok"));
    EXPECT_TRUE(becomes("registers:2:2", QStringLiteral("1 0")));
}

TEST_P(ModbusProgramTest, BeforeTheFirstGoodReadTheInputsAreAnException) {
    startStation("0", {.faultBeforeStart = QStringLiteral("fault input silent")});
    // Exception 4 is a device failure. Unlike in the test above there is no earlier value to give,
    // and quality is 0 instead of 2.
    EXPECT_EQ(askOne("inputs:0:16"), QStringLiteral("exception 4"));
    EXPECT_EQ(askOne("registers:2:2"), QStringLiteral("0 1")) << "quality unknown";
    ASSERT_EQ(simulator_.command(QStringLiteral("fault input none")), QStringLiteral("ok"));
    // Good quality has to come first: until a read has succeeded, the inputs would still answer
    // with the exception.
    EXPECT_TRUE(becomes("registers:2:2", QStringLiteral("1 0")));
    EXPECT_EQ(askOne("inputs:0:16"), bitsOf(0));
}

// Runs each test once for each tool. The name becomes part of the test's name, so toolName may
// give only letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(Clients, ModbusProgramTest,
                         ::testing::Values(ModbusTool::Mbpoll, ModbusTool::Pymodbus),
                         [](const auto& info) { return std::string(toolName(info.param)); });

// What needs one client only: pymodbus.
class ModbusStationTest : public ModbusProgramTest {};

// mbpoll cannot choose its source address; pymodbus and a plain socket can.
TEST_P(ModbusStationTest, AClientFromARefusedAddressIsDropped) {
    startStation("1");
    EXPECT_EQ(askModbus(ModbusTool::Pymodbus, port_, {"write:12:1"}, 1, "127.0.0.2"),
              QStringList{"disconnected"});
    const int fd = connectFrom("127.0.0.2", port_);
    // The connection itself succeeds; the refusal shows only afterwards, when the server closes
    // it.
    ASSERT_GE(fd, 0);
    EXPECT_TRUE(closedByPeer(fd, 5000));
    close(fd);
    EXPECT_EQ(askOne("coils:12:1"), QStringLiteral("0")) << "nothing switched";
}

TEST_P(ModbusStationTest, AnAddressInUseIsToldAndTriedAgain) {
    startStation("0", {.portTaken = true});
    const QString listen = QStringLiteral("127.0.0.1:%1").arg(port_);
    EXPECT_TRUE(waitUntil([&] {
        return station_->ask("status") ==
               QStringLiteral(
                   "Modbus TCP: cannot listen on %1: Address already in use; trying "
                   "again every 10 s")
                   .arg(listen);
    })) << station_->ask("status").toStdString();
    // The station notices the free port on its next attempt, up to 10 s later, so the wait below
    // has to outlast that interval.
    otherProgram_.close();
    EXPECT_TRUE(waitUntil([&] {
        return station_->ask("status") == QStringLiteral("Modbus TCP: listening on %1").arg(listen);
    })) << station_->ask("status").toStdString();
    // Quality is good at once, so the modules were being read while the server could not listen.
    EXPECT_EQ(askOne("registers:2:1"), QStringLiteral("1"));
}

TEST_P(ModbusStationTest, ThePlantLinksTroubleBitAndLastSeq) {
    // The broker comes first because its address goes into the workbook.
    MosquittoBroker broker;
    startStation("0", {.broker = broker.url()});
    EXPECT_TRUE(becomes("registers:3:1", QStringLiteral("0"))) << "connected";
    // A new station folder numbers its events from 1, one for each report entry.
    EXPECT_TRUE(waitUntil([&] {
        // The number takes two registers, high word first: four entries read "0 4". An answer such
        // as "exception 4" also has two parts, so the first is checked to be "0".
        const QStringList seq = askOne("registers:8:2").split(QLatin1Char(' '));
        return seq.size() == 2 && seq[0] == QLatin1String("0") &&
               seq[1].toInt() == reportEntries().size();
    })) << askOne("registers:8:2").toStdString()
        << " for " << reportEntries().size() << " entries";
    broker.stop();
    // The trouble register is a sum of bits: 1 was the input module in the tests above, 4 is the
    // plant link, and 8 is the report in the next test.
    EXPECT_TRUE(becomes("registers:3:1", QStringLiteral("4"))) << "configured, not connected";
}

TEST_P(ModbusStationTest, TheReportsTroubleBit) {
    startStation("0");
    ASSERT_TRUE(becomes("registers:3:1", QStringLiteral("0")));
    // A folder where the report was: the entries wait until it is a file again, or gone.
    const QString report = drive_.filePath(QStringLiteral("Quorvanta/Pumping station.txt"));
    ASSERT_TRUE(QFile::remove(report));
    ASSERT_TRUE(QDir().mkdir(report));
    // A changed input makes an entry due; the attempt to write it is what brings out the fault.
    ASSERT_EQ(simulator_.command(QStringLiteral("input 12 1")), QStringLiteral("ok"));
    EXPECT_TRUE(becomes("registers:3:1", QStringLiteral("8"))) << "the report cannot be written";
    ASSERT_TRUE(QDir().rmdir(report));
    EXPECT_TRUE(becomes("registers:3:1", QStringLiteral("0")));
    // The entry made during the fault was kept and is in the new report by the time the bit
    // clears.
    EXPECT_TRUE(reportHasEntry(QStringLiteral("Flushing")));
}

// What was tried from outside and held, each on a station that listens on every IPv6 and IPv4
// address and allows 127.0.0.1 alone (so that an IPv4 client arrives in the mapped form): after
// each the station answers, and nothing has switched.
TEST_P(ModbusStationTest, AttacksThatHeldKeepHolding) {
    startStation(
        "1", {.listenHost = QStringLiteral("[::]"), .allowedClients = QStringLiteral("127.0.0.1")});
    // What the coils must read again after each row of the table.
    const QString coils = askOne("coils:0:16");
    const auto rawConnection = [&] {
        int fd = -1;
        EXPECT_TRUE(waitUntil([&] { return (fd = connectFrom("127.0.0.1", port_)) >= 0; }));
        return fd;
    };
    // Unit 255, "whoever is at the other end".
    const auto toStation = [](const QByteArray& pdu, int lengthField = -1, int transaction = 1) {
        return frame(pdu, lengthField, transaction, 255);
    };
    // Function 5, coil 12 (000C), FF00 for on: a valid request that would switch Flush. Should one
    // of the rows get it carried out, the coils and the report would show it.
    const QByteArray flushOn = toStation(QByteArray("\x05\x00\x0C\xFF\x00", 5));
    // Function 2, 16 inputs from 0. Its answer is 11 bytes: a header of 7, the function, the byte
    // count and 2 bytes of bits.
    const QByteArray readInputs = toStation(QByteArray("\x02\x00\x00\x00\x10", 5));
    const struct {
        const char* what;
        std::function<void()> attack;
    } attacks[] = {
        {"malformed frames, each ending its connection",
         [&] {
             // In order: a protocol number other than 0; a length of 0; a length of 1, which
             // leaves no PDU; a length of FFFF; a read that claims 8 bytes but has 6, so that it
             // reaches into the write behind it; a write cut off after 9 of its 12 bytes; and 64
             // bytes of FF.
             const QByteArray frames[] = {
                 QByteArray("\x00\x07\x12\x34\x00\x06\x11\x05\x00\x0C\xFF\x00", 12),
                 QByteArray("\x00\x01\x00\x00\x00\x00\x11", 7),
                 QByteArray("\x00\x01\x00\x00\x00\x01\x11", 7),
                 toStation(QByteArray("\x05\x00\x0C\xFF\x00\x00\x00", 7), 0xFFFF),
                 toStation(QByteArray("\x02\x00\x00\x00\x10", 5), 8) + flushOn,
                 flushOn.left(9),
                 QByteArray(64, '\xFF'),
             };
             // A new connection for each frame, since the server is expected to close the one
             // before.
             for (const QByteArray& bytes : frames) {
                 SCOPED_TRACE(bytes.toHex(' ').toStdString());
                 const int fd = rawConnection();
                 send(fd, bytes.constData(), std::size_t(bytes.size()), MSG_NOSIGNAL);
                 EXPECT_TRUE(closedByPeer(fd, 5000));
                 close(fd);
             }
         }},
        {"every function code on one connection, the writes to an automatic coil",
         [&] {
             // The requests of requestOfFunction for 05 and 0F are aimed at coil 12, which would
             // switch with writes on. These replace them with coil 0, an automatic one that must
             // be refused.
             const std::map<int, QByteArray> writesToCoil0{
                 {0x05, QByteArray("\x05\x00\x00\xFF\x00", 5)},
                 {0x0F, QByteArray("\x0F\x00\x00\x00\x01\x01\x01", 7)},
             };
             // All 256 codes share one connection, so a code that made the server close it would
             // fail the next exchange.
             const int fd = rawConnection();
             for (int function = 0; function <= 0xFF; ++function) {
                 SCOPED_TRACE(function);
                 const auto write = writesToCoil0.find(function);
                 const QByteArray pdu =
                     write != writesToCoil0.end() ? write->second : requestOfFunction(function);
                 // The function doubles as the transaction number, which ties each reply to its
                 // own request.
                 const QByteArray reply = exchange(fd, toStation(pdu, -1, function));
                 // The shortest reply is an exception: a header of 7, the function and the code.
                 ASSERT_GE(reply.size(), 9);
                 EXPECT_EQ(reply.left(2), toStation({}, -1, function).left(2)) << "the transaction";
                 if (function == 0x01 || function == 0x02 || function == 0x04) {
                     EXPECT_EQ(std::uint8_t(reply[7]), function);
                 } else {
                     const char exception = write != writesToCoil0.end() ? '\x02' : '\x01';
                     // An exception carries the function with its top bit set: 03 is answered 83
                     // 01, and a write to coil 0 by 05 is answered 85 02. Codes from 80 up have
                     // that bit already and come back unchanged.
                     EXPECT_EQ(reply.mid(7), QByteArray(1, char(function | 0x80)) + exception);
                 }
             }
             close(fd);
         }},
        {"seventeen clients",
         [&] {
             std::vector<int> held;
             for (int i = 0; i < 16; ++i) {
                 held.push_back(rawConnection());
                 // The system can complete a connection before the server takes it, so only an
                 // answer proves that the client has a place. All sixteen stay open while the next
                 // one tries.
                 EXPECT_EQ(exchange(held.back(), readInputs).size(), 11) << "client " << i;
             }
             const int seventeenth = rawConnection();
             EXPECT_TRUE(closedByPeer(seventeenth, 5000));
             close(seventeenth);
             for (const int fd : held) {
                 close(fd);
             }
         }},
        {"a request sent a byte every 100 ms",
         [&] {
             const int fd = rawConnection();
             // Eleven bytes with 100 ms after each take 1.1 s, and the last byte completes the
             // frame: slow but steady sending must still be answered.
             for (const char byte : readInputs.left(readInputs.size() - 1)) {
                 send(fd, &byte, 1, MSG_NOSIGNAL);
                 QThread::msleep(100);
             }
             EXPECT_EQ(exchange(fd, readInputs.right(1)).size(), 11);
             close(fd);
         }},
        {"a write that stops for 1.5 s within its frame",
         [&] {
             const int fd = rawConnection();
             // The first 8 of 12 bytes are the header and the function. Once the server has
             // closed, the other 4 are sent after all, and the checks below the table show that
             // they switch nothing.
             send(fd, flushOn.constData(), 8, MSG_NOSIGNAL);
             EXPECT_TRUE(closedByPeer(fd, 5000));
             send(fd, flushOn.constData() + 8, std::size_t(flushOn.size() - 8), MSG_NOSIGNAL);
             close(fd);
         }},
        {"a client that asks and never reads the answers",
         [&] {
             // A small receive buffer, so that the server's answers soon stop it in its send.
             const int fd = connectFrom("127.0.0.1", port_, 4096);
             ASSERT_GE(fd, 0);
             QByteArray flood;
             for (int i = 0; i < 1000000; ++i) {  // 12 MB: more than the buffers take
                 flood += readInputs;
             }
             // Once the buffers on both sides are full a blocking send would not return; this
             // limits the wait to 2 s.
             timeval timeout{2, 0};
             setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &timeout, sizeof timeout);
             send(fd, flood.constData(), std::size_t(flood.size()), MSG_NOSIGNAL);
             // Asked while the flooding connection is still open, to show that it does not hold up
             // other clients.
             EXPECT_NE(askOne("inputs:0:16"), QStringLiteral("disconnected"));
             close(fd);
         }},
        {"clients from an address not allowed, over IPv4 and as IPv4-mapped IPv6",
         [&] {
             // The server listens on the IPv6 wildcard, so this IPv4 client has to be refused in
             // its mapped form.
             const int fd = connectFrom("127.0.0.2", port_);
             ASSERT_GE(fd, 0);
             EXPECT_TRUE(closedByPeer(fd, 5000));
             close(fd);
             EXPECT_EQ(askModbus(ModbusTool::Pymodbus, port_, {"write:12:1"}, 1, "127.0.0.2"),
                       QStringList{"disconnected"});
         }},
        {"writes to automatic coils",
         [&] {
             EXPECT_EQ(askOne("write:0:1"), QStringLiteral("exception 2"));
             // Coils 0 and 1, both automatic.
             EXPECT_EQ(askOne("writes:0:11"), QStringLiteral("exception 2"));
         }},
    };
    for (const auto& row : attacks) {
        SCOPED_TRACE(row.what);
        row.attack();
        // Polled, because the server may need a moment to give back the places of connections just
        // closed.
        EXPECT_TRUE(waitUntil([&] { return askOne("coils:0:16") == coils; }))
            << askOne("coils:0:16").toStdString();
        // Holds only before the accepted write below, which puts the first "(by modbus" entry into
        // the report.
        EXPECT_FALSE(reportEntries().join('\n').contains(QStringLiteral("(by modbus")));
    }
    // A client allowed, whose IPv4 address arrives mapped, is named by its IPv4 address.
    EXPECT_EQ(askOne("write:12:1"), QStringLiteral("ok"));
    EXPECT_TRUE(waitUntil(
        [&] { return reportHasEntry(QStringLiteral("Flush On (by modbus 127.0.0.1)")); }));
}

// A suite of its own, so these tests run once and not once for each client.
INSTANTIATE_TEST_SUITE_P(Client, ModbusStationTest, ::testing::Values(ModbusTool::Pymodbus),
                         [](const auto& info) { return std::string(toolName(info.param)); });

}  // namespace
