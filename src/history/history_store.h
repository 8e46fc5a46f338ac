#pragma once

#include "history/history_event.h"

#include <QString>

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

struct sqlite3;
struct sqlite3_stmt;

// The history file: one SQLite database in WAL mode, its events in the table `events` in chain
// order (`id`), unique by (`stream`, `seq`); the hash before the oldest row, once retention
// removed rows, in `chain_anchor`. Not thread-safe: one thread uses one store.
class HistoryStore {
  public:
    enum class Access { Write, Read };
    struct Failure {
        QString text;  // "Disk full", "database disk image is malformed"...
        bool damaged = false;
    };

    // Opens (Write: creates when missing) the file at `localPath`. Nullptr, with `failure` set,
    // when it cannot be opened, or fails SQLite's own check (`check`).
    static std::unique_ptr<HistoryStore> open(const QString& localPath, Access access, bool check,
                                              Failure* failure);
    ~HistoryStore();
    HistoryStore(const HistoryStore&) = delete;
    HistoryStore& operator=(const HistoryStore&) = delete;

    // Retention: rows up to `upToId` go, in the transaction that writes the removal event.
    struct Removal {
        std::int64_t upToId = 0;
        std::int64_t count = 0;
        std::int64_t firstKeptTimeMs = 0;
        bool byAge = false;  // else by size
    };
    struct Written {
        std::int64_t id = 0;
        HistoryEvent event;  // keptHash filled in for a removal
        QByteArray hash;
    };
    // Appends the events in one transaction, chained on; an event whose (stream, seq) the file
    // holds already is skipped. `removal` applies to the event at `removalIndex`. Nullopt, with
    // `failure`, when the transaction did not commit (nothing of it is in the file).
    struct Batch {
        std::vector<HistoryEvent> events;
        std::optional<std::size_t> removalIndex;
        Removal removal;
    };
    std::optional<std::vector<Written>> append(const Batch& batch, Failure* failure);

    // The oldest rows retention should remove now: those older than `cutoffMs`, else the oldest
    // when the file's used pages exceed `maxBytes`, at most `step` rows; nullopt for none.
    std::optional<Removal> planRemoval(std::int64_t cutoffMs, std::int64_t maxBytes,
                                       std::int64_t step);
    // Pages in use times the page size.
    std::int64_t usedBytes();

    // The last row of the chain, nullopt when the history is empty.
    std::optional<HistoryRow> lastRow();
    std::int64_t rowCount();
    std::optional<QByteArray> anchor();

    // Rows in chain order with time in [fromMs, toMs) (every time when nullopt), of the channels
    // given (channel 0..15, or any event without a channel, when `channels` is empty), after
    // `afterId`, at most `limit`.
    struct Range {
        std::optional<std::int64_t> fromMs;
        std::optional<std::int64_t> toMs;
        std::vector<int> channels;
        std::optional<QString> stream;
        std::optional<std::int64_t> afterSeq;
        std::optional<std::int64_t> untilSeq;
    };
    void forEachRow(const Range& range, std::int64_t afterId, std::int64_t limit,
                    const std::function<bool(const HistoryRow&)>& take);
    // Each channel's state after its last change before `timeMs`, nullopt when it has none.
    std::array<std::optional<int>, 16> statesBefore(std::int64_t timeMs);
    // The changes of the channels in [fromMs, toMs), in chain order: (time, channel, state).
    std::vector<ChannelChange> changes(std::int64_t fromMs, std::int64_t toMs);

  private:
    explicit HistoryStore(sqlite3* db);
    bool execute(const char* sql, Failure* failure = nullptr);
    Failure failureNow() const;

    sqlite3* db_;
    QByteArray lastHash_;
    bool lastHashKnown_ = false;
};
