// Decodes arbitrary XML parts in a well-formed zip: the zip layer takes a part only with its
// CRC-32, which fuzzed whole files seldom keep, so this target builds the archive itself and
// reaches the XML decoders with every input. The first byte chooses the format; the rest is
// split at each NUL (no XML part holds one) into content.xml, or into xl/workbook.xml, its
// relationships, the sheet and the shared strings.
#include "config/workbook_file.h"
#include "platform/station_error.h"

#include <QByteArray>
#include <QList>

#include <zlib.h>

#include <cstddef>
#include <cstdint>
#include <utility>
#include <vector>

namespace {

void put(QByteArray& out, std::uint32_t value, int width) {
    for (int i = 0; i < width; ++i) {
        out.append(static_cast<char>((value >> (8 * i)) & 0xFF));
    }
}

QByteArray storedZip(const std::vector<std::pair<QByteArray, QByteArray>>& entries) {
    QByteArray archive;
    QByteArray directory;
    for (const auto& entry : entries) {
        const QByteArray& name = entry.first;
        const QByteArray& data = entry.second;
        const auto offset = static_cast<std::uint32_t>(archive.size());
        const auto crc = static_cast<std::uint32_t>(crc32(
            0, reinterpret_cast<const Bytef*>(data.constData()), static_cast<uInt>(data.size())));
        const auto size = static_cast<std::uint32_t>(data.size());
        const auto header = [&](QByteArray& out) {
            put(out, 0, 4);  // flags, stored
            put(out, 0, 4);  // time and date
            put(out, crc, 4);
            put(out, size, 4);
            put(out, size, 4);
            put(out, static_cast<std::uint32_t>(name.size()), 2);
            put(out, 0, 2);
        };
        archive.append("PK\x03\x04\x14\x00", 6);
        header(archive);
        archive.append(name).append(data);
        directory.append("PK\x01\x02\x14\x00\x14\x00", 8);
        header(directory);
        put(directory, 0, 4);  // comment, disk
        put(directory, 0, 2);  // internal attributes
        put(directory, 0, 4);  // external attributes
        put(directory, offset, 4);
        directory.append(name);
    }
    const auto directoryOffset = static_cast<std::uint32_t>(archive.size());
    archive.append(directory);
    archive.append("PK\x05\x06", 4);
    put(archive, 0, 4);
    put(archive, static_cast<std::uint32_t>(entries.size()), 2);
    put(archive, static_cast<std::uint32_t>(entries.size()), 2);
    put(archive, static_cast<std::uint32_t>(directory.size()), 4);
    put(archive, directoryOffset, 4);
    put(archive, 0, 2);
    return archive;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) {
        return 0;
    }
    const QByteArray rest(reinterpret_cast<const char*>(data) + 1,
                          static_cast<qsizetype>(size - 1));
    const QList<QByteArray> parts = rest.split('\0');
    const auto part = [&](qsizetype i) { return parts.value(i); };
    std::vector<std::pair<QByteArray, QByteArray>> entries;
    if ((data[0] & 1) == 0) {
        entries = {{"mimetype", "application/vnd.oasis.opendocument.spreadsheet"},
                   {"content.xml", part(0)}};
    } else {
        entries = {{"xl/workbook.xml", part(0)},
                   {"xl/_rels/workbook.xml.rels", part(1)},
                   {"xl/worksheets/sheet1.xml", part(2)},
                   {"xl/sharedStrings.xml", part(3)}};
    }
    try {
        decodeWorkbookFile(storedZip(entries), QStringLiteral("input"));
    } catch (const StationError&) {
    }
    return 0;
}
