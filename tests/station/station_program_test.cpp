// The real `quorvanta` program, started with no arguments, on the offscreen platform against the
// simulated modules of `quorvanta-sim` on a pseudo-terminal; its buttons are pressed through the
// test control socket.

#include "test_printers.h"

#include "demo_station.h"
#include "station_program.h"
#include "wait_until.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <functional>
#include <utility>

namespace {

class StationProgramTest : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_TRUE(drive_.isValid());
        ASSERT_TRUE(copyDemoStation(drive_.path()));

        // The demo workbook: input module at address 1 with checksum, output module at 2.
        simulator_ = startDemoBus();
        const QString line = simulator_->takeLine(QStringLiteral("line "));
        ASSERT_FALSE(line.isEmpty()) << "the simulator gave no line";

        station_ = std::make_unique<StationProgram>(drive_.path(), line);
        ASSERT_TRUE(station_->listens()) << "the station did not listen";
    }

    // Presses a button through the control socket; the answer comes once the click is handled.
    QString press(const QByteArray& command) { return station_->ask(command); }

    // The simulator's outputs, asked for until they are `word` or patience runs out.
    bool outputsBecome(const QString& word) {
        return waitUntil([&] {
            simulator_->write("outputs?");
            return simulator_->takeLine(QStringLiteral("outputs ")) == word;
        });
    }

    QStringList report() const {
        QFile file(drive_.filePath(QStringLiteral("Quorvanta/Pumping station.txt")));
        if (!file.open(QIODevice::ReadOnly)) {
            return {};
        }
        return QString::fromLocal8Bit(file.readAll()).split(QStringLiteral("\r\n"));
    }
    int reportEntries(const QString& text) const {
        int count = 0;
        for (const QString& line : report()) {
            count += line.endsWith(QStringLiteral(" | ") + text) ? 1 : 0;
        }
        return count;
    }
    bool reportHasEntry(const QString& text) const { return reportEntries(text) > 0; }

    QTemporaryDir drive_;
    std::unique_ptr<TestProcess> simulator_;
    std::unique_ptr<StationProgram> station_;
};

TEST_F(StationProgramTest, InputsReachTheReportAndOutputsFollow) {
    ASSERT_EQ(press("start"), QStringLiteral("ok"));
    EXPECT_TRUE(reportHasEntry(QStringLiteral("  Start")));
    EXPECT_TRUE(reportHasEntry(QStringLiteral("Pump 1 stopped")));

    // Channel 0 is automatic: its output follows its input.
    simulator_->write("input 0 1");
    EXPECT_TRUE(outputsBecome(QStringLiteral("0001")));
    EXPECT_TRUE(waitUntil([&] { return reportHasEntry(QStringLiteral("Pump 1 running")); }));

    // Channel 2 is manual: its button switches it.
    ASSERT_EQ(press("click 2"), QStringLiteral("ok"));
    EXPECT_TRUE(outputsBecome(QStringLiteral("0005")));
    EXPECT_TRUE(reportHasEntry(QStringLiteral("Inlet valve On")));
    ASSERT_EQ(press("click 2"), QStringLiteral("ok"));
    EXPECT_TRUE(outputsBecome(QStringLiteral("0001")));
    EXPECT_TRUE(reportHasEntry(QStringLiteral("Inlet valve Off")));
    EXPECT_TRUE(station_->isRunning());
}

// A module that stops answering is reported once, tried on, and reported again when it answers;
// what changed meanwhile is reported then, and the outputs follow.
TEST_F(StationProgramTest, SilentInputModuleIsReportedOnceAndRecoversByItself) {
    const QString failure = QStringLiteral("COM1 module 01: no reply within 200 ms");
    const QString recovery = QStringLiteral("COM1 module 01: answers again");
    ASSERT_EQ(press("start"), QStringLiteral("ok"));

    simulator_->write("fault input silent");
    EXPECT_TRUE(waitUntil([&] { return reportHasEntry(failure); }));
    simulator_->write("input 1 1");
    simulator_->write("fault input none");
    EXPECT_TRUE(waitUntil([&] { return reportHasEntry(QStringLiteral("Pump 2 running")); }));
    EXPECT_TRUE(outputsBecome(QStringLiteral("0002")));
    EXPECT_EQ(reportEntries(failure), 1);
    EXPECT_EQ(reportEntries(recovery), 1);
}

}  // namespace

// Sound files that exist but cannot be played beep, compressed ones play (or beep where their
// decoders are missing); either way the station goes on, from the first poll on.
TEST_F(StationProgramTest, SoundsOfEveryKindLeaveTheStationRunning) {
    const std::pair<const char*, const char*> sounds[] = {
        {"stop.wav", "empty.wav"},
        {"start.wav", "text.wav"},
        {"ok.wav", "tone.ogg"},
        {"alarm.wav", "tone.mp3"},
    };
    for (const auto& [demoName, fixtureName] : sounds) {
        const QString target =
            drive_.filePath(QStringLiteral("Quorvanta/Sounds/") + QString::fromLatin1(demoName));
        ASSERT_TRUE(QFile::remove(target));
        ASSERT_TRUE(QFile::copy(
            QStringLiteral(QUORVANTA_FIXTURES_DIR "/sounds/") + QString::fromLatin1(fixtureName),
            target));
    }
    ASSERT_EQ(press("start"), QStringLiteral("ok"));

    simulator_->write("input 0 1");
    simulator_->write("input 4 1");
    EXPECT_TRUE(outputsBecome(QStringLiteral("0011")));
    simulator_->write("input 0 0");
    EXPECT_TRUE(outputsBecome(QStringLiteral("0010")));
    EXPECT_TRUE(waitUntil([&] { return reportEntries(QStringLiteral("Pump 1 stopped")) == 2; }));
    EXPECT_TRUE(reportHasEntry(QStringLiteral("Tank level HIGH")));
    EXPECT_TRUE(station_->isRunning());
}
