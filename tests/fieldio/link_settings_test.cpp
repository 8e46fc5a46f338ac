#include "fieldio/dcon_module_link.h"
#include "test_printers.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <chrono>
#include <functional>

namespace {

using namespace std::chrono_literals;

TEST(DconLinkSettings, PortsMapToTheirLines) {
    const DconModuleLink link{5000ms, {{3, QStringLiteral("tcp://127.0.0.1:4001")}}};
    EXPECT_EQ(link.lineForPort(3), QStringLiteral("tcp://127.0.0.1:4001"));
    EXPECT_EQ(link.lineForPort(1), QStringLiteral("/dev/ttyS0"));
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
        DconModuleLink link{5000ms, {{1, QString::fromLocal8Bit(c.line)}}};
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
