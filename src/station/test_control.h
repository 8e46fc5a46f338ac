#pragma once

#include <QObject>
#include <QString>

class Form1;
class QLocalServer;
class QLocalSocket;

// A test hook, off unless $QUORVANTA_TEST_CONTROL names a local socket: end-to-end tests connect
// to it and press the window's buttons there, one command a line, "start" (the Start button) or
// "click N" (manual button N). Each command is answered "ok" or "error: <why>" once its click
// has been handled; "ping" is answered "pong". The socket is open to the user who runs the
// station alone.
class TestControl : public QObject {
    Q_OBJECT

  public:
    static constexpr const char* kVariable = "QUORVANTA_TEST_CONTROL";

    // Listens when the variable is set; throws StationError when it cannot.
    explicit TestControl(Form1& window, QObject* parent = nullptr);

  private:
    void serve(QLocalSocket* client);
    QString perform(const QString& command);

    Form1& window_;
    QLocalServer* server_ = nullptr;
};
