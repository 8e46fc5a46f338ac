#pragma once

#include "model/event_kind.h"
#include "report/report_encoding.h"

#include <QString>
#include <QTimer>

#include <chrono>
#include <deque>
#include <functional>
#include <optional>

class Clock;

// The event report of a running station, which goes on supervising whatever its disk does. An
// entry that cannot be written (a full disk, a read-only file, a FIFO in its place, a folder
// gone) waits in memory, in order and dated at its event, and is written, before any later one,
// once the report can be written again; it is tried once a second. A report that is not there is
// started anew with its header. Nothing is ever deleted or replaced: a path that holds something
// other than a regular file keeps the entries waiting until it is one again, or gone.
class EventReportWriter {
  public:
    // Beyond this many waiting entries the oldest are dropped, and one entry says how many.
    static constexpr std::size_t kMostWaiting = 10000;
    // Standard error hears of the waiting entries at their first, then at every this many.
    static constexpr std::size_t kToldEvery = 1000;
    static constexpr std::chrono::seconds kRetryInterval{1};

    // A text for the status line; `journal` when it also goes to standard error.
    struct Notice {
        QString text;
        bool journal = true;
        NoticeKind kind = NoticeKind::Problem;
    };

    // `reportPath` (a station path, "c:\Quorvanta\Plant.txt") and `encoding` are the station's
    // own, read at every write.
    EventReportWriter(const QString& reportPath, const ReportEncoding& encoding, Clock& clock,
                      std::function<void(const Notice&)> tell);
    EventReportWriter(const EventReportWriter&) = delete;
    EventReportWriter& operator=(const EventReportWriter&) = delete;

    // The report of `processName`, its header written when no file is there, then the start
    // entry. Only a process name that is no safe file name throws.
    void start(const QString& processName);
    // One entry dated now; once started, a report that is missing is started anew with its
    // header first.
    void append(const QString& entryText);
    // Writes what waits, if it can; the retry timer calls it.
    void retry();

    std::size_t waiting() const { return waiting_.size(); }
    // When the oldest entry waiting was made (UTC milliseconds since the epoch); 0 when none waits.
    std::int64_t waitingSinceMs() const { return waiting_.empty() ? 0 : waitingSinceMs_; }

  private:
    struct Entry {
        QString date;
        QString time;
        QString text;
    };

    // Writes the waiting entries in order, a bounded batch at a time; those written leave the
    // queue. False, with the failure told, when the report could not be written.
    bool writeWaiting();
    void wait(Entry entry);
    void tellWaiting(bool journal);
    QString localPath() const;

    const QString& reportPath_;
    const ReportEncoding& encoding_;
    Clock& clock_;
    std::function<void(const Notice&)> tell_;
    // Set by start(): only a started report gets a header.
    std::optional<QString> processName_;
    std::deque<Entry> waiting_;
    std::int64_t waitingSinceMs_ = 0;
    // Dropped from the front of the queue, and the time of the first one dropped.
    std::size_t lost_ = 0;
    Entry firstLost_;
    // The report was there, or was written, in this run: missing, it is started anew and said so.
    bool reportSeen_ = false;
    QString failure_;  // why the report cannot be written; empty while it can
    QTimer retry_;
};
