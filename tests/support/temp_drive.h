#pragma once

#include "platform/paths.h"

#include <QDir>
#include <QDirIterator>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include <utility>

// A temporary directory that stands in for drive C while the object lives, so "c:\Quorvanta\..."
// paths land in it.
class TempDrive {
  public:
    TempDrive() : previous_(paths::driveRoots()) {
        paths::DriveRoots roots = previous_;
        roots[QLatin1Char('C')] = dir_.path();
        paths::setDriveRoots(std::move(roots));
    }
    ~TempDrive() { paths::setDriveRoots(previous_); }
    TempDrive(const TempDrive&) = delete;
    TempDrive& operator=(const TempDrive&) = delete;

    QString root() const { return dir_.path(); }
    // The local path of `relative` under the drive root.
    QString local(const QString& relative) const {
        return dir_.path() + QLatin1Char('/') + relative;
    }
    // Makes a folder (and its parents) under the drive root and returns its local path.
    QString makeDir(const QString& relative) const {
        QDir(dir_.path()).mkpath(relative);
        return local(relative);
    }

  private:
    QTemporaryDir dir_;
    paths::DriveRoots previous_;
};

// Every file and folder under `root`, hidden ones included, sorted.
inline QStringList filesUnder(const QString& root) {
    QStringList files;
    QDirIterator it(root, QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        files << it.next();
    }
    files.sort();
    return files;
}
