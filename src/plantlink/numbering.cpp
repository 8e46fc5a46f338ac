/*
 * Hands out (stream, seq) pairs and keeps the small text file that stops a later run from
 * repeating them. body() and checksumLine() make its bytes, parse() takes them back, and
 * writeNumbering() swaps the file whole. The numbering state belongs to the caller's lock;
 * fileMutex_ guards the file and inFile_, because sync() runs outside that lock. A block is
 * written first and then raises allowed_, the limit take() counts up to; a stream the file does
 * not hold is reserved in memory alone. prepareSync(), sync() and finishSync() are called in that
 * order.
 */
#include "plantlink/numbering.h"

#include "plantlink/record_checksum.h"
#include "platform/regular_file.h"
#include "platform/station_error.h"

#include <QByteArray>
#include <QDateTime>
#include <QFile>
#include <QFileInfo>
#include <QList>
#include <QRandomGenerator>

#include <fcntl.h>
#include <unistd.h>
#include <algorithm>
#include <cerrno>
#include <cstring>

namespace {

// A dozen short lines and the checksum; anything larger is not ours.
constexpr std::int64_t kMaxNumberingBytes = 1024;

QByteArray number(std::int64_t value) {
    return QByteArray::number(static_cast<qlonglong>(value));
}

// The line names and their order must match `names` and `counts` in parse(). The last newline is
// part of what the checksum covers. A backlog of 3 since 5000 from seq 42 becomes "waiting 3 5000
// 42".
QByteArray body(const Numbering& numbering) {
    return "stream " + numbering.stream.toLatin1() + "\nclient " +
           numbering.clientSuffix.toLatin1() + "\nseq " + number(numbering.highestSeq) +
           "\nstored " + number(numbering.storedSeq) + "\nacked " +
           number(numbering.acknowledgedUpTo) + "\npending " + number(numbering.pending) +
           "\nhanded " + number(numbering.handedSeq) + "\nrunning " +
           (numbering.running ? "1" : "0") + "\nwaiting " + number(numbering.events.count) + ' ' +
           number(numbering.events.sinceMs) + ' ' + number(numbering.events.firstSeq) +
           "\nreport " + number(numbering.report.count) + ' ' + number(numbering.report.sinceMs) +
           "\nwritten " + number(numbering.writtenMs) + '\n';
}

// Padded because parse() compares the whole line byte for byte: a checksum of 0x1a2b is written as
// "crc 00001a2b".
QByteArray checksumLine(const QByteArray& body) {
    return "crc " +
           QByteArray::number(recordChecksum(body.constData(), std::size_t(body.size())), 16)
               .rightJustified(8, '0') +
           '\n';
}

bool isHex(const QByteArray& text, qsizetype digits) {
    return text.size() == digits && std::all_of(text.begin(), text.end(), [](char c) {
               return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f');
           });
}

// Whole numbers at or above 0, separated by single spaces, exactly `count` of them.
std::optional<QList<std::int64_t>> numbers(const QByteArray& text, qsizetype count) {
    const QList<QByteArray> fields = text.split(' ');
    if (fields.size() != count) {
        return std::nullopt;
    }
    QList<std::int64_t> values;
    for (const QByteArray& field : fields) {
        bool ok = false;
        const std::int64_t value = field.toLongLong(&ok);
        // Comparing with number() refuses spellings that toLongLong() lets through: "007" and "+7"
        // both convert to 7, but number(7) is "7".
        if (!ok || value < 0 || field != number(value)) {
            return std::nullopt;
        }
        values << value;
    }
    return values;
}

// The first format has the six lines up to "pending"; the present one five more.
std::optional<Numbering> parse(const QByteArray& bytes) {
    const qsizetype crcAt = bytes.lastIndexOf("crc ");
    if (crcAt < 0 || bytes.mid(crcAt) != checksumLine(bytes.left(crcAt))) {
        return std::nullopt;
    }
    QList<QByteArray> lines = bytes.left(crcAt).split('\n');
    // The body ends in a newline, so split() adds an empty last part: six lines give 7 parts,
    // eleven give 12.
    if ((lines.size() != 7 && lines.size() != 12) || !lines.back().isEmpty()) {
        return std::nullopt;
    }
    lines.removeLast();
    const auto value = [&](int line, const QByteArray& name) -> QByteArray {
        return lines[line].startsWith(name + ' ') ? lines[line].mid(name.size() + 1) : QByteArray();
    };
    const QByteArray stream = value(0, "stream");
    const QByteArray client = value(1, "client");
    const QByteArray names[] = {"seq",     "stored",  "acked",  "pending", "handed",
                                "running", "waiting", "report", "written"};
    // Parallel to `names`. The values land in one flat list: seq to running at places 0 to 5,
    // waiting at 6 to 8, report at 9 and 10, written at 11. The six-line format stops after place
    // 3.
    const qsizetype counts[] = {1, 1, 1, 1, 1, 1, 3, 2, 1};
    QList<std::int64_t> values;
    for (int line = 2; line < lines.size(); ++line) {
        const std::optional<QList<std::int64_t>> found =
            numbers(value(line, names[line - 2]), counts[line - 2]);
        if (!found) {
            return std::nullopt;
        }
        values << *found;
    }
    if (!isHex(stream, 16) || !isHex(client, 8)) {
        return std::nullopt;
    }
    Numbering numbering;
    numbering.stream = QString::fromLatin1(stream);
    numbering.clientSuffix = QString::fromLatin1(client);
    numbering.highestSeq = values[0];
    numbering.storedSeq = values[1];
    numbering.acknowledgedUpTo = values[2];
    numbering.pending = values[3];
    numbering.firstFormat = lines.size() == 6;
    if (numbering.firstFormat) {
        numbering.handedSeq = numbering.highestSeq;
        numbering.running = true;
        return numbering;
    }
    if (values[5] > 1) {
        return std::nullopt;
    }
    numbering.handedSeq = values[4];
    numbering.running = values[5] == 1;
    numbering.events = {values[6], values[7], values[8]};
    numbering.report = {values[9], values[10], 0};
    numbering.writtenMs = values[11];
    return numbering;
}

QString randomHex(int digits) {
    const quint64 value = QRandomGenerator::system()->generate64();
    return QString::number(value, 16).rightJustified(16, QLatin1Char('0')).right(digits);
}

// The rename is durable only once the folder that holds the name is synced.
void syncFolderOf(const QString& localPath) {
    const int fd = ::open(QFile::encodeName(QFileInfo(localPath).absolutePath()).constData(),
                          O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    // A folder that cannot be opened or synced is passed over: the rename has happened by then,
    // and writeNumbering() counts the file as written.
    if (fd >= 0) {
        ::fsync(fd);
        ::close(fd);
    }
}

}  // namespace

// Each pass starts where the last write stopped: of 300 bytes with 100 taken, the next call offers
// 200 from offset 100.
bool writeAll(int fd, const char* bytes, std::int64_t size) {
    std::int64_t done = 0;
    while (done < size) {
        const ssize_t n = ::write(fd, bytes + done, std::size_t(size - done));
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            if (n == 0) {
                errno = ENOSPC;
            }
            return false;
        }
        done += n;
    }
    return true;
}

QString fileTrouble(const QString& path, int error) {
    return StationError(
               failureKind(error, ErrorKind::PathNotFound),
               QStringLiteral("%1 (%2)").arg(path, QString::fromLocal8Bit(std::strerror(error))))
        .message();
}

Numbering freshNumbering() {
    Numbering numbering;
    numbering.stream = randomHex(16);
    numbering.clientSuffix = randomHex(8);
    return numbering;
}

QString numberingPathFor(const QString& queuePath) {
    const QString queueSuffix = QStringLiteral(".mqtt-queue");
    return (queuePath.endsWith(queueSuffix) ? queuePath.chopped(queueSuffix.size()) : queuePath) +
           QStringLiteral(".mqtt-numbering");
}

// A missing file gives nullopt with `damaged` false; content that does not parse, or another
// StationError, gives nullopt with `damaged` true.
NumberingRead readNumbering(const QString& localPath) {
    try {
        RegularFile file(localPath, RegularFile::Access::Read, ErrorKind::FileNotFound, localPath);
        const std::optional<QByteArray> bytes = file.readAll(kMaxNumberingBytes);
        const std::optional<Numbering> numbering = bytes ? parse(*bytes) : std::nullopt;
        return {numbering, !numbering};
    } catch (const StationError& error) {
        return {std::nullopt, error.kind() != ErrorKind::FileNotFound};
    }
}

bool writeNumbering(const QString& localPath, const Numbering& numbering) {
    const QByteArray text = body(numbering);
    const QByteArray temporary = QFile::encodeName(localPath + QStringLiteral(".new"));
    const int fd = ::open(temporary.constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    if (fd < 0) {
        return false;
    }
    const QByteArray bytes = text + checksumLine(text);
    // Synced before the rename; otherwise the new name could reach the disk ahead of its data, and
    // a power cut could leave a file that does not parse.
    const bool written = writeAll(fd, bytes.constData(), bytes.size()) && ::fdatasync(fd) == 0;
    const int error = written ? 0 : errno;
    ::close(fd);
    if (!written ||
        ::rename(temporary.constData(), QFile::encodeName(localPath).constData()) != 0) {
        const int failure = written ? errno : error;
        ::unlink(temporary.constData());
        errno = failure;
        return false;
    }
    syncFolderOf(localPath);
    return true;
}

// Goes on after the block in the file. With highestSeq 3000 the next seq is 3001 and the new block
// ends at 4000; from the first format it is 4001 and 5000. `atLeast` wins when it is higher.
EventNumbering::EventNumbering(const QString& localPath, std::int64_t atLeast) : path_(localPath) {
    const NumberingRead read = readNumbering(path_);
    previous_ = read.numbering;
    damagedAtOpening_ = read.damaged;
    // A killed station may have handed out its whole block; the first format wrote its seq only
    // every 200 ms, so a block beyond it is taken as used too.
    std::int64_t used = atLeast;
    if (read.numbering) {
        state_ = *read.numbering;
        inFile_ = state_;
        firstOfStream_ = false;
        used = std::max(used, state_.highestSeq + (state_.firstFormat ? kBlockSize : 0));
    } else {
        state_ = freshNumbering();
    }
    state_.firstFormat = false;
    state_.running = true;
    state_.events = {};
    state_.report = {};
    next_ = used + 1;
    state_.handedSeq = used;
    state_.highestSeq = used + kBlockSize;
    state_.writtenMs = QDateTime::currentMSecsSinceEpoch();
    std::lock_guard file(fileMutex_);
    int error = 0;
    if (writeLocked(state_, &error)) {
        allowed_ = state_.highestSeq;
        return;
    }
    trouble_ = troubleText(error);
    diskRefusedAtOpening_ = error == ENOSPC || error == EDQUOT || error == EROFS || error == EIO;
    // Without a readable file the stream was drawn just now, so no later run can know it and its
    // block may be used unwritten.
    allowed_ = state_.highestSeq;
    if (read.numbering) {
        // The file keeps the stream, which a later run resumes after `used`.
        allowed_ = used;
        beginNewStream(trouble_);
    }
}

// inFile_ changes on success only, so after a failure it still describes the file as it stands. A
// failure gives a nonzero `*error`, because finishSync() takes 0 as a write that was not tried.
bool EventNumbering::writeLocked(const Numbering& numbering, int* error) {
    if (writeNumbering(path_, numbering)) {
        inFile_ = numbering;
        return true;
    }
    *error = errno != 0 ? errno : EIO;
    return false;
}

// Seq goes on counting: the queue keeps its records in seq order, whatever their stream.
void EventNumbering::beginNewStream(const QString& why) {
    // Recorded before the stream and allowed_ are overwritten. Only the stream is replaced below;
    // the client suffix stays, and with it the client id.
    change_ = StreamChange{state_.stream, allowed_, why};
    state_.stream = freshNumbering().stream;
    firstOfStream_ = true;
    reserveInMemory();
}

// A stream the file does not hold needs no write for its block: any write of it carries the block.
void EventNumbering::reserveInMemory() {
    state_.highestSeq = next_ - 1 + kBlockSize;
    allowed_ = state_.highestSeq;
    // sync() drops writes prepared before this generation, since they may carry an older block
    // than the seqs now being handed out.
    oldestValidGeneration_ = ++generation_;
}

EventNumbering::Number EventNumbering::take() {
    // The slow path. After seqs 1 to 1000, next_ is 1001 and the extended block ends at 2000.
    // allowed_ moves only once the write succeeded; on failure a new stream goes on from the same
    // next_.
    if (next_ > allowed_) {
        std::lock_guard file(fileMutex_);
        if (inFile_ && inFile_->stream == state_.stream) {
            Numbering extended = state_;
            extended.highestSeq = next_ - 1 + kBlockSize;
            extended.handedSeq = next_ - 1;
            extended.writtenMs = QDateTime::currentMSecsSinceEpoch();
            oldestValidGeneration_ = ++generation_;
            int error = 0;
            if (writeLocked(extended, &error)) {
                state_.highestSeq = extended.highestSeq;
                allowed_ = extended.highestSeq;
                trouble_.clear();
            } else {
                trouble_ = troubleText(error);
                beginNewStream(trouble_);
            }
        } else {
            reserveInMemory();
        }
    }
    return {next_++, state_.stream, std::exchange(firstOfStream_, false),
            std::exchange(change_, std::nullopt)};
}

void EventNumbering::noteQueue(std::int64_t storedSeq, std::int64_t acknowledgedUpTo,
                               std::int64_t pending) {
    state_.storedSeq = storedSeq;
    state_.acknowledgedUpTo = acknowledgedUpTo;
    state_.pending = pending;
}

EventNumbering::Sync EventNumbering::prepareSync(bool ending) {
    // Lowering highestSeq gives the rest of the block back: with 1234 as the last seq handed out,
    // the next run starts at 1235.
    if (ending) {
        state_.highestSeq = next_ - 1;
        state_.running = false;
    } else if (state_.highestSeq - (next_ - 1) < kBlockSize / 2) {
        // With a block ending at 1000 and 501 as the last seq, 499 remain, fewer than 500, so the
        // end moves to 1501.
        state_.highestSeq = next_ - 1 + kBlockSize;
        // This guard ends with its branch, because fileMutex_ is locked again below. For a stream
        // the file holds, allowed_ waits for finishSync().
        const std::lock_guard file(fileMutex_);
        if (!inFile_ || inFile_->stream != state_.stream) {
            allowed_ = state_.highestSeq;
        }
    }
    state_.handedSeq = next_ - 1;
    Sync work;
    const std::lock_guard file(fileMutex_);
    Numbering held = inFile_.value_or(Numbering());
    // Made equal so that a difference in time alone does not cause a write.
    held.writtenMs = state_.writtenMs;
    if (held != state_) {
        work.numbering = state_;
        work.generation = ++generation_;
    }
    return work;
}

void EventNumbering::sync(Sync& work) {
    if (!work.numbering) {
        return;
    }
    const std::lock_guard file(fileMutex_);
    // A newer block was written or reserved since this was prepared; writing it now would set the
    // file back. `error` stays 0, so finishSync() changes nothing.
    if (work.generation < oldestValidGeneration_) {
        return;
    }
    work.numbering->writtenMs = QDateTime::currentMSecsSinceEpoch();
    work.written = writeLocked(*work.numbering, &work.error);
}

void EventNumbering::finishSync(Sync& work) {
    if (!work.numbering) {
        return;
    }
    if (work.written) {
        state_.writtenMs = work.numbering->writtenMs;
        // take() may have begun a new stream while the write ran, and the old stream's block must
        // not raise its limit. max() keeps a limit that take() has moved further.
        if (work.numbering->stream == state_.stream) {
            allowed_ = std::max(allowed_, work.numbering->highestSeq);
        }
        trouble_.clear();
    } else if (work.error != 0) {
        trouble_ = troubleText(work.error);
    }
}

QString EventNumbering::troubleText(int error) const {
    return fileTrouble(path_, error);
}
