#include "plantlink/numbering.h"
#include "plantlink/record_checksum.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <map>
#include <set>
#include <vector>

namespace {

void syncNow(EventNumbering& numbering, bool ending = false) {
    EventNumbering::Sync work = numbering.prepareSync(ending);
    numbering.sync(work);
    numbering.finishSync(work);
}

// A folder in the place of the file written before the rename: every write of the numbering
// fails (EISDIR), for root too, while the file already there stays readable.
struct Unwritable {
    explicit Unwritable(const QString& path) : blocker(path + QStringLiteral(".new")) {}
    void on() const { ASSERT_TRUE(QDir().mkpath(blocker)); }
    void off() const { ASSERT_TRUE(QDir(blocker).removeRecursively()); }
    QString blocker;
};

class EventNumberingTest : public ::testing::Test {
  protected:
    QString path() const { return folder.filePath(QStringLiteral("P.mqtt-numbering")); }
    std::int64_t reservedInFile() const {
        const std::optional<Numbering> numbering = readNumbering(path()).numbering;
        return numbering ? numbering->highestSeq : -1;
    }
    QTemporaryDir folder;
};

// The block is in the file before any of its seqs is handed out, and the next one before the
// first seq past it.
TEST_F(EventNumberingTest, BlockIsOnDiskBeforeItsSeqsAreHandedOut) {
    EventNumbering numbering(path());
    EXPECT_EQ(reservedInFile(), EventNumbering::kBlockSize);
    const EventNumbering::Number first = numbering.take();
    EXPECT_EQ(first.seq, 1);
    EXPECT_TRUE(first.newStream);
    EXPECT_FALSE(first.change);
    for (std::int64_t seq = 2; seq <= EventNumbering::kBlockSize; ++seq) {
        ASSERT_EQ(numbering.take().seq, seq);
    }
    EXPECT_EQ(reservedInFile(), EventNumbering::kBlockSize);
    const EventNumbering::Number past = numbering.take();
    EXPECT_EQ(past.seq, EventNumbering::kBlockSize + 1);
    EXPECT_EQ(past.stream, first.stream);
    EXPECT_FALSE(past.newStream);
    EXPECT_EQ(reservedInFile(), 2 * EventNumbering::kBlockSize);
    // The sync reserves ahead once half the block is used, so take() need not write.
    for (int i = 0; i < EventNumbering::kBlockSize / 2; ++i) {
        numbering.take();
    }
    syncNow(numbering);
    EXPECT_EQ(reservedInFile(), numbering.lastSeq() + EventNumbering::kBlockSize);
}

// Runs one after another on one folder, each taking some seqs and ending killed or cleanly, some
// with the file unwritable for part of the run: no pair (stream, seq) is ever handed out twice,
// within a stream seq only counts up, each gap is the rest of a block after a kill, and a new
// stream begins exactly when a stream on disk could not go on.
TEST_F(EventNumberingTest, NoPairTwiceWhateverTheRunsAndTheDisk) {
    struct Run {
        const char* name;
        int before;  // seqs taken before the trouble
        bool unwritableAtStart;
        int during;  // seqs taken while the file cannot be written
        int after;   // seqs taken once it can again (a sync between)
        bool clean;
        bool changeExpected;  // the run's numbering leaves a stream that the file holds
    };
    const std::vector<Run> runs = {
        {"first run, killed", 10, false, 0, 0, false, false},
        {"killed after a block and a half", 1500, false, 0, 0, false, false},
        {"clean end", 3, false, 0, 0, true, false},
        {"unwritable from the start, killed", 0, true, 20, 0, false, true},
        {"unwritable from the start again, killed", 0, true, 5, 0, false, true},
        {"unwritable mid-run beyond the block, then written", 10, false, 1200, 10, false, true},
        {"resumes the new stream", 5, false, 0, 0, true, false},
        {"unwritable mid-run within the block, clean end refused", 10, false, 50, 0, true, false},
    };
    const Unwritable unwritable(path());
    std::map<std::pair<QString, std::int64_t>, std::string> handed;
    std::map<QString, std::int64_t> highest;
    for (const Run& run : runs) {
        SCOPED_TRACE(run.name);
        if (run.unwritableAtStart) {
            unwritable.on();
        }
        std::optional<EventNumbering> numbering(std::in_place, path());
        int changes = 0;
        const auto take = [&](int count) {
            for (int i = 0; i < count; ++i) {
                const EventNumbering::Number number = numbering->take();
                if (number.change) {
                    ++changes;
                    EXPECT_TRUE(number.newStream);
                    EXPECT_FALSE(number.change->why.isEmpty());
                    EXPECT_LE(highest[number.change->previousStream], number.change->previousSeq);
                }
                const auto [place, inserted] =
                    handed.try_emplace({number.stream, number.seq}, run.name);
                ASSERT_TRUE(inserted) << number.stream.toStdString() << ' ' << number.seq
                                      << " handed out before by " << place->second;
                EXPECT_GT(number.seq, highest[number.stream]);
                highest[number.stream] = number.seq;
            }
        };
        take(run.before);
        if (!run.unwritableAtStart && run.during > 0) {
            unwritable.on();
        }
        syncNow(*numbering);
        take(run.during);
        syncNow(*numbering);
        if (run.during > 0 || run.unwritableAtStart) {
            EXPECT_FALSE(numbering->trouble().isEmpty());
        }
        if (run.after > 0) {
            unwritable.off();
            syncNow(*numbering);
            EXPECT_TRUE(numbering->trouble().isEmpty()) << qPrintable(numbering->trouble());
            take(run.after);
        }
        if (run.clean) {
            syncNow(*numbering, true);
        }
        numbering.reset();
        if (QFile::exists(unwritable.blocker)) {
            unwritable.off();
        }
        EXPECT_EQ(changes, run.changeExpected ? 1 : 0);
    }
}

QByteArray withChecksum(const QByteArray& body) {
    return body + "crc " +
           QByteArray::number(recordChecksum(body.constData(), std::size_t(body.size())), 16)
               .rightJustified(8, '0') +
           '\n';
}

QByteArray presentFormat(int reserved, int handed, bool running) {
    return "stream 0123456789abcdef\nclient 89abcdef\nseq " + QByteArray::number(reserved) +
           "\nstored 0\nacked 0\npending 0\nhanded " + QByteArray::number(handed) + "\nrunning " +
           (running ? "1" : "0") + "\nwaiting 0 0 0\nreport 0 0\nwritten 1700000000000\n";
}

TEST(EventNumberingOpening, WhereTheNextRunStarts) {
    const struct {
        const char* name;
        QByteArray file;  // empty: none
        bool resumed;     // the stream in the file goes on
        std::int64_t next;
    } cases[] = {
        {"no file", "", false, 1},
        {"damaged", withChecksum("stream 0123456789abcdef\nclient 89abcdef\nseq x\n"), false, 1},
        {"checksum wrong", presentFormat(2000, 1400, true) + "crc 00000000\n", false, 1},
        {"killed: after the reserved block", withChecksum(presentFormat(2000, 1400, true)), true,
         2001},
        {"ended cleanly: right after its last seq", withChecksum(presentFormat(1400, 1400, false)),
         true, 1401},
        {"the first format: a block beyond its last seq",
         withChecksum(
             "stream 0123456789abcdef\nclient 89abcdef\nseq 41\nstored 41\nacked 40\npending 1\n"),
         true, 41 + EventNumbering::kBlockSize + 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        QTemporaryDir folder;
        const QString at = folder.filePath(QStringLiteral("P.mqtt-numbering"));
        if (!c.file.isEmpty()) {
            QFile file(at);
            ASSERT_TRUE(file.open(QIODevice::WriteOnly));
            file.write(c.file);
        }
        EventNumbering numbering(at);
        EXPECT_EQ(numbering.damagedAtOpening(), !c.file.isEmpty() && !c.resumed);
        const EventNumbering::Number number = numbering.take();
        EXPECT_EQ(number.seq, c.next);
        EXPECT_EQ(number.newStream, !c.resumed);
        EXPECT_EQ(number.stream == QLatin1String("0123456789abcdef"), c.resumed);
        EXPECT_FALSE(number.change);
        if (c.resumed) {
            EXPECT_EQ(numbering.clientSuffix(), QStringLiteral("89abcdef"));
        }
    }
}

}  // namespace
