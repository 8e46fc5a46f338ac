/*
 * Runs the history against real files that get blocked, fill up, break or grow too old. A Station
 * stands in for the program around it: it numbers events, hands them over, collects the notices
 * and records the history's own entries as further events. Each test drives the event loop by
 * settle() or waitFor(), destroys the Station, and only then opens the file again to check its
 * rows and its chain. The clock stands still at one moment, so times and file names can be
 * compared exactly.
 */
#include "history/history.h"
#include "history/history_commands.h"
#include "history_fixture.h"
#include "private_mounts.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QThread>

#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <functional>

namespace {

// Shortly before 2 o'clock at night in New York, still at -05:00.
constexpr std::int64_t kNow = 1772953199000;  // 2026-03-08T06:59:59Z
constexpr std::int64_t kDayMs = 24 * 3600 * 1000;
const QString kStream = QStringLiteral("00c0ffee00c0ffee");

// A station's side of the history: it numbers what it records, the history's own entries too.
class Station {
  public:
    // lastSeq is the number the station believes it used last; the next event gets the one after
    // it. A lower value than the file has reached makes it send old numbers again.
    Station(const QString& path, HistorySettings settings = {}, std::int64_t nowMs = kNow,
            std::int64_t lastSeq = 0)
        : nowMs_(nowMs),
          seq_(lastSeq),
          history_(settings, path,
                   {[this](const QString& text, NoticeKind) { told.append(text); },
                    [this](const QString& text) {
                        // An entry of the history takes the next seq like any other event and so
                        // ends up in the file, where tests that count rows must reckon with it.
                        entries.append(text);
                        record(text, nowMs_);
                    }},
                   {[this] { return nowMs_; }, QTimeZone("America/New_York")}) {}

    // The number is used up on every call, whether or not the event can be written, so a gap in
    // the file shows that something was dropped.
    void record(const QString& text, std::int64_t timeMs) {
        HistoryEvent event;
        event.stream = kStream;
        event.seq = ++seq_;
        event.timeMs = timeMs;
        event.kind = QStringLiteral("change");
        event.channel = 0;
        event.state = int(seq_ % 2);
        event.text = text;
        history_.record(event);
    }
    // One turn of the event loop, then everything written or waiting.
    void settle() {
        // The second turn lets callbacks queued in the meantime run before a test looks at told
        // and entries.
        QCoreApplication::processEvents();
        history_.flush();
        QCoreApplication::processEvents();
    }
    History& history() { return history_; }
    std::int64_t lastSeq() const { return seq_; }

    QStringList told;
    QStringList entries;

  private:
    // Members are built in the order they are declared, so the clock, the counter and both lists
    // above exist before the history that calls back into them, and outlive it. Keep history_
    // last.
    std::int64_t nowMs_;
    std::int64_t seq_;
    History history_;
};

// Opens the file for writing, so call it when the Station on the same path is gone, as the tests
// here do.
std::vector<HistoryRow> rowsOf(const QString& path) {
    std::vector<HistoryRow> rows;
    std::unique_ptr<HistoryStore> store = openStore(path);
    store->forEachRow({}, 0, 1 << 30, [&](const HistoryRow& row) {
        rows.push_back(row);
        return true;
    });
    return rows;
}

// Gives up after 500 turns of 10 ms, about five seconds. It keeps the event loop turning, which a
// plain sleep would not, and asks once more at the end, so a condition met in the last turn still
// counts.
bool waitFor(const std::function<bool()>& done) {
    for (int i = 0; i < 500 && !done(); ++i) {
        QCoreApplication::processEvents();
        QThread::msleep(10);
    }
    return done();
}

class HistoryTest : public ::testing::Test {
  protected:
    QString folder() const { return dir_.path(); }
    QString path() const { return dir_.filePath(QStringLiteral("Plant.history")); }
    QTemporaryDir dir_;
};

// The first run writes seq 1 to 3. The second starts from 2 and sends 3, 4 and 5, so six events
// make five rows, and row 3 keeps the text of the first run: a number already written is passed
// over, not replaced.
TEST_F(HistoryTest, EveryEventIsWrittenOnceInOrderAcrossRestarts) {
    for (int run = 0; run < 2; ++run) {
        // The second run hands the last event of the first in again, as a replayed queue would.
        Station station(path(), {}, kNow, run == 0 ? 0 : 2);
        for (int i = 0; i < 3; ++i) {
            station.record(QStringLiteral("run %1 event %2").arg(run).arg(i), kNow + i);
        }
        station.settle();
        ASSERT_TRUE(station.history().head());
        EXPECT_EQ(station.history().head()->event.text, QStringLiteral("run %1 event 2").arg(run));
    }
    const std::vector<HistoryRow> rows = rowsOf(path());
    ASSERT_EQ(rows.size(), 5u);
    for (std::size_t i = 0; i < rows.size(); ++i) {
        EXPECT_EQ(rows[i].event.seq, std::int64_t(i) + 1);
    }
    EXPECT_EQ(rows[2].event.text, QStringLiteral("run 0 event 2"));
    EXPECT_EQ(history_commands::verify(path(), std::nullopt).exitCode, 0);
}

// What stands in the file's place, or around it, and how it is put right.
struct Trouble {
    const char* name;
    // Returns false if the trouble cannot be set up on this machine.
    std::function<bool(const QString& folder, const QString& path)> make;
    std::function<void(const QString& folder, const QString& path)> mend;
    // A piece of the notice that names this trouble.
    const char* told;
};

// Each case blocks the file, records five events, clears the way and expects all five in the file.
// No event is recorded after the mending, so the history has to try again by itself.
TEST_F(HistoryTest, TroubleWithTheFileIsToldAndTheEventsWaitUntilItIsMended) {
    const bool root = ::geteuid() == 0;
    // Empty when the test may mount things without the rest of the system seeing it.
    const QString mountsRefused = privateMountsRefused();
    const Trouble troubles[] = {
        {"a FIFO in its place",
         [](const QString&, const QString& path) {
             return ::mkfifo(QFile::encodeName(path).constData(), 0600) == 0;
         },
         [](const QString&, const QString& path) { QFile::remove(path); }, "a FIFO"},
        {"a folder in its place",
         [](const QString&, const QString& path) { return QDir().mkdir(path); },
         [](const QString&, const QString& path) { QDir().rmdir(path); }, "a folder"},
        {"a device in its place",
         [](const QString&, const QString& path) {
             // The link leads to a device without the rights needed to make one; removing it
             // leaves /dev/null alone.
             return QFile::link(QStringLiteral("/dev/null"), path);
         },
         [](const QString&, const QString& path) { QFile::remove(path); }, "a device"},
        {"a read-only folder",
         [root, mountsRefused](const QString& folder, const QString&) {
             if (!root) {
                 // 0500 allows listing and entering the folder but not creating a file in it.
                 return ::chmod(QFile::encodeName(folder).constData(), 0500) == 0;
             }
             // Permissions do not bind the superuser; a read-only mount does.
             return mountsRefused.isEmpty() &&
                    ::mount(QFile::encodeName(folder).constData(),
                            QFile::encodeName(folder).constData(), nullptr, MS_BIND,
                            nullptr) == 0 &&
                    ::mount(nullptr, QFile::encodeName(folder).constData(), nullptr,
                            MS_BIND | MS_REMOUNT | MS_RDONLY, nullptr) == 0;
         },
         [root](const QString& folder, const QString&) {
             // Must undo exactly what was done above, or the temporary folder cannot be deleted
             // afterwards.
             if (!root) {
                 ::chmod(QFile::encodeName(folder).constData(), 0700);
             } else {
                 ::umount(QFile::encodeName(folder).constData());
             }
         },
         "cannot be written"},
    };
    for (const Trouble& trouble : troubles) {
        SCOPED_TRACE(trouble.name);
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("Plant.history"));
        // One trouble that cannot be made fails the test but does not keep the other cases from
        // running.
        if (!trouble.make(dir.path(), path)) {
            ADD_FAILURE() << "could not make the trouble: " << std::strerror(errno);
            continue;
        }
        {
            Station station(path);
            for (int i = 0; i < 5; ++i) {
                station.record(QStringLiteral("event %1").arg(i), kNow + i);
                station.settle();
            }
            ASSERT_TRUE(waitFor([&] { return !station.told.isEmpty(); }));
            EXPECT_TRUE(station.told.first().contains(
                QStringLiteral("History %1 cannot be written").arg(path)))
                << station.told.first().toStdString();
            EXPECT_TRUE(station.told.first().contains(QLatin1String(trouble.told)))
                << station.told.first().toStdString();
            // All five are held in memory and none has been dropped.
            EXPECT_EQ(station.history().waiting(), 5u);

            trouble.mend(dir.path(), path);
            ASSERT_TRUE(waitFor([&] { return station.history().waiting() == 0; }));
            // Two notices in all, so the trouble was told once although five events ran into it.
            ASSERT_TRUE(waitFor([&] { return station.told.size() == 2; }));
            EXPECT_EQ(station.told.last(), QStringLiteral("History %1 written again").arg(path));
        }
        const std::vector<HistoryRow> rows = rowsOf(path);
        ASSERT_EQ(rows.size(), 5u);
        EXPECT_EQ(rows.back().event.text, QStringLiteral("event 4"));
        EXPECT_EQ(history_commands::verify(path, std::nullopt).exitCode, 0);
    }
}

// A small tmpfs laid over the test's folder plays the disk. One event is written while there is
// room, then a filler file takes the rest, and removing it must bring everything that waited into
// the file.
TEST_F(HistoryTest, AFullDiskHoldsNothingUpAndLosesNothing) {
    if (!privateMountsRefused().isEmpty()) {
        GTEST_SKIP() << "no mount namespace of its own for a tmpfs: "
                     << privateMountsRefused().toStdString();
    }
    ASSERT_EQ(::mount("tmpfs", QFile::encodeName(folder()).constData(), "tmpfs", 0, "size=512k"), 0)
        << std::strerror(errno);
    // Declared outside the block because the rows are counted after the Station is gone.
    int written = 0;
    {
        Station station(path());
        station.record(QStringLiteral("before"), kNow);
        station.settle();
        QFile filler(folder() + QStringLiteral("/filler"));
        ASSERT_TRUE(filler.open(QIODevice::WriteOnly));
        const QByteArray block(4096, 'x');
        // The flush matters: without it QFile may take a block into its buffer and report success
        // on a full disk.
        while (filler.write(block) == block.size() && filler.flush()) {
        }
        filler.close();
        // Enough events to need pages the disk no longer has.
        const QString text(200, QLatin1Char('e'));
        // Goes on until the first notice, since the pages already there may still take some
        // events; 2000 is just a stop.
        for (; written < 2000 && station.told.isEmpty(); ++written) {
            station.record(text + QString::number(written), kNow + written);
            station.settle();
        }
        ASSERT_FALSE(station.told.isEmpty());
        EXPECT_TRUE(station.told.first().contains(QLatin1String("Disk full")))
            << station.told.first().toStdString();
        EXPECT_GT(station.history().waiting(), 0u);

        QFile::remove(folder() + QStringLiteral("/filler"));
        const QString again = QStringLiteral("History %1 written again").arg(path());
        // last() can be called on the list because it was seen to hold a notice above.
        ASSERT_TRUE(waitFor([&] { return station.told.last() == again; }));
        EXPECT_EQ(station.history().waiting(), 0u);
    }
    // The loop counts the event that met the full disk too, so 40 turns would make 41 rows with
    // the one recorded before.
    EXPECT_EQ(rowsOf(path()).size(), std::size_t(written) + 1);
    EXPECT_EQ(history_commands::verify(path(), std::nullopt).exitCode, 0);
    ::umount(QFile::encodeName(folder()).constData());
}

// The FIFO keeps the file from being written while seven events more than the limit come in. Seq 1
// to 7 must go, and the file then begins at seq 8.
TEST_F(HistoryTest, WhatMemoryCannotHoldIsDroppedOldestFirstAndCounted) {
    ASSERT_EQ(::mkfifo(QFile::encodeName(path()).constData(), 0600), 0);
    const std::size_t extra = 7;
    {
        Station station(path());
        for (std::size_t i = 0; i < History::kMostWaiting + extra; ++i) {
            station.record(QStringLiteral("event %1").arg(i), kNow + std::int64_t(i));
        }
        station.settle();
        EXPECT_EQ(station.history().waiting(), History::kMostWaiting);
        QFile::remove(path());
        ASSERT_TRUE(waitFor([&] { return station.history().waiting() == 0; }));
    }
    const std::vector<HistoryRow> rows = rowsOf(path());
    ASSERT_EQ(rows.size(), History::kMostWaiting);
    EXPECT_EQ(rows.front().event.seq, std::int64_t(extra) + 1);
    // The number dropped is carried by the first event that survived, so the gap is on record in
    // the file itself.
    EXPECT_EQ(rows.front().event.lost, std::int64_t(extra));
    // The chain holds although the file does not begin at seq 1.
    EXPECT_EQ(history_commands::verify(path(), std::nullopt).exitCode, 0);
}

// Damage is found with no event recorded, and the old file is kept under a new name while a fresh
// one takes its place.
TEST_F(HistoryTest, ADamagedFileIsMovedAsideAndANewHistoryBeginsSayingSo) {
    const struct {
        const char* name;
        std::function<void(const QString& path)> damage;
    } cases[] = {
        {"not a database",
         [](const QString& path) {
             QFile file(path);
             file.open(QIODevice::WriteOnly);
             file.write(QByteArray(8192, 'z'));
         }},
        {"a page overwritten",
         [](const QString& path) {
             writeEvents(path, sampleEvents(3000, kNow));
             QFile file(path);
             file.open(QIODevice::ReadWrite);
             // The first 20,480 bytes stay as they were, so the file still begins like a database
             // and the damage lies further in.
             file.seek(4096 * 5);
             file.write(QByteArray(4096 * 3, '\x5a'));
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("Plant.history"));
        c.damage(path);
        // Read before the Station exists, since by the time it can be checked the file has been
        // moved.
        const QByteArray damaged = [&] {
            QFile file(path);
            file.open(QIODevice::ReadOnly);
            return file.readAll();
        }();
        {
            Station station(path);
            ASSERT_TRUE(waitFor([&] { return !station.entries.isEmpty(); }));
            // The name carries the Station's clock in UTC, 06:59:59Z, not the local 01:59:59.
            const QString aside = QStringLiteral("Plant.history.damaged-20260308T065959Z");
            EXPECT_EQ(station.entries.first(),
                      QStringLiteral("History: the damaged history was moved aside as %1; a new "
                                     "history begins")
                          .arg(aside));
            ASSERT_FALSE(station.told.isEmpty());
            EXPECT_TRUE(station.told.first().startsWith(
                QStringLiteral("History %1 was damaged (").arg(path)));
            QFile moved(dir.filePath(aside));
            ASSERT_TRUE(moved.open(QIODevice::ReadOnly));
            // Moved means untouched: not a byte may differ from the damaged file.
            EXPECT_EQ(moved.readAll(), damaged);
            station.record(QStringLiteral("after"), kNow);
            station.settle();
        }
        const std::vector<HistoryRow> rows = rowsOf(path);
        // The entry about the damage comes first and "after" second; nothing is carried over from
        // the old file.
        ASSERT_EQ(rows.size(), 2u);
        EXPECT_TRUE(rows.front().event.text.startsWith(QLatin1String("History: the damaged")));
        EXPECT_EQ(history_commands::verify(path, std::nullopt).exitCode, 0);
    }
}

// By age, the last event is at 01:59:59 on 8 March and the first 66 hours earlier. The limit is
// midnight at the start of 6 March; seq 1 to 3, the latest at 19:59:59 on 5 March, lie before it,
// and seq 4 is the oldest to stay.
TEST_F(HistoryTest, RetentionRemovesTheOldestByAgeAndBySizeInStepsEachAnEvent) {
    const struct {
        const char* name;
        HistorySettings settings;
        int events;
        std::int64_t spacingMs;
        std::vector<const char*> entries;
    } cases[] = {
        // 12 events, one every 6 hours up to now: those before midnight (New York) 2 days ago go.
        {"by age",
         {true, 2, 1024},
         12,
         6 * 3600 * 1000,
         {"History: removed 3 events before 2026-03-06"}},
        // About 4 MB of events into 1 MB: steps of 10,000 rows until it fits.
        {"by size", {true, 400, 1}, 25000, 1, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("Plant.history"));
        {
            Station station(path, c.settings);
            // A spacing of 1 ms marks the case by size here and below; its events need the padding
            // to outgrow the limit.
            const QString padding(c.spacingMs == 1 ? 120 : 0, QLatin1Char('p'));
            for (int i = 0; i < c.events; ++i) {
                // Counts back from the clock, so the last event falls on kNow itself.
                station.record(padding + QString::number(i),
                               kNow - std::int64_t(c.events - 1 - i) * c.spacingMs);
            }
            station.settle();
            if (!c.entries.empty()) {
                ASSERT_TRUE(waitFor([&] { return !station.entries.isEmpty(); }));
                EXPECT_EQ(station.entries.join(QLatin1Char('\n')).toStdString(),
                          QStringList(c.entries.begin(), c.entries.end())
                              .join(QLatin1Char('\n'))
                              .toStdString());
            } else {
                // Two entries or more show that the removal went in steps and that each was told
                // by itself. How many events a step takes is left open by the pattern, apart from
                // it not being none.
                ASSERT_TRUE(waitFor([&] { return station.entries.size() >= 2; }));
                EXPECT_TRUE(station.entries.first().contains(QRegularExpression(QStringLiteral(
                    "^History: removed [1-9][0-9,]* events before 2026-03-08 01:59:[0-9]{2}$"))))
                    << station.entries.first().toStdString();
            }
            // The entries were recorded as events of their own; this writes them before the
            // Station goes.
            station.settle();
        }
        std::unique_ptr<HistoryStore> store = openStore(path);
        if (c.spacingMs == 1) {
            // The size may end up to 64 KiB over the limit.
            EXPECT_LE(store->usedBytes(), c.settings.maxSizeMb * 1024 * 1024 + 64 * 1024);
        } else {
            const std::optional<HistoryRow> first = [&] {
                std::optional<HistoryRow> row;
                store->forEachRow({}, 0, 1, [&](const HistoryRow& r) {
                    row = r;
                    // Returning false ends the walk after the oldest row.
                    return false;
                });
                return row;
            }();
            ASSERT_TRUE(first);
            EXPECT_EQ(first->event.seq, 4);
        }
        // Closes the file before verify opens it. The chain must hold even though its oldest rows
        // have been removed.
        store.reset();
        EXPECT_EQ(history_commands::verify(path, std::nullopt).exitCode, 0)
            << history_commands::verify(path, std::nullopt).out.toStdString();
    }
}

}  // namespace
