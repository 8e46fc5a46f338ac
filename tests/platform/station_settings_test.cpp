/*
 * Checks how environment variables become the station's settings. Each case builds its own
 * environment, passes it to readStationSettings() and compares the resulting fields. Values that
 * cannot be used are dropped or replaced by a default and do not make the reading fail.
 */
#include "platform/station_settings.h"

#include <gtest/gtest.h>

#include <QDir>

#include <chrono>

namespace {

using namespace std::chrono_literals;

// Starts from an empty environment, not the one of the running process, so variables set on the
// test machine cannot change the results.
QProcessEnvironment environmentOf(
    std::initializer_list<std::pair<const char*, const char*>> pairs) {
    QProcessEnvironment environment;
    for (const auto& [name, value] : pairs) {
        environment.insert(QString::fromLatin1(name), QString::fromUtf8(value));
    }
    return environment;
}

TEST(StationSettingsTest, DrivesLinesEditorAndTestControl) {
    // The lower-case d must come back as drive D. Empty values for E and COM2 count as not set,
    // and COMX has no port number, so none of the three appears below.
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
    // No variable names drive C, so it falls back to the home folder.
    EXPECT_EQ(settings.driveRoots,
              (paths::DriveRoots{{QLatin1Char('C'), QDir::homePath()},
                                 {QLatin1Char('D'), QStringLiteral("/srv/d")}}));
    EXPECT_EQ(settings.lines,
              (std::map<int, QString>{{1, QStringLiteral("/dev/ttyUSB0")},
                                      {12, QStringLiteral("tcp://10.0.0.5:4001")}}));
    EXPECT_EQ(settings.linkTimeout, 200ms);
    EXPECT_EQ(settings.editor, QStringLiteral("mousepad --new-window"));
    EXPECT_EQ(settings.testControlSocket, QStringLiteral("/tmp/control"));

    // A given drive C replaces the home folder, and the fields without a variable stay empty.
    const StationSettings driveC =
        readStationSettings(environmentOf({{"QUORVANTA_DRIVE_C", "/srv/c"}}));
    EXPECT_EQ(driveC.driveRoots, (paths::DriveRoots{{QLatin1Char('C'), QStringLiteral("/srv/c")}}));
    EXPECT_TRUE(driveC.lines.empty());
    EXPECT_TRUE(driveC.editor.isEmpty());
    EXPECT_TRUE(driveC.testControlSocket.isEmpty());
}

TEST(StationSettingsTest, LinkTimeoutWithinItsBoundsElseTheDefault) {
    const struct {
        // The range is 1 to 2000 with both ends allowed. A value outside it is not moved to the
        // nearest bound: 2001 gives the default 200, not 2000.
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
