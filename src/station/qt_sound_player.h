#pragma once

#include "station/sound_player.h"

#include <QString>

#include <functional>
#include <memory>
#include <optional>

class QMediaPlayer;
class QSoundEffect;
class QByteArray;
class QUrl;

// Plays sound files through Qt Multimedia: WAV through QSoundEffect, other formats through
// QMediaPlayer. Playing never holds the station up; a new sound replaces the one playing. A file
// that cannot be played gives the beep, whatever media packages the machine has or lacks; without
// an audio device nothing is heard and nothing fails. One sound effect and one media player serve
// the station's whole life; only a file the media player met and could not play costs it its
// player.
class QtSoundPlayer : public SoundPlayer {
  public:
    explicit QtSoundPlayer(std::function<void()> beep = defaultBeep);
    ~QtSoundPlayer() override;

    void FileName(const QString& path) override;
    void Wait(bool wait) override;
    void Command(const QString& command) override;
    void Beep() override;

    static void defaultBeep();

  private:
    void playWave(const QUrl& source);
    void playMedia(const QUrl& source, const QByteArray& head);
    void retireMediaPlayer();

    QString fileName_;
    std::function<void()> beep_;
    std::unique_ptr<QSoundEffect> wave_;
    std::unique_ptr<QMediaPlayer> media_;
    std::optional<bool> mediaBackendComplete_;
};
