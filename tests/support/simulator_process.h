#pragma once

#include "test_process.h"

#include <QLocalSocket>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <memory>

// The real quorvanta-sim binary, started with its control channel on a local socket of its own.
class SimulatorProcess {
  public:
    // Starts the simulator with `arguments` and waits until it tells its line; false (with a
    // test failure) when it does not.
    bool start(const QStringList& arguments) {
        stop();
        // In a folder of the test's own: a socket a killed simulator left in /tmp under a name
        // made of a process number would, once the number comes round again, refuse this one
        // (and another user cannot remove it).
        static int serial = 0;
        const QString controlName =
            controlFolder_.filePath(QStringLiteral("control-%1").arg(++serial));
        process_ = std::make_unique<TestProcess>(
            builtProgram("sim/quorvanta-sim"),
            arguments + QStringList{QStringLiteral("--control"), controlName});
        line_ = process_->takeLine(QStringLiteral("line "));
        const QString control = process_->takeLine(QStringLiteral("control "));
        if (line_.isEmpty() || control.isEmpty()) {
            ADD_FAILURE() << "quorvanta-sim told no line and control socket";
            return false;
        }
        control_.connectToServer(control);
        if (!control_.waitForConnected(kPatienceMs)) {
            ADD_FAILURE() << "no control channel at " << control.toStdString();
            return false;
        }
        return true;
    }

    // Ends the simulator the way an operator's Ctrl-C does and waits until it is gone.
    void stop() {
        control_.abort();
        if (process_) {
            process_->terminate();
        }
    }

    // Sends one control command and returns its reply line.
    QString command(const QString& line) {
        control_.write(line.toUtf8() + '\n');
        while (!control_.canReadLine()) {
            if (!control_.waitForReadyRead(kPatienceMs)) {
                ADD_FAILURE() << "no reply to control command " << line.toStdString();
                return {};
            }
        }
        return QString::fromUtf8(control_.readLine()).trimmed();
    }

    // The next line the simulator prints on its standard output.
    QString nextPrintedLine() { return process_ ? process_->takeLine() : QString(); }

    // The device path or tcp:// address the simulator serves the bus on.
    const QString& line() const { return line_; }

  private:
    QTemporaryDir controlFolder_;
    std::unique_ptr<TestProcess> process_;
    QLocalSocket control_;
    QString line_;
};
