/*
 * Checks that verify finds edits made to a history file behind the store's back, and accepts the
 * gaps that the rows themselves explain. Each row's hash is computed from the previous row's hash
 * and its own event, so a change to one row breaks the chain from there on. The tests write sample
 * events, change either the events beforehand or the file afterwards with SQL, and then read
 * verify's exit code and text. A head noted before the change serves as outside evidence where the
 * chain alone cannot show it.
 */
#include "history/history_chain.h"
#include "history/history_commands.h"
#include "history_fixture.h"

#include <gtest/gtest.h>

#include <QRegularExpression>
#include <QTemporaryDir>

#include <functional>

namespace {

constexpr std::int64_t kStart = 1767225600000;  // 2026-01-01T00:00:00Z

// Gives each test a temporary folder of its own; the history file in it does not exist until a
// test writes it.
class HistoryChainTest : public ::testing::Test {
  protected:
    QString path() const { return dir_.filePath(QStringLiteral("Plant.history")); }
    QTemporaryDir dir_;
};

// The hash of every row recomputed in order, as someone who rewrites the file would.
void rechain(const QString& path) {
    std::unique_ptr<HistoryStore> store = openStore(path);
    std::vector<HistoryRow> rows;
    store->forEachRow({}, 0, 1000, [&](const HistoryRow& row) {
        rows.push_back(row);
        return true;
    });
    // The rows are held in memory by now, so the store is closed before tamper changes the same
    // file.
    store.reset();
    // Starts from the origin hash, so the file must still hold its first row. After an edit of seq
    // 5, the hashes of seq 1 to 4 come out as before and those from 5 on are new.
    QByteArray previous = history_chain::originHash();
    for (const HistoryRow& row : rows) {
        previous = history_chain::rowHash(previous, row.event);
        tamper(path, QStringLiteral("UPDATE events SET hash = x'%1' WHERE id = %2")
                         .arg(QString::fromLatin1(previous.toHex()))
                         .arg(row.id)
                         .toUtf8()
                         .constData());
    }
}

// Gives the last row as seq:hash, for example 10 followed by a colon and the hash in hex, the form
// verify takes as a head. The history must hold at least one row.
QString headOf(const QString& path) {
    std::unique_ptr<HistoryStore> store = openStore(path);
    const std::optional<HistoryRow> last = store->lastRow();
    return QStringLiteral("%1:%2")
        .arg(last->event.seq)
        .arg(QString::fromLatin1(last->hash.toHex()));
}

TEST_F(HistoryChainTest, VerifyNamesTheFirstRowChangedDeletedInsertedOrMoved) {
    const struct {
        const char* name;
        // The statements treat id, the order of the rows in the file, apart from seq. To make room
        // at id 5, ids go up by 100 and then down by 99, so that no row lands on an id still
        // taken; the swap parks a row at id 1000 for the same reason.
        const char* sql;
        // The seq verify reports, which need not be that of the row touched: with 1 to 3 deleted
        // it is 4, the oldest one left, and with 5 and 6 swapped it is 6, met where 5 was due.
        std::int64_t firstBadSeq;
        const char* what;
    } cases[] = {
        {"edited text", "UPDATE events SET text = 'Door open' WHERE seq = 5", 5, "changed"},
        {"edited state", "UPDATE events SET state = 1 - state WHERE seq = 8", 8, "changed"},
        {"deleted row", "DELETE FROM events WHERE seq = 5", 5, "missing"},
        {"two deleted rows", "DELETE FROM events WHERE seq IN (5, 6)", 5, "seqs 5..6 deleted"},
        {"deleted last row", "DELETE FROM events WHERE seq = 10", 10, "ends at seq 9"},
        {"oldest rows deleted by hand", "DELETE FROM events WHERE seq <= 3", 4, "oldest row"},
        {"row inserted in the middle",
         "UPDATE events SET id = id + 100 WHERE id >= 5;"
         "UPDATE events SET id = id - 99 WHERE id >= 105;"
         "INSERT INTO events (id, stream, seq, time, kind, text, hash)"
         " SELECT 5, stream, 11, time, 'change', 'Door open', hash FROM events WHERE id = 4",
         11, "out of order"},
        {"row appended",
         "INSERT INTO events (stream, seq, time, kind, text, hash)"
         " SELECT stream, 11, time, 'change', 'Door open', hash FROM events WHERE seq = 10",
         11, "changed or inserted"},
        {"two rows swapped",
         "UPDATE events SET id = 1000 WHERE seq = 5; UPDATE events SET id = 5 WHERE seq = 6;"
         "UPDATE events SET id = 6 WHERE seq = 5",
         6, "out of order"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        QFile::remove(path());
        writeEvents(path(), sampleEvents(10, kStart));
        // Taken before the tampering. With seq 10 deleted, rows 1 to 9 still form a whole chain,
        // and this head alone shows that one is gone.
        const QString head = headOf(path());
        ASSERT_TRUE(tamper(path(), c.sql));
        // The head matters only where the tail went.
        const history_commands::Output output = history_commands::verify(
            path(), c.firstBadSeq == 10 ? std::optional(head) : std::nullopt);
        EXPECT_EQ(output.exitCode, 1) << output.out.toStdString();
        // The word boundary keeps a longer number from matching, so seq 1 would not pass for seq
        // 11.
        EXPECT_TRUE(QString::fromUtf8(output.out)
                        .contains(QRegularExpression(
                            QStringLiteral("^History .*: seq %1\\b").arg(c.firstBadSeq))))
            << output.out.toStdString();
        EXPECT_TRUE(output.out.contains(c.what)) << output.out.toStdString();
    }
}

TEST_F(HistoryChainTest, ARewrittenChainPassesAloneAndFailsAgainstTheWitnessedHead) {
    writeEvents(path(), sampleEvents(10, kStart));
    const QString head = headOf(path());
    ASSERT_EQ(history_commands::verify(path(), head).exitCode, 0);
    ASSERT_TRUE(tamper(path(), "UPDATE events SET text = 'Door closed' WHERE seq = 5"));
    // Makes the hashes fit the edited text again, which changes those of seq 5 to 10 and so the
    // head.
    rechain(path());

    EXPECT_EQ(history_commands::verify(path(), std::nullopt).exitCode, 0);
    const history_commands::Output output = history_commands::verify(path(), head);
    EXPECT_EQ(output.exitCode, 1);
    // The text and seq of row 10 are untouched, but its hash now rests on the rewritten row 5 and
    // differs from the one in the head.
    EXPECT_TRUE(output.out.contains("seq 10 ")) << output.out.toStdString();
    EXPECT_TRUE(output.out.contains("the chain was rewritten")) << output.out.toStdString();
}

TEST_F(HistoryChainTest, GapsThatTheRowsExplainAreWhole) {
    const struct {
        const char* name;
        std::function<void(std::vector<HistoryEvent>&)> change;
    } cases[] = {
        {"dropped before",
         [](auto& events) {
             // Index 6 is seq 7, and the two rows erased are seq 5 and 6, so a count of 2 covers
             // the gap exactly. The count is set first because erasing moves that event to index
             // 4.
             events[6].dropped = 2, events.erase(events.begin() + 4, events.begin() + 6);
         }},
        {"lost by the history",
         [](auto& events) {
             events[6].lost = 2, events.erase(events.begin() + 4, events.begin() + 6);
         }},
        {"a loss event",
         [](auto& events) {
             // Here the gap is explained by an event of its own kind, which carries the count but
             // no channel or state.
             events[6].kind = QStringLiteral("loss"), events[6].channel.reset(),
             events[6].state.reset(), events[6].count = 2;
             events.erase(events.begin() + 4, events.begin() + 6);
         }},
        {"a start after a kill",
         [](auto& events) {
             events[6].kind = QStringLiteral("start"), events[6].channel.reset(),
             events[6].state.reset();
             // Seq 7 to 10 become 1001 to 1004; the start event at the jump carries no count of
             // what is missing.
             for (std::size_t i = 6; i < events.size(); ++i) {
                 events[i].seq += 994;
             }
         }},
        {"a new stream",
         [](auto& events) {
             // Seq 6 to 10 become 105 to 109 under another stream name, and just the first of them
             // is marked as beginning a new stream.
             for (std::size_t i = 5; i < events.size(); ++i) {
                 events[i].stream = QStringLiteral("1234567812345678");
                 events[i].seq = std::int64_t(i) + 100;
             }
             events[5].newStream = true;
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        QFile::remove(path());
        std::vector<HistoryEvent> events = sampleEvents(10, kStart);
        c.change(events);
        // The events are changed before they are written, so the hashes fit them and the gap is
        // all that verify has to judge.
        writeEvents(path(), events);
        const history_commands::Output output = history_commands::verify(path(), std::nullopt);
        EXPECT_EQ(output.exitCode, 0) << output.out.toStdString();
    }
}

TEST_F(HistoryChainTest, RetentionKeepsTheChainWholeAndAHandDeletionAfterItIsFound) {
    std::unique_ptr<HistoryStore> store = openStore(path());
    HistoryStore::Failure failure;
    ASSERT_TRUE(store->append({sampleEvents(10, kStart), std::nullopt, {}}, &failure));
    const std::optional<HistoryStore::Removal> removal =
        store->planRemoval(kStart + 4500, std::int64_t(1) << 40, 100);
    ASSERT_TRUE(removal);
    EXPECT_EQ(removal->count, 5);
    // The rows were chosen by the time bound, which lies 4.5 seconds after kStart and takes in the
    // five oldest events.
    EXPECT_TRUE(removal->byAge);
    // Seq 11 follows on from the last sample event, so the notice leaves no gap.
    std::vector<HistoryEvent> notice =
        sampleEvents(1, kStart + 20000, QStringLiteral("00c0ffee00c0ffee"), 11);
    notice[0].kind = QStringLiteral("history");
    notice[0].channel.reset();
    notice[0].state.reset();
    // The removal goes in together with the notice that tells of it: 10 rows less 5 plus 1 leave
    // 6.
    const auto written = store->append({notice, 0, *removal}, &failure);
    ASSERT_TRUE(written);
    ASSERT_EQ(written->size(), 1u);
    EXPECT_EQ(store->rowCount(), 6);
    store.reset();

    // The history now begins at seq 6 and still passes, unlike one whose oldest rows were deleted
    // by hand.
    EXPECT_EQ(history_commands::verify(path(), std::nullopt).exitCode, 0);
    // Takes the oldest row that retention left, so the history begins at seq 7, which the planned
    // removal of five rows does not explain.
    ASSERT_TRUE(tamper(path(), "DELETE FROM events WHERE seq = 6"));
    const history_commands::Output output = history_commands::verify(path(), std::nullopt);
    EXPECT_EQ(output.exitCode, 1);
    EXPECT_TRUE(output.out.contains("seq 7 ")) << output.out.toStdString();
}

}  // namespace
