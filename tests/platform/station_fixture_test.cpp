/*
 * Checks that a new TestStation has no report path, both timers stopped, and a zero mask and empty
 * text for each channel.
 */
#include "station_fixture.h"

#include <gtest/gtest.h>

#include <QTimer>

TEST(StationFixtureTest, FormStartsStoppedWithZeroState) {
    TestStation station;
    EXPECT_TRUE(station.form->state.ReportPath.isEmpty());
    EXPECT_FALSE(station.form->Timer1->isActive());
    EXPECT_FALSE(station.form->Timer2->isActive());
    for (int i = 0; i < kChannelCount; ++i) {
        EXPECT_EQ(station.form->state.BitMask[i], 0);
        EXPECT_TRUE(station.form->state.TextWin0[i].isEmpty());
    }
}
