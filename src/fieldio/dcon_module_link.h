#pragma once

#include "fieldio/line_transport.h"
#include "fieldio/module_link.h"

#include <QByteArray>
#include <QString>

#include <chrono>
#include <map>
#include <memory>
#include <optional>
#include <utility>

namespace dcon {
enum class FrameError;
}

// The module link that speaks DCON on serial lines. Settings writes only choose the module; each
// ReadInputWord and WriteOutputBit is one request and one reply, waited for up to the timeout.
// A line is opened at its first use and kept open; one that fails is closed and opened again at
// the next operation. Failures are told through StatusCode and StatusText, never thrown.
class DconModuleLink : public ModuleLink {
  public:
    // The values of StatusCode.
    enum Status : std::int32_t {
        Ok = 0,
        InvalidSetting = 1,   // a port, address, baud rate or channel the line cannot use
        LineUnavailable = 2,  // the line cannot be opened
        LineFailed = 3,       // the line failed while in use
        NoReply = 4,          // nothing, or no whole frame, within the timeout
        BadReply = 5,         // a reply that is not the answer to the request
        Refused = 6,          // "?": the module refused the command
        Ignored = 7,          // "!": the module ignored the output command (its safe state)
    };

    // The line of each ComPort that has one set (StationSettings::lines); any other port n is
    // /dev/ttyS<n-1>.
    using LineMap = std::map<int, QString>;

    explicit DconModuleLink(std::chrono::milliseconds timeout, LineMap lines = {});
    ~DconModuleLink() override;

    QString lineForPort(int port) const;

    void setTimeout(std::chrono::milliseconds timeout) { timeout_ = timeout; }

    void ComPort(std::int16_t port) override { port_ = port; }
    // The commands are the same for both module types, and the flag has no meaning on this link.
    void ModuleType(std::int16_t) override {}
    void BaudRate(std::int16_t baud) override { baud_ = baud; }
    void ModuleAddress(std::int16_t address) override { address_ = address; }
    void ConfigFlag(bool) override {}
    void ChecksumEnabled(bool enabled) override { checksum_ = enabled; }
    void OutputChannel(std::int16_t channel) override { channel_ = channel; }
    void WriteOutputBit(bool on) override;
    void WriteOutputWord(std::uint16_t word) override;
    std::int32_t ReadInputWord() override;
    std::int32_t StatusCode() override { return status_; }
    QString StatusText() override { return statusText_; }

  private:
    // Sends `request` on the selected line and waits for one whole reply frame; nothing, with
    // the status set, when there is none.
    std::optional<QByteArray> transact(const QByteArray& request);
    // Sends an output command and takes its acknowledgement.
    void writeOutputs(const QByteArray& command);
    // The open line of the selected port, or nothing with the status set.
    LineTransport* openLine();
    bool checkSelection();
    void succeed();
    void fail(Status status, const QString& text);
    void failOnReply(dcon::FrameError error, const QByteArray& reply);
    // Closes `line`, so the next operation opens it again.
    void failLine(LineTransport& line, const QString& reason);
    QString lineName() const;
    QString moduleName() const;

    std::chrono::milliseconds timeout_;
    LineMap portLines_;
    std::int16_t port_ = 0;
    std::int16_t baud_ = 0;
    std::int16_t address_ = 0;
    bool checksum_ = false;
    std::int16_t channel_ = 0;

    // Keyed by line name, so two ports mapped to one line share it.
    std::map<QString, std::unique_ptr<LineTransport>> lines_;
    // The last word read from each module, keyed by port and address.
    std::map<std::pair<int, int>, std::int32_t> lastWords_;
    Status status_ = Ok;
    QString statusText_;
};
