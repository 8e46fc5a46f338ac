#include "platform/regular_file.h"

#include <QFile>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <utility>

namespace {

// What a file that is not a regular one is, for the operator.
QString typeName(mode_t mode) {
    if (S_ISDIR(mode)) {
        return QStringLiteral("a folder");
    }
    if (S_ISFIFO(mode)) {
        return QStringLiteral("a FIFO");
    }
    if (S_ISCHR(mode) || S_ISBLK(mode)) {
        return QStringLiteral("a device");
    }
    if (S_ISSOCK(mode)) {
        return QStringLiteral("a socket");
    }
    return QStringLiteral("not a regular file");
}

}  // namespace

ErrorKind failureKind(int error, ErrorKind missingKind) {
    switch (error) {
        case ENOENT:
        case ENOTDIR:
            return missingKind;
        case EACCES:
        case EPERM:
        case EROFS:
            return ErrorKind::PermissionDenied;
        case ENOSPC:
        case EDQUOT:
            return ErrorKind::DiskFull;
        case ENAMETOOLONG:
            return ErrorKind::BadFileName;
        case ELOOP:
            return ErrorKind::TooManySymbolicLinks;
        default:
            return ErrorKind::InputOutputError;
    }
}

RegularFile::RegularFile(const QString& localPath, Access access, ErrorKind missingKind,
                         const QString& shownPath)
    : shownPath_(shownPath), missingKind_(missingKind) {
    const QByteArray name = QFile::encodeName(localPath);
    const int accessFlags = access == Access::Read     ? O_RDONLY
                            : access == Access::Append ? O_WRONLY | O_APPEND | O_CREAT
                                                       : O_RDWR | O_APPEND | O_CREAT;
    const int flags = O_NONBLOCK | O_NOCTTY | O_CLOEXEC | accessFlags;
    do {
        descriptor_ = ::open(name.constData(), flags, 0666);
    } while (descriptor_ < 0 && errno == EINTR);
    struct stat status {};
    if (descriptor_ < 0) {
        const int error = errno;
        // Opening a folder for writing, or a FIFO no one reads: name what it is.
        if ((error == EISDIR || error == ENXIO) && ::stat(name.constData(), &status) == 0 &&
            !S_ISREG(status.st_mode)) {
            throw StationError(ErrorKind::NotARegularFile,
                               QStringLiteral("%1 (%2)").arg(shownPath, typeName(status.st_mode)));
        }
        fail(error);
    }
    // A constructor that throws runs no destructor: the descriptor is closed here.
    if (::fstat(descriptor_, &status) != 0) {
        const int error = errno;
        ::close(std::exchange(descriptor_, -1));
        fail(error);
    }
    if (!S_ISREG(status.st_mode)) {
        ::close(std::exchange(descriptor_, -1));
        throw StationError(ErrorKind::NotARegularFile,
                           QStringLiteral("%1 (%2)").arg(shownPath, typeName(status.st_mode)));
    }
    identity_ = paths::identityOf(status);
}

// A failed close goes unnoticed here; a caller who must know of it calls close() first.
RegularFile::~RegularFile() {
    if (descriptor_ >= 0) {
        ::close(descriptor_);
    }
}

std::optional<QByteArray> RegularFile::readAll(std::int64_t maxBytes) {
    const std::int64_t size = identity_.size;
    if (size > maxBytes) {
        return std::nullopt;
    }
    // Room for one byte more than fstat said shows a file that grew while it was read.
    QByteArray bytes(static_cast<qsizetype>(size + 1), Qt::Uninitialized);
    std::int64_t total = 0;
    for (;;) {
        // A full buffer means more may follow. With a size of 100 and a bound of 150 it starts at
        // 101 bytes and grows to min(202, 151) = 151; if that fills too, the file is over the
        // bound.
        if (total == bytes.size()) {
            if (total > maxBytes) {
                return std::nullopt;
            }
            bytes.resize(static_cast<qsizetype>(std::min(2 * total, maxBytes + 1)));
        }
        const std::int64_t wanted = bytes.size() - total;
        const ssize_t count =
            ::read(descriptor_, bytes.data() + total, static_cast<size_t>(wanted));
        if (count < 0) {
            // The interrupted read delivered nothing, so `total` still stands and the read is
            // repeated.
            if (errno == EINTR) {
                continue;
            }
            fail(errno);
        }
        total += count;
        // A regular file reads short only at its end: once what fstat promised has come, a
        // short read ends the file without one more read to see it.
        if (count == 0 || (count < wanted && total >= size)) {
            break;
        }
    }
    // Cuts off the spare room, which was never initialised.
    bytes.resize(static_cast<qsizetype>(total));
    return bytes;
}

int RegularFile::release() {
    // The -1 keeps the destructor from closing what the caller now owns. readAll() and close() are
    // not to be called afterwards.
    return std::exchange(descriptor_, -1);
}

void RegularFile::close() {
    const int result = ::close(descriptor_);
    // Cleared before fail() can throw; otherwise the destructor would close the number again, when
    // it may already belong to another file. EINTR is not retried for the same reason: Linux has
    // freed the descriptor by then.
    descriptor_ = -1;
    if (result != 0 && errno != EINTR) {
        fail(errno);
    }
}

void RegularFile::fail(int error) const {
    throw StationError(failureKind(error, missingKind_), shownPath_);
}
