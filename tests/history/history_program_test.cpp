// `quorvanta --history` and `--verify-history`, the real program over a small history beside the
// demo workbook, in the zone of New York across the change to daylight-saving time.

#include "history/history_store.h"
#include "history_fixture.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

namespace {

struct ProgramRun {
    int exitCode = -1;
    QByteArray out;
    QByteArray err;
};

// A file that cannot be opened comes back as no bytes, so a missing golden file shows up as a
// difference from what the program printed.
QByteArray golden(const char* name) {
    QFile file(QStringLiteral(QUORVANTA_FIXTURES_DIR "/history/") + QLatin1String(name));
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Puts every event in the same stream. Only the text is read as UTF-8; kind and by go through
// Latin-1, so keep those to plain ASCII.
HistoryEvent event(std::int64_t seq, const char* utc, const char* kind, std::optional<int> channel,
                   std::optional<int> state, const char* text, const char* by = "") {
    HistoryEvent e;
    e.stream = QStringLiteral("5eed5eed5eed5eed");
    e.seq = seq;
    e.timeMs = QDateTime::fromString(QLatin1String(utc), Qt::ISODateWithMs).toMSecsSinceEpoch();
    e.kind = QLatin1String(kind);
    e.channel = channel;
    e.state = state;
    e.text = QString::fromUtf8(text);
    e.by = QLatin1String(by);
    return e;
}

// Around 2026-03-08T07:00Z, when New York goes from EST (-05:00) to EDT (-04:00).
std::vector<HistoryEvent> fixtureEvents() {
    // The list is in order of seq and time. Seq 4 and 5 lie a millisecond apart on either side of
    // the change of offset, and seq 1 and 7 belong to no channel.
    std::vector<HistoryEvent> events{
        event(1, "2026-03-07T23:00:00.000Z", "start", {}, {}, "  Start"),
        event(2, "2026-03-07T23:00:00.250Z", "change", 0, 1, "Pump 1 running"),
        event(3, "2026-03-08T06:30:00.000Z", "change", 1, 1, "Flow, \"high\""),
        event(4, "2026-03-08T06:59:59.999Z", "manual", 2, 1, "Valve On (by plant link alice)",
              "plant link alice"),
        event(5, "2026-03-08T07:00:00.000Z", "change", 0, 0, "Pump 1 stopped"),
        event(6, "2026-03-08T07:30:00.000Z", "change", 1, 0, "Насос 2 остановлен"),
        event(7, "2026-03-08T08:00:00.000Z", "loss", {}, {}, "3 events lost"),
        event(8, "2026-03-08T10:00:00.000Z", "change", 0, 1, "Pump 1 running"),
    };
    // Index 6 is seq 7, the loss; event() has no parameter for the count.
    events[6].count = 3;
    return events;
}

class HistoryProgramTest : public ::testing::Test {
  protected:
    // Lays out a drive C of its own for each test, with the workbook and the history in one
    // folder. The program is given the workbook's path alone, so the history must have the name it
    // looks for there. If the copy fails, the assertion keeps the test body from running.
    void SetUp() override {
        QDir().mkpath(drive_.filePath(QStringLiteral("Quorvanta")));
        ASSERT_TRUE(
            QFile::copy(QStringLiteral(QUORVANTA_SOURCE_DIR "/assets/demo/Quorvanta/I-O.xls"),
                        drive_.filePath(QStringLiteral("Quorvanta/I-O.xls"))));
        writeEvents(historyPath(), fixtureEvents());
    }
    QString historyPath() const {
        return drive_.filePath(QStringLiteral("Quorvanta/Pumping station.history"));
    }
    // Runs the program to its end and returns its exit code with both output streams kept apart.
    // The workbook goes last, after the options under test.
    ProgramRun run(const QStringList& arguments) const {
        QProcess program;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("QUORVANTA_DRIVE_C"), drive_.path());
        environment.insert(QStringLiteral("TZ"), QStringLiteral("America/New_York"));
        program.setProcessEnvironment(environment);
        program.start(QStringLiteral(QUORVANTA_PROGRAM),
                      arguments + QStringList{QStringLiteral("c:\\Quorvanta\\I-O.xls")});
        program.waitForFinished(60000);
        return {program.exitCode(), program.readAllStandardOutput(),
                program.readAllStandardError()};
    }
    // Deleted with the fixture, so a test may alter or remove the history without touching the
    // next one.
    QTemporaryDir drive_;
};

// Midnight to five on the local clock is 05:00Z to 09:00Z, four hours and not five, because the
// offset changes in between. Seq 3 to 7 fall inside it.
const QStringList kNight{QStringLiteral("--history"), QStringLiteral("--from"),
                         QStringLiteral("2026-03-08T00:00"), QStringLiteral("--to"),
                         QStringLiteral("2026-03-08T05:00")};

// The same night goes out in three forms, each compared byte for byte with its golden file, so any
// change of layout, field order or offset shows here.
TEST_F(HistoryProgramTest, CsvAndJsonOfARangeAcrossTheChangeToDaylightSavingTime) {
    const struct {
        const char* name;
        QStringList options;
        const char* golden;
    } cases[] = {
        {"csv", {QStringLiteral("--csv")}, "night.csv"},
        {"json", {QStringLiteral("--json")}, "night.json"},
        {"summary", {QStringLiteral("--summary"), QStringLiteral("--json")}, "night-summary.json"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const ProgramRun result = run(kNight + c.options);
        EXPECT_EQ(result.exitCode, 0) << result.err.toStdString();
        EXPECT_EQ(result.out.toStdString(), golden(c.golden).toStdString());
    }
}

// Good requests are judged by the seq column of the CSV, mistakes by exit code 2 and a piece of
// the message. Picking channels does not hide events that have none: channel 1 alone gives seq 3
// and 6, and with them the start (1) and the loss (7).
TEST_F(HistoryProgramTest, ChannelsRangesAndMistakes) {
    const struct {
        const char* name;
        QStringList options;
        int exitCode;
        std::vector<const char*> seqColumn;  // of the CSV; empty when not CSV
        const char* err = "";
    } cases[] = {
        {"channel 1 and the events of none",
         {QStringLiteral("--channel"), QStringLiteral("1"), QStringLiteral("--csv")},
         0,
         {"1", "3", "6", "7"}},
        {"two channels",
         {QStringLiteral("--channel"), QStringLiteral("0"), QStringLiteral("--channel"),
          QStringLiteral("2"), QStringLiteral("--csv")},
         0,
         {"1", "2", "4", "5", "7", "8"}},
        {"an offset given", {QStringLiteral("--csv")}, 0, {}},
        {"channel 16", {QStringLiteral("--channel"), QStringLiteral("16")}, 2, {}, "channel 0..15"},
        {"a time that is none",
         {QStringLiteral("--from"), QStringLiteral("tuesday")},
         2,
         {},
         "--from \"tuesday\" is not an ISO 8601 time"},
        {"csv and json",
         {QStringLiteral("--csv"), QStringLiteral("--json")},
         2,
         {},
         "--csv cannot be combined with --json"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        QStringList arguments{QStringLiteral("--history"), QStringLiteral("--from"),
                              QStringLiteral("2026-03-07"), QStringLiteral("--to"),
                              QStringLiteral("2026-03-09")};
        // A mistaken case brings its own options, one of them a --from, so the common range is
        // left out.
        if (c.exitCode != 0) {
            arguments = QStringList{QStringLiteral("--history")};
        }
        // This case needs another range, and its expected rows stand at the end of the loop
        // instead of in the table. The two offsets give 06:30Z to 07:00Z: seq 3 sits on the start
        // and is in, seq 5 sits on the end and is out.
        if (QLatin1String(c.name) == QLatin1String("an offset given")) {
            arguments = QStringList{QStringLiteral("--history"), QStringLiteral("--from"),
                                    QStringLiteral("2026-03-08T06:30:00Z"), QStringLiteral("--to"),
                                    QStringLiteral("2026-03-08T03:00:00-04:00")};
        }
        const ProgramRun result = run(arguments + c.options);
        EXPECT_EQ(result.exitCode, c.exitCode) << result.err.toStdString();
        EXPECT_TRUE(result.err.contains(c.err)) << result.err.toStdString();
        if (c.exitCode != 0) {
            continue;
        }
        QStringList seqs;
        const QList<QByteArray> lines = result.out.split('\n');
        for (qsizetype i = 1; i < lines.size(); ++i) {
            if (!lines[i].isEmpty()) {
                // Field 3 is seq, after local time, UTC time and stream. Splitting at bare commas
                // works because quoted text, such as that of seq 3, comes later in the line.
                seqs << QString::fromUtf8(lines[i].split(',').value(3));
            }
        }
        if (QLatin1String(c.name) == QLatin1String("an offset given")) {
            EXPECT_EQ(seqs, (QStringList{QStringLiteral("3"), QStringLiteral("4")}));
        } else {
            EXPECT_EQ(seqs, QStringList(c.seqColumn.begin(), c.seqColumn.end()));
        }
    }
}

// The steps build on each other: the head has to be read while the file is whole, before the row
// is altered and the file at last removed. Exit code 0 means whole, 1 a bad or absent history, 2 a
// mistake in the arguments.
TEST_F(HistoryProgramTest, VerifyTellsWholeOrTheFirstBadRow) {
    ProgramRun result = run({QStringLiteral("--verify-history")});
    EXPECT_EQ(result.exitCode, 0) << result.out.toStdString() << result.err.toStdString();
    EXPECT_TRUE(result.out.contains(": whole, 8 rows; head 8:")) << result.out.toStdString();
    // Skips the five characters of "head " and takes "8:" with the 64 characters behind it, the
    // form --head accepts.
    const QByteArray head = result.out.mid(result.out.indexOf("head 8:") + 5, 2 + 64);

    result = run(
        {QStringLiteral("--verify-history"), QStringLiteral("--head"), QString::fromLatin1(head)});
    EXPECT_EQ(result.exitCode, 0) << result.out.toStdString();

    // Seq 4 is the row that names who acted. Clearing that one column must break the chain, so it
    // is covered along with the rest of the event.
    ASSERT_TRUE(tamper(historyPath(), "UPDATE events SET by = NULL WHERE seq = 4"));
    result = run({QStringLiteral("--verify-history")});
    EXPECT_EQ(result.exitCode, 1);
    EXPECT_TRUE(result.out.contains("seq 4 (stream 5eed5eed5eed5eed): does not follow the chain"))
        << result.out.toStdString();

    // The history is still damaged here, yet the code is 2 and not 1: a head that is too short is
    // refused as an argument.
    result = run(
        {QStringLiteral("--verify-history"), QStringLiteral("--head"), QStringLiteral("8:1234")});
    EXPECT_EQ(result.exitCode, 2);

    QFile::remove(historyPath());
    result = run({QStringLiteral("--verify-history")});
    EXPECT_EQ(result.exitCode, 1);
    EXPECT_TRUE(result.err.contains("no history there yet")) << result.err.toStdString();
}

}  // namespace
