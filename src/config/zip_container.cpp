/*
 * Opens a zip archive held in memory and hands out its entries by path. The constructor first
 * takes the declared entry count straight from the raw bytes, so that an archive over the limit is
 * turned away before libgsf reads its directory. contains and read both resolve a path through
 * entry, which descends one folder at a time; read then compares the size with the caller's limit
 * before it allocates.
 */
#include "config/zip_container.h"

#include "config/format_error.h"
#include "config/workbook_bounds.h"

#include <QStringList>

#include <cstdint>
#include <optional>

namespace {

// Bytes are taken from last to first, so the last one ends in the top bits: 34 12 with width 2
// gives 0x1234. The caller must make sure that at + width stays within bytes.
std::uint64_t littleEndian(QByteArrayView bytes, qsizetype at, int width) {
    std::uint64_t value = 0;
    for (int i = width - 1; i >= 0; --i) {
        value = (value << 8) | static_cast<std::uint8_t>(bytes[at + i]);
    }
    return value;
}

// The entry count of the archive's end-of-central-directory record (its zip64 form when the
// short one says 0xFFFF); nullopt when there is no such record, which libgsf then reports.
std::optional<std::uint64_t> declaredEntryCount(QByteArrayView bytes) {
    constexpr qsizetype kEndRecordSize = 22;
    constexpr qsizetype kLongestComment = 0xFFFF;
    const qsizetype lowest =
        std::max<qsizetype>(0, bytes.size() - kEndRecordSize - kLongestComment);
    // Only a comment of up to 65535 bytes may follow the record, so the search runs backwards from
    // the last place where 22 bytes fit. For an input shorter than that, at starts below zero and
    // the loop never runs.
    for (qsizetype at = bytes.size() - kEndRecordSize; at >= lowest; --at) {
        if (bytes.sliced(at, 4) != QByteArrayView("PK\x05\x06", 4)) {
            continue;
        }
        const std::uint64_t count = littleEndian(bytes, at + 10, 2);
        constexpr qsizetype kLocatorSize = 20;
        // Without a zip64 locator just before the record, 0xFFFF is taken as a real count of
        // 65535.
        if (count != 0xFFFF || at < kLocatorSize ||
            bytes.sliced(at - kLocatorSize, 4) != QByteArrayView("PK\x06\x07", 4)) {
            return count;
        }
        const std::uint64_t record = littleEndian(bytes, at - kLocatorSize + 8, 8);
        // at is at least 20 here, so the input has at least 42 bytes and the subtraction cannot go
        // below zero. The 40 bytes cover everything read from the record, up to the end of the
        // count at offset 32.
        if (record > static_cast<std::uint64_t>(bytes.size() - 40) ||
            bytes.sliced(static_cast<qsizetype>(record), 4) != QByteArrayView("PK\x06\x06", 4)) {
            return count;
        }
        return littleEndian(bytes, static_cast<qsizetype>(record) + 32, 8);
    }
    return std::nullopt;
}

}  // namespace

ZipContainer::ZipContainer(QByteArrayView bytes) {
    gsf::initialise();
    const std::optional<std::uint64_t> entries = declaredEntryCount(bytes);
    if (entries && *entries > static_cast<std::uint64_t>(workbook_bounds::kMaxZipEntries)) {
        throw WorkbookFormatError(
            QStringLiteral("too large: the zip archive has %1 entries, more than %2")
                .arg(*entries)
                .arg(workbook_bounds::kMaxZipEntries));
    }
    // FALSE leaves the buffer with the caller: libgsf reads it in place and does not free it.
    source_.reset(
        gsf_input_memory_new(reinterpret_cast<const guint8*>(bytes.data()), bytes.size(), FALSE));
    GError* rawError = nullptr;
    zip_.reset(gsf_infile_zip_new(source_.get(), &rawError));
    const gsf::GErrorPtr error(rawError);
    if (!zip_) {
        throw WorkbookFormatError(
            QStringLiteral("damaged (%1)")
                .arg(error ? QString::fromUtf8(error->message) : QStringLiteral("unreadable")));
    }
}

gsf::GObjectPtr<GsfInput> ZipContainer::entry(const QString& path) const {
    // A leading or doubled slash changes nothing. A path with no names in it leaves current null
    // and so counts as not found.
    const QStringList names = path.split(QLatin1Char('/'), Qt::SkipEmptyParts);
    gsf::GObjectPtr<GsfInput> current;
    for (const QString& name : names) {
        GsfInfile* folder = current
                                ? GSF_IS_INFILE(current.get()) ? GSF_INFILE(current.get()) : nullptr
                                : zip_.get();
        if (folder == nullptr) {
            return nullptr;
        }
        gsf::GObjectPtr<GsfInput> child = gsf::childByName(folder, name.toUtf8().constData());
        if (!child) {
            return nullptr;
        }
        current = std::move(child);
    }
    return current;
}

bool ZipContainer::contains(const QString& path) const {
    return entry(path) != nullptr;
}

QByteArray ZipContainer::read(const QString& path, qint64 maxBytes) const {
    const gsf::GObjectPtr<GsfInput> input = entry(path);
    if (!input) {
        throw WorkbookFormatError(path + QStringLiteral(" is missing"));
    }
    const gsf_off_t size = gsf_input_size(input.get());
    if (size > maxBytes) {
        throw WorkbookFormatError(QStringLiteral("too large: %1 inflates to %2 bytes, more than %3")
                                      .arg(path)
                                      .arg(size)
                                      .arg(maxBytes));
    }
    QByteArray contents(static_cast<qsizetype>(size), Qt::Uninitialized);
    // An empty entry skips the read, because a null result here is taken as damage.
    if (size > 0 && gsf_input_read(input.get(), static_cast<size_t>(size),
                                   reinterpret_cast<guint8*>(contents.data())) == nullptr) {
        throw WorkbookFormatError(
            QStringLiteral("%1 is damaged: it cannot be inflated to its %2 bytes")
                .arg(path)
                .arg(size));
    }
    return contents;
}
