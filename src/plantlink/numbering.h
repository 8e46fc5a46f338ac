#pragma once

#include <QString>

#include <cstdint>
#include <mutex>
#include <optional>

// What the numbering file of a station folder holds: the stream the numbers belong to, the end of
// the block of seqs reserved in it, the queue's marks, what waited in memory when it was written,
// and the random part of the default client id. A small text file ending in a checksum line,
// replaced whole (a new file synced and renamed over it, the folder synced).
struct Numbering {
    QString stream;        // 16 hex digits
    QString clientSuffix;  // 8 hex digits
    // The end of the reserved block: no seq at or below this is handed out again in this stream.
    std::int64_t highestSeq = 0;
    // The last event stored: what the queue should hold at its end.
    std::int64_t storedSeq = 0;
    std::int64_t acknowledgedUpTo = 0;
    // Events stored and not acknowledged: what a queue deleted with them in it lost.
    std::int64_t pending = 0;
    // The highest seq handed out when the file was written.
    std::int64_t handedSeq = 0;
    // True while a station numbers with it; false once it ended cleanly.
    bool running = false;
    // Entries that waited in memory because the disk refused them, when the file was written.
    struct Backlog {
        std::int64_t count = 0;
        std::int64_t sinceMs = 0;  // UTC milliseconds since the epoch, of the first of them
        std::int64_t firstSeq = 0;
        bool operator==(const Backlog&) const = default;
    };
    Backlog events;  // queue records
    Backlog report;  // report entries (firstSeq unused)
    std::int64_t writtenMs = 0;
    // Read from the first format of the file, whose `seq` was the highest seq handed out at the
    // last sync rather than a reservation.
    bool firstFormat = false;

    bool operator==(const Numbering&) const = default;
};

// What the operator is told of a station file that cannot be written: "Disk full: <path> (...)".
QString fileTrouble(const QString& path, int error);

// Writes all `size` bytes to `fd`, going on after a short write; false, with errno set (ENOSPC
// for a write that took nothing), when it could not.
bool writeAll(int fd, const char* bytes, std::int64_t size);

// A numbering with a new random stream and client suffix, no seq used yet.
Numbering freshNumbering();

// The numbering file that goes with the queue at `queuePath`: "P.mqtt-queue" -> "P.mqtt-numbering".
QString numberingPathFor(const QString& queuePath);

struct NumberingRead {
    std::optional<Numbering> numbering;  // nullopt: none there, or damaged
    bool damaged = false;
};
NumberingRead readNumbering(const QString& localPath);

// Whether the file now holds `numbering`: written and synced, or renamed over the old one even if
// the folder could not be synced (a crash then leaves one or the other). False, with errno set,
// when the old file stays as it was.
bool writeNumbering(const QString& localPath, const Numbering& numbering);

// Where the numbering went on in a new stream because the one before could not go on.
struct StreamChange {
    QString previousStream;
    // The end of the previous stream's block on disk: none of its seqs above this was handed out.
    std::int64_t previousSeq = 0;
    QString why;  // for the operator: why no block could be written
};

// The numbering of one station folder: hands out (stream, seq) pairs that no event of the folder
// ever had, whatever the disk does. Seqs are reserved in blocks of kBlockSize, each written to the
// file before any of its seqs is handed out; a station killed starts after the reserved block's
// end, one that ended cleanly right after its last seq. When a block cannot be written (a full
// disk, an I/O error, a read-only folder), numbering goes on in a new random stream, whose seqs
// need no block until the file takes it: no later run knows that stream, so none can hand out its
// seqs again. A disk that keeps failing therefore makes a new stream at every start, never a
// repeat.
//
// Not thread-safe: the caller locks, and runs the slow part of a sync (sync()) outside its lock.
// take() writes the file itself only when the block is used up before a sync reserved the next.
class EventNumbering {
  public:
    // Reserved ahead by the 200 ms sync once half is used, so that take() never waits for the disk
    // even in a flood of events (a poll reports a few dozen at most); small enough that the jump
    // after a kill stays easy to read.
    static constexpr std::int64_t kBlockSize = 1000;

    // Reads the file at `localPath` and writes the first block. A stream made here starts after
    // `atLeast` (the last event of a queue found without its numbering).
    explicit EventNumbering(const QString& localPath, std::int64_t atLeast = 0);
    EventNumbering(const EventNumbering&) = delete;
    EventNumbering& operator=(const EventNumbering&) = delete;

    const QString& path() const { return path_; }
    const QString& stream() const { return state_.stream; }
    const QString& clientSuffix() const { return state_.clientSuffix; }
    // What the file held at opening; nullopt when it was not there or could not be read.
    const std::optional<Numbering>& previous() const { return previous_; }
    // The file was there but damaged, or was not a regular file.
    bool damagedAtOpening() const { return damagedAtOpening_; }
    // The first block could not be written because the file system refuses writes (full, out of
    // quota, read-only, failing), not merely this file: what else waited to be written was refused
    // too.
    bool diskRefusedAtOpening() const { return diskRefusedAtOpening_; }

    struct Number {
        std::int64_t seq = 0;
        QString stream;
        // The first seq of its stream.
        bool newStream = false;
        // On the first number of a stream that follows one that could not go on: the caller gives
        // this number to a `loss` event that tells it, and takes another for its own event.
        std::optional<StreamChange> change;
    };
    Number take();
    // The highest seq handed out in the current stream, 0 when none.
    std::int64_t lastSeq() const { return next_ - 1; }

    // What goes into the file with the next sync.
    void noteQueue(std::int64_t storedSeq, std::int64_t acknowledgedUpTo, std::int64_t pending);
    void noteWaiting(const Numbering::Backlog& events) { state_.events = events; }
    void noteReportWaiting(const Numbering::Backlog& report) { state_.report = report; }

    // Empty while the file takes every write; else why it does not.
    const QString& trouble() const { return trouble_; }

    // A sync in three steps: prepare (caller's lock held: the next block reserved once half of the
    // current one is used), sync (lock released: the file written), finish (lock held again).
    struct Sync {
        std::optional<Numbering> numbering;
        std::uint64_t generation = 0;
        bool written = false;
        int error = 0;
    };
    // `ending`: the station ends cleanly, and the rest of the block is given back.
    Sync prepareSync(bool ending = false);
    void sync(Sync& work);
    void finishSync(Sync& work);

  private:
    // With fileMutex_ held.
    bool writeLocked(const Numbering& numbering, int* error);
    void beginNewStream(const QString& why);
    void reserveInMemory();
    QString troubleText(int error) const;

    QString path_;
    Numbering state_;
    std::optional<Numbering> previous_;
    bool damagedAtOpening_ = false;
    bool diskRefusedAtOpening_ = false;
    std::int64_t next_ = 1;
    // Seqs up to this are handed out without a write: the block the file holds for this stream,
    // or, for a stream the file does not hold, the block any write of it carries.
    std::int64_t allowed_ = 0;
    bool firstOfStream_ = true;
    std::optional<StreamChange> change_;
    QString trouble_;
    std::uint64_t generation_ = 0;

    // One writer at a time: the sync thread, or take() when the block is used up. A prepared write
    // older than the last one take() made is not written.
    std::mutex fileMutex_;
    std::uint64_t oldestValidGeneration_ = 0;
    // What the file holds, as far as this run knows: nullopt when it holds no stream of this run.
    std::optional<Numbering> inFile_;
};
