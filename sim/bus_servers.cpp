/*
 * Puts the simulated modules within a host's reach, over a pseudo-terminal or over TCP on the
 * loopback address. Both classes wrap the link in a BusPort: arriving bytes go in through heard(),
 * and a writer lambda puts the port's bytes on the link. Both follow linePluggedChanged, which
 * takes the link down and later brings it back under the same symlink or port number. Failures to
 * open come back as text, an empty string meaning success.
 */
#include "bus_servers.h"

#include "bus_port.h"
#include "simulated_modules.h"

#include <QFile>
#include <QFileInfo>
#include <QHostAddress>
#include <QSocketNotifier>
#include <QTcpServer>
#include <QTcpSocket>

#include <fcntl.h>
#include <termios.h>
#include <unistd.h>
#include <cerrno>
#include <cstring>

namespace {

// Compared before a write, so a socket can end up holding this much plus most of one further
// write.
constexpr qint64 kMaximumUnsentBytes = 256 * 1024;

QString systemError() {
    // Reads errno, so callers build their message before closeAll(), whose own system calls may
    // overwrite it.
    return QString::fromLocal8Bit(std::strerror(errno));
}

}  // namespace

PtyBus::PtyBus(SimulatedModules& modules, bool wireTime, QObject* parent)
    : QObject(parent), modules_(modules), wireTime_(wireTime) {
    connect(&modules, &SimulatedModules::linePluggedChanged, this, &PtyBus::plug);
}

PtyBus::~PtyBus() {
    closeAll();
}

QString PtyBus::open(const QString& linkPath) {
    // Stored before anything can fail, so plugging back in retries with the same path even after a
    // failed open.
    wantedLinkPath_ = linkPath;
    master_ = ::posix_openpt(O_RDWR | O_NOCTTY | O_NONBLOCK);
    if (master_ < 0 || ::grantpt(master_) != 0 || ::unlockpt(master_) != 0) {
        const QString reason = QStringLiteral("no pseudo-terminal: ") + systemError();
        closeAll();
        return reason;
    }
    slavePath_ = QString::fromLocal8Bit(::ptsname(master_));
    slave_ = ::open(slavePath_.toLocal8Bit().constData(), O_RDWR | O_NOCTTY);
    if (slave_ < 0) {
        const QString reason = slavePath_ + QStringLiteral(": ") + systemError();
        closeAll();
        return reason;
    }
    // Raw mode keeps the line discipline from echoing replies back as if a host had sent them, and
    // from turning the CR that ends a frame into a newline.
    termios raw{};
    ::tcgetattr(slave_, &raw);
    ::cfmakeraw(&raw);
    ::tcsetattr(slave_, TCSANOW, &raw);

    if (!linkPath.isEmpty()) {
        const QFileInfo existing(linkPath);
        // exists() follows symlinks, so a link whose target is gone counts as absent here and is
        // removed below like a live one.
        if (existing.exists() && !existing.isSymLink()) {
            closeAll();
            return linkPath + QStringLiteral(": exists and is not a symlink; not replaced");
        }
        QFile::remove(linkPath);
        if (!QFile::link(slavePath_, linkPath)) {
            closeAll();
            return linkPath + QStringLiteral(": cannot make the symlink");
        }
        // Set only once the link exists; until then closeAll() has no link to remove.
        linkPath_ = linkPath;
    }

    port_ = new BusPort(
        modules_, wireTime_,
        [this](const QByteArray& bytes) {
            // A host that does not read fills the pseudo-terminal; what does not fit is lost, as
            // on a wire.
            if (::write(master_, bytes.constData(), size_t(bytes.size())) < 0 && errno != EAGAIN) {
                qWarning("quorvanta-sim: writing to the pseudo-terminal: %s", std::strerror(errno));
            }
        },
        this);
    // Made after the port, because readFromHost() uses port_ without a null check.
    notifier_ = new QSocketNotifier(master_, QSocketNotifier::Read, this);
    connect(notifier_, &QSocketNotifier::activated, this, &PtyBus::readFromHost);
    return {};
}

void PtyBus::readFromHost() {
    // Longer input is no loss: the notifier fires again while bytes remain, and the port joins
    // frames split between reads.
    char buffer[512];
    const ssize_t count = ::read(master_, buffer, sizeof buffer);
    if (count > 0) {
        port_->heard(QByteArray(buffer, count));
    }
}

void PtyBus::plug(bool plugged) {
    if (!plugged) {
        closeAll();
        return;
    }
    const QString error = open(wantedLinkPath_);
    if (!error.isEmpty()) {
        qWarning("quorvanta-sim: plugging the line back: %s", qPrintable(error));
    }
}

// Can run repeatedly and on a half-finished open, since every handle is reset once released. The
// notifier and the port go first, because one watches master_ and the other writes to it.
void PtyBus::closeAll() {
    delete notifier_;
    notifier_ = nullptr;
    delete port_;
    port_ = nullptr;
    // The path may have been pointed elsewhere meanwhile; only a link that still leads to this
    // terminal is removed.
    if (!linkPath_.isEmpty() && QFileInfo(linkPath_).symLinkTarget() == slavePath_) {
        QFile::remove(linkPath_);
    }
    linkPath_.clear();
    if (slave_ >= 0) {
        ::close(slave_);
        slave_ = -1;
    }
    if (master_ >= 0) {
        ::close(master_);
        master_ = -1;
    }
}

TcpBus::TcpBus(SimulatedModules& modules, bool wireTime, QObject* parent)
    : QObject(parent), modules_(modules), wireTime_(wireTime), server_(new QTcpServer(this)) {
    connect(server_, &QTcpServer::newConnection, this, &TcpBus::accept);
    connect(&modules, &SimulatedModules::linePluggedChanged, this, &TcpBus::plug);
}

QString TcpBus::listen(quint16 port) {
    if (!server_->listen(QHostAddress::LocalHost, port)) {
        return QStringLiteral("127.0.0.1:%1: %2").arg(port).arg(server_->errorString());
    }
    // Keeps the number actually bound: after listen(0) this is the port the system picked, so
    // plugging back in reuses it and the address stays valid.
    port_ = server_->serverPort();
    return {};
}

void TcpBus::plug(bool plugged) {
    if (plugged) {
        const QString error = listen(port_);
        if (!error.isEmpty()) {
            qWarning("quorvanta-sim: plugging the line back: %s", qPrintable(error));
        }
        return;
    }
    // Closing stops new connections only; those already accepted are children of the server and
    // have to be aborted one by one.
    server_->close();
    for (QTcpSocket* socket : server_->findChildren<QTcpSocket*>()) {
        socket->abort();
    }
}

QString TcpBus::address() const {
    return QStringLiteral("tcp://127.0.0.1:%1").arg(port_);
}

void TcpBus::accept() {
    while (QTcpSocket* socket = server_->nextPendingConnection()) {
        // Without this, TCP could hold back single bytes to merge them, spoiling the timing of the
        // emulated wire.
        socket->setSocketOption(QAbstractSocket::LowDelayOption, 1);
        // Being a child of the socket, the port goes when the socket does, so the pointer held by
        // its writer needs no separate cleanup.
        auto* port = new BusPort(
            modules_, wireTime_,
            [socket](const QByteArray& bytes) {
                // A host that does not read must not grow the simulator without end.
                if (socket->bytesToWrite() < kMaximumUnsentBytes) {
                    socket->write(bytes);
                    socket->flush();
                }
            },
            socket);
        connect(socket, &QTcpSocket::readyRead, port,
                [socket, port] { port->heard(socket->readAll()); });
        connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
    }
}
