/*
 * Reads a zip archive held in memory: finds the central directory from the end of the bytes,
 * indexes its entries by normalised name, and returns the contents of one entry at a time. The
 * constructor locates and walks the directory once, so a damaged one fails there; contains and
 * read then work from the index. The directory's sizes are the reference: read holds them to the
 * caller's bound and the shared ReadBudget, and checks the resulting bytes against them and the
 * CRC. The archive is kept as a view, so its bytes must outlive the container.
 */
#include "config/zip_container.h"

#include "config/format_error.h"
#include "config/read_budget.h"
#include "config/workbook_bounds.h"

#include <QStringList>

#include <zlib.h>

#include <optional>

namespace {

// A 32-bit size or offset with this value means that the real one stands in a zip64 record or
// extra field.
constexpr std::uint32_t kSaturated32 = 0xFFFFFFFF;
constexpr std::uint16_t kStored = 0;
constexpr std::uint16_t kDeflated = 8;
constexpr std::uint16_t kEncryptedFlag = 0x0001;
constexpr std::uint16_t kZip64Extra = 0x0001;

// Little-endian fields of the archive, every read checked against its end.
class Fields {
  public:
    explicit Fields(QByteArrayView bytes) : bytes_(bytes) {}

    // Subtracts instead of adding `at` and `width`, so that huge offsets from a damaged file
    // cannot wrap round. With 100 bytes, `at` 98 and `width` 4, the test is 4 <= 2 and fails.
    bool has(std::uint64_t at, std::uint64_t width) const {
        return at <= static_cast<std::uint64_t>(bytes_.size()) &&
               width <= static_cast<std::uint64_t>(bytes_.size()) - at;
    }
    std::uint64_t get(std::uint64_t at, int width) const {
        if (!has(at, static_cast<std::uint64_t>(width))) {
            throw WorkbookFormatError(
                QStringLiteral("damaged: its zip directory runs past the end"));
        }
        // Runs from the highest byte down: the bytes 34 12 give 0x12 first, then 0x1234.
        std::uint64_t value = 0;
        for (int i = width - 1; i >= 0; --i) {
            value =
                (value << 8) | static_cast<std::uint8_t>(bytes_[static_cast<qsizetype>(at) + i]);
        }
        return value;
    }
    // Answers false instead of throwing when fewer than four bytes are left, so callers can probe
    // an offset taken from the file.
    bool signature(std::uint64_t at, const char* magic) const {
        return has(at, 4) &&
               bytes_.sliced(static_cast<qsizetype>(at), 4) == QByteArrayView(magic, 4);
    }

  private:
    QByteArrayView bytes_;
};

struct Directory {
    std::uint64_t offset = 0;
    std::uint64_t count = 0;
};

// The central directory named by the end-of-central-directory record (its zip64 form where the
// short one is saturated); nullopt when there is no such record.
std::optional<Directory> findDirectory(const Fields& fields, qsizetype size) {
    constexpr qsizetype kEndRecordSize = 22;
    constexpr qsizetype kLongestComment = 0xFFFF;
    constexpr qsizetype kLocatorSize = 20;
    // The end record has 22 bytes and a comment of at most 65,535 after it, which limits where it
    // can start: in a file of 100,000 bytes the search runs from 99,978 down to 34,443. In a file
    // shorter than 22 bytes `at` starts below zero and the loop does not run.
    const qsizetype lowest = std::max<qsizetype>(0, size - kEndRecordSize - kLongestComment);
    for (qsizetype at = size - kEndRecordSize; at >= lowest; --at) {
        if (!fields.signature(static_cast<std::uint64_t>(at), "PK\x05\x06")) {
            continue;
        }
        const auto end = static_cast<std::uint64_t>(at);
        Directory directory{fields.get(end + 16, 4), fields.get(end + 10, 2)};
        const bool saturated = directory.count == 0xFFFF || directory.offset == kSaturated32;
        // The zip64 locator stands directly before the end record and gives the offset of the
        // zip64 record. Without the two signatures the short values are kept, since a saturated
        // value can also be the true one.
        if (saturated && at >= kLocatorSize && fields.signature(end - kLocatorSize, "PK\x06\x07")) {
            const std::uint64_t record = fields.get(end - kLocatorSize + 8, 8);
            if (fields.signature(record, "PK\x06\x06")) {
                directory = {fields.get(record + 48, 8), fields.get(record + 32, 8)};
            }
        }
        return directory;
    }
    return std::nullopt;
}

// Lower case with empty components dropped: "/XL//workbook.xml" is "xl/workbook.xml".
QString lookupName(const QString& path) {
    return path.toLower().split(QLatin1Char('/'), Qt::SkipEmptyParts).join(QLatin1Char('/'));
}

[[noreturn]] void damaged(const QString& part, const char* what) {
    throw WorkbookFormatError(QStringLiteral("damaged: %1 %2").arg(part, QLatin1String(what)));
}

// Inflates `compressed` into exactly `size` bytes: shorter or longer output is an error.
QByteArray inflated(QByteArrayView compressed, std::uint64_t size, const QString& part) {
    QByteArray out(static_cast<qsizetype>(size), Qt::Uninitialized);
    z_stream stream{};
    // Negative window bits select raw deflate data, as zip entries hold it, without zlib's header
    // and checksum; read checks the CRC instead.
    if (inflateInit2(&stream, -MAX_WBITS) != Z_OK) {
        throw WorkbookFormatError(QStringLiteral("%1 cannot be inflated: out of memory").arg(part));
    }
    // Frees zlib's state on every way out, including the exceptions thrown by `damaged`.
    struct End {
        z_stream& stream;
        ~End() { inflateEnd(&stream); }
    } end{stream};
    stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(compressed.data()));
    stream.avail_in = static_cast<uInt>(compressed.size());
    stream.next_out = reinterpret_cast<Bytef*>(out.data());
    stream.avail_out = static_cast<uInt>(size);
    int result = Z_OK;
    // Stops when the buffer is full, the stream ends or inflate fails. Input that ends too early
    // shows as Z_BUF_ERROR, because no further progress is possible.
    while (result == Z_OK && stream.avail_out > 0) {
        result = inflate(&stream, Z_NO_FLUSH);
    }
    if (result == Z_OK && stream.avail_out == 0) {
        // Full: one byte more shows whether the stream holds more than declared.
        Bytef probe = 0;
        stream.next_out = &probe;
        stream.avail_out = 1;
        // An entry declared as 10 bytes but holding 12 fills the buffer and then puts its eleventh
        // byte into `probe`. For a declared size of 0 the loop above does not run, and this is the
        // only call.
        result = inflate(&stream, Z_NO_FLUSH);
        if (stream.avail_out == 0) {
            damaged(part, "is longer than its directory says");
        }
    }
    // Z_BUF_ERROR is let through because it only says that inflate could not go on; the length
    // check below and the CRC in read decide whether the output is right.
    if (result != Z_OK && result != Z_STREAM_END && result != Z_BUF_ERROR) {
        damaged(part, "cannot be inflated");
    }
    if (stream.total_out < size) {
        damaged(part, "is shorter than its directory says");
    }
    return out;
}

}  // namespace

ZipContainer::ZipContainer(QByteArrayView bytes, ReadBudget& budget)
    : bytes_(bytes), budget_(budget) {
    const std::optional<Directory> directory = findDirectory(Fields(bytes), bytes.size());
    if (!directory) {
        throw WorkbookFormatError(QStringLiteral("damaged: it has no zip directory at its end"));
    }
    // Checked before the walk, so that the count claimed by the file cannot set the amount of
    // work.
    if (directory->count > static_cast<std::uint64_t>(workbook_bounds::kMaxZipEntries)) {
        throw WorkbookTooLarge(
            QStringLiteral("zip entries (more than %1)").arg(workbook_bounds::kMaxZipEntries));
    }
    readDirectory(directory->offset, directory->count);
}

// Walks `count` headers laid end to end from `offset`, each of 46 fixed bytes followed by a name,
// extra fields and a comment, and files the entries under their lookup names.
void ZipContainer::readDirectory(std::uint64_t offset, std::uint64_t count) {
    const Fields fields(bytes_);
    std::uint64_t at = offset;
    for (std::uint64_t i = 0; i < count; ++i) {
        // `i` is the number of headers read so far: with 3 listed and only 2 present, the message
        // says 3 and 2.
        if (!fields.signature(at, "PK\x01\x02")) {
            throw WorkbookFormatError(
                QStringLiteral("damaged: its zip directory lists %1 entries but holds %2")
                    .arg(count)
                    .arg(i));
        }
        Entry entry;
        entry.flags = static_cast<std::uint16_t>(fields.get(at + 8, 2));
        entry.method = static_cast<std::uint16_t>(fields.get(at + 10, 2));
        entry.crc = static_cast<std::uint32_t>(fields.get(at + 16, 4));
        entry.compressedSize = fields.get(at + 20, 4);
        entry.size = fields.get(at + 24, 4);
        const std::uint64_t nameLength = fields.get(at + 28, 2);
        const std::uint64_t extraLength = fields.get(at + 30, 2);
        const std::uint64_t commentLength = fields.get(at + 32, 2);
        entry.localHeader = fields.get(at + 42, 4);
        const std::uint64_t name = at + 46;
        // Each length is at most 65,535, so the sum cannot overflow. Once this holds, the name and
        // the extra fields below lie within the archive.
        if (!fields.has(name, nameLength + extraLength + commentLength)) {
            throw WorkbookFormatError(
                QStringLiteral("damaged: its zip directory runs past the end"));
        }
        entry.name = QString::fromUtf8(
            bytes_.sliced(static_cast<qsizetype>(name), static_cast<qsizetype>(nameLength)));
        // The zip64 extra field holds, in this order, each field the header saturates.
        for (std::uint64_t extra = name + nameLength;
             extra + 4 <= name + nameLength + extraLength;) {
            const std::uint64_t id = fields.get(extra, 2);
            const std::uint64_t length = fields.get(extra + 2, 2);
            if (id == kZip64Extra) {
                std::uint64_t field = extra + 4;
                for (std::uint64_t* value :
                     {&entry.size, &entry.compressedSize, &entry.localHeader}) {
                    // Only saturated values take up room in the field. If the size and the header
                    // offset are saturated but the compressed size is not, the first 8 bytes are
                    // the size and the next 8 the offset. A value the field is too short for stays
                    // as it was.
                    if (*value == kSaturated32 && field + 8 <= extra + 4 + length) {
                        *value = fields.get(field, 8);
                        field += 8;
                    }
                }
            }
            // Moves on by at least 4 bytes, so even a field of length 0 cannot stall the loop.
            extra += 4 + length;
        }
        // Set before the folder test, whose `continue` would otherwise read the same header again.
        at = name + nameLength + extraLength + commentLength;
        if (entry.name.endsWith(QLatin1Char('/'))) {
            continue;  // a folder
        }
        const QString key = lookupName(entry.name);
        // Of entries whose names differ only in case or empty components, the first is kept and
        // later ones are ignored.
        if (!byName_.contains(key)) {
            // The size before the push is the index the entry is about to get, so the insert has
            // to come first.
            byName_.insert(key, entries_.size());
            entries_.push_back(std::move(entry));
        }
    }
}

bool ZipContainer::contains(const QString& path) const {
    return byName_.contains(lookupName(path));
}

QByteArrayView ZipContainer::compressedData(const Entry& entry) const {
    const Fields fields(bytes_);
    if (!fields.signature(entry.localHeader, "PK\x03\x04")) {
        damaged(entry.name, "has no local header where its directory says");
    }
    // The local header has its own name and extra lengths, which can differ from the directory's,
    // so they are read here. A header at 100 with a name of 8 bytes and extra fields of 28 puts
    // the data at 100 + 30 + 8 + 28 = 166.
    const std::uint64_t data = entry.localHeader + 30 + fields.get(entry.localHeader + 26, 2) +
                               fields.get(entry.localHeader + 28, 2);
    if (!fields.has(data, entry.compressedSize)) {
        damaged(entry.name, "runs past the end of the file");
    }
    return bytes_.sliced(static_cast<qsizetype>(data),
                         static_cast<qsizetype>(entry.compressedSize));
}

QByteArray ZipContainer::read(const QString& path, qint64 maxBytes) const {
    const auto found = byName_.constFind(lookupName(path));
    if (found == byName_.cend()) {
        throw WorkbookFormatError(path + QStringLiteral(" is missing"));
    }
    const Entry& entry = entries_[*found];
    // The tests of size, encryption and method need only the directory entry, so an unreadable
    // part is refused before it costs budget or memory.
    if (entry.size > static_cast<std::uint64_t>(maxBytes)) {
        throw WorkbookTooLarge(
            QStringLiteral("%1 inflated (more than %2 bytes)").arg(entry.name).arg(maxBytes));
    }
    if ((entry.flags & kEncryptedFlag) != 0) {
        throw WorkbookFormatError(
            QStringLiteral("%1 is encrypted, which the station cannot read").arg(entry.name));
    }
    if (entry.method != kStored && entry.method != kDeflated) {
        throw WorkbookFormatError(
            QStringLiteral("%1 uses compression method %2, which spreadsheet programs do not write")
                .arg(entry.name)
                .arg(entry.method));
    }
    budget_.takePart();
    // The declared size can be charged in advance because the contents are accepted only if they
    // have exactly that size.
    budget_.takeBytes(static_cast<std::int64_t>(entry.size));
    const QByteArrayView compressed = compressedData(entry);
    QByteArray contents;
    if (entry.method == kStored) {
        // Stored data is not compressed, so the directory's two sizes have to agree.
        if (entry.compressedSize != entry.size) {
            damaged(entry.name, entry.compressedSize < entry.size
                                    ? "is shorter than its directory says"
                                    : "is longer than its directory says");
        }
        // A deep copy, so the result does not depend on the archive's bytes staying alive.
        contents = compressed.toByteArray();
    } else {
        contents = inflated(compressed, entry.size, entry.name);
    }
    // Taken over the final contents, so it covers stored and inflated entries alike.
    const auto crc =
        static_cast<std::uint32_t>(crc32(0, reinterpret_cast<const Bytef*>(contents.constData()),
                                         static_cast<uInt>(contents.size())));
    if (crc != entry.crc) {
        damaged(entry.name, "fails its checksum");
    }
    return contents;
}
