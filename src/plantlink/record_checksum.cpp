/*
 * Computes a CRC-32 with tables built at compile time, folding four bytes per step and the last
 * zero to three bytes one at a time.
 */
#include "plantlink/record_checksum.h"

#include <array>

namespace {

// Four tables, so that four bytes are folded per step: a queue of 100,000 events is checked in a
// few milliseconds at start.
constexpr std::array<std::array<std::uint32_t, 256>, 4> makeTables() {
    std::array<std::array<std::uint32_t, 256>, 4> tables{};
    for (std::uint32_t byte = 0; byte < 256; ++byte) {
        std::uint32_t crc = byte;
        for (int bit = 0; bit < 8; ++bit) {
            crc = (crc >> 1) ^ ((crc & 1) ? 0xEDB88320u : 0u);
        }
        tables[0][byte] = crc;
    }
    // tables[k] holds what a byte does to the checksum once k zero bytes have followed it, so each
    // table is derived from the one before.
    for (std::uint32_t byte = 0; byte < 256; ++byte) {
        for (int table = 1; table < 4; ++table) {
            const std::uint32_t previous = tables[table - 1][byte];
            tables[table][byte] = (previous >> 8) ^ tables[0][previous & 0xFF];
        }
    }
    return tables;
}

constexpr auto kTables = makeTables();

}  // namespace

std::uint32_t recordChecksum(const char* bytes, std::size_t size) {
    const auto* data = reinterpret_cast<const unsigned char*>(bytes);
    // Starting from all ones makes leading zero bytes count; from 0 they would leave no trace.
    std::uint32_t crc = 0xFFFFFFFFu;
    for (; size >= 4; size -= 4, data += 4) {
        // Shifted together, the word doesn't depend on the machine's byte order. data[0] has three
        // more bytes after it, hence table 3.
        crc ^= std::uint32_t(data[0]) | std::uint32_t(data[1]) << 8 | std::uint32_t(data[2]) << 16 |
               std::uint32_t(data[3]) << 24;
        crc = kTables[3][crc & 0xFF] ^ kTables[2][(crc >> 8) & 0xFF] ^
              kTables[1][(crc >> 16) & 0xFF] ^ kTables[0][crc >> 24];
    }
    for (; size > 0; --size, ++data) {
        crc = (crc >> 8) ^ kTables[0][(crc ^ *data) & 0xFF];
    }
    return ~crc;
}
