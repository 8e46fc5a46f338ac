#include "station/qt_sound_player.h"

#include "platform/paths.h"
#include "platform/regular_file.h"

#include <QApplication>
#include <QAudioOutput>
#include <QFile>
#include <QMediaPlayer>
#include <QSoundEffect>
#include <QUrl>

namespace {

enum class SoundFile { Wave, OtherFormat, NotPlayable };

// What the file holds, read from the open descriptor; a file that is missing or is no regular
// file (a FIFO would hold the player up) is not played at all.
SoundFile soundFileOf(const QString& localPath) {
    try {
        RegularFile sound(localPath, RegularFile::Access::Read, ErrorKind::FileNotFound, localPath);
        QFile file;
        if (!file.open(sound.descriptor(), QIODevice::ReadOnly, QFileDevice::DontCloseHandle)) {
            return SoundFile::NotPlayable;
        }
        const QByteArray head = file.read(12);
        const bool wave = head.size() == 12 && head.startsWith("RIFF") && head.mid(8) == "WAVE";
        return wave ? SoundFile::Wave : SoundFile::OtherFormat;
    } catch (const StationError&) {
        return SoundFile::NotPlayable;
    }
}

}  // namespace

QtSoundPlayer::QtSoundPlayer(std::function<void()> beep) : beep_(std::move(beep)) {}

QtSoundPlayer::~QtSoundPlayer() = default;

void QtSoundPlayer::defaultBeep() {
    QApplication::beep();
}

void QtSoundPlayer::FileName(const QString& path) {
    fileName_ = path;
}

// Playing never waits for the sound to end, whatever the flag asks: the poll must go on.
void QtSoundPlayer::Wait(bool) {}

void QtSoundPlayer::Command(const QString& command) {
    if (command.compare(QLatin1String("sound"), Qt::CaseInsensitive) != 0) {
        return;
    }
    playing_.reset();
    const QString localPath = paths::localPath(fileName_);
    switch (soundFileOf(localPath)) {
        case SoundFile::Wave:
            playWave(localPath);
            break;
        case SoundFile::OtherFormat:
            playMedia(localPath);
            break;
        case SoundFile::NotPlayable:
            beep_();
            break;
    }
}

void QtSoundPlayer::Beep() {
    beep_();
}

void QtSoundPlayer::playWave(const QString& localPath) {
    auto effect = std::make_unique<QSoundEffect>();
    QSoundEffect* sound = effect.get();
    QObject::connect(sound, &QSoundEffect::statusChanged, sound, [this, sound] {
        if (sound->status() == QSoundEffect::Error) {
            beep_();
        }
    });
    sound->setSource(QUrl::fromLocalFile(localPath));
    sound->play();
    playing_ = std::move(effect);
}

void QtSoundPlayer::playMedia(const QString& localPath) {
    auto player = std::make_unique<QMediaPlayer>();
    player->setAudioOutput(new QAudioOutput(player.get()));
    // A broken file can raise several errors; it beeps once.
    QObject::connect(
        player.get(), &QMediaPlayer::errorOccurred, player.get(), [this] { beep_(); },
        Qt::SingleShotConnection);
    player->setSource(QUrl::fromLocalFile(localPath));
    player->play();
    playing_ = std::move(player);
}
