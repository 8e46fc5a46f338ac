// The real station, without a window, on the simulated modules of the demo workbook: every report
// entry is an event of the history, across clean ends and kills.

#include "demo_station.h"
#include "history/history_commands.h"
#include "history_fixture.h"
#include "mosquitto_broker.h"
#include "station_program.h"
#include "test_process.h"
#include "wait_until.h"

#include <gtest/gtest.h>

#include <QJsonDocument>
#include <QJsonObject>
#include <QRandomGenerator>
#include <QSet>

#include <csignal>

namespace {

// The station writes its report and its history into the same folder, and the tests read both
// files back and compare them. The folder lasts for a whole test, so the report of a second run
// follows on from that of the first.
class StationHistoryTest : public DemoBusTest {
  protected:
    QString historyPath() const { return station(QStringLiteral("Pumping station.history")); }
    QStringList entries() const {
        return reportEntryTexts(station(QStringLiteral("Pumping station.txt")));
    }
    // The report keeps the entries of earlier runs, so the wait is for one "  Start" more than
    // starts_: after two starts it needs a third. It is an EXPECT because an ASSERT cannot stand
    // in a function that returns a value.
    std::unique_ptr<TestProcess> startStation() {
        auto program = std::make_unique<TestProcess>(
            builtProgram("src/quorvanta"), QStringList{QStringLiteral("--headless")},
            StationProgram::withoutDisplay(drive_.path(), line_), TestProcess::ErrorChannel::Kept);
        EXPECT_TRUE(waitUntil([&] { return entries().count(QStringLiteral("  Start")) > starts_; }))
            << program->standardError().toStdString();
        ++starts_;
        return program;
    }
    QString historyPath(const char* processName) const {
        return station(QLatin1String(processName) + QStringLiteral(".history"));
    }
    std::vector<HistoryRow> rows() const { return rowsOf(historyPath()); }
    // Opens the store file directly, beside the program; the tests call it once their station has
    // ended, so the rows no longer change.
    static std::vector<HistoryRow> rowsOf(const QString& historyPath) {
        std::vector<HistoryRow> rows;
        std::unique_ptr<HistoryStore> store = openStore(historyPath);
        store->forEachRow({}, 0, 1 << 30, [&](const HistoryRow& row) {
            rows.push_back(row);
            return true;
        });
        return rows;
    }
    // How many runs startStation has begun in this folder; it goes up after each wait, ready for
    // the next run.
    int starts_ = 0;
};

TEST_F(StationHistoryTest, EveryReportEntryIsInTheHistoryOnceWithItsNumber) {
    {
        std::unique_ptr<TestProcess> program = startStation();
        // Each write waits for its entry before the next one. Without the wait the inputs could be
        // back at 0000 before the station had read FFFF, and there would be no change to record.
        simulator_->write("inputs FFFF");
        ASSERT_TRUE(
            waitUntil([&] { return entries().contains(QStringLiteral("Pump 2 running")); }));
        simulator_->write("inputs 0000");
        ASSERT_TRUE(
            waitUntil([&] { return entries().contains(QStringLiteral("Pump 2 stopped")); }));
        // The station has to end before the two files are compared, or an entry could reach one of
        // them between the reads.
        EXPECT_EQ(program->endWith(SIGTERM).exitCode, 0) << program->standardError().toStdString();
    }
    const std::vector<HistoryRow> history = rows();
    QStringList texts;
    for (const HistoryRow& row : history) {
        texts << row.event.text;
    }
    // The whole lists are compared in order, so an event that is missing, doubled or out of place
    // fails here.
    EXPECT_EQ(texts, entries());
    // An ASSERT, since front() of an empty vector is undefined.
    ASSERT_FALSE(history.empty());
    EXPECT_EQ(history.front().event.kind, QStringLiteral("start"));
    EXPECT_TRUE(history.front().event.newStream);
    const auto change = std::find_if(history.begin(), history.end(), [](const HistoryRow& row) {
        return row.event.text == QLatin1String("Pump 2 running");
    });
    ASSERT_NE(change, history.end());
    EXPECT_EQ(change->event.kind, QStringLiteral("change"));
    // Channels count from 0 and pumps from 1, so Pump 2 is channel 1.
    EXPECT_EQ(change->event.channel, 1);
    EXPECT_EQ(change->event.state, 1);
    EXPECT_EQ(history_commands::verify(historyPath(), std::nullopt).exitCode, 0);
}

// With a plant link, the history and P/events give every event the same (stream, seq), and the
// chain's head is retained on P/history/head for --verify-history --head.
TEST_F(StationHistoryTest, ThePlantLinksNumbersAreTheHistorys) {
    MosquittoBroker broker;
    ASSERT_TRUE(
        installWorkbook("mqtt-libreoffice.xls", broker, station(QStringLiteral("I-O.xls"))));
    const QString events = QStringLiteral("quorvanta/Pump station/events");
    MqttSubscriber subscriber(broker, events);
    // Both subscriptions stand before the station starts; a message that is not retained reaches
    // only those already subscribed, and the first events would be missed.
    ASSERT_TRUE(subscriber.waitSubscribed());
    const QString headTopic = QStringLiteral("quorvanta/Pump station/history/head");
    MqttSubscriber heads(broker, headTopic);
    ASSERT_TRUE(heads.waitSubscribed());
    {
        // startStation cannot be used here: it watches "Pumping station.txt", and the station of
        // this workbook writes "Pump station.txt".
        auto program = std::make_unique<TestProcess>(
            builtProgram("src/quorvanta"), QStringList{QStringLiteral("--headless")},
            StationProgram::withoutDisplay(drive_.path(), line_), TestProcess::ErrorChannel::Kept);
        const auto report = [&] {
            return reportEntryTexts(station(QStringLiteral("Pump station.txt")));
        };
        ASSERT_TRUE(waitUntil([&] { return report().contains(QStringLiteral("  Start")); }));
        simulator_->write("inputs 00FF");
        ASSERT_TRUE(waitUntil([&] { return report().contains(QStringLiteral("Pump 2 on")); }));
        // Ending the station is put off until as many payloads have arrived as the report has
        // entries, so that no event is still on its way to the broker.
        ASSERT_TRUE(waitUntil(
            [&] { return subscriber.payloadsOf(events).size() == std::size_t(report().size()); }));
        EXPECT_EQ(program->endWith(SIGTERM).exitCode, 0);
    }
    QStringList published;
    // Payloads and rows are both turned into "stream seq text" lines, so one list comparison
    // checks the number, the text and the order together.
    for (const QByteArray& payload : subscriber.payloadsOf(events)) {
        const QJsonObject event = QJsonDocument::fromJson(payload).object();
        published << QStringLiteral("%1 %2 %3")
                         .arg(event.value(u"stream").toString())
                         .arg(event.value(u"seq").toInteger())
                         .arg(event.value(u"text").toString());
    }
    QStringList recorded;
    for (const HistoryRow& row : rowsOf(historyPath("Pump station"))) {
        recorded << QStringLiteral("%1 %2 %3")
                        .arg(row.event.stream)
                        .arg(row.event.seq)
                        .arg(row.event.text);
    }
    EXPECT_EQ(recorded, published);

    ASSERT_TRUE(heads.last(headTopic).has_value());
    const QJsonObject head = QJsonDocument::fromJson(*heads.last(headTopic)).object();
    // The head is handed to verify as "seq:hash": a head with seq 7 becomes "7:" and then its
    // hash.
    const QString witnessed = QStringLiteral("%1:%2")
                                  .arg(head.value(u"seq").toInteger())
                                  .arg(head.value(u"hash").toString());
    const history_commands::Output verified =
        history_commands::verify(historyPath("Pump station"), witnessed);
    EXPECT_EQ(verified.exitCode, 0) << witnessed.toStdString() << verified.out.toStdString();
    // The stream is the part of a recorded line before its first space.
    EXPECT_EQ(head.value(u"stream").toString(), recorded.first().section(QLatin1Char(' '), 0, 0));
}

// Killed at random moments of bursts: what the history holds is whole, each (stream, seq) once,
// and every entry of a run that ended by SIGTERM is in it.
TEST_F(StationHistoryTest, KillsDuringBurstsLeaveAWholeHistory) {
    constexpr int kKills = 20;
    for (int kill = 0; kill < kKills; ++kill) {
        // startStation returns only when the report shows the start, so each killed run has got at
        // least that far.
        std::unique_ptr<TestProcess> program = startStation();
        // Three writes with no wait between them: FFFF, 0000, FFFF.
        for (int burst = 0; burst < 3; ++burst) {
            simulator_->write(burst % 2 == 0 ? "inputs FFFF" : "inputs 0000");
        }
        // 50 to 599 ms, as the upper bound is not included. SIGKILL cannot be caught, so the
        // program gets no chance to finish a write.
        QThread::msleep(QRandomGenerator::global()->bounded(50, 600));
        program->endWith(SIGKILL);
    }
    {
        // The last run ends by SIGTERM, which makes the last report entry and the last history row
        // comparable.
        std::unique_ptr<TestProcess> program = startStation();
        simulator_->write("inputs 5555");
        ASSERT_TRUE(
            waitUntil([&] { return entries().contains(QStringLiteral("Pump 1 running")); }));
        EXPECT_EQ(program->endWith(SIGTERM).exitCode, 0);
    }
    const std::vector<HistoryRow> history = rows();
    // Keyed by stream and seq together, since the pair is what names an event.
    QSet<QPair<QString, qint64>> seen;
    int startsSeen = 0;
    for (const HistoryRow& row : history) {
        EXPECT_FALSE(seen.contains({row.event.stream, row.event.seq})) << row.event.seq;
        seen.insert({row.event.stream, row.event.seq});
        startsSeen += row.event.kind == QLatin1String("start") ? 1 : 0;
    }
    // Twenty killed runs and the clean one make 21 starts; a start lost in a kill or recorded
    // twice changes the sum.
    EXPECT_EQ(startsSeen, kKills + 1);
    EXPECT_EQ(history.back().event.text, entries().back());
    const history_commands::Output verified = history_commands::verify(historyPath(), std::nullopt);
    EXPECT_EQ(verified.exitCode, 0) << verified.out.toStdString();
}

}  // namespace
