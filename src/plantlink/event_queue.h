#pragma once

#include <QByteArray>
#include <QString>

#include <cstdint>
#include <deque>
#include <set>

// The plant link's store-and-forward file: events the broker has not acknowledged yet, in order.
// Append-only: "E <seq> <payload>" for an event, "A <seq>" once every event up to seq has been
// acknowledged. An event goes to the file with one write() before anyone may publish it, so a
// killed station loses nothing; the caller syncs the file to disk once a second, and the
// acknowledgements are written then. The sequence number lives in the same file and so survives
// restarts. Not thread-safe.
class EventQueue {
  public:
    struct Entry {
        std::int64_t seq = 0;
        QByteArray payload;
    };

    // Opens or creates the file at `localPath` and reads what it holds; a torn last record (a
    // crash mid-write) is cut off. Holds at most `capacityBytes` of pending payloads. Throws
    // StationError when the file cannot be opened or read.
    EventQueue(const QString& localPath, std::int64_t capacityBytes);
    ~EventQueue();
    EventQueue(const EventQueue&) = delete;
    EventQueue& operator=(const EventQueue&) = delete;

    // The seq the next event gets; counts on across runs.
    std::int64_t takeSeq() { return nextSeq_++; }
    // Stores one event. False when the queue is full: the event is not kept.
    bool append(std::int64_t seq, const QByteArray& payload);
    // The broker has the event `seq`; it leaves the queue once every earlier one has too.
    void acknowledge(std::int64_t seq);
    // Pending events (not acknowledged yet), oldest first.
    const std::deque<Entry>& pending() const { return pending_; }
    // Writes what was acknowledged since the last call; then, when something was written since
    // the last call, a duplicate of the file's descriptor, for
    // an fdatasync outside the caller's lock (the caller closes it); else -1.
    int takeUnsyncedDescriptor();

  private:
    void load();
    void writeRecord(const QByteArray& record);
    void writeAcknowledged();
    void compact();

    QString path_;
    std::int64_t capacity_;
    int fd_ = -1;
    bool unsynced_ = false;
    std::int64_t fileBytes_ = 0;
    std::int64_t pendingBytes_ = 0;
    std::int64_t nextSeq_ = 1;
    std::int64_t acknowledgedUpTo_ = 0;
    std::int64_t acknowledgedWritten_ = 0;
    std::deque<Entry> pending_;
    // Acknowledged out of order, above acknowledgedUpTo_.
    std::set<std::int64_t> acknowledgedAhead_;
};
