#pragma once

#include "station/sound_player.h"

#include <QObject>
#include <QString>

class Form1;
class QLocalServer;
class QLocalSocket;

// The station's sound player, counting what it is told to play, for "sounds" below.
class CountingSoundPlayer : public SoundPlayer {
  public:
    explicit CountingSoundPlayer(SoundPlayer& inner) : inner_(inner) {}

    void FileName(const QString& path) override { inner_.FileName(path); }
    void Wait(bool wait) override { inner_.Wait(wait); }
    void Command(const QString& command) override {
        plays_ += command == QLatin1String("sound");
        inner_.Command(command);
    }
    void Beep() override {
        ++plays_;
        inner_.Beep();
    }
    int plays() const { return plays_; }

  private:
    SoundPlayer& inner_;
    int plays_ = 0;
};

// A test hook on the local socket StationSettings::testControlSocket: end-to-end tests connect to
// it and press the window's buttons there, one command a line, "start" (the Start button) or "click
// N" (manual button N), "tile N" (a left click on alarm tile N), "alarm N" (the alarm tile's state
// and tooltip), "sounds" (how many sounds and beeps were played so far). Each command is answered
// "ok" or "error: <why>" once its click has been handled; "ping" is answered "pong". The socket is
// open to the user who runs the station alone. A line longer than kMaxLineBytes is answered with an
// error and the connection closed.
class TestControl : public QObject {
    Q_OBJECT

  public:
    static constexpr qint64 kMaxLineBytes = 4096;

    // Listens on `socketName`; throws StationError when it cannot.
    TestControl(Form1& window, const CountingSoundPlayer& sound, const QString& socketName,
                QObject* parent = nullptr);

  private:
    void serve(QLocalSocket* client);
    QString perform(const QString& command);

    Form1& window_;
    const CountingSoundPlayer& sound_;
    QLocalServer* server_ = nullptr;
};
