#pragma once

#include "ui/picture_loader.h"

// Reads pictures and icons from files with the image reader's defaults, by their content.
class FilePictureLoader : public PictureLoader {
  public:
    QPixmap LoadPicture(const QString& stationPath) override;
};
