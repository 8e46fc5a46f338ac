#pragma once

#include "platform/paths.h"
#include "platform/station_error.h"

#include <QByteArray>
#include <QString>

#include <cstdint>
#include <optional>

// One open file of the station (workbook, report, picture, icon, sound). It is opened without
// blocking, so a FIFO or a device never holds the station up, and the open descriptor is checked
// with fstat to be a regular file (a symlink to one counts) before a byte is read or written.
class RegularFile {
  public:
    enum class Access {
        Read,
        // Appending, the file created when missing and never truncated.
        Append,
        // Reading, and appending as above.
        ReadAppend,
    };

    // Throws StationError naming `shownPath`: `missingKind` when the file (or a folder on its
    // way) does not exist, "Permission denied", "Not a regular file" ("<path> (a FIFO)") for a
    // folder, FIFO, device or socket, and the kind of any other failure (failureKind()).
    RegularFile(const QString& localPath, Access access, ErrorKind missingKind,
                const QString& shownPath);
    ~RegularFile();
    RegularFile(const RegularFile&) = delete;
    RegularFile& operator=(const RegularFile&) = delete;

    int descriptor() const { return descriptor_; }
    // The size fstat gave at opening.
    std::int64_t size() const { return identity_.size; }
    // What fstat told of the open file: it changed when a later stat tells otherwise.
    const paths::FileIdentity& identity() const { return identity_; }

    // The whole file, or nullopt when it holds more than `maxBytes`: a larger file is refused
    // before any of it is read, and one that grows while it is read stops at the bound.
    std::optional<QByteArray> readAll(std::int64_t maxBytes);

    // Hands the open descriptor over to the caller, who closes it.
    int release();

    // Closes the file; throws StationError when the system reports the close failed.
    void close();

    // Throws the StationError for the system error `error` on this file.
    [[noreturn]] void fail(int error) const;

  private:
    QString shownPath_;
    ErrorKind missingKind_;
    int descriptor_ = -1;
    paths::FileIdentity identity_;
};

// The error kind of a system error number on a file operation: "Disk full" for ENOSPC,
// "Permission denied" for EACCES, `missingKind` for ENOENT, and so on.
ErrorKind failureKind(int error, ErrorKind missingKind);
