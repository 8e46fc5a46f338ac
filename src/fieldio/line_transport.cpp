/*
 * Carries bytes to and from a line, either a local serial device or a TCP connection to a gateway,
 * and reports failures as a text that is empty on success. makeLineTransport picks the transport
 * by the line's name, and the caller must open it before moving bytes. Sending and frame reading
 * are written once for both kinds and reach the line through device() and failure(). One deadline
 * covers all the waits of a send or a receive, so a slow line cannot add up several full timeouts.
 */
#include "fieldio/line_transport.h"

#include "fieldio/dcon_codec.h"

#include <QSerialPort>
#include <QTcpSocket>
#include <QUrl>

#include <unistd.h>
#include <cerrno>

#include <algorithm>

namespace {

// What the station keeps of a line's input between two reads. A peer that floods fills it and
// then waits in its own buffers (or the kernel's), not in the station's memory.
constexpr qint64 kSerialInputBuffer = 4096;
constexpr qint64 kTcpInputBuffer = 64 * 1024;

// The time left for one wait, 0 once the deadline has passed. A deadline that never expires
// reports -1 and becomes 0 here too, so a wait blocks only with a finite deadline.
int waitMilliseconds(QDeadlineTimer deadline) {
    return static_cast<int>(std::max<qint64>(0, deadline.remainingTime()));
}

class SerialLineTransport : public LineTransport {
  public:
    explicit SerialLineTransport(const QString& devicePath);

    QString open(qint32 baudRate, QDeadlineTimer deadline) override;
    QString setBaudRate(qint32 baudRate) override;
    bool isOpen() const override { return port_.isOpen(); }
    void close() override { port_.close(); }
    QString discardInput() override;

  protected:
    QIODevice& device() override { return port_; }
    QString failure() override;

  private:
    QString devicePath_;  // as given: the port's name drops a leading /dev/
    QSerialPort port_;
};

// A gateway in TCP-server mode that passes bytes to and from the serial line; its own settings
// fix the line's baud rate.
class TcpLineTransport : public LineTransport {
  public:
    TcpLineTransport(const QString& host, quint16 port);

    QString open(qint32 baudRate, QDeadlineTimer deadline) override;
    QString setBaudRate(qint32) override { return {}; }
    bool isOpen() const override { return socket_.state() == QAbstractSocket::ConnectedState; }
    // abort drops unsent bytes and closes at once, where a graceful close would first try to send
    // them.
    void close() override { socket_.abort(); }
    QString discardInput() override;

  protected:
    QIODevice& device() override { return socket_; }
    QString failure() override;

  private:
    QString host_;
    quint16 port_;
    QTcpSocket socket_;
};

SerialLineTransport::SerialLineTransport(const QString& devicePath) : devicePath_(devicePath) {
    port_.setPortName(devicePath);
    port_.setReadBufferSize(kSerialInputBuffer);
}

QString SerialLineTransport::open(qint32 baudRate, QDeadlineTimer) {
    port_.clearError();
    if (!port_.open(QIODevice::ReadWrite)) {
        // Qt gives PermissionError also when another process holds the device, so access()
        // confirms that file rights are the cause before the group is advised. errno is read only
        // after access() has failed.
        if (port_.error() == QSerialPort::PermissionError &&
            ::access(devicePath_.toLocal8Bit().constData(), R_OK | W_OK) != 0 && errno == EACCES) {
            return QStringLiteral("permission denied (add the user to the dialout group)");
        }
        return port_.errorString();
    }
    const bool configured = port_.setBaudRate(baudRate) && port_.setDataBits(QSerialPort::Data8) &&
                            port_.setParity(QSerialPort::NoParity) &&
                            port_.setStopBits(QSerialPort::OneStop) &&
                            port_.setFlowControl(QSerialPort::NoFlowControl);
    if (!configured) {
        // Closing clears the error text, so it is taken first.
        const QString reason = port_.errorString();
        port_.close();
        return reason;
    }
    return {};
}

QString SerialLineTransport::setBaudRate(qint32 baudRate) {
    if (port_.baudRate() == baudRate) {
        return {};
    }
    return port_.setBaudRate(baudRate) ? QString() : port_.errorString();
}

// The old error is cleared first, so that failure() judges only this look at the line. The zero
// wait lets a pending error or pending bytes show without blocking.
QString SerialLineTransport::discardInput() {
    port_.clearError();
    port_.waitForReadyRead(0);
    const QString reason = failure();
    if (!reason.isEmpty()) {
        return reason;
    }
    port_.clear(QSerialPort::Input);
    port_.readAll();
    return {};
}

// A timeout is no failure of the line. It is cleared because the port keeps its last error until
// told otherwise, and a later call would see it again.
QString SerialLineTransport::failure() {
    const QSerialPort::SerialPortError error = port_.error();
    if (error == QSerialPort::NoError || error == QSerialPort::TimeoutError) {
        port_.clearError();
        return {};
    }
    return port_.errorString();
}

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

// The state decides, not error(), which may still hold a mere timeout while the connection is
// good. UnknownSocketError is the socket's initial value, so it means that no cause was recorded.
QString TcpLineTransport::failure() {
    if (socket_.state() == QAbstractSocket::ConnectedState) {
        return {};
    }
    return socket_.error() == QAbstractSocket::UnknownSocketError
               ? QStringLiteral("connection closed")
               : socket_.errorString();
}

}  // namespace

QString LineTransport::send(const QByteArray& bytes, QDeadlineTimer deadline) {
    if (device().write(bytes) != bytes.size()) {
        return failure();
    }
    // One wait may write only part of the request, so it repeats until Qt's buffer is empty.
    while (device().bytesToWrite() > 0) {
        if (!device().waitForBytesWritten(waitMilliseconds(deadline))) {
            const QString reason = failure();
            // An empty reason here means a timeout; returned as it is, it would pass for success.
            return reason.isEmpty() ? QStringLiteral("request not sent in time") : reason;
        }
    }
    return {};
}

LineTransport::Received LineTransport::receiveFrame(QDeadlineTimer deadline, qsizetype longest) {
    Received received;
    for (;;) {
        // Reading comes before the deadline check, so bytes already here count even when time is
        // up. With `longest` 10 and 7 bytes held, up to 4 more are read: 10 bytes plus the CR
        // still make a frame, while 11 without a CR are too long.
        received.bytes += device().read(longest + 1 - received.bytes.size());
        const qsizetype end = received.bytes.indexOf(dcon::kTerminator);
        if (end >= 0) {
            received.bytes.truncate(end + 1);
            received.complete = true;
            return received;
        }
        if (received.bytes.size() > longest) {
            received.tooLong = true;
            return received;
        }
        if (deadline.hasExpired()) {
            return received;
        }
        // After a mere timeout the loop goes round once more, takes any last bytes and leaves at
        // the deadline check.
        if (!device().waitForReadyRead(waitMilliseconds(deadline))) {
            received.lineError = failure();
            if (!received.lineError.isEmpty()) {
                return received;
            }
        }
    }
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
