#pragma once

#include <QPixmap>
#include <QString>

// Loads a picture (icon files included) from a station path. Throws StationError for a missing
// file ("File not found") and for one that holds no picture ("Invalid picture").
class PictureLoader {
  public:
    virtual ~PictureLoader() = default;

    virtual QPixmap LoadPicture(const QString& stationPath) = 0;
};
