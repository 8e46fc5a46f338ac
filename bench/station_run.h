#pragma once

// Whole-program benchmarks: the real `quorvanta` started on a drive C of its own and Start
// pressed through its test control socket (or `--headless`, which starts by itself), beside the
// processes it is measured against.

#include "child_process.h"
#include "demo_station.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QLocalSocket>
#include <QProcess>
#include <QProcessEnvironment>
#include <QTemporaryDir>
#include <QThread>

#include <unistd.h>

#include <cstdio>
#include <memory>

namespace bench {

constexpr int kPatienceMs = 30000;

inline QString demoFolder() {
    return QStringLiteral(QUORVANTA_SOURCE_DIR "/assets/demo/Quorvanta");
}

// Drive C of a station: the demo station with its icon frames, and `workbook` as the default
// Quorvanta/I-O.xls.
inline bool makeStationDrive(const QString& root, const QString& workbook) {
    const QString defaultWorkbook = root + QStringLiteral("/Quorvanta/I-O.xls");
    return copyDemoStation(root) && QFile::remove(defaultWorkbook) &&
           QFile::copy(workbook, defaultWorkbook);
}

// A child process whose standard output is read line by line; killed when the object goes.
class Child {
  public:
    Child(const QString& program, const QStringList& arguments,
          const QProcessEnvironment& environment = QProcessEnvironment::systemEnvironment()) {
        process_.setProcessEnvironment(environment);
        process_.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        process_.start(program, arguments);
        process_.waitForStarted(kPatienceMs);
    }
    ~Child() {
        process_.kill();
        process_.waitForFinished();
    }
    Child(const Child&) = delete;
    Child& operator=(const Child&) = delete;

    // The rest of the first line of output starting with `prefix`; empty when none came.
    QString takeLine(const QString& prefix) {
        const QDeadlineTimer deadline(kPatienceMs);
        while (!deadline.hasExpired() && process_.state() == QProcess::Running) {
            while (process_.canReadLine()) {
                const QString line = QString::fromLocal8Bit(process_.readLine()).trimmed();
                if (line.startsWith(prefix)) {
                    return line.mid(prefix.size());
                }
            }
            process_.waitForReadyRead(50);
        }
        return {};
    }

    void write(const QByteArray& line) {
        process_.write(line + '\n');
        process_.waitForBytesWritten(kPatienceMs);
    }
    // Drops the output that has come so far, so that a chatty child never blocks on a full pipe.
    void skipOutput() {
        process_.waitForReadyRead(0);
        process_.readAllStandardOutput();
    }

    qint64 pid() const { return process_.processId(); }
    bool isRunning() const { return process_.state() == QProcess::Running; }

  private:
    ChildProcess process_;
};

// A simulated module pair on a pseudo-terminal, as the demo workbook wants them (input module
// 1 with checksum, output module 2 without).
class Simulator {
  public:
    Simulator()
        : child_(QStringLiteral(QUORVANTA_BINARY_DIR "/sim/quorvanta-sim"),
                 {QStringLiteral("--input-checksum")}),
          line_(child_.takeLine(QStringLiteral("line "))) {}

    QString line() const { return line_; }

  private:
    Child child_;
    QString line_;
};

// The station program on its own drive C, both module lines on `line`, started: Start has been
// pressed and the start-up has run to its end. `Face::Headless` runs `program --headless` with no
// display named, which starts by itself.
class RunningStation {
  public:
    enum class Face { Window, Headless };

    RunningStation(const QString& program, const QString& workbook, const QString& line,
                   Face face = Face::Window) {
        if (!drive_.isValid() || !makeStationDrive(drive_.path(), workbook)) {
            error_ = QStringLiteral("cannot make the station's drive C");
            return;
        }
        const QString control = drive_.filePath(QStringLiteral("control"));
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("QUORVANTA_DRIVE_C"), drive_.path());
        environment.insert(QStringLiteral("QUORVANTA_COM1"), line);
        environment.insert(QStringLiteral("QUORVANTA_COM2"), line);
        if (face == Face::Headless) {
            for (const char* display : {"QT_QPA_PLATFORM", "DISPLAY", "WAYLAND_DISPLAY"}) {
                environment.remove(QString::fromLatin1(display));
            }
            child_ = std::make_unique<Child>(program, QStringList{QStringLiteral("--headless")},
                                             environment);
            waitForTheStartEntry();
            return;
        }
        environment.insert(QStringLiteral("QUORVANTA_TEST_CONTROL"), control);
        child_ = std::make_unique<Child>(program, QStringList{}, environment);
        const QDeadlineTimer deadline(kPatienceMs);
        while (!connect(control) && child_->isRunning() && !deadline.hasExpired()) {
            QThread::msleep(20);
        }
        if (socket_.state() != QLocalSocket::ConnectedState) {
            error_ = program + QStringLiteral(": no test control socket (built without it?)");
            return;
        }
        socket_.write("start\n");
        socket_.waitForBytesWritten(kPatienceMs);
        while (!socket_.canReadLine() && socket_.waitForReadyRead(kPatienceMs)) {
        }
        const QString answer = QString::fromUtf8(socket_.readLine()).trimmed();
        if (answer != QLatin1String("ok")) {
            error_ = program + QStringLiteral(": Start answered \"%1\"").arg(answer);
        }
    }

    // Empty when the station runs.
    QString error() const { return error_; }
    qint64 pid() const { return child_ ? child_->pid() : 0; }
    bool isRunning() const { return child_ && child_->isRunning(); }
    QString drive() const { return drive_.path(); }

  private:
    // The report's start entry, which start-up writes before it polls.
    void waitForTheStartEntry() {
        const QDeadlineTimer deadline(kPatienceMs);
        const QDir folder(drive_.filePath(QStringLiteral("Quorvanta")));
        while (!deadline.hasExpired() && child_->isRunning()) {
            for (const QString& report : folder.entryList({QStringLiteral("*.txt")}, QDir::Files)) {
                QFile file(folder.filePath(report));
                if (file.open(QIODevice::ReadOnly) && file.readAll().contains("|   Start")) {
                    return;
                }
            }
            QThread::msleep(20);
        }
        error_ = QStringLiteral("the headless station wrote no start entry");
    }

    bool connect(const QString& control) {
        socket_.connectToServer(control);
        return socket_.waitForConnected(100);
    }

    QTemporaryDir drive_;
    std::unique_ptr<Child> child_;
    QLocalSocket socket_;
    QString error_;
};

// User plus system CPU time of a process so far, in seconds; negative when it is gone.
inline double cpuSeconds(qint64 pid) {
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!stat.open(QIODevice::ReadOnly)) {
        return -1;
    }
    // The command name in parentheses may hold blanks; the fields after it are numbered from 3.
    const QByteArray text = stat.readAll();
    const QList<QByteArray> fields = text.mid(text.lastIndexOf(')') + 2).split(' ');
    if (fields.size() < 13) {
        return -1;
    }
    const double ticks = fields[11].toDouble() + fields[12].toDouble();  // utime, stime
    return ticks / double(sysconf(_SC_CLK_TCK));
}

}  // namespace bench
