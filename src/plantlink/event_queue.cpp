#include "plantlink/event_queue.h"

#include "platform/regular_file.h"
#include "platform/station_error.h"

#include <QFile>

#include <unistd.h>
#include <cerrno>
#include <cstring>

namespace {

// No record of ours is longer: a report text is one workbook cell or a module's status text.
constexpr qint64 kMaxRecordBytes = 1 << 20;
// Acknowledged records are dropped from the file once they add up to this much, when what is
// still pending is small enough to rewrite at once.
constexpr std::int64_t kCompactGarbageBytes = 1 << 20;
constexpr std::int64_t kCompactPendingBytes = 64 << 10;

[[noreturn]] void throwFileError(const QString& path) {
    const ErrorKind kind = errno == EACCES   ? ErrorKind::PermissionDenied
                           : errno == ENOSPC ? ErrorKind::DiskFull
                           : errno == ENOENT ? ErrorKind::PathNotFound
                                             : ErrorKind::InputOutputError;
    throw StationError(
        kind, QStringLiteral("%1 (%2)").arg(path, QString::fromLocal8Bit(std::strerror(errno))));
}

bool writeAll(int fd, const QByteArray& bytes) {
    qsizetype done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.constData() + done, bytes.size() - done);
        if (n < 0) {
            if (errno == EINTR) {
                continue;
            }
            return false;
        }
        done += n;
    }
    return true;
}

QByteArray eventRecord(const EventQueue::Entry& entry) {
    return "E " + QByteArray::number(static_cast<qlonglong>(entry.seq)) + ' ' + entry.payload +
           '\n';
}

QByteArray acknowledgeRecord(std::int64_t seq) {
    return "A " + QByteArray::number(static_cast<qlonglong>(seq)) + '\n';
}

}  // namespace

EventQueue::EventQueue(const QString& localPath, std::int64_t capacityBytes)
    : path_(localPath), capacity_(capacityBytes) {
    // Non-blocking and regular files only: a FIFO in the queue's place must not hang Start.
    fd_ = RegularFile(path_, RegularFile::Access::ReadAppend, ErrorKind::PathNotFound, path_)
              .release();
    load();
}

EventQueue::~EventQueue() {
    if (fd_ >= 0) {
        try {
            writeAcknowledged();
        } catch (const StationError&) {
            // Those events are sent once more by the next run.
        }
        ::fdatasync(fd_);
        ::close(fd_);
    }
}

void EventQueue::load() {
    QFile file;
    if (!file.open(fd_, QIODevice::ReadOnly, QFileDevice::DontCloseHandle)) {
        throwFileError(path_);
    }
    qint64 goodBytes = 0;
    while (!file.atEnd()) {
        const QByteArray line = file.readLine(kMaxRecordBytes + 64);
        if (!line.endsWith('\n')) {
            break;  // torn by a crash mid-write, or not ours: everything from here is cut off
        }
        goodBytes += line.size();
        const QByteArray record = line.chopped(1);
        const qsizetype space = record.indexOf(' ', 2);
        bool ok = false;
        const std::int64_t seq = record.mid(2, space < 0 ? -1 : space - 2).toLongLong(&ok);
        if (!ok || record.size() < 3 || record[1] != ' ') {
            continue;
        }
        if (record[0] == 'E' && space > 0 && seq > acknowledgedUpTo_) {
            pending_.push_back({seq, record.mid(space + 1)});
            pendingBytes_ += pending_.back().payload.size();
        } else if (record[0] == 'A' && space < 0) {
            acknowledgedUpTo_ = std::max(acknowledgedUpTo_, seq);
            while (!pending_.empty() && pending_.front().seq <= acknowledgedUpTo_) {
                pendingBytes_ -= pending_.front().payload.size();
                pending_.pop_front();
            }
        }
        nextSeq_ = std::max(nextSeq_, seq + 1);
    }
    if (goodBytes < file.size() && ::ftruncate(fd_, goodBytes) != 0) {
        throwFileError(path_);
    }
    fileBytes_ = goodBytes;
    acknowledgedWritten_ = acknowledgedUpTo_;
}

bool EventQueue::append(std::int64_t seq, const QByteArray& payload) {
    if (pendingBytes_ + payload.size() > capacity_ || payload.size() > kMaxRecordBytes) {
        return false;
    }
    pending_.push_back({seq, payload});
    pendingBytes_ += payload.size();
    writeRecord(eventRecord(pending_.back()));
    return true;
}

void EventQueue::acknowledge(std::int64_t seq) {
    if (seq <= acknowledgedUpTo_) {
        return;
    }
    acknowledgedAhead_.insert(seq);
    const std::int64_t before = acknowledgedUpTo_;
    while (!pending_.empty() && acknowledgedAhead_.erase(pending_.front().seq) > 0) {
        acknowledgedUpTo_ = pending_.front().seq;
        pendingBytes_ -= pending_.front().payload.size();
        pending_.pop_front();
    }
    if (acknowledgedUpTo_ == before) {
        return;
    }
    if (fileBytes_ - pendingBytes_ > kCompactGarbageBytes && pendingBytes_ < kCompactPendingBytes) {
        compact();
    }
}

// Acknowledgements reach the file with the next sync, not one write each: a crash before it
// only sends those events once more.
void EventQueue::writeAcknowledged() {
    if (acknowledgedUpTo_ > acknowledgedWritten_) {
        writeRecord(acknowledgeRecord(acknowledgedUpTo_));
        acknowledgedWritten_ = acknowledgedUpTo_;
    }
}

void EventQueue::writeRecord(const QByteArray& record) {
    if (!writeAll(fd_, record)) {
        throwFileError(path_);
    }
    fileBytes_ += record.size();
    unsynced_ = true;
}

// Rewrites the file with the pending events alone, through a new file renamed over the old one,
// so that a crash leaves either the old file or the new one whole.
void EventQueue::compact() {
    const QString temporary = path_ + QStringLiteral(".new");
    // Whatever an earlier crash left under the temporary name goes first.
    ::unlink(QFile::encodeName(temporary).constData());
    const int fd =
        RegularFile(temporary, RegularFile::Access::ReadAppend, ErrorKind::PathNotFound, temporary)
            .release();
    QByteArray content = acknowledgeRecord(acknowledgedUpTo_);
    for (const Entry& entry : pending_) {
        content += eventRecord(entry);
    }
    if (!writeAll(fd, content) || ::fdatasync(fd) != 0 ||
        ::rename(QFile::encodeName(temporary).constData(), QFile::encodeName(path_).constData()) !=
            0) {
        ::close(fd);
        throwFileError(temporary);
    }
    ::close(fd_);
    fd_ = fd;
    fileBytes_ = content.size();
    acknowledgedWritten_ = acknowledgedUpTo_;
    unsynced_ = false;
}

int EventQueue::takeUnsyncedDescriptor() {
    writeAcknowledged();
    if (!unsynced_) {
        return -1;
    }
    unsynced_ = false;
    return ::dup(fd_);
}
