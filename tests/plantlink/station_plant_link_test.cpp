// The real `quorvanta` program with a plant link to a real mosquitto broker, against the
// simulated modules of `quorvanta-sim`, watched by a real subscriber.

#include "mosquitto_broker.h"

#include "demo_station.h"
#include "plantlink/numbering.h"
#include "private_mounts.h"
#include "station_program.h"

#include <gtest/gtest.h>

#include <QDateTime>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRandomGenerator>
#include <QSet>
#include <QThread>

#include <fcntl.h>
#include <sys/mount.h>
#include <unistd.h>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <map>
#include <set>

#include <memory>

namespace {

// The prefix the station uses with mqtt-libreoffice.xls. The space in it is part of the topic
// names.
const QString kPrefix = QStringLiteral("quorvanta/Pump station");

QString topic(const char* suffix) {
    return kPrefix + QLatin1String(suffix);
}

struct Event {
    qint64 seq = 0;
    QString text;
    QString kind;
    int channel = -1;
    int state = -1;
    QString stream;
    QString by;
    qint64 count = 0;
    bool newStream = false;
};

Event eventOf(const QByteArray& payload) {
    const QJsonObject object = QJsonDocument::fromJson(payload).object();
    return {object.value(QStringLiteral("seq")).toInteger(),
            object.value(QStringLiteral("text")).toString(),
            object.value(QStringLiteral("kind")).toString(),
            object.value(QStringLiteral("channel")).toInt(-1),
            object.value(QStringLiteral("state")).toInt(-1),
            object.value(QStringLiteral("stream")).toString(),
            object.value(QStringLiteral("by")).toString(),
            object.value(QStringLiteral("count")).toInteger(),
            object.value(QStringLiteral("new_stream")).toBool()};
}

std::vector<Event> eventsOf(const std::vector<QByteArray>& payloads) {
    std::vector<Event> events;
    for (const QByteArray& payload : payloads) {
        events.push_back(eventOf(payload));
    }
    return events;
}

class StationPlantLinkTest : public DemoBusTest {
  protected:
    // Starts the station program and presses Start.
    void startStation() {
        // The new program is built before the assignment destroys an old one, so call
        // killStation() before a restart or two stations would overlap on one line and one folder.
        station_ = std::make_unique<StationProgram>(drive_.path(), line_);
        ASSERT_TRUE(station_->listens()) << "the station did not listen";
        ASSERT_EQ(press("start"), QStringLiteral("ok"));
    }
    // Ends the station at once, as a crash or a power cut would.
    void killStation() { station_.reset(); }
    // Needs a running station: between killStation() and the next startStation() the pointer is
    // null.
    QString press(const QByteArray& command) { return station_->ask(command); }

    // The texts of the report's entries, in order, across runs.
    QStringList entries() const {
        return reportEntryTexts(station(QStringLiteral("Pump station.txt")));
    }

    // Waits until the events (deduplicated by seq, as a subscriber should) are as many as the
    // report's entries, then checks they are the same texts in the same order, seq 1, 2, 3...,
    // jumping only at a start after a kill (past the block the killed station had reserved).
    void expectEventsMatchTheReport(const std::vector<const MqttSubscriber*>& subscribers) {
        const auto collected = [&] {
            std::map<qint64, Event> bySeq;
            for (const MqttSubscriber* subscriber : subscribers) {
                for (const Event& event : eventsOf(subscriber->payloadsOf(topic("/events")))) {
                    bySeq.emplace(event.seq, event);
                }
            }
            return bySeq;
        };
        ASSERT_TRUE(waitUntil([&] {
            return !entries().isEmpty() && collected().size() >= std::size_t(entries().size());
        })) << collected().size()
            << " events for " << entries().size() << " entries";
        const auto events = collected();
        const QStringList texts = entries();
        ASSERT_EQ(events.size(), std::size_t(texts.size()));
        qint64 seq = 1;
        int entry = 0;
        for (const auto& [eventSeq, event] : events) {
            if (eventSeq != seq) {
                EXPECT_EQ(event.kind, QStringLiteral("start")) << "seq " << seq << " missing";
                EXPECT_GT(eventSeq, seq);
                EXPECT_LE(eventSeq, seq + EventNumbering::kBlockSize);
            }
            EXPECT_EQ(event.text.toStdString(), texts[entry].toStdString()) << eventSeq;
            seq = eventSeq + 1;
            ++entry;
        }
    }

    // Asks the simulator for its own input word, which gives a value to compare with that does not
    // pass through the station.
    QString inputWord() {
        simulator_->write("inputs?");
        return simulator_->takeLine(QStringLiteral("inputs "));
    }

    std::unique_ptr<StationProgram> station_;
};

// Inputs 0 and 4 are on before the station starts, while 1 and 11 change around or after its
// start, so both the first reading and later changes have to reach the topics.
TEST_F(StationPlantLinkTest, RetainedTopicsAndOneEventPerReportEntry) {
    MosquittoBroker broker;
    ASSERT_TRUE(installWorkbook("mqtt-libreoffice.xls", broker, station("I-O.xls")));
    // Events are not retained, so this subscription must stand before the station starts or the
    // first ones would be missed.
    MqttSubscriber events(broker, topic("/events"));
    ASSERT_TRUE(events.waitSubscribed());
    simulator_->write("input 0 1");
    simulator_->write("input 4 1");
    startStation();
    simulator_->write("input 1 1");
    simulator_->write("input 11 1");
    ASSERT_TRUE(waitUntil([&] { return entries().contains(QStringLiteral("Pump 2 on")); }));
    expectEventsMatchTheReport({&events});

    const std::vector<Event> received = eventsOf(events.payloadsOf(topic("/events")));
    EXPECT_EQ(received.front().kind, QStringLiteral("start"));
    const auto pump2 = std::find_if(received.begin(), received.end(), [](const Event& event) {
        return event.text == QStringLiteral("Pump 2 on");
    });
    // Fatal, because the lines below dereference the iterator.
    ASSERT_NE(pump2, received.end());
    EXPECT_EQ(pump2->kind, QStringLiteral("change"));
    EXPECT_EQ(pump2->channel, 1);
    EXPECT_EQ(pump2->state, 1);

    // What a subscriber that comes now finds retained is the station as it stands.
    MqttSubscriber late(broker, kPrefix + QStringLiteral("/#"));
    // The retained messages arrive one by one. These two waits let the link state and the last
    // input change come in before the rest is compared.
    ASSERT_TRUE(waitUntil([&] { return late.last(topic("/link/output")).has_value(); }));
    ASSERT_TRUE(waitUntil([&] { return late.last(topic("/di/11")) == "1"; }));
    EXPECT_EQ(late.last(topic("/status")), "online");
    const QJsonObject di = QJsonDocument::fromJson(*late.last(topic("/di"))).object();
    // Compared with the simulator's answer instead of a constant, so the expected word follows the
    // inputs set above.
    EXPECT_EQ(di.value(QStringLiteral("word")).toString(), inputWord());
    EXPECT_EQ(di.value(QStringLiteral("quality")).toString(), QStringLiteral("good"));
    for (int channel = 0; channel < 16; ++channel) {
        const bool on = channel == 0 || channel == 1 || channel == 4 || channel == 11;
        EXPECT_EQ(late.last(topic("/di/") + QString::number(channel)), on ? "1" : "0") << channel;
        // Channels 0..9 are automatic, 10..15 manual and off.
        EXPECT_EQ(late.last(topic("/do/") + QString::number(channel)),
                  on && channel < 10 ? "1" : "0")
            << channel;
    }
    const QJsonObject outputs = QJsonDocument::fromJson(*late.last(topic("/do"))).object();
    // Only the automatic channels follow their inputs: 0, 1 and 4 give 1 + 2 + 16 = 19, which is
    // 0013 in hex. Input 11 is on too, but output 11 is manual.
    EXPECT_EQ(outputs.value(QStringLiteral("word")).toString(), QStringLiteral("0013"));
    EXPECT_EQ(late.last(topic("/link/input")), R"({"ok":true})");
    EXPECT_EQ(late.last(topic("/link/output")), R"({"ok":true})");
    // The broker hands a late subscriber the retained copy of each state topic first; what
    // follows may be live (a reconnect republishes every state topic), and events are never kept.
    QSet<QString> seen;
    for (const auto& message : late.messages()) {
        if (message.topic != topic("/events") && !seen.contains(message.topic)) {
            seen.insert(message.topic);
            EXPECT_TRUE(message.retained) << message.topic.toStdString();
        }
    }

    // A failing input module: the last good word, stale, and the link says why.
    simulator_->write("fault input silent");
    ASSERT_TRUE(waitUntil([&] {
        return late.last(topic("/link/input")) ==
               R"({"ok":false,"text":"COM1 module 01: no reply within 200 ms"})";
    }));
    const QJsonObject stale = QJsonDocument::fromJson(*late.last(topic("/di"))).object();
    EXPECT_EQ(stale.value(QStringLiteral("word")).toString(), di.value(QStringLiteral("word")));
    EXPECT_EQ(stale.value(QStringLiteral("quality")).toString(), QStringLiteral("stale"));
    simulator_->write("fault input none");
    ASSERT_TRUE(waitUntil([&] { return late.last(topic("/link/input")) == R"({"ok":true})"; }));
    // Checked again at the end, so entries added since the first check, by the fault or otherwise,
    // must have their events too.
    expectEventsMatchTheReport({&events});
}

// The broker away for ten seconds while fifty inputs flip: every event arrives once it is back,
// in order, and the station polls on meanwhile.
TEST_F(StationPlantLinkTest, BrokerAwayTenSecondsLosesNothing) {
    MosquittoBroker broker;
    ASSERT_TRUE(installWorkbook("mqtt-libreoffice.xls", broker, station("I-O.xls")));
    MqttSubscriber before(broker, topic("/events"));
    ASSERT_TRUE(before.waitSubscribed());
    startStation();
    // An event must have arrived before the broker stops, so that the outage cuts a link that was
    // working.
    ASSERT_TRUE(waitUntil([&] { return !before.payloadsOf(topic("/events")).empty(); }));

    broker.stop();
    QElapsedTimer outage;
    outage.start();
    qint64 slowestPing = 0;
    // The simulator's inputs start at zero, as does this copy. Toggling it makes each write a real
    // change: flip 0 turns channel 0 on, flip 16 turns it off again.
    std::array<int, 16> state{};
    for (int flip = 0; flip < 50; ++flip) {
        const int channel = flip % 16;
        state[channel] ^= 1;
        simulator_->write(QByteArray("input ") + QByteArray::number(channel) + ' ' +
                          QByteArray::number(state[channel]));
        // Leaves the station time to read this flip before the next. Fifty of these pauses alone
        // fill the ten seconds.
        QThread::msleep(200);
        QElapsedTimer ping;
        ping.start();
        EXPECT_EQ(press("ping"), QStringLiteral("pong"));
        slowestPing = std::max(slowestPing, ping.elapsed());
    }
    // The last flip is reported while the broker is still away.
    const int entriesDuringOutage = int(entries().size());
    EXPECT_LT(slowestPing, 1000);
    // The loop has often used up the time already. Without the max a negative rest, such as 10000
    // - 10400, would turn into a huge unsigned sleep.
    QThread::msleep(std::max<qint64>(0, 10000 - outage.elapsed()));
    broker.start();
    MqttSubscriber after(broker, topic("/events"));
    ASSERT_TRUE(after.waitSubscribed());
    // Events are not kept by the broker for newcomers, so the events from before the outage are in
    // the first subscriber's list and those from after it in the second's. Together they must
    // cover the whole report.
    expectEventsMatchTheReport({&before, &after});
    EXPECT_GE(entriesDuringOutage, 50);
    std::printf("slowest ping during the outage: %lld ms\n", static_cast<long long>(slowestPing));
}

// Killed while the broker is down, started again, broker back: the events of both runs arrive.
TEST_F(StationPlantLinkTest, KilledWhileTheBrokerIsDownLosesNothing) {
    MosquittoBroker broker;
    ASSERT_TRUE(installWorkbook("mqtt-libreoffice.xls", broker, station("I-O.xls")));
    // Stopped before the station first starts, so nothing from the first run can be delivered
    // before the kill.
    broker.stop();
    startStation();
    simulator_->write("input 2 1");
    // Waits for the entry to be in the report, so the kill comes after the change was recorded and
    // its event is owed.
    ASSERT_TRUE(waitUntil([&] { return entries().contains(QStringLiteral("Pump 3 on")); }));
    killStation();

    startStation();
    simulator_->write("input 3 1");
    ASSERT_TRUE(waitUntil([&] { return entries().contains(QStringLiteral("Pump 4 on")); }));
    broker.start();
    MqttSubscriber subscriber(broker, topic("/events"));
    ASSERT_TRUE(subscriber.waitSubscribed());
    // The report holds both runs, so this also requires seq to go on counting after the restart
    // instead of beginning again at 1.
    expectEventsMatchTheReport({&subscriber});
    // Two starts prove that the report was continued. The leading spaces belong to the entry's
    // text.
    EXPECT_EQ(entries().count(QStringLiteral("  Start")), 2);
}

TEST_F(StationPlantLinkTest, KilledStationIsOfflineByItsWill) {
    MosquittoBroker broker;
    ASSERT_TRUE(installWorkbook("mqtt-libreoffice.xls", broker, station("I-O.xls")));
    MqttSubscriber subscriber(broker, topic("/status"));
    startStation();
    // The will is handed over when the station connects, so the kill must wait until it is online.
    ASSERT_TRUE(waitUntil([&] { return subscriber.last(topic("/status")) == "online"; }));
    killStation();
    // The killed program sends no goodbye, so it is the broker that publishes the will.
    EXPECT_TRUE(waitUntil([&] { return subscriber.last(topic("/status")) == "offline"; }));
}

// The serial lines' lock files in /run/lock written since `since` that name process `pid` as
// their owner. Older files are other runs' leftovers, whose dead owners' numbers come round again.
QStringList lineLockFilesOf(qint64 pid, const QDateTime& since) {
    QStringList owned;
    const QDir locks(QStringLiteral("/run/lock"));
    for (const QFileInfo& entry : locks.entryInfoList(QDir::Files | QDir::Hidden)) {
        QFile file(entry.filePath());
        if (entry.lastModified() >= since && file.open(QIODevice::ReadOnly) &&
            file.readLine(32).trimmed().toLongLong() == pid) {
            owned << entry.fileName();
        }
    }
    return owned;
}

// What a service manager, a shutdown, Ctrl-C and a closed terminal send.
TEST_F(StationPlantLinkTest, TerminationSignalsEndTheStationAsExitDoes) {
    for (const int signal : {SIGTERM, SIGINT, SIGHUP}) {
        SCOPED_TRACE(signal);
        MosquittoBroker broker;
        ASSERT_TRUE(installWorkbook("mqtt-libreoffice.xls", broker, station("I-O.xls")));
        MqttSubscriber subscriber(broker, topic("/status"));
        // Whole seconds: some file systems keep no finer times.
        const QDateTime started = QDateTime::currentDateTime().addSecs(-1);
        startStation();
        ASSERT_TRUE(waitUntil([&] { return subscriber.last(topic("/status")) == "online"; }));
        const QStringList entriesBefore = entries();
        const qint64 pid = station_->processId();

        const TestProcess::Ended ended = station_->endWith(signal);
        EXPECT_EQ(ended.exitCode, 0);
        EXPECT_LT(ended.milliseconds, 1000);
        EXPECT_TRUE(waitUntil([&] { return subscriber.last(topic("/status")) == "offline"; }));
        EXPECT_EQ(entries(), entriesBefore) << "no report entry, as Exit writes none";
        EXPECT_EQ(lineLockFilesOf(pid, started), QStringList());
    }
}

TEST_F(StationPlantLinkTest, CommandsSwitchManualOutputsOnly) {
    MosquittoBroker broker;
    ASSERT_TRUE(installWorkbook("mqtt-libreoffice.xls", broker, station("I-O.xls")));
    MqttSubscriber subscriber(broker, kPrefix + QStringLiteral("/#"));
    startStation();
    ASSERT_TRUE(waitUntil([&] { return subscriber.last(topic("/do/12")) == "0"; }));

    subscriber.publish(topic("/do/3/set"), "1");   // automatic: nothing happens
    subscriber.publish(topic("/do/12/set"), "0");  // already off: nothing happens
    subscriber.publish(topic("/do/12/set"), "1");
    ASSERT_TRUE(waitUntil([&] { return subscriber.last(topic("/do/12")) == "1"; }));
    EXPECT_TRUE(waitUntil([&] {
        simulator_->write("outputs?");
        return simulator_->takeLine(QStringLiteral("outputs ")) == QStringLiteral("1000");
    }));
    EXPECT_EQ(entries().count(QStringLiteral("Alarm horn On (by plant link)")), 1);
    EXPECT_EQ(subscriber.last(topic("/do/3")), "0");
    const std::vector<Event> received = eventsOf(subscriber.payloadsOf(topic("/events")));
    ASSERT_FALSE(received.empty());
    EXPECT_EQ(received.back().text, QStringLiteral("Alarm horn On (by plant link)"));
    EXPECT_EQ(received.back().kind, QStringLiteral("manual"));
    EXPECT_EQ(received.back().channel, 12);
    EXPECT_EQ(received.back().state, 1);
}

TEST_F(StationPlantLinkTest, TlsWithPasswordFileAndARefusedLogin) {
    MosquittoBroker broker({.users = {{QStringLiteral("station"), QStringLiteral("s3cret")},
                                      {QStringLiteral("scada"), QStringLiteral("watch")}},
                            .tls = true});
    ASSERT_TRUE(installWorkbook("mqtts-libreoffice.xls", broker, station("I-O.xls")));
    ASSERT_TRUE(QFile::copy(broker.caFile(), station(QStringLiteral("mqtt-ca.crt"))));
    QFile password(station(QStringLiteral("mqtt-password")));
    ASSERT_TRUE(password.open(QIODevice::WriteOnly));
    password.write("wrong\n");
    password.close();
    const QString prefix = QStringLiteral("plant/east/pumps");
    MqttSubscriber subscriber(broker, prefix + QStringLiteral("/#"),
                              {QStringLiteral("scada"), QStringLiteral("watch")});
    startStation();
    ASSERT_TRUE(waitUntil([&] { return press("status").contains(QStringLiteral("refused")); }));
    EXPECT_EQ(press("status").toStdString(),
              "Plant link " + broker.url().toStdString() + ": login refused: Not authorized");
    EXPECT_EQ(press("ping"), QStringLiteral("pong"));
    killStation();

    ASSERT_TRUE(password.open(QIODevice::WriteOnly | QIODevice::Truncate));
    password.write("s3cret\n");
    password.close();
    startStation();
    EXPECT_TRUE(waitUntil([&] { return subscriber.last(prefix + "/status") == "online"; }));
    EXPECT_TRUE(waitUntil([&] { return subscriber.payloadsOf(prefix + "/events").size() >= 2; }));
}

// A command on P/op/<user>/... is the user's: the broker's ACL vouches for the name, and the
// report entry and the event say who switched.
TEST_F(StationPlantLinkTest, OperatorCommandNamesTheOperator) {
    MosquittoBroker broker;
    ASSERT_TRUE(installWorkbook("mqtt-libreoffice.xls", broker, station("I-O.xls")));
    MqttSubscriber subscriber(broker, kPrefix + QStringLiteral("/#"));
    startStation();
    ASSERT_TRUE(waitUntil([&] { return subscriber.last(topic("/do/12")) == "0"; }));
    subscriber.publish(topic("/op/alice/do/12/set"), "1");
    ASSERT_TRUE(waitUntil([&] { return subscriber.last(topic("/do/12")) == "1"; }));
    EXPECT_TRUE(waitUntil([&] {
        simulator_->write("outputs?");
        return simulator_->takeLine(QStringLiteral("outputs ")) == QStringLiteral("1000");
    }));
    EXPECT_EQ(entries().count(QStringLiteral("Alarm horn On (by plant link alice)")), 1);
    ASSERT_TRUE(waitUntil([&] {
        const auto events = eventsOf(subscriber.payloadsOf(topic("/events")));
        return !events.empty() && events.back().kind == QStringLiteral("manual");
    }));
    const Event command = eventsOf(subscriber.payloadsOf(topic("/events"))).back();
    EXPECT_EQ(command.text, QStringLiteral("Alarm horn On (by plant link alice)"));
    EXPECT_EQ(command.by, QStringLiteral("plant link alice"));
    EXPECT_EQ(command.channel, 12);
}

// Damage done to the queue while the station is stopped: a queue cut in the middle, then one
// deleted. Each loss is counted and told (status line and a `loss` event), no (stream, seq) comes
// twice with another text, and the stream changes only when the numbering itself is deleted.
TEST_F(StationPlantLinkTest, QueueDamagedWhileStoppedIsToldAndSeqNeverRepeats) {
    MosquittoBroker broker;
    ASSERT_TRUE(installWorkbook("mqtt-libreoffice.xls", broker, station("I-O.xls")));
    const QString queue = station(QStringLiteral("Pump station.mqtt-queue"));
    const QString numbering = station(QStringLiteral("Pump station.mqtt-numbering"));
    // One subscriber per start of the broker, each there before the station connects.
    std::vector<std::unique_ptr<MqttSubscriber>> subscribers;
    const auto received = [&] {
        std::vector<Event> events;
        for (const auto& subscriber : subscribers) {
            for (const Event& event : eventsOf(subscriber->payloadsOf(topic("/events")))) {
                events.push_back(event);
            }
        }
        return events;
    };
    // Runs the station with the broker away while three inputs flip, so that the run's events
    // stay queued, and stops it once the queue is synced; the number of its report entries.
    int flips = 0;
    const auto runWithBrokerAway = [&] {
        broker.stop();
        const int before = int(entries().size());
        startStation();
        for (int i = 0; i < 3; ++i, ++flips) {
            const int entriesBefore = int(entries().size());
            simulator_->write("input " + QByteArray::number(flips % 8) +
                              (flips % 16 < 8 ? " 1" : " 0"));
            EXPECT_TRUE(waitUntil([&] { return int(entries().size()) > entriesBefore; }));
        }
        QThread::msleep(500);
        killStation();
        return int(entries().size()) - before;
    };
    const auto brokerBack = [&] {
        broker.start();
        subscribers.push_back(std::make_unique<MqttSubscriber>(broker, topic("/events")));
        ASSERT_TRUE(subscribers.back()->waitSubscribed());
    };
    // The count of the next loss event, 0 when none comes.
    std::size_t lossesSeen = 0;
    const auto nextLoss = [&] {
        qint64 count = 0;
        waitUntil([&] {
            std::size_t losses = 0;
            for (const Event& event : received()) {
                if (event.kind == QStringLiteral("loss") && ++losses > lossesSeen) {
                    EXPECT_EQ(event.text, QStringLiteral("Plant link: %1 queued events were "
                                                         "damaged and are lost")
                                              .arg(event.count));
                    count = event.count;
                    lossesSeen = losses;
                    return true;
                }
            }
            return false;
        });
        return count;
    };

    const int firstRun = runWithBrokerAway();
    QFile file(queue);
    ASSERT_TRUE(file.open(QIODevice::ReadWrite));
    ASSERT_TRUE(file.resize(file.size() / 2));  // cut in the middle of a record
    file.close();
    brokerBack();
    startStation();
    const qint64 cut = nextLoss();
    EXPECT_GE(cut, 1);
    EXPECT_LT(cut, firstRun);
    EXPECT_TRUE(waitUntil([&] { return press("status").contains(QLatin1String("damaged")); }));
    QThread::msleep(500);
    killStation();

    const int secondRun = runWithBrokerAway();
    ASSERT_TRUE(QFile::remove(queue));
    brokerBack();
    startStation();
    EXPECT_EQ(nextLoss(), secondRun);
    QThread::msleep(500);
    killStation();

    ASSERT_TRUE(QFile::remove(numbering));
    startStation();
    // The folder's first start and this one each begin a stream (an event sent again after a
    // kill counts once, as a subscriber drops it).
    ASSERT_TRUE(waitUntil([&] {
        std::set<std::pair<QString, qint64>> firsts;
        for (const Event& event : received()) {
            if (event.newStream) {
                firsts.emplace(event.stream, event.seq);
            }
        }
        return firsts.size() == 2;
    }));

    // No (stream, seq) twice with different texts; within a stream seq only counts up.
    std::map<std::pair<QString, qint64>, QString> seen;
    std::map<QString, qint64> highest;
    for (const Event& event : received()) {
        const auto [place, inserted] = seen.try_emplace({event.stream, event.seq}, event.text);
        EXPECT_TRUE(inserted || place->second == event.text)
            << event.seq << ": " << event.text.toStdString() << " after "
            << place->second.toStdString();
        if (inserted) {
            EXPECT_GT(event.seq, highest[event.stream]) << "seq stepped back";
            highest[event.stream] = event.seq;
        }
    }
    EXPECT_EQ(highest.size(), 2u);
}

// Killed at a random moment within a second after a burst, twenty times: what is resent after
// each restart was acknowledged in the last moments before the kill (the acknowledgement mark is
// synced every 200 ms; the bound allows 300 ms more for a loaded machine), and on median nothing
// is.
TEST_F(StationPlantLinkTest, KilledAfterABurstResendsOnlyTheLastMoments) {
    using Clock = std::chrono::steady_clock;
    MosquittoBroker broker;
    ASSERT_TRUE(installWorkbook("mqtt-libreoffice.xls", broker, station("I-O.xls")));
    MqttSubscriber subscriber(broker, topic("/events"));
    ASSERT_TRUE(subscriber.waitSubscribed());
    std::vector<Clock::time_point> kills;
    std::array<int, 16> state{};
    for (int round = 0; round < 20; ++round) {
        startStation();
        const std::size_t before = subscriber.payloadsOf(topic("/events")).size();
        for (int channel = 0; channel < 16; ++channel) {
            state[channel] ^= 1;
            simulator_->write("input " + QByteArray::number(channel) + ' ' +
                              QByteArray::number(state[channel]));
        }
        const int burst = 10;  // the channels of the workbook with a text, 0..9
        ASSERT_TRUE(waitUntil(
            [&] { return subscriber.payloadsOf(topic("/events")).size() >= before + burst; }));
        QThread::msleep(QRandomGenerator::global()->bounded(1000));
        kills.push_back(Clock::now());
        killStation();
    }
    startStation();
    ASSERT_TRUE(waitUntil([&] { return !entries().isEmpty(); }));
    QThread::msleep(1000);

    // Each copy of an event seen before is a resend after the kill that came before it.
    std::map<std::pair<QString, qint64>, Clock::time_point> firstSeen;
    std::vector<int> resent(kills.size(), 0);
    for (const auto& message : subscriber.messages()) {
        const Event event = eventOf(message.payload);
        const auto [first, inserted] =
            firstSeen.try_emplace({event.stream, event.seq}, message.arrived);
        if (inserted) {
            continue;
        }
        const auto kill = std::upper_bound(kills.begin(), kills.end(), message.arrived) - 1;
        ASSERT_GE(kill - kills.begin(), 0);
        ++resent[std::size_t(kill - kills.begin())];
        EXPECT_GE(first->second, *kill - std::chrono::milliseconds(500))
            << "seq " << event.seq << " acknowledged "
            << std::chrono::duration_cast<std::chrono::milliseconds>(*kill - first->second).count()
            << " ms before the kill was sent again";
    }
    std::vector<int> sorted = resent;
    std::sort(sorted.begin(), sorted.end());
    EXPECT_EQ(sorted[sorted.size() / 2], 0);
    QStringList counts;
    for (const int count : resent) {
        counts << QString::number(count);
    }
    std::printf("events sent again after each of the 20 kills: %s\n", qPrintable(counts.join(' ')));
}

// The station folder, queue and report with it, on a tmpfs that fills up while the station runs:
// the station polls on (outputs follow inputs), the link tells it, and once space is freed every
// event arrives, in order, as many as the report has entries.
TEST_F(StationPlantLinkTest, FullDiskUnderTheQueueNeverStopsTheStation) {
    if (!privateMountsRefused().isEmpty()) {
        GTEST_SKIP() << "no mount namespace of its own for a tmpfs: "
                     << privateMountsRefused().toStdString();
    }
    const QByteArray folder = QFile::encodeName(station(QString()));
    ASSERT_EQ(::mount("tmpfs", folder.constData(), "tmpfs", 0, "size=4m"), 0)
        << std::strerror(errno);
    ASSERT_TRUE(copyDemoStation(drive_.path()));
    MosquittoBroker broker;
    ASSERT_TRUE(installWorkbook("mqtt-libreoffice.xls", broker, station("I-O.xls")));
    MqttSubscriber subscriber(broker, topic("/events"));
    ASSERT_TRUE(subscriber.waitSubscribed());
    startStation();
    ASSERT_TRUE(waitUntil([&] { return !subscriber.payloadsOf(topic("/events")).empty(); }));

    // Every free page taken; the queue's last page fills within a few dozen events.
    ASSERT_TRUE(fillFileSystem(station(QStringLiteral("filler"))));

    std::uint16_t inputs = 0;
    QStringList statusLines;
    for (int flip = 0; flip < 40; ++flip) {
        const int channel = flip % 4;
        inputs ^= std::uint16_t(1u << channel);
        simulator_->write("input " + QByteArray::number(channel) + ' ' +
                          QByteArray::number((inputs >> channel) & 1));
        const QString outputs =
            QStringLiteral("%1").arg(inputs & 0x03FF, 4, 16, QLatin1Char('0')).toUpper();
        EXPECT_TRUE(waitUntil([&] {
            simulator_->write("outputs?");
            return simulator_->takeLine(QStringLiteral("outputs ")) == outputs;
        })) << "flip "
            << flip;
        statusLines << press("status");
    }
    // The report's own trouble is told on the same line; the queue's is there between.
    EXPECT_TRUE(std::any_of(statusLines.begin(), statusLines.end(), [](const QString& text) {
        return text.startsWith(
            QLatin1String("Plant link: the event queue cannot be written (Disk full: "));
    })) << statusLines.join(QLatin1Char('\n')).toStdString();

    ASSERT_TRUE(QFile::remove(station(QStringLiteral("filler"))));
    expectEventsMatchTheReport({&subscriber});
    killStation();
    ::umount2(folder.constData(), MNT_DETACH);
}

}  // namespace

// --- the alarm layer --------------------------------------------------------------------------
// alarms-libreoffice.xls: channel 14 ("Level high on") an alarm at 1, priority 1, its sound again
// every 2 s; channel 13 (no text) at 1, priority 2; channel 15 ("Level low off") at 0, priority 3.

QJsonObject alarmOf(const MqttSubscriber& subscriber, int channel) {
    const std::optional<QByteArray> payload =
        subscriber.last(topic("/alarm/") + QString::number(channel));
    return payload ? QJsonDocument::fromJson(*payload).object() : QJsonObject();
}

bool alarmIs(const MqttSubscriber& subscriber, int channel, const char* state,
             const QJsonValue& by = QJsonValue::Undefined) {
    const QJsonObject alarm = alarmOf(subscriber, channel);
    return alarm.value(QStringLiteral("state")).toString() == QLatin1String(state) &&
           (by.isUndefined() || alarm.value(QStringLiteral("by")) == by);
}

TEST_F(StationPlantLinkTest, AlarmsAcknowledgedRepeatedShelvedAndTold) {
    MosquittoBroker broker;
    ASSERT_TRUE(installWorkbook("alarms-libreoffice.xls", broker, station("I-O.xls")));
    MqttSubscriber plant(broker, kPrefix + QStringLiteral("/#"));
    ASSERT_TRUE(plant.waitSubscribed());
    startStation();
    // Channel 15 stands in its alarm state (0) from the start; 14 does not.
    ASSERT_TRUE(waitUntil([&] { return alarmIs(plant, 15, "unacked"); }));
    ASSERT_TRUE(waitUntil([&] { return alarmIs(plant, 14, "normal"); }));
    EXPECT_EQ(alarmOf(plant, 15).value(QStringLiteral("priority")).toInt(), 3);

    // Active: unacked, and its sound again every 2 s while nobody acknowledges it.
    simulator_->write("input 14 1");
    ASSERT_TRUE(waitUntil([&] { return alarmIs(plant, 14, "unacked", QJsonValue::Null); }));
    const int soundsAtAlarm = press("sounds").toInt();
    EXPECT_TRUE(waitUntil([&] { return press("sounds").toInt() >= soundsAtAlarm + 2; }, 20000))
        << press("sounds").toStdString() << " sounds, " << soundsAtAlarm << " at the alarm";
    EXPECT_EQ(plant.last(topic("/alarms")), R"({"unacked":2,"active":2,"shelved":0})");
    EXPECT_TRUE(press("alarm 14").startsWith(QStringLiteral("flashing #ff0000 | Level high on")))
        << press("alarm 14").toStdString();

    // A click on the tile acknowledges it; the repeats stop.
    ASSERT_EQ(press("tile 14"), QStringLiteral("ok"));
    ASSERT_TRUE(waitUntil([&] { return alarmIs(plant, 14, "acked", QStringLiteral("window")); }));
    EXPECT_TRUE(
        entries().contains(QStringLiteral("Level high on: alarm acknowledged (by window)")));
    EXPECT_TRUE(press("alarm 14").startsWith(QStringLiteral("steady #ff0000 |")));
    EXPECT_TRUE(press("alarm 14").endsWith(QStringLiteral("by window")))
        << press("alarm 14").toStdString();
    const int soundsAtAck = press("sounds").toInt();
    QThread::msleep(5000);  // two and a half repeat intervals
    EXPECT_EQ(press("sounds").toInt(), soundsAtAck);

    // A user the broker vouches for acknowledges through the plant link.
    plant.publish(topic("/op/alice/alarm/15/ack"), "1");
    ASSERT_TRUE(
        waitUntil([&] { return alarmIs(plant, 15, "acked", QStringLiteral("plant link alice")); }));
    EXPECT_TRUE(entries().contains(
        QStringLiteral("Level low off: alarm acknowledged (by plant link alice)")));
    const std::vector<Event> events = eventsOf(plant.payloadsOf(topic("/events")));
    ASSERT_FALSE(events.empty());
    EXPECT_EQ(events.back().kind, QStringLiteral("alarm"));
    EXPECT_EQ(events.back().channel, 15);

    // Shelved for 2 s while active: unshelved by itself, and unacked again.
    plant.publish(topic("/alarm/14/shelve"), "2");
    ASSERT_TRUE(
        waitUntil([&] { return alarmIs(plant, 14, "shelved", QStringLiteral("plant link")); }));
    EXPECT_FALSE(alarmOf(plant, 14).value(QStringLiteral("shelved_until")).isNull());
    EXPECT_TRUE(press("alarm 14").startsWith(QStringLiteral("shelved #a0a0a0 |")));
    ASSERT_TRUE(waitUntil([&] { return alarmIs(plant, 14, "unacked", QJsonValue::Null); }));
    EXPECT_TRUE(
        entries().contains(QStringLiteral("Level high on: alarm shelved for 2 s (by plant link)")));
    EXPECT_TRUE(entries().contains(QStringLiteral("Level high on: alarm unshelved")));

    // Back to normal before anyone acknowledged it.
    simulator_->write("input 14 0");
    ASSERT_TRUE(waitUntil([&] { return alarmIs(plant, 14, "rtn-unacked"); }));

    // Payloads that are no command change nothing.
    plant.publish(topic("/alarm/14/ack"), "yes");
    plant.publish(topic("/alarm/14/shelve"), "-1");
    plant.publish(topic("/op/bob/alarm/3/ack"), "1");  // no alarm channel
    EXPECT_EQ(press("ping"), QStringLiteral("pong"));
    QThread::msleep(500);
    EXPECT_TRUE(alarmIs(plant, 14, "rtn-unacked"));
    expectEventsMatchTheReport({&plant});
}

// A shelving outlives a restart; an acknowledgement does not.
TEST_F(StationPlantLinkTest, AlarmShelvingSurvivesARestart) {
    MosquittoBroker broker;
    ASSERT_TRUE(installWorkbook("alarms-libreoffice.xls", broker, station("I-O.xls")));
    simulator_->write("input 14 1");
    {
        MqttSubscriber plant(broker, kPrefix + QStringLiteral("/#"));
        ASSERT_TRUE(plant.waitSubscribed());
        startStation();
        ASSERT_TRUE(waitUntil([&] { return alarmIs(plant, 15, "unacked"); }));
        plant.publish(topic("/op/bob/alarm/14/shelve"), "3600");
        plant.publish(topic("/op/bob/alarm/15/ack"), "1");
        ASSERT_TRUE(waitUntil([&] { return alarmIs(plant, 14, "shelved"); }));
        ASSERT_TRUE(waitUntil([&] { return alarmIs(plant, 15, "acked"); }));
        killStation();
    }
    MqttSubscriber plant(broker, kPrefix + QStringLiteral("/#"));
    ASSERT_TRUE(plant.waitSubscribed());
    ASSERT_TRUE(waitUntil([&] { return plant.last(topic("/alarm/14")).has_value(); }));
    const QByteArray shelvedBefore = *plant.last(topic("/alarm/14"));  // the retained copy
    startStation();
    ASSERT_TRUE(waitUntil([&] { return alarmIs(plant, 15, "unacked", QJsonValue::Null); }));
    ASSERT_TRUE(waitUntil([&] { return plant.payloadsOf(topic("/alarm/14")).size() >= 2; }));
    const QJsonObject shelved = alarmOf(plant, 14);
    EXPECT_EQ(shelved.value(QStringLiteral("state")).toString(), QStringLiteral("shelved"));
    EXPECT_EQ(shelved.value(QStringLiteral("by")).toString(), QStringLiteral("plant link bob"));
    EXPECT_EQ(
        shelved.value(QStringLiteral("shelved_until")),
        QJsonDocument::fromJson(shelvedBefore).object().value(QStringLiteral("shelved_until")));
    EXPECT_TRUE(press("alarm 14").startsWith(QStringLiteral("shelved")));
}

// Commands that are none, each sent many times over, then floods of acknowledgements and
// shelvings: the station answers throughout, switches and writes nothing for the first,
// acknowledges once, takes the shelvings in order, and every report entry still becomes an event.
TEST_F(StationPlantLinkTest, BadCommandsAndCommandFloodsHold) {
    MosquittoBroker broker;
    ASSERT_TRUE(installWorkbook("alarms-libreoffice.xls", broker, station("I-O.xls")));
    MqttSubscriber plant(broker, kPrefix + QStringLiteral("/#"));
    ASSERT_TRUE(plant.waitSubscribed());
    startStation();
    ASSERT_TRUE(waitUntil([&] { return alarmIs(plant, 15, "unacked"); }));
    ASSERT_TRUE(waitUntil([&] { return plant.last(topic("/do/12")) == "0"; }));
    const QStringList before = entries();

    const std::pair<const char*, QByteArray> noCommands[] = {
        {"/do/12/set", "2"},
        {"/do/12/set", "on"},
        {"/do/12/set", ""},
        {"/do/12/set", QByteArray("1\0", 2)},
        {"/do/12/set", QByteArray(1 << 20, '1')},
        {"/do/3/set", "1"},  // an automatic channel
        {"/do/16/set", "1"},
        {"/do/-1/set", "1"},
        {"/do/99999999999999999999/set", "1"},
        {"/op//do/12/set", "1"},
        {"/alarm/15/ack", "yes"},
        {"/alarm/15/ack", ""},
        {"/alarm/14/shelve", "-1"},
        {"/alarm/14/shelve", "1e3"},
        {"/alarm/14/shelve", "99999999999999999999"},
        {"/alarm/14/shelve", QByteArray(1 << 20, '9')},
        {"/alarm/3/ack", "1"},  // no alarm channel
        {"/alarm/16/ack", "1"},
        {"/alarm/15/unshelve", "1"},
    };
    for (int round = 0; round < 20; ++round) {
        for (const auto& [suffix, payload] : noCommands) {
            plant.publish(topic(suffix), payload);
        }
    }
    EXPECT_EQ(press("ping"), QStringLiteral("pong"));
    QThread::msleep(1000);
    EXPECT_EQ(press("ping"), QStringLiteral("pong"));
    EXPECT_EQ(plant.last(topic("/do/12")), "0");
    EXPECT_EQ(plant.last(topic("/do/3")), "0");
    EXPECT_TRUE(alarmIs(plant, 15, "unacked"));
    EXPECT_TRUE(alarmIs(plant, 14, "normal"));
    EXPECT_EQ(entries(), before);

    for (int i = 0; i < 1000; ++i) {
        plant.publish(topic("/alarm/15/ack"), "1");
        plant.publish(topic("/alarm/14/shelve"), QByteArray::number(60 + i % 7));
    }
    plant.publish(topic("/alarm/14/shelve"), "7200");
    EXPECT_EQ(press("ping"), QStringLiteral("pong"));
    ASSERT_TRUE(waitUntil([&] {
        return entries().endsWith(
            QStringLiteral("Level high on: alarm shelved for 2 h (by plant link)"));
    })) << entries().size()
        << " entries";
    EXPECT_EQ(entries().count(QStringLiteral("Level low off: alarm acknowledged (by plant link)")),
              1);
    EXPECT_TRUE(alarmIs(plant, 14, "shelved", QStringLiteral("plant link")));

    // The station goes on polling: a change after the floods is switched, written and sent.
    simulator_->write("input 3 1");
    EXPECT_TRUE(waitUntil([&] { return plant.last(topic("/do/3")) == "1"; }));
    expectEventsMatchTheReport({&plant});
}
