#pragma once

#include "wait_until.h"

#include <QByteArray>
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
