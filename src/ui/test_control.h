#pragma once

#include <QObject>
#include <QString>

class Form1;
class QLocalServer;
class QLocalSocket;

// A test hook on the local socket StationSettings::testControlSocket: end-to-end tests connect to
// it and press the window's buttons there, one command a line, "start" (the Start button) or "click
// N" (manual button N). Each command is answered "ok" or "error: <why>" once its click has been
// handled; "ping" is answered "pong". The socket is open to the user who runs the station alone.
// A line longer than kMaxLineBytes is answered with an error and the connection closed.
class TestControl : public QObject {
    Q_OBJECT

  public:
    static constexpr qint64 kMaxLineBytes = 4096;

    // Listens on `socketName`; throws StationError when it cannot.
    TestControl(Form1& window, const QString& socketName, QObject* parent = nullptr);

  private:
    void serve(QLocalSocket* client);
    QString perform(const QString& command);

    Form1& window_;
    QLocalServer* server_ = nullptr;
};
