#pragma once

#include "model/plant_link_settings.h"
#include "plantlink/event_queue.h"
#include "plantlink/plant_payloads.h"

#include <QObject>
#include <QString>

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <unordered_map>

struct mosquitto;
struct mosquitto_message;

// What the station tells when the password or CA file (`file`) at `path` cannot be read.
QString unreadableFileText(const PlantLinkSettings& settings, const QString& file,
                           const QString& path);

// The station as an MQTT publisher: events through the on-disk queue, retained state topics
// republished on every connect, output commands for manual channels. The client runs on a thread
// of its own, which resolves the broker's name, connects, and reconnects with a back-off of 1 s
// doubling to 30 s; a second thread syncs the queue file once a second. The publish calls
// come from the window thread and never wait on the network. The hooks run on the thread that
// made the PlantLink.
class PlantLink {
  public:
    struct Hooks {
        std::function<void(const QString& text)> statusLine;
        std::function<void(int channel, bool on)> command;
    };
    enum class LinkSide { Input, Output };

    static constexpr std::int64_t kDefaultQueueCapacity = 16 << 20;

    // `queuePath` is a local file path. Reads the password file and opens the queue (throws
    // StationError when the queue cannot be opened).
    PlantLink(const PlantLinkSettings& settings, const QString& queuePath, Hooks hooks,
              std::int64_t queueCapacity = kDefaultQueueCapacity);
    // A clean exit: "offline" on the status topic, then the connection is closed.
    ~PlantLink();
    PlantLink(const PlantLink&) = delete;
    PlantLink& operator=(const PlantLink&) = delete;

    // Output commands are accepted for the channels whose bit is set (the manual ones).
    void setCommandChannels(std::uint16_t channels);
    // Starts connecting, in the background. A password or CA file that cannot be read is told on
    // the status line and stderr instead; the station runs on and the events wait in the queue.
    void start();

    void publishEvent(const PlantEvent& event);
    // The retained state topics; each is sent only when what it says changed.
    void publishInputs(std::optional<std::uint16_t> word, WordQuality quality,
                       const QDateTime& time);
    void publishOutputs(std::uint16_t word, const QDateTime& time);
    void publishLink(LinkSide side, bool ok, const QString& text);

    std::size_t pendingEvents() const;

  private:
    static void onConnect(mosquitto* client, void* self, int result);
    static void onDisconnect(mosquitto* client, void* self, int result);
    static void onPublish(mosquitto* client, void* self, int mid);
    static void onMessage(mosquitto* client, void* self, const mosquitto_message* message);

    // Callbacks, will, login and TLS; the result of the TLS setting.
    int configureClient();
    void connected(int result);
    void disconnected(int result);
    void acknowledged(int mid);
    void commandReceived(const QString& topic, const QByteArray& payload);

    // With mutex_ held.
    void publishRetainedLocked(const QString& topic, const QByteArray& payload);
    void sendLocked(const QString& topic, const QByteArray& payload, bool retain, int* mid);
    void sendPendingEventsLocked();

    void postStatus(const QString& text);
    void networkLoop();
    bool brokerAnswers(const QByteArray& host, int* error);
    void syncLoop();
    QString topic(const QString& suffix) const { return settings_.topicPrefix + suffix; }

    PlantLinkSettings settings_;
    QString password_;
    QString cannotConnect_;
    Hooks hooks_;
    std::unique_ptr<QObject> hookContext_;

    mutable std::mutex mutex_;
    EventQueue queue_;
    mosquitto* client_ = nullptr;
    bool connected_ = false;
    bool queueFullShown_ = false;
    // The broker's last refusal (a CONNACK code), told once until it changes; 0 once accepted.
    int refusedWith_ = 0;
    bool connectedSinceLastTry_ = false;
    std::int64_t handedUpTo_ = 0;
    std::unordered_map<int, std::int64_t> inflight_;
    std::map<QString, QByteArray> retained_;
    struct InputsState {
        std::optional<std::uint16_t> word;
        WordQuality quality;
        bool operator==(const InputsState&) const = default;
    };
    std::optional<InputsState> inputs_;
    std::optional<std::uint16_t> outputs_;
    int offlineMid_ = -1;
    bool offlineAcknowledged_ = false;
    std::condition_variable offlineDone_;
    std::atomic<std::uint16_t> commandChannels_{0};

    bool outageTold_ = false;
    std::thread network_;
    std::thread syncer_;
    std::atomic<bool> stopping_{false};
    std::condition_variable wake_;
};
