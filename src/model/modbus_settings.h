#pragma once

#include <QString>

#include <array>
#include <cstdint>
#include <vector>

// An address or network a Modbus client may connect from. IPv4 is held as its IPv4-mapped IPv6
// form (::ffff:a.b.c.d), so one comparison serves both families and a dual-stack listener.
struct ClientNetwork {
    std::array<std::uint8_t, 16> address{};
    int prefixLength = 128;
    QString text;  // as the workbook wrote it

    bool contains(const std::array<std::uint8_t, 16>& peer) const {
        for (int bit = 0; bit < prefixLength; ++bit) {
            const std::uint8_t mask = std::uint8_t(0x80u >> (bit % 8));
            if ((address[bit / 8] & mask) != (peer[bit / 8] & mask)) {
                return false;
            }
        }
        return true;
    }
};

// The Modbus TCP server as the workbook's Modbus sheet configures it. An empty listen address
// means no server.
struct ModbusSettings {
    QString listen;  // as written: HOST:PORT, [IPv6]:PORT
    QString host;    // without brackets
    int port = 502;
    int unitId = 1;
    bool writes = false;
    std::vector<ClientNetwork> allowedClients;

    bool enabled() const { return !listen.isEmpty(); }
};
