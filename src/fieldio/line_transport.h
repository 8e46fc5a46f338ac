#pragma once

#include <QByteArray>
#include <QDeadlineTimer>
#include <QString>

#include <memory>

// Moves bytes over one line, a serial device or a TCP gateway to one; knows nothing of frames
// but where they end.
// Every call blocks until it is done or its deadline has passed.
class LineTransport {
  public:
    virtual ~LineTransport() = default;

    // The reason open() gives for a line that another running program holds.
    static inline const QString kInUse = QStringLiteral("in use by another program");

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
    virtual QString send(const QByteArray& bytes, QDeadlineTimer deadline) = 0;

    struct Received {
        QByteArray bytes;  // up to and including the first CR, or all that came before the deadline
        bool complete = false;
        bool tooLong = false;  // more than `longest` bytes came without a CR; reading stopped there
        QString lineError;     // the line failed (not a mere timeout)
    };
    // Reads until a CR has arrived, more than `longest` bytes have come without one, or the
    // deadline passes. Bytes after the CR are dropped: the next request discards them anyway.
    virtual Received receiveFrame(QDeadlineTimer deadline, qsizetype longest) = 0;

  protected:
    // Whether `received` is done, a whole frame (cut after its CR) or too long, after more bytes
    // were added to it.
    static bool frameEnded(Received& received, qsizetype longest);
};

// The transport for a line name: "tcp://HOST:PORT" or a device path. Nothing, with `error` set,
// for a tcp:// name without a host or port. A device is opened exclusively (a flock on the
// descriptor, and TIOCEXCL on a serial device but not on a pseudo-terminal, both gone with the
// process), never through a lock file in /run/lock that a dead process or another user could
// leave behind.
std::unique_ptr<LineTransport> makeLineTransport(const QString& line, QString& error);
