#pragma once

#include "platform/paths.h"

#include <QPixmap>
#include <QString>

// Loads a picture (icon files included) from a station path. Throws StationError for a missing
// file ("File not found") and for one that holds no picture ("Invalid picture").
class PictureLoader {
  public:
    virtual ~PictureLoader() = default;

    // Reads and decodes the file anew.
    virtual QPixmap LoadPicture(const QString& stationPath) = 0;

    // The picture of `file`, which the file test has just found at `stationPath`. A loader may
    // keep what it decoded and give it again while the file is unchanged.
    virtual QPixmap LoadFoundPicture(const QString& stationPath, const paths::FoundFile& file) {
        Q_UNUSED(file);
        return LoadPicture(stationPath);
    }
};
