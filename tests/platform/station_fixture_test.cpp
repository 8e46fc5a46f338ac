/*
 * Checks a new TestStation before anything is started: both timers stand still, and the report
 * path, bit masks and first texts are empty.
 */
#include "station_fixture.h"

#include <gtest/gtest.h>

#include <QTimer>

TEST(StationFixtureTest, FormStartsStoppedWithZeroState) {
    TestStation station;
    EXPECT_TRUE(station.core->state.ReportPath.isEmpty());
    EXPECT_FALSE(station.form->Timer1->isActive());
    EXPECT_FALSE(station.core->Timer2->isActive());
    for (int i = 0; i < kChannelCount; ++i) {
        EXPECT_EQ(station.core->state.BitMask[i], 0);
        EXPECT_TRUE(station.core->state.TextWin0[i].isEmpty());
    }
}
