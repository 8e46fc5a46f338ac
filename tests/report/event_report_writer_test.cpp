/*
 * Breaks the path of a started report, appends entries while it cannot be written, restores the
 * path and lets retry() write what waited. Both the bytes in the file and the notices are compared
 * with exact expectations, so wording, order and times all count. The fixture's clock gives each
 * entry its time, and the callback gathers the notices in one vector that the tests read
 * afterwards. One test goes through several kinds of fault with a few entries, the other overfills
 * the queue under a single fault.
 */
#include "report/event_report_writer.h"

#include "recording_fakes.h"
#include "temp_drive.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>

#include <sys/stat.h>

#include <functional>
#include <vector>

namespace {

const QString kReport = QStringLiteral("c:\\Quorvanta\\Plant.txt");
const QByteArray kHeader = "              Report        Plant\r\n" + QByteArray(90, '_') +
                           "\r\nDate | Time | Events\r\n" + QByteArray(90, '_') + "\r\n";

QByteArray readBytes(const QString& localPath) {
    QFile file(localPath);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

QByteArray entry(const char* time, const QByteArray& text) {
    return QByteArray("18.12.2026 | ") + time + " | " + text + "\r\n";
}

// Members are initialised in the order declared: drive comes before the two paths made from it,
// and clock, notices and encoding come before the writer that is built with them.
struct WriterFixture : ::testing::Test {
    TempDrive drive;
    QString folder = drive.makeDir(QStringLiteral("Quorvanta"));
    QString local = drive.local(QStringLiteral("Quorvanta/Plant.txt"));
    FixedClock clock;
    std::vector<EventReportWriter::Notice> notices;
    ReportEncoding encoding;
    EventReportWriter writer{
        kReport, encoding, clock,
        [this](const EventReportWriter::Notice& notice) { notices.push_back(notice); }};

    // Sets the clock before appending, because an entry must carry the time of its append and not
    // that of the later write.
    void appendAt(const char* time, const char* text) {
        clock.time = QString::fromLatin1(time);
        writer.append(QString::fromLatin1(text));
    }
    // Folds the journal flag into the text, so one list comparison checks wording, order and flag
    // together.
    QStringList texts() const {
        QStringList all;
        for (const auto& notice : notices) {
            all << notice.text + (notice.journal ? QStringLiteral(" [journal]") : QString());
        }
        return all;
    }
};

using EventReportWriterTest = WriterFixture;

// Each fault of the report's path, made after Start and cleared again: the entries meanwhile wait,
// each with its own time, and are then written in order behind what was there.
TEST_F(EventReportWriterTest, EntriesWaitThroughAFaultAndAreWrittenInOrderAfterIt) {
    const QString moved = drive.local(QStringLiteral("Moved"));
    const struct {
        const char* name;
        std::function<void(const QString& local)> make;
        std::function<void(const QString& local)> clear;
        const char* reason;
        // True where make() removes the report itself: after clear() nothing is at the path, so
        // the writer must begin with a new header.
        bool startedAnew;
    } faults[] = {
        {"folder gone", [&](const QString&) { QDir().rename(folder, moved); },
         [&](const QString&) { QDir().rename(moved, folder); }, "Path not found", false},
        {"a folder in its place",
         [](const QString& path) {
             QFile::remove(path);
             QDir().mkdir(path);
         },
         [](const QString& path) { QDir().rmdir(path); }, "Not a regular file (a folder)", true},
        {"a FIFO in its place",
         [](const QString& path) {
             QFile::remove(path);
             ::mkfifo(QFile::encodeName(path).constData(), 0600);
         },
         [](const QString& path) { QFile::remove(path); }, "Not a regular file (a FIFO)", true},
    };
    // One writer serves all the rounds, so each later round also shows that start() works after a
    // recovery.
    for (const auto& fault : faults) {
        SCOPED_TRACE(fault.name);
        QFile::remove(local);
        notices.clear();
        clock.time = QStringLiteral("11:00:00");
        writer.start(QStringLiteral("Plant"));
        const QByteArray before = readBytes(local);
        ASSERT_EQ(before, kHeader + entry("11:00:00", "  Start"));

        fault.make(local);
        appendAt("11:00:01", "Pump on");
        appendAt("11:00:02", "Pump off");
        writer.retry();  // still failing: nothing changes
        EXPECT_EQ(writer.waiting(), 2u);
        // isFile() is asked first because opening a FIFO that nobody writes to would block the
        // test.
        EXPECT_FALSE(QFileInfo(local).isFile() && readBytes(local) != before)
            << "what is in the report's place is left as it is";

        fault.clear(local);
        // The fault is already cleared, yet the notice expected for this append still says 3
        // entries waiting: while others wait, append() only queues, and retry() does the writing.
        appendAt("11:00:03", "Fan on");  // waits its turn behind the others
        writer.retry();

        const QString waiting =
            QStringLiteral("Report %1 cannot be written: %2; ").arg(local, fault.reason);
        // One notice for each append and for the failed retry, giving counts 1, 2, 2, 3. Only the
        // first of them goes to the journal.
        QStringList expected{waiting + QStringLiteral("1 entry waiting [journal]"),
                             waiting + QStringLiteral("2 entries waiting"),
                             waiting + QStringLiteral("2 entries waiting"),
                             waiting + QStringLiteral("3 entries waiting")};
        if (fault.startedAnew) {
            expected << QStringLiteral("Report %1 was missing: started anew [journal]").arg(local);
        }
        expected << QStringLiteral("Report %1 written again [journal]").arg(local);
        EXPECT_EQ(texts(), expected);
        EXPECT_EQ(readBytes(local),
                  (fault.startedAnew ? kHeader : before) + entry("11:00:01", "Pump on") +
                      entry("11:00:02", "Pump off") + entry("11:00:03", "Fan on"));
        EXPECT_EQ(writer.waiting(), 0u);
    }
}

// A station that cannot write for hours keeps the newest entries and says how many went.
TEST_F(EventReportWriterTest, BeyondTheBoundTheOldestAreDroppedAndOneEntrySaysHowMany) {
    writer.start(QStringLiteral("Plant"));
    ASSERT_TRUE(QFile::remove(local));
    ASSERT_TRUE(QDir().mkdir(local));
    const std::size_t total = EventReportWriter::kMostWaiting + 5;
    for (std::size_t i = 0; i < total; ++i) {
        // Entries 0 to 4 get times 12:00:00 to 12:00:04 and the rest 13:00:00, so the time of the
        // line about lost entries shows which entry it came from.
        clock.time = i < 5 ? QStringLiteral("12:00:0%1").arg(i) : QStringLiteral("13:00:00");
        writer.append(QString::number(i));
    }
    EXPECT_EQ(writer.waiting(), EventReportWriter::kMostWaiting);
    QStringList journal;
    for (const auto& notice : notices) {
        if (notice.journal) {
            // Keeps what follows the first "; ", leaving out the path and the reason.
            journal << notice.text.section(QStringLiteral("; "), 1);
        }
    }
    // The 10005 appends give 11 journal notices: the first entry, then 1000, 2000 and so on up to
    // 10000. The five drops add none.
    QStringList expectedJournal{QStringLiteral("1 entry waiting")};
    for (int thousand = 1; thousand <= 10; ++thousand) {
        expectedJournal << QStringLiteral("%1 entries waiting").arg(thousand * 1000);
    }
    EXPECT_EQ(journal, expectedJournal) << "standard error hears every thousandth";
    EXPECT_EQ(notices.back().text.section(QStringLiteral("; "), 1),
              QStringLiteral("10000 entries waiting, 5 older ones dropped"));

    ASSERT_TRUE(QDir().rmdir(local));
    writer.retry();

    const QList<QByteArray> lines = readBytes(local).split('\n');
    // Four header lines, one line for the lost entries, the kept entries, and the empty piece that
    // split() leaves after the last line end.
    ASSERT_EQ(lines.size(), 4 + 1 + qsizetype(EventReportWriter::kMostWaiting) + 1);
    // split() takes away the '\n' but leaves the '\r', so adding '\n' restores the line as entry()
    // builds it.
    EXPECT_EQ(lines[4] + '\n',
              entry("12:00:00", "5 entries lost while the report could not be written"));
    for (std::size_t i = 0; i < EventReportWriter::kMostWaiting; ++i) {
        ASSERT_EQ(lines[qsizetype(5 + i)] + '\n',
                  entry("13:00:00", QByteArray::number(qulonglong(i + 5))))
            << i;
    }
}

}  // namespace
