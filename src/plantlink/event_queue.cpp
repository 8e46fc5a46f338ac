/*
 * Keeps events in an append-only file of checksummed lines until they are acknowledged. Opening
 * scans the file once to rebuild the marks and the runs of pending seqs, which later calls share.
 * append() adds to the file, or to memory while trouble_ is set; pendingAfter() reads events back
 * and acknowledge() moves the start of the pending part forward. prepareSync(), sync() and
 * finishSync() must run in that order on one Sync: they write out what waited, flush it, and
 * replace the file by a shorter one when enough of it is acknowledged.
 */
#include "plantlink/event_queue.h"

#include "plantlink/record_checksum.h"
#include "platform/regular_file.h"
#include "platform/station_error.h"

#include <QDateTime>
#include <QFile>

#include <fcntl.h>
#include <unistd.h>
#include <algorithm>
#include <cerrno>
#include <cstring>
#include <limits>

namespace {

constexpr qsizetype kChecksumDigits = 8;
// The 64 extra bytes hold what surrounds a payload: 8 checksum digits, a space, the type, a space,
// up to 19 digits of seq and a space come to 31 bytes. scanLines() stops collecting a line once
// more than this has gathered without a '\n'.
constexpr qsizetype kMaxLineBytes = EventQueue::kMaxPayloadBytes + 64;
// Read in large pieces at opening (one pass over the whole file), in small ones while sending.
constexpr qsizetype kOpeningChunkBytes = 1 << 20;
constexpr qsizetype kSendingChunkBytes = 64 << 10;
// Acknowledged records are dropped from the file once they are this much and at least half of it.
constexpr std::int64_t kCompactGarbageBytes = 64 << 10;
// End offsets kept for the oldest pending records; enough for the events in flight.
constexpr std::size_t kMaxEndOffsets = 4096;
// Where the opening pass notes a record's seq and offset, for the first pending one.
constexpr std::int64_t kCheckpointBytes = 64 << 10;

// One line of the scan, with its offsets in the file. `data` points into the scan's buffer and is
// valid only during the visit, so a visitor must copy what it keeps.
struct Line {
    std::int64_t start = 0;
    std::int64_t end = 0;  // past the '\n'
    const char* data = nullptr;
    qsizetype size = 0;
    bool whole = true;  // false: longer than any record, or cut off by the end of the file
};

// Calls visit(line) for each line of `fd` in [from, to) until it returns false; the line comes
// without its '\n'.
template <typename Visit>
void scanLines(int fd, std::int64_t from, std::int64_t to, qsizetype chunkBytes, Visit&& visit) {
    QByteArray buffer;
    std::int64_t bufferStart = from;
    std::int64_t readAt = from;
    // Start of a line whose first bytes were discarded for length. While it is set, the next '\n'
    // ends that line, which is then reported as not whole but with its true start offset.
    std::optional<std::int64_t> oversizedFrom;
    for (;;) {
        if (readAt < to) {
            const qsizetype have = buffer.size();
            const auto want = qsizetype(std::min<std::int64_t>(chunkBytes, to - readAt));
            buffer.resize(have + want);
            ssize_t count = 0;
            do {
                count = ::pread(fd, buffer.data() + have, std::size_t(want), readAt);
            } while (count < 0 && errno == EINTR);
            count = std::max<ssize_t>(count, 0);
            buffer.resize(have + count);
            readAt += count;
            // A failed read counts as no bytes, so an error ends the scan just as the end of the
            // file does. What is left in the buffer is then visited as a cut-off line.
            if (count == 0) {
                to = readAt;
            }
        }
        qsizetype lineStart = 0;
        for (;;) {
            const char* base = buffer.constData();
            const void* newline =
                std::memchr(base + lineStart, '\n', std::size_t(buffer.size() - lineStart));
            if (newline == nullptr) {
                break;
            }
            const qsizetype end = static_cast<const char*>(newline) - base;
            const Line line{oversizedFrom.value_or(bufferStart + lineStart), bufferStart + end + 1,
                            base + lineStart, end - lineStart, !oversizedFrom};
            oversizedFrom.reset();
            if (!visit(line)) {
                return;
            }
            lineStart = end + 1;
        }
        // The unfinished tail moves to the front and the next chunk is added behind it, so a
        // record that straddles two chunks still arrives in one piece.
        buffer.remove(0, lineStart);
        bufferStart += lineStart;
        // Keeps memory bounded on a file without line ends: the bytes go, but bufferStart moves
        // past them so that later offsets stay right.
        if (buffer.size() > kMaxLineBytes) {
            oversizedFrom = oversizedFrom.value_or(bufferStart);
            bufferStart += buffer.size();
            buffer.clear();
        }
        if (readAt >= to) {
            if (!buffer.isEmpty() || oversizedFrom) {
                visit(Line{oversizedFrom.value_or(bufferStart), bufferStart + buffer.size(),
                           buffer.constData(), buffer.size(), false});
            }
            return;
        }
    }
}

// A parsed line. `payload` points into the line it was parsed from and stays null for an 'A'
// record.
struct Record {
    char type = 0;
    std::int64_t seq = 0;
    const char* payload = nullptr;
    qsizetype payloadSize = 0;
};

std::optional<std::int64_t> parseNumber(const char*& at, const char* end) {
    std::int64_t value = 0;
    const char* start = at;
    for (; at < end && *at >= '0' && *at <= '9'; ++at) {
        // Checked before multiplying, so the value cannot overflow. The bound is
        // 922337203685477579, which makes 9223372036854775799 the largest number accepted.
        if (value > (std::numeric_limits<std::int64_t>::max() - 9) / 10) {
            return std::nullopt;
        }
        value = value * 10 + (*at - '0');
    }
    return at > start ? std::optional(value) : std::nullopt;
}

// Reads exactly kChecksumDigits characters, so the caller must have checked the length. Capital
// letters are refused, since checksummed() writes lower-case hex.
std::optional<std::uint32_t> parseChecksum(const char* at) {
    std::uint32_t value = 0;
    for (qsizetype i = 0; i < kChecksumDigits; ++i) {
        const char c = at[i];
        const int digit = c >= '0' && c <= '9' ? c - '0' : c >= 'a' && c <= 'f' ? c - 'a' + 10 : -1;
        if (digit < 0) {
            return std::nullopt;
        }
        value = value << 4 | std::uint32_t(digit);
    }
    return value;
}

// A line as written by writeOut(); nullopt when it is damaged. Lines without a checksum ("E 12
// {...}") are from the queue's first format and taken as they are.
std::optional<Record> parseRecord(const Line& line) {
    if (!line.whole) {
        return std::nullopt;
    }
    const char* body = line.data;
    const char* end = line.data + line.size;
    // The two formats cannot be confused: a checksum holds only digits and lower-case letters, so
    // a line that starts with 'E' or 'A' has none.
    const bool legacy = line.size >= 2 && (body[0] == 'E' || body[0] == 'A') && body[1] == ' ';
    if (!legacy) {
        // The shortest record has 12 bytes: 8 checksum digits, a space and three more, as in "A
        // 7".
        if (line.size < kChecksumDigits + 4 || body[kChecksumDigits] != ' ') {
            return std::nullopt;
        }
        const std::optional<std::uint32_t> checksum = parseChecksum(body);
        body += kChecksumDigits + 1;
        if (!checksum || recordChecksum(body, std::size_t(end - body)) != *checksum) {
            return std::nullopt;
        }
    }
    Record record;
    record.type = body[0];
    if ((record.type != 'E' && record.type != 'A') || end - body < 3 || body[1] != ' ') {
        return std::nullopt;
    }
    const char* at = body + 2;
    const std::optional<std::int64_t> seq = parseNumber(at, end);
    if (!seq) {
        return std::nullopt;
    }
    record.seq = *seq;
    // Nothing may follow the seq of an 'A' record, whereas an 'E' record needs a space there, even
    // before an empty payload.
    if (record.type == 'A') {
        return at == end ? std::optional(record) : std::nullopt;
    }
    if (at == end || *at != ' ') {
        return std::nullopt;
    }
    record.payload = at + 1;
    record.payloadSize = end - record.payload;
    return record;
}

// Builds a complete line, with the checksum taken over the body without the '\n'. The body must
// not contain a '\n' itself, because scanLines() would split the record there and neither part
// would parse as this record.
QByteArray checksummed(const QByteArray& body) {
    const QByteArray checksum =
        QByteArray::number(recordChecksum(body.constData(), std::size_t(body.size())), 16)
            .rightJustified(kChecksumDigits, '0');
    return checksum + ' ' + body + '\n';
}

QByteArray eventRecord(std::int64_t seq, const QByteArray& payload) {
    return checksummed("E " + QByteArray::number(static_cast<qlonglong>(seq)) + ' ' + payload);
}

QByteArray acknowledgeRecord(std::int64_t seq) {
    return checksummed("A " + QByteArray::number(static_cast<qlonglong>(seq)));
}

// Copies [from, to) of `source` to the end of `target`.
bool copyRange(int source, int target, std::int64_t from, std::int64_t to) {
    // pread() takes its own offset, so copying neither uses nor moves the position of `source`. A
    // source that ends before `to` makes the copy fail instead of leaving it short.
    QByteArray buffer(kOpeningChunkBytes, Qt::Uninitialized);
    while (from < to) {
        const auto want = std::size_t(std::min<std::int64_t>(buffer.size(), to - from));
        const ssize_t count = ::pread(source, buffer.data(), want, from);
        if (count < 0 && errno == EINTR) {
            continue;
        }
        if (count <= 0 || !writeAll(target, buffer.constData(), count)) {
            return false;
        }
        from += count;
    }
    return true;
}

}  // namespace

EventQueue::EventQueue(const QString& localPath, std::int64_t capacityBytes,
                       std::int64_t memoryCapacityBytes)
    : path_(localPath),
      numberingPath_(numberingPathFor(localPath)),
      capacity_(capacityBytes),
      memoryCapacity_(memoryCapacityBytes) {
    load();
}

EventQueue::~EventQueue() {
    Sync work = prepareSync(true);
    // No compaction at the end: the last sync only flushes. finishSync() still closes the
    // descriptors that prepareSync() duplicated.
    work.compact = false;
    sync(work);
    finishSync(work);
    if (fd_ >= 0) {
        ::close(fd_);
    }
}

bool EventQueue::openFile() {
    try {
        // Non-blocking and regular files only: a FIFO in the queue's place must not hang Start.
        RegularFile file(path_, RegularFile::Access::ReadAppend, ErrorKind::PathNotFound, path_);
        fileBytes_ = file.size();
        fd_ = file.release();
        return true;
    } catch (const StationError& error) {
        trouble_ = error.message();
        return false;
    }
}

void EventQueue::load() {
    // Without a file the queue still opens: trouble_ is set, so append() keeps events in memory
    // and each prepareSync() tries the file again.
    if (!openFile()) {
        fileBytes_ = 0;
    }

    // One pass: the last event's seq, the acknowledgement mark, where the damage lies (between
    // which events), and, every 64 KiB, a checkpoint for finding the first pending record.
    struct Damage {
        std::int64_t after = 0;
        std::optional<std::int64_t> before;
        std::int64_t lines = 0;
    };
    std::vector<Damage> damage;
    std::vector<std::pair<std::int64_t, std::int64_t>> checkpoints;  // seq, offset of its record
    std::int64_t acked = 0;
    std::int64_t lastEvent = 0;
    std::optional<std::int64_t> cutAt;
    if (fd_ >= 0) {
        scanLines(fd_, 0, fileBytes_, kOpeningChunkBytes, [&](const Line& line) {
            const std::optional<Record> record = parseRecord(line);
            if (record && record->type == 'E' && record->seq > lastEvent) {
                // The first good event after a damaged stretch closes it. Events 5, two bad lines
                // and then 8 give after = 5 and before = 8.
                if (!damage.empty() && !damage.back().before) {
                    damage.back().before = record->seq;
                }
                if (checkpoints.empty() ||
                    line.start - checkpoints.back().second >= kCheckpointBytes) {
                    checkpoints.emplace_back(record->seq, line.start);
                }
                // Consecutive seqs share a run and a gap starts another: 1, 2, 5, 6 become (1,2)
                // and (5,6). Pending events can so be counted without holding one item for each.
                if (record->seq != lastEvent + 1 || fileRuns_.empty()) {
                    fileRuns_.emplace_back(record->seq, record->seq);
                } else {
                    fileRuns_.back().second = record->seq;
                }
                lastEvent = record->seq;
            } else if (record && record->type == 'A') {
                acked = std::max(acked, record->seq);
            } else {
                // Bad lines in a row extend one open range. An event whose seq is not above the
                // last one also comes here.
                if (damage.empty() || damage.back().before) {
                    damage.push_back({lastEvent, std::nullopt, 0});
                }
                ++damage.back().lines;
                if (line.end == fileBytes_ && !line.whole) {
                    cutAt = line.start;
                }
            }
            return true;
        });
    }
    // Created only after the scan, because it is given the highest seq that the file shows,
    // whether stored or acknowledged.
    numbering_ = std::make_unique<EventNumbering>(numberingPath_, std::max(lastEvent, acked));
    const std::optional<Numbering>& read = numbering_->previous();
    const std::int64_t known = read ? read->storedSeq : 0;
    if (read) {
        acked = std::max(acked, read->acknowledgedUpTo);
    }
    // Damage followed by a good event lies inside the file and can only be removed by rewriting
    // it. A cut-off last line alone needs just a shorter file.
    const bool damagedWithin = std::any_of(
        damage.begin(), damage.end(), [](const Damage& range) { return range.before.has_value(); });
    bool rewritten = false;
    if (damagedWithin) {
        rewritten = rewriteGoodRecords(acked);
    } else if (cutAt) {
        // A cut-off last line would spoil the next record appended after it.
        if (::ftruncate(fd_, *cutAt) == 0) {
            fileBytes_ = *cutAt;
            damageSeenUpTo_ = fileBytes_;
        } else {
            fail(fileTrouble(path_, errno));
        }
    }
    // The damage up to here is counted in lostAtOpening_ below, so pendingAfter() must not count
    // it again as damaged.
    damageSeenUpTo_ = fileBytes_;

    for (const Damage& range : damage) {
        // Loss is judged by missing seqs, not by bad lines, and acknowledged ones do not count.
        // Between 5 and 8 two events are missing; with 6 acknowledged, 8 - 6 - 1 leaves one.
        // Damage at the end has no upper seq, so its lines are counted only when no earlier
        // numbering can tell.
        const std::int64_t low = std::max(range.after, acked);
        if (range.before) {
            lostAtOpening_ += std::max<std::int64_t>(0, *range.before - low - 1);
        } else if (!read) {
            lostAtOpening_ += range.lines;
        }
    }
    // What the numbering knew of beyond the last event found: cut off, or the queue deleted. No
    // more than were waiting: seq has gaps (events not kept, a jump after a loss).
    if (read && fd_ >= 0) {
        // With storedSeq 20, a last event of 17 and 5 pending, min(5, 20 - 17) gives 3 lost.
        lostAtOpening_ +=
            std::min(read->pending, std::max<std::int64_t>(0, known - std::max(lastEvent, acked)));
    }

    acknowledgedUpTo_ = acked;
    acknowledgedWritten_ = acked;
    highestStored_ = lastEvent;
    highestInFile_ = lastEvent;
    findEndedWaiting(lastEvent, acked);
    // Must come before firstPendingSeq is taken, which relies on the front run starting at a
    // pending event.
    trimAcknowledgedRuns();
    // The first pending record lies after the last checkpoint whose event is acknowledged.
    const std::int64_t firstPendingSeq =
        fileRuns_.empty() ? lastEvent + 1 : fileRuns_.front().first;
    firstPendingOffset_ = fileBytes_;
    // The checkpoints hold offsets in the old file, so after a rewrite reading starts at 0.
    if (rewritten) {
        firstPendingOffset_ = 0;
    } else if (!fileRuns_.empty()) {
        firstPendingOffset_ = 0;
        // Checkpoints rise in seq, so the last match is the nearest start. With checkpoints at
        // seqs 1, 400 and 790 and the first pending event at 500, reading starts at the record of
        // 400.
        for (const auto& [seq, offset] : checkpoints) {
            if (seq <= firstPendingSeq) {
                firstPendingOffset_ = offset;
            }
        }
    }
}

// Events that waited in memory when the last run ended are lost unless the file took them later.
// When its numbering file could not say (the disk refused that too), an unclean end while the disk
// refuses now is told as a loss that may have been.
void EventQueue::findEndedWaiting(std::int64_t lastEvent, std::int64_t acked) {
    const std::optional<Numbering>& read = numbering_->previous();
    if (!read) {
        return;
    }
    if (read->report.count > 0) {
        endedReportWaiting_ = read->report;
    }
    // Events up to this seq are in the file or acknowledged, so they did not end with the memory.
    const std::int64_t reached = std::max(lastEvent, acked);
    if (read->events.count > 0) {
        // Ten events waiting from seq 101 end at 110. If 104 was reached, min(10, 110 - 104) gives
        // 6 lost, all after 104.
        const std::int64_t lastWaiting = read->events.firstSeq + read->events.count - 1;
        const std::int64_t lost =
            std::min(read->events.count, std::max<std::int64_t>(0, lastWaiting - reached));
        if (lost > 0) {
            endedWaiting_ = EndedWaiting{lost, std::max(reached, read->events.firstSeq - 1),
                                         read->events.sinceMs, false};
        }
    } else if (read->running && (!trouble_.isEmpty() || numbering_->diskRefusedAtOpening())) {
        endedWaiting_ = EndedWaiting{0, reached, read->writtenMs, true};
    }
}

// The good records alone go to a new file renamed over the old one, so that damage is counted
// once. False, with the old file kept, when the new one cannot be written.
bool EventQueue::rewriteGoodRecords(std::int64_t acked) {
    const QByteArray temporary = QFile::encodeName(path_ + QStringLiteral(".new"));
    const int fd =
        ::open(temporary.constData(), O_RDWR | O_APPEND | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    if (fd < 0) {
        return false;
    }
    // The mark goes first because the old 'A' lines are not copied; without it the new file would
    // not show what was acknowledged.
    QByteArray records = acknowledgeRecord(acked);
    std::int64_t written = 0;
    bool ok = true;
    scanLines(fd_, 0, fileBytes_, kOpeningChunkBytes, [&](const Line& line) {
        const std::optional<Record> record = parseRecord(line);
        if (record && record->type == 'E' && record->seq > acked) {
            records.append(line.data, line.size);
            records += '\n';
        }
        if (records.size() >= kOpeningChunkBytes) {
            ok = writeAll(fd, records.constData(), records.size());
            written += records.size();
            records.clear();
        }
        return ok;
    });
    // The data is flushed before the rename, so the old name does not come to stand for a file
    // whose contents have not reached the disk.
    ok = ok && writeAll(fd, records.constData(), records.size()) && ::fdatasync(fd) == 0 &&
         ::rename(temporary.constData(), QFile::encodeName(path_).constData()) == 0;
    if (!ok) {
        ::close(fd);
        ::unlink(temporary.constData());
        return false;
    }
    ::close(fd_);
    fd_ = fd;
    // `written` covers the pieces flushed during the scan, and `records` still holds the last one,
    // written after it.
    fileBytes_ = written + records.size();
    return true;
}

// Drops what is acknowledged from the front: runs (1,4) and (6,9) with 7 acknowledged become
// (8,9).
void EventQueue::trimAcknowledgedRuns() {
    const std::int64_t acked = acknowledgedUpTo_;
    while (!fileRuns_.empty() && fileRuns_.front().second <= acked) {
        fileRuns_.pop_front();
    }
    if (!fileRuns_.empty()) {
        fileRuns_.front().first = std::max(fileRuns_.front().first, acked + 1);
    }
}

std::size_t EventQueue::pendingCount() const {
    std::size_t count = 0;
    for (const auto& [first, last] : fileRuns_) {
        count += std::size_t(last - first + 1);
    }
    for (const Entry& entry : memory_) {
        count += entry.seq > acknowledgedUpTo_ ? 1 : 0;
    }
    return count;
}

void EventQueue::stored(std::int64_t seq) {
    highestStored_ = seq;
}

void EventQueue::append(std::int64_t seq, const QByteArray& payload) {
    if (payload.size() > kMaxPayloadBytes) {
        ++dropped_;
        return;
    }
    // While trouble_ is set nothing goes straight to the file, even if it would take it: the
    // events in memory are older and must be written first to keep the file in seq order.
    if (trouble_.isEmpty()) {
        const QByteArray record = eventRecord(seq, payload);
        // Acknowledged bytes before firstPendingOffset_ do not count against the capacity. When
        // the file is full the new event is dropped, while in memory the oldest ones give way.
        if (fileBytes_ - firstPendingOffset_ + record.size() > capacity_) {
            ++dropped_;
            return;
        }
        if (writeOut(record)) {
            noteInFile(seq, fileBytes_);
            stored(seq);
            return;
        }
    }
    keepInMemory(seq, payload);
}

void EventQueue::noteInFile(std::int64_t seq, std::int64_t endOffset) {
    highestInFile_ = std::max(highestInFile_, seq);
    if (!fileRuns_.empty() && fileRuns_.back().second == seq - 1) {
        fileRuns_.back().second = seq;
    } else {
        fileRuns_.emplace_back(seq, seq);
    }
    noteEndOffset(seq, endOffset);
}

void EventQueue::noteEndOffset(std::int64_t seq, std::int64_t endOffset) {
    // Beyond the limit the offset is not noted. acknowledge() then moves firstPendingOffset_ less
    // far, which is still a valid lower bound.
    if (endOffsets_.size() < kMaxEndOffsets) {
        endOffsets_.emplace(seq, endOffset);
    }
}

void EventQueue::keepInMemory(std::int64_t seq, const QByteArray& payload) {
    // With room for 1000 bytes, 300 and 500 held and 400 arriving, dropping the 300 is enough: 500
    // + 400 fits.
    while (!memory_.empty() && memoryBytes_ + payload.size() > memoryCapacity_) {
        memoryBytes_ -= memory_.front().payload.size();
        memory_.pop_front();
        ++dropped_;
    }
    if (memory_.empty()) {
        memorySinceMs_ = QDateTime::currentMSecsSinceEpoch();
    }
    memory_.push_back({seq, payload});
    memoryBytes_ += payload.size();
    stored(seq);
}

bool EventQueue::writeOut(const QByteArray& records) {
    if (writeAll(fd_, records.constData(), records.size())) {
        fileBytes_ += records.size();
        unsynced_ = true;
        return true;
    }
    // Saved at once, since ftruncate() and close() may overwrite errno before the message is made.
    const int error = errno;
    // A part written would cut the next record: the file goes back to where it was.
    if (::ftruncate(fd_, fileBytes_) != 0) {
        ::close(fd_);
        fd_ = -1;
    }
    fail(fileTrouble(path_, error));
    return false;
}

void EventQueue::fail(const QString& why) {
    trouble_ = why;
}

void EventQueue::acknowledge(std::int64_t upTo) {
    if (upTo <= acknowledgedUpTo_) {
        return;
    }
    acknowledgedUpTo_ = upTo;
    // Finds the last noted record that is acknowledged. With ends 5:300, 6:420 and 7:560,
    // acknowledging 6 moves the pending part to 420. If none is noted, the offset stays.
    const auto after = endOffsets_.upper_bound(upTo);
    if (after != endOffsets_.begin()) {
        firstPendingOffset_ = std::max(firstPendingOffset_, std::prev(after)->second);
    }
    endOffsets_.erase(endOffsets_.begin(), after);
    trimAcknowledgedRuns();
    while (!memory_.empty() && memory_.front().seq <= upTo) {
        memoryBytes_ -= memory_.front().payload.size();
        memory_.pop_front();
    }
}

std::vector<EventQueue::Entry> EventQueue::pendingAfter(std::int64_t after, std::size_t most) {
    std::vector<Entry> found;
    after = std::max(after, acknowledgedUpTo_);
    if (fd_ >= 0 && most > 0) {
        // The file is in seq order, so when `after` is at or past the last record read, the scan
        // can go on behind it. A caller that asks for earlier events again starts over at
        // firstPendingOffset_.
        const bool hintHolds =
            readHintSeq_ >= 0 && after >= readHintSeq_ && readHintOffset_ >= firstPendingOffset_;
        const std::int64_t from = hintHolds ? readHintOffset_ : firstPendingOffset_;
        scanLines(fd_, from, fileBytes_, kSendingChunkBytes, [&](const Line& line) {
            const std::optional<Record> record = parseRecord(line);
            if (!record) {
                // The same stretch may be read several times; moving this mark past each bad line
                // counts it once.
                if (line.start >= damageSeenUpTo_) {
                    ++damaged_;
                    damageSeenUpTo_ = line.end;
                }
                return true;
            }
            if (record->type != 'E') {
                return true;
            }
            readHintSeq_ = record->seq;
            readHintOffset_ = line.end;
            if (record->seq <= after) {
                return true;
            }
            // The payload is copied because the scan reuses its buffer. The end offset is noted so
            // that a later acknowledgement can skip this record.
            found.push_back({record->seq, QByteArray(record->payload, record->payloadSize)});
            noteEndOffset(record->seq, line.end);
            return found.size() < most;
        });
    }
    for (const Entry& entry : memory_) {
        if (found.size() >= most) {
            break;
        }
        // Events in memory come after those in the file, so they only fill what is left of `most`.
        // The check on seq keeps the result rising.
        if (entry.seq > after && (found.empty() || entry.seq > found.back().seq)) {
            found.push_back(entry);
        }
    }
    return found;
}

// Acknowledgements reach the file with the next sync, not one write each: a crash before it only
// sends those events once more.
void EventQueue::writeAcknowledged() {
    if (trouble_.isEmpty() && fd_ >= 0 && acknowledgedUpTo_ > acknowledgedWritten_ &&
        writeOut(acknowledgeRecord(acknowledgedUpTo_))) {
        // Moves only after a successful write, so a failed one is tried again. One line covers
        // many calls: acknowledging 10, 25 and 40 between two syncs writes only the mark for 40.
        acknowledgedWritten_ = acknowledgedUpTo_;
    }
}

// The events that waited in memory go to the file once it takes writes again.
void EventQueue::retryFile() {
    if (fd_ < 0 && !openFile()) {
        return;
    }
    trouble_.clear();
    QByteArray records;
    for (const Entry& entry : memory_) {
        records += eventRecord(entry.seq, entry.payload);
    }
    const std::int64_t start = fileBytes_;
    // All waiting events go in one call. If it fails, trouble_ is set again and memory_ is left
    // untouched for the next try.
    if (!writeOut(records)) {
        return;
    }
    // Encoding an entry again gives the same size as the bytes written. From 1000, records of 40
    // and 50 bytes end at 1040 and 1090.
    std::int64_t offset = start;
    for (const Entry& entry : memory_) {
        offset += eventRecord(entry.seq, entry.payload).size();
        noteInFile(entry.seq, offset);
    }
    memory_.clear();
    memoryBytes_ = 0;
}

EventQueue::Sync EventQueue::prepareSync(bool ending) {
    Sync work;
    if (!trouble_.isEmpty()) {
        retryFile();
    }
    // Follows retryFile(), because nothing is written while trouble_ is set. The marks for the
    // numbering are taken after both, so they describe the file as it now stands.
    writeAcknowledged();
    numbering_->noteQueue(highestInFile_, acknowledgedUpTo_, std::int64_t(pendingCount()));
    numbering_->noteWaiting(memory_.empty()
                                ? Numbering::Backlog{}
                                : Numbering::Backlog{std::int64_t(memory_.size()), memorySinceMs_,
                                                     memory_.front().seq});
    if (fd_ >= 0 && unsynced_) {
        // A descriptor of its own lets sync() run without the lock even if fd_ is closed or
        // replaced meanwhile. The flag is cleared now, so that records appended during the flush
        // set it again for the next sync.
        work.descriptor = ::dup(fd_);
        unsynced_ = false;
    }
    work.numbering = numbering_->prepareSync(ending);
    // Both limits must hold: in a file of 200000 bytes, 90000 acknowledged bytes are not yet half,
    // but 100000 are.
    if (trouble_.isEmpty() && fd_ >= 0 && firstPendingOffset_ >= kCompactGarbageBytes &&
        2 * firstPendingOffset_ >= fileBytes_) {
        work.compact = true;
        work.from = firstPendingOffset_;
        work.to = fileBytes_;
        work.header = acknowledgeRecord(acknowledgedUpTo_);
        work.source = ::dup(fd_);
    }
    return work;
}

// Rewrites the pending part of the file into a new file, synced before it is renamed over the old
// one, so that a crash leaves either the old file or the new one whole.
void EventQueue::sync(Sync& work) {
    // Runs without the lock, so it uses the values in `work` and must not read fd_, fileBytes_ or
    // other fields that append() changes.
    if (work.descriptor >= 0) {
        ::fdatasync(work.descriptor);
    }
    numbering_->sync(work.numbering);
    if (!work.compact || work.source < 0) {
        return;
    }
    const QByteArray temporary = QFile::encodeName(path_ + QStringLiteral(".new"));
    const int fd =
        ::open(temporary.constData(), O_RDWR | O_APPEND | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    if (fd < 0) {
        return;
    }
    if (writeAll(fd, work.header.constData(), work.header.size()) &&
        copyRange(work.source, fd, work.from, work.to) && ::fdatasync(fd) == 0) {
        work.compacted = fd;
    } else {
        ::close(fd);
        ::unlink(temporary.constData());
    }
}

void EventQueue::finishSync(Sync& work) {
    if (work.descriptor >= 0) {
        ::close(work.descriptor);
    }
    numbering_->finishSync(work.numbering);
    if (work.source >= 0) {
        ::close(work.source);
    }
    if (work.compacted < 0) {
        return;
    }
    const QByteArray temporary = QFile::encodeName(path_ + QStringLiteral(".new"));
    // Records appended meanwhile are few; they follow at once.
    if (!trouble_.isEmpty() || fd_ < 0 || !copyRange(fd_, work.compacted, work.to, fileBytes_) ||
        ::rename(temporary.constData(), QFile::encodeName(path_).constData()) != 0) {
        ::close(work.compacted);
        ::unlink(temporary.constData());
        return;
    }
    // The pending part moves from `from` to just behind the header. With from = 100000 and a
    // header of 17 bytes the shift is 99983, so offset 100000 becomes 17.
    const std::int64_t shift = work.from - work.header.size();
    ::close(fd_);
    fd_ = work.compacted;
    fileBytes_ -= shift;
    firstPendingOffset_ -= shift;
    damageSeenUpTo_ = std::max<std::int64_t>(damageSeenUpTo_ - shift, 0);
    // A hint inside the dropped part points nowhere in the new file, so it is cleared and the next
    // read starts at firstPendingOffset_.
    if (readHintOffset_ >= work.from) {
        readHintOffset_ -= shift;
    } else {
        readHintSeq_ = -1;
    }
    for (auto entry = endOffsets_.begin(); entry != endOffsets_.end();) {
        if (entry->second < work.from) {
            entry = endOffsets_.erase(entry);
        } else {
            (entry++)->second -= shift;
        }
    }
    // The records copied over in this step came after the flush in sync(), so the new file needs
    // another one.
    unsynced_ = true;
}
