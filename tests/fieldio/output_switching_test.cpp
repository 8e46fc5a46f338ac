#include "station_fixture.h"
#include "test_module.h"
#include "test_printers.h"

#include <QTimer>

#include <gtest/gtest.h>

namespace {

// The module settings of the worked example: output module on port 2, 9600, address 5, checksum
// off; input module on port 1, 9600, address 1, checksum on.
class OutputSwitching : public ::testing::Test {
  protected:
    OutputSwitching() { setModules(station.core->state, {1, 1, true, 9600}, {2, 5, false, 9600}); }

    // Every link access, each followed by whether Timer2 was enabled while it happened.
    void watchTimerAtEveryAccess() {
        station.link.onAccess = [this] {
            timerEnabledAtAccess.push_back(station.core->Timer2->isActive());
        };
    }

    // Nine entries select the output module, write the bit and read the status; six more then
    // select the input module again. In that second part the checksum comes before ConfigFlag, the
    // reverse of the start-up order.
    static QStringList fireSequence(int channel, bool on) {
        return {QStringLiteral("ComPort 2"),
                QStringLiteral("ModuleType 28739"),
                QStringLiteral("BaudRate 9600"),
                QStringLiteral("ModuleAddress 5"),
                QStringLiteral("ConfigFlag true"),
                QStringLiteral("ChecksumEnabled false"),
                QStringLiteral("OutputChannel %1").arg(channel),
                QStringLiteral("WriteOutputBit(%1)").arg(on ? "true" : "false"),
                QStringLiteral("StatusCode -> 0"),
                QStringLiteral("ComPort 1"),
                QStringLiteral("ModuleType 28753"),
                QStringLiteral("BaudRate 9600"),
                QStringLiteral("ModuleAddress 1"),
                QStringLiteral("ChecksumEnabled true"),
                QStringLiteral("ConfigFlag true")};
    }

    TestStation station;
    std::vector<bool> timerEnabledAtAccess;
};

// The fourteen accesses, and the status of the write looked at while the output module is selected.
// The poll timer is left running: the event loop keeps a tick from coming in between.
TEST_F(OutputSwitching, FireGivesItsAccessesAndLeavesThePollTimerAlone) {
    station.core->Timer2->start();
    watchTimerAtEveryAccess();
    const Integer channel = 3;
    const Integer on = 1;

    station.core->Fire(channel, on);

    EXPECT_EQ(station.trace.calls, fireSequence(3, true));
    EXPECT_EQ(timerEnabledAtAccess, std::vector<bool>(15, true));
    EXPECT_TRUE(station.core->Timer2->isActive());
}

TEST_F(OutputSwitching, EveryValueButOneSwitchesOffAndTheCallersVariablesKeepTheirValues) {
    for (const Integer value : {Integer{0}, Integer{2}, Integer{-1}, Integer{1}}) {
        SCOPED_TRACE(value);
        station.trace.clear();
        Integer channel = 7;
        Integer state = value;

        station.core->Fire(channel, state);

        EXPECT_EQ(station.trace.calls, fireSequence(7, value == 1));
        EXPECT_EQ(channel, 7);
        EXPECT_EQ(state, value);
    }
}

// Only start-up starts the poll timer.
TEST_F(OutputSwitching, FireLeavesAStoppedPollTimerStopped) {
    station.core->Timer2->stop();

    station.core->Fire(0, 0);

    EXPECT_FALSE(station.core->Timer2->isActive());
    EXPECT_EQ(station.core->Timer2->interval(), 250);
}

TEST_F(OutputSwitching, ChannelOutsideTheRangeIsHandedToTheLinkUnchanged) {
    station.core->Fire(16, 1);

    EXPECT_EQ(station.trace.calls.at(6), QStringLiteral("OutputChannel 16"));
}

TEST_F(OutputSwitching, StartUpSelectsTheInputModuleWithConfigFlagBeforeChecksum) {
    station.core->SelectInputModule(Station::InputSelectionOrder::StartUp);

    EXPECT_EQ(station.trace.calls,
              (QStringList{"ComPort 1", "ModuleType 28753", "BaudRate 9600", "ModuleAddress 1",
                           "ConfigFlag true", "ChecksumEnabled true"}));
}

}  // namespace
