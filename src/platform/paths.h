#pragma once

#include <QChar>
#include <QString>

#include <map>

// Station paths are kept as the workbook and the window write them ("c:\Quorvanta\I-O.xls") and
// mapped to the local file system only here, where a file is looked up, opened or created.
namespace paths {

// The folder that stands for each drive letter (upper case).
using DriveRoots = std::map<QChar, QString>;

// Set once at program start (StationSettings::driveRoots); until then no drive has a root.
void setDriveRoots(DriveRoots roots);
const DriveRoots& driveRoots();

// The local path for a station path: a drive prefix "X:\" maps to the root of drive X,
// backslashes become slashes, and a component missing with
// its exact case is replaced by the one directory entry that matches it ignoring case. A native
// path passes through with only that case matching. Empty for a drive that has no root here.
QString localPath(const QString& stationPath);

// The file-existence test: passes for a regular file, or a symlink to one; a directory does not
// count. A name starting with a dot is an ordinary file.
bool fileExists(const QString& stationPath);

}  // namespace paths
