#include "platform/station_folder_lock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace {

// A process id in decimal and a line end; anything longer is not one.
constexpr std::size_t kLongestContent = 24;

// O_CLOEXEC: an editor the Report button starts must not hold the lock after the station ends.
// O_NOFOLLOW and O_NONBLOCK: a symlink or a FIFO put in its place is refused, never followed.
int openLockFile(const QByteArray& path, int access) {
    return ::open(path.constData(),
                  access | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK | (access == O_RDWR ? O_CREAT : 0),
                  0644);
}

pid_t ownerOf(int descriptor) {
    char text[kLongestContent + 1] = {};
    const ssize_t count = ::pread(descriptor, text, kLongestContent, 0);
    if (count <= 0) {
        return 0;
    }
    char* end = nullptr;
    const long pid = std::strtol(text, &end, 10);
    return end != text && pid > 0 ? static_cast<pid_t>(pid) : 0;
}

}  // namespace

StationFolderLock::Outcome StationFolderLock::take(const QString& localFolder) {
    const QByteArray path =
        (localFolder + QLatin1Char('/') + QLatin1String(kFileName)).toLocal8Bit();
    int descriptor = openLockFile(path, O_RDWR);
    int openError = errno;
    if (descriptor < 0 && (openError == EACCES || openError == EROFS)) {
        // A folder the station may not write still has the file a writer made; when it has
        // none, the refused write is what went wrong.
        descriptor = openLockFile(path, O_RDONLY);
        if (descriptor < 0 && errno != ENOENT) {
            openError = errno;
        }
    }
    Outcome outcome;
    if (descriptor < 0) {
        outcome.problem = QString::fromLocal8Bit(std::strerror(openError));
        return outcome;
    }
    struct stat status {};
    if (::fstat(descriptor, &status) != 0 || !S_ISREG(status.st_mode)) {
        ::close(descriptor);
        outcome.problem = QStringLiteral("%1 is not a regular file").arg(QLatin1String(kFileName));
        return outcome;
    }
    if (::flock(descriptor, LOCK_EX | LOCK_NB) != 0) {
        const int error = errno;
        if (error == EWOULDBLOCK) {
            outcome.heldBy = ownerOf(descriptor);
        } else {
            outcome.problem = QString::fromLocal8Bit(std::strerror(error));
        }
        ::close(descriptor);
        return outcome;
    }
    const QByteArray pid = QByteArray::number(::getpid()) + '\n';
    // A read-only lock file keeps the earlier owner's id, and a full disk none: the lock is what
    // counts.
    if (::ftruncate(descriptor, 0) == 0) {
        [[maybe_unused]] const ssize_t written =
            ::pwrite(descriptor, pid.constData(), size_t(pid.size()), 0);
    }
    outcome.lock = StationFolderLock(descriptor);
    return outcome;
}

StationFolderLock::StationFolderLock(StationFolderLock&& other) noexcept
    : descriptor_(other.descriptor_) {
    other.descriptor_ = -1;
}

StationFolderLock& StationFolderLock::operator=(StationFolderLock&& other) noexcept {
    if (this != &other) {
        if (descriptor_ >= 0) {
            ::close(descriptor_);
        }
        descriptor_ = other.descriptor_;
        other.descriptor_ = -1;
    }
    return *this;
}

StationFolderLock::~StationFolderLock() {
    if (descriptor_ >= 0) {
        ::close(descriptor_);
    }
}
