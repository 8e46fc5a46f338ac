/*
 * Keeps a station connected to an MQTT broker and carries events, input and output words and link
 * states to it, and switching commands back. Events pass through queue_ on disk and leave it on
 * the broker's acknowledgement; states live in retained_, one latest payload per topic, and are
 * sent again after each connect. start() launches the network thread, which connects, runs the
 * client's callbacks and retries; a second thread syncs the queue file. mutex_ guards what these
 * threads share with the publishing callers. Command channels have to be set before start(), and
 * status texts and commands from the network thread are queued to the thread that built the
 * object.
 */
#include "plantlink/plant_link.h"

#include "platform/paths.h"
#include "platform/station_error.h"

#include <mosquitto.h>

#include <QFile>
#include <QMetaObject>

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
constexpr int kInflightWindow = 100;
constexpr int kKeepAliveSeconds = 10;
constexpr int kLoopTimeoutMs = 1000;
constexpr int kConnectSliceMs = 100;
// With slices of 100 ms this gives each address of the broker 10 seconds to answer. The slice, not
// the total, bounds how long a stop waits in poll().
constexpr int kConnectTimeoutSlices = 100;
constexpr std::chrono::seconds kFirstRetry(1);
constexpr std::chrono::seconds kLastRetry(30);
constexpr auto kSyncPeriod = std::chrono::seconds(1);
constexpr auto kOfflineWait = std::chrono::seconds(1);

// Both go out retained on the status topic. The will and the destructor use the same offline text,
// so a subscriber sees one value whether the station crashed or stopped.
const QByteArray kOnline = "online";
const QByteArray kOffline = "offline";

void initialiseLibraryOnce() {
    // A local static is initialised once even when several threads arrive together, and the
    // library has to be initialised before any client is made.
    static const int initialised = mosquitto_lib_init();
    (void)initialised;
}

// At most 32 bytes of an outside payload, control and non-ASCII bytes as \xHH.
QString quotedPayload(const QByteArray& payload) {
    QString text;
    for (const char byte : payload.left(32)) {
        const auto value = static_cast<unsigned char>(byte);
        // The backslash is escaped too, so an escape in the log cannot be confused with typed
        // text: a line feed becomes \x0a, a backslash \x5c. 32 bytes give at most 128 characters.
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
    // A file with CR LF line ends leaves the CR behind after the cut at LF, and it would otherwise
    // count as part of the password.
    if (line.endsWith('\r')) {
        line.chop(1);
    }
    return QString::fromUtf8(line);
}

void printLine(const QString& line) {
    // The text goes in as an argument, not as the format, so a percent sign in a path or broker
    // name is printed as it is.
    std::fprintf(stderr, "quorvanta: %s\n", qPrintable(line));
}

}  // namespace

QString unreadableFileText(const PlantLinkSettings& settings, const QString& file,
                           const QString& path) {
    // The three texts are put in by one arg() call, so a path that itself contains %1 is not
    // expanded again.
    return QStringLiteral("Plant link %1: %2 %3 cannot be read; events wait in the queue")
        .arg(settings.broker, file, path);
}

// Opening the queue comes first and may throw StationError. An unreadable password or CA file does
// not throw: it is kept in cannotConnect_, so events are still stored while start() declines to
// connect.
PlantLink::PlantLink(const PlantLinkSettings& settings, const QString& queuePath, Hooks hooks,
                     std::int64_t queueCapacity)
    : settings_(settings),
      hooks_(std::move(hooks)),
      hookContext_(std::make_unique<QObject>()),
      queue_(queuePath, queueCapacity) {
    initialiseLibraryOnce();
    // The clean session (true) means the broker remembers neither subscriptions nor messages
    // between connections; connected() and the queue restore both. The last argument comes back to
    // the static callbacks as self.
    client_ = mosquitto_new(settings_.clientId.toUtf8().constData(), true, this);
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
    // The client is configured even after a password failure, but that earlier text is kept as the
    // one to report.
    if (configureClient() != MOSQ_ERR_SUCCESS && cannotConnect_.isEmpty()) {
        cannotConnect_ = unreadableFileText(settings_, QStringLiteral("CA file"), settings_.caFile);
    }
    // Started last: a throw from the constructor with a running thread member would end the
    // process. It runs even when no connection is possible, because queued events still need to
    // reach the disk.
    syncer_ = std::thread([this] { syncLoop(); });
}

// Runs for the first client and again after every mosquitto_reinitialise, which wipes callbacks,
// will, login and TLS settings. Anything else set on the client belongs here too, or it is lost at
// the first retry.
int PlantLink::configureClient() {
    mosquitto_connect_callback_set(client_, &PlantLink::onConnect);
    mosquitto_disconnect_callback_set(client_, &PlantLink::onDisconnect);
    mosquitto_publish_callback_set(client_, &PlantLink::onPublish);
    mosquitto_message_callback_set(client_, &PlantLink::onMessage);
    // The extra 64 leave room beside the 100 events for the other QoS 1 messages. A connect sends
    // up to 37 of them: one status, two words, 32 channel bits and two link states.
    mosquitto_max_inflight_messages_set(client_, kInflightWindow + 64);
    // Tells the library that other threads publish on this client while networkLoop drives it.
    mosquitto_threaded_set(client_, true);
    const QByteArray statusTopic = topic(QStringLiteral("/status")).toUtf8();
    // The will has to be set before connecting; the broker publishes it by itself when the
    // connection drops without a proper disconnect.
    mosquitto_will_set(client_, statusTopic.constData(), int(kOffline.size()), kOffline.constData(),
                       1, true);
    if (!settings_.user.isEmpty()) {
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

// Stops in a fixed order: say offline, set stopping_, disconnect, join both threads, then free the
// client they use. What was acknowledged last is written by the queue's own destructor afterwards.
PlantLink::~PlantLink() {
    {
        std::unique_lock lock(mutex_);
        if (connected_) {
            // A proper disconnect makes the broker discard the will, so offline has to be
            // published here explicitly.
            sendLocked(topic(QStringLiteral("/status")), kOffline, true, &offlineMid_);
            // The wait releases mutex_, which acknowledged() needs to report the message as
            // delivered. A silent broker delays the exit by one second at most.
            offlineDone_.wait_for(lock, kOfflineWait, [this] { return offlineAcknowledged_; });
        }
        stopping_ = true;
    }
    wake_.notify_all();
    {
        // networkLoop reinitialises the client under this mutex, so the disconnect cannot land in
        // the middle of that.
        std::lock_guard lock(mutex_);
        mosquitto_disconnect(client_);
    }
    // The thread exists only if start() got past its cannotConnect_ check.
    if (network_.joinable()) {
        network_.join();
    }
    syncer_.join();
    mosquitto_destroy(client_);
}

void PlantLink::setCommandChannels(std::uint16_t channels) {
    // Bit n admits commands for channel n: 0x0005 admits channels 0 and 2. No lock is taken here
    // or in commandReceived; creating the thread in start() makes a mask set earlier visible to
    // it.
    commandChannels_ = channels;
}

void PlantLink::start() {
    if (!cannotConnect_.isEmpty()) {
        printLine(cannotConnect_);
        hooks_.statusLine(cannotConnect_);
        return;
    }
    network_ = std::thread([this] { networkLoop(); });
}

// Each attempt after the first starts from a fresh client: what the old one had in flight is
// handed over again from the queue, in order, rather than resent by the client after events
// handed over since.
void PlantLink::networkLoop() {
    const QByteArray host = settings_.host.toUtf8();
    std::chrono::seconds delay = kFirstRetry;
    for (;;) {
        int result = MOSQ_ERR_ERRNO;
        // brokerAnswers leaves this value alone when the time runs out, so a silent broker is
        // reported as a timeout.
        int error = ETIMEDOUT;
        if (brokerAnswers(host, &error)) {
            result =
                mosquitto_connect(client_, host.constData(), settings_.port, kKeepAliveSeconds);
            error = errno;
        }
        if (result == MOSQ_ERR_SUCCESS) {
            // The callbacks run inside this call and lock mutex_ themselves, so it must not be
            // held here. The loop ends when the connection is lost or the destructor disconnects.
            while ((result = mosquitto_loop(client_, kLoopTimeoutMs, 1)) == MOSQ_ERR_SUCCESS) {
            }
        }
        // Held to the end of the round except during the wait, so no publisher touches the client
        // while it is being reinitialised.
        std::unique_lock lock(mutex_);
        if (stopping_) {
            return;
        }
        // Waits run 1, 2, 4, 8, 16 and then 30 seconds. Only an accepted login starts them over,
        // so a broker that keeps refusing is asked ever less often.
        if (connectedSinceLastTry_) {
            delay = kFirstRetry;
        }
        connected_ = false;
        connectedSinceLastTry_ = false;
        // One report per outage, not one per attempt. connected() clears the flag on success and
        // sets it on a refused login, which it reports itself.
        if (!outageTold_) {
            outageTold_ = true;
            const QString reason = result == MOSQ_ERR_ERRNO
                                       ? QString::fromLocal8Bit(std::strerror(error))
                                       : QString::fromUtf8(mosquitto_strerror(result));
            printLine(QStringLiteral("plant link %1: not connected (%2); trying again")
                          .arg(settings_.broker, reason));
            // A certificate the CA file does not vouch for needs someone to act, like a login.
            if (result == MOSQ_ERR_TLS) {
                postStatus(QStringLiteral("Plant link %1: TLS handshake failed (check the CA file)")
                               .arg(settings_.broker));
            }
        }
        wake_.wait_for(lock, delay, [this] { return stopping_.load(); });
        if (stopping_) {
            return;
        }
        delay = std::min(delay * 2, kLastRetry);
        mosquitto_reinitialise(client_, settings_.clientId.toUtf8().constData(), true, this);
        configureClient();
        // Message ids of the old client mean nothing to the new one. With handedUpTo_ at 0 the
        // next hand-over starts at the oldest pending event, so an event whose acknowledgement was
        // lost can reach the broker twice.
        inflight_.clear();
        handedUpTo_ = 0;
    }
}

// A TCP connection to the broker, tried without blocking so that the station's exit need not
// wait for the system's connect timeout (minutes, for a broker behind a firewall that drops).
bool PlantLink::brokerAnswers(const QByteArray& host, int* error) {
    // Runs without mutex_, so publishers go on meanwhile. The socket is only a probe and is closed
    // again; mosquitto_connect opens its own. The address family is left open, so IPv4 and IPv6
    // addresses are tried in turn until one answers.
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
            // POLLOUT reports the end of the attempt, whether it worked or not; SO_ERROR tells
            // which, with 0 for connected and, say, ECONNREFUSED for a closed port.
            pollfd waiting{fd, POLLOUT, 0};
            // stopping_ is read before each slice, so a stop is noticed within about 100 ms
            // instead of after the full 10 seconds.
            for (int slice = 0; slice < kConnectTimeoutSlices && !stopping_; ++slice) {
                if (::poll(&waiting, 1, kConnectSliceMs) > 0) {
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

// Stores the event first and sends it second. While offline, or with the window full, it just
// stays in the queue until connected() or acknowledged() hands it over.
void PlantLink::publishEvent(const PlantEvent& event) {
    bool showFull = false;
    {
        std::lock_guard lock(mutex_);
        // The number is used up even when the queue refuses the event, so the next stored event
        // shows a gap.
        const std::int64_t seq = queue_.takeSeq();
        if (queue_.append(seq, plant_payloads::eventPayload(seq, event))) {
            // Once an event fits again, a later full queue is reported anew; until then the notice
            // appears once.
            queueFullShown_ = false;
            sendPendingEventsLocked();
        } else if (!queueFullShown_) {
            queueFullShown_ = showFull = true;
        }
    }
    if (showFull) {
        const QString text =
            QStringLiteral(
                "Plant link %1: event queue full, new events are not kept for the broker")
                .arg(settings_.broker);
        printLine(text);
        // Called directly on the caller's thread and after mutex_ is released, so the hook may
        // call back into this object.
        hooks_.statusLine(text);
    }
}

void PlantLink::publishInputs(std::optional<std::uint16_t> word, WordQuality quality,
                              const QDateTime& time) {
    std::lock_guard lock(mutex_);
    const InputsState inputs{word, quality};
    // The time is not compared: an unchanged word and quality send nothing, and the broker keeps
    // the time of the last change.
    if (inputs_ == inputs) {
        return;
    }
    inputs_ = inputs;
    publishRetainedLocked(topic(QStringLiteral("/di")),
                          plant_payloads::wordPayload(word, time, quality));
    // Without a word the channel topics keep their last values; the quality in the word's own
    // payload tells that they are not current.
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

void PlantLink::publishLink(LinkSide side, bool ok, const QString& text) {
    std::lock_guard lock(mutex_);
    publishRetainedLocked(topic(side == LinkSide::Input ? QStringLiteral("/link/input")
                                                        : QStringLiteral("/link/output")),
                          plant_payloads::linkPayload(ok, text));
}

std::size_t PlantLink::pendingEvents() const {
    std::lock_guard lock(mutex_);
    // Includes events already handed to the client but not yet acknowledged.
    return queue_.pending().size();
}

void PlantLink::publishRetainedLocked(const QString& topicName, const QByteArray& payload) {
    // try_emplace leaves an existing entry as it is, so the old payload can be compared. An equal
    // one is dropped; when one input changes, only the word and that channel's topic go out.
    auto [place, inserted] = retained_.try_emplace(topicName, payload);
    if (!inserted) {
        if (place->second == payload) {
            return;
        }
        place->second = payload;
    }
    // Offline, storing is enough: connected() sends the whole map.
    if (connected_) {
        sendLocked(topicName, payload, true, nullptr);
    }
}

void PlantLink::sendLocked(const QString& topicName, const QByteArray& payload, bool retain,
                           int* mid) {
    const QByteArray topicBytes = topicName.toUtf8();
    // QoS 1, so each message is acknowledged by its id. The library copies topic and payload,
    // which lets the temporaries end with this call.
    mosquitto_publish(client_, mid, topicBytes.constData(), int(payload.size()),
                      payload.constData(), 1, retain);
}

// Hands the client the pending events it does not have yet, in order, keeping at most
// kInflightWindow unacknowledged.
void PlantLink::sendPendingEventsLocked() {
    if (!connected_) {
        return;
    }
    const auto& pending = queue_.pending();
    // Finds the first event above handedUpTo_: with 5, 6 and 7 pending and 6 handed over, it
    // starts at 7.
    auto next = std::upper_bound(
        pending.begin(), pending.end(), handedUpTo_,
        [](std::int64_t seq, const EventQueue::Entry& entry) { return seq < entry.seq; });
    const QString eventsTopic = topic(QStringLiteral("/events"));
    for (; next != pending.end() && inflight_.size() < kInflightWindow; ++next) {
        int mid = 0;
        sendLocked(eventsTopic, next->payload, false, &mid);
        // The caller holds mutex_, so even a very quick acknowledgement waits until the id is
        // recorded here.
        inflight_.emplace(mid, next->seq);
        handedUpTo_ = next->seq;
    }
}

void PlantLink::onConnect(mosquitto*, void* self, int result) {
    static_cast<PlantLink*>(self)->connected(result);
}

void PlantLink::onDisconnect(mosquitto*, void* self, int result) {
    static_cast<PlantLink*>(self)->disconnected(result);
}

void PlantLink::onPublish(mosquitto*, void* self, int mid) {
    static_cast<PlantLink*>(self)->acknowledged(mid);
}

void PlantLink::onMessage(mosquitto*, void* self, const mosquitto_message* message) {
    // Topic and payload are copied because the library frees the message after the callback
    // returns.
    static_cast<PlantLink*>(self)->commandReceived(
        QString::fromUtf8(message->topic),
        QByteArray(static_cast<const char*>(message->payload), message->payloadlen));
}

void PlantLink::connected(int result) {
    bool changed = false;
    {
        std::lock_guard lock(mutex_);
        // A retry that is refused for the same reason stays quiet. Success stores 0, so a refusal
        // after it is reported again.
        changed = result != refusedWith_;
        refusedWith_ = result;
        outageTold_ = result != 0;
        if (result == 0) {
            connected_ = true;
            connectedSinceLastTry_ = true;
            // Replaces the retained offline that the will or an earlier stop left at the broker.
            sendLocked(topic(QStringLiteral("/status")), kOnline, true, nullptr);
            for (const auto& [topicName, payload] : retained_) {
                sendLocked(topicName, payload, true, nullptr);
            }
            if (settings_.commands) {
                // The plus sign stands for one topic level, here the channel number. The clean
                // session forgets subscriptions, so this is repeated on every connect.
                const QByteArray commands = topic(QStringLiteral("/do/+/set")).toUtf8();
                mosquitto_subscribe(client_, nullptr, commands.constData(), 1);
            }
            sendPendingEventsLocked();
        }
    }
    if (result == 0) {
        printLine(QStringLiteral("plant link %1: connected").arg(settings_.broker));
    } else if (changed) {
        const QString text =
            QStringLiteral("Plant link %1: login refused: %2")
                .arg(settings_.broker, QString::fromUtf8(mosquitto_connack_string(result)));
        printLine(text);
        postStatus(text);
    }
}

void PlantLink::disconnected(int) {
    std::lock_guard lock(mutex_);
    // From here publishers only store; clearing the window and retrying are left to networkLoop.
    connected_ = false;
}

void PlantLink::acknowledged(int mid) {
    std::unique_lock lock(mutex_);
    if (mid == offlineMid_) {
        offlineAcknowledged_ = true;
        offlineDone_.notify_all();
        return;
    }
    const auto event = inflight_.find(mid);
    // Status and retained messages are acknowledged too, but only events are recorded in
    // inflight_.
    if (event == inflight_.end()) {
        return;
    }
    const std::int64_t seq = event->second;
    inflight_.erase(event);
    try {
        queue_.acknowledge(seq);
    } catch (const StationError& error) {
        lock.unlock();
        printLine(error.message());
        postStatus(QStringLiteral("Plant link: ") + error.message());
        return;
    }
    // The acknowledged event freed a place in the window, so the next pending one can follow.
    sendPendingEventsLocked();
}

void PlantLink::commandReceived(const QString& topicName, const QByteArray& payload) {
    const std::optional<int> channel =
        plant_payloads::commandChannel(settings_.topicPrefix, topicName);
    const std::optional<bool> value = plant_payloads::commandValue(payload);
    QString refusal;
    if (!channel) {
        refusal = QStringLiteral("no channel 0..15");
    } else if (!value) {
        refusal = QStringLiteral("payload is not 1 or 0");
    } else if (((commandChannels_ >> *channel) & 1) == 0) {
        refusal = QStringLiteral("channel %1 is not a manual channel").arg(*channel);
    }
    if (!refusal.isEmpty()) {
        printLine(QStringLiteral("plant link %1: command %2 \"%3\" ignored: %4")
                      .arg(settings_.broker, topicName, quotedPayload(payload), refusal));
        return;
    }
    // Runs on the network thread, so the hook is queued to the thread hookContext_ belongs to.
    // Destroying that object discards calls still waiting, so none runs with a dead this.
    QMetaObject::invokeMethod(
        hookContext_.get(),
        [this, channel = *channel, on = *value] { hooks_.command(channel, on); },
        Qt::QueuedConnection);
}

void PlantLink::postStatus(const QString& text) {
    // Being queued, this never enters the hook directly, so callers may hold mutex_.
    QMetaObject::invokeMethod(
        hookContext_.get(), [this, text] { hooks_.statusLine(text); }, Qt::QueuedConnection);
}

void PlantLink::syncLoop() {
    std::unique_lock lock(mutex_);
    while (!stopping_) {
        // No condition is checked, since an early wake only syncs sooner. The destructor's notify
        // leads to one last pass before the loop ends.
        wake_.wait_for(lock, kSyncPeriod);
        int fd = -1;
        try {
            fd = queue_.takeUnsyncedDescriptor();
        } catch (const StationError& error) {
            // A failed write leaves the acknowledgements marked as unwritten, so the next period
            // tries them again.
            printLine(error.message());
            postStatus(QStringLiteral("Plant link: ") + error.message());
        }
        if (fd >= 0) {
            // A disk sync can be slow, so publishers are let in meanwhile. The duplicate
            // descriptor stays valid even if the queue compacts and closes its own.
            lock.unlock();
            ::fdatasync(fd);
            ::close(fd);
            lock.lock();
        }
    }
}
