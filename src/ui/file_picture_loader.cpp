#include "ui/file_picture_loader.h"

#include "platform/paths.h"
#include "platform/station_error.h"

#include <QFile>
#include <QImage>
#include <QImageReader>

QPixmap FilePictureLoader::LoadPicture(const QString& stationPath) {
    if (!paths::fileExists(stationPath)) {
        throw StationError(ErrorKind::FileNotFound, stationPath);
    }
    QFile file(paths::localPath(stationPath));
    if (!file.open(QIODevice::ReadOnly)) {
        throw StationError(file.error() == QFileDevice::PermissionsError
                               ? ErrorKind::PermissionDenied
                               : ErrorKind::FileNotFound,
                           stationPath);
    }
    QImageReader reader(&file);
    const QImage image = reader.read();
    if (image.isNull()) {
        throw StationError(ErrorKind::InvalidPicture, stationPath);
    }
    return QPixmap::fromImage(image);
}
