#include "station/qt_sound_player.h"

#include "platform/paths.h"
#include "platform/regular_file.h"
#include "station/media_backend.h"

#include <QApplication>
#include <QAudioOutput>
#include <QFile>
#include <QMediaPlayer>
#include <QSoundEffect>
#include <QUrl>

#include <optional>

namespace {

// The beginning of the file, read from the open descriptor; nothing for a file that is missing or
// is no regular file (a FIFO would hold the player up), which is not played at all.
std::optional<QByteArray> readHead(const QString& localPath) {
    try {
        RegularFile sound(localPath, RegularFile::Access::Read, ErrorKind::FileNotFound, localPath);
        QFile file;
        if (!file.open(sound.descriptor(), QIODevice::ReadOnly, QFileDevice::DontCloseHandle)) {
            return std::nullopt;
        }
        return file.read(media_backend::kHeadBytes);
    } catch (const StationError&) {
        return std::nullopt;
    }
}

bool isWave(const QByteArray& head) {
    return head.size() >= 12 && head.startsWith("RIFF") && head.mid(8, 4) == "WAVE";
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
    const QString localPath = paths::localPath(fileName_);
    const std::optional<QByteArray> head = readHead(localPath);
    // A new sound cuts the one playing short, even when it is only the beep.
    if (wave_) {
        wave_->stop();
    }
    if (media_) {
        media_->stop();
    }
    if (!head) {
        beep_();
    } else if (isWave(*head)) {
        playWave(QUrl::fromLocalFile(localPath));
    } else {
        playMedia(QUrl::fromLocalFile(localPath), *head);
    }
}

void QtSoundPlayer::Beep() {
    beep_();
}

void QtSoundPlayer::playWave(const QUrl& source) {
    if (!wave_) {
        wave_ = std::make_unique<QSoundEffect>();
        QObject::connect(wave_.get(), &QSoundEffect::statusChanged, wave_.get(), [this] {
            if (wave_->status() == QSoundEffect::Error) {
                beep_();
            }
        });
    }
    // Cleared first, so that a file rewritten under the same name is read again.
    wave_->setSource(QUrl());
    wave_->setSource(source);
    wave_->play();
}

void QtSoundPlayer::playMedia(const QUrl& source, const QByteArray& head) {
    if (!mediaBackendComplete_) {
        mediaBackendComplete_ = media_backend::canMakePlayer();
    }
    if (!*mediaBackendComplete_ || !media_backend::takes(head)) {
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
    }
    // Cleared first, so that a file rewritten under the same name is read again.
    media_->setSource(QUrl());
    media_->setSource(source);
    media_->play();
}

// A player that met a file it could not play holds up its next source change by a second, so
// it is let go (one error, one beep) and the next sound gets a new one.
void QtSoundPlayer::retireMediaPlayer() {
    QMediaPlayer* retired = media_.release();
    retired->disconnect();
    retired->deleteLater();
}
