#include "sound/qt_sound_player.h"

#include "platform/paths.h"
#include "platform/regular_file.h"
#include "sound/media_backend.h"

#include <QAudioOutput>
#include <QMediaPlayer>
#include <QSoundEffect>
#include <QUrl>

#include <unistd.h>

#include <cerrno>
#include <cstdio>

#include <optional>

namespace {

// The beginning of the file and the version read, from the open descriptor; nothing for a file
// that is missing or is no regular file (a FIFO would hold the player up), which is not played.
std::optional<std::pair<QByteArray, paths::FileIdentity>> readHead(const QString& localPath) {
    try {
        RegularFile sound(localPath, RegularFile::Access::Read, ErrorKind::FileNotFound, localPath);
        QByteArray head(media_backend::kHeadBytes, Qt::Uninitialized);
        ssize_t count;
        do {
            count = ::read(sound.descriptor(), head.data(), size_t(head.size()));
        } while (count < 0 && errno == EINTR);
        if (count < 0) {
            return std::nullopt;
        }
        head.truncate(count);
        return std::pair{head, sound.identity()};
    } catch (const StationError&) {
        return std::nullopt;
    }
}

bool isWave(const QByteArray& head) {
    return head.size() >= 12 && head.startsWith("RIFF") && head.mid(8, 4) == "WAVE";
}

}  // namespace

QtSoundPlayer::QtSoundPlayer(std::function<void()> beep, bool soundServer)
    : beep_(std::move(beep)), soundServer_(soundServer) {}

QtSoundPlayer::~QtSoundPlayer() = default;

void QtSoundPlayer::FileName(const QString& path) {
    fileName_ = path;
}

// Playing never waits for the sound to end, whatever the flag asks: the poll must go on.
void QtSoundPlayer::Wait(bool) {}

void QtSoundPlayer::Command(const QString& command) {
    if (command.compare(QLatin1String("sound"), Qt::CaseInsensitive) != 0) {
        return;
    }
    const std::optional<paths::FoundFile> file = paths::findFile(fileName_);
    // A new sound cuts the one playing short, even when it is only the beep.
    if (playingWave_) {
        playingWave_->stop();
        playingWave_ = nullptr;
    }
    if (media_) {
        media_->stop();
    }
    SoundFile* sound = file ? &soundFile(*file) : nullptr;
    if (!sound || !sound->head || !hasSoundServer()) {
        beep_();
    } else if (isWave(*sound->head)) {
        playWave(*sound, QUrl::fromLocalFile(file->localPath));
    } else {
        playMedia(*sound, QUrl::fromLocalFile(file->localPath));
    }
}

QtSoundPlayer::SoundFile& QtSoundPlayer::soundFile(const paths::FoundFile& file) {
    SoundFile& sound = files_[file.localPath];
    if (sound.head && sound.identity == file.identity) {
        return sound;
    }
    const auto head = readHead(file.localPath);
    sound.head = head ? std::optional(head->first) : std::nullopt;
    sound.identity = head ? head->second : file.identity;
    return sound;
}

void QtSoundPlayer::Beep() {
    beep_();
}

void QtSoundPlayer::playWave(SoundFile& sound, const QUrl& source) {
    if (!sound.wave) {
        sound.wave = std::make_unique<QSoundEffect>();
        QSoundEffect* wave = sound.wave.get();
        QObject::connect(wave, &QSoundEffect::statusChanged, wave, [this, wave] {
            if (wave->status() == QSoundEffect::Error) {
                beep_();
            }
        });
    }
    if (sound.waveLoaded != sound.identity) {
        // Cleared first, so that a file rewritten under the same name is read again.
        sound.wave->setSource(QUrl());
        sound.wave->setSource(source);
        sound.waveLoaded = sound.identity;
    } else if (sound.wave->status() == QSoundEffect::Error) {
        beep_();
        return;
    }
    sound.wave->play();
    playingWave_ = sound.wave.get();
}

void QtSoundPlayer::playMedia(const SoundFile& sound, const QUrl& source) {
    if (!mediaBackendComplete_) {
        mediaBackendComplete_ = media_backend::canMakePlayer();
    }
    if (!*mediaBackendComplete_ || !media_backend::takes(*sound.head)) {
        beep_();
        return;
    }
    if (!media_) {
        media_ = std::make_unique<QMediaPlayer>();
        media_->setAudioOutput(new QAudioOutput(media_.get()));
        QObject::connect(media_.get(), &QMediaPlayer::errorOccurred, media_.get(),
                         [this](QMediaPlayer::Error error) {
                             if (error != QMediaPlayer::NoError) {
                                 retireMediaPlayer();
                                 beep_();
                             }
                         });
        mediaLoaded_.reset();
    }
    const std::pair loaded{source, sound.identity};
    if (mediaLoaded_ != loaded) {
        // Cleared first, so that a file rewritten under the same name is read again.
        media_->setSource(QUrl());
        media_->setSource(source);
        mediaLoaded_ = loaded;
    }
    media_->play();
}

bool QtSoundPlayer::hasSoundServer() {
    if (!soundServer_ && !soundServerMissingTold_) {
        // As the station's other notices go to the journal.
        std::fputs("quorvanta: No sound device: each sound is the beep\n", stderr);
        std::fflush(stderr);
        soundServerMissingTold_ = true;
    }
    return soundServer_;
}

// A player that met a file it could not play holds up its next source change by a second, so
// it is let go (one error, one beep) and the next sound gets a new one.
void QtSoundPlayer::retireMediaPlayer() {
    QMediaPlayer* retired = media_.release();
    retired->disconnect();
    retired->deleteLater();
}
