#include "fieldio/line_transport.h"

#include "fieldio/dcon_codec.h"
#include "fieldio/device_access.h"

#include <QFile>
#include <QTcpSocket>
#include <QUrl>

#include <fcntl.h>
#include <linux/magic.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/vfs.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace {

// What the station keeps of a gateway's input between two reads. A peer that floods fills it and
// then waits in its own buffers (or the kernel's), not in the station's memory.
constexpr qint64 kTcpInputBuffer = 64 * 1024;
// At most this much of a serial line's pending input is dropped per discard.
constexpr qsizetype kSerialDiscardChunk = 4096;

// The time left for one wait, 0 once the deadline has passed. A deadline that never expires
// reports -1 and becomes 0 here too, so a wait blocks only with a finite deadline.
int waitMilliseconds(QDeadlineTimer deadline) {
    return static_cast<int>(std::max<qint64>(0, deadline.remainingTime()));
}

QString systemError(int error) {
    return QString::fromLocal8Bit(std::strerror(error));
}

// Why a device that another descriptor holds is refused, naming the holder of its flock when
// the system shows one: "in use by another program (quorvanta, PID 1234)".
QString heldLineRefusal(const struct stat& device) {
    bool ownProcess = false;
    const QString holder = flockHolder(device.st_dev, device.st_ino, ownProcess);
    if (ownProcess) {
        return QStringLiteral("already open in this station under another name");
    }
    return holder.isEmpty() ? LineTransport::kInUse
                            : QStringLiteral("%1 (%2)").arg(LineTransport::kInUse, holder);
}

speed_t speedOf(qint32 baudRate) {
    switch (baudRate) {
        case 300:
            return B300;
        case 600:
            return B600;
        case 1200:
            return B1200;
        case 2400:
            return B2400;
        case 4800:
            return B4800;
        case 9600:
            return B9600;
        case 19200:
            return B19200;
        case 38400:
            return B38400;
        case 57600:
            return B57600;
        case 115200:
            return B115200;
        case 230400:
            return B230400;
        default:
            return B0;
    }
}

// A serial device opened and set up by the station itself.
class SerialLineTransport : public LineTransport {
  public:
    explicit SerialLineTransport(const QString& devicePath) : devicePath_(devicePath) {}
    ~SerialLineTransport() override { close(); }

    QString open(qint32 baudRate, QDeadlineTimer deadline) override;
    QString setBaudRate(qint32 baudRate) override;
    bool isOpen() const override { return descriptor_ >= 0; }
    void close() override;
    QString discardInput() override;
    QString send(const QByteArray& bytes, QDeadlineTimer deadline) override;
    Received receiveFrame(QDeadlineTimer deadline, qsizetype longest) override;

  private:
    // Waits until the line is readable (or writable); empty, or why the line failed. `ready` is
    // false when the deadline passed first.
    QString waitFor(short events, QDeadlineTimer deadline, bool& ready);

    QString devicePath_;
    int descriptor_ = -1;
    bool exclusive_ = false;  // TIOCEXCL set, to be cleared on close
    qint32 baudRate_ = 0;
};

QString SerialLineTransport::open(qint32 baudRate, QDeadlineTimer) {
    close();
    const QByteArray path = QFile::encodeName(devicePath_);
    const int descriptor = ::open(path.constData(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (descriptor < 0) {
        const int error = errno;
        struct stat device {};
        if (error == EBUSY) {
            return ::stat(path.constData(), &device) == 0 ? heldLineRefusal(device)
                                                          : LineTransport::kInUse;
        }
        if (error == EACCES) {
            return devicePermissionProblem(devicePath_);
        }
        return systemError(error);
    }
    if (!::isatty(descriptor)) {
        ::close(descriptor);
        return QStringLiteral("not a serial line");
    }
    // The flock first: a line that another station holds is left as it is, its exclusive mode
    // included.
    if (::flock(descriptor, LOCK_EX | LOCK_NB) != 0) {
        const int error = errno;
        struct stat device {};
        const QString refusal = error != EWOULDBLOCK                ? systemError(error)
                                : ::fstat(descriptor, &device) == 0 ? heldLineRefusal(device)
                                                                    : LineTransport::kInUse;
        ::close(descriptor);
        return refusal;
    }
    // TIOCEXCL keeps other users' programs off a serial device; root passes it, not the flock. A
    // pseudo-terminal's exclusive mode would outlive a killed station for as long as the other
    // side stays open, and keep everyone but root off the line: there the flock alone serves.
    struct statfs fileSystem {};
    const bool pseudoTerminal =
        ::fstatfs(descriptor, &fileSystem) == 0 && fileSystem.f_type == DEVPTS_SUPER_MAGIC;
    if (!pseudoTerminal && ::ioctl(descriptor, TIOCEXCL) != 0) {
        const int error = errno;
        ::close(descriptor);
        return systemError(error);
    }
    descriptor_ = descriptor;
    exclusive_ = !pseudoTerminal;
    baudRate_ = 0;
    const QString refused = setBaudRate(baudRate);
    if (!refused.isEmpty()) {
        close();
    }
    return refused;
}

QString SerialLineTransport::setBaudRate(qint32 baudRate) {
    if (baudRate == baudRate_) {
        return {};
    }
    const speed_t speed = speedOf(baudRate);
    if (speed == B0) {
        return QStringLiteral("baud rate %1 is not supported").arg(baudRate);
    }
    termios settings{};
    if (::tcgetattr(descriptor_, &settings) != 0) {
        return systemError(errno);
    }
    // 8 data bits, no parity, one stop bit, no flow control, no line discipline.
    ::cfmakeraw(&settings);
    settings.c_cflag &= ~(CSTOPB | PARENB | CRTSCTS | CSIZE);
    settings.c_cflag |= CS8 | CLOCAL | CREAD;
    settings.c_iflag &= ~(IXON | IXOFF | IXANY);
    // With VMIN 0 a read of an empty line returns 0, as a hang-up does; with 1 it says EAGAIN.
    settings.c_cc[VMIN] = 1;
    settings.c_cc[VTIME] = 0;
    if (::cfsetispeed(&settings, speed) != 0 || ::cfsetospeed(&settings, speed) != 0 ||
        ::tcsetattr(descriptor_, TCSANOW, &settings) != 0) {
        return systemError(errno);
    }
    baudRate_ = baudRate;
    return {};
}

void SerialLineTransport::close() {
    if (descriptor_ < 0) {
        return;
    }
    // The exclusive mode belongs to the device, not the descriptor: left set, it would outlast us
    // while any other descriptor of the device stays open.
    if (exclusive_) {
        ::ioctl(descriptor_, TIOCNXCL);
    }
    ::close(descriptor_);
    descriptor_ = -1;
    exclusive_ = false;
}

QString SerialLineTransport::waitFor(short events, QDeadlineTimer deadline, bool& ready) {
    ready = false;
    for (;;) {
        pollfd watched{descriptor_, events, 0};
        const int count = ::poll(&watched, 1, waitMilliseconds(deadline));
        if (count < 0) {
            if (errno == EINTR) {
                continue;
            }
            return systemError(errno);
        }
        if (count == 0) {
            return {};
        }
        if (watched.revents & (POLLERR | POLLNVAL)) {
            return QStringLiteral("device error");
        }
        if ((watched.revents & POLLHUP) && !(watched.revents & POLLIN)) {
            return QStringLiteral("line hung up");
        }
        ready = true;
        return {};
    }
}

QString SerialLineTransport::discardInput() {
    ::tcflush(descriptor_, TCIFLUSH);
    // A device that went away says so at a read.
    char chunk[kSerialDiscardChunk];
    const ssize_t count = ::read(descriptor_, chunk, sizeof chunk);
    if (count < 0 && errno != EAGAIN && errno != EINTR) {
        return systemError(errno);
    }
    bool ready = false;
    return waitFor(POLLIN, QDeadlineTimer(0), ready);
}

QString SerialLineTransport::send(const QByteArray& bytes, QDeadlineTimer deadline) {
    qsizetype written = 0;
    while (written < bytes.size()) {
        const ssize_t count =
            ::write(descriptor_, bytes.constData() + written, size_t(bytes.size() - written));
        if (count > 0) {
            written += count;
            continue;
        }
        if (count < 0 && errno != EAGAIN && errno != EINTR) {
            return systemError(errno);
        }
        bool ready = false;
        const QString failed = waitFor(POLLOUT, deadline, ready);
        if (!failed.isEmpty()) {
            return failed;
        }
        if (!ready) {
            return QStringLiteral("request not sent in time");
        }
    }
    return {};
}

LineTransport::Received SerialLineTransport::receiveFrame(QDeadlineTimer deadline,
                                                          qsizetype longest) {
    Received received;
    for (;;) {
        char chunk[256];
        const qsizetype room =
            std::min<qsizetype>(sizeof chunk, longest + 1 - received.bytes.size());
        const ssize_t count = ::read(descriptor_, chunk, size_t(room));
        if (count > 0) {
            received.bytes.append(chunk, count);
            if (frameEnded(received, longest)) {
                return received;
            }
            continue;
        }
        if (count == 0) {
            received.lineError = QStringLiteral("line hung up");
            return received;
        }
        if (errno != EAGAIN && errno != EINTR) {
            received.lineError = systemError(errno);
            return received;
        }
        if (deadline.hasExpired()) {
            return received;
        }
        bool ready = false;
        received.lineError = waitFor(POLLIN, deadline, ready);
        if (!received.lineError.isEmpty()) {
            return received;
        }
    }
}

// A gateway in TCP-server mode that passes bytes to and from the serial line; its own settings
// fix the line's baud rate.
class TcpLineTransport : public LineTransport {
  public:
    TcpLineTransport(const QString& host, quint16 port);

    QString open(qint32 baudRate, QDeadlineTimer deadline) override;
    QString setBaudRate(qint32) override { return {}; }
    bool isOpen() const override { return socket_.state() == QAbstractSocket::ConnectedState; }
    void close() override { socket_.abort(); }
    QString discardInput() override;
    QString send(const QByteArray& bytes, QDeadlineTimer deadline) override;
    Received receiveFrame(QDeadlineTimer deadline, qsizetype longest) override;

  private:
    // Why the connection failed, or empty while it stands.
    QString failure() const;

    QString host_;
    quint16 port_;
    QTcpSocket socket_;
};

TcpLineTransport::TcpLineTransport(const QString& host, quint16 port) : host_(host), port_(port) {
    socket_.setReadBufferSize(kTcpInputBuffer);
}

QString TcpLineTransport::open(qint32, QDeadlineTimer deadline) {
    // connectToHost needs an unconnected socket, so what remains of an earlier connection goes
    // first.
    socket_.abort();
    socket_.connectToHost(host_, port_);
    if (!socket_.waitForConnected(waitMilliseconds(deadline))) {
        const QString reason = socket_.error() == QAbstractSocket::SocketTimeoutError
                                   ? QStringLiteral("no connection in time")
                                   : socket_.errorString();
        socket_.abort();
        return reason;
    }
    return {};
}

QString TcpLineTransport::discardInput() {
    // One look at what the system holds, then at most one buffer's worth is dropped.
    socket_.waitForReadyRead(0);
    socket_.skip(kTcpInputBuffer);
    return failure();
}

QString TcpLineTransport::failure() const {
    if (socket_.state() == QAbstractSocket::ConnectedState) {
        return {};
    }
    return socket_.error() == QAbstractSocket::UnknownSocketError
               ? QStringLiteral("connection closed")
               : socket_.errorString();
}

QString TcpLineTransport::send(const QByteArray& bytes, QDeadlineTimer deadline) {
    if (socket_.write(bytes) != bytes.size()) {
        return failure();
    }
    while (socket_.bytesToWrite() > 0) {
        if (!socket_.waitForBytesWritten(waitMilliseconds(deadline))) {
            const QString reason = failure();
            return reason.isEmpty() ? QStringLiteral("request not sent in time") : reason;
        }
    }
    return {};
}

LineTransport::Received TcpLineTransport::receiveFrame(QDeadlineTimer deadline, qsizetype longest) {
    Received received;
    for (;;) {
        received.bytes += socket_.read(longest + 1 - received.bytes.size());
        if (frameEnded(received, longest) || deadline.hasExpired()) {
            return received;
        }
        if (!socket_.waitForReadyRead(waitMilliseconds(deadline))) {
            received.lineError = failure();
            if (!received.lineError.isEmpty()) {
                return received;
            }
        }
    }
}

}  // namespace

bool LineTransport::frameEnded(Received& received, qsizetype longest) {
    const qsizetype end = received.bytes.indexOf(dcon::kTerminator);
    if (end >= 0) {
        received.bytes.truncate(end + 1);
        received.complete = true;
        return true;
    }
    if (received.bytes.size() > longest) {
        received.tooLong = true;
        return true;
    }
    return false;
}

std::unique_ptr<LineTransport> makeLineTransport(const QString& line, QString& error) {
    if (!line.startsWith(QLatin1String("tcp://"), Qt::CaseInsensitive)) {
        return std::make_unique<SerialLineTransport>(line);
    }
    const QUrl url(line);
    // port() is -1 when the name gives none, and QUrl rejects numbers above 65535, so the cast
    // below loses nothing.
    if (!url.isValid() || url.host().isEmpty() || url.port() <= 0) {
        error = QStringLiteral("not of the form tcp://HOST:PORT");
        return nullptr;
    }
    return std::make_unique<TcpLineTransport>(url.host(), static_cast<quint16>(url.port()));
}
