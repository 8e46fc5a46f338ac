#pragma once

#include "plantlink/numbering.h"

#include <QByteArray>
#include <QString>

#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

// The plant link's store-and-forward file: events the broker has not acknowledged yet, in order.
// Append-only lines, each led by the CRC-32 of the rest: "<crc> E <seq> <payload>" for an event,
// "<crc> A <seq>" once every event up to seq has been acknowledged. An event goes to the file with
// one write() before anyone may publish it, so a killed station loses nothing; the pending events
// stay on disk and are read back a few at a time as they are sent. The numbering is kept apart, in
// the file numberingPathFor() names, which also keeps the queue's marks and what waits in memory,
// so that the next opening can tell what a station that ended with its disk refusing lost.
//
// Trouble with the file (disk full, an I/O error, not a regular file) never stops the caller: the
// events then wait in memory, at most a bounded amount (the oldest dropped first), and go to the
// file once it can be written again. Not thread-safe; the caller locks, and runs the slow part of
// a sync (sync()) outside its lock.
class EventQueue {
  public:
    struct Entry {
        std::int64_t seq = 0;
        QByteArray payload;
    };

    // No record of ours is longer: a report text is one workbook cell or a module's status text.
    static constexpr std::int64_t kMaxPayloadBytes = 1 << 20;
    static constexpr std::int64_t kDefaultMemoryCapacity = 1 << 20;

    // Opens or creates the file at `localPath` and reads it in one pass. Holds at most
    // `capacityBytes` of pending records in the file and `memoryCapacityBytes` of payloads in
    // memory.
    EventQueue(const QString& localPath, std::int64_t capacityBytes,
               std::int64_t memoryCapacityBytes = kDefaultMemoryCapacity);
    ~EventQueue();
    EventQueue(const EventQueue&) = delete;
    EventQueue& operator=(const EventQueue&) = delete;

    const QString& path() const { return path_; }
    // The numbering of the events; seq never steps back, across runs.
    EventNumbering& numbering() { return *numbering_; }
    const EventNumbering& numbering() const { return *numbering_; }
    // Events found lost at opening: records damaged or cut off, or a queue deleted with events
    // in it.
    std::int64_t lostAtOpening() const { return lostAtOpening_; }
    // What the last run left in memory when it ended, as its numbering file told or the files
    // show: `count` events (0: not known how many) after `afterSeq`, waiting since `sinceMs`.
    struct EndedWaiting {
        std::int64_t count = 0;
        std::int64_t afterSeq = 0;
        std::int64_t sinceMs = 0;
        // Not told by the last run but inferred: it ended uncleanly and the disk refuses now.
        bool inferred = false;
    };
    const std::optional<EndedWaiting>& endedWaiting() const { return endedWaiting_; }
    // Report entries the last run still held in memory when it ended.
    const Numbering::Backlog& endedReportWaiting() const { return endedReportWaiting_; }
    // Stores one event. When it cannot be kept (the queue full) it is counted in takeDropped().
    void append(std::int64_t seq, const QByteArray& payload);
    // Events not kept, or dropped from memory, since the last call.
    std::int64_t takeDropped() { return std::exchange(dropped_, 0); }
    // Records damaged on disk found while reading pending events back, since the last call.
    std::int64_t takeDamaged() { return std::exchange(damaged_, 0); }

    // The broker has every event up to `upTo`.
    void acknowledge(std::int64_t upTo);
    std::int64_t acknowledgedUpTo() const { return acknowledgedUpTo_; }
    std::size_t pendingCount() const;
    // The highest seq stored (in the file or in memory), 0 when none.
    std::int64_t highestStored() const { return highestStored_; }
    // At most `most` pending events with a seq above `after`, oldest first.
    std::vector<Entry> pendingAfter(std::int64_t after, std::size_t most);

    // Empty while the file is written; else why it is not, for the operator.
    const QString& trouble() const { return trouble_; }

    // A sync in three steps: prepare (caller's lock held: the acknowledgement mark, the memory
    // backlog written out when the file takes it again), sync (lock released: fdatasync, the
    // numbering file, the bulk of a compaction), finish (lock held again).
    struct Sync {
        int descriptor = -1;
        EventNumbering::Sync numbering;
        // A compaction: `header`, then the pending part [from, to) of the old file (read through
        // `source`), go to a new file, `compacted` once it is written and synced.
        bool compact = false;
        std::int64_t from = 0;
        std::int64_t to = 0;
        QByteArray header;
        int source = -1;
        int compacted = -1;
    };
    // `ending`: the last sync of a clean end.
    Sync prepareSync(bool ending = false);
    void sync(Sync& work);
    void finishSync(Sync& work);

  private:
    void load();
    bool openFile();
    bool writeOut(const QByteArray& records);
    void fail(const QString& why);
    void stored(std::int64_t seq);
    void noteInFile(std::int64_t seq, std::int64_t endOffset);
    void findEndedWaiting(std::int64_t lastEvent, std::int64_t acked);
    void noteEndOffset(std::int64_t seq, std::int64_t endOffset);
    void keepInMemory(std::int64_t seq, const QByteArray& payload);
    bool rewriteGoodRecords(std::int64_t acked);
    void trimAcknowledgedRuns();
    void writeAcknowledged();
    void retryFile();

    QString path_;
    QString numberingPath_;
    std::int64_t capacity_;
    std::int64_t memoryCapacity_;
    int fd_ = -1;
    bool unsynced_ = false;
    QString trouble_;
    std::int64_t fileBytes_ = 0;
    // Every record before this offset is acknowledged (a lower bound: readers skip acknowledged
    // records after it too).
    std::int64_t firstPendingOffset_ = 0;
    // The end offset of the last event record read back, and its seq.
    std::int64_t readHintSeq_ = -1;
    std::int64_t readHintOffset_ = 0;
    // End offsets of records handed out or appended lately, for firstPendingOffset_.
    std::map<std::int64_t, std::int64_t> endOffsets_;
    // The seqs of the pending events in the file, as runs of consecutive numbers.
    std::deque<std::pair<std::int64_t, std::int64_t>> fileRuns_;
    // Damaged lines before this offset have been counted.
    std::int64_t damageSeenUpTo_ = 0;
    std::int64_t highestStored_ = 0;
    std::int64_t highestInFile_ = 0;
    std::int64_t acknowledgedUpTo_ = 0;
    std::int64_t acknowledgedWritten_ = 0;
    std::unique_ptr<EventNumbering> numbering_;
    std::int64_t lostAtOpening_ = 0;
    std::optional<EndedWaiting> endedWaiting_;
    Numbering::Backlog endedReportWaiting_;
    std::int64_t dropped_ = 0;
    std::int64_t damaged_ = 0;
    // Events that wait while the file cannot be written, oldest first.
    std::deque<Entry> memory_;
    std::int64_t memoryBytes_ = 0;
    std::int64_t memorySinceMs_ = 0;
};
