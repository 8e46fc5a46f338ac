/*
 * Builds the configuration expected from the good station workbook and compares two configurations
 * member by member. The expected values are computed from the channel index, with the exceptions
 * written as conditions on it, so they must change together with the fixture. The comparison takes
 * its members from forEachStationMember and has no list of its own to maintain.
 */
#pragma once

#include "model/station_state.h"
#include "test_module.h"

#include <gtest/gtest.h>

#include <QString>
#include <QStringList>

#include <type_traits>

// What reading the good station data of tests/fixtures/README.md gives.
inline StationState expectedGoodStation() {
    const QStringList names{"Pump 1",     "Pump 2",  "Pump 3",     "Pump 4",
                            "Valve 1",    "Valve 2", "Valve 3",    "Valve 4",
                            "Fan 1",      "Fan 2",   "Heater 1",   "Heater 2",
                            "Alarm horn", "Door",    "Level high", "Level low"};
    StationState s;
    for (int i = 0; i < kChannelCount; ++i) {
        const QString& name = names[i];
        // "Pump 1" becomes "pump1", which gives the picture paths ending in pump1_0.bmp and
        // pump1_1.bmp.
        const QString file = name.toLower().remove(QLatin1Char(' '));
        // Channels 6 and 13 have values other than 1, so their two texts stay at their defaults.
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
    setModules(s, {1, 1, true, 9600}, {2, 2, false, 9600});
    return s;
}

template <typename T>
struct IsPerChannel : std::false_type {};
template <typename T>
struct IsPerChannel<PerChannel<T>> : std::true_type {};

// Compares every station member, naming the member and channel that differ.
inline void expectSameConfiguration(const StationState& actual, const StationState& expected) {
    forEachStationMember([&](const char* name, auto member) {
        SCOPED_TRACE(name);
        const auto& value = actual.*member;
        // value is a const reference, so its type must be decayed first; otherwise IsPerChannel
        // would not match.
        if constexpr (IsPerChannel<std::decay_t<decltype(value)>>::value) {
            for (int i = 0; i < kChannelCount; ++i) {
                EXPECT_EQ(value[i], (expected.*member)[i]) << "channel " << i;
            }
        } else {
            EXPECT_EQ(value, expected.*member);
        }
    });
}
