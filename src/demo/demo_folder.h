#pragma once

#include <QString>
#include <QStringList>

// The demo station folder: <folder>/Quorvanta/ with the workbook I-O.xls, Pic/ (channel pictures
// and the icon frames) and Sounds/, so that drive C mapped to <folder> gives the station every
// "c:\Quorvanta\..." path it reads.
namespace demo {

// Where the demo's own copy of the station folder is kept inside the program.
inline const QString kAssetRoot = QStringLiteral(":/demo/Quorvanta");

// The folder used when --demo names none: ~/Quorvanta-demo.
QString defaultFolder();

// Copies into <folder>/Quorvanta every file of `assetRoot` that is not there yet and returns the
// local paths it wrote. A file already there is never touched, so a workbook the user edited
// survives. Throws StationError naming the path that could not be made or written.
QStringList prepareFolder(const QString& folder, const QString& assetRoot = kAssetRoot);

}  // namespace demo
