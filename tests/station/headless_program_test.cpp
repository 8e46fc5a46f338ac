// `quorvanta --headless` as a system service runs it: no display at all, the demo station folder
// whose workbook has an MQTT sheet, the simulated modules of `quorvanta-sim` and a real broker.

#include "child_process.h"
#include "mosquitto_broker.h"

#include "ordinary_user.h"
#include "station_program.h"
#include "test_printers.h"
#include "test_process.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QThread>

#include <csignal>
#include <functional>
#include <memory>
#include <vector>

namespace {

const QString kPrefix = QStringLiteral("quorvanta/Pump station");

// The station program with `--headless`, started with no display named anywhere, optionally
// under `wrapper` (a tracer); its output is kept.
class HeadlessStation {
  public:
    HeadlessStation(const QString& drive, const QString& line, QStringList wrapper = {}) {
        process_.setProcessEnvironment(StationProgram::withoutDisplay(drive, line));
        process_.setProcessChannelMode(QProcess::MergedChannels);
        QStringList command = wrapper << builtProgram("src/quorvanta")
                                      << QStringLiteral("--headless");
        wrapped_ = command.size() > 2;
        process_.start(command.takeFirst(), command);
        EXPECT_TRUE(process_.waitForStarted(kPatienceMs)) << process_.errorString().toStdString();
    }
    ~HeadlessStation() {
        process_.kill();
        process_.waitForFinished();
    }

    // The station's own process: the tracer's child when it runs under one.
    pid_t stationProcess() const {
        const auto pid = static_cast<pid_t>(process_.processId());
        if (!wrapped_) {
            return pid;
        }
        pid_t child = 0;
        waitUntil([&] {
            QFile children(QStringLiteral("/proc/%1/task/%1/children").arg(pid));
            child = children.open(QIODevice::ReadOnly) ? children.readAll().trimmed().toInt() : 0;
            return child > 0;
        });
        return child;
    }

    // Sends `signal` to the station and waits for it to end: its exit code, -1 for none.
    int endWith(int signal) {
        ::kill(stationProcess(), signal);
        return exitCode();
    }
    // Waits for the station to end by itself.
    int exitCode() {
        if (!process_.waitForFinished(kPatienceMs) ||
            process_.exitStatus() != QProcess::NormalExit) {
            return -1;
        }
        return process_.exitCode();
    }

    // Standard error so far (the station writes nothing else).
    QString err() {
        process_.waitForReadyRead(10);
        err_ += QString::fromLocal8Bit(process_.readAll());
        return err_;
    }

  private:
    ChildProcess process_;
    bool wrapped_ = false;
    QString err_;
};

class HeadlessProgramTest : public DemoBusTest {
  protected:
    QStringList entries() const {
        return reportEntryTexts(station(QStringLiteral("Pump station.txt")));
    }

    QString outputWord() {
        simulator_->write("outputs?");
        return simulator_->takeLine(QStringLiteral("outputs "));
    }
};

// Under strace, which records every connect(2): the station reaches the broker and makes no
// connection to an X server or a Wayland compositor.
TEST_F(HeadlessProgramTest, SupervisesWithoutADisplayAndEndsCleanlyOnSigterm) {
    const QString strace = QStandardPaths::findExecutable(QStringLiteral("strace"));
    ASSERT_FALSE(strace.isEmpty()) << "strace is missing: scripts/install-deps test";
    MosquittoBroker broker;
    ASSERT_TRUE(
        installWorkbook("mqtt-libreoffice.xls", broker, station(QStringLiteral("I-O.xls"))));
    MqttSubscriber subscriber(broker, kPrefix + QStringLiteral("/#"));
    ASSERT_TRUE(subscriber.waitSubscribed());
    const QString connects = drive_.filePath(QStringLiteral("connects.strace"));
    HeadlessStation headless(
        drive_.path(), line_,
        {strace, QStringLiteral("-f"), QStringLiteral("-qq"), QStringLiteral("-e"),
         QStringLiteral("trace=connect"), QStringLiteral("-o"), connects});

    ASSERT_TRUE(waitUntil([&] { return entries().contains(QStringLiteral("  Start")); }))
        << headless.err().toStdString();
    simulator_->write("input 1 1");
    ASSERT_TRUE(waitUntil([&] { return entries().contains(QStringLiteral("Pump 2 on")); }))
        << headless.err().toStdString();
    ASSERT_TRUE(waitUntil([&] {
        for (const QByteArray& payload :
             subscriber.payloadsOf(kPrefix + QStringLiteral("/events"))) {
            if (QJsonDocument::fromJson(payload).object().value(u"text").toString() ==
                QStringLiteral("Pump 2 on")) {
                return true;
            }
        }
        return false;
    }));
    // Channel 1 is automatic: its output follows its input.
    EXPECT_TRUE(waitUntil([&] { return outputWord() == QStringLiteral("0002"); }));
    // Channel 12 is manual: switched from the plant link, which the report names.
    subscriber.publish(kPrefix + QStringLiteral("/do/12/set"), "1");
    EXPECT_TRUE(waitUntil(
        [&] { return entries().contains(QStringLiteral("Alarm horn On (by plant link)")); }));
    EXPECT_TRUE(waitUntil([&] { return outputWord() == QStringLiteral("1002"); }));

    EXPECT_EQ(headless.endWith(SIGTERM), 0) << headless.err().toStdString();
    EXPECT_TRUE(waitUntil(
        [&] { return subscriber.last(kPrefix + QStringLiteral("/status")) == "offline"; }));
    QFile trace(connects);
    ASSERT_TRUE(trace.open(QIODevice::ReadOnly));
    const QString calls = QString::fromLocal8Bit(trace.readAll());
    const QString brokerPort = broker.url().section(QLatin1Char(':'), -1);
    EXPECT_TRUE(calls.contains(QStringLiteral("sin_port=htons(%1)").arg(brokerPort)))
        << "strace saw no connection to the broker:\n"
        << calls.toStdString();
    for (const char* display : {"X11-unix", "wayland"}) {
        EXPECT_FALSE(calls.contains(QLatin1String(display), Qt::CaseInsensitive))
            << display << ":\n"
            << calls.toStdString();
    }
}

// The journal of a service holds the status line: each text one line of standard error.
TEST_F(HeadlessProgramTest, AMissingWorkbookIsWaitedForAndToldOnStandardError) {
    const QString workbook = station(QStringLiteral("I-O.xls"));
    ASSERT_TRUE(QFile::rename(workbook, workbook + QStringLiteral(".later")));
    HeadlessStation headless(drive_.path(), line_);

    const QString waiting =
        QStringLiteral("quorvanta: Waiting for c:\\Quorvanta\\I-O.xls: trying again every 10 s\n");
    ASSERT_TRUE(waitUntil([&] { return headless.err().contains(waiting); }))
        << headless.err().toStdString();
    ASSERT_TRUE(QFile::rename(workbook + QStringLiteral(".later"), workbook));
    EXPECT_TRUE(waitUntil([&] {
        return reportEntryTexts(station(QStringLiteral("Pumping station.txt")))
            .contains(QStringLiteral("  Start"));
    }));
    EXPECT_EQ(headless.endWith(SIGTERM), 0);
    EXPECT_EQ(headless.err().count(waiting), 1) << "the same text again is no new line";
}

TEST_F(HeadlessProgramTest, AnErrorThatEndsTheStationExitsOneWithItsMessage) {
    struct Row {
        const char* name;
        std::function<void()> spoil;
        QString message;
    };
    // The rows spoil one station folder in turn; a workbook that does not read ends Start before
    // any picture is shown.
    const std::vector<Row> rows{
        // Shown nowhere without a window, yet as unusable as in the window.
        {"a picture file that holds no picture",
         [this] {
             const QDir pictures(station(QStringLiteral("Pic")));
             for (const QString& name : pictures.entryList({QStringLiteral("*.png")})) {
                 QFile file(pictures.filePath(name));
                 ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
                 file.write("no picture");
             }
         },
         QStringLiteral("quorvanta: Invalid picture: c:\\Quorvanta\\Pic\\")},
        {"a cell that does not convert",
         [this] {
             ASSERT_TRUE(QFile::remove(station(QStringLiteral("I-O.xls"))));
             ASSERT_TRUE(
                 QFile::copy(QStringLiteral(QUORVANTA_FIXTURES_DIR "/empty-automatic-xlwt.xls"),
                             station(QStringLiteral("I-O.xls"))));
         },
         QStringLiteral(
             "quorvanta: Type mismatch: column \"Automatic control\", data row 3: empty cell\n")},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        row.spoil();
        HeadlessStation headless(drive_.path(), line_);

        EXPECT_EQ(headless.exitCode(), 1);
        EXPECT_TRUE(headless.err().contains(row.message)) << headless.err().toStdString();
    }
}

}  // namespace

namespace {

using ::PrintTo;

struct SilentMachineCase {
    const char* name;
    QStringList arguments;  // the station program's
};

class NoSoundServerTest : public DemoBusTest,
                          public ::testing::WithParamInterface<SilentMachineCase> {};

// A machine with no sound server for the user (a service, a login without a session) and a home
// it may not write: the station says once that it plays no sounds, and neither the audio backend
// nor Qt adds a line of its own, however many sounds are due.
TEST_P(NoSoundServerTest, TheStationSaysSoOnceAndTheBackendNothing) {
    giveToOrdinaryUser(drive_.path());
    if (::geteuid() == 0) {
        ASSERT_EQ(::chown(QFile::encodeName(line_).constData(), kOrdinaryUser, kOrdinaryUser), 0);
    }
    QProcessEnvironment environment = StationProgram::withoutDisplay(drive_.path(), line_);
    for (const char* variable : {"PULSE_SERVER", "PULSE_RUNTIME_PATH", "XDG_RUNTIME_DIR"}) {
        environment.remove(QString::fromLatin1(variable));
    }
    // Root's home as the ordinary user sees it; the root folder for one who is not root.
    environment.insert(QStringLiteral("HOME"),
                       ::geteuid() == 0 ? QStringLiteral("/root") : QStringLiteral("/"));
    QStringList command = asOrdinaryUser() << builtProgram("src/quorvanta") << GetParam().arguments;
    TestProcess program(command.takeFirst(), command, environment, TestProcess::ErrorChannel::Kept);
    const auto entries = [this] {
        return reportEntryTexts(station(QStringLiteral("Pumping station.txt")));
    };
    ASSERT_TRUE(waitUntil([&] { return entries().contains(QStringLiteral("  Start")); }))
        << program.standardError().toStdString();
    // Channel 1 switches its output with its input, and sounds at each change.
    for (const char* state : {"1", "0", "1"}) {
        simulator_->write(QByteArray("input 1 ") + state);
        ASSERT_TRUE(waitUntil([&] {
            simulator_->write("outputs?");
            const uint outputs =
                simulator_->takeLine(QStringLiteral("outputs ")).toUInt(nullptr, 16);
            return ((outputs >> 1) & 1) == uint(*state == '1');
        })) << program.standardError().toStdString();
    }
    ASSERT_TRUE(
        waitUntil([&] { return program.standardError().contains(QLatin1String("sound")); }));
    QThread::msleep(300);  // a late line of the backend would come now
    const QString errors = program.standardError();
    EXPECT_EQ(errors.count(QStringLiteral("quorvanta: No sound device: each sound is the beep\n")),
              1)
        << errors.toStdString();
    for (const char* backend :
         {"PulseAudio", "pa_context", "No audio device", "secure directory", "XDG_RUNTIME_DIR"}) {
        EXPECT_FALSE(errors.contains(QLatin1String(backend))) << errors.toStdString();
    }
}

INSTANTIATE_TEST_SUITE_P(
    Faces, NoSoundServerTest,
    ::testing::Values(SilentMachineCase{"Headless", {QStringLiteral("--headless")}},
                      SilentMachineCase{"Window",
                                        {QStringLiteral("-platform"), QStringLiteral("offscreen"),
                                         QStringLiteral("--start")}}),
    RowName());

}  // namespace
