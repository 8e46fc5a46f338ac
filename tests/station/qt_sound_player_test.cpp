#include "temp_drive.h"
#include "test_printers.h"

#include "station/qt_sound_player.h"

#include <QFile>
#include <QTest>

#include <gtest/gtest.h>

namespace {

using ::PrintTo;

struct UnplayableFile {
    const char* name;
    const char* fileName;
    QByteArray content;
};

class QtSoundPlayerUnplayableTest : public ::testing::TestWithParam<UnplayableFile> {};

// The poll has found the file; that it cannot be played is told by the beep alone.
TEST_P(QtSoundPlayerUnplayableTest, Beeps) {
    const UnplayableFile& row = GetParam();
    TempDrive drive;
    drive.makeDir(QStringLiteral("Quorvanta"));
    QFile file(drive.local(QStringLiteral("Quorvanta/") + QString::fromLatin1(row.fileName)));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(row.content);
    file.close();
    int beeps = 0;
    QtSoundPlayer player([&beeps] { ++beeps; });

    player.FileName(QStringLiteral("c:\\QUORVANTA\\") + QString::fromLatin1(row.fileName));
    player.Wait(false);
    player.Command(QStringLiteral("sound"));

    QTRY_VERIFY_WITH_TIMEOUT(beeps > 0, 20000);
    EXPECT_EQ(beeps, 1);
}

INSTANTIATE_TEST_SUITE_P(
    Files, QtSoundPlayerUnplayableTest,
    ::testing::Values(UnplayableFile{"BrokenWave", "broken.wav",
                                     QByteArray("RIFF\x24\x00\x00\x00WAVEjunk", 16) +
                                         QByteArray(64, '\x7f')},
                      UnplayableFile{"TextAsMusic", "notes.mp3", QByteArray(200, 'x')},
                      UnplayableFile{"Empty", "empty.wav", QByteArray()}),
    RowName());

}  // namespace
