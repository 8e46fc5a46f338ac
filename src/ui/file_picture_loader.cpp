#include "ui/file_picture_loader.h"

#include "platform/paths.h"
#include "platform/regular_file.h"
#include "platform/station_error.h"

#include <QFile>
#include <QImage>
#include <QImageReader>

QPixmap FilePictureLoader::LoadPicture(const QString& stationPath) {
    const QString localPath = paths::localPath(stationPath);
    if (localPath.isEmpty()) {
        throw StationError(ErrorKind::FileNotFound, stationPath);
    }
    RegularFile picture(localPath, RegularFile::Access::Read, ErrorKind::FileNotFound, stationPath);
    QFile file;
    if (!file.open(picture.descriptor(), QIODevice::ReadOnly, QFileDevice::DontCloseHandle)) {
        throw StationError(ErrorKind::InputOutputError, stationPath);
    }
    QImageReader reader(&file);
    const QImage image = reader.read();
    if (image.isNull()) {
        throw StationError(ErrorKind::InvalidPicture, stationPath);
    }
    return QPixmap::fromImage(image);
}
