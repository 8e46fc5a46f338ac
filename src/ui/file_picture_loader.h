#pragma once

#include "ui/picture_loader.h"

#include <QHash>

// Reads pictures and icons from files with the image reader's defaults, by their content.
// Channel pictures are kept decoded by local path and decoded again when their file changes.
class FilePictureLoader : public PictureLoader {
  public:
    QPixmap LoadPicture(const QString& stationPath) override;
    QPixmap LoadFoundPicture(const QString& stationPath, const paths::FoundFile& file) override;

  private:
    struct Decoded {
        paths::FileIdentity identity;
        QPixmap picture;
    };
    QHash<QString, Decoded> decoded_;
};
