#pragma once

#include "model/event_kind.h"
#include "model/plant_link_settings.h"
#include "plantlink/event_queue.h"
#include "plantlink/plant_payloads.h"

#include <QObject>
#include <QString>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <thread>
#include <unordered_map>

struct mosquitto;
struct mosquitto_message;
struct mqtt5__property;

// What the station tells when the password or CA file (`file`) at `path` cannot be read.
QString unreadableFileText(const PlantLinkSettings& settings, const QString& file,
                           const QString& path);

// The client id the link uses: the workbook's, or the default with the random suffix kept with
// the station folder.
QString effectiveClientId(const PlantLinkSettings& settings, const QString& suffix);
// The same for the station whose queue is at `queuePath`, read without writing anything; before
// the folder has its numbering, the suffix is told as to be made at the first start.
QString stationClientId(const PlantLinkSettings& settings, const QString& queuePath);

// The loss event that begins stream `stream` when the numbering could not go on in the one
// before (`change`).
PlantEvent streamChangeLoss(const StreamChange& change, const QString& stream,
                            const QDateTime& time);

// What the link speaks, as --check tells it.
inline const QString kPlantLinkProtocol =
    QStringLiteral("MQTT 5 (3.1.1 with a broker that does not speak 5)");

// The station as an MQTT 5 publisher: events through the on-disk queue, retained state topics
// republished on every connect, output commands for manual channels. The client runs on a thread
// of its own, which resolves the broker's name, connects, and reconnects with a back-off of 1 s
// doubling to 5 s, with jitter; a second thread syncs the queue file every 200 ms while events
// flow. The publish calls come from the window thread and never wait on the network. The hooks
// run on the thread that made the PlantLink.
class PlantLink {
  public:
    struct Hooks {
        // The station's status line, which also puts the text on standard error.
        std::function<void(const QString& text, NoticeKind kind)> statusLine;
        // An output command; `by` is "plant link" or "plant link <user>".
        std::function<void(int channel, bool on, const QString& by)> command;
        // An alarm command for an alarm channel, its payload as it came.
        std::function<void(const plant_payloads::AlarmCommandTopic& command,
                           const QByteArray& payload)>
            alarmCommand = [](const plant_payloads::AlarmCommandTopic&, const QByteArray&) {};
        // A report entry of the link's own (what the last run lost when it ended), which the
        // station writes and publishes as its event; without it the event is only published.
        std::function<void(const PlantEvent& event)> reportEntry = {};
        // Every event as it is numbered, on the thread that publishes it, before it is queued.
        std::function<void(const EventNumber& number, const PlantEvent& event)> numbered =
            [](const EventNumber&, const PlantEvent&) {};
    };
    enum class LinkSide { Input, Output };

    static constexpr std::int64_t kDefaultQueueCapacity = 64 << 20;
    static constexpr std::size_t kRecentEvents = 100;

    // `queuePath` is a local file path; the numbering goes beside it. Reads the password file
    // and opens the queue; trouble with either is told and the station runs on.
    PlantLink(const PlantLinkSettings& settings, const QString& queuePath, Hooks hooks,
              std::int64_t queueCapacity = kDefaultQueueCapacity);
    // A clean exit: "offline" on the status topic, then the connection is closed.
    ~PlantLink();
    PlantLink(const PlantLink&) = delete;
    PlantLink& operator=(const PlantLink&) = delete;

    const QString& clientId() const { return clientId_; }

    // Output commands are accepted for the channels whose bit is set (the manual ones).
    void setCommandChannels(std::uint16_t channels);
    // Alarm commands are accepted for the channels whose bit is set (the alarm channels).
    void setAlarmChannels(std::uint16_t channels);
    // Starts connecting, in the background. A password or CA file that cannot be read is told on
    // the status line and stderr instead; the station runs on and the events wait in the queue.
    void start();

    void publishEvent(const PlantEvent& event);
    // The retained state topics; each is sent only when what it says changed.
    void publishInputs(std::optional<std::uint16_t> word, WordQuality quality,
                       const QDateTime& time);
    void publishOutputs(std::uint16_t word, const QDateTime& time);
    void publishLink(LinkSide side, bool ok, const QString& text);
    // A retained state topic of the alarm layer: "/alarm/N" or "/alarms" under the prefix.
    void publishAlarmState(const QString& suffix, const QByteArray& payload);
    // Any retained topic under the prefix (`suffix` begins with '/'), sent on every connect and
    // when its payload changes; an empty payload clears the topic on the broker.
    void publishRetained(const QString& suffix, const QByteArray& payload);
    // For the plant's web page: P/config and P/picture/<id>, retained. A picture topic no longer
    // named, by this run or an earlier one, is cleared.
    void publishPageLook(const QByteArray& config, const std::map<QString, QByteArray>& pictures);

    // The report's entries that wait in memory, and since when: what the next start tells as lost
    // if the station ends before they are written.
    void noteReportWaiting(std::size_t count, std::int64_t sinceMs);

    std::size_t pendingEvents() const;
    // Whether the broker has the station's connection now.
    bool isConnected() const;
    // The seq of the last event queued, in this run or before; 0 when none ever was.
    std::int64_t lastSeq() const;

  private:
    static void onConnect(mosquitto* client, void* self, int result, int flags,
                          const mqtt5__property* properties);
    static void onDisconnect(mosquitto* client, void* self, int result,
                             const mqtt5__property* properties);
    static void onPublish(mosquitto* client, void* self, int mid, int reason,
                          const mqtt5__property* properties);
    static void onMessage(mosquitto* client, void* self, const mosquitto_message* message,
                          const mqtt5__property* properties);
    static void onLog(mosquitto* client, void* self, int level, const char* text);

    // Callbacks, protocol, will, login and TLS; the result of the TLS setting.
    int configureClient();
    void connected(int result);
    void disconnected(int result);
    void published(int mid, int reason);
    void messageReceived(const mosquitto_message& message);
    // A retained picture on the broker that no channel names any more is cleared.
    void pictureSeen(const QString& topic, const QByteArray& payload);
    void commandReceived(const QString& topic, const QByteArray& payload);
    // True when the topic is an alarm command, handed on or refused.
    bool alarmCommandReceived(const QString& topic, const QByteArray& payload);

    // With mutex_ held.
    void publishRetainedLocked(const QString& topic, const QByteArray& payload);
    void sendLocked(const QString& topic, const QByteArray& payload, bool retain, int* mid);
    void sendPendingEventsLocked();
    void subscribeCommandsLocked(const QStringList& filters);
    void handEventLocked(const EventQueue::Entry& entry);
    void queueEventLocked(const EventNumbering::Number& number, const PlantEvent& event);
    void restartSendingLocked();
    // The queue's trouble (or its end) and damage found in it, told once each.
    void tellQueueStateLocked();
    void tellLinkLocked(const QString& text, NoticeKind kind, bool onStatusLine);

    // On the status line, which also puts it on standard error.
    void tell(const QString& text, NoticeKind kind = NoticeKind::Problem);
    void postLoss(std::int64_t count);
    // What the last run had in memory when it ended, told and published as report entries.
    void postEndedWaiting();
    void postEntry(const PlantEvent& event);
    void networkLoop();
    bool brokerAnswers(const QByteArray& host, int* error);
    QString notConnectedText(int result, int error) const;
    void syncLoop();
    QString topic(const QString& suffix) const { return settings_.topicPrefix + suffix; }

    PlantLinkSettings settings_;
    QString password_;
    QString cannotConnect_;
    Hooks hooks_;
    std::unique_ptr<QObject> hookContext_;

    mutable std::mutex mutex_;
    EventQueue queue_;
    QString clientId_;
    mosquitto* client_ = nullptr;
    int protocol_;
    bool fallbackTold_ = false;
    bool connected_ = false;
    bool connectedSinceLastTry_ = false;
    // The link's last text, told once until it changes; empty when nothing was told.
    QString linkTold_;
    std::atomic<bool> tlsHostMismatch_{false};
    bool sessionTakenOver_ = false;
    bool loginRefused_ = false;
    bool connectAnswered_ = false;  // in this attempt

    // Events handed to the client on this connection: by mid, and their seqs.
    std::unordered_map<int, std::int64_t> inflight_;
    std::set<std::int64_t> handed_;
    std::int64_t handedUpTo_ = 0;
    // A refused event holds the sending back until it is tried again.
    std::optional<std::chrono::steady_clock::time_point> refusedRetryAt_;
    // Topics whose publications the broker refused, told once until it takes them again.
    std::set<QString> refusedTopics_;
    std::unordered_map<int, QString> statePublishes_;
    bool queueFullTold_ = false;
    QString queueTroubleTold_;
    QString numberingTroubleTold_;
    std::optional<std::chrono::steady_clock::time_point> queueWritableSince_;

    std::map<QString, QByteArray> retained_;
    struct InputsState {
        std::optional<std::uint16_t> word;
        WordQuality quality;
        bool operator==(const InputsState&) const = default;
    };
    std::optional<InputsState> inputs_;
    std::optional<std::uint16_t> outputs_;
    std::set<QString> pictureTopics_;
    // The last kRecentEvents event payloads, oldest first, for the retained P/recent.
    std::deque<QByteArray> recent_;
    bool recentChanged_ = false;
    int offlineMid_ = -1;
    bool offlineAcknowledged_ = false;
    std::condition_variable offlineDone_;
    std::atomic<std::uint16_t> commandChannels_{0};
    std::uint16_t alarmChannels_ = 0;

    std::thread network_;
    std::thread syncer_;
    std::atomic<bool> stopping_{false};
    std::condition_variable wake_;
};
