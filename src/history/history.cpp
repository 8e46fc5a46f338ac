/*
 * Takes events on the owner's thread and stores them from a writer thread, so a slow disk does not
 * hold up recording. Events of one event-loop turn gather in turn_, move together into pending_
 * under mutex_, and go to the store in batches; a failed batch returns to the front of the queue.
 * The writer also plans the removal of old rows, but the removal comes back through the same queue
 * with the event that announces it. Hooks are posted to the owner's thread.
 */
#include "history/history.h"

#include <QDateTime>
#include <QFile>
#include <QLocale>

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>

namespace {

// A longer queue takes several rounds: 12,000 waiting events go as 5000, 5000 and 2000.
constexpr std::size_t kMostPerTransaction = 5000;
constexpr auto kRetry = std::chrono::seconds(1);
// Both the longest sleep of an idle writer and the least time between two removal plans, except
// right after a removal.
constexpr auto kRetentionCheck = std::chrono::seconds(1);
constexpr std::int64_t kHeadJournalMs = 3600 * 1000;
constexpr std::int64_t kHeadWitnessMs = 60 * 1000;
constexpr std::int64_t kDayMs = 24 * 3600 * 1000;

// What stands in the file's place when it is not a regular file, or empty.
QString notRegularFile(const QString& localPath) {
    struct stat status {};
    if (::stat(QFile::encodeName(localPath).constData(), &status) != 0) {
        // A missing file is no obstacle and passes as empty.
        return errno == ENOENT ? QString() : QString::fromLocal8Bit(std::strerror(errno));
    }
    if (S_ISREG(status.st_mode)) {
        return {};
    }
    const char* what = S_ISDIR(status.st_mode)    ? "a folder"
                       : S_ISFIFO(status.st_mode) ? "a FIFO"
                       : S_ISSOCK(status.st_mode) ? "a socket"
                                                  : "a device";
    return QStringLiteral("Not a regular file (%1)").arg(QLatin1String(what));
}

}  // namespace

History::History(const HistorySettings& settings, const QString& localPath, Hooks hooks,
                 Clock clock)
    : settings_(settings),
      path_(localPath),
      hooks_(std::move(hooks)),
      clock_(std::move(clock)),
      hookContext_(std::make_unique<QObject>()) {
    // Opened, and checked, by the writer: a large file's check never delays the start.
    writer_ = std::thread([this] { writerLoop(); });
}

// While writes succeed, the writer empties the queue before it leaves; after a failed one it
// leaves at once, and what still waits is lost.
History::~History() {
    commit();
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    wake_.notify_all();
    writer_.join();
}

// The call runs in the thread that constructed this object, which must run an event loop. Qt drops
// calls still queued when hookContext_ is destroyed.
void History::post(std::function<void()> call) {
    QMetaObject::invokeMethod(hookContext_.get(), std::move(call), Qt::QueuedConnection);
}

void History::record(HistoryEvent event) {
    // removing_ is set only while retain's hook runs, so an event recorded at another time carries
    // no removal.
    turn_.push_back({std::move(event), std::exchange(removing_, std::nullopt)});
    if (!commitPosted_) {
        commitPosted_ = true;
        post([this] { commit(); });
    }
}

void History::commit() {
    commitPosted_ = false;
    if (turn_.empty()) {
        return;
    }
    {
        std::lock_guard lock(mutex_);
        for (Pending& pending : turn_) {
            pending_.push_back(std::move(pending));
        }
        trimLocked();
    }
    turn_.clear();
    wake_.notify_all();
}

void History::flush() {
    commit();
    std::unique_lock lock(mutex_);
    // A failing store ends the wait with events still queued; otherwise an unwritable file would
    // block the caller. inFlight_ counts too, because a batch being written has already left
    // pending_.
    idle_.wait(lock, [this] { return inFlight_ == 0 && (pending_.empty() || failing_); });
}

std::optional<HistoryRow> History::head() const {
    std::lock_guard lock(mutex_);
    return head_;
}

std::size_t History::waiting() const {
    std::lock_guard lock(mutex_);
    return pending_.size() + inFlight_;
}

bool History::openStore() {
    const QString notRegular = notRegularFile(path_);
    if (!notRegular.isEmpty()) {
        tellFailure({notRegular, false}, 0);
        return false;
    }
    HistoryStore::Failure failure;
    // The check is asked for until this open succeeds once, so a reopen after a failed append does
    // not repeat it.
    store_ = HistoryStore::open(path_, HistoryStore::Access::Write, !checked_, &failure);
    checked_ = checked_ || store_ != nullptr;
    if (!store_ && failure.damaged) {
        moveDamagedAside(failure.text);
        store_ = HistoryStore::open(path_, HistoryStore::Access::Write, false, &failure);
    }
    if (!store_) {
        tellFailure(failure, 0);
        return false;
    }
    if (const std::optional<HistoryRow> last = store_->lastRow()) {
        std::lock_guard lock(mutex_);
        head_ = last;
    }
    return true;
}

void History::moveDamagedAside(const QString& why) {
    const QString stamp = QDateTime::fromMSecsSinceEpoch(clock_.nowMs(), QTimeZone::utc())
                              .toString(QStringLiteral("yyyyMMdd'T'HHmmss'Z'"));
    const QString aside = path_ + QStringLiteral(".damaged-") + stamp;
    const bool moved =
        ::rename(QFile::encodeName(path_).constData(), QFile::encodeName(aside).constData()) == 0;
    const QString movedWhy = moved ? QString() : QString::fromLocal8Bit(std::strerror(errno));
    // SQLite's side files belong to the database they were written with; left behind, they would
    // lie beside the new file under its name. Either may be absent, so their renames are not
    // checked.
    for (const char* suffix : {"-wal", "-shm"}) {
        const QByteArray part = QFile::encodeName(path_) + suffix;
        if (moved) {
            ::rename(part.constData(), (QFile::encodeName(aside) + suffix).constData());
        }
    }
    const QString name = aside.section(QLatin1Char('/'), -1);
    if (!moved) {
        post([this, why, movedWhy] {
            hooks_.statusLine(
                QStringLiteral("History %1 is damaged (%2) and cannot be moved aside: %3")
                    .arg(path_, why, movedWhy),
                NoticeKind::Problem);
        });
        return;
    }
    post([this, why, name] {
        hooks_.statusLine(QStringLiteral("History %1 was damaged (%2): moved aside as %3; a new "
                                         "history begins")
                              .arg(path_, why, name),
                          NoticeKind::Information);
        hooks_.entry(QStringLiteral("History: the damaged history was moved aside as %1; a new "
                                    "history begins")
                         .arg(name));
    });
}

void History::tellFailure(const HistoryStore::Failure& failure, std::size_t inFlight) {
    // Retries a second apart tend to fail with the same text, so only a change is told. A
    // successful append clears failure_, and the same failure is then told anew.
    const bool begins = failure_ != failure.text;
    failure_ = failure.text;
    if (!begins) {
        return;
    }
    std::size_t waiting = inFlight;
    std::int64_t dropped = 0;
    {
        std::lock_guard lock(mutex_);
        waiting += pending_.size();
        dropped = dropped_;
    }
    QString text = QStringLiteral("History %1 cannot be written: %2; events wait in memory (%3 now")
                       .arg(path_, failure.text)
                       .arg(waiting);
    if (dropped > 0) {
        text += QStringLiteral(", %1 older ones dropped").arg(dropped);
    }
    text += QLatin1Char(')');
    post([this, text] { hooks_.statusLine(text, NoticeKind::Problem); });
}

// mutex_ is released while a batch is written and a removal planned, so commit and head() do not
// wait for the disk. If the first open fails, write tries again.
void History::writerLoop() {
    auto nextRetention = std::chrono::steady_clock::now();
    openStore();
    std::unique_lock lock(mutex_);
    while (true) {
        // The wait also ends by timeout with an empty queue; that round's empty batch lets
        // witnessHead and retain run without new events.
        wake_.wait_for(lock, kRetentionCheck, [this] { return stopping_ || !pending_.empty(); });
        if (stopping_ && pending_.empty()) {
            return;
        }
        std::vector<Pending> batch;
        while (!pending_.empty() && batch.size() < kMostPerTransaction) {
            batch.push_back(std::move(pending_.front()));
            pending_.pop_front();
        }
        const std::int64_t lost = std::exchange(dropped_, 0);
        inFlight_ = batch.size();
        lock.unlock();
        const bool removal = std::any_of(batch.begin(), batch.end(),
                                         [](const Pending& pending) { return pending.removal; });
        const bool written = write(batch, lost);
        // After a removal the next step follows at once.
        if (written && (removal || std::chrono::steady_clock::now() >= nextRetention)) {
            retain();
            nextRetention = std::chrono::steady_clock::now() + kRetentionCheck;
        }
        lock.lock();
        failing_ = !written;
        if (!written) {
            // Pushed from last to first, so events 1, 2, 3 stand in that order again, ahead of
            // newer ones.
            for (auto it = batch.rbegin(); it != batch.rend(); ++it) {
                pending_.push_front(std::move(*it));
            }
            dropped_ += lost;
            trimLocked();
        }
        inFlight_ = 0;
        idle_.notify_all();
        // New events do not shorten this pause; only stopping does.
        if (!written && (stopping_ || wake_.wait_for(lock, kRetry, [this] { return stopping_; }))) {
            return;
        }
    }
}

// The caller holds mutex_. The oldest events go first, and their number reaches the store as the
// lost count of the next batch's first event.
void History::trimLocked() {
    while (pending_.size() > kMostWaiting) {
        // This removal is now off; with the flag left set, retain would plan no other.
        if (pending_.front().removal) {
            removalPending_ = false;
        }
        pending_.pop_front();
        ++dropped_;
    }
}

// On failure the batch is unchanged, ready to be queued again. On success store_ is open, which
// retain relies on.
bool History::write(std::vector<Pending>& batch, std::int64_t lost) {
    if (!store_ && !openStore()) {
        return false;
    }
    if (batch.empty()) {
        witnessHead();
        return true;
    }
    HistoryStore::Batch work;
    for (std::size_t i = 0; i < batch.size(); ++i) {
        // Copied, not moved, because a failed batch is tried again. The lost count goes on the
        // copy alone, so a retry with 7 lost adds 7 once, not 14.
        work.events.push_back(batch[i].event);
        // One slot is enough: removalPending_ lets only one removal be under way.
        if (batch[i].removal) {
            work.removalIndex = i;
            work.removal = *batch[i].removal;
        }
    }
    work.events.front().lost += lost;
    HistoryStore::Failure failure;
    const std::optional<std::vector<HistoryStore::Written>> written =
        store_->append(work, &failure);
    if (!written) {
        // Closed before the file may be renamed; the next try opens it again.
        store_.reset();
        if (failure.damaged) {
            moveDamagedAside(failure.text);
        }
        tellFailure(failure, batch.size() + lost);
        return false;
    }
    if (!failure_.isEmpty()) {
        failure_.clear();
        const QString text = QStringLiteral("History %1 written again").arg(path_);
        post([this, text] { hooks_.statusLine(text, NoticeKind::Recovery); });
    }
    const bool removed = work.removalIndex.has_value();
    if (!written->empty()) {
        const HistoryStore::Written& last = written->back();
        std::lock_guard lock(mutex_);
        head_ = HistoryRow{last.id, last.event, last.hash};
        removalPending_ = removalPending_ && !removed;
    }
    headChanged_ = headChanged_ || !written->empty();
    witnessHead();
    return true;
}

// The hook gets a changed head at most once a minute; the journal gets the head hourly, changed or
// not. A change within the minute waits in headChanged_: sent at 12:00:00 and changed at 12:00:20,
// the head goes out again at about 12:01:00.
void History::witnessHead() {
    const std::int64_t now = clock_.nowMs();
    std::optional<HistoryRow> head;
    {
        std::lock_guard lock(mutex_);
        head = head_;
    }
    if (!head) {
        return;
    }
    if (headChanged_ && now - lastHeadWitnessMs_ >= kHeadWitnessMs) {
        lastHeadWitnessMs_ = now;
        headChanged_ = false;
        post([this, head] { hooks_.head(*head); });
    }
    if (now - lastHeadJournalMs_ >= kHeadJournalMs) {
        lastHeadJournalMs_ = now;
        const QString text = QStringLiteral("History head: stream %1, seq %2, hash %3")
                                 .arg(head->event.stream)
                                 .arg(head->event.seq)
                                 .arg(QString::fromLatin1(head->hash.toHex()));
        post([this, text] { hooks_.journal(text); });
    }
}

QString History::removalText(const HistoryStore::Removal& removal, std::int64_t cutoffMs) const {
    const QString count = QLocale(QLocale::English).toString(qlonglong(removal.count));
    // A cut by age falls on a midnight, so the date is enough; a cut by size can fall at any
    // moment and is told to the second.
    const QDateTime before = QDateTime::fromMSecsSinceEpoch(
        removal.byAge ? cutoffMs : removal.firstKeptTimeMs, clock_.zone);
    return QStringLiteral("History: removed %1 events before %2")
        .arg(count, removal.byAge ? before.toString(QStringLiteral("yyyy-MM-dd"))
                                  : before.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")));
}

// Only plans and announces: append receives the removal together with its event, and the next step
// is planned after that. Until then removalPending_ keeps the same rows from being planned twice.
void History::retain() {
    {
        std::lock_guard lock(mutex_);
        if (removalPending_) {
            return;
        }
    }
    // Whole days: the cut falls at the zone's midnight.
    const std::int64_t oldest = clock_.nowMs() - std::int64_t(settings_.keepDays) * kDayMs;
    // With 30 days kept, at 15:00 the oldest instant is 15:00 thirty days back; the cut moves to
    // 00:00 of that day, keeping 15 hours more.
    const std::int64_t cutoffMs = QDateTime::fromMSecsSinceEpoch(oldest, clock_.zone)
                                      .date()
                                      .startOfDay(clock_.zone)
                                      .toMSecsSinceEpoch();
    const std::optional<HistoryStore::Removal> removal =
        store_->planRemoval(cutoffMs, settings_.maxSizeMb * 1024 * 1024, kRemovalStep);
    if (!removal) {
        return;
    }
    {
        std::lock_guard lock(mutex_);
        removalPending_ = true;
    }
    const QString text = removalText(*removal, cutoffMs);
    post([this, removal, text] {
        removing_ = removal;
        hooks_.entry(text);
        // If the hook recorded nothing, the removal would otherwise attach itself to the next
        // unrelated event.
        removing_.reset();
    });
}
