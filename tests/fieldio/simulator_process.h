#pragma once

#include <QCoreApplication>
#include <QLocalSocket>
#include <QProcess>
#include <QString>
#include <QStringList>

#include <gtest/gtest.h>

// The real quorvanta-sim binary, started with its control channel on a local socket of its own.
class SimulatorProcess {
  public:
    ~SimulatorProcess() { stop(); }

    // Starts the simulator with `arguments` and waits until it tells its line; false (with a
    // test failure) when it does not.
    bool start(const QStringList& arguments) {
        stop();
        static int serial = 0;
        const QString controlName = QStringLiteral("quorvanta-sim-test-%1-%2")
                                        .arg(QCoreApplication::applicationPid())
                                        .arg(++serial);
        process_.setProgram(QStringLiteral(QUORVANTA_BINARY_DIR "/sim/quorvanta-sim"));
        process_.setArguments(arguments + QStringList{QStringLiteral("--control"), controlName});
        process_.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        process_.start();
        line_.clear();
        QString control;
        while (line_.isEmpty() || control.isEmpty()) {
            while (!process_.canReadLine()) {
                if (!process_.waitForReadyRead(kGenerousMs)) {
                    ADD_FAILURE() << "quorvanta-sim told no line and control socket";
                    return false;
                }
            }
            const QString text = QString::fromUtf8(process_.readLine()).trimmed();
            if (text.startsWith(QLatin1String("line "))) {
                line_ = text.mid(5);
            } else if (text.startsWith(QLatin1String("control "))) {
                control = text.mid(8);
            }
        }
        control_.connectToServer(control);
        if (!control_.waitForConnected(kGenerousMs)) {
            ADD_FAILURE() << "no control channel at " << control.toStdString();
            return false;
        }
        return true;
    }

    // Ends the simulator the way an operator's Ctrl-C does and waits until it is gone.
    void stop() {
        control_.abort();
        if (process_.state() != QProcess::NotRunning) {
            process_.terminate();
            if (!process_.waitForFinished(kGenerousMs)) {
                process_.kill();
                process_.waitForFinished(kGenerousMs);
            }
        }
    }

    // Sends one control command and returns its reply line.
    QString command(const QString& line) {
        control_.write(line.toUtf8() + '\n');
        while (!control_.canReadLine()) {
            if (!control_.waitForReadyRead(kGenerousMs)) {
                ADD_FAILURE() << "no reply to control command " << line.toStdString();
                return {};
            }
        }
        return QString::fromUtf8(control_.readLine()).trimmed();
    }

    // The next line the simulator prints on its standard output.
    QString nextPrintedLine() {
        while (!process_.canReadLine()) {
            if (!process_.waitForReadyRead(kGenerousMs)) {
                ADD_FAILURE() << "quorvanta-sim printed nothing more";
                return {};
            }
        }
        return QString::fromUtf8(process_.readLine()).trimmed();
    }

    // The device path or tcp:// address the simulator serves the bus on.
    const QString& line() const { return line_; }

  private:
    static constexpr int kGenerousMs = 20000;

    QProcess process_;
    QLocalSocket control_;
    QString line_;
};
