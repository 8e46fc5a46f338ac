#pragma once

#include "platform/paths.h"
#include "station/sound_player.h"

#include <QByteArray>
#include <QString>
#include <QUrl>

#include <functional>
#include <map>
#include <memory>
#include <optional>

class QMediaPlayer;
class QSoundEffect;

// Plays sound files through Qt Multimedia: WAV through QSoundEffect, other formats through
// QMediaPlayer. Playing never holds the station up; a new sound replaces the one playing. A file
// that cannot be played gives the beep, whatever media packages the machine has or lacks; without
// an audio device nothing is heard and nothing fails. Where no sound server runs, the audio
// backend is never started (it would only say so, in its own words, at every start): each sound
// is the beep, and the station says why once. One sound effect and one media player serve
// the station's whole life; only a file the media player met and could not play costs it its
// player. What a file holds is learnt once per version of the file (one stat tells a new one),
// and each WAV file keeps its own sound effect, loaded again only when the file changes.
class QtSoundPlayer : public SoundPlayer {
  public:
    // `beep` sounds the system beep, which only a face with a display has; `soundServer` is
    // StationSettings' own.
    QtSoundPlayer(std::function<void()> beep, bool soundServer);
    ~QtSoundPlayer() override;

    void FileName(const QString& path) override;
    void Wait(bool wait) override;
    void Command(const QString& command) override;
    void Beep() override;

  private:
    // One version of one sound file, by local path.
    struct SoundFile {
        paths::FileIdentity identity;
        std::optional<QByteArray> head;  // its beginning; nothing when it cannot be read
        std::unique_ptr<QSoundEffect> wave;
        std::optional<paths::FileIdentity> waveLoaded;  // the version `wave` holds
    };

    SoundFile& soundFile(const paths::FoundFile& file);
    void playWave(SoundFile& sound, const QUrl& source);
    void playMedia(const SoundFile& sound, const QUrl& source);
    void retireMediaPlayer();
    // Whether a sound server runs; the first time it does not, the station says so.
    bool hasSoundServer();

    QString fileName_;
    std::function<void()> beep_;
    std::map<QString, SoundFile> files_;
    QSoundEffect* playingWave_ = nullptr;
    std::unique_ptr<QMediaPlayer> media_;
    std::optional<std::pair<QUrl, paths::FileIdentity>> mediaLoaded_;
    std::optional<bool> mediaBackendComplete_;
    bool soundServer_;
    bool soundServerMissingTold_ = false;
};
