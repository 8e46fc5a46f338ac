// The real `quorvanta --headless` (plant link and Modbus server on) against `quorvanta-sim` and a
// real mosquitto, killed (SIGKILL) in a table of situations and started again: whatever the disk
// did, no (stream, seq) carries two different events, every gap is explained, seq on Modbus never
// steps back, and what was lost is told in the report and on the link.

#include "modbus_client.h"
#include "modbus_station.h"
#include "mosquitto_broker.h"

#include "demo_station.h"
#include "plantlink/numbering.h"
#include "private_mounts.h"
#include "station_program.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QThread>

#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <map>
#include <memory>
#include <set>

namespace {

const QString kProcess = QStringLiteral("Pumping station");

// How the loss of what waited in memory when the station was killed is told at the next start.
enum class Loss {
    None,     // nothing waited
    Counted,  // the numbering file said how many events waited
    MayBe,    // the disk refused that too: inferred from an unclean end and a disk that refuses
};

struct KillRow {
    const char* name;
    // The station folder on a 1 MiB tmpfs, filled after the first start, freed once the second
    // run has made its changes.
    bool fullDisk;
    // A FIFO in the queue's place and the broker away during the first run: the events wait in
    // memory, and the numbering file says so.
    bool queueUnwritable;
    // The numbering's new file cannot be made (a folder in its place) from the kill on.
    bool numberingUnwritable;
    // Killed during one burst of changes; else after 60 changes 0.3 s apart.
    bool burst;
    // The second run numbers in a new stream, whose first event says where the old one ended.
    bool newStream;
    Loss loss;
};

struct Event {
    QString stream;
    qint64 seq = 0;
    QString kind;
    QString text;
    QString time;
    bool newStream = false;
    QString previousStream;
    qint64 previousSeq = 0;
    QString lostStream;
    qint64 lostAfterSeq = 0;
    qint64 count = -1;
};

Event eventOf(const QByteArray& payload) {
    const QJsonObject object = QJsonDocument::fromJson(payload).object();
    return {object.value(QStringLiteral("stream")).toString(),
            object.value(QStringLiteral("seq")).toInteger(),
            object.value(QStringLiteral("kind")).toString(),
            object.value(QStringLiteral("text")).toString(),
            object.value(QStringLiteral("time")).toString(),
            object.value(QStringLiteral("new_stream")).toBool(),
            object.value(QStringLiteral("previous_stream")).toString(),
            object.value(QStringLiteral("previous_seq")).toInteger(),
            object.value(QStringLiteral("lost_stream")).toString(),
            object.value(QStringLiteral("lost_after_seq")).toInteger(),
            object.value(QStringLiteral("count")).toInteger(-1)};
}

class StationKillTest : public ::testing::TestWithParam<KillRow> {
  protected:
    const KillRow& row() const { return GetParam(); }

    void SetUp() override {
        ASSERT_TRUE(drive_.isValid());
        const QString folder = drive_.filePath(QStringLiteral("Quorvanta"));
        ASSERT_TRUE(QDir().mkpath(folder));
        if (row().fullDisk) {
            if (!privateMountsRefused().isEmpty()) {
                GTEST_SKIP() << "no mount namespace of its own for a 1 MiB tmpfs: "
                             << privateMountsRefused().toStdString();
            }
            ASSERT_EQ(
                ::mount("tmpfs", QFile::encodeName(folder).constData(), "tmpfs", 0, "size=1m"), 0)
                << std::strerror(errno);
            mounted_ = QFile::encodeName(folder);
        }
        ASSERT_TRUE(copyDemoStation(drive_.path()));
        port_ = freeTcpPort();
        ASSERT_TRUE(installModbusWorkbook(
            drive_.path(), {{QStringLiteral("Listen"), QStringLiteral("127.0.0.1:%1").arg(port_)}},
            broker_.url()));
        simulator_ = startDemoBus();
        line_ = simulator_->takeLine(QStringLiteral("line "));
        ASSERT_FALSE(line_.isEmpty()) << "the simulator gave no line";
        subscribe();
    }

    void TearDown() override {
        station_.reset();
        if (!mounted_.isEmpty()) {
            ::umount2(mounted_.constData(), MNT_DETACH);
        }
    }

    QString station(const QString& name) const {
        return drive_.filePath(QStringLiteral("Quorvanta/") + name);
    }

    // A subscriber of every station's events, there before the station connects.
    void subscribe() {
        subscribers_.push_back(
            std::make_unique<MqttSubscriber>(broker_, QStringLiteral("quorvanta/+/events")));
        ASSERT_TRUE(subscribers_.back()->waitSubscribed());
    }
    // Every event received, in arrival order, copies sent again after a kill included.
    std::vector<Event> received() const {
        std::vector<Event> events;
        for (const auto& subscriber : subscribers_) {
            for (const auto& message : subscriber->messages()) {
                events.push_back(eventOf(message.payload));
            }
        }
        return events;
    }

    void startStation() {
        station_ = std::make_unique<TestProcess>(
            builtProgram("src/quorvanta"), QStringList{QStringLiteral("--headless")},
            StationProgram::withoutDisplay(drive_.path(), line_), TestProcess::ErrorChannel::Kept);
        ASSERT_TRUE(waitUntil([&] { return readSeq() >= 0; })) << "no Modbus server";
    }

    // Modbus input registers 8-9, the last event's seq; -1 while nobody answers.
    qint64 readSeq() const {
        ModbusClient client("127.0.0.1", port_);
        if (!client.connect()) {
            return -1;
        }
        const ModbusClient::Words words = client.readInputRegisters(8, 2);
        return words.error == 0 && words.values.size() == 2
                   ? qint64(words.values[0]) << 16 | words.values[1]
                   : -1;
    }

    QStringList entries() const {
        return reportEntryTexts(station(kProcess + QStringLiteral(".txt")));
    }

    void flip(int channel) {
        inputs_ ^= std::uint16_t(1u << channel);
        simulator_->write("input " + QByteArray::number(channel) + ' ' +
                          QByteArray::number((inputs_ >> channel) & 1));
    }
    void changesApart(int count) {
        for (int i = 0; i < count; ++i) {
            flip(i % 4);
            QThread::msleep(300);
        }
    }

    QTemporaryDir drive_;
    QByteArray mounted_;
    MosquittoBroker broker_;
    int port_ = 0;
    std::unique_ptr<TestProcess> simulator_;
    QString line_;
    std::vector<std::unique_ptr<MqttSubscriber>> subscribers_;
    std::unique_ptr<TestProcess> station_;
    std::uint16_t inputs_ = 0;
};

TEST_P(StationKillTest, NoPairTwiceEveryGapExplainedLossesTold) {
    const KillRow& r = row();
    const QString queue = station(kProcess + QStringLiteral(".mqtt-queue"));
    const QString numberingBlocker = station(kProcess + QStringLiteral(".mqtt-numbering.new"));
    if (r.queueUnwritable) {
        ASSERT_EQ(::mkfifo(QFile::encodeName(queue).constData(), 0600), 0);
        broker_.stop();
    }
    startStation();
    ASSERT_TRUE(waitUntil([&] { return entries().contains(QStringLiteral("  Start")); }));
    // Past the first sync: what waits in memory at a kill within 200 ms of its making is not in
    // the numbering file yet.
    QThread::msleep(500);
    if (r.fullDisk) {
        ASSERT_TRUE(waitUntil([&] { return !received().empty(); }));
        ASSERT_TRUE(fillFileSystem(station(QStringLiteral("filler"))));
    }
    const int entriesBefore = int(entries().size());
    if (r.burst) {
        inputs_ = 0x03FF;
        simulator_->write("inputs 03FF");
        // Killed once the burst is in the report, before or after its sync.
        ASSERT_TRUE(waitUntil([&] { return int(entries().size()) > entriesBefore; }));
        QThread::msleep(QRandomGenerator::global()->bounded(300));
    } else {
        changesApart(60);
    }
    const qint64 seqBefore = readSeq();
    station_->endWith(SIGKILL);
    const int firstRunEntries = int(entries().size());
    std::printf("first run: %d report entries (%d before the changes), seq %lld on Modbus\n",
                firstRunEntries, entriesBefore, static_cast<long long>(seqBefore));

    if (r.numberingUnwritable) {
        ASSERT_TRUE(QDir().mkpath(numberingBlocker));
    }
    if (r.queueUnwritable) {
        ASSERT_TRUE(QFile::remove(queue));
        broker_.start();
        subscribe();
    }
    startStation();
    changesApart(10);
    const qint64 seqAfter = readSeq();
    EXPECT_GT(seqAfter, seqBefore) << "seq on Modbus stepped back";
    if (r.fullDisk) {
        ASSERT_TRUE(QFile::remove(station(QStringLiteral("filler"))));
    }
    // The second run's last change, and the loss once the report takes it, arrive.
    // Each loss once, as a subscriber that drops a pair it has seen keeps it.
    const auto lossEvents = [&] {
        std::vector<Event> losses;
        std::set<std::pair<QString, qint64>> seen;
        for (const Event& event : received()) {
            if (event.kind == QStringLiteral("loss") && !event.lostStream.isEmpty() &&
                seen.emplace(event.stream, event.seq).second) {
                losses.push_back(event);
            }
        }
        return losses;
    };
    EXPECT_TRUE(waitUntil([&] {
        return (r.loss == Loss::None || !lossEvents().empty()) && received().back().seq >= seqAfter;
    })) << "the last event, seq "
        << seqAfter << ", or the loss did not arrive";
    QThread::msleep(1500);  // what the report still holds is written within a second
    const QString told = station_->standardError();
    EXPECT_EQ(station_->endWith(SIGTERM).exitCode, 0);

    // No pair twice with different events.
    const std::vector<Event> events = received();
    std::map<std::pair<QString, qint64>, Event> unique;
    for (const Event& event : events) {
        const auto [place, inserted] = unique.try_emplace({event.stream, event.seq}, event);
        EXPECT_TRUE(inserted ||
                    (place->second.text == event.text && place->second.time == event.time))
            << event.stream.toStdString() << ' ' << event.seq << " is both \""
            << place->second.text.toStdString() << "\" and \"" << event.text.toStdString() << '"';
    }
    // Every gap in a stream is the rest of a killed run's block (the next event is a start) or
    // covered by a loss.
    std::map<QString, qint64> previous;
    for (const auto& [pair, event] : unique) {
        const auto& [stream, seq] = pair;
        if (!previous.contains(stream) && event.newStream) {
            previous[stream] = seq - 1;
        }
        const qint64 before = previous[stream];
        if (seq != before + 1) {
            const bool jump = event.kind == QStringLiteral("start") &&
                              seq - before <= 2 * EventNumbering::kBlockSize;
            const bool lost = std::any_of(events.begin(), events.end(), [&](const Event& loss) {
                return loss.lostStream == stream && loss.lostAfterSeq <= before;
            });
            EXPECT_TRUE(jump || lost)
                << "gap in " << stream.toStdString() << " after seq " << before << ": next " << seq
                << " " << event.kind.toStdString();
        }
        previous[stream] = seq;
    }

    // A new stream says where the one before ended; it is told on stderr too.
    const std::vector<Event> changes = [&] {
        std::vector<Event> found;
        for (const auto& [pair, event] : unique) {
            if (!event.previousStream.isEmpty()) {
                found.push_back(event);
            }
        }
        return found;
    }();
    ASSERT_EQ(changes.size(), r.newStream ? 1u : 0u);
    std::set<QString> streams;
    for (const auto& [pair, event] : unique) {
        streams.insert(pair.first);
    }
    EXPECT_EQ(streams.size(), r.newStream ? 2u : 1u);
    if (r.newStream) {
        const Event& change = changes.front();
        EXPECT_TRUE(change.newStream);
        EXPECT_EQ(change.kind, QStringLiteral("loss"));
        EXPECT_TRUE(streams.contains(change.previousStream));
        EXPECT_GE(change.previousSeq, previous[change.previousStream])
            << "the old stream handed out seqs beyond its end";
        EXPECT_TRUE(told.contains(change.text)) << told.toStdString();
    }

    // What died with the first run is told: on the link, in the report, on stderr.
    const std::vector<Event> losses = lossEvents();
    ASSERT_EQ(losses.size(), r.loss == Loss::None ? 0u : 1u);
    if (r.loss != Loss::None) {
        const Event& loss = losses.front();
        EXPECT_TRUE(entries().contains(loss.text)) << loss.text.toStdString();
        EXPECT_TRUE(told.contains(loss.text)) << told.toStdString();
        if (r.loss == Loss::Counted) {
            // As many as waited at the last sync before the kill: those of its last 200 ms may
            // be more.
            EXPECT_GT(loss.count, 0);
            EXPECT_LE(loss.count, firstRunEntries);
            EXPECT_TRUE(loss.text.contains(QLatin1String("they are lost")));
        } else {
            EXPECT_EQ(loss.count, -1);
            EXPECT_TRUE(loss.text.contains(QLatin1String("may be lost")));
        }
    }
}

const KillRow kRows[] = {
    {"DuringABurst", false, false, false, true, false, Loss::None},
    {"DuringAFullDisk", true, false, false, false, true, Loss::MayBe},
    {"WithTheNumberingFileUnwritable", false, false, true, true, true, Loss::None},
    {"WithTheQueueUnwritableAndTheBrokerAway", false, true, false, true, false, Loss::Counted},
};

INSTANTIATE_TEST_SUITE_P(Kills, StationKillTest, ::testing::ValuesIn(kRows),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
