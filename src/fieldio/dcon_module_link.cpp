/*
 * Carries out single DCON requests on serial lines and records each outcome as a status and a
 * text. A read or write first checks the selected port, address and baud rate, then transact gets
 * an open line, sends the command and waits for the reply, which the dcon functions parse. The
 * step that finds a failure records it, so its callers only return. Requests block, and use the
 * selection fields as they stand when called.
 */
#include "fieldio/dcon_module_link.h"

#include "fieldio/dcon_codec.h"

#include <utility>

namespace {

QString quoted(const QByteArray& bytes) {
    return QString::fromLatin1(dcon::quoted(bytes));
}

}  // namespace

// No line is opened here; the first request that needs one does it.
DconModuleLink::DconModuleLink(std::chrono::milliseconds timeout, LineMap lines)
    : timeout_(timeout), portLines_(std::move(lines)) {}

DconModuleLink::~DconModuleLink() = default;

void DconModuleLink::WriteOutputBit(bool on) {
    if (!checkSelection()) {
        return;
    }
    // Checked before anything is sent, because the command builder takes only channels 0 to 15.
    if (channel_ < 0 || channel_ > 15) {
        fail(InvalidSetting,
             QStringLiteral("%1: output channel %2 is not 0..15").arg(moduleName()).arg(channel_));
        return;
    }
    writeOutputs(dcon::writeOutputBitCommand(address_, channel_, on, checksum_));
}

void DconModuleLink::WriteOutputWord(std::uint16_t word) {
    if (checkSelection()) {
        writeOutputs(dcon::writeOutputsCommand(address_, word, checksum_));
    }
}

void DconModuleLink::writeOutputs(const QByteArray& command) {
    // An empty result means transact has already set the status; setting it again would hide the
    // real cause.
    const std::optional<QByteArray> reply = transact(command);
    if (!reply) {
        return;
    }
    const dcon::FrameError error = dcon::parseAcknowledgeReply(*reply, checksum_);
    if (error == dcon::FrameError::None) {
        succeed();
    } else {
        failOnReply(error, *reply);
    }
}

// A failed read returns the last good word of this port and address, 0 if there was none, so the
// value alone does not show failure; the status does. Keeping one word per pair stops a module
// from reporting another's inputs.
std::int32_t DconModuleLink::ReadInputWord() {
    std::int32_t& lastWord = lastWords_[{port_, address_}];
    if (!checkSelection()) {
        return lastWord;
    }
    const std::optional<QByteArray> reply = transact(dcon::readInputsCommand(address_, checksum_));
    if (!reply) {
        return lastWord;
    }
    const dcon::InputWordReply parsed = dcon::parseInputWordReply(*reply, checksum_);
    if (parsed.error != dcon::FrameError::None) {
        failOnReply(parsed.error, *reply);
        return lastWord;
    }
    succeed();
    lastWord = parsed.word;
    return lastWord;
}

// Returns a complete frame still to be parsed, or nothing once the failure is recorded. Sending
// and receiving each get a fresh deadline, so with a timeout of 200 ms the two can take 400 ms,
// and opening the line can add to that.
std::optional<QByteArray> DconModuleLink::transact(const QByteArray& request) {
    LineTransport* line = openLine();
    if (!line) {
        return std::nullopt;
    }
    const QString notSent = line->send(request, QDeadlineTimer(timeout_, Qt::PreciseTimer));
    if (!notSent.isEmpty()) {
        failLine(*line, notSent);
        return std::nullopt;
    }
    const LineTransport::Received received =
        line->receiveFrame(QDeadlineTimer(timeout_, Qt::PreciseTimer), dcon::kLongestReply);
    // Tested first, since a failed line says nothing about the module's reply.
    if (!received.lineError.isEmpty()) {
        failLine(*line, received.lineError);
        return std::nullopt;
    }
    if (received.tooLong) {
        // A peer that floods: reopening drops whatever it has queued in the system's buffers.
        line->close();
        failOnReply(dcon::FrameError::TooLong, received.bytes);
        return std::nullopt;
    }
    if (!received.complete) {
        // A late reply must not be taken for the answer to the next request.
        line->close();
        const QString what = received.bytes.isEmpty()
                                 ? QStringLiteral("no reply")
                                 : QStringLiteral("incomplete reply ") + quoted(received.bytes);
        fail(NoReply, QStringLiteral("%1: %2 within %3 ms")
                          .arg(moduleName(), what)
                          .arg(qint64(timeout_.count())));
        return std::nullopt;
    }
    return received.bytes;
}

// Returns a line that is open, at baud_ and with its old input discarded, or null with the failure
// recorded.
LineTransport* DconModuleLink::openLine() {
    const QString name = lineForPort(port_);
    // Keyed by line name, not by port, so two ports mapped to one name share a single transport.
    std::unique_ptr<LineTransport>& line = lines_[name];
    if (!line) {
        QString error;
        line = makeLineTransport(name, error);
        if (!line) {
            // Removes the empty entry that the lookup made. The reference `line` is invalid from
            // here on.
            lines_.erase(name);
            fail(InvalidSetting, QStringLiteral("%1 (%2): %3").arg(lineName(), name, error));
            return nullptr;
        }
    }
    // An open line that fails while being drained is not reported yet: it is closed, and the code
    // below tries to open it again.
    if (line->isOpen() && !line->discardInput().isEmpty()) {
        line->close();
    }
    if (line->isOpen()) {
        // Set for every request, because modules sharing the line may be selected with different
        // rates.
        const QString refused = line->setBaudRate(baud_);
        if (refused.isEmpty()) {
            return line.get();
        }
        line->close();
        fail(InvalidSetting, QStringLiteral("%1 (%2): baud rate %3 not accepted: %4")
                                 .arg(lineName(), name)
                                 .arg(baud_)
                                 .arg(refused));
        return nullptr;
    }
    QString reason = line->open(baud_, QDeadlineTimer(timeout_, Qt::PreciseTimer));
    if (reason.isEmpty()) {
        // Bytes that were waiting before the line was opened must not be read as the reply.
        reason = line->discardInput();
    }
    if (!reason.isEmpty()) {
        line->close();
        fail(LineUnavailable,
             reason.startsWith(LineTransport::kInUse)
                 ? QStringLiteral("%1 (%2): %3").arg(lineName(), name, reason)
                 : QStringLiteral("%1 (%2): cannot open: %3").arg(lineName(), name, reason));
        return nullptr;
    }
    return line.get();
}

// Stops at the first bad setting and records it, so nothing is sent with an unusable selection.
bool DconModuleLink::checkSelection() {
    if (port_ < 1) {
        fail(InvalidSetting,
             QStringLiteral("%1: no such serial line, ComPort must be 1 or more").arg(lineName()));
        return false;
    }
    // The address travels as two hex digits, so 255 (FF) is the highest that fits.
    if (address_ < 0 || address_ > 0xFF) {
        fail(InvalidSetting,
             QStringLiteral("%1: module address %2 is not 0..255").arg(lineName()).arg(address_));
        return false;
    }
    if (baud_ <= 0) {
        fail(InvalidSetting,
             QStringLiteral("%1: baud rate %2 is not a baud rate").arg(lineName()).arg(baud_));
        return false;
    }
    return true;
}

void DconModuleLink::succeed() {
    status_ = Ok;
    statusText_.clear();
}

// Leaves the line open, as the module did answer; openLine discards any leftover bytes before the
// next request.
void DconModuleLink::failOnReply(dcon::FrameError error, const QByteArray& reply) {
    const Status status = error == dcon::FrameError::Refused   ? Refused
                          : error == dcon::FrameError::Ignored ? Ignored
                                                               : BadReply;
    // All three texts go in with one call, so a percent sign in the reply's bytes is not taken for
    // a place marker.
    fail(status, QStringLiteral("%1: %2: %3")
                     .arg(moduleName(), QLatin1String(dcon::frameErrorText(error)), quoted(reply)));
}

void DconModuleLink::failLine(LineTransport& line, const QString& reason) {
    // Closing makes the next request open the line afresh.
    line.close();
    fail(LineFailed,
         QStringLiteral("%1 (%2): line failed: %3").arg(lineName(), lineForPort(port_), reason));
}

// Only the latest outcome is kept; each request overwrites the one before.
void DconModuleLink::fail(Status status, const QString& text) {
    status_ = status;
    statusText_ = text;
}

QString DconModuleLink::lineName() const {
    return QStringLiteral("COM%1").arg(port_);
}

// A configured line wins; otherwise port 1 becomes /dev/ttyS0, as the system counts from 0.
QString DconModuleLink::lineForPort(int port) const {
    const auto line = portLines_.find(port);
    return line != portLines_.end() ? line->second : QStringLiteral("/dev/ttyS%1").arg(port - 1);
}

QString DconModuleLink::moduleName() const {
    return moduleDescription(port_, address_);
}
