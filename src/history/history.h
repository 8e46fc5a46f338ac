#pragma once

#include "history/history_event.h"
#include "history/history_store.h"
#include "model/event_kind.h"
#include "model/history_settings.h"

#include <QObject>
#include <QString>
#include <QTimeZone>

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

// The station's history: every event recorded on the event thread is written by a thread of its
// own, the events of one turn of the event loop (a poll, a command) in one transaction. Trouble
// with the file never holds the station: the events then wait in memory, at most kMostWaiting
// (the oldest dropped and counted), and are written in order once the file can be written again.
// Retention removes the oldest rows in small steps, each removal an event of its own. The hooks
// run on the thread that made the History.
class History {
  public:
    struct Hooks {
        // The station's status line (which also puts the text on standard error).
        std::function<void(const QString& text, NoticeKind kind)> statusLine;
        // A report entry of the history's own: it comes back through record() with its seq.
        std::function<void(const QString& text)> entry;
        // Standard error alone: the chain's head, once an hour.
        std::function<void(const QString& text)> journal = [](const QString&) {};
        // The chain's head for a witness outside the file: at the first write, then at most once
        // a minute while events come.
        std::function<void(const HistoryRow& head)> head = [](const HistoryRow&) {};
    };
    struct Clock {
        std::function<std::int64_t()> nowMs;
        QTimeZone zone;
    };

    static constexpr std::size_t kMostWaiting = 100000;
    static constexpr std::int64_t kRemovalStep = 10000;

    // Opens the file at `localPath` in the background, moving a damaged one aside.
    History(const HistorySettings& settings, const QString& localPath, Hooks hooks, Clock clock);
    // What waits is written (while the file takes it), then the thread ends.
    ~History();
    History(const History&) = delete;
    History& operator=(const History&) = delete;

    // An event the station numbered: written with the others of this turn of the event loop.
    void record(HistoryEvent event);
    // Waits until every event recorded so far is committed or waits in memory.
    void flush();
    // The last row committed.
    std::optional<HistoryRow> head() const;
    std::size_t waiting() const;

  private:
    struct Pending {
        HistoryEvent event;
        std::optional<HistoryStore::Removal> removal;
    };

    void commit();
    void writerLoop();
    // The writer's steps, with mutex_ released.
    bool openStore();
    void moveDamagedAside(const QString& why);
    // One transaction; false when it failed (the batch then waits again).
    bool write(std::vector<Pending>& batch, std::int64_t lost);
    void retain();
    // The head told to its witnesses when it is due.
    void witnessHead();
    void tellFailure(const HistoryStore::Failure& failure, std::size_t inFlight);
    QString removalText(const HistoryStore::Removal& removal, std::int64_t cutoffMs) const;
    // The oldest waiting events dropped beyond kMostWaiting.
    void trimLocked();
    void post(std::function<void()> call);

    HistorySettings settings_;
    QString path_;
    Hooks hooks_;
    Clock clock_;
    std::unique_ptr<QObject> hookContext_;

    // The event thread's side.
    std::deque<Pending> turn_;
    bool commitPosted_ = false;
    std::optional<HistoryStore::Removal> removing_;

    // The writer's side.
    std::unique_ptr<HistoryStore> store_;
    bool checked_ = false;
    QString failure_;
    std::int64_t lastHeadJournalMs_ = 0;
    std::int64_t lastHeadWitnessMs_ = 0;
    bool headChanged_ = false;

    mutable std::mutex mutex_;
    std::condition_variable wake_;
    std::condition_variable idle_;
    std::deque<Pending> pending_;
    std::size_t inFlight_ = 0;
    bool failing_ = false;
    bool removalPending_ = false;
    std::int64_t dropped_ = 0;
    std::optional<HistoryRow> head_;
    bool stopping_ = false;
    std::thread writer_;
};
