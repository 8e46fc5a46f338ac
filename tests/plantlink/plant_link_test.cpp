// The plant link against a real mosquitto broker and a real subscriber.

#include "mosquitto_broker.h"

#include "plantlink/plant_link.h"
#include "platform/station_error.h"

#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QThread>

#include <memory>

namespace {

// The space in the prefix must survive in every topic built from it.
const QString kPrefix = QStringLiteral("quorvanta/Pump station");
// The 123 ms must reappear as .123Z in the expected JSON.
const QDateTime kTime = QDateTime::fromMSecsSinceEpoch(1797606651123, Qt::UTC);

// The port is whatever follows the last colon of the URL, and an mqtts: start turns TLS on, so
// both kinds of broker are covered by url() alone. Login and CA file are left for the test to add.
PlantLinkSettings settingsFor(const MosquittoBroker& broker) {
    PlantLinkSettings settings;
    settings.broker = broker.url();
    settings.host = QStringLiteral("127.0.0.1");
    settings.port = broker.url().section(QLatin1Char(':'), -1).toInt();
    settings.tls = broker.url().startsWith(QLatin1String("mqtts:"));
    settings.topicPrefix = kPrefix;
    settings.clientId = QStringLiteral("quorvanta-test-%1").arg(broker.port());
    return settings;
}

PlantEvent change(int channel, int state) {
    return {EventKind::Change,
            QStringLiteral("ch%1 %2").arg(channel).arg(state),
            kTime,
            channel,
            state,
            {},
            {}};
}

// The seq and text of every event message, in arrival order.
std::vector<std::pair<qint64, QString>> receivedEvents(const MqttSubscriber& subscriber) {
    std::vector<std::pair<qint64, QString>> events;
    for (const QByteArray& payload : subscriber.payloadsOf(kPrefix + QStringLiteral("/events"))) {
        // A payload that is not JSON becomes an empty object, hence seq 0 and an empty text, which
        // match no expected event.
        const QJsonObject event = QJsonDocument::fromJson(payload).object();
        events.emplace_back(event.value(QStringLiteral("seq")).toInteger(),
                            event.value(QStringLiteral("text")).toString());
    }
    return events;
}

class PlantLinkTest : public ::testing::Test {
  protected:
    std::unique_ptr<PlantLink> makeLink(const PlantLinkSettings& settings,
                                        std::int64_t capacity = PlantLink::kDefaultQueueCapacity) {
        auto link = std::make_unique<PlantLink>(
            settings, queuePath(),
            PlantLink::Hooks{[this](const QString& text, NoticeKind) { statusLines << text; },
                             [this](int channel, bool on, const QString& by) {
                                 commands.push_back({channel, on, by});
                             }},
            capacity);
        link->start();
        return link;
    }
    QString queuePath() const { return folder.filePath(QStringLiteral("Pump station.mqtt-queue")); }
    // A password file as a station keeps it, with a Windows line end.
    QString passwordFile(const QByteArray& password) const {
        const QString path = folder.filePath(QStringLiteral("mqtt-password"));
        QFile file(path);
        file.open(QIODevice::WriteOnly | QIODevice::Truncate);
        file.write(password + "\r\n");
        return path;
    }

    // Waits for the events seq `first` to `last` and checks that they came once each, in order,
    // with the texts published (event i is change(i % 16, i % 2), counting from seq 1).
    void expectEvents(const MqttSubscriber& subscriber, int first, int last) {
        // Evaluated afresh at each poll. Events below first are left out, so a test can look at
        // its later phase alone.
        const auto wanted = [&] {
            std::vector<std::pair<qint64, QString>> events;
            for (const auto& event : receivedEvents(subscriber)) {
                if (event.first >= first) {
                    events.push_back(event);
                }
            }
            return events;
        };
        ASSERT_TRUE(waitProcessingEvents([&] {
            return wanted().size() >= std::size_t(last - first + 1);
        })) << wanted().size()
            << " of " << last - first + 1;
        const auto events = wanted();
        // The wait above ends at enough events; this demands exactly as many, so a repeated one
        // fails. It also keeps the indexes below in range.
        ASSERT_EQ(events.size(), std::size_t(last - first + 1));
        for (int seq = first; seq <= last; ++seq) {
            // Seq 18, for example, is i = 17: channel 1, state 1.
            const int i = seq - 1;
            EXPECT_EQ(events[seq - first].first, seq);
            EXPECT_EQ(events[seq - first].second, change(i % 16, i % 2).text);
        }
    }

    QTemporaryDir folder;
    QStringList statusLines;
    struct Command {
        int channel;
        bool on;
        QString by;
        bool operator==(const Command&) const = default;
    };
    std::vector<Command> commands;
};

TEST_F(PlantLinkTest, RetainedStateAtConnectThenChangesOnly) {
    MosquittoBroker broker;
    auto link = makeLink(settingsFor(broker));
    // No word is known yet: /di must say null, and no channel topic may appear.
    link->publishInputs(std::nullopt, WordQuality::Unknown, kTime);
    link->publishOutputs(0x0000, kTime);
    link->publishLink(PlantLink::LinkSide::Input, true, {});
    link->publishLink(PlantLink::LinkSide::Output, false,
                      QStringLiteral("COM2 module 02: no reply within 200 ms"));

    // A subscriber that comes after the connection gets the retained messages.
    MqttSubscriber early(broker, kPrefix + QStringLiteral("/link/output"));
    ASSERT_TRUE(waitUntil([&] { return early.last(kPrefix + "/link/output").has_value(); }));
    // Subscribes only after the first subscriber has seen the state at the broker. Earlier,
    // messages could come live, without the retain flag that is checked below.
    MqttSubscriber subscriber(broker, kPrefix + QStringLiteral("/#"));
    ASSERT_TRUE(waitProcessingEvents(
        [&] { return subscriber.last(kPrefix + QStringLiteral("/link/output")).has_value(); }));
    EXPECT_EQ(subscriber.last(kPrefix + QStringLiteral("/status")), "online");
    EXPECT_EQ(subscriber.last(kPrefix + QStringLiteral("/di")),
              R"({"word":null,"time":"2026-12-18T15:10:51.123Z","quality":"unknown"})");
    EXPECT_FALSE(subscriber.last(kPrefix + QStringLiteral("/di/0")));
    EXPECT_EQ(subscriber.last(kPrefix + QStringLiteral("/do/15")), "0");
    EXPECT_EQ(subscriber.last(kPrefix + QStringLiteral("/link/input")), R"({"ok":true})");
    EXPECT_EQ(subscriber.last(kPrefix + QStringLiteral("/link/output")),
              R"({"ok":false,"text":"COM2 module 02: no reply within 200 ms"})");
    for (const auto& message : subscriber.messages()) {
        EXPECT_TRUE(message.retained) << message.topic.toStdString();
    }

    // A new word: P/di and the changed channels' topics alone.
    const std::size_t before = subscriber.messages().size();
    // The word goes from unknown to 5 (bits 0 and 2), then to 4 (bit 0 cleared). So /di/0 is sent
    // twice, as 1 and then 0, /di/2 once and /di twice.
    link->publishInputs(0x0005, WordQuality::Good, kTime);
    link->publishInputs(0x0004, WordQuality::Good, kTime);
    // Only the time differs here; a third /di message would break the count below.
    link->publishInputs(0x0004, WordQuality::Good, kTime.addSecs(1));  // a poll, nothing new
    // The same output word as before, so /do must not appear among the new topics.
    link->publishOutputs(0x0000, kTime);
    ASSERT_TRUE(waitProcessingEvents(
        [&] { return subscriber.payloadsOf(kPrefix + QStringLiteral("/di/0")).size() == 2; }));
    QStringList topics;
    for (std::size_t i = before; i < subscriber.messages().size(); ++i) {
        topics << subscriber.messages()[i].topic.mid(kPrefix.size());
    }
    EXPECT_EQ(topics.count(QStringLiteral("/di")), 2);
    EXPECT_EQ(topics.count(QStringLiteral("/di/2")), 1);
    EXPECT_EQ(topics.count(QStringLiteral("/di/0")), 2);
    EXPECT_FALSE(topics.contains(QStringLiteral("/do")));
    EXPECT_EQ(subscriber.last(kPrefix + QStringLiteral("/di/0")), "0");
}

TEST_F(PlantLinkTest, EventsInOrderWithConsecutiveSeq) {
    MosquittoBroker broker;
    MqttSubscriber subscriber(broker, kPrefix + QStringLiteral("/events"));
    ASSERT_TRUE(subscriber.waitSubscribed());
    auto link = makeLink(settingsFor(broker));
    for (int i = 0; i < 300; ++i) {
        link->publishEvent(change(i % 16, i % 2));
    }
    expectEvents(subscriber, 1, 300);
    EXPECT_TRUE(waitUntil([&] { return link->pendingEvents() == 0; }));
    EXPECT_EQ(receivedEvents(subscriber).size(), 300u);
    // The retained P/recent holds the last hundred, oldest first, as P/events sent them.
    MqttSubscriber late(broker, kPrefix + QStringLiteral("/recent"));
    ASSERT_TRUE(waitUntil([&] { return late.last(kPrefix + "/recent").has_value(); }));
    const QJsonArray recent = QJsonDocument::fromJson(*late.last(kPrefix + "/recent")).array();
    const std::vector<QByteArray> sent = subscriber.payloadsOf(kPrefix + "/events");
    ASSERT_EQ(recent.size(), 100);
    for (int i = 0; i < 100; ++i) {
        EXPECT_EQ(recent[i].toObject(), QJsonDocument::fromJson(sent[200 + i]).object());
    }
}

// The broker is away at start, then killed again while events keep coming: every event arrives,
// in order, once the broker is back, and the queue is empty afterwards.
TEST_F(PlantLinkTest, EventsWaitInTheQueueWhileTheBrokerIsAway) {
    MosquittoBroker broker;
    // The constructor has started the broker; stopping it keeps its port and configuration for the
    // later start().
    broker.stop();
    auto link = makeLink(settingsFor(broker));
    for (int i = 0; i < 20; ++i) {
        link->publishEvent(change(i % 16, i % 2));
    }
    EXPECT_EQ(link->pendingEvents(), 20u);

    broker.start();
    // Nobody is subscribed in this phase: the broker's acknowledgement alone empties the queue.
    ASSERT_TRUE(waitUntil([&] { return link->pendingEvents() == 0; }));

    // The link's first retry comes a second after the loss, its second two seconds later: the
    // subscriber is there before it.
    broker.stop();
    for (int i = 20; i < 70; ++i) {
        link->publishEvent(change(i % 16, i % 2));
    }
    // 1.5 s lies between the first retry at 1 s, which must still fail, and the second at 3 s.
    // That leaves about 1.5 s to start the broker and subscribe.
    QThread::msleep(1500);
    broker.start();
    MqttSubscriber subscriber(broker, kPrefix + QStringLiteral("/events"));
    ASSERT_TRUE(subscriber.waitSubscribed());
    // The first 20 events went out before the subscriber existed, so it starts at seq 21, which is
    // i = 20.
    expectEvents(subscriber, 21, 70);
    EXPECT_TRUE(waitUntil([&] { return link->pendingEvents() == 0; }));
}

// What a run did not get acknowledged is sent by the next run, and seq counts on.
TEST_F(PlantLinkTest, NextRunSendsWhatThisOneCouldNot) {
    MosquittoBroker broker;
    broker.stop();
    {
        auto link = makeLink(settingsFor(broker));
        for (int i = 0; i < 5; ++i) {
            link->publishEvent(change(i, i % 2));
        }
    }
    broker.start();
    MqttSubscriber subscriber(broker, kPrefix + QStringLiteral("/events"));
    ASSERT_TRUE(subscriber.waitSubscribed());
    auto link = makeLink(settingsFor(broker));
    // Fits the pattern of expectEvents as i = 5, so it must arrive as seq 6, behind the five of
    // the first run.
    link->publishEvent(change(5, 1));
    expectEvents(subscriber, 1, 6);
}

TEST_F(PlantLinkTest, CleanExitLeavesOffline) {
    MosquittoBroker broker;
    MqttSubscriber subscriber(broker, kPrefix + QStringLiteral("/status"));
    auto link = makeLink(settingsFor(broker));
    // Waits for the connection first, so that the exit below is that of a link which was online.
    ASSERT_TRUE(waitUntil([&] { return subscriber.last(kPrefix + "/status") == "online"; }));
    // A broker discards a client's last will on a normal disconnect, so a link that leaves that
    // way has to publish "offline" itself.
    link.reset();
    EXPECT_TRUE(waitUntil([&] { return subscriber.last(kPrefix + "/status") == "offline"; }));
}

// A broker whose packets are dropped leaves the connect hanging for minutes: the station's exit
// does not wait for it.
TEST_F(PlantLinkTest, ExitDoesNotWaitForABrokerThatNeverAnswers) {
    PlantLinkSettings settings;
    settings.broker = QStringLiteral("mqtt://192.0.2.1");  // TEST-NET-1: nothing answers there
    settings.host = QStringLiteral("192.0.2.1");
    settings.topicPrefix = kPrefix;
    settings.clientId = QStringLiteral("quorvanta-test-unanswered");
    auto link = makeLink(settings);
    link->publishEvent(change(0, 0));
    // Gives the link time to get into its connect attempt before the exit is measured.
    QThread::msleep(300);
    QElapsedTimer exit;
    exit.start();
    link.reset();
    // Far below the minutes a hanging connect can take, yet with room for a loaded machine.
    EXPECT_LT(exit.elapsed(), 5000);
}

// A listener that takes the TCP connection and never answers the connect, nor the TLS handshake:
// told as such after the 5 s the link waits, not at libmosquitto's keep-alive as an unknown error.
TEST_F(PlantLinkTest, BrokerThatNeverAnswersTheConnectionIsTold) {
    for (const bool tls : {false, true}) {
        SCOPED_TRACE(tls ? "mqtts" : "mqtt");
        QTcpServer silent;
        ASSERT_TRUE(silent.listen(QHostAddress::LocalHost));
        PlantLinkSettings settings;
        settings.port = silent.serverPort();
        settings.tls = tls;
        settings.broker =
            QStringLiteral("%1://127.0.0.1:%2").arg(tls ? "mqtts" : "mqtt").arg(settings.port);
        settings.host = QStringLiteral("127.0.0.1");
        settings.topicPrefix = kPrefix;
        settings.clientId = QStringLiteral("quorvanta-test-silent");
        statusLines.clear();
        QElapsedTimer sinceStart;
        sinceStart.start();
        auto link = makeLink(settings);
        const QString told = QStringLiteral(
                                 "Plant link %1: not connected (no answer to the connection "
                                 "within 5 s); trying again")
                                 .arg(settings.broker);
        ASSERT_TRUE(waitProcessingEvents([&] { return !statusLines.isEmpty(); }, 15000));
        EXPECT_EQ(statusLines[0], told);
        EXPECT_GE(sinceStart.elapsed(), 5000);
    }
}

TEST_F(PlantLinkTest, FullQueueIsToldOnceAndKeepsWhatItHas) {
    MosquittoBroker broker;
    broker.stop();
    // A record: checksum, seq and the payload with its stream.
    const QByteArray one =
        "01234567 E 1 " +
        plant_payloads::eventPayload({1, QStringLiteral("0123456789abcdef"), true}, change(0, 0)) +
        '\n';
    auto link = makeLink(settingsFor(broker), one.size() * 3 + 2);
    for (int i = 0; i < 6; ++i) {
        link->publishEvent(change(0, 0));
    }
    EXPECT_EQ(link->pendingEvents(), 3u);
    const QString full =
        QStringLiteral("Plant link %1: event queue full, new events are not kept for the broker")
            .arg(broker.url());
    ASSERT_TRUE(waitProcessingEvents([&] { return statusLines.contains(full); }));
    QThread::msleep(100);
    QCoreApplication::processEvents();
    EXPECT_EQ(statusLines.count(full), 1);
}

TEST_F(PlantLinkTest, CommandsForManualChannelsOnly) {
    MosquittoBroker broker;
    PlantLinkSettings settings = settingsFor(broker);
    settings.commands = true;
    auto link = makeLink(settings);
    link->setCommandChannels(0b1100'0000'0000'0000);
    MqttSubscriber subscriber(broker, kPrefix + QStringLiteral("/status"));
    ASSERT_TRUE(waitUntil([&] { return subscriber.last(kPrefix + "/status") == "online"; }));
    QThread::msleep(200);

    for (const auto& [topic, payload] : std::vector<std::pair<const char*, QByteArray>>{
             {"/do/3/set", "1"},      // automatic channel
             {"/do/14/set", "on"},    // bad payload
             {"/do/16/set", "1"},     // no such channel
             {"/do/014/set", "1"},    // not how a channel is written
             {"/do/14/set", "1"},     // good
             {"/do/15/set", "0"}}) {  // good
        subscriber.publish(kPrefix + QLatin1String(topic), payload);
    }
    ASSERT_TRUE(waitProcessingEvents([&] { return commands.size() >= 2; }));
    QThread::msleep(300);
    QCoreApplication::processEvents();
    const QString by = QStringLiteral("plant link");
    EXPECT_EQ(commands, (std::vector<Command>{{14, true, by}, {15, false, by}}));
}

TEST_F(PlantLinkTest, NoCommandsUnlessAskedFor) {
    MosquittoBroker broker;
    auto link = makeLink(settingsFor(broker));
    // Every channel is allowed, so only the commands setting, left at its default, can hold the
    // command back.
    link->setCommandChannels(0xFFFF);
    MqttSubscriber subscriber(broker, kPrefix + QStringLiteral("/status"));
    ASSERT_TRUE(waitUntil([&] { return subscriber.last(kPrefix + "/status") == "online"; }));
    subscriber.publish(kPrefix + QStringLiteral("/do/14/set"), "1");
    // A command that must not come gives nothing to wait for, so a fixed time passes before the
    // events are delivered.
    QThread::msleep(500);
    QCoreApplication::processEvents();
    EXPECT_TRUE(commands.empty());
}

TEST_F(PlantLinkTest, TlsWithPasswordFile) {
    MosquittoBroker broker({.users = {{QStringLiteral("station"), QStringLiteral("s3cret")},
                                      {QStringLiteral("scada"), QStringLiteral("watch")}},
                            .tls = true});
    // Uses the plain listener, but needs a login there too, because the password file holds for
    // both listeners.
    MqttSubscriber subscriber(broker, kPrefix + QStringLiteral("/#"),
                              {QStringLiteral("scada"), QStringLiteral("watch")});
    ASSERT_TRUE(subscriber.waitSubscribed());
    PlantLinkSettings settings = settingsFor(broker);
    settings.user = QStringLiteral("station");
    settings.passwordFile = passwordFile("s3cret");
    settings.caFile = broker.caFile();
    auto link = makeLink(settings);
    link->publishEvent(change(0, 0));
    expectEvents(subscriber, 1, 1);
    EXPECT_EQ(subscriber.last(kPrefix + "/status"), "online");
    // expectEvents has processed Qt events, so a complaint from connecting would have arrived by
    // now.
    EXPECT_TRUE(statusLines.isEmpty());
}

// A certificate for another host and one the CA file does not vouch for are told apart.
TEST_F(PlantLinkTest, CertificateTroubleIsToldAndEventsWait) {
    MosquittoBroker broker({.users = {}, .tls = true});
    MosquittoBroker other({.users = {}, .tls = true});
    PlantLinkSettings wrongAuthority = settingsFor(broker);
    wrongAuthority.caFile = other.caFile();
    PlantLinkSettings wrongHost = settingsFor(broker);
    wrongHost.caFile = broker.caFile();
    wrongHost.host = QStringLiteral("localhost");  // the certificate names 127.0.0.1 only
    for (const auto& [settings, told] :
         {std::pair{wrongAuthority,
                    QStringLiteral("TLS: certificate not signed by the CA file ") + other.caFile()},
          std::pair{wrongHost, QStringLiteral("TLS: certificate does not match host localhost")}}) {
        statusLines.clear();
        auto link = makeLink(settings);
        link->publishEvent(change(0, 0));
        ASSERT_TRUE(waitProcessingEvents([&] { return !statusLines.isEmpty(); }));
        EXPECT_EQ(statusLines[0], QStringLiteral("Plant link %1: ").arg(broker.url()) + told);
        EXPECT_EQ(link->pendingEvents(), 1u);
        link.reset();
        QFile::remove(queuePath());
        QFile::remove(numberingPathFor(queuePath()));
    }
}

TEST_F(PlantLinkTest, RefusedLoginIsToldAndEventsWait) {
    MosquittoBroker broker({.users = {{QStringLiteral("station"), QStringLiteral("s3cret")}}});
    PlantLinkSettings settings = settingsFor(broker);
    settings.user = QStringLiteral("station");
    settings.passwordFile = passwordFile("wrong");
    auto link = makeLink(settings);
    link->publishEvent(change(0, 0));
    ASSERT_TRUE(waitProcessingEvents([&] { return !statusLines.isEmpty(); }));
    EXPECT_EQ(statusLines[0],
              QStringLiteral("Plant link %1: login refused: Not authorized").arg(broker.url()));
    EXPECT_EQ(link->pendingEvents(), 1u);
}

TEST_F(PlantLinkTest, UnreadableCaOrPasswordFileIsToldAndEventsWait) {
    MosquittoBroker broker({.users = {}, .tls = true});
    PlantLinkSettings tls = settingsFor(broker);
    tls.caFile = folder.filePath(QStringLiteral("missing.crt"));
    PlantLinkSettings login = settingsFor(broker);
    login.user = QStringLiteral("station");
    login.passwordFile = folder.filePath(QStringLiteral("missing-password"));
    for (const auto& [settings, problem] :
         {std::pair{tls, QStringLiteral("CA file %1 cannot be read").arg(tls.caFile)},
          std::pair{login,
                    QStringLiteral("password file %1 cannot be read").arg(login.passwordFile)}}) {
        statusLines.clear();
        auto link = makeLink(settings);
        link->publishEvent(change(0, 0));
        QCoreApplication::processEvents();
        EXPECT_EQ(statusLines, QStringList{QStringLiteral("Plant link %1: %2; events wait in the "
                                                          "queue")
                                               .arg(broker.url(), problem)});
        EXPECT_EQ(link->pendingEvents(), 1u);
        link.reset();
        QFile::remove(queuePath());
        QFile::remove(numberingPathFor(queuePath()));
    }
}

// P/config and the pictures stay retained; a picture no channel names any more is cleared, also
// one that an earlier run left on the broker.
TEST_F(PlantLinkTest, PageLookRetainedAndUnusedPicturesCleared) {
    MosquittoBroker broker;
    const QString picture = kPrefix + QStringLiteral("/picture/");
    const auto startLink = [&](const QByteArray& config,
                               const std::map<QString, QByteArray>& pictures) {
        auto link = std::make_unique<PlantLink>(
            settingsFor(broker), queuePath(),
            PlantLink::Hooks{[](const QString&, NoticeKind) {}, [](int, bool, const QString&) {}});
        link->publishPageLook(config, pictures);
        link->start();
        return link;
    };
    // What a subscriber coming now finds: picture id -> payload, cleared ones absent, and the
    // config. (One that comes before the link connected gets them live rather than retained.)
    const auto retainedPictures = [&] {
        MqttSubscriber late(broker, kPrefix + QStringLiteral("/#"));
        waitProcessingEvents([&] { return late.last(kPrefix + "/config").has_value(); });
        QThread::msleep(200);
        std::map<QString, QByteArray> found;
        for (const auto& message : late.messages()) {
            if (message.topic.startsWith(picture)) {
                found[message.topic.mid(picture.size())] = message.payload;
                if (message.payload.isEmpty()) {
                    found.erase(message.topic.mid(picture.size()));
                }
            }
        }
        return std::pair{found, *late.last(kPrefix + "/config")};
    };
    using Pictures = std::map<QString, QByteArray>;

    auto link = startLink("{\"n\":1}", {{"a", "A"}, {"b", "B"}});
    EXPECT_EQ(retainedPictures(),
              std::pair(Pictures{{"a", "A"}, {"b", "B"}}, QByteArray("{\"n\":1}")));
    link->publishPageLook("{\"n\":2}", {{"b", "B"}, {"c", "C"}});
    EXPECT_EQ(retainedPictures(),
              std::pair(Pictures{{"b", "B"}, {"c", "C"}}, QByteArray("{\"n\":2}")));
    link.reset();

    link = startLink("{\"n\":3}", {{"c", "C"}});
    ASSERT_TRUE(waitUntil([&] { return retainedPictures().first == Pictures{{"c", "C"}}; }));
    EXPECT_EQ(retainedPictures().second, "{\"n\":3}");
}

// A retained command would be carried out again at every reconnect: it is not carried out at
// all, it is told, and the station clears it; a live command on P/op/<user>/... names the user.
TEST_F(PlantLinkTest, RetainedCommandsAreIgnoredToldAndCleared) {
    MosquittoBroker broker;
    PlantLinkSettings settings = settingsFor(broker);
    settings.commands = true;
    MqttSubscriber scada(broker, kPrefix + QStringLiteral("/status"));
    ASSERT_TRUE(scada.waitSubscribed());
    const QString left = kPrefix + QStringLiteral("/do/14/set");
    const QString live = kPrefix + QStringLiteral("/op/alice/do/15/set");
    scada.publish(left, "1", true);  // left on the broker before the station connects
    auto link = makeLink(settings);
    link->setCommandChannels(0b1100'0000'0000'0000);
    const auto told = [](const QString& topic) {
        return QStringLiteral(
                   "Plant link: ignored a retained command on %1 (commands must not be "
                   "retained)")
            .arg(topic);
    };
    ASSERT_TRUE(waitProcessingEvents([&] { return statusLines.contains(told(left)); }));
    scada.publish(live, "1", true);  // retained while the station is connected
    ASSERT_TRUE(waitProcessingEvents([&] { return statusLines.contains(told(live)); }));
    scada.publish(live, "1");
    ASSERT_TRUE(waitProcessingEvents([&] { return !commands.empty(); }));
    QThread::msleep(300);
    QCoreApplication::processEvents();
    EXPECT_EQ(commands, (std::vector<Command>{{15, true, QStringLiteral("plant link alice")}}));

    // Nothing retained is left for the next connect to carry out.
    MqttSubscriber late(broker, kPrefix + QStringLiteral("/#"));
    ASSERT_TRUE(waitUntil([&] { return late.last(kPrefix + "/status") == "online"; }));
    QThread::msleep(300);
    for (const auto& message : late.messages()) {
        EXPECT_FALSE(message.topic.endsWith(QLatin1String("/set"))) << message.topic.toStdString();
    }
}

// Under MQTT 5 an ACL's refusal comes back in the PUBACK: the events stay queued, it is told, and
// once the broker takes them (restarted with the ACL lifted) they all arrive, in order.
TEST_F(PlantLinkTest, EventsTheBrokerRefusesStayQueuedUntilItTakesThem) {
    MosquittoBroker broker(
        {.users = {},
         .tls = false,
         .acl = {QStringLiteral("topic read quorvanta/#"),
                 QStringLiteral("topic readwrite ") + kPrefix + QStringLiteral("/status")}});
    auto link = makeLink(settingsFor(broker));
    for (int i = 0; i < 5; ++i) {
        link->publishEvent(change(i % 16, i % 2));
    }
    const QString refused =
        QStringLiteral("Plant link: the broker refuses %1/events: Not authorized").arg(kPrefix);
    ASSERT_TRUE(waitProcessingEvents([&] { return statusLines.contains(refused); }));
    EXPECT_EQ(link->pendingEvents(), 5u);

    broker.stop();
    broker.setAcl({QStringLiteral("topic readwrite quorvanta/#")});
    broker.start();
    MqttSubscriber subscriber(broker, kPrefix + QStringLiteral("/events"));
    ASSERT_TRUE(subscriber.waitSubscribed());
    link->publishEvent(change(5, 1));
    expectEvents(subscriber, 1, 6);
    EXPECT_TRUE(waitUntil([&] { return link->pendingEvents() == 0; }));
    EXPECT_EQ(statusLines.count(refused), 1);
}

// The back-off stops at 5 s: a broker that was away long enough for it to get there has the
// waiting events within 6 s of coming back.
TEST_F(PlantLinkTest, EventsFlowAgainWithinSixSecondsOfTheBrokersReturn) {
    MosquittoBroker broker;
    broker.stop();
    auto link = makeLink(settingsFor(broker));
    link->publishEvent(change(0, 1));
    const QString outage = QStringLiteral(
                               "Plant link %1: not connected (Connection refused); "
                               "trying again")
                               .arg(broker.url());
    ASSERT_TRUE(waitProcessingEvents([&] { return statusLines.contains(outage); }));
    QThread::sleep(13);  // tries at about 1, 3, 7 and 12 s: the back-off is at its cap
    broker.start();
    QElapsedTimer back;
    back.start();
    ASSERT_TRUE(waitUntil([&] { return link->pendingEvents() == 0; }));
    EXPECT_LT(back.elapsed(), 6000);
    ASSERT_TRUE(waitProcessingEvents([&] {
        return statusLines.last() == QStringLiteral("Plant link %1: connected").arg(broker.url());
    }));
}

}  // namespace
