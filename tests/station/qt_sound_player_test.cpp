#include "temp_drive.h"
#include "test_printers.h"

#include "sound/qt_sound_player.h"

#include <QFile>
#include <QTest>

#include <gtest/gtest.h>

namespace {

using ::PrintTo;

// Long enough for a player to report a file it cannot play; the fixtures last 0.2 s.
constexpr int kSettleMs = 2000;

QByteArray fixture(const char* name) {
    QFile file(QStringLiteral(QUORVANTA_FIXTURES_DIR "/sounds/") + QString::fromLatin1(name));
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("missing fixture");
}

// The media plugin tests run once more under tests/support/without-media-plugins, which empties
// the media backend's plugin paths and says so.
bool mediaPluginsPresent() {
    return qEnvironmentVariableIsEmpty("QUORVANTA_TEST_WITHOUT_MEDIA_PLUGINS");
}

// A player on a temporary drive C that counts its beeps; sounds are written into c:\Quorvanta.
class SoundPlayerTest : public ::testing::Test {
  protected:
    void SetUp() override { drive_.makeDir(QStringLiteral("Quorvanta")); }

    void play(const char* fileName, const QByteArray& content) {
        QFile file(drive_.local(QStringLiteral("Quorvanta/") + QString::fromLatin1(fileName)));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(content);
        file.close();
        replay(fileName);
    }
    // Plays the file as it stands.
    void replay(const char* fileName) {
        player_.FileName(QStringLiteral("c:\\QUORVANTA\\") + QString::fromLatin1(fileName));
        player_.Wait(false);
        player_.Command(QStringLiteral("sound"));
    }

    // Waits for `expected` beeps, then as long again as a late one could take.
    void expectBeeps(int expected) {
        QTRY_VERIFY_WITH_TIMEOUT(beeps_ >= expected, 20000);
        QTest::qWait(expected == 0 ? kSettleMs : 100);
        EXPECT_EQ(beeps_, expected);
    }

    TempDrive drive_;
    int beeps_ = 0;
    QtSoundPlayer player_{[this] { ++beeps_; }, true};
};

struct SoundFile {
    const char* name;
    const char* fileName;
    QByteArray content;
};

class UnplayableSoundTest : public SoundPlayerTest,
                            public ::testing::WithParamInterface<SoundFile> {};

// The poll has found the file; that it cannot be played is told by the beep alone, once.
TEST_P(UnplayableSoundTest, BeepsOnce) {
    play(GetParam().fileName, GetParam().content);
    expectBeeps(1);
}

INSTANTIATE_TEST_SUITE_P(
    Files, UnplayableSoundTest,
    ::testing::Values(SoundFile{"BrokenWave", "broken.wav",
                                QByteArray("RIFF\x24\x00\x00\x00WAVEjunk", 16) +
                                    QByteArray(64, '\x7f')},
                      SoundFile{"TextNamedWave", "text.wav", fixture("text.wav")},
                      SoundFile{"TextAsMusic", "notes.mp3", fixture("text.wav")},
                      SoundFile{"Empty", "empty.wav", fixture("empty.wav")},
                      SoundFile{"TruncatedOgg", "cut.ogg", fixture("tone.ogg").left(60)},
                      SoundFile{"TextBehindATag", "tagged.mp3", fixture("tagged-text.mp3")}),
    RowName());

struct PlayableFile {
    const char* name;
    const char* fileName;
    bool needsMediaPlugins;
};

class PlayableSoundTest : public SoundPlayerTest,
                          public ::testing::WithParamInterface<PlayableFile> {};

// WAV needs no media plugin; a compressed sound plays where the decoders are installed and beeps
// where they are not.
TEST_P(PlayableSoundTest, PlaysOrBeepsWithoutItsPlugins) {
    play(GetParam().fileName, fixture(GetParam().fileName));
    expectBeeps(GetParam().needsMediaPlugins && !mediaPluginsPresent() ? 1 : 0);
}

INSTANTIATE_TEST_SUITE_P(Files, PlayableSoundTest,
                         ::testing::Values(PlayableFile{"Wave", "tone.wav", false},
                                           PlayableFile{"Ogg", "tone.ogg", true},
                                           PlayableFile{"Mp3", "tone.mp3", true}),
                         RowName());

// One player after the other serves every sound: each unplayable one beeps once, a file rewritten
// under the same name is read again, a player that met an unplayable file is not left stuck, and
// a sound of the other kind cuts the one playing.
TEST_F(SoundPlayerTest, SoundsInARow) {
    play("a.wav", fixture("text.wav"));
    expectBeeps(1);
    play("a.wav", fixture("tone.wav"));
    expectBeeps(1);
    play("a.wav", fixture("empty.wav"));
    expectBeeps(2);
    play("b.mp3", fixture("tagged-text.mp3"));
    expectBeeps(3);
    play("b.mp3", fixture("tagged-text.mp3"));
    expectBeeps(4);
    play("b.mp3", fixture("tone.mp3"));
    play("a.wav", fixture("tone.wav"));
    expectBeeps(mediaPluginsPresent() ? 4 : 5);
}

// What the player learnt of an unchanged file stays true: it beeps at every playing.
TEST_F(SoundPlayerTest, AnUnplayableFileBeepsAgainWhenPlayedAgain) {
    play("broken.wav", QByteArray("RIFF\x24\x00\x00\x00WAVEjunk", 16) + QByteArray(64, '\x7f'));
    expectBeeps(1);
    replay("broken.wav");
    expectBeeps(2);
    play("empty.wav", {});
    expectBeeps(3);
    replay("empty.wav");
    expectBeeps(4);
}

}  // namespace
