/*
 * Checks the demo plant in simulated time, with no waiting. A test switches outputs by handing
 * DCON frames to the simulated modules, advances the plant tick by tick, and reads the result from
 * the modules' input word or from the tank level. Modules and plant are built afresh for each test
 * of the fixture, so the tank starts half full every time.
 */
#include "demo_plant.h"

#include "fieldio/dcon_codec.h"
#include "simulated_modules.h"

#include <gtest/gtest.h>

namespace {

using namespace std::chrono_literals;

// The demo workbook's modules: input module at address 1, output module at address 2.
class DemoPlantTest : public ::testing::Test {
  protected:
    void switchOutput(int channel, bool on) {
        modules.hear(dcon::writeOutputBitCommand(2, channel, on, false));
    }
    bool input(int channel) const { return (modules.inputs() >> channel) & 1U; }
    // Lets `duration` pass in ticks, as the plant's timer does.
    void run(std::chrono::milliseconds duration) {
        // Only whole ticks pass: a duration that is no multiple of the tick is rounded up.
        for (auto passed = 0ms; passed < duration; passed += DemoPlant::kTick) {
            plant.advance(DemoPlant::kTick);
        }
    }

    SimulatedModules modules{SimulatedPairSettings{{1, true}, {2, false}, 9600}};
    DemoPlant plant{modules};
};

TEST_F(DemoPlantTest, ValvesAndDosingPumpShowOnTheirInputsOneSecondAfterTheirOutput) {
    for (const int channel : {2, 3, 11}) {
        switchOutput(channel, true);
        run(900ms);
        EXPECT_FALSE(input(channel)) << "channel " << channel << " too early";
        run(100ms);
        EXPECT_TRUE(input(channel)) << "channel " << channel;

        switchOutput(channel, false);
        run(900ms);
        EXPECT_TRUE(input(channel)) << "channel " << channel << " closed too early";
        run(100ms);
        EXPECT_FALSE(input(channel)) << "channel " << channel;
    }
    EXPECT_EQ(modules.inputs(), 0) << "no other input moved";
}

TEST_F(DemoPlantTest, RunningPumpsFillTheTankAndTheOpenOutletEmptiesIt) {
    switchOutput(0, true);
    run(7s);  // 50 % + 7 s x 5 %
    EXPECT_FALSE(input(4));
    // One pump brings the tank from 85 % to exactly 90 %, so the limit itself already counts as
    // HIGH.
    run(1s);
    EXPECT_TRUE(input(4)) << "HIGH at 90 %";
    switchOutput(1, true);
    run(10s);
    EXPECT_DOUBLE_EQ(plant.tankLevel(), 100.0);

    switchOutput(0, false);
    switchOutput(1, false);
    switchOutput(3, true);  // the outlet valve: the tank empties once it stands open
    run(900ms);
    EXPECT_DOUBLE_EQ(plant.tankLevel(), 100.0);
    // Together with the 900 ms above this makes 4 s: one until the valve stands open, then three
    // of outflow.
    run(3100ms);
    EXPECT_FALSE(input(4)) << "below 90 % again";
    EXPECT_FALSE(input(5));
    run(16s);
    EXPECT_TRUE(input(5)) << "LOW at 10 %";
    run(10s);
    EXPECT_DOUBLE_EQ(plant.tankLevel(), 0.0);
}

TEST_F(DemoPlantTest, AnInputForcedByHandStaysUntilThePlantChangesIt) {
    modules.setInput(2, true);  // the valve's input, though its output is off
    modules.setInput(4, true);  // HIGH, though the tank is half full
    run(5s);
    EXPECT_TRUE(input(2));
    EXPECT_TRUE(input(4));

    // No tick passes between the two commands and the output ends as it began, yet the plant must
    // take this as a change; comparing the outputs only at ticks would miss it.
    switchOutput(2, true);
    switchOutput(2, false);
    run(1s);
    EXPECT_FALSE(input(2)) << "the valve's own answer replaces the forced state";
}

TEST(PlantNameTest, NamesTheModels) {
    EXPECT_EQ(plantFromName(QStringLiteral("demo")), Plant::Demo);
    EXPECT_EQ(plantFromName(QStringLiteral("none")), Plant::None);
    EXPECT_EQ(plantFromName(QStringLiteral("Demo")), std::nullopt);
}

}  // namespace
