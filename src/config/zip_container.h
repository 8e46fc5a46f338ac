#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QHash>
#include <QString>

#include <cstdint>
#include <vector>

class ReadBudget;

// A zip archive read from memory with bounds: the directory's entries are counted before any is
// taken, an entry's declared size is checked before it is inflated, and inflating never writes
// past it. A part is handed on only when it inflated to exactly its declared length and matches
// its CRC-32, so a directory that lies costs nothing and never passes bytes that were not
// written. Every failure is a WorkbookFormatError, a bound passed a WorkbookTooLarge.
class ZipContainer {
  public:
    // `bytes` and `budget` must outlive the container.
    ZipContainer(QByteArrayView bytes, ReadBudget& budget);

    // Whether the entry at `path` ("xl/workbook.xml") exists; names match ignoring ASCII case.
    bool contains(const QString& path) const;
    // The entry's contents, counted against the budget; at most `maxBytes` are accepted.
    QByteArray read(const QString& path, qint64 maxBytes) const;

  private:
    struct Entry {
        QString name;
        std::uint16_t flags = 0;
        std::uint16_t method = 0;
        std::uint32_t crc = 0;
        std::uint64_t compressedSize = 0;
        std::uint64_t size = 0;
        std::uint64_t localHeader = 0;
    };

    void readDirectory(std::uint64_t offset, std::uint64_t count);
    QByteArrayView compressedData(const Entry& entry) const;

    QByteArrayView bytes_;
    ReadBudget& budget_;
    std::vector<Entry> entries_;
    // Index in entries_ by name in lower case, slashes tidied; the first of a name wins.
    QHash<QString, std::size_t> byName_;
};
