#pragma once

#include "demo_station.h"
#include "test_process.h"
#include "wait_until.h"

#include <QByteArray>
#include <QFile>
#include <QLocalSocket>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <memory>

// The real station program with drive C at `drive` and both module lines on `line`, its test
// control socket connected (unless it did not listen). No display is set: the program gets Qt's
// own `-platform offscreen` option, as a user would pass it.
class StationProgram {
  public:
    struct Options {
        QString controlName;  // default: <drive>/control
        // Put before the program, e.g. setpriv and its arguments to run it as another user.
        QStringList runAs;
        TestProcess::ErrorChannel errors = TestProcess::ErrorChannel::Forwarded;
    };

    StationProgram(const QString& drive, const QString& line) : StationProgram(drive, line, {}) {}
    StationProgram(const QString& drive, const QString& line, const Options& options)
        : controlName_(options.controlName.isEmpty() ? drive + QStringLiteral("/control")
                                                     : options.controlName),
          program_(options.runAs.isEmpty() ? builtProgram("src/quorvanta") : options.runAs.first(),
                   options.runAs.mid(1) +
                       (options.runAs.isEmpty() ? QStringList()
                                                : QStringList{builtProgram("src/quorvanta")}) +
                       QStringList{QStringLiteral("-platform"), QStringLiteral("offscreen")},
                   environment(drive, line, controlName_), options.errors) {
        waitUntil([&] {
            control_.connectToServer(controlName_);
            return control_.waitForConnected(100) || !program_.isRunning();
        });
    }

    bool listens() const { return control_.state() == QLocalSocket::ConnectedState; }
    bool isRunning() const { return program_.isRunning(); }
    qint64 processId() const { return program_.processId(); }
    TestProcess::Ended endWith(int signal) { return program_.endWith(signal); }
    QString standardError() { return program_.standardError(); }
    int exitCode() { return program_.exitCode(); }

    // Sends one control command; the answer comes once the window has handled it.
    QString ask(const QByteArray& command) { return askOn(control_, command); }
    // Sends a command without waiting for its answer (a click that opens a message box).
    void send(const QByteArray& command) {
        control_.write(command + '\n');
        control_.waitForBytesWritten();
    }
    // Asks on a second connection, which is served while the first waits.
    QString askAside(const QByteArray& command) {
        if (aside_.state() != QLocalSocket::ConnectedState) {
            aside_.connectToServer(controlName_);
            aside_.waitForConnected(kPatienceMs);
        }
        return askOn(aside_, command);
    }

    // The station program's environment: drive C at `drive`, both module lines on `line`, and
    // no display named anywhere.
    static QProcessEnvironment withoutDisplay(const QString& drive, const QString& line) {
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        for (const char* display : {"QT_QPA_PLATFORM", "DISPLAY", "WAYLAND_DISPLAY"}) {
            environment.remove(QString::fromLatin1(display));
        }
        environment.insert(QStringLiteral("QUORVANTA_DRIVE_C"), drive);
        environment.insert(QStringLiteral("QUORVANTA_COM1"), line);
        environment.insert(QStringLiteral("QUORVANTA_COM2"), line);
        return environment;
    }

  private:
    static QString askOn(QLocalSocket& socket, const QByteArray& command) {
        socket.write(command + '\n');
        socket.waitForBytesWritten();
        waitUntil([&] {
            socket.waitForReadyRead(5);
            return socket.canReadLine() || socket.state() != QLocalSocket::ConnectedState;
        });
        return QString::fromUtf8(socket.readLine()).trimmed();
    }

    static QProcessEnvironment environment(const QString& drive, const QString& line,
                                           const QString& controlName) {
        QProcessEnvironment environment = withoutDisplay(drive, line);
        environment.insert(QStringLiteral("QUORVANTA_TEST_CONTROL"), controlName);
        return environment;
    }

    QString controlName_;
    TestProcess program_;
    QLocalSocket control_;
    QLocalSocket aside_;
};

// The texts of a report's entries, in order (the header left out); none while there is no report.
inline QStringList reportEntryTexts(const QString& localPath) {
    QFile file(localPath);
    QStringList texts;
    if (!file.open(QIODevice::ReadOnly)) {
        return texts;
    }
    for (const QString& line : QString::fromUtf8(file.readAll()).split(QStringLiteral("\r\n"))) {
        const QStringList fields = line.split(QStringLiteral(" | "));
        if (fields.size() >= 3 && fields[0] != QLatin1String("Date")) {
            texts << fields.mid(2).join(QStringLiteral(" | "));
        }
    }
    return texts;
}

// quorvanta-sim with the modules of the demo workbook: the input module at address 1 with
// checksum, the output module at 2. Commands go to its standard input.
inline std::unique_ptr<TestProcess> startDemoBus() {
    return std::make_unique<TestProcess>(builtProgram("sim/quorvanta-sim"),
                                         QStringList{QStringLiteral("--input-checksum")});
}

// A station PC for a test of the real program: the demo station folder on a temporary drive C,
// and the simulated modules of the demo workbook on a line of their own.
class DemoBusTest : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_TRUE(drive_.isValid());
        ASSERT_TRUE(copyDemoStation(drive_.path()));
        simulator_ = startDemoBus();
        line_ = simulator_->takeLine(QStringLiteral("line "));
        ASSERT_FALSE(line_.isEmpty()) << "the simulator gave no line";
    }

    // A file of the station folder.
    QString station(const QString& relative) const {
        return drive_.filePath(QStringLiteral("Quorvanta/") + relative);
    }

    QTemporaryDir drive_;
    QString line_;
    std::unique_ptr<TestProcess> simulator_;
};
