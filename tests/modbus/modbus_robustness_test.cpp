// 100,000 malformed frames at a server while one client keeps asking well-formed questions.

#include "modbus/modbus_server.h"

#include "config/modbus_sheet.h"

#include "modbus_client.h"
#include "wait_until.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QTest>

#include <random>

namespace {

long residentKiB() {
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly)) {
        return -1;
    }
    for (const QByteArray& line : status.readAll().split('\n')) {
        if (line.startsWith("VmRSS:")) {
            return line.mid(6).trimmed().split(' ').front().toLong();
        }
    }
    return -1;
}

// One malformed frame (or a run of bytes that is not one).
class MalformedFrames {
  public:
    QByteArray next() {
        switch (pick(0, 5)) {
            case 0:  // an MBAP length that has nothing to do with what follows
                return header(pick(0, 65535)) + noise(pick(0, 300));
            case 1: {  // a PDU cut short of what its header says
                const QByteArray pdu = wellFormedPdu();
                return header(int(pdu.size()) + 1) + pdu.left(pick(0, int(pdu.size()) - 1));
            }
            case 2: {  // a function nobody serves, consistently framed
                QByteArray pdu = noise(pick(0, 40));
                pdu.prepend(
                    char(kUnknownFunctions[pick(0, int(std::size(kUnknownFunctions)) - 1)]));
                return header(int(pdu.size()) + 1) + pdu;
            }
            case 3: {  // a known function with a wrong quantity or address
                QByteArray pdu = wellFormedPdu();
                pdu[pick(1, int(pdu.size()) - 1)] = char(pick(0, 255));
                return header(int(pdu.size()) + 1) + pdu;
            }
            case 4:  // the protocol identifier is not Modbus
                return QByteArray("\x00\x07\x12\x34\x00\x06\x11\x04\x00\x00\x00\x01", 12);
            default:  // bare noise
                return noise(pick(1, 64));
        }
    }

  private:
    static constexpr std::uint8_t kUnknownFunctions[] = {0x00, 0x07, 0x08, 0x0B, 0x0C, 0x14,
                                                         0x15, 0x18, 0x2B, 0x41, 0x64, 0x7F};
    int pick(int low, int high) { return std::uniform_int_distribution<int>(low, high)(random_); }
    QByteArray noise(int count) {
        QByteArray bytes;
        for (int i = 0; i < count; ++i) {
            bytes.append(char(pick(0, 255)));
        }
        return bytes;
    }
    QByteArray header(int length) {
        QByteArray bytes;
        bytes.append(char(pick(0, 255))).append(char(pick(0, 255))).append('\0').append('\0');
        bytes.append(char((length >> 8) & 0xFF)).append(char(length & 0xFF));
        return bytes.append(char(pick(0, 2) == 0 ? pick(0, 255) : 17));
    }
    QByteArray wellFormedPdu() {
        const char* reads[] = {"\x01\x00\x00\x00\x10", "\x02\x00\x00\x00\x10",
                               "\x04\x00\x00\x00\x0A", "\x03\x00\x00\x00\x01"};
        return QByteArray(reads[pick(0, 3)], 5);
    }
    std::mt19937 random_{20270102};
};

TEST(ModbusRobustnessTest, MalformedFramesLeaveTheServerAnswering) {
    const int port = freeTcpPort();
    ModbusSettings settings;
    settings.listen = QStringLiteral("127.0.0.1:%1").arg(port);
    settings.host = QStringLiteral("127.0.0.1");
    settings.port = port;
    settings.unitId = 17;
    settings.allowedClients.push_back(*parseClientNetwork(QStringLiteral("127.0.0.0/8")));
    ModbusServer server(settings, std::chrono::steady_clock::now());
    ModbusImage image;
    image.inputValid = true;
    image.inputWord = 0x1234;
    image.outputWord = 0x0400;
    image.quality = ModbusImage::Good;
    server.update(image);
    server.start();

    ModbusClient asking("127.0.0.1", port, 17);
    ASSERT_TRUE(waitUntil([&] { return asking.connect(); }, 10000));
    const auto answersWell = [&] {
        const ModbusClient::Words words = asking.readInputRegisters(0, 3);
        const ModbusClient::Bits bits = asking.readDiscreteInputs(0, 16);
        return words.values == std::vector<std::uint16_t>{0x1234, 0x0400, 1} &&
               bits.values.size() == 16 && bits.values[2] == 1 && bits.values[3] == 0;
    };
    ASSERT_TRUE(answersWell());

    MalformedFrames frames;
    constexpr int kFrames = 100000;
    std::mt19937 burstSizes(7);
    long warmedUpKiB = 0;
    int refusedConnections = 0;
    int heldOpen = 0;
    int nextCheck = 0;
    for (int sent = 0; sent < kFrames;) {
        // From an address of its own: the ports of its thousands of connections are then taken
        // on 127.0.0.3 only, never one that a test running beside it binds on 127.0.0.1.
        const int fd = connectFrom("127.0.0.3", port);
        ASSERT_GE(fd, 0) << "after " << sent << " frames";
        // Bursts of one to eight frames: most connections end at their first broken frame.
        const int burstSize = std::uniform_int_distribution<int>(1, 8)(burstSizes);
        QByteArray burst;
        for (int i = 0; i < burstSize; ++i) {
            burst += frames.next();
        }
        sent += burstSize;
        if (send(fd, burst.constData(), std::size_t(burst.size()), MSG_NOSIGNAL) < 0) {
            ++refusedConnections;  // already dropped, at the limit of clients
        }
        // The server reads the whole burst (up to where it gives up on it) and closes.
        shutdown(fd, SHUT_WR);
        if (!closedByPeer(fd, 5000)) {
            ++heldOpen;
        }
        // Then reset: thousands of closes in a row leave sockets waiting for a reused port,
        // and each such connect waits a second.
        const linger reset{1, 0};
        setsockopt(fd, SOL_SOCKET, SO_LINGER, &reset, sizeof reset);
        close(fd);
        if (sent >= nextCheck) {
            ASSERT_TRUE(answersWell()) << "after " << sent << " frames";
            nextCheck += 2000;
        }
        if (warmedUpKiB == 0 && sent >= 10000) {
            warmedUpKiB = residentKiB();
        }
    }
    EXPECT_TRUE(answersWell());
    const long endKiB = residentKiB();
    std::printf(
        "resident memory after 10,000 frames %ld KiB, after %d: %ld KiB; %d bursts "
        "refused\n",
        warmedUpKiB, kFrames, endKiB, refusedConnections);
    EXPECT_LT(endKiB - warmedUpKiB, 2048) << "memory grows with malformed frames";
    EXPECT_EQ(heldOpen, 0) << "connections the server did not end after the client's close";
}

}  // namespace
