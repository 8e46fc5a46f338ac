#pragma once

#include "station/sound_player.h"

#include <QObject>
#include <QString>

#include <functional>
#include <memory>

// Plays sound files through Qt Multimedia: WAV through QSoundEffect, other formats through
// QMediaPlayer. Playing never holds the station up; a new sound replaces the one playing. A file
// that cannot be played gives the beep; without an audio device nothing is heard and nothing fails.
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
    void playWave(const QString& localPath);
    void playMedia(const QString& localPath);

    QString fileName_;
    std::function<void()> beep_;
    std::unique_ptr<QObject> playing_;
};
