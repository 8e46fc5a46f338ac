#pragma once

#include "child_process.h"
#include "wait_until.h"

#include <mosquitto.h>

#include <QByteArray>
#include <QCoreApplication>
#include <QFile>
#include <QProcess>
#include <QStringList>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>

#include <atomic>
#include <chrono>
#include <deque>
#include <mutex>
#include <optional>

#include <unistd.h>

// Generous, for a loaded machine; waits end as soon as their condition holds.
constexpr int kBrokerPatienceMs = 20000;

// Waits like waitUntil while the Qt events of this thread are delivered (the plant link's hooks
// arrive as events).
inline bool waitProcessingEvents(const std::function<bool()>& condition,
                                 int timeoutMs = kBrokerPatienceMs) {
    return waitUntil(
        [&] {
            // Events go first, so what a hook changes counts in the same round.
            QCoreApplication::processEvents();
            return condition();
        },
        timeoutMs);
}

// A real mosquitto broker on 127.0.0.1 at a free port, with its own configuration in a temporary
// folder: anonymous by default, or with a password file made by mosquitto_passwd, and TLS with a
// certificate authority and a server certificate made by openssl.
class MosquittoBroker {
  public:
    struct Options {
        // user -> password; empty: anonymous clients allowed.
        std::vector<std::pair<QString, QString>> users;
        bool tls = false;
        // The lines of an ACL file; empty: no ACL, everyone may do everything.
        QStringList acl = {};
    };

    MosquittoBroker() : MosquittoBroker(Options{}) {}
    explicit MosquittoBroker(const Options& options) : port_(freePort()) {
        QStringList config{QStringLiteral("listener %1 127.0.0.1").arg(port_),
                           QStringLiteral("persistence false"), QStringLiteral("log_type error"),
                           QStringLiteral("log_type warning")};
        if (options.users.empty()) {
            config << QStringLiteral("allow_anonymous true");
        } else {
            config << QStringLiteral("allow_anonymous false")
                   << QStringLiteral("password_file ") + file(QStringLiteral("passwords"));
            QFile(file(QStringLiteral("passwords"))).open(QIODevice::WriteOnly);
            for (const auto& [user, password] : options.users) {
                run(QStringLiteral("mosquitto_passwd"),
                    {QStringLiteral("-b"), file(QStringLiteral("passwords")), user, password});
            }
        }
        if (options.tls) {
            makeCertificates();
            tlsPort_ = freePort();
            config << QStringLiteral("listener %1 127.0.0.1").arg(tlsPort_)
                   << QStringLiteral("cafile ") + caFile()
                   << QStringLiteral("certfile ") + file(QStringLiteral("server.crt"))
                   << QStringLiteral("keyfile ") + file(QStringLiteral("server.key"));
        }
        if (!options.acl.isEmpty()) {
            config << QStringLiteral("acl_file ") + file(QStringLiteral("acl"));
            setAcl(options.acl);
        }
        // Started as root, mosquitto would change to its own user, which clears the signal that
        // ends it with the test.
        if (::geteuid() == 0) {
            config << QStringLiteral("user root");
        }
        QFile conf(file(QStringLiteral("mosquitto.conf")));
        conf.open(QIODevice::WriteOnly);
        conf.write(config.join(QLatin1Char('\n')).toUtf8() + '\n');
        conf.close();
        start();
    }
    ~MosquittoBroker() { stop(); }

    // The plain listener; a TLS broker has it too, for the test's own subscriber.
    int port() const { return port_; }
    // What a station is configured with: the TLS listener of a TLS broker.
    QString url() const {
        return tls_ ? QStringLiteral("mqtts://127.0.0.1:%1").arg(tlsPort_)
                    : QStringLiteral("mqtt://127.0.0.1:%1").arg(port_);
    }
    QString caFile() const { return dir_.filePath(QStringLiteral("ca.crt")); }

    void start() {
        process_.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        process_.setStandardOutputFile(QProcess::nullDevice());
        process_.start(systemProgram(QStringLiteral("mosquitto")),
                       {QStringLiteral("-c"), file(QStringLiteral("mosquitto.conf"))});
        process_.waitForStarted();
        waitUntil(
            [&] {
                QTcpSocket probe;
                probe.connectToHost(QStringLiteral("127.0.0.1"), port_);
                return probe.waitForConnected(100);
            },
            kBrokerPatienceMs);
    }
    // The ACL the broker reads at its next start.
    void setAcl(const QStringList& lines) {
        QFile acl(file(QStringLiteral("acl")));
        acl.open(QIODevice::WriteOnly | QIODevice::Truncate);
        acl.write(lines.join(QLatin1Char('\n')).toUtf8() + '\n');
        acl.close();
    }
    // Killed at once, as a crash or a pulled cable would end it.
    void stop() {
        process_.kill();
        process_.waitForFinished();
    }

  private:
    static int freePort() {
        QTcpServer server;
        server.listen(QHostAddress::LocalHost, 0);
        return server.serverPort();
    }
    QString file(const QString& name) const { return dir_.filePath(name); }
    void run(const QString& program, const QStringList& arguments) {
        ChildProcess process;
        process.setStandardOutputFile(QProcess::nullDevice());
        process.setStandardErrorFile(QProcess::nullDevice());
        process.start(program, arguments);
        process.waitForFinished(kBrokerPatienceMs);
    }
    void makeCertificates() {
        tls_ = true;
        const QString openssl = QStringLiteral("openssl");
        run(openssl, {"req", "-x509", "-newkey", "rsa:2048", "-nodes", "-days", "2", "-subj",
                      "/CN=Test CA", "-keyout", file("ca.key"), "-out", caFile()});
        run(openssl, {"req", "-newkey", "rsa:2048", "-nodes", "-subj", "/CN=127.0.0.1", "-keyout",
                      file("server.key"), "-out", file("server.csr")});
        QFile extensions(file("server.ext"));
        extensions.open(QIODevice::WriteOnly);
        extensions.write("subjectAltName=IP:127.0.0.1\n");
        extensions.close();
        run(openssl, {"x509", "-req", "-in", file("server.csr"), "-CA", caFile(), "-CAkey",
                      file("ca.key"), "-CAcreateserial", "-days", "2", "-extfile",
                      file("server.ext"), "-out", file("server.crt")});
    }

    QTemporaryDir dir_;
    int port_;
    int tlsPort_ = 0;
    bool tls_ = false;
    ChildProcess process_;
};

// A real subscriber on its own libmosquitto client: every message it gets, in arrival order.
class MqttSubscriber {
  public:
    struct Message {
        QString topic;
        QByteArray payload;
        bool retained = false;
        std::chrono::steady_clock::time_point arrived;
    };

    MqttSubscriber(const MosquittoBroker& broker, const QString& filter,
                   const std::pair<QString, QString>& login = {})
        : filter_(filter) {
        mosquitto_lib_init();
        client_ = mosquitto_new(nullptr, true, this);
        if (!login.first.isEmpty()) {
            mosquitto_username_pw_set(client_, login.first.toUtf8().constData(),
                                      login.second.toUtf8().constData());
        }
        mosquitto_connect_callback_set(client_, [](mosquitto* client, void* self, int result) {
            if (result == 0) {
                auto* subscriber = static_cast<MqttSubscriber*>(self);
                mosquitto_subscribe(client, nullptr, subscriber->filter_.toUtf8().constData(), 1);
            }
        });
        mosquitto_message_callback_set(
            client_, [](mosquitto*, void* self, const mosquitto_message* message) {
                auto* subscriber = static_cast<MqttSubscriber*>(self);
                std::lock_guard lock(subscriber->mutex_);
                subscriber->messages_.push_back(
                    {QString::fromUtf8(message->topic),
                     QByteArray(static_cast<const char*>(message->payload), message->payloadlen),
                     message->retain, std::chrono::steady_clock::now()});
            });
        mosquitto_subscribe_callback_set(client_, [](mosquitto*, void* self, int, int, const int*) {
            static_cast<MqttSubscriber*>(self)->subscribed_ = true;
        });
        mosquitto_reconnect_delay_set(client_, 1, 1, false);
        mosquitto_connect_async(client_, "127.0.0.1", broker.port(), 10);
        mosquitto_loop_start(client_);
    }
    ~MqttSubscriber() {
        mosquitto_disconnect(client_);
        mosquitto_loop_stop(client_, false);
        mosquitto_destroy(client_);
    }

    // Waits until the broker has confirmed the subscription.
    bool waitSubscribed() const {
        return waitUntil([&] { return subscribed_.load(); }, kBrokerPatienceMs);
    }
    std::vector<Message> messages() const {
        std::lock_guard lock(mutex_);
        return {messages_.begin(), messages_.end()};
    }
    std::vector<QByteArray> payloadsOf(const QString& topic) const {
        std::vector<QByteArray> payloads;
        for (const Message& message : messages()) {
            if (message.topic == topic) {
                payloads.push_back(message.payload);
            }
        }
        return payloads;
    }
    std::optional<QByteArray> last(const QString& topic) const {
        const auto payloads = payloadsOf(topic);
        return payloads.empty() ? std::nullopt : std::optional(payloads.back());
    }
    // Publishes from this client (a command from a SCADA server).
    void publish(const QString& topic, const QByteArray& payload, bool retain = false) {
        mosquitto_publish(client_, nullptr, topic.toUtf8().constData(), int(payload.size()),
                          payload.constData(), 1, retain);
    }

  private:
    QString filter_;
    std::atomic<bool> subscribed_{false};
    mosquitto* client_ = nullptr;
    // Guards messages_, which the network thread fills; mutable so that the const readers can lock
    // it.
    mutable std::mutex mutex_;
    std::deque<Message> messages_;
};

// A fixture workbook whose broker address is the test broker's: the port of its station listener
// written over the placeholder 18830.
inline bool installWorkbook(const char* fixture, const MosquittoBroker& broker,
                            const QString& target) {
    const int port = broker.url().section(QLatin1Char(':'), -1).toInt();
    QFile source(QStringLiteral(QUORVANTA_FIXTURES_DIR "/") + QLatin1String(fixture));
    if (!source.open(QIODevice::ReadOnly)) {
        return false;
    }
    QByteArray bytes = source.readAll();
    const QByteArray placeholder = "127.0.0.1:18830";
    const qsizetype at = bytes.indexOf(placeholder);
    if (at < 0 || bytes.indexOf(placeholder, at + 1) >= 0) {
        return false;
    }
    bytes.replace(at, placeholder.size(),
                  "127.0.0.1:" + QByteArray::number(port).rightJustified(5, '0'));
    QFile::remove(target);
    QFile out(target);
    return out.open(QIODevice::WriteOnly) && out.write(bytes) == bytes.size();
}
