/*
 * Runs a private mosquitto for the demo. The constructor finds the program and tries startOn up to
 * three times. startOn writes a configuration for two fresh ports, starts the process and polls
 * until both accept connections. An empty error_ means the broker is up, and only then do the two
 * URLs lead anywhere. The destructor ends the process.
 */
#include "demo/demo_broker.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QStandardPaths>
#include <QTcpServer>
#include <QTcpSocket>

#include <sys/prctl.h>
#include <unistd.h>
#include <csignal>

namespace {

// Counts per attempt, so three attempts that time out hold the constructor for about 30 seconds.
constexpr int kStartPatienceMs = 10000;
constexpr int kAttempts = 3;

// Port 0 lets the system choose the number. The server closes on return, so nothing reserves the
// port afterwards; 0 means none was found.
int freePort() {
    QTcpServer server;
    return server.listen(QHostAddress::Any, 0) ? server.serverPort() : 0;
}

// Proves only that something accepts TCP connections there; no MQTT or HTTP is spoken.
bool answers(int port) {
    QTcpSocket socket;
    socket.connectToHost(QHostAddress::LocalHost, quint16(port));
    return socket.waitForConnected(200);
}

}  // namespace

DemoBroker::DemoBroker(const QString& webFolder) {
    const QString mosquitto = QStandardPaths::findExecutable(QStringLiteral("mosquitto"));
    // An ordinary user's PATH often leaves out /usr/sbin, so it is searched second.
    const QString program = mosquitto.isEmpty()
                                ? QStandardPaths::findExecutable(QStringLiteral("mosquitto"),
                                                                 {QStringLiteral("/usr/sbin")})
                                : mosquitto;
    if (program.isEmpty()) {
        error_ = QStringLiteral("mosquitto is not installed (apt install mosquitto)");
        return;
    }
    if (webFolder.isEmpty()) {
        error_ = QStringLiteral("the web page is not installed beside the program");
        return;
    }
    // A port free when asked may be taken by another program before mosquitto binds it.
    for (int attempt = 0; attempt < kAttempts; ++attempt) {
        // Each attempt picks new ports and replaces error_, so after three failures the last
        // reason remains.
        error_ = startOn(program, webFolder);
        if (error_.isEmpty()) {
            return;
        }
    }
}

QString DemoBroker::startOn(const QString& program, const QString& webFolder) {
    port_ = freePort();
    webPort_ = freePort();
    QFile config(folder_.filePath(QStringLiteral("mosquitto.conf")));
    if (port_ == 0 || webPort_ == 0 || !config.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
        return QStringLiteral("no free port or temporary folder for it");
    }
    // Started as root, mosquitto would change to its own user, which clears the signal that
    // ends it with the demo; it stays with the demo's own user instead.
    if (::geteuid() == 0) {
        config.write("user root\n");
    }
    // The folder is filled in last, so a percent sign in its path is not taken for a place marker.
    config.write(QStringLiteral("listener %1 127.0.0.1\n"
                                "listener %2 127.0.0.1\nprotocol websockets\nhttp_dir %3\n"
                                "allow_anonymous true\npersistence false\n"
                                "log_type error\nlog_type warning\n")
                     .arg(port_)
                     .arg(webPort_)
                     .arg(webFolder)
                     .toUtf8());
    // Closing flushes the text to disk before mosquitto reads it.
    config.close();
    process_.setProcessChannelMode(QProcess::MergedChannels);
    // The broker is the demo's alone: it must not outlive a demo that was killed.
    const pid_t demo = ::getpid();
    process_.setChildProcessModifier([demo] {
        ::prctl(PR_SET_PDEATHSIG, SIGTERM);
        // If the demo died before prctl took effect, no signal would come; a changed parent
        // reveals that.
        if (::getppid() != demo) {
            ::_exit(1);
        }
    });
    process_.start(program, {QStringLiteral("-c"), config.fileName()});
    const QDeadlineTimer deadline(kStartPatienceMs);
    while (!(answers(port_) && answers(webPort_))) {
        // Waiting on the process is what notices that it ended.
        if (process_.waitForFinished(50) || deadline.hasExpired()) {
            // The process must be gone before another attempt can reuse process_, and its merged
            // output then explains the failure.
            process_.kill();
            process_.waitForFinished();
            return QStringLiteral("mosquitto did not start: %1")
                .arg(QString::fromLocal8Bit(process_.readAll()).trimmed());
        }
    }
    return {};
}

DemoBroker::~DemoBroker() {
    if (process_.state() != QProcess::NotRunning) {
        process_.terminate();
        if (!process_.waitForFinished(5000)) {
            process_.kill();
            process_.waitForFinished();
        }
    }
}

QString DemoBroker::brokerUrl() const {
    return QStringLiteral("mqtt://127.0.0.1:%1").arg(port_);
}

QString DemoBroker::pageUrl() const {
    return QStringLiteral("http://127.0.0.1:%1/").arg(webPort_);
}

QString findWebPage(const QString& programFolder) {
    for (const QString& relative :
         {QStringLiteral("../web"), QStringLiteral("../share/quorvanta/web")}) {
        // With the program in /opt/q/bin, the first candidate becomes /opt/q/web.
        const QString folder = QDir::cleanPath(programFolder + QLatin1Char('/') + relative);
        if (QFile::exists(folder + QStringLiteral("/index.html"))) {
            return folder;
        }
    }
    return {};
}
