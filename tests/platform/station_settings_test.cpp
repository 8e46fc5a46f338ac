/*
 * Hands made-up environments to readStationSettings and checks the settings that come back:
 * drives, serial lines, link timeout, editor, test control socket and whether a sound server is
 * expected. A value that is empty or out of bounds counts as not given, and the default stands.
 * The sound server depends on what lies in the file system too, so its test builds real folders
 * and a real socket.
 */
#include "platform/station_settings.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <chrono>
#include <cstring>

namespace {

using namespace std::chrono_literals;

// Starts from an empty environment, so nothing set on the machine running the test gets in.
QProcessEnvironment environmentOf(
    std::initializer_list<std::pair<const char*, const char*>> pairs) {
    QProcessEnvironment environment;
    for (const auto& [name, value] : pairs) {
        environment.insert(QString::fromLatin1(name), QString::fromUtf8(value));
    }
    return environment;
}

TEST(StationSettingsTest, DrivesLinesEditorAndTestControl) {
    // The lower-case d must come back as drive D. The empty values for E and COM2 give no entry,
    // and COMX gives none because X is not a number.
    const StationSettings settings = readStationSettings(environmentOf({
        {"QUORVANTA_DRIVE_d", "/srv/d"},
        {"QUORVANTA_DRIVE_E", ""},
        {"QUORVANTA_COM1", "/dev/ttyUSB0"},
        {"QUORVANTA_COM12", "tcp://10.0.0.5:4001"},
        {"QUORVANTA_COM2", ""},
        {"QUORVANTA_COMX", "/dev/null"},
        {"QUORVANTA_EDITOR", "mousepad --new-window"},
        {"QUORVANTA_TEST_CONTROL", "/tmp/control"},
        {"HOME", "/ignored"},
    }));
    // Without a setting for C, the home folder stands in. It comes from QDir::homePath(), which
    // looks at the process itself, so the HOME given above has no effect.
    EXPECT_EQ(settings.driveRoots,
              (paths::DriveRoots{{QLatin1Char('C'), QDir::homePath()},
                                 {QLatin1Char('D'), QStringLiteral("/srv/d")}}));
    EXPECT_EQ(settings.lines,
              (std::map<int, QString>{{1, QStringLiteral("/dev/ttyUSB0")},
                                      {12, QStringLiteral("tcp://10.0.0.5:4001")}}));
    // No timeout was given, so this is the default.
    EXPECT_EQ(settings.linkTimeout, 200ms);
    EXPECT_EQ(settings.editor, QStringLiteral("mousepad --new-window"));
    EXPECT_EQ(settings.testControlSocket, QStringLiteral("/tmp/control"));

    // A folder given for C replaces the home folder; it is not added to it.
    const StationSettings driveC =
        readStationSettings(environmentOf({{"QUORVANTA_DRIVE_C", "/srv/c"}}));
    EXPECT_EQ(driveC.driveRoots, (paths::DriveRoots{{QLatin1Char('C'), QStringLiteral("/srv/c")}}));
    EXPECT_TRUE(driveC.lines.empty());
    EXPECT_TRUE(driveC.editor.isEmpty());
    EXPECT_TRUE(driveC.testControlSocket.isEmpty());
}

TEST(StationSettingsTest, LinkTimeoutWithinItsBoundsElseTheDefault) {
    // 1 to 2000 ms are accepted, both ends included. Anything else gives the default of 200 ms,
    // not the nearest bound: 2001 becomes 200, not 2000.
    const struct {
        const char* value;
        std::chrono::milliseconds timeout;
    } cases[] = {{"350", 350ms},  {"1", 1ms},   {"2000", 2000ms},
                 {"2001", 200ms}, {"0", 200ms}, {"-5", 200ms},
                 {"soon", 200ms}, {"", 200ms},  {"2147483647", 200ms}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.value);
        EXPECT_EQ(readStationSettings(environmentOf({{"QUORVANTA_DCON_TIMEOUT_MS", c.value}}))
                      .linkTimeout,
                  c.timeout);
    }
}

}  // namespace

// A sound server is expected where the client library would find one: named by PULSE_SERVER, or
// a socket at PULSE_RUNTIME_PATH or XDG_RUNTIME_DIR/pulse; a plain file there is none.
TEST(StationSettingsTest, ASoundServerWhereItsSocketIs) {
    // With that socket present, a sound server would be found even with nothing set, and the rows
    // expecting none would fail.
    if (QFileInfo::exists(QStringLiteral("/run/pulse/native"))) {
        GTEST_SKIP() << "a system-wide sound server runs here";
    }
    QTemporaryDir folders;
    const QString withSocket = folders.filePath(QStringLiteral("with-socket"));
    const QString withFile = folders.filePath(QStringLiteral("with-file"));
    ASSERT_TRUE(QDir().mkpath(withSocket + QStringLiteral("/pulse")));
    ASSERT_TRUE(QDir().mkpath(withFile + QStringLiteral("/pulse")));
    // bind() below creates the socket's file. Nothing ever listens on it, so the setting must rest
    // on the file being a socket, not on a connection.
    const int listening = ::socket(AF_UNIX, SOCK_STREAM, 0);
    ASSERT_GE(listening, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    const QByteArray socketPath = QFile::encodeName(withSocket + QStringLiteral("/pulse/native"));
    // The path field of a Unix socket address is short, and a temporary folder's path can be long.
    // Strictly less leaves room for the closing zero, which the zeroed address supplies.
    ASSERT_LT(std::size_t(socketPath.size()), sizeof address.sun_path);
    std::memcpy(address.sun_path, socketPath.constData(), std::size_t(socketPath.size()));
    ASSERT_EQ(::bind(listening, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);
    QFile plain(withFile + QStringLiteral("/pulse/native"));
    ASSERT_TRUE(plain.open(QIODevice::WriteOnly));
    plain.close();

    // PULSE_SERVER counts by being set; the server it names is not there. XDG_RUNTIME_DIR needs
    // /pulse added to reach the socket, while PULSE_RUNTIME_PATH names that folder itself.
    // qPrintable's bytes last only for the expression, which is enough because environmentOf makes
    // QStrings of them.
    const struct {
        const char* name;
        QProcessEnvironment environment;
        bool soundServer;
    } cases[] = {
        {"nothing set", environmentOf({}), false},
        {"server named", environmentOf({{"PULSE_SERVER", "tcp:sound.plant:4713"}}), true},
        {"socket in the runtime folder",
         environmentOf({{"XDG_RUNTIME_DIR", qPrintable(withSocket)}}), true},
        {"socket in the client's own folder",
         environmentOf({{"PULSE_RUNTIME_PATH", qPrintable(withSocket + "/pulse")}}), true},
        {"a plain file where the socket would be",
         environmentOf({{"XDG_RUNTIME_DIR", qPrintable(withFile)}}), false},
        {"an empty runtime folder",
         environmentOf({{"XDG_RUNTIME_DIR", qPrintable(folders.path())}}), false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(readStationSettings(c.environment).soundServer, c.soundServer);
    }
    ::close(listening);
}
