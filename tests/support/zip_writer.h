/*
 * Builds a zip archive in memory and writes it to a file in one go. One pass over the entries
 * fills two buffers side by side, the entries and the directory that lists them, and zipCrc32
 * supplies the checksum both carry. The directory and its end record follow the last entry.
 */
#pragma once

#include <QByteArray>
#include <QFile>
#include <QString>

#include <cstdint>
#include <utility>
#include <vector>

// Writes a zip archive of stored (uncompressed) entries, for tests that need a workbook part
// no spreadsheet program writes.
inline std::uint32_t zipCrc32(const QByteArray& data) {
    std::uint32_t crc = 0xFFFFFFFF;
    for (const char byte : data) {
        // Without the cast a byte of 0x80 or more would be sign-extended where char is signed and
        // disturb the upper 24 bits.
        crc ^= static_cast<std::uint8_t>(byte);
        for (int bit = 0; bit < 8; ++bit) {
            // 0 - (crc & 1) is all ones for a set low bit and 0 otherwise, so the constant is
            // applied just when a 1 is shifted out.
            crc = (crc >> 1) ^ (0xEDB88320 & (0 - (crc & 1)));
        }
    }
    return ~crc;
}

inline bool writeStoredZip(const QString& path,
                           const std::vector<std::pair<QByteArray, QByteArray>>& entries) {
    // Lowest byte first, whatever the host's order: 20 in two bytes gives 14 00 in hex.
    const auto put = [](QByteArray& out, std::uint32_t value, int width) {
        for (int i = 0; i < width; ++i) {
            out.append(static_cast<char>((value >> (8 * i)) & 0xFF));
        }
    };
    QByteArray archive;
    QByteArray directory;
    for (const auto& [name, data] : entries) {
        // Taken before the header goes in, as the directory must point at its start: after a
        // 1-byte name with 3 bytes of data, 30 + 1 + 3 = 34.
        const std::uint32_t offset = static_cast<std::uint32_t>(archive.size());
        const std::uint32_t crc = zipCrc32(data);
        const auto size = static_cast<std::uint32_t>(data.size());
        archive.append("PK\x03\x04", 4);
        put(archive, 20, 2);  // version needed
        put(archive, 0, 2);   // flags
        put(archive, 0, 2);   // stored
        put(archive, 0, 4);   // time and date
        put(archive, crc, 4);
        put(archive, size, 4);
        put(archive, size, 4);
        put(archive, static_cast<std::uint32_t>(name.size()), 2);
        put(archive, 0, 2);
        archive.append(name).append(data);

        directory.append("PK\x01\x02", 4);
        put(directory, 20, 2);  // version made by
        put(directory, 20, 2);
        put(directory, 0, 2);
        put(directory, 0, 2);
        put(directory, 0, 4);
        put(directory, crc, 4);
        put(directory, size, 4);
        put(directory, size, 4);
        put(directory, static_cast<std::uint32_t>(name.size()), 2);
        put(directory, 0, 2);  // extra
        put(directory, 0, 2);  // comment
        put(directory, 0, 2);  // disk
        put(directory, 0, 2);  // internal attributes
        put(directory, 0, 4);  // external attributes
        put(directory, offset, 4);
        directory.append(name);
    }
    const auto directoryOffset = static_cast<std::uint32_t>(archive.size());
    archive.append(directory);
    archive.append("PK\x05\x06", 4);
    put(archive, 0, 4);  // disks
    // Capped because the field has two bytes: 65536 would be written as 0.
    const auto count = static_cast<std::uint32_t>(std::min<std::size_t>(entries.size(), 0xFFFF));
    put(archive, count, 2);
    put(archive, count, 2);
    put(archive, static_cast<std::uint32_t>(directory.size()), 4);
    put(archive, directoryOffset, 4);
    put(archive, 0, 2);
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(archive) == archive.size();
}
