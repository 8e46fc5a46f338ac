#pragma once

#include <QByteArray>
#include <QDeadlineTimer>
#include <QString>

#include <memory>

class QIODevice;

// Moves bytes over one line, a serial device or a TCP gateway to one; knows nothing of frames.
// Every call blocks until it is done or its deadline has passed.
class LineTransport {
  public:
    virtual ~LineTransport() = default;

    // Opens the line at `baudRate`, 8N1, no flow control. Empty on success, else the reason.
    virtual QString open(qint32 baudRate, QDeadlineTimer deadline) = 0;
    virtual QString setBaudRate(qint32 baudRate) = 0;
    virtual bool isOpen() const = 0;
    virtual void close() = 0;

    // Drops whatever has arrived and not been read, without waiting for more: a peer that keeps
    // sending cannot hold the station here. Empty when the line is still usable, else why not (a
    // gateway that closed the connection, a device that went away).
    virtual QString discardInput() = 0;
    // Empty on success, else the reason.
    QString send(const QByteArray& bytes, QDeadlineTimer deadline);

    struct Received {
        QByteArray bytes;  // up to and including the first CR, or all that came before the deadline
        bool complete = false;
        bool tooLong = false;  // more than `longest` bytes came without a CR; reading stopped there
        QString lineError;     // the line failed (not a mere timeout)
    };
    // Reads until a CR has arrived, more than `longest` bytes have come without one, or the
    // deadline passes. Bytes after the CR are dropped: the next request discards them anyway.
    Received receiveFrame(QDeadlineTimer deadline, qsizetype longest);

  protected:
    virtual QIODevice& device() = 0;
    // Why the last wait failed, or empty when it merely timed out.
    virtual QString failure() = 0;
};

// The transport for a line name: "tcp://HOST:PORT" or a device path. Nothing, with `error` set,
// for a tcp:// name without a host or port.
std::unique_ptr<LineTransport> makeLineTransport(const QString& line, QString& error);
