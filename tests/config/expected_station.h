#pragma once

#include "model/station_state.h"

#include <gtest/gtest.h>

#include <QString>
#include <QStringList>

// What reading the good station data of tests/fixtures/README.md gives.
inline StationState expectedGoodStation() {
    const QStringList names{"Pump 1",     "Pump 2",  "Pump 3",     "Pump 4",
                            "Valve 1",    "Valve 2", "Valve 3",    "Valve 4",
                            "Fan 1",      "Fan 2",   "Heater 1",   "Heater 2",
                            "Alarm horn", "Door",    "Level high", "Level low"};
    StationState s;
    for (int i = 0; i < kChannelCount; ++i) {
        const QString& name = names[i];
        const QString file = name.toLower().remove(QLatin1Char(' '));
        s.WinText[i] = i == 6 ? 0 : i == 13 ? 2 : 1;
        if (s.WinText[i] == 1) {
            s.TextWin0[i] = name + " off";
            s.TextWin1[i] = name + " on";
        }
        s.WinPic[i] = i < 8 || i == 12 ? 1 : 0;
        if (s.WinPic[i] == 1) {
            s.PicWin0[i] = "c:\\Quorvanta\\Pic\\" + file + "_0.bmp";
            s.PicWin1[i] = "c:\\Quorvanta\\Pic\\" + file + "_1.bmp";
        }
        if (i != 15) {
            s.Sound0[i] = "c:\\Quorvanta\\Sound\\off.wav";
            s.Sound1[i] =
                i == 12 ? "c:\\Quorvanta\\Sound\\alarm.wav" : "c:\\Quorvanta\\Sound\\on.wav";
        }
        s.AutomaticControl[i] = i < 10 ? 1 : 0;
        s.ChannelCaption[i] = name;
    }
    s.ComPortIn = 1;
    s.AddressIn = 1;
    s.ChecksumIn = true;
    s.BaudrateIn = 9600;
    s.ComPortOut = 2;
    s.AddressOut = 2;
    s.ChecksumOut = false;
    s.BaudrateOut = 9600;
    return s;
}

// Compares the members the workbook fills, naming the member and channel that differ.
inline void expectSameConfiguration(const StationState& actual, const StationState& expected) {
    EXPECT_EQ(actual.ComPortIn, expected.ComPortIn);
    EXPECT_EQ(actual.ComPortOut, expected.ComPortOut);
    EXPECT_EQ(actual.AddressIn, expected.AddressIn);
    EXPECT_EQ(actual.AddressOut, expected.AddressOut);
    EXPECT_EQ(actual.ChecksumIn, expected.ChecksumIn);
    EXPECT_EQ(actual.ChecksumOut, expected.ChecksumOut);
    EXPECT_EQ(actual.BaudrateIn, expected.BaudrateIn);
    EXPECT_EQ(actual.BaudrateOut, expected.BaudrateOut);
    for (int i = 0; i < kChannelCount; ++i) {
        SCOPED_TRACE(testing::Message() << "channel " << i);
        EXPECT_EQ(actual.WinText[i], expected.WinText[i]);
        EXPECT_EQ(actual.TextWin0[i], expected.TextWin0[i]);
        EXPECT_EQ(actual.TextWin1[i], expected.TextWin1[i]);
        EXPECT_EQ(actual.WinPic[i], expected.WinPic[i]);
        EXPECT_EQ(actual.PicWin0[i], expected.PicWin0[i]);
        EXPECT_EQ(actual.PicWin1[i], expected.PicWin1[i]);
        EXPECT_EQ(actual.Sound0[i], expected.Sound0[i]);
        EXPECT_EQ(actual.Sound1[i], expected.Sound1[i]);
        EXPECT_EQ(actual.AutomaticControl[i], expected.AutomaticControl[i]);
        EXPECT_EQ(actual.ChannelCaption[i], expected.ChannelCaption[i]);
    }
}
