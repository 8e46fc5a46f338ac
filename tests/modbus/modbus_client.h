/*
 * Gives the Modbus tests two ways to talk to a server: a libmodbus client that sends well-formed
 * requests, and plain sockets that carry frames built byte by byte. On the raw path connectFrom
 * opens the socket, frame puts a header before a PDU, and exchange or closedByPeer shows how the
 * server reacted. The caller owns the descriptor and closes it. The client owns its libmodbus
 * context, and connect must succeed before its reads and writes can.
 */
#pragma once

#include <modbus.h>

#include <QByteArray>
#include <QHostAddress>
#include <QString>
#include <QTcpServer>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <map>
#include <vector>

// Port 0 lets the system choose. The server closes on return, so the port is free but not
// reserved, and is best used soon. If listening failed the result is 0.
inline int freeTcpPort() {
    QTcpServer server;
    server.listen(QHostAddress::LocalHost, 0);
    return server.serverPort();
}

// A libmodbus client for the server's own tests; the program tests use mbpoll and pymodbus.
class ModbusClient {
  public:
    // Only prepares the context; nothing is sent before connect(). libmodbus takes the port as
    // text, hence the conversion. An answer may take 2 s.
    ModbusClient(const char* host, int port, int unit = 1)
        : context_(modbus_new_tcp_pi(host, QByteArray::number(port).constData())) {
        modbus_set_slave(context_, unit);
        modbus_set_response_timeout(context_, 2, 0);
    }
    ~ModbusClient() {
        modbus_close(context_);
        modbus_free(context_);
    }
    // A copy would close and free the same context a second time.
    ModbusClient(const ModbusClient&) = delete;
    ModbusClient& operator=(const ModbusClient&) = delete;

    bool connect() { return modbus_connect(context_) == 0; }
    void setUnit(int unit) { modbus_set_slave(context_, unit); }
    // The value is passed as microseconds with 0 seconds, and libmodbus accepts at most 999999 of
    // them, so `ms` runs from 1 to 999: 500 becomes 500000.
    void setResponseTimeoutMs(int ms) { modbus_set_response_timeout(context_, 0, ms * 1000); }
    // Still owned by the client; the caller must not free it.
    modbus_t* context() { return context_; }

    // The bits or words read, or the errno libmodbus gave (EMBXILFUN, ETIMEDOUT, ...).
    struct Bits {
        // One byte for each bit, 0 or 1; empty when `error` is set.
        std::vector<std::uint8_t> values;
        int error = 0;
    };
    struct Words {
        std::vector<std::uint16_t> values;
        int error = 0;
    };
    Bits readCoils(int address, int count) { return bits(address, count, &modbus_read_bits); }
    Bits readDiscreteInputs(int address, int count) {
        return bits(address, count, &modbus_read_input_bits);
    }
    Words readInputRegisters(int address, int count) {
        return words(address, count, &modbus_read_input_registers);
    }
    Words readHoldingRegisters(int address, int count) {
        return words(address, count, &modbus_read_registers);
    }
    int writeCoil(int address, bool on) {
        return modbus_write_bit(context_, address, on ? 1 : 0) == 1 ? 0 : errno;
    }
    // One byte for each coil, which libmodbus packs into bits. Returns 0 when as many coils were
    // written as given, otherwise errno.
    int writeCoils(int address, const std::vector<std::uint8_t>& values) {
        return modbus_write_bits(context_, address, int(values.size()), values.data()) ==
                       int(values.size())
                   ? 0
                   : errno;
    }

  private:
    using BitRead = int (*)(modbus_t*, int, int, std::uint8_t*);
    using WordRead = int (*)(modbus_t*, int, int, std::uint16_t*);
    // libmodbus returns the number read, or -1. On anything but `count` the sized buffer is
    // dropped, so that its zeros are not taken for values read.
    Bits bits(int address, int count, BitRead read) {
        Bits result;
        result.values.resize(std::size_t(count));
        if (read(context_, address, count, result.values.data()) != count) {
            result = {{}, errno};
        }
        return result;
    }
    Words words(int address, int count, WordRead read) {
        Words result;
        result.values.resize(std::size_t(count));
        if (read(context_, address, count, result.values.data()) != count) {
            result = {{}, errno};
        }
        return result;
    }

    modbus_t* context_;
};

// A plain TCP connection from `source` (e.g. 127.0.0.2) to 127.0.0.1:`port`, with a receive
// buffer of `receiveBuffer` bytes when given; -1 when it failed.
inline int connectFrom(const char* source, int port, int receiveBuffer = 0) {
    // Close-on-exec keeps client programs that a test starts from inheriting the socket; an
    // inherited copy would hold the connection open after close().
    const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    // Set before connecting, because the handshake settles how far the receive window can grow.
    if (receiveBuffer > 0) {
        setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &receiveBuffer, sizeof receiveBuffer);
    }
    sockaddr_in local{};
    local.sin_family = AF_INET;
    inet_pton(AF_INET, source, &local.sin_addr);
    sockaddr_in server{};
    server.sin_family = AF_INET;
    server.sin_port = htons(std::uint16_t(port));
    inet_pton(AF_INET, "127.0.0.1", &server.sin_addr);
    if (bind(fd, reinterpret_cast<sockaddr*>(&local), sizeof local) != 0 ||
        ::connect(fd, reinterpret_cast<sockaddr*>(&server), sizeof server) != 0) {
        close(fd);
        return -1;
    }
    return fd;
}

// Whether the server closed `fd` within `timeoutMs` (reading what it sent meanwhile).
inline bool closedByPeer(int fd, int timeoutMs) {
    // 1500 ms becomes 1 s and 500000 µs. The limit holds for each recv, so it starts again
    // whenever bytes arrive.
    timeval timeout{timeoutMs / 1000, (timeoutMs % 1000) * 1000};
    setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
    char buffer[256];
    for (;;) {
        const ssize_t read = recv(fd, buffer, sizeof buffer, 0);
        // 0 is an orderly close; a reset is what arrives when the server closes with bytes of ours
        // still unread.
        if (read == 0 || (read < 0 && errno == ECONNRESET)) {
            return true;
        }
        if (read < 0) {
            return false;
        }
    }
}

// Raw frames: MBAP header (transaction, protocol 0, length, unit) and PDU.
inline QByteArray frame(const QByteArray& pdu, int lengthField = -1, int transaction = 1,
                        int unit = 17) {
    // The length counts the unit byte and the PDU, so 5 bytes of PDU give 6. Any `lengthField`
    // from 0 up is sent as it is, even if it does not fit the PDU.
    const int length = lengthField < 0 ? int(pdu.size()) + 1 : lengthField;
    QByteArray bytes;
    bytes.append(char(transaction >> 8)).append(char(transaction & 0xFF)).append(2, '\0');
    bytes.append(char(length >> 8)).append(char(length & 0xFF)).append(char(unit));
    return bytes + pdu;
}

// Sends `bytes` and returns what comes back within 2 s (one read).
inline QByteArray exchange(int fd, const QByteArray& bytes) {
    // MSG_NOSIGNAL turns a write to a closed connection into an error instead of a SIGPIPE that
    // would end the test program.
    send(fd, bytes.constData(), std::size_t(bytes.size()), MSG_NOSIGNAL);
    timeval timeout{2, 0};
    setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
    // More than the 260 bytes of the largest Modbus TCP frame.
    char reply[300];
    const ssize_t read = recv(fd, reply, sizeof reply, 0);
    return read > 0 ? QByteArray(reply, int(read)) : QByteArray();
}

// A PDU of `function`: a well-formed one for a function libmodbus knows (it sizes those by their
// code, and a frame of another size loses the connection), four bytes of data for another.
inline QByteArray requestOfFunction(int function) {
    // The lengths are written out because the data holds zero bytes, at which a plain C string
    // would end.
    static const std::map<int, QByteArray> known{
        {0x01, QByteArray("\x01\x00\x00\x00\x10", 5)},
        {0x02, QByteArray("\x02\x00\x00\x00\x10", 5)},
        {0x03, QByteArray("\x03\x00\x00\x00\x01", 5)},
        {0x04, QByteArray("\x04\x00\x00\x00\x01", 5)},
        {0x05, QByteArray("\x05\x00\x0C\xFF\x00", 5)},
        {0x06, QByteArray("\x06\x00\x00\x00\x01", 5)},
        {0x07, QByteArray("\x07", 1)},
        {0x0F, QByteArray("\x0F\x00\x0C\x00\x01\x01\x01", 7)},
        {0x10, QByteArray("\x10\x00\x00\x00\x01\x02\x00\x01", 8)},
        {0x11, QByteArray("\x11", 1)},
        {0x16, QByteArray("\x16\x00\x00\xFF\xFF\x00\x00", 7)},
        {0x17, QByteArray("\x17\x00\x00\x00\x01\x00\x00\x00\x01\x02\x00\x01", 12)},
    };
    const auto found = known.find(function);
    // Function 0x64, for one, gives 64 00 00 00 01.
    return found != known.end() ? found->second
                                : QByteArray(1, char(function)) + QByteArray("\x00\x00\x00\x01", 4);
}
