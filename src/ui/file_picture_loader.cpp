#include "ui/file_picture_loader.h"

#include "platform/regular_file.h"
#include "platform/station_error.h"

#include <QBuffer>
#include <QImage>
#include <QImageReader>

namespace {

// Far above any picture or icon a station shows.
constexpr std::int64_t kMaximumPictureBytes = 64 * 1024 * 1024;

// The format of the common picture files, told by their first bytes, so that the reader need
// not ask the image plugins; empty for the others, which the reader recognises by content.
QByteArray formatByContent(const QByteArray& bytes) {
    struct Signature {
        QByteArrayView head;
        const char* format;
    };
    static const Signature signatures[] = {
        {QByteArrayView("\x89PNG\r\n\x1a\n", 8), "png"},
        {QByteArrayView("\xff\xd8\xff", 3), "jpeg"},
        {QByteArrayView("GIF8", 4), "gif"},
        {QByteArrayView("BM", 2), "bmp"},
        {QByteArrayView("\0\0\1\0", 4), "ico"},
        {QByteArrayView("\0\0\2\0", 4), "cur"},
    };
    for (const Signature& signature : signatures) {
        if (bytes.startsWith(signature.head)) {
            return signature.format;
        }
    }
    return {};
}

struct PictureFile {
    QByteArray bytes;
    paths::FileIdentity identity;  // of the file as it was read
};

PictureFile readPicture(const QString& localPath, const QString& stationPath) {
    RegularFile file(localPath, RegularFile::Access::Read, ErrorKind::FileNotFound, stationPath);
    std::optional<QByteArray> bytes = file.readAll(kMaximumPictureBytes);
    if (!bytes) {
        throw StationError(ErrorKind::InvalidPicture, stationPath);
    }
    return {std::move(*bytes), file.identity()};
}

QPixmap decode(const QByteArray& bytes, const QString& stationPath) {
    QBuffer buffer;
    buffer.setData(bytes);
    buffer.open(QIODevice::ReadOnly);
    const QByteArray format = formatByContent(bytes);
    QImageReader reader(&buffer, format);
    reader.setAutoDetectImageFormat(format.isEmpty());
    QImage image = reader.read();
    if (image.isNull()) {
        throw StationError(ErrorKind::InvalidPicture, stationPath);
    }
    return QPixmap::fromImage(std::move(image));
}

// The error again, with the local file beside the station path it names; looked up only when a
// picture failed, never for the icon frames that load.
[[noreturn]] void throwWithLocalPath(const StationError& error, const QString& stationPath) {
    QString where = error.where();
    if (where.startsWith(stationPath)) {
        where.replace(0, stationPath.size(), paths::withLocalPath(stationPath));
    }
    throw StationError(error.kind(), where);
}

}  // namespace

QPixmap FilePictureLoader::LoadPicture(const QString& stationPath) {
    try {
        // The path as written is opened first: for the icon frames the open is the only look-up.
        const QString mapped = paths::mappedPath(stationPath);
        if (mapped.isEmpty()) {
            throw StationError(ErrorKind::FileNotFound, stationPath);
        }
        std::optional<PictureFile> picture;
        try {
            picture = readPicture(mapped, stationPath);
        } catch (const StationError& error) {
            const QString local = paths::localPath(stationPath);
            if (error.kind() != ErrorKind::FileNotFound || local == mapped) {
                throw;
            }
            picture = readPicture(local, stationPath);
        }
        return decode(picture->bytes, stationPath);
    } catch (const StationError& error) {
        throwWithLocalPath(error, stationPath);
    }
}

QPixmap FilePictureLoader::LoadFoundPicture(const QString& stationPath,
                                            const paths::FoundFile& file) {
    const auto kept = decoded_.constFind(file.localPath);
    if (kept != decoded_.constEnd() && kept->identity == file.identity) {
        return kept->picture;
    }
    try {
        const PictureFile read = readPicture(file.localPath, stationPath);
        const QPixmap picture = decode(read.bytes, stationPath);
        decoded_.insert(file.localPath, {read.identity, picture});
        return picture;
    } catch (const StationError& error) {
        throwWithLocalPath(error, stationPath);
    }
}
