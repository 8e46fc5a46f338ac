#pragma once

#include "wait_until.h"

#include <QByteArray>
#include <QLocalSocket>
#include <QProcess>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>

// Generous, for a loaded two-core machine; waits end as soon as their condition holds.
inline constexpr int kPatienceMs = 30000;

// A program whose standard output is read line by line.
class Program {
  public:
    Program(const QString& path, const QStringList& arguments,
            const QProcessEnvironment& environment) {
        process_.setProcessEnvironment(environment);
        process_.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        process_.start(path, arguments);
        process_.waitForStarted(kPatienceMs);
    }
    ~Program() {
        process_.kill();
        process_.waitForFinished();
    }

    // Waits for a line starting with `prefix` that was not taken before; returns the rest.
    QString takeLine(const QString& prefix) {
        QString found;
        waitUntil([&] {
            output_ += process_.readAllStandardOutput();
            int start = 0;
            for (int end; (end = output_.indexOf('\n', start)) >= 0; start = end + 1) {
                const QString line = QString::fromLocal8Bit(output_.mid(start, end - start));
                if (line.startsWith(prefix)) {
                    found = line.mid(prefix.size());
                    output_.remove(0, end + 1);
                    return true;
                }
            }
            process_.waitForReadyRead(20);
            return process_.state() == QProcess::NotRunning;
        });
        return found;
    }

    void write(const QByteArray& line) {
        process_.write(line + '\n');
        process_.waitForBytesWritten();
    }
    bool isRunning() const { return process_.state() == QProcess::Running; }

  private:
    QProcess process_;
    QByteArray output_;
};

// The real station program on the offscreen platform with drive C at `drive` and both module
// lines on `line`, its test control socket connected (unless it did not listen).
class StationProgram {
  public:
    StationProgram(const QString& drive, const QString& line)
        : controlName_(drive + QStringLiteral("/control")),
          program_(QStringLiteral(QUORVANTA_BINARY_DIR "/src/quorvanta"), QStringList{},
                   environment(drive, line, controlName_)) {
        waitUntil([&] {
            control_.connectToServer(controlName_);
            return control_.waitForConnected(100) || !program_.isRunning();
        });
    }

    bool listens() const { return control_.state() == QLocalSocket::ConnectedState; }
    bool isRunning() const { return program_.isRunning(); }

    // Sends one control command; the answer comes once the window has handled it.
    QString ask(const QByteArray& command) {
        control_.write(command + '\n');
        control_.waitForBytesWritten();
        waitUntil([&] {
            control_.waitForReadyRead(5);
            return control_.canReadLine() || control_.state() != QLocalSocket::ConnectedState;
        });
        return QString::fromUtf8(control_.readLine()).trimmed();
    }

  private:
    static QProcessEnvironment environment(const QString& drive, const QString& line,
                                           const QString& controlName) {
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        environment.insert(QStringLiteral("QUORVANTA_DRIVE_C"), drive);
        environment.insert(QStringLiteral("QUORVANTA_COM1"), line);
        environment.insert(QStringLiteral("QUORVANTA_COM2"), line);
        environment.insert(QStringLiteral("QUORVANTA_TEST_CONTROL"), controlName);
        return environment;
    }

    QString controlName_;
    Program program_;
    QLocalSocket control_;
};
