#pragma once

#include "child_process.h"
#include "wait_until.h"

#include <QByteArray>
#include <QProcess>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>

#include <gtest/gtest.h>

#include <QElapsedTimer>

#include <signal.h>

#include <cstdio>

// Generous, for a loaded two-core machine; waits end as soon as their condition holds.
inline constexpr int kPatienceMs = 30000;

// A real program under test: started with its arguments and environment, its standard output
// read line by line, its standard error passed on to the test's or kept for the test to read (and
// passed on when the object goes). Killed when the object goes.
class TestProcess {
  public:
    enum class ErrorChannel { Forwarded, Kept };

    TestProcess(const QString& program, const QStringList& arguments,
                const QProcessEnvironment& environment = QProcessEnvironment::systemEnvironment(),
                ErrorChannel errors = ErrorChannel::Forwarded)
        : keepsErrors_(errors == ErrorChannel::Kept) {
        process_.setProcessEnvironment(environment);
        process_.setProcessChannelMode(keepsErrors_ ? QProcess::SeparateChannels
                                                    : QProcess::ForwardedErrorChannel);
        process_.start(program, arguments);
        if (!process_.waitForStarted(kPatienceMs)) {
            ADD_FAILURE() << qPrintable(program)
                          << " did not start: " << qPrintable(process_.errorString());
        }
    }
    ~TestProcess() {
        process_.kill();
        process_.waitForFinished();
        if (keepsErrors_) {
            std::fputs(qPrintable(standardError()), stderr);
        }
    }
    TestProcess(const TestProcess&) = delete;
    TestProcess& operator=(const TestProcess&) = delete;

    // Waits for a line starting with `prefix` (any line for an empty prefix) that was not taken
    // before; returns the rest of it. Lines before it are dropped. Empty when the program ended,
    // or the wait ran out, first.
    QString takeLine(const QString& prefix = {}) {
        QString found;
        waitUntil(
            [&] {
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
            },
            kPatienceMs);
        return found;
    }

    void write(const QByteArray& line) {
        process_.write(line + '\n');
        process_.waitForBytesWritten();
    }
    bool isRunning() const { return process_.state() == QProcess::Running; }
    qint64 processId() const { return process_.processId(); }

    // All the program has written to standard error so far (ErrorChannel::Kept).
    QString standardError() {
        process_.waitForReadyRead(0);  // takes in what the pipes hold, standard error's included
        errors_ += process_.readAllStandardError();
        return QString::fromLocal8Bit(errors_);
    }

    // The exit code once the program has ended by itself; -1 for a crash or no end in time.
    int exitCode() {
        return process_.waitForFinished(kPatienceMs) &&
                       process_.exitStatus() == QProcess::NormalExit
                   ? process_.exitCode()
                   : -1;
    }

    struct Ended {
        int exitCode = -1;  // -1: it crashed, or did not end
        qint64 milliseconds = 0;
    };
    // Sends `signal` and waits for the program to end.
    Ended endWith(int signal) {
        QElapsedTimer clock;
        clock.start();
        ::kill(static_cast<pid_t>(process_.processId()), signal);
        Ended ended;
        if (process_.waitForFinished(kPatienceMs) &&
            process_.exitStatus() == QProcess::NormalExit) {
            ended.exitCode = process_.exitCode();
        }
        ended.milliseconds = clock.elapsed();
        return ended;
    }

    // Ends the program the way an operator's Ctrl-C does and waits until it is gone.
    void terminate() {
        if (process_.state() == QProcess::NotRunning) {
            return;
        }
        process_.terminate();
        if (!process_.waitForFinished(kPatienceMs)) {
            process_.kill();
            process_.waitForFinished(kPatienceMs);
        }
    }

  private:
    bool keepsErrors_;
    ChildProcess process_;
    QByteArray output_;
    QByteArray errors_;
};

// What a program that ran to its end printed, and its exit code (-1: it crashed or did not end).
struct ProgramRun {
    int exitCode = -1;
    QString out;
    QString err;
};

inline ProgramRun runProgram(
    const QString& program, const QStringList& arguments,
    const QProcessEnvironment& environment = QProcessEnvironment::systemEnvironment()) {
    ChildProcess process;
    process.setProcessEnvironment(environment);
    process.start(program, arguments);
    ProgramRun run;
    if (!process.waitForFinished(2 * kPatienceMs)) {
        ADD_FAILURE() << qPrintable(program) << " did not end";
        process.kill();
        process.waitForFinished();
    } else if (process.exitStatus() == QProcess::NormalExit) {
        run.exitCode = process.exitCode();
    }
    run.out = QString::fromLocal8Bit(process.readAllStandardOutput());
    run.err = QString::fromLocal8Bit(process.readAllStandardError());
    return run;
}

// The program of the build tree with that name ("src/quorvanta", "sim/quorvanta-sim").
inline QString builtProgram(const char* relativePath) {
    return QStringLiteral(QUORVANTA_BINARY_DIR "/") + QLatin1String(relativePath);
}
