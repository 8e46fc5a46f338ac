#pragma once

#include <QString>

// The sound player: playing a file takes three member writes, FileName, Wait and Command
// "sound". Beep is the system beep that stands in for a missing sound file.
class SoundPlayer {
  public:
    virtual ~SoundPlayer() = default;

    virtual void FileName(const QString& path) = 0;
    virtual void Wait(bool wait) = 0;
    virtual void Command(const QString& command) = 0;
    virtual void Beep() = 0;
};
