/*
 * Carries station events and retained state to an MQTT broker and brings commands back.
 * publishEvent() numbers an event, stores it in the queue and hands it to the client when the link
 * is up; published() moves the acknowledgement mark, and sending resumes from that mark after a
 * reconnect. State goes through a map of last values that connected() sends whole. One mutex
 * guards what the callers, the network thread and the sync thread share; methods ending in Locked
 * expect it held. Commands and notices that arise on the network thread are queued to the thread
 * of hookContext_.
 */
#include "plantlink/plant_link.h"

#include "plantlink/web_payloads.h"
#include "platform/paths.h"
#include "platform/station_error.h"

#include <mosquitto.h>
#include <mqtt_protocol.h>

#include <QFile>
#include <QMetaObject>
#include <QRandomGenerator>

#include <netdb.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>
#include <algorithm>

#include <cerrno>
#include <cstdio>
#include <cstring>

namespace {

// Events handed to the client and not yet acknowledged, at most.
constexpr std::size_t kInflightWindow = 100;
constexpr int kKeepAliveSeconds = 10;
// The checks between two mosquitto_loop() calls run at least about every 250 ms. The connect probe
// gives each address up to 100 slices of 100 ms, 10 s in all.
constexpr int kLoopTimeoutMs = 250;
constexpr int kConnectSliceMs = 100;
constexpr int kConnectTimeoutSlices = 100;
// From the connect to the broker's answer to it, at most; libmosquitto itself gives up only at
// its keep-alive, after some 12 s.
constexpr auto kConnectAnswerWait = std::chrono::seconds(5);
constexpr std::chrono::milliseconds kFirstRetry(1000);
constexpr std::chrono::milliseconds kLastRetry(5000);
// While events flow the acknowledgement mark reaches the file this often: after a kill, at most
// the events acknowledged in this time are sent again.
constexpr auto kSyncPeriod = std::chrono::milliseconds(200);
constexpr auto kOfflineWait = std::chrono::seconds(1);
constexpr auto kQueueWritableAgainAfter = std::chrono::seconds(5);

const QByteArray kOnline = "online";
const QStringList kAlarmCommandFilters{QStringLiteral("/alarm/+/+"),
                                       QStringLiteral("/op/+/alarm/+/+")};
const QByteArray kOffline = "offline";

// The initialiser of a function-local static runs once, even when several threads get here
// together, so each PlantLink can call this.
void initialiseLibraryOnce() {
    static const int initialised = mosquitto_lib_init();
    (void)initialised;
}

// At most 32 bytes of an outside payload, control and non-ASCII bytes as \xHH.
QString quotedPayload(const QByteArray& payload) {
    QString text;
    for (const char byte : payload.left(32)) {
        const auto value = static_cast<unsigned char>(byte);
        // The backslash is escaped too, so a backslash in the result starts an escape and cannot
        // have come from the payload as it is. A newline byte becomes \x0a.
        text += value >= 0x20 && value < 0x7f && value != '\\'
                    ? QString(QLatin1Char(byte))
                    : QStringLiteral("\\x%1").arg(value, 2, 16, QLatin1Char('0'));
    }
    return text;
}

// The password is the file's first line; the file is small and the station's own. Nullopt when
// the file cannot be read.
std::optional<QString> readPassword(const QString& stationPath) {
    constexpr qint64 kMaxPasswordFileBytes = 4096;
    QFile file(paths::localPath(stationPath));
    if (!file.open(QIODevice::ReadOnly)) {
        return std::nullopt;
    }
    QByteArray line = file.read(kMaxPasswordFileBytes);
    line = line.left(line.indexOf('\n'));
    // Drops the carriage return of a file with CRLF line ends, which would otherwise count as part
    // of the password.
    if (line.endsWith('\r')) {
        line.chop(1);
    }
    return QString::fromUtf8(line);
}

void printLine(const QString& line) {
    std::fprintf(stderr, "quorvanta: %s\n", qPrintable(line));
}

// The wait before the next try: `delay` less up to a quarter, so that stations that lost the
// broker together do not all come back in the same instant.
std::chrono::milliseconds withJitter(std::chrono::milliseconds delay) {
    // bounded() excludes its limit, hence the + 1: a delay of 1000 ms gives 750 to 1000 ms. A
    // delay of 0 stays 0, which the switch to MQTT 3.1.1 relies on.
    return delay - std::chrono::milliseconds(
                       QRandomGenerator::global()->bounded(int(delay.count() / 4) + 1));
}

}  // namespace

QString unreadableFileText(const PlantLinkSettings& settings, const QString& file,
                           const QString& path) {
    return QStringLiteral("Plant link %1: %2 %3 cannot be read; events wait in the queue")
        .arg(settings.broker, file, path);
}

// A default id gets the random suffix, so that stations sharing the default do not take the broker
// session from each other: "press" with "1a2b3c4d" gives "press-1a2b3c4d". An id set by hand is
// used unchanged.
QString effectiveClientId(const PlantLinkSettings& settings, const QString& suffix) {
    return settings.clientIdIsDefault ? settings.clientId + QLatin1Char('-') + suffix
                                      : settings.clientId;
}

// Only reads the numbering file, so the id can be shown without opening a link. Without a readable
// file the text in angle brackets stands in for the suffix.
QString stationClientId(const PlantLinkSettings& settings, const QString& queuePath) {
    const std::optional<Numbering> numbering = readNumbering(numberingPathFor(queuePath)).numbering;
    return effectiveClientId(settings, numbering ? numbering->clientSuffix
                                                 : QStringLiteral("<made at the first start>"));
}

// queue_ has to be built before clientId_, which takes its suffix from the queue's numbering. A
// password or CA file that cannot be used does not throw: it is kept in cannotConnect_, start()
// then opens no connection, and events are still queued.
PlantLink::PlantLink(const PlantLinkSettings& settings, const QString& queuePath, Hooks hooks,
                     std::int64_t queueCapacity)
    : settings_(settings),
      hooks_(std::move(hooks)),
      hookContext_(std::make_unique<QObject>()),
      queue_(queuePath, queueCapacity),
      clientId_(effectiveClientId(settings, queue_.numbering().clientSuffix())),
      protocol_(MQTT_PROTOCOL_V5) {
    initialiseLibraryOnce();
    // A clean session: the broker keeps nothing for this client between connections, as the queue
    // holds what must be sent again. `this` comes back as `self` in the callbacks.
    client_ = mosquitto_new(clientId_.toUtf8().constData(), true, this);
    if (client_ == nullptr) {
        throw StationError(ErrorKind::InputOutputError,
                           QStringLiteral("plant link %1: no MQTT client").arg(settings_.broker));
    }
    if (!settings_.passwordFile.isEmpty()) {
        const std::optional<QString> password = readPassword(settings_.passwordFile);
        password_ = password.value_or(QString());
        if (!password) {
            cannotConnect_ = unreadableFileText(settings_, QStringLiteral("password file"),
                                                settings_.passwordFile);
        }
    }
    // A password file that could not be read came first and keeps its message.
    if (configureClient() != MOSQ_ERR_SUCCESS && cannotConnect_.isEmpty()) {
        cannotConnect_ = unreadableFileText(settings_, QStringLiteral("CA file"), settings_.caFile);
    }
    {
        std::lock_guard lock(mutex_);
        tellQueueStateLocked();
    }
    if (queue_.lostAtOpening() > 0) {
        postLoss(queue_.lostAtOpening());
    }
    postEndedWaiting();
    // Started last, because syncLoop() uses the queue, the client and the retained map at once.
    syncer_ = std::thread([this] { syncLoop(); });
}

// Runs at construction and again after each mosquitto_reinitialise(), which puts the client back
// to its defaults; a setting made elsewhere would be lost at the first reconnect.
int PlantLink::configureClient() {
    mosquitto_int_option(client_, MOSQ_OPT_PROTOCOL_VERSION, protocol_);
    mosquitto_connect_v5_callback_set(client_, &PlantLink::onConnect);
    mosquitto_disconnect_v5_callback_set(client_, &PlantLink::onDisconnect);
    mosquitto_publish_v5_callback_set(client_, &PlantLink::onPublish);
    mosquitto_message_v5_callback_set(client_, &PlantLink::onMessage);
    // Leaves 64 places beside a full window of events, so that state messages are not held back
    // behind 100 unacknowledged events.
    mosquitto_max_inflight_messages_set(client_, kInflightWindow + 64);
    mosquitto_threaded_set(client_, true);
    const QByteArray statusTopic = topic(QStringLiteral("/status")).toUtf8();
    // The broker publishes this retained "offline" itself when the connection breaks without a
    // disconnect. The will travels in the connect packet, so it must be set before connecting.
    mosquitto_will_set(client_, statusTopic.constData(), int(kOffline.size()), kOffline.constData(),
                       1, true);
    if (!settings_.user.isEmpty()) {
        // A user without a password file logs in with no password at all, which differs from an
        // empty one.
        mosquitto_username_pw_set(
            client_, settings_.user.toUtf8().constData(),
            settings_.passwordFile.isEmpty() ? nullptr : password_.toUtf8().constData());
    }
    if (!settings_.tls) {
        return MOSQ_ERR_SUCCESS;
    }
    if (settings_.caFile.isEmpty()) {
        return mosquitto_int_option(client_, MOSQ_OPT_TLS_USE_OS_CERTS, 1);
    }
    const QByteArray caFile = QFile::encodeName(paths::localPath(settings_.caFile));
    return mosquitto_tls_set(client_, caFile.constData(), nullptr, nullptr, nullptr, nullptr);
}

PlantLink::~PlantLink() {
    {
        std::unique_lock lock(mutex_);
        if (connected_) {
            // A clean disconnect makes the broker drop the will, so "offline" is sent by hand. The
            // wait releases mutex_, which published() needs to note the acknowledgement, and gives
            // up after kOfflineWait.
            sendLocked(topic(QStringLiteral("/status")), kOffline, true, &offlineMid_);
            offlineDone_.wait_for(lock, kOfflineWait, [this] { return offlineAcknowledged_; });
        }
        stopping_ = true;
    }
    wake_.notify_all();
    {
        std::lock_guard lock(mutex_);
        // Ends the mosquitto_loop() the network thread may be in. The lock keeps this call apart
        // from mosquitto_reinitialise(), which networkLoop() makes under the same mutex.
        mosquitto_disconnect(client_);
    }
    // Not joinable when start() was not called or found cannotConnect_ set.
    if (network_.joinable()) {
        network_.join();
    }
    syncer_.join();
    // Only after both threads are joined, since each of them uses the client.
    mosquitto_destroy(client_);
}

void PlantLink::setCommandChannels(std::uint16_t channels) {
    commandChannels_ = channels;
}

void PlantLink::setAlarmChannels(std::uint16_t channels) {
    std::lock_guard lock(mutex_);
    // Subscribes when the mask goes from none to some while connected; otherwise connected() does
    // it at the next connect. Later changes of the mask need no new subscription, as
    // alarmCommandReceived() checks the channel of each command.
    const bool first = alarmChannels_ == 0 && channels != 0;
    alarmChannels_ = channels;
    if (first && connected_) {
        subscribeCommandsLocked(kAlarmCommandFilters);
    }
}

void PlantLink::subscribeCommandsLocked(const QStringList& filters) {
    if (!settings_.commands) {
        return;
    }
    // Retain as published: a retained command comes with its flag even while connected, so
    // that it is never carried out. No local: the station's own clearing of one is not echoed.
    const int options = protocol_ == MQTT_PROTOCOL_V5
                            ? MQTT_SUB_OPT_RETAIN_AS_PUBLISHED | MQTT_SUB_OPT_NO_LOCAL
                            : 0;
    for (const QString& filter : filters) {
        mosquitto_subscribe_v5(client_, nullptr, topic(filter).toUtf8().constData(), 1, options,
                               nullptr);
    }
}

void PlantLink::start() {
    // Told directly on the calling thread. No network thread is made, but the sync thread goes on
    // writing the queue.
    if (!cannotConnect_.isEmpty()) {
        hooks_.statusLine(cannotConnect_, NoticeKind::Problem);
        return;
    }
    network_ = std::thread([this] { networkLoop(); });
}

// Each attempt after the first starts from a fresh client: what the old one had in flight is
// handed over again from the queue, in order, rather than resent by the client after events
// handed over since.
void PlantLink::networkLoop() {
    const QByteArray host = settings_.host.toUtf8();
    std::chrono::milliseconds delay = kFirstRetry;
    for (;;) {
        // These stand when brokerAnswers() runs out of time without setting an error of its own,
        // so the notice then gives the system's text for a timeout.
        int result = MOSQ_ERR_ERRNO;
        int error = ETIMEDOUT;
        {
            std::lock_guard lock(mutex_);
            sessionTakenOver_ = false;
            connectAnswered_ = false;
        }
        tlsHostMismatch_ = false;
        // mosquitto_connect() blocks, so it is called only after a probe that the exit can
        // interrupt has reached the broker.
        if (brokerAnswers(host, &error)) {
            // Listened to until the broker answers: the TLS handshake ends in the loop.
            mosquitto_log_callback_set(client_, &PlantLink::onLog);
            result =
                mosquitto_connect(client_, host.constData(), settings_.port, kKeepAliveSeconds);
            error = errno;
        }
        bool unanswered = false;
        if (result == MOSQ_ERR_SUCCESS) {
            bool listening = true;
            const auto answerDue = std::chrono::steady_clock::now() + kConnectAnswerWait;
            // The callbacks run inside this call, on this thread, and several of them lock mutex_;
            // it must therefore not be held here. The loop ends when the connection is lost or the
            // client disconnects.
            while ((result = mosquitto_loop(client_, kLoopTimeoutMs, 1)) == MOSQ_ERR_SUCCESS) {
                std::lock_guard lock(mutex_);
                if (listening && connected_) {
                    listening = false;
                    mosquitto_log_callback_set(client_, nullptr);
                }
                if (!connectAnswered_ && std::chrono::steady_clock::now() >= answerDue) {
                    unanswered = true;
                    break;
                }
                // A refused event left its retry time here; once that has passed, sending starts
                // again from the acknowledgement mark over the same connection.
                if (refusedRetryAt_ && std::chrono::steady_clock::now() >= *refusedRetryAt_) {
                    restartSendingLocked();
                }
            }
        }
        std::unique_lock lock(mutex_);
        if (stopping_) {
            return;
        }
        // A takeover comes from a connection that worked: backing off keeps two stations with
        // one client id from kicking each other every second.
        if (connectedSinceLastTry_ && !sessionTakenOver_) {
            // The last connection worked, so the waits start from the shortest again.
            delay = kFirstRetry;
        }
        const bool fallBack = protocol_ == MQTT_PROTOCOL_V311 && !fallbackTold_;
        connected_ = false;
        connectedSinceLastTry_ = false;
        if (fallBack) {
            fallbackTold_ = true;
            // connected() has already told of the switch to MQTT 3.1.1; the next attempt follows
            // at once and without a notice of a lost connection.
            delay = std::chrono::milliseconds(0);
        } else if (sessionTakenOver_) {
            tellLinkLocked(QStringLiteral("Plant link %1: another client took the client id %2")
                               .arg(settings_.broker, clientId_),
                           NoticeKind::Problem, true);
        } else if (unanswered) {
            tellLinkLocked(QStringLiteral("Plant link %1: not connected (no answer to the "
                                          "connection within %2 s); trying again")
                               .arg(settings_.broker)
                               .arg(kConnectAnswerWait.count()),
                           NoticeKind::Problem, true);
        } else if (!loginRefused_) {
            tellLinkLocked(notConnectedText(result, error), NoticeKind::Problem, true);
        }
        wake_.wait_for(lock, withJitter(delay), [this] { return stopping_.load(); });
        if (stopping_) {
            return;
        }
        // Repeated failures wait 1000, 2000, 4000 and then 5000 ms, before jitter. The inner max()
        // brings a delay of 0 after the protocol switch back to 1000.
        delay = std::min(std::max(delay * 2, kFirstRetry), kLastRetry);
        mosquitto_reinitialise(client_, clientId_.toUtf8().constData(), true, this);
        configureClient();
        // Message ids belong to the client that gave them; kept past the reinitialise, an old id
        // could match a new publish and acknowledge the wrong event. handedUpTo_ is set back at
        // the next connect.
        inflight_.clear();
        handed_.clear();
        statePublishes_.clear();
    }
}

QString PlantLink::notConnectedText(int result, int error) const {
    if (result == MOSQ_ERR_TLS) {
        if (tlsHostMismatch_) {
            return QStringLiteral("Plant link %1: TLS: certificate does not match host %2")
                .arg(settings_.broker, settings_.host);
        }
        return settings_.caFile.isEmpty()
                   ? QStringLiteral(
                         "Plant link %1: TLS: certificate not signed by an authority "
                         "the system trusts")
                         .arg(settings_.broker)
                   : QStringLiteral("Plant link %1: TLS: certificate not signed by the CA file %2")
                         .arg(settings_.broker, settings_.caFile);
    }
    // MOSQ_ERR_ERRNO only says that a system call failed, so the reason has to come from the saved
    // errno.
    const QString reason = result == MOSQ_ERR_ERRNO ? QString::fromLocal8Bit(std::strerror(error))
                                                    : QString::fromUtf8(mosquitto_strerror(result));
    return QStringLiteral("Plant link %1: not connected (%2); trying again")
        .arg(settings_.broker, reason);
}

// A TCP connection to the broker, tried without blocking so that the station's exit need not
// wait for the system's connect timeout (minutes, for a broker behind a firewall that drops).
bool PlantLink::brokerAnswers(const QByteArray& host, int* error) {
    // The probe's socket is closed again; libmosquitto opens its own afterwards. Addresses are
    // tried in the resolver's order until one accepts, and `*error` keeps the last failure noted.
    addrinfo hints{};
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* addresses = nullptr;
    if (::getaddrinfo(host.constData(), QByteArray::number(settings_.port).constData(), &hints,
                      &addresses) != 0) {
        *error = EHOSTUNREACH;
        return false;
    }
    bool answered = false;
    for (addrinfo* address = addresses; address != nullptr && !answered;
         address = address->ai_next) {
        const int fd =
            ::socket(address->ai_family, address->ai_socktype | SOCK_NONBLOCK | SOCK_CLOEXEC,
                     address->ai_protocol);
        if (fd < 0) {
            continue;
        }
        if (::connect(fd, address->ai_addr, address->ai_addrlen) == 0) {
            answered = true;
        } else if (errno == EINPROGRESS) {
            pollfd waiting{fd, POLLOUT, 0};
            // Waiting in short slices lets stopping_ be seen within about 100 ms instead of after
            // the full 10 s.
            for (int slice = 0; slice < kConnectTimeoutSlices && !stopping_; ++slice) {
                if (::poll(&waiting, 1, kConnectSliceMs) > 0) {
                    // poll() also reports a connect that failed, so SO_ERROR decides: 0 means
                    // connected, another value is the reason.
                    int result = 0;
                    socklen_t length = sizeof result;
                    ::getsockopt(fd, SOL_SOCKET, SO_ERROR, &result, &length);
                    answered = result == 0;
                    *error = result;
                    break;
                }
            }
        } else {
            *error = errno;
        }
        ::close(fd);
    }
    ::freeaddrinfo(addresses);
    return answered;
}

PlantEvent streamChangeLoss(const StreamChange& change, const QString& stream,
                            const QDateTime& time) {
    PlantEvent loss;
    loss.kind = EventKind::Loss;
    loss.time = time;
    loss.text =
        QStringLiteral("Plant link: %1; stream %2 ended at seq %3, numbering goes on in stream %4")
            .arg(change.why, change.previousStream)
            .arg(change.previousSeq)
            .arg(stream);
    loss.loss.previousStream = change.previousStream;
    loss.loss.previousSeq = change.previousSeq;
    return loss;
}

// The lock is held across both takes, so no other event comes between the loss and the event that
// uncovered it. If the stream changes at seq 2001, the loss gets 2001 in the new stream and the
// event gets 2002.
void PlantLink::publishEvent(const PlantEvent& event) {
    std::lock_guard lock(mutex_);
    EventNumbering::Number number = queue_.numbering().take();
    if (number.change) {
        // The new stream's first event says where the one before ended.
        const PlantEvent loss = streamChangeLoss(*number.change, number.stream, event.time);
        tell(loss.text);
        queueEventLocked(number, loss);
        number = queue_.numbering().take();
    }
    queueEventLocked(number, event);
}

void PlantLink::queueEventLocked(const EventNumbering::Number& taken, const PlantEvent& event) {
    // Read before append() raises the highest stored seq. With 41 handed and 41 stored the link is
    // caught up and event 42 may go out directly; with 45 stored it would overtake 42 to 45.
    const bool caughtUp = handedUpTo_ >= queue_.highestStored();
    const EventNumber number{taken.seq, taken.stream, taken.newStream, queue_.takeDropped()};
    // Called with mutex_ held, before the event is stored, and so also for an event that the queue
    // then does not keep.
    hooks_.numbered(number, event);
    const QByteArray payload = plant_payloads::eventPayload(number, event);
    recent_.push_back(payload);
    if (recent_.size() > kRecentEvents) {
        recent_.pop_front();
    }
    recentChanged_ = true;
    const std::int64_t before = queue_.highestStored();
    queue_.append(number.seq, payload);
    // A highest stored seq that did not move is how an event that was not kept shows.
    const bool kept = queue_.highestStored() != before;
    if (!kept && !queueFullTold_) {
        queueFullTold_ = true;
        tell(QStringLiteral(
                 "Plant link %1: event queue full, new events are not kept for the broker")
                 .arg(settings_.broker));
    }
    // Cleared by the first event that is kept, so each spell of a full queue is told once.
    queueFullTold_ = queueFullTold_ && !kept;
    tellQueueStateLocked();
    // After a refusal, new events wait in the queue as well, until restartSendingLocked() goes
    // back to the refused one.
    if (!kept || !connected_ || refusedRetryAt_) {
        return;
    }
    // The usual case: nothing waits before this event, so it goes out as it is, without being
    // read back from the file.
    if (caughtUp && inflight_.size() < kInflightWindow) {
        handEventLocked({number.seq, payload});
    } else {
        sendPendingEventsLocked();
    }
}

void PlantLink::publishInputs(std::optional<std::uint16_t> word, WordQuality quality,
                              const QDateTime& time) {
    std::lock_guard lock(mutex_);
    const InputsState inputs{word, quality};
    // The time is not compared: a word read again with the same quality publishes nothing, and the
    // time on the topic stays that of the last change.
    if (inputs_ == inputs) {
        return;
    }
    inputs_ = inputs;
    publishRetainedLocked(topic(QStringLiteral("/di")),
                          plant_payloads::wordPayload(word, time, quality));
    // Without a word only the summary topic changes; the channel topics keep their last values.
    // For a word of 0x0005, channels 0 and 2 are "1" and the others "0".
    if (word) {
        for (int channel = 0; channel < 16; ++channel) {
            publishRetainedLocked(topic(QStringLiteral("/di/%1").arg(channel)),
                                  (*word >> channel) & 1 ? "1" : "0");
        }
    }
}

void PlantLink::publishOutputs(std::uint16_t word, const QDateTime& time) {
    std::lock_guard lock(mutex_);
    if (outputs_ == word) {
        return;
    }
    outputs_ = word;
    publishRetainedLocked(topic(QStringLiteral("/do")),
                          plant_payloads::wordPayload(word, time, WordQuality::Good));
    for (int channel = 0; channel < 16; ++channel) {
        publishRetainedLocked(topic(QStringLiteral("/do/%1").arg(channel)),
                              (word >> channel) & 1 ? "1" : "0");
    }
}

void PlantLink::publishAlarmState(const QString& suffix, const QByteArray& payload) {
    std::lock_guard lock(mutex_);
    publishRetainedLocked(topic(suffix), payload);
}

void PlantLink::publishLink(LinkSide side, bool ok, const QString& text) {
    std::lock_guard lock(mutex_);
    publishRetainedLocked(topic(side == LinkSide::Input ? QStringLiteral("/link/input")
                                                        : QStringLiteral("/link/output")),
                          plant_payloads::linkPayload(ok, text));
}

void PlantLink::publishRetained(const QString& suffix, const QByteArray& payload) {
    std::lock_guard lock(mutex_);
    publishRetainedLocked(topic(suffix), payload);
}

bool PlantLink::isConnected() const {
    const std::lock_guard lock(mutex_);
    return connected_;
}

void PlantLink::publishPageLook(const QByteArray& config,
                                const std::map<QString, QByteArray>& pictures) {
    std::lock_guard lock(mutex_);
    publishRetainedLocked(topic(QStringLiteral("/config")), config);
    std::set<QString> named;
    for (const auto& [id, png] : pictures) {
        const QString pictureTopic = topic(QStringLiteral("/picture/")) + id;
        named.insert(pictureTopic);
        publishRetainedLocked(pictureTopic, png);
    }
    // An empty retained message removes the retained one at the broker. Going through the retained
    // map, the removal is also made up for at the next connect if the link is down now.
    for (const QString& old : pictureTopics_) {
        if (!named.contains(old)) {
            publishRetainedLocked(old, {});
        }
    }
    // Replaced under the same lock as the publishes, so that pictureSeen() knows these topics by
    // the time the broker sends them back.
    pictureTopics_ = std::move(named);
}

void PlantLink::pictureSeen(const QString& topicName, const QByteArray& payload) {
    std::lock_guard lock(mutex_);
    // The broker reports the clearing too, with an empty payload; without that test the station
    // would go on answering its own message. A topic named by publishPageLook() is left alone.
    if (!payload.isEmpty() && !pictureTopics_.contains(topicName) && connected_) {
        sendLocked(topicName, {}, true, nullptr);
    }
}

std::int64_t PlantLink::lastSeq() const {
    const std::lock_guard lock(mutex_);
    // The last event stored, which can lie below the last seq handed out when events were not
    // kept.
    return queue_.highestStored();
}

void PlantLink::noteReportWaiting(std::size_t count, std::int64_t sinceMs) {
    std::lock_guard lock(mutex_);
    queue_.numbering().noteReportWaiting({std::int64_t(count), sinceMs, 0});
}

std::size_t PlantLink::pendingEvents() const {
    std::lock_guard lock(mutex_);
    return queue_.pendingCount();
}

void PlantLink::publishRetainedLocked(const QString& topicName, const QByteArray& payload) {
    // The map holds the last value of each topic, and an unchanged value is not sent again. While
    // the link is down only the map is updated, so a reconnect sends the latest value and not the
    // ones between.
    auto [place, inserted] = retained_.try_emplace(topicName, payload);
    if (!inserted) {
        if (place->second == payload) {
            return;
        }
        place->second = payload;
    }
    if (connected_) {
        int mid = 0;
        sendLocked(topicName, payload, true, &mid);
        // Lets published() name the topic if the broker refuses it. The acknowledgement cannot be
        // handled before this entry exists, because published() waits for mutex_.
        statePublishes_.emplace(mid, topicName);
    }
}

void PlantLink::sendLocked(const QString& topicName, const QByteArray& payload, bool retain,
                           int* mid) {
    const QByteArray topicBytes = topicName.toUtf8();
    mosquitto_publish(client_, mid, topicBytes.constData(), int(payload.size()),
                      payload.constData(), 1, retain);
}

void PlantLink::handEventLocked(const EventQueue::Entry& entry) {
    // Entries must come in rising seq: handedUpTo_ takes the seq as it is, and published() works
    // out the acknowledgement mark from it and from handed_.
    int mid = 0;
    sendLocked(topic(QStringLiteral("/events")), entry.payload, false, &mid);
    inflight_.emplace(mid, entry.seq);
    handed_.insert(entry.seq);
    handedUpTo_ = entry.seq;
}

// Hands the client the pending events it does not have yet, in order, keeping at most
// kInflightWindow unacknowledged.
void PlantLink::sendPendingEventsLocked() {
    if (!connected_ || refusedRetryAt_ || inflight_.size() >= kInflightWindow ||
        handedUpTo_ >= queue_.highestStored()) {
        return;
    }
    // Fills only the free part of the window: with 97 events in flight at most 3 are read.
    const std::vector<EventQueue::Entry> next =
        queue_.pendingAfter(handedUpTo_, kInflightWindow - inflight_.size());
    for (const EventQueue::Entry& entry : next) {
        handEventLocked(entry);
    }
    if (next.empty()) {
        // Stored seqs above handedUpTo_ but no entry to read: the mark moves to the end, so that
        // the queue is not searched again for them at each call and new events can go out
        // directly.
        handedUpTo_ = queue_.highestStored();
    }
    if (const std::int64_t damaged = queue_.takeDamaged(); damaged > 0) {
        // Queued and not published here, because publishEvent() locks mutex_, which this thread
        // already holds.
        postLoss(damaged);
    }
}

// From the acknowledgement mark again, as after a connect.
void PlantLink::restartSendingLocked() {
    // An acknowledgement of an earlier sending that still arrives finds no entry in inflight_ and
    // is ignored. Events acknowledged above the mark, behind a refused one, are sent a second
    // time, so a receiver may see the same stream and seq twice.
    refusedRetryAt_.reset();
    inflight_.clear();
    handed_.clear();
    handedUpTo_ = queue_.acknowledgedUpTo();
    sendPendingEventsLocked();
}

// libmosquitto takes plain functions, so each of these passes on to the object given to
// mosquitto_new() and mosquitto_reinitialise().
void PlantLink::onConnect(mosquitto*, void* self, int result, int, const mqtt5__property*) {
    static_cast<PlantLink*>(self)->connected(result);
}

void PlantLink::onDisconnect(mosquitto*, void* self, int result, const mqtt5__property*) {
    static_cast<PlantLink*>(self)->disconnected(result);
}

void PlantLink::onPublish(mosquitto*, void* self, int mid, int reason, const mqtt5__property*) {
    static_cast<PlantLink*>(self)->published(mid, reason);
}

void PlantLink::onMessage(mosquitto*, void* self, const mosquitto_message* message,
                          const mqtt5__property*) {
    static_cast<PlantLink*>(self)->messageReceived(*message);
}

// libmosquitto says which part of a TLS check failed only in its log. Listened to during a
// connect only: it is called for every packet, with the client's locks held.
void PlantLink::onLog(mosquitto*, void* self, int, const char* text) {
    // Sets a flag and takes no lock: another thread may hold mutex_ and wait inside libmosquitto
    // for the client's locks, and waiting for mutex_ here would then stop both.
    if (std::strstr(text, "host name verification failed") != nullptr) {
        static_cast<PlantLink*>(self)->tlsHostMismatch_ = true;
    }
}

void PlantLink::connected(int result) {
    std::lock_guard lock(mutex_);
    connectAnswered_ = true;
    // An MQTT 5 broker refuses a version with the MQTT 5 reason code, an older one with the
    // connack code of MQTT 3.1.1, so both are accepted here.
    if (result != 0 && protocol_ == MQTT_PROTOCOL_V5 &&
        (result == MQTT_RC_UNSUPPORTED_PROTOCOL_VERSION ||
         result == CONNACK_REFUSED_PROTOCOL_VERSION)) {
        // Takes effect when networkLoop() configures the client for the next attempt; this
        // connection is given up.
        protocol_ = MQTT_PROTOCOL_V311;
        tell(QStringLiteral("Plant link %1: the broker does not speak MQTT 5; using MQTT 3.1.1, "
                            "under which a refused event cannot be told from a delivered one")
                 .arg(settings_.broker),
             NoticeKind::Information);
        mosquitto_disconnect(client_);
        return;
    }
    if (result != 0) {
        const QString reason =
            QString::fromUtf8(protocol_ == MQTT_PROTOCOL_V5 ? mosquitto_reason_string(result)
                                                            : mosquitto_connack_string(result));
        // The refusal stands as told until a login is accepted; the lost connection that follows
        // is no news.
        loginRefused_ = true;
        tellLinkLocked(
            QStringLiteral("Plant link %1: login refused: %2").arg(settings_.broker, reason),
            NoticeKind::Problem, true);
        return;
    }
    loginRefused_ = false;
    connected_ = true;
    connectedSinceLastTry_ = true;
    sendLocked(topic(QStringLiteral("/status")), kOnline, true, nullptr);
    // Sent whole because changes made while the link was down went only into the map, and the
    // broker may have lost its retained messages.
    for (const auto& [topicName, payload] : retained_) {
        int mid = 0;
        sendLocked(topicName, payload, true, &mid);
        statePublishes_.emplace(mid, topicName);
    }
    // What an earlier run left there arrives retained and is checked by pictureSeen.
    mosquitto_subscribe_v5(client_, nullptr,
                           topic(QStringLiteral("/picture/+")).toUtf8().constData(), 1, 0, nullptr);
    subscribeCommandsLocked({QStringLiteral("/do/+/set"), QStringLiteral("/op/+/do/+/set")});
    if (alarmChannels_ != 0) {
        subscribeCommandsLocked(kAlarmCommandFilters);
    }
    // Read before tellLinkLocked() sets linkTold_: a "connected" goes to the status line only if
    // an earlier state, such as a failure, was told.
    const bool wasTold = !linkTold_.isEmpty();
    tellLinkLocked(QStringLiteral("Plant link %1: connected").arg(settings_.broker),
                   NoticeKind::Recovery, wasTold);
    // Comes last, so the status and the retained state are handed to the client before the waiting
    // events.
    restartSendingLocked();
}

// A broker that follows MQTT 5 says why it dropped the connection; Mosquitto 2.0 closes it without
// a word when another client takes the id, which then shows as a lost connection.
void PlantLink::disconnected(int result) {
    std::lock_guard lock(mutex_);
    connected_ = false;
    if (result == MQTT_RC_SESSION_TAKEN_OVER) {
        sessionTakenOver_ = true;
    }
}

void PlantLink::published(int mid, int reason) {
    std::unique_lock lock(mutex_);
    if (mid == offlineMid_) {
        offlineAcknowledged_ = true;
        offlineDone_.notify_all();
        return;
    }
    // MQTT 5 reason codes from 0x80 up are failures; a lower one, such as "no matching
    // subscribers", still means the broker took the message.
    const bool refused = reason >= 0x80;
    QString refusedTopic;
    if (const auto state = statePublishes_.find(mid); state != statePublishes_.end()) {
        refusedTopic = state->second;
        statePublishes_.erase(state);
    }
    if (const auto event = inflight_.find(mid); event != inflight_.end()) {
        const std::int64_t seq = event->second;
        inflight_.erase(event);
        refusedTopic = topic(QStringLiteral("/events"));
        if (refused) {
            // It stays pending, holding the acknowledgement mark below it, and is tried again.
            refusedRetryAt_ = std::chrono::steady_clock::now() + kLastRetry;
        } else {
            handed_.erase(seq);
            // The mark stops below the oldest event still unacknowledged. With 5, 6 and 7 handed,
            // an answer for 6 gives mark 4, then one for 5 gives 6, and one for 7 empties the set
            // and gives 7.
            queue_.acknowledge(handed_.empty() ? handedUpTo_ : *handed_.begin() - 1);
            sendPendingEventsLocked();
        }
    }
    // Neither a state nor an event in flight: a status message, the clearing of a retained
    // message, or an id from before a restart of sending.
    if (refusedTopic.isEmpty()) {
        return;
    }
    // insert() and erase() tell whether the set changed, so a topic refused again and again is
    // told once. The recovery is told when the last refused topic has been accepted.
    if (refused && refusedTopics_.insert(refusedTopic).second) {
        tell(QStringLiteral("Plant link: the broker refuses %1: %2")
                 .arg(refusedTopic, QString::fromUtf8(mosquitto_reason_string(reason))));
    } else if (!refused && refusedTopics_.erase(refusedTopic) > 0 && refusedTopics_.empty()) {
        tell(QStringLiteral("Plant link %1: connected").arg(settings_.broker),
             NoticeKind::Recovery);
    }
}

void PlantLink::messageReceived(const mosquitto_message& message) {
    const QString topicName = QString::fromUtf8(message.topic);
    // Copied, because the message belongs to libmosquitto and the payload may be used later on
    // another thread.
    const QByteArray payload(static_cast<const char*>(message.payload), message.payloadlen);
    if (topicName.startsWith(topic(QStringLiteral("/picture/")))) {
        pictureSeen(topicName, payload);
        return;
    }
    if (!message.retain) {
        commandReceived(topicName, payload);
        return;
    }
    // An empty retained message is the broker telling that a retained one was cleared.
    if (payload.isEmpty()) {
        return;
    }
    tell(QStringLiteral("Plant link: ignored a retained command on %1 (commands must not be "
                        "retained)")
             .arg(topicName),
         NoticeKind::Information);
    // Locked only here, since pictureSeen() and the command handling take the lock themselves. The
    // empty retained message removes the command at the broker, so it does not arrive again at the
    // next connect.
    std::lock_guard lock(mutex_);
    sendLocked(topicName, QByteArray(), true, nullptr);
}

void PlantLink::commandReceived(const QString& topicName, const QByteArray& payload) {
    // Alarm topics are tried first; a true result means the topic was an alarm command, even one
    // that was ignored, and ends the handling here.
    if (alarmCommandReceived(topicName, payload)) {
        return;
    }
    const std::optional<plant_payloads::CommandTopic> command =
        plant_payloads::commandTopic(settings_.topicPrefix, topicName);
    const std::optional<bool> value = plant_payloads::commandValue(payload);
    QString refusal;
    if (!command) {
        refusal = QStringLiteral("no channel 0..15");
    } else if (!value) {
        refusal = QStringLiteral("payload is not 1 or 0");
    } else if (((commandChannels_ >> command->channel) & 1) == 0) {
        refusal = QStringLiteral("channel %1 is not a manual channel").arg(command->channel);
    }
    // An empty `refusal` means all checks passed, so `command` and `value` both hold something
    // below. A refusal goes to stderr only and not to the status line.
    if (!refusal.isEmpty()) {
        printLine(QStringLiteral("plant link %1: command %2 \"%3\" ignored: %4")
                      .arg(settings_.broker, topicName, quotedPayload(payload), refusal));
        return;
    }
    // The caller is the network thread; the queued call runs the hook on the thread of
    // hookContext_, after what was posted there before.
    QMetaObject::invokeMethod(
        hookContext_.get(),
        [this, channel = command->channel, on = *value, by = command->by] {
            hooks_.command(channel, on, by);
        },
        Qt::QueuedConnection);
}

bool PlantLink::alarmCommandReceived(const QString& topicName, const QByteArray& payload) {
    const std::optional<plant_payloads::AlarmCommandTopic> command =
        plant_payloads::alarmCommandTopic(settings_.topicPrefix, topicName);
    if (!command) {
        return false;
    }
    bool alarmChannel = false;
    {
        // Held for the look at the mask only; the payload is not checked here and goes to the hook
        // as it came.
        std::lock_guard lock(mutex_);
        alarmChannel = ((alarmChannels_ >> command->channel) & 1) != 0;
    }
    if (!alarmChannel) {
        printLine(QStringLiteral("plant link %1: command %2 \"%3\" ignored: channel %4 is not an "
                                 "alarm channel")
                      .arg(settings_.broker, topicName, quotedPayload(payload))
                      .arg(command->channel));
        return true;
    }
    QMetaObject::invokeMethod(
        hookContext_.get(),
        [this, command = *command, payload] { hooks_.alarmCommand(command, payload); },
        Qt::QueuedConnection);
    return true;
}

// Trouble is told at once; its end once the file has taken every write for a while, so that a
// disk that is just full (a page freed now and then) is not told a dozen times a minute.
void PlantLink::tellQueueStateLocked() {
    const QString& numberingTrouble = queue_.numbering().trouble();
    // Compared by text, so a change from one cause to another is told as well, and unlike the
    // queue's recovery below the numbering's is told without a delay.
    if (numberingTrouble != numberingTroubleTold_) {
        tell(numberingTrouble.isEmpty()
                 ? QStringLiteral("Plant link: the numbering file %1 is written again")
                       .arg(queue_.numbering().path())
                 : QStringLiteral("Plant link: the numbering file cannot be written (%1)")
                       .arg(numberingTrouble));
        numberingTroubleTold_ = numberingTrouble;
    }
    const QString& trouble = queue_.trouble();
    const auto now = std::chrono::steady_clock::now();
    if (!trouble.isEmpty()) {
        queueWritableSince_.reset();
        if (queueTroubleTold_.isEmpty()) {
            queueTroubleTold_ = trouble;
            tell(QStringLiteral("Plant link: the event queue cannot be written (%1); events wait "
                                "in memory")
                     .arg(trouble));
        }
        return;
    }
    if (queueTroubleTold_.isEmpty()) {
        return;
    }
    if (!queueWritableSince_) {
        // Starts the clock at the first call without trouble. If trouble ends at 10 s, returns at
        // 12 s and ends at 13 s, the recovery is told at about 18 s. syncLoop() calls this even
        // when no event comes.
        queueWritableSince_ = now;
    }
    if (now - *queueWritableSince_ >= kQueueWritableAgainAfter) {
        queueTroubleTold_.clear();
        queueWritableSince_.reset();
        tell(QStringLiteral("Plant link: the event queue %1 is written again").arg(queue_.path()),
             NoticeKind::Recovery);
    }
}

// The link's state, told once until it changes: on stderr always, on the status line when
// `onStatusLine` (a first "connected" is no news there).
void PlantLink::tellLinkLocked(const QString& text, NoticeKind kind, bool onStatusLine) {
    // Only the text is compared, so an attempt that fails for the same reason as the last one
    // stays quiet.
    if (text == linkTold_) {
        return;
    }
    linkTold_ = text;
    if (onStatusLine) {
        tell(text, kind);
    } else {
        printLine(text);
    }
}

void PlantLink::tell(const QString& text, NoticeKind kind) {
    // Queued even when called on the same thread, so the hook runs without mutex_ held. Qt drops
    // calls still queued for an object when it is destroyed, so `this` is not used after
    // hookContext_ is gone.
    QMetaObject::invokeMethod(
        hookContext_.get(), [this, text, kind] { hooks_.statusLine(text, kind); },
        Qt::QueuedConnection);
}

// Told, and written as report entries of kind "loss" from the window thread, after what came
// before: the events and report entries that waited in memory when the last run ended.
void PlantLink::postEndedWaiting() {
    const std::optional<Numbering>& previous = queue_.numbering().previous();
    const auto localTime = [](std::int64_t ms) {
        return QDateTime::fromMSecsSinceEpoch(ms).toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
    };
    if (const std::optional<EventQueue::EndedWaiting>& waiting = queue_.endedWaiting()) {
        PlantEvent loss;
        loss.kind = EventKind::Loss;
        loss.loss.lostStream = previous->stream;
        loss.loss.lostAfterSeq = waiting->afterSeq;
        loss.loss.lostSince = QDateTime::fromMSecsSinceEpoch(waiting->sinceMs, Qt::UTC);
        // An inferred loss has no count, so only the stream, the seq and the time are given;
        // otherwise the count is entered and worded as a minimum.
        if (waiting->inferred) {
            loss.text = QStringLiteral(
                            "Plant link: the station ended while its disk refused "
                            "writes; its events of stream %1 after seq %2 and the report "
                            "entries made after %3 may be lost")
                            .arg(previous->stream)
                            .arg(waiting->afterSeq)
                            .arg(localTime(waiting->sinceMs));
        } else {
            loss.count = waiting->count;
            loss.text = QStringLiteral(
                            "Plant link: the station ended while at least %1 events "
                            "waited in memory since %2 (its disk refused them); they are lost")
                            .arg(waiting->count)
                            .arg(localTime(waiting->sinceMs));
        }
        postEntry(loss);
    }
    if (const Numbering::Backlog& report = queue_.endedReportWaiting(); report.count > 0) {
        PlantEvent loss;
        loss.kind = EventKind::Loss;
        loss.count = report.count;
        loss.text = QStringLiteral(
                        "Report: the station ended while %1 report entries waited in "
                        "memory since %2 (its disk refused them); they are lost")
                        .arg(report.count)
                        .arg(localTime(report.sinceMs));
        postEntry(loss);
    }
}

void PlantLink::postEntry(const PlantEvent& event) {
    tell(event.text);
    QMetaObject::invokeMethod(
        hookContext_.get(),
        [this, event] {
            PlantEvent entry = event;
            // Stamped when the call runs and not when it is posted, so the time agrees with the
            // entry's place behind what came before. Without a reportEntry hook the entry goes out
            // as an event.
            entry.time = QDateTime::currentDateTimeUtc();
            if (hooks_.reportEntry) {
                hooks_.reportEntry(entry);
            } else {
                publishEvent(entry);
            }
        },
        Qt::QueuedConnection);
}

// Told, and published as an event of kind "loss" from the window thread, after what came before.
void PlantLink::postLoss(std::int64_t count) {
    const QString text =
        QStringLiteral("Plant link: %1 queued events were damaged and are lost").arg(count);
    tell(text);
    // The lambda runs later and without mutex_, so publishEvent() can take it, even though
    // sendPendingEventsLocked() posts this with the mutex held.
    QMetaObject::invokeMethod(
        hookContext_.get(),
        [this, text, count] {
            PlantEvent loss;
            loss.kind = EventKind::Loss;
            loss.text = text;
            loss.time = QDateTime::currentDateTimeUtc();
            loss.count = count;
            publishEvent(loss);
        },
        Qt::QueuedConnection);
}

void PlantLink::syncLoop() {
    std::unique_lock lock(mutex_);
    while (!stopping_) {
        // No predicate: each wake, by time, by the destructor or without cause, simply makes one
        // pass. The wait releases mutex_.
        wake_.wait_for(lock, kSyncPeriod);
        // The state is collected under the lock, the files are written without it, and the result
        // is entered under it again, so a slow disk does not hold up publishEvent().
        EventQueue::Sync work = queue_.prepareSync();
        tellQueueStateLocked();
        lock.unlock();
        queue_.sync(work);
        lock.lock();
        queue_.finishSync(work);
        // P/recent at most once a sync: rebuilt at every event it would cost a burst more than
        // the events themselves.
        if (std::exchange(recentChanged_, false)) {
            const QString recentTopic = topic(QStringLiteral("/recent"));
            // The length of the topic in bytes counts towards the packet limit, so it is taken
            // into account before the payload is built.
            publishRetainedLocked(
                recentTopic, web_payloads::recentPayload(
                                 {recent_.begin(), recent_.end()},
                                 web_payloads::payloadBytesWithin(web_payloads::kPagePacketBytes,
                                                                  recentTopic.toUtf8().size())));
        }
        // Events that waited in memory may be in the file now; a connected link sends on.
        sendPendingEventsLocked();
    }
}
