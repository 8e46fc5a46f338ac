/*
 * Checks how a DconModuleLink turns its settings into a serial line and a status. The tests set
 * port, baud rate and address, make one request and then read StatusCode or StatusText, which tell
 * how that request ended. No module answers here: the requests fail on a bad setting, a missing
 * device or a refused open. The refused open is tried in a forked child, whose status text comes
 * back to the parent through a pipe.
 */
#include "fieldio/dcon_module_link.h"
#include "test_printers.h"

#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <grp.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <functional>

namespace {

using namespace std::chrono_literals;

TEST(DconLinkSettings, PortsMapToTheirLines) {
    // Port 3 has an entry in the map and gives it back as written; port 1 has none and falls back
    // to the first ttyS device.
    const DconModuleLink link{5000ms, {{3, QStringLiteral("tcp://127.0.0.1:4001")}}};
    EXPECT_EQ(link.lineForPort(3), QStringLiteral("tcp://127.0.0.1:4001"));
    EXPECT_EQ(link.lineForPort(1), QStringLiteral("/dev/ttyS0"));
}

// Settings and lines that no request can go out on fail at once, with a text that says which.
TEST(DconLinkSettings, UnusableSelectionsFailWithoutARequest) {
    QTemporaryDir directory;
    // Never created, so opening it must fail. The bad-setting cases use it too: were the line
    // opened before the settings are checked, they would end in LineUnavailable instead of
    // InvalidSetting.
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
        // Just port 1 is mapped, so the port 0 case has no line to name and its text starts with a
        // bare COM0.
        DconModuleLink link{5000ms, {{1, QString::fromLocal8Bit(c.line)}}};
        link.ComPort(c.port);
        link.BaudRate(c.baud);
        link.ModuleAddress(c.address);
        if (c.channel < 0) {
            // A failed read gives 0, which a module could also report, so the status below is what
            // tells them apart.
            EXPECT_EQ(link.ReadInputWord(), 0);
        } else {
            link.OutputChannel(c.channel);
            link.WriteOutputBit(true);
        }
        EXPECT_EQ(link.StatusCode(), c.status);
        EXPECT_EQ(link.StatusText(), c.text);
    }
}

// Run as root, the check runs in a child that has become the unprivileged user: root opens any
// device.
TEST(DconLinkSettings, ADeviceTheUserMayNotOpenSaysHowToGetAccess) {
    QTemporaryDir directory;
    // Like /dev, the folder lets everyone see the device and its group.
    ASSERT_TRUE(QFile::setPermissions(directory.path(), QFile::Permissions(0x7755)));
    const QString device = directory.filePath(QStringLiteral("ttyUSB0"));
    QFile file(device);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    ASSERT_TRUE(file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner));
    // An ordinary user owns the file and could open it with mode 0600, so the owner's rights go as
    // well. Root keeps 0600, which shuts out the child's user 65534.
    if (::geteuid() != 0) {
        ASSERT_TRUE(file.setPermissions({}));
    }
    int result[2];
    ASSERT_EQ(::pipe(result), 0);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        ::alarm(20);
        // The group changes first: once the user id is given up, the process may no longer set its
        // group.
        if (::geteuid() == 0 && (::setgid(65534) != 0 || ::setuid(65534) != 0)) {
            ::_exit(2);
        }
        DconModuleLink link{200ms, {{1, device}}};
        link.ComPort(1);
        link.BaudRate(9600);
        link.ModuleAddress(1);
        link.ReadInputWord();
        // The child reports through the pipe because a failed expectation in it would not reach
        // the parent's test result. It leaves with _exit, so the parent's temporary folder is not
        // removed by the child's destructors.
        const QByteArray text = link.StatusText().toUtf8();
        ::_exit(::write(result[1], text.constData(), size_t(text.size())) == text.size() ? 0 : 3);
    }
    ::close(result[1]);
    QByteArray text;
    char chunk[256];
    // Ends when the child exits, as the parent has already closed its own write end; with that
    // still open, read would wait forever.
    for (ssize_t count; (count = ::read(result[0], chunk, sizeof chunk)) > 0;) {
        text.append(chunk, count);
    }
    ::close(result[0]);
    int status = 0;
    ::waitpid(child, &status, 0);
    // Exit code 2 means the change of user failed, 3 that the text was not written whole; a child
    // ended by the alarm did not exit normally at all.
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    // The hint names the group the device has, not the one it has on some other system; root's
    // own group (the device made by root) is none to join.
    const struct group* group = ::getgrgid(QFileInfo(device).groupId());
    ASSERT_NE(group, nullptr);
    EXPECT_TRUE(
        QString::fromUtf8(text).startsWith("COM1 (" + device + "): cannot open: permission denied"))
        << text.constData();
    if (group->gr_gid == 0) {
        EXPECT_TRUE(text.contains("the device is root's alone")) << text.constData();
        EXPECT_FALSE(text.contains("group root (")) << text.constData();
    } else {
        // Either wording will do, as long as it carries the group's real name.
        EXPECT_TRUE(
            text.contains(QByteArray("the device's group ") + group->gr_name) ||
            text.contains(QByteArray("the group ") + group->gr_name + " (the device's group)"))
            << text.constData();
    }
}

}  // namespace
