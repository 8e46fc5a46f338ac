#pragma once

#include <QObject>
#include <QString>

class BusPort;
class QSocketNotifier;
class QTcpServer;
class SimulatedModules;

// The bus on a pseudo-terminal: the host opens its device like a serial port.
class PtyBus : public QObject {
    Q_OBJECT

  public:
    PtyBus(SimulatedModules& modules, bool wireTime, QObject* parent = nullptr);
    ~PtyBus() override;

    // Opens the pseudo-terminal and, when `linkPath` is not empty, points a symlink there at it
    // (replacing a symlink, never another file). Empty on success, else why not.
    QString open(const QString& linkPath = {});
    // The device the host opens: the symlink when there is one.
    QString devicePath() const { return linkPath_.isEmpty() ? slavePath_ : linkPath_; }

  private:
    void readFromHost();
    void closeAll();
    // Unplugged: the pseudo-terminal and the symlink go; plugged: a new one comes, behind the
    // same symlink.
    void plug(bool plugged);

    SimulatedModules& modules_;
    bool wireTime_;
    int master_ = -1;
    // Held open so that the master side never sees a hang-up while no host has the device open.
    int slave_ = -1;
    QString slavePath_;
    QString linkPath_;
    QString wantedLinkPath_;
    QSocketNotifier* notifier_ = nullptr;
    BusPort* port_ = nullptr;
};

// The bus behind a TCP server on 127.0.0.1, as an Ethernet gateway would offer it; every
// connection is a host of its own.
class TcpBus : public QObject {
    Q_OBJECT

  public:
    TcpBus(SimulatedModules& modules, bool wireTime, QObject* parent = nullptr);

    // Listens on `port` (0: a free one). Empty on success, else why not.
    QString listen(quint16 port);
    // "tcp://127.0.0.1:PORT"
    QString address() const;

  private:
    void accept();
    // Unplugged: the port is closed and every connection dropped; plugged: it listens again.
    void plug(bool plugged);

    SimulatedModules& modules_;
    bool wireTime_;
    QTcpServer* server_;
    quint16 port_ = 0;
};
