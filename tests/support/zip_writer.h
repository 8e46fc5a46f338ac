#pragma once

#include <QByteArray>
#include <QFile>
#include <QString>

#include <algorithm>
#include <cstdint>
#include <optional>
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

// One entry of a zip written for a test: stored or deflated, with what its directory says of it
// (method, size, CRC-32) as it is unless told otherwise.
struct ZipPart {
    QByteArray name;
    QByteArray data;
    bool deflated = false;
    std::optional<std::uint16_t> method = {};
    std::optional<std::uint32_t> declaredSize = {};
    std::optional<std::uint32_t> crc = {};
};

// Raw deflate data, as zip entries hold it: qCompress's zlib stream without its length prefix,
// zlib header and Adler-32 trailer.
inline QByteArray rawDeflate(const QByteArray& data) {
    const QByteArray zlib = qCompress(data, 9);
    return zlib.mid(6, zlib.size() - 10);
}

inline QByteArray zipArchive(const std::vector<ZipPart>& parts) {
    const auto put = [](QByteArray& out, std::uint32_t value, int width) {
        for (int i = 0; i < width; ++i) {
            out.append(static_cast<char>((value >> (8 * i)) & 0xFF));
        }
    };
    QByteArray archive;
    QByteArray directory;
    for (const ZipPart& part : parts) {
        const std::uint32_t offset = static_cast<std::uint32_t>(archive.size());
        const QByteArray stored = part.deflated ? rawDeflate(part.data) : part.data;
        const std::uint32_t crc = part.crc.value_or(zipCrc32(part.data));
        const std::uint16_t method = part.method.value_or(part.deflated ? 8 : 0);
        const auto size = part.declaredSize.value_or(static_cast<std::uint32_t>(part.data.size()));
        const auto compressed = static_cast<std::uint32_t>(stored.size());
        const auto header = [&](QByteArray& out) {
            put(out, 0, 2);  // flags
            put(out, method, 2);
            put(out, 0, 4);  // time and date
            put(out, crc, 4);
            put(out, compressed, 4);
            put(out, size, 4);
            put(out, static_cast<std::uint32_t>(part.name.size()), 2);
            put(out, 0, 2);  // extra
        };
        archive.append("PK\x03\x04", 4);
        put(archive, 20, 2);  // version needed
        header(archive);
        archive.append(part.name).append(stored);

        directory.append("PK\x01\x02", 4);
        put(directory, 20, 2);  // version made by
        put(directory, 20, 2);
        header(directory);
        put(directory, 0, 2);  // comment
        put(directory, 0, 2);  // disk
        put(directory, 0, 2);  // internal attributes
        put(directory, 0, 4);  // external attributes
        put(directory, offset, 4);
        directory.append(part.name);
    }
    const auto directoryOffset = static_cast<std::uint32_t>(archive.size());
    archive.append(directory);
    archive.append("PK\x05\x06", 4);
    put(archive, 0, 4);  // disks
    const auto count = static_cast<std::uint32_t>(std::min<std::size_t>(parts.size(), 0xFFFF));
    put(archive, count, 2);
    put(archive, count, 2);
    put(archive, static_cast<std::uint32_t>(directory.size()), 4);
    put(archive, directoryOffset, 4);
    put(archive, 0, 2);
    return archive;
}

inline bool writeZip(const QString& path, const std::vector<ZipPart>& parts) {
    const QByteArray archive = zipArchive(parts);
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(archive) == archive.size();
}

inline bool writeStoredZip(const QString& path,
                           const std::vector<std::pair<QByteArray, QByteArray>>& entries) {
    std::vector<ZipPart> parts;
    for (const auto& [name, data] : entries) {
        parts.push_back({name, data});
    }
    return writeZip(path, parts);
}
