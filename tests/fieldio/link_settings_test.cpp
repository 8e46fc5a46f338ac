#include "fieldio/dcon_module_link.h"
#include "qstring_printing.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <chrono>
#include <functional>

namespace {

using namespace std::chrono_literals;

// Restores an environment variable when the test ends.
class ScopedEnvironment {
  public:
    ScopedEnvironment(const char* name, const QByteArray& value)
        : name_(name), previous_(qgetenv(name)), wasSet_(qEnvironmentVariableIsSet(name)) {
        qputenv(name, value);
    }
    ~ScopedEnvironment() {
        if (wasSet_) {
            qputenv(name_, previous_);
        } else {
            qunsetenv(name_);
        }
    }

  private:
    const char* name_;
    QByteArray previous_;
    bool wasSet_;
};

TEST(DconLinkSettings, PortsMapToTheirLines) {
    qunsetenv("QUORVANTA_COM3");
    EXPECT_EQ(DconModuleLink::lineForPort(3), QStringLiteral("/dev/ttyS2"));
    const ScopedEnvironment com3("QUORVANTA_COM3", "tcp://127.0.0.1:4001");
    EXPECT_EQ(DconModuleLink::lineForPort(3), QStringLiteral("tcp://127.0.0.1:4001"));
}

TEST(DconLinkSettings, TimeoutFromTheEnvironment) {
    const struct {
        const char* value;
        std::chrono::milliseconds timeout;
    } cases[] = {{"350", 350ms},  {"1", 1ms},   {"2000", 2000ms},
                 {"2001", 200ms}, {"0", 200ms}, {"-5", 200ms},
                 {"soon", 200ms}, {"", 200ms},  {"2147483647", 200ms}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.value);
        const ScopedEnvironment timeout("QUORVANTA_DCON_TIMEOUT_MS", c.value);
        EXPECT_EQ(DconModuleLink::timeoutFromEnvironment(), c.timeout);
    }
    qunsetenv("QUORVANTA_DCON_TIMEOUT_MS");
    EXPECT_EQ(DconModuleLink::timeoutFromEnvironment(), 200ms);
}

// Settings and lines that no request can go out on fail at once, with a text that says which.
TEST(DconLinkSettings, UnusableSelectionsFailWithoutARequest) {
    QTemporaryDir directory;
    const QString missing = directory.filePath(QStringLiteral("no-such-tty"));
    const struct {
        const char* what;
        QByteArray line;
        std::int16_t port;
        std::int16_t address;
        std::int16_t baud;
        std::int16_t channel;  // -1: read instead of write
        std::int32_t status;
        QString text;
    } cases[] = {
        {"port 0", missing.toLocal8Bit(), 0, 1, 9600, -1, DconModuleLink::InvalidSetting,
         "COM0: no such serial line, ComPort must be 1 or more"},
        {"address 300", missing.toLocal8Bit(), 1, 300, 9600, -1, DconModuleLink::InvalidSetting,
         "COM1: module address 300 is not 0..255"},
        {"address -1", missing.toLocal8Bit(), 1, -1, 9600, 0, DconModuleLink::InvalidSetting,
         "COM1: module address -1 is not 0..255"},
        {"baud 0", missing.toLocal8Bit(), 1, 1, 0, -1, DconModuleLink::InvalidSetting,
         "COM1: baud rate 0 is not a baud rate"},
        {"channel 16", missing.toLocal8Bit(), 1, 10, 9600, 16, DconModuleLink::InvalidSetting,
         "COM1 module 0A: output channel 16 is not 0..15"},
        {"gateway without port", "tcp://127.0.0.1", 1, 1, 9600, -1, DconModuleLink::InvalidSetting,
         "COM1 (tcp://127.0.0.1): not of the form tcp://HOST:PORT"},
        {"missing device", missing.toLocal8Bit(), 1, 1, 9600, 3, DconModuleLink::LineUnavailable,
         "COM1 (" + missing + "): cannot open: No such file or directory"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const ScopedEnvironment com1("QUORVANTA_COM1", c.line);
        DconModuleLink link{5000ms};
        link.ComPort(c.port);
        link.BaudRate(c.baud);
        link.ModuleAddress(c.address);
        if (c.channel < 0) {
            EXPECT_EQ(link.ReadInputWord(), 0);
        } else {
            link.OutputChannel(c.channel);
            link.WriteOutputBit(true);
        }
        EXPECT_EQ(link.StatusCode(), c.status);
        EXPECT_EQ(link.StatusText(), c.text);
    }
}

}  // namespace
