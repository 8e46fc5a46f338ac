#pragma once

#include <QByteArray>
#include <QDir>
#include <QString>
#include <QTemporaryDir>

// A temporary directory that stands in for drive C while the object lives, so "c:\Quorvanta\..."
// paths land in it.
class TempDrive {
  public:
    TempDrive()
        : previous_(qgetenv("QUORVANTA_DRIVE_C")),
          hadPrevious_(qEnvironmentVariableIsSet("QUORVANTA_DRIVE_C")) {
        qputenv("QUORVANTA_DRIVE_C", dir_.path().toLocal8Bit());
    }
    ~TempDrive() {
        if (hadPrevious_) {
            qputenv("QUORVANTA_DRIVE_C", previous_);
        } else {
            qunsetenv("QUORVANTA_DRIVE_C");
        }
    }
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
    QByteArray previous_;
    bool hadPrevious_;
};
