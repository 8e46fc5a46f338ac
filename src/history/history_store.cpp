/*
 * Stores events in an SQLite table in which each row carries a hash computed from the previous
 * row's hash and its own event. open prepares the connection, append writes a batch in one
 * transaction, and the remaining methods read. Old rows go in two steps: planRemoval picks them,
 * and append deletes them when the plan comes back inside a batch, saving the last deleted hash so
 * the chain keeps a starting point. The connection and the cached last hash are shared state, and
 * SQLite's own locking is turned off for the connection, so one thread at a time may use a store.
 */
#include "history/history_store.h"

#include "history/history_chain.h"

#include <QFile>

#include <sqlite3.h>

#include <cerrno>
#include <cstring>

namespace {

// Every statement can be repeated, so it runs on each open for writing. The unique index on stream
// and seq is what makes append skip duplicates. The partial index serves queries that repeat its
// kind = 'change' condition, as statesBefore does. The CHECK holds chain_anchor to a single row.
// New ids follow the highest one present, so they keep rising as long as the newest row is never
// removed.
const char kSchema[] =
    "CREATE TABLE IF NOT EXISTS events ("
    " id INTEGER PRIMARY KEY, stream TEXT NOT NULL, seq INTEGER NOT NULL, time INTEGER NOT NULL,"
    " kind TEXT NOT NULL, channel INTEGER, state INTEGER, text TEXT NOT NULL, by TEXT,"
    " count INTEGER, dropped INTEGER NOT NULL DEFAULT 0, new_stream INTEGER NOT NULL DEFAULT 0,"
    " lost INTEGER NOT NULL DEFAULT 0, kept_hash BLOB, hash BLOB NOT NULL);"
    "CREATE UNIQUE INDEX IF NOT EXISTS events_identity ON events(stream, seq);"
    "CREATE INDEX IF NOT EXISTS events_time ON events(time);"
    "CREATE INDEX IF NOT EXISTS events_changes ON events(channel, time) WHERE kind = 'change';"
    "CREATE TABLE IF NOT EXISTS chain_anchor (id INTEGER PRIMARY KEY CHECK (id = 1),"
    " hash BLOB NOT NULL);";

// rowAt reads these by position, so a change of order here must be made there too.
const char kColumns[] =
    "id, stream, seq, time, kind, channel, state, text, by, count, dropped, new_stream, lost,"
    " kept_hash, hash";

// One prepared statement, finalized when it goes.
class Statement {
  public:
    // A failed prepare leaves the pointer null, which ok() reports; finalizing a null statement
    // does nothing.
    Statement(sqlite3* db, const char* sql) {
        sqlite3_prepare_v2(db, sql, -1, &statement_, nullptr);
    }
    ~Statement() { sqlite3_finalize(statement_); }
    Statement(const Statement&) = delete;
    Statement& operator=(const Statement&) = delete;

    bool ok() const { return statement_ != nullptr; }
    sqlite3_stmt* get() const { return statement_; }
    int step() { return sqlite3_step(statement_); }
    // sqlite3_reset keeps the old bindings, so they are cleared separately, or a value could carry
    // over into the next run.
    void reset() {
        sqlite3_reset(statement_);
        sqlite3_clear_bindings(statement_);
    }
    void bind(int index, std::int64_t value) { sqlite3_bind_int64(statement_, index, value); }
    void bind(int index, std::optional<std::int64_t> value) {
        if (value) {
            bind(index, *value);
        } else {
            sqlite3_bind_null(statement_, index);
        }
    }
    // A null array becomes SQL NULL, while an empty one that is not null is stored as a value of
    // length zero. SQLITE_TRANSIENT makes SQLite copy the bytes, so callers may pass temporaries
    // such as the result of toUtf8().
    void bind(int index, const QByteArray& text, bool blob = false) {
        if (text.isNull()) {
            sqlite3_bind_null(statement_, index);
        } else if (blob) {
            sqlite3_bind_blob(statement_, index, text.constData(), int(text.size()),
                              SQLITE_TRANSIENT);
        } else {
            sqlite3_bind_text(statement_, index, text.constData(), int(text.size()),
                              SQLITE_TRANSIENT);
        }
    }
    std::int64_t integer(int column) const { return sqlite3_column_int64(statement_, column); }
    // SQLite reads NULL as 0 when asked for an integer, so the type has to be asked first.
    std::optional<std::int64_t> optionalInteger(int column) const {
        if (sqlite3_column_type(statement_, column) == SQLITE_NULL) {
            return std::nullopt;
        }
        return integer(column);
    }
    QString text(int column) const {
        return QString::fromUtf8(
            reinterpret_cast<const char*>(sqlite3_column_text(statement_, column)),
            sqlite3_column_bytes(statement_, column));
    }
    // Copies the bytes, because SQLite's pointer is good only until the statement moves on. A NULL
    // column gives an empty array.
    QByteArray blob(int column) const {
        return QByteArray(static_cast<const char*>(sqlite3_column_blob(statement_, column)),
                          sqlite3_column_bytes(statement_, column));
    }

  private:
    sqlite3_stmt* statement_ = nullptr;
};

std::optional<int> optionalInt(std::optional<std::int64_t> value) {
    return value ? std::optional<int>(int(*value)) : std::nullopt;
}

// The numbers are positions in kColumns. A NULL `by` or kept_hash comes back as an empty value,
// the reverse of how append stores them.
HistoryRow rowAt(const Statement& statement) {
    HistoryRow row;
    row.id = statement.integer(0);
    HistoryEvent& event = row.event;
    event.stream = statement.text(1);
    event.seq = statement.integer(2);
    event.timeMs = statement.integer(3);
    event.kind = statement.text(4);
    event.channel = optionalInt(statement.optionalInteger(5));
    event.state = optionalInt(statement.optionalInteger(6));
    event.text = statement.text(7);
    event.by = statement.text(8);
    event.count = statement.optionalInteger(9);
    event.dropped = statement.integer(10);
    event.newStream = statement.integer(11) != 0;
    event.lost = statement.integer(12);
    event.keptHash = statement.blob(13);
    row.hash = statement.blob(14);
    return row;
}

QByteArray nullWhenEmpty(const QString& text) {
    return text.isEmpty() ? QByteArray() : text.toUtf8();
}

}  // namespace

// Returns null on failure and then writes to `failure`, which must not be a null pointer. The
// optional check goes through the database, so its cost grows with the file.
std::unique_ptr<HistoryStore> HistoryStore::open(const QString& localPath, Access access,
                                                 bool check, Failure* failure) {
    sqlite3* db = nullptr;
    // Reading leaves out the create flag, so a missing file is an error rather than a new empty
    // database.
    const int flags = access == Access::Write ? SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE
                                              : SQLITE_OPEN_READWRITE;
    int result = sqlite3_open_v2(QFile::encodeName(localPath).constData(), &db,
                                 flags | SQLITE_OPEN_NOMUTEX, nullptr);
    // A reader that can't open the file for writing tries again read-only. SQLite may hand back a
    // handle even when opening fails, so the first one is closed before it is replaced.
    if (result != SQLITE_OK && access == Access::Read) {
        sqlite3_close(db);
        db = nullptr;
        result = sqlite3_open_v2(QFile::encodeName(localPath).constData(), &db,
                                 SQLITE_OPEN_READONLY | SQLITE_OPEN_NOMUTEX, nullptr);
    }
    // The handle gets its owner before the result is tested: failureNow needs it for the message,
    // and each early return then closes it.
    std::unique_ptr<HistoryStore> store(new HistoryStore(db));
    if (result != SQLITE_OK) {
        *failure = store->failureNow();
        return nullptr;
    }
    // Extended codes carry detail in their upper bits, which is why codes are masked with 0xFF
    // before they are compared.
    sqlite3_extended_result_codes(db, 1);
    // Waits up to two seconds for another connection's lock before giving up as busy.
    sqlite3_busy_timeout(db, 2000);
    if (check) {
        Statement quick(db, "PRAGMA quick_check");
        QString verdict;
        // quick_check gives a single row "ok", or a row per problem; the problems are joined into
        // one text.
        while (quick.ok() && quick.step() == SQLITE_ROW) {
            verdict += (verdict.isEmpty() ? QString() : QStringLiteral("; ")) + quick.text(0);
        }
        if (!quick.ok() || verdict != QLatin1String("ok")) {
            *failure = store->failureNow();
            // Problems found by the check arrive as rows, not as an error code, so failureNow
            // can't see them and the flag and text are set from the verdict.
            failure->damaged = true;
            if (quick.ok() && !verdict.isEmpty()) {
                failure->text = verdict.left(200);
            }
            return nullptr;
        }
    }
    // WAL lets readers carry on during a write. With it, synchronous NORMAL can lose the latest
    // commits in a power cut but leaves the database consistent.
    if (access == Access::Write && (!store->execute("PRAGMA journal_mode=WAL", failure) ||
                                    !store->execute("PRAGMA synchronous=NORMAL", failure) ||
                                    !store->execute(kSchema, failure))) {
        // sqlite3_open_v2 does not read the contents yet, so without the check a file that is no
        // database first shows up here.
        const int code = sqlite3_errcode(db) & 0xFF;
        failure->damaged = code == SQLITE_NOTADB || code == SQLITE_CORRUPT;
        return nullptr;
    }
    if (access == Access::Read) {
        // A reader creates no tables, so it must find `events` in place. The query also makes
        // SQLite read the file for the first time if no check ran.
        Statement table(db, "SELECT count(*) FROM sqlite_master WHERE name = 'events'");
        if (!table.ok() || table.step() != SQLITE_ROW || table.integer(0) != 1) {
            *failure = store->failureNow();
            const int code = sqlite3_errcode(db) & 0xFF;
            failure->damaged = code == SQLITE_NOTADB || code == SQLITE_CORRUPT;
            // The query worked and counted no table, so SQLite has no error to describe and the
            // text is set here.
            if (table.ok() && !failure->damaged) {
                failure->text = QStringLiteral("it holds no history");
            }
            return nullptr;
        }
    }
    return store;
}

HistoryStore::HistoryStore(sqlite3* db) : db_(db) {}

// sqlite3_close refuses while statements are unfinalized, so each Statement must be gone before
// its store.
HistoryStore::~HistoryStore() {
    sqlite3_close(db_);
}

// Describes the connection's latest error, so it must be called before another SQLite call
// replaces it. A full disk comes first, then the system's reason unless the file is damaged, and
// otherwise SQLite's own text. A null handle means SQLite had no memory to create one.
HistoryStore::Failure HistoryStore::failureNow() const {
    const int code = db_ ? sqlite3_errcode(db_) & 0xFF : SQLITE_NOMEM;
    const int error = db_ ? sqlite3_system_errno(db_) : 0;
    Failure failure;
    failure.damaged = code == SQLITE_NOTADB || code == SQLITE_CORRUPT;
    if (code == SQLITE_FULL || error == ENOSPC) {
        failure.text = QStringLiteral("Disk full");
    } else if (error != 0 && !failure.damaged) {
        failure.text = QString::fromLocal8Bit(std::strerror(error));
    } else {
        failure.text = QString::fromUtf8(db_ ? sqlite3_errmsg(db_) : sqlite3_errstr(code));
    }
    return failure;
}

bool HistoryStore::execute(const char* sql, Failure* failure) {
    if (sqlite3_exec(db_, sql, nullptr, nullptr, nullptr) == SQLITE_OK) {
        return true;
    }
    if (failure) {
        *failure = failureNow();
    }
    return false;
}

// Writes the whole batch or nothing and returns the rows really added. An event whose stream and
// seq are already stored is skipped without a gap in the chain: for A, a duplicate B, then C, the
// hash of C builds on that of A, and the result holds A and C.
std::optional<std::vector<HistoryStore::Written>> HistoryStore::append(const Batch& batch,
                                                                       Failure* failure) {
    // The end of the chain is read once and then kept in memory, which holds only while no other
    // connection appends. An empty table starts from originHash.
    if (!lastHashKnown_) {
        const std::optional<HistoryRow> last = lastRow();
        lastHash_ = last ? last->hash : history_chain::originHash();
        lastHashKnown_ = true;
    }
    // IMMEDIATE takes the write lock at once, so a busy database fails here and not halfway
    // through the batch.
    if (!execute("BEGIN IMMEDIATE", failure)) {
        return std::nullopt;
    }
    std::vector<Written> written;
    QByteArray previous = lastHash_;
    Statement insert(db_,
                     "INSERT OR IGNORE INTO events (stream, seq, time, kind, channel, state, "
                     "text, by, count, dropped, new_stream, lost, kept_hash, hash) VALUES "
                     "(?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11, ?12, ?13, ?14)");
    bool ok = insert.ok();
    for (std::size_t i = 0; ok && i < batch.events.size(); ++i) {
        HistoryEvent event = batch.events[i];
        // The event at this index records the removal. The deletion shares its transaction, so
        // neither can be stored without the other.
        if (batch.removalIndex == i) {
            const Removal& removal = batch.removal;
            Statement kept(db_, "SELECT hash FROM events WHERE id > ?1 ORDER BY id LIMIT 1");
            Statement removed(db_, "SELECT hash FROM events WHERE id = ?1");
            kept.bind(1, removal.upToId);
            removed.bind(1, removal.upToId);
            // Both the last row to go and one after it must exist, or the batch is rolled back.
            // Their hashes are read before the DELETE takes the first of them away.
            ok = kept.ok() && removed.ok() && kept.step() == SQLITE_ROW &&
                 removed.step() == SQLITE_ROW;
            if (!ok) {
                break;
            }
            event.keptHash = kept.blob(0);
            // The oldest remaining row was hashed on top of the last removed one, so that hash is
            // kept as the chain's new starting point, replacing any earlier anchor.
            Statement anchor(db_, "INSERT OR REPLACE INTO chain_anchor (id, hash) VALUES (1, ?1)");
            anchor.bind(1, removed.blob(0), true);
            Statement remove(db_, "DELETE FROM events WHERE id <= ?1");
            remove.bind(1, removal.upToId);
            ok = anchor.step() == SQLITE_DONE && remove.step() == SQLITE_DONE;
            if (!ok) {
                break;
            }
        }
        // Comes after keptHash is filled in, so that the event is hashed in the same form in which
        // it is stored.
        const QByteArray hash = history_chain::rowHash(previous, event);
        // A statement that has been stepped takes new bindings only after a reset.
        insert.reset();
        insert.bind(1, event.stream.toUtf8());
        insert.bind(2, event.seq);
        insert.bind(3, event.timeMs);
        insert.bind(4, event.kind.toUtf8());
        insert.bind(5, event.channel ? std::optional<std::int64_t>(*event.channel) : std::nullopt);
        insert.bind(6, event.state ? std::optional<std::int64_t>(*event.state) : std::nullopt);
        insert.bind(7, event.text.toUtf8());
        insert.bind(8, nullWhenEmpty(event.by));
        insert.bind(9, event.count);
        insert.bind(10, event.dropped);
        insert.bind(11, std::int64_t(event.newStream ? 1 : 0));
        insert.bind(12, event.lost);
        insert.bind(13, event.keptHash.isEmpty() ? QByteArray() : event.keptHash, true);
        insert.bind(14, hash, true);
        ok = insert.step() == SQLITE_DONE;
        // An ignored duplicate also ends in SQLITE_DONE but changes no row. The chain moves on
        // only for rows really inserted.
        if (ok && sqlite3_changes(db_) == 1) {
            previous = hash;
            written.push_back({sqlite3_last_insert_rowid(db_), event, hash});
        }
    }
    // execute reports a failed COMMIT itself; other failures are read here, before the ROLLBACK
    // overwrites the connection's error.
    if (!ok || !execute("COMMIT", failure)) {
        if (!ok && failure) {
            *failure = failureNow();
        }
        execute("ROLLBACK");
        return std::nullopt;
    }
    // Moved only after the commit, so a batch rolled back leaves the end of the chain where it
    // was.
    lastHash_ = previous;
    return written;
}

// Free pages are subtracted because deleting rows does not shrink the file: 1000 pages with 200
// free, at 4096 bytes each, give 3,276,800. A failed query gives 0, which planRemoval takes as not
// too big.
std::int64_t HistoryStore::usedBytes() {
    Statement pages(db_,
                    "SELECT (SELECT page_count FROM pragma_page_count()) - "
                    "(SELECT freelist_count FROM pragma_freelist_count()), "
                    "(SELECT page_size FROM pragma_page_size())");
    if (!pages.ok() || pages.step() != SQLITE_ROW) {
        return 0;
    }
    return pages.integer(0) * pages.integer(1);
}

// Only plans; the rows go when append gets the result in a batch. Age comes first, and size counts
// only if the oldest row is not past the cutoff. At most `step` rows are planned, so a large
// backlog takes several rounds.
std::optional<HistoryStore::Removal> HistoryStore::planRemoval(std::int64_t cutoffMs,
                                                               std::int64_t maxBytes,
                                                               std::int64_t step) {
    const bool tooBig = usedBytes() > maxBytes;
    // The oldest rows, one more than a step: the row after the last removed is kept.
    Statement oldest(db_, "SELECT id, time FROM events ORDER BY id LIMIT ?1");
    oldest.bind(1, step + 1);
    std::vector<std::pair<std::int64_t, std::int64_t>> rows;
    while (oldest.ok() && oldest.step() == SQLITE_ROW) {
        rows.emplace_back(oldest.integer(0), oldest.integer(1));
    }
    std::size_t count = 0;
    // Stops at the first row that is recent enough, because a removal covers every id up to its
    // last one. With a step of 2 and times old, old, new, count becomes 2 and the third row stays.
    while (count + 1 < rows.size() && rows[count].second < cutoffMs) {
        ++count;
    }
    const bool byAge = count > 0;
    // For size, everything read except the last row goes, whatever its age.
    if (!byAge && tooBig && rows.size() > 1) {
        count = rows.size() - 1;
    }
    if (count == 0) {
        return std::nullopt;
    }
    // count is at least 1 and below rows.size(), so both lookups are in range. The third value is
    // the time of the oldest row that stays.
    return Removal{rows[count - 1].first, std::int64_t(count), rows[count].second, byAge};
}

// Newest by id rather than by time, because the chain follows the order of insertion.
std::optional<HistoryRow> HistoryStore::lastRow() {
    const QByteArray sql =
        QByteArray("SELECT ") + kColumns + " FROM events ORDER BY id DESC LIMIT 1";
    Statement last(db_, sql.constData());
    if (!last.ok() || last.step() != SQLITE_ROW) {
        return std::nullopt;
    }
    return rowAt(last);
}

std::int64_t HistoryStore::rowCount() {
    Statement count(db_, "SELECT count(*) FROM events");
    return count.ok() && count.step() == SQLITE_ROW ? count.integer(0) : 0;
}

// Nullopt when nothing has been removed yet, since append writes the anchor with the first
// removal.
std::optional<QByteArray> HistoryStore::anchor() {
    Statement anchor(db_, "SELECT hash FROM chain_anchor WHERE id = 1");
    if (!anchor.ok() || anchor.step() != SQLITE_ROW) {
        return std::nullopt;
    }
    return anchor.blob(0);
}

// Adds a condition for each filter that is set and hands over rows until `take` returns false or
// the limit is reached. If the statement can't be prepared, `take` is never called.
void HistoryStore::forEachRow(const Range& range, std::int64_t afterId, std::int64_t limit,
                              const std::function<bool(const HistoryRow&)>& take) {
    QByteArray sql = QByteArray("SELECT ") + kColumns + " FROM events WHERE id > ?1";
    if (range.fromMs) {
        sql += " AND time >= ?2";
    }
    if (range.toMs) {
        sql += " AND time < ?3";
    }
    if (range.stream) {
        sql += " AND stream = ?4";
    }
    if (range.afterSeq) {
        sql += " AND seq > ?5";
    }
    if (range.untilSeq) {
        sql += " AND seq <= ?6";
    }
    if (!range.channels.empty()) {
        QByteArray list;
        for (const int channel : range.channels) {
            list += (list.isEmpty() ? "" : ",") + QByteArray::number(channel);
        }
        // Events without a channel pass any channel filter. The list holds nothing but formatted
        // ints, so it can go straight into the SQL.
        sql += " AND (channel IS NULL OR channel IN (" + list + "))";
    }
    // A time range is sorted by time, with id settling ties; other queries follow insertion order.
    // Resuming with the last id as afterId works only in id order, since in time order a later row
    // can have a smaller id.
    sql +=
        range.fromMs && !range.afterSeq ? " ORDER BY time, id LIMIT ?7" : " ORDER BY id LIMIT ?7";
    Statement rows(db_, sql.constData());
    if (!rows.ok()) {
        return;
    }
    rows.bind(1, afterId);
    // Values are bound even for filters left out. ?7 is present in every variant, which makes the
    // numbers 2 to 6 valid, and the unused ones have no effect.
    rows.bind(2, range.fromMs.value_or(0));
    rows.bind(3, range.toMs.value_or(0));
    rows.bind(4, range.stream.value_or(QString()).toUtf8());
    rows.bind(5, range.afterSeq.value_or(0));
    rows.bind(6, range.untilSeq.value_or(0));
    rows.bind(7, limit);
    while (rows.step() == SQLITE_ROW) {
        if (!take(rowAt(rows))) {
            return;
        }
    }
}

// Looks strictly before timeMs, so a change at that very moment belongs to the range that follows.
// A channel with no earlier change stays empty.
std::array<std::optional<int>, 16> HistoryStore::statesBefore(std::int64_t timeMs) {
    std::array<std::optional<int>, 16> states;
    Statement last(db_,
                   "SELECT state FROM events WHERE kind = 'change' AND channel = ?1 AND time < ?2 "
                   "ORDER BY time DESC, id DESC LIMIT 1");
    for (int channel = 0; last.ok() && channel < 16; ++channel) {
        last.reset();
        last.bind(1, std::int64_t(channel));
        last.bind(2, timeMs);
        if (last.step() == SQLITE_ROW) {
            states[std::size_t(channel)] = int(last.integer(0));
        }
    }
    return states;
}

// Takes fromMs but not toMs, so adjoining ranges share no event. Changes at the same millisecond
// come in insertion order, which summarize and lanes need to end on the right state. Rows with a
// NULL channel or state are left out because they would read as 0.
std::vector<ChannelChange> HistoryStore::changes(std::int64_t fromMs, std::int64_t toMs) {
    std::vector<ChannelChange> changes;
    Statement rows(db_,
                   "SELECT time, channel, state FROM events WHERE kind = 'change' AND "
                   "channel IS NOT NULL AND state IS NOT NULL AND time >= ?1 AND time < ?2 "
                   "ORDER BY time, id");
    rows.bind(1, fromMs);
    rows.bind(2, toMs);
    while (rows.ok() && rows.step() == SQLITE_ROW) {
        changes.push_back({rows.integer(0), int(rows.integer(1)), int(rows.integer(2))});
    }
    return changes;
}
