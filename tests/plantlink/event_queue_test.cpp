/*
 * Checks a file-backed event queue through its public calls and through the bytes it leaves on
 * disk. The usual path is takeSeq, append with that number, then acknowledge. Several tests then
 * destroy the queue and open a second one on the same path, so whatever that one knows must have
 * come from the file. Small payloads are derived from their seq, which lets pendingSeqs verify
 * that a number came back with its own content.
 */
#include "plantlink/event_queue.h"

#include "platform/station_error.h"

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

constexpr std::int64_t kRoomy = 1 << 20;

// payload(3) is {"seq":3}, 9 bytes. The length is the same for seq 1 to 9, which the full-queue
// test relies on.
QByteArray payload(std::int64_t seq) {
    return "{\"seq\":" + QByteArray::number(static_cast<qlonglong>(seq)) + "}";
}

std::vector<std::int64_t> pendingSeqs(const EventQueue& queue) {
    std::vector<std::int64_t> seqs;
    for (const auto& entry : queue.pending()) {
        EXPECT_EQ(entry.payload, payload(entry.seq));
        seqs.push_back(entry.seq);
    }
    return seqs;
}

// ASSERT_TRUE leaves only this helper, not the calling test.
void appendEvents(EventQueue& queue, int count) {
    for (int i = 0; i < count; ++i) {
        const std::int64_t seq = queue.takeSeq();
        ASSERT_TRUE(queue.append(seq, payload(seq)));
    }
}

class EventQueueTest : public ::testing::Test {
  protected:
    QString path() const { return folder.filePath(QStringLiteral("P.mqtt-queue")); }
    // Reads through a handle of its own, so a queue that is still open must already have written
    // its records out.
    QByteArray content() const {
        QFile file(path());
        file.open(QIODevice::ReadOnly);
        return file.readAll();
    }
    QTemporaryDir folder;
};

TEST_F(EventQueueTest, EventsLeaveOnlyWhenAcknowledgedAndSeqCountsOnAcrossRuns) {
    {
        EventQueue queue(path(), kRoomy);
        appendEvents(queue, 4);
        queue.acknowledge(2);  // out of order: 1 is still pending, so nothing leaves yet
        EXPECT_EQ(pendingSeqs(queue), (std::vector<std::int64_t>{1, 2, 3, 4}));
        queue.acknowledge(1);
        EXPECT_EQ(pendingSeqs(queue), (std::vector<std::int64_t>{3, 4}));
    }
    {
        // The first queue was closed at the end of its block; this one can know 3 and 4 only from
        // the file.
        EventQueue queue(path(), kRoomy);
        EXPECT_EQ(pendingSeqs(queue), (std::vector<std::int64_t>{3, 4}));
        queue.acknowledge(3);
        queue.acknowledge(4);
        EXPECT_TRUE(queue.pending().empty());
    }
    EventQueue queue(path(), kRoomy);
    EXPECT_TRUE(queue.pending().empty());
    // Four numbers were taken, so 5 is next even though no record is pending.
    EXPECT_EQ(queue.takeSeq(), 5);
}

TEST_F(EventQueueTest, FullQueueRefusesAndTakesAgainWhenDrained) {
    // Room for 18 bytes, exactly two payloads. The record's prefix and line end do not count, or
    // the second append would already fail.
    EventQueue queue(path(), payload(1).size() * 2);
    appendEvents(queue, 2);
    const std::int64_t seq = queue.takeSeq();
    EXPECT_FALSE(queue.append(seq, payload(seq)));
    queue.acknowledge(1);
    const std::int64_t next = queue.takeSeq();
    EXPECT_TRUE(queue.append(next, payload(next)));
    // The refused event used up seq 3, so the next one is 4 and a gap remains.
    EXPECT_EQ(pendingSeqs(queue), (std::vector<std::int64_t>{2, 4}));
}

// A crash in the middle of a write leaves a torn last record: it is cut off, and the next event
// starts on a line of its own.
TEST_F(EventQueueTest, TornLastRecordIsCutOff) {
    {
        EventQueue queue(path(), kRoomy);
        appendEvents(queue, 2);
    }
    QFile file(path());
    ASSERT_TRUE(file.open(QIODevice::Append));
    // The record stops inside its payload and has no line end.
    file.write("E 3 {\"se");
    file.close();

    EventQueue queue(path(), kRoomy);
    EXPECT_EQ(pendingSeqs(queue), (std::vector<std::int64_t>{1, 2}));
    appendEvents(queue, 1);
    // The torn record's number is given out again, since that event was never complete.
    EXPECT_EQ(content(), "E 1 {\"seq\":1}\nE 2 {\"seq\":2}\nE 3 {\"seq\":3}\n");
}

// Acknowledged records are dropped from the file once they add up; seq survives it.
TEST_F(EventQueueTest, FileIsCompactedOnceTheBacklogIsGone) {
    {
        // The 1000 events of 2000 bytes need 2,000,000 bytes, more than kRoomy allows.
        EventQueue queue(path(), 64 << 20);
        const QByteArray big(2000, 'x');
        for (int i = 0; i < 1000; ++i) {
            ASSERT_TRUE(queue.append(queue.takeSeq(), big));
        }
        for (int seq = 1; seq <= 999; ++seq) {
            queue.acknowledge(seq);
        }
        EXPECT_EQ(queue.pending().size(), 1u);
    }
    // Without compaction the file would hold about 2 MB. The bound still lets some acknowledged
    // records stay beside the one pending.
    EXPECT_LT(content().size(), 100000);
    EventQueue queue(path(), kRoomy);
    EXPECT_EQ(queue.pending().size(), 1u);
    EXPECT_EQ(queue.takeSeq(), 1001);
}

// An event is in the file as soon as append returns: a station killed right after loses none.
TEST_F(EventQueueTest, KilledWriterLosesNothing) {
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    // SIGKILL runs no destructor and flushes no buffer of the process, so the parent finds only
    // what append itself handed to the system. It also keeps the child from going on into the rest
    // of the test run.
    if (child == 0) {
        EventQueue queue(path(), kRoomy);
        for (int i = 0; i < 500; ++i) {
            const std::int64_t seq = queue.takeSeq();
            queue.append(seq, payload(seq));
        }
        ::kill(::getpid(), SIGKILL);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFSIGNALED(status));
    EventQueue queue(path(), kRoomy);
    EXPECT_EQ(queue.pending().size(), 500u);
    EXPECT_EQ(queue.takeSeq(), 501);
}

TEST_F(EventQueueTest, UnwritableFolderIsAStationError) {
    // The parent folder does not exist, which stops even root, whom file permissions would not.
    EXPECT_THROW(EventQueue(folder.filePath(QStringLiteral("missing/P.mqtt-queue")), kRoomy),
                 StationError);
}

// Opening a FIFO for reading and writing would not block, but reading it would, for ever.
TEST_F(EventQueueTest, SpecialFileInTheQueuesPlaceIsRefusedWithoutWaiting) {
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
        try {
            EventQueue queue(at, kRoomy);
            ADD_FAILURE() << "no error";
        } catch (const StationError& error) {
            // The kind is checked so that some other failure to open does not pass for the
            // refusal.
            EXPECT_EQ(error.kind(), ErrorKind::NotARegularFile) << error.what();
        }
    }
}

}  // namespace
