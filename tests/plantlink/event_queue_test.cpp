/*
 * Exercises the event queue against real files: events get a number from the queue's numbering,
 * are appended, and stay pending until acknowledged. Most tests play several runs of the station
 * by closing a queue and opening another on the same path, with damage, a kill or an obstacle in
 * between. The queue file and the numbering file beside it are the state that passes from run to
 * run, so each queue has to be gone before its files are altered or reopened.
 */
#include "plantlink/event_queue.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <functional>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <csignal>

namespace {

// A file limit of 1 MiB, far above what the tests using it write, so that nothing is dropped for
// lack of room.
constexpr std::int64_t kRoomy = 1 << 20;

// The payload carries its own seq, so an event filed under a wrong number shows in its content.
QByteArray payload(std::int64_t seq) {
    return "{\"seq\":" + QByteArray::number(static_cast<qlonglong>(seq)) + "}";
}

// The pending events as a sender sees them, checking each payload on the way.
std::vector<std::int64_t> pendingSeqs(EventQueue& queue) {
    std::vector<std::int64_t> seqs;
    // Numbers start at 1, so asking for what comes after 0 starts at the oldest pending event; the
    // limit is beyond what any test here keeps pending.
    for (const auto& entry : queue.pendingAfter(0, 1000000)) {
        EXPECT_EQ(entry.payload, payload(entry.seq));
        seqs.push_back(entry.seq);
    }
    EXPECT_EQ(seqs.size(), queue.pendingCount());
    return seqs;
}

// Returns every number taken, including those of events the queue then drops for lack of room.
std::vector<std::int64_t> appendEvents(EventQueue& queue, int count) {
    std::vector<std::int64_t> seqs;
    for (int i = 0; i < count; ++i) {
        const std::int64_t seq = queue.numbering().take().seq;
        queue.append(seq, payload(seq));
        seqs.push_back(seq);
    }
    return seqs;
}

// The three steps of a sync in their required order, all on the calling thread; the same work
// object passes through them.
void syncNow(EventQueue& queue) {
    EventQueue::Sync work = queue.prepareSync();
    queue.sync(work);
    queue.finishSync(work);
}

class EventQueueTest : public ::testing::Test {
  protected:
    QString path() const { return folder.filePath(QStringLiteral("P.mqtt-queue")); }
    QString numberingPath() const { return folder.filePath(QStringLiteral("P.mqtt-numbering")); }
    QByteArray content() const { return contentOf(path()); }
    // Static, as are the rewrite helper's calls, so that the damage lambdas without a capture can
    // use it. A file that cannot be opened reads as empty.
    static QByteArray contentOf(const QString& path) {
        QFile file(path);
        file.open(QIODevice::ReadOnly);
        return file.readAll();
    }
    // The bytes are surely in the file only on return, when the QFile closes.
    static void rewrite(const QString& path, const QByteArray& bytes) {
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(bytes);
    }
    QTemporaryDir folder;
};

TEST_F(EventQueueTest, EventsLeaveOnlyWhenAcknowledgedAndNumberingCountsOnAcrossRuns) {
    QString stream;
    {
        EventQueue queue(path(), kRoomy);
        // No previous numbering was found, so this is a first run with a new stream.
        EXPECT_TRUE(!queue.numbering().previous());
        EXPECT_EQ(queue.numbering().stream().size(), 16);
        EXPECT_EQ(queue.numbering().clientSuffix().size(), 8);
        stream = queue.numbering().stream();
        appendEvents(queue, 4);
        // Acknowledging is cumulative: 2 settles events 1 and 2.
        queue.acknowledge(2);
        EXPECT_EQ(pendingSeqs(queue), (std::vector<std::int64_t>{3, 4}));
        EXPECT_EQ(queue.pendingAfter(3, 10).size(), 1u);
    }
    {
        EventQueue queue(path(), kRoomy);
        EXPECT_FALSE(!queue.numbering().previous());
        EXPECT_EQ(queue.numbering().stream(), stream);
        EXPECT_EQ(queue.lostAtOpening(), 0);
        EXPECT_EQ(pendingSeqs(queue), (std::vector<std::int64_t>{3, 4}));
        queue.acknowledge(4);
        EXPECT_EQ(queue.pendingCount(), 0u);
    }
    EventQueue queue(path(), kRoomy);
    EXPECT_EQ(queue.pendingCount(), 0u);
    // The queue is empty by now, yet the count goes on after 4 instead of starting again at 1.
    EXPECT_EQ(queue.numbering().take().seq, 5);
    // Every record is led by its checksum.
    for (const QByteArray& line : content().split('\n')) {
        // Eight characters of checksum, a blank at index 8, then at least one byte of record; the
        // empty piece is what split leaves after the last newline.
        EXPECT_TRUE(line.isEmpty() || (line.size() > 9 && line[8] == ' ')) << line.constData();
    }
}

TEST_F(EventQueueTest, FullQueueCountsWhatItDoesNotKeepAndTakesAgainWhenDrained) {
    {
        EventQueue probe(folder.filePath(QStringLiteral("probe")), kRoomy);
        probe.append(probe.numbering().take().seq, payload(1));
    }
    // The size of one record is measured, not written down, so the limit below holds exactly two
    // whatever the record format.
    const std::int64_t record = contentOf(folder.filePath(QStringLiteral("probe"))).size();
    EventQueue queue(path(), record * 2);
    appendEvents(queue, 3);
    // Of three events the third finds no room; reading the count resets it, so the next call gives
    // 0.
    EXPECT_EQ(queue.takeDropped(), 1);
    EXPECT_EQ(queue.takeDropped(), 0);
    queue.acknowledge(1);
    appendEvents(queue, 1);
    EXPECT_EQ(queue.takeDropped(), 0);
    // Event 3 was dropped but its number stays used, so the event taken after the drain is 4.
    EXPECT_EQ(pendingSeqs(queue), (std::vector<std::int64_t>{2, 4}));
}

// What was lost while the station was stopped is counted and seq never steps back; the stream
// changes only when the numbering itself is gone.
TEST_F(EventQueueTest, DamageIsCountedAndSeqNeverStepsBack) {
    const auto lineStart = [](const QByteArray& bytes, int line) {
        qsizetype at = 0;
        for (int i = 0; i < line; ++i) {
            at = bytes.indexOf('\n', at) + 1;
        }
        return at;
    };
    const struct {
        const char* name;
        std::function<void(const QString& queue, const QString& numbering)> damage;
        // Events neither acknowledged nor readable any more. With the queue deleted that is 10 - 2
        // = 8, which only the numbering file can still tell; with the numbering gone as well,
        // nothing can be counted.
        std::int64_t lost;
        std::vector<std::int64_t> pending;
        bool newStream;
        // After a clean end seq goes on without a jump, after the queue's last event when the
        // numbering is gone.
        std::int64_t next = 11;
    } cases[] = {
        {"cut in the middle of record 6",
         [&](const QString& queue, const QString&) {
             const QByteArray bytes = contentOf(queue);
             // Keeps seven bytes of record 6, which end inside its checksum, as a write broken off
             // would leave it.
             rewrite(queue, bytes.left(lineStart(bytes, 5) + 7));
         },
         5,
         {3, 4, 5},
         false},
        {"cut after record 5",
         [&](const QString& queue, const QString&) {
             const QByteArray bytes = contentOf(queue);
             // The cut falls between two lines, so no broken record gives the loss away; events 6
             // to 10 must still be counted.
             rewrite(queue, bytes.left(lineStart(bytes, 5)));
         },
         5,
         {3, 4, 5},
         false},
        {"record 4 zero-filled",
         [&](const QString& queue, const QString&) {
             QByteArray bytes = contentOf(queue);
             const qsizetype from = lineStart(bytes, 3);
             // The newline is left standing, so the damage stays within record 4 and the records
             // after it can be read.
             bytes.replace(from, lineStart(bytes, 4) - from - 1,
                           QByteArray(lineStart(bytes, 4) - from - 1, '\0'));
             rewrite(queue, bytes);
         },
         1,
         {3, 5, 6, 7, 8, 9, 10},
         false},
        {"one byte of record 7 changed",
         [&](const QString& queue, const QString&) {
             QByteArray bytes = contentOf(queue);
             // Offset 14 is past the checksum and its blank, so the record's content no longer
             // agrees with the checksum while its length stays the same.
             bytes[lineStart(bytes, 6) + 14] = '7';
             rewrite(queue, bytes);
         },
         1,
         {3, 4, 5, 6, 8, 9, 10},
         false},
        {"queue deleted",
         [](const QString& queue, const QString&) { QFile::remove(queue); },
         8,
         {},
         false},
        {"numbering deleted",
         [](const QString&, const QString& numbering) { QFile::remove(numbering); },
         0,
         {3, 4, 5, 6, 7, 8, 9, 10},
         true},
        {"numbering damaged",
         [](const QString&, const QString& numbering) {
             QByteArray bytes = contentOf(numbering);
             // Picks a digit that differs from the present one, so the byte changes whatever it
             // was.
             bytes[8] = bytes[8] == '0' ? '1' : '0';
             rewrite(numbering, bytes);
         },
         0,
         {3, 4, 5, 6, 7, 8, 9, 10},
         true},
        {"both deleted",
         [](const QString& queue, const QString& numbering) {
             QFile::remove(queue);
             QFile::remove(numbering);
         },
         0,
         {},
         true,
         1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A folder for each case, as files left by the case before would change the numbers.
        QTemporaryDir caseFolder;
        const QString queuePath = caseFolder.filePath(QStringLiteral("P.mqtt-queue"));
        QString stream;
        {
            EventQueue queue(queuePath, kRoomy);
            stream = queue.numbering().stream();
            appendEvents(queue, 10);
            queue.acknowledge(2);
        }
        c.damage(queuePath, numberingPathFor(queuePath));
        {
            EventQueue queue(queuePath, kRoomy);
            EXPECT_EQ(queue.lostAtOpening(), c.lost);
            EXPECT_EQ(pendingSeqs(queue), c.pending);
            EXPECT_EQ(!queue.numbering().previous(), c.newStream);
            EXPECT_EQ(queue.numbering().stream() != stream, c.newStream);
            const std::int64_t next = queue.numbering().take().seq;
            EXPECT_EQ(next, c.next);
            // The number taken must also be appended, as the last opening expects it: after the
            // zero-filled record 4, seven pending events become eight.
            queue.append(next, payload(next));
        }
        // Mended at the first opening: nothing counted twice, the new event kept.
        EventQueue queue(queuePath, kRoomy);
        EXPECT_EQ(queue.lostAtOpening(), 0);
        EXPECT_EQ(queue.pendingCount(), c.pending.size() + 1);
    }
}

TEST_F(EventQueueTest, RecordsOfTheFirstFormatAreRead) {
    // Lines without a checksum and with no numbering file beside them: event 1 is acknowledged by
    // the "A" line, and the next number follows from the highest event, 2.
    rewrite(path(), "E 1 {\"seq\":1}\nE 2 {\"seq\":2}\nA 1\n");
    EventQueue queue(path(), kRoomy);
    EXPECT_EQ(pendingSeqs(queue), (std::vector<std::int64_t>{2}));
    EXPECT_EQ(queue.lostAtOpening(), 0);
    EXPECT_EQ(queue.numbering().take().seq, 3);
}

// On a healthy link the file stays small: once 64 KiB are acknowledged it is rewritten with what
// is pending alone, and seq survives it.
TEST_F(EventQueueTest, FileIsCompactedWhileEventsFlow) {
    const QByteArray big(500, 'x');
    std::int64_t largest = 0;
    {
        // A limit of 64 MiB is never reached, so a small file can only come from rewriting.
        EventQueue queue(path(), 64 << 20);
        for (int i = 0; i < 2000; ++i) {
            const std::int64_t seq = queue.numbering().take().seq;
            queue.append(seq, big);
            // Each round settles all but the newest event, so one is pending at the end; the first
            // round acknowledges 0, which settles nothing.
            queue.acknowledge(seq - 1);
            if (i % 20 == 0) {
                syncNow(queue);
                largest = std::max<std::int64_t>(largest, QFileInfo(path()).size());
            }
        }
        EXPECT_EQ(queue.pendingCount(), 1u);
        EXPECT_EQ(queue.pendingAfter(0, 10).front().payload, big);
    }
    // The payloads alone come to 2000 * 500 = 1,000,000 bytes, so a file that only grew would pass
    // this bound of 204,800 many times over.
    EXPECT_LT(largest, 200 << 10);
    EventQueue queue(path(), kRoomy);
    EXPECT_EQ(queue.pendingCount(), 1u);
    EXPECT_EQ(queue.numbering().take().seq, 2001);
}

// An event is in the file as soon as append returns: a station killed right after loses none,
// and what was acknowledged before the last sync is not pending again.
TEST_F(EventQueueTest, KilledWriterLosesNothing) {
    // The writer is a child process because SIGKILL lets no destructor run, so the file holds just
    // what was written before.
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        EventQueue queue(path(), kRoomy);
        appendEvents(queue, 500);
        queue.acknowledge(200);
        syncNow(queue);
        queue.acknowledge(300);
        ::kill(::getpid(), SIGKILL);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    // Makes sure the child came as far as its own kill and did not simply exit.
    ASSERT_TRUE(WIFSIGNALED(status));
    EventQueue queue(path(), kRoomy);
    // Events 201 to 500: the acknowledgement of 300 came after the last sync and is not relied on.
    EXPECT_EQ(queue.pendingCount(), 300u);
    EXPECT_EQ(queue.lostAtOpening(), 0);
    // Killed: the rest of the block may have been handed out.
    EXPECT_EQ(queue.numbering().take().seq, EventNumbering::kBlockSize + 1);
}

// A queue that cannot be opened never stops the station: the events wait in memory, the oldest
// dropped first when they are too many, and go to the file once it can be written.
TEST_F(EventQueueTest, EventsWaitInMemoryUntilTheFileCanBeWritten) {
    // Both obstacles exist at the queue's path without being regular files, so opening has to
    // refuse them.
    const struct {
        const char* name;
        std::function<void(const QString&)> make;
    } cases[] = {
        {"FIFO", [](const QString& at) { ASSERT_EQ(::mkfifo(QFile::encodeName(at), 0600), 0); }},
        {"folder", [](const QString& at) { ASSERT_TRUE(QDir().mkdir(at)); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        QTemporaryDir caseFolder;
        const QString at = caseFolder.filePath(QStringLiteral("P.mqtt-queue"));
        c.make(at);
        {
            // The third argument limits the memory in bytes, here 3 * 10 = 30. Payloads of
            // one-digit numbers take 9 bytes, so three fit and a fourth would make 36: of five
            // events, 1 and 2 are dropped.
            EventQueue queue(at, kRoomy, payload(10).size() * 3);
            EXPECT_NE(queue.trouble().indexOf(QStringLiteral("Not a regular file")), -1)
                << qPrintable(queue.trouble());
            appendEvents(queue, 5);
            EXPECT_EQ(queue.takeDropped(), 2);
            EXPECT_EQ(pendingSeqs(queue), (std::vector<std::int64_t>{3, 4, 5}));
            // A sync with the obstacle still in place must leave the trouble standing and keep the
            // events.
            syncNow(queue);
            EXPECT_FALSE(queue.trouble().isEmpty());

            // QFile::remove takes the FIFO away but fails on a folder, which rmdir then removes.
            ASSERT_TRUE(QFile::remove(at) || QDir().rmdir(at));
            // This sync finds the path free and moves the waiting events to the file, ahead of
            // event 6.
            syncNow(queue);
            EXPECT_TRUE(queue.trouble().isEmpty()) << qPrintable(queue.trouble());
            appendEvents(queue, 1);
            EXPECT_EQ(pendingSeqs(queue), (std::vector<std::int64_t>{3, 4, 5, 6}));
        }
        // A new queue has nothing in memory, so what it shows was read from the file.
        EventQueue queue(at, kRoomy);
        EXPECT_EQ(pendingSeqs(queue), (std::vector<std::int64_t>{3, 4, 5, 6}));
    }
}

}  // namespace

namespace {

// Killed while events waited in memory (a FIFO in the queue's place): the next opening knows how
// many and since when from the numbering file, and how many of them the file took meanwhile.
TEST_F(EventQueueTest, WhatWaitedInMemoryWhenKilledIsFoundAtTheNextOpening) {
    const struct {
        const char* name;
        int acknowledged;  // by the broker before the kill
        // Those still waiting at the kill: five appended less the acknowledged ones, so 5 - 3 = 2
        // in the second case.
        std::int64_t lost;
    } cases[] = {{"nothing acknowledged", 0, 5}, {"three acknowledged", 3, 2}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        QTemporaryDir caseFolder;
        const QString at = caseFolder.filePath(QStringLiteral("P.mqtt-queue"));
        ASSERT_EQ(::mkfifo(QFile::encodeName(at), 0600), 0);
        // Taken before the fork, so it is a lower bound for the time at which the child began
        // waiting.
        const std::int64_t before = QDateTime::currentMSecsSinceEpoch();
        const pid_t child = fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            EventQueue queue(at, kRoomy);
            appendEvents(queue, 5);
            queue.acknowledge(c.acknowledged);
            // With a FIFO in the queue's place, this sync is the last chance to note the waiting
            // events before the kill.
            syncNow(queue);
            ::kill(::getpid(), SIGKILL);
        }
        int status = 0;
        ASSERT_EQ(waitpid(child, &status, 0), child);
        // The FIFO goes so that the next opening can create a regular file; the numbering file
        // stays.
        ASSERT_TRUE(QFile::remove(at));
        EventQueue queue(at, kRoomy);
        ASSERT_TRUE(queue.endedWaiting().has_value());
        EXPECT_EQ(queue.endedWaiting()->count, c.lost);
        // Waiting began after the last acknowledged event: after 3 with events 4 and 5 lost, or
        // after 0 with all five.
        EXPECT_EQ(queue.endedWaiting()->afterSeq, c.acknowledged);
        EXPECT_GE(queue.endedWaiting()->sinceMs, before);
        EXPECT_FALSE(queue.endedWaiting()->inferred);
        // These events are reported through endedWaiting alone, so adding up the two figures
        // counts none twice.
        EXPECT_EQ(queue.lostAtOpening(), 0);
    }
}

}  // namespace
