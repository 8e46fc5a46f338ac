#pragma once

#include <QByteArray>
#include <QObject>
#include <QString>

#include <cstdint>

class QIODevice;
class QLocalServer;
class QSocketNotifier;
class SimulatedModules;

// A sixteen-bit word as the control channel writes it: four upper-case hex digits.
QString hexWord(std::uint16_t word);

// The simulator's control channel: one command a line, one reply line for each, on standard
// input and output and on a local socket.
//   input C 0|1                  set input C (0..15)
//   inputs HHHH                  set all sixteen inputs, hex
//   inputs?  outputs?            reply "inputs HHHH", "outputs HHHH"
//   fault [input|output] MODE    MODE: none silent checksum garbage refuse ignore flood, or
//                                delay MS
//   fault line unplug|plug       the line's device (or TCP port) goes away and comes back
//   reset output                 all outputs off, as a power cycle leaves them
//   noise TEXT                   put TEXT and CR on the bus, unasked
//   help  quit
// Replies are "ok", the data asked for, or "error: ...".
class ControlChannel : public QObject {
    Q_OBJECT

  public:
    explicit ControlChannel(SimulatedModules& modules, QObject* parent = nullptr);

    QString execute(const QString& line);

    void serveStandardInput();
    // Listens on the local socket `name`. Empty on success, else why not.
    QString listen(const QString& name);
    QString socketName() const;

  signals:
    void quitRequested();

  private:
    // Executes every whole line in `buffer`, taking them out, and returns the replies.
    QByteArray executeLines(QByteArray& buffer);
    void readStandardInput();
    void accept();

    SimulatedModules& modules_;
    QSocketNotifier* standardInput_ = nullptr;
    QByteArray standardInputBuffer_;
    QLocalServer* server_ = nullptr;
};
